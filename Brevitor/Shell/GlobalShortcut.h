#pragma once

#include <QString>

#include <array>
#include <concepts>
#include <cstdint>
#include <optional>

namespace Brevitor {

// A choice of system-wide shortcut: the letter's key code and the modifier mask, or no mask
// for "off". Codes and masks are the platform-neutral ones the settings were written with:
// key 1 is S and 12 is Q; control 0x1000, option 0x0800, shift 0x0200, command 0x0100.
template <typename Choice>
concept GlobalShortcut = requires(const Choice& choice) {
    { choice.keyCode() } -> std::same_as<std::uint32_t>;
    { choice.modifiers() } -> std::same_as<std::optional<std::uint32_t>>;
};

namespace ModifierBits {
inline constexpr std::uint32_t command = 0x0100;
inline constexpr std::uint32_t shift = 0x0200;
inline constexpr std::uint32_t option = 0x0800;
inline constexpr std::uint32_t control = 0x1000;
} // namespace ModifierBits

// The record shortcut. The raw value is the case name, as the settings keep it.
class HotKeyChoice {
public:
    enum Value { off, controlOptionCommandS, controlOptionS, controlShiftS };

    constexpr HotKeyChoice(Value value = off) : value_(value) {}

    static const std::array<HotKeyChoice, 4>& allCases();
    static std::optional<HotKeyChoice> fromRawValue(const QString& raw);

    Value value() const { return value_; }
    QString rawValue() const;
    // As the settings pickers show it, written the Linux way ("Ctrl+Alt+Super+S").
    QString label() const;
    std::uint32_t keyCode() const { return 1; }
    std::optional<std::uint32_t> modifiers() const;

    bool operator==(const HotKeyChoice&) const = default;

private:
    Value value_;
};

// The quit shortcut, built the same way with the letter Q.
class QuitKeyChoice {
public:
    enum Value { off, controlOptionCommandQ, controlOptionQ, controlShiftQ };

    constexpr QuitKeyChoice(Value value = off) : value_(value) {}

    static const std::array<QuitKeyChoice, 4>& allCases();
    static std::optional<QuitKeyChoice> fromRawValue(const QString& raw);

    Value value() const { return value_; }
    QString rawValue() const;
    QString label() const;
    std::uint32_t keyCode() const { return 12; }
    std::optional<std::uint32_t> modifiers() const;

    bool operator==(const QuitKeyChoice&) const = default;

private:
    Value value_;
};

static_assert(GlobalShortcut<HotKeyChoice> && GlobalShortcut<QuitKeyChoice>);

} // namespace Brevitor
