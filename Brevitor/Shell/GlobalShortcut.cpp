/*
 * Translates the two shortcut choices to and from their stored names, their labels and their
 * modifier masks. Both types share helpers that work on the enum's number, so the enum order, the
 * names and the two tables have to agree: 0 is off, and any other value n reads entry n - 1 of
 * `masks` and `labels`.
 */
#include "Brevitor/Shell/GlobalShortcut.h"

namespace Brevitor {

namespace {

using namespace ModifierBits;

// The three combinations both shortcuts offer, in case order after "off".
constexpr std::array<std::uint32_t, 3> masks = {control | option | command, control | option, control | shift};
// In the order of `masks`; otherwise label() would name another combination than modifiers()
// returns.
constexpr std::array<const char*, 3> labels = {"Ctrl+Alt+Super+", "Ctrl+Alt+", "Ctrl+Shift+"};

// The match is exact, case included. An unknown name gives nullopt, which leaves the fallback to
// the caller.
template <typename Choice> std::optional<Choice> fromRaw(const QString& raw)
{
    for (const auto choice : Choice::allCases())
        if (choice.rawValue() == raw) return choice;
    return std::nullopt;
}

std::optional<std::uint32_t> maskOf(int index)
{
    if (index == 0) return std::nullopt;
    // Index 2 reads masks[1], control | option, which is 0x1800.
    return masks[std::size_t(index - 1)];
}

QString labelOf(int index, char letter)
{
    if (index == 0) return QStringLiteral("Off");
    return QString::fromLatin1(labels[std::size_t(index - 1)]) + QChar::fromLatin1(letter);
}

} // namespace

const std::array<HotKeyChoice, 4>& HotKeyChoice::allCases()
{
    static const std::array<HotKeyChoice, 4> cases = {off, controlOptionCommandS, controlOptionS, controlShiftS};
    return cases;
}

std::optional<HotKeyChoice> HotKeyChoice::fromRawValue(const QString& raw) { return fromRaw<HotKeyChoice>(raw); }

QString HotKeyChoice::rawValue() const
{
    // Indexed by the enum value. Settings hold these strings, so renaming one makes fromRawValue()
    // miss a choice saved earlier.
    static const std::array<const char*, 4> names = {"off", "controlOptionCommandS", "controlOptionS", "controlShiftS"};
    return QString::fromLatin1(names[value_]);
}

QString HotKeyChoice::label() const { return labelOf(value_, 'S'); }

// Empty for "off", which HotKeyCenter takes as nothing to register and reports as success.
std::optional<std::uint32_t> HotKeyChoice::modifiers() const { return maskOf(value_); }

const std::array<QuitKeyChoice, 4>& QuitKeyChoice::allCases()
{
    static const std::array<QuitKeyChoice, 4> cases = {off, controlOptionCommandQ, controlOptionQ, controlShiftQ};
    return cases;
}

std::optional<QuitKeyChoice> QuitKeyChoice::fromRawValue(const QString& raw) { return fromRaw<QuitKeyChoice>(raw); }

QString QuitKeyChoice::rawValue() const
{
    static const std::array<const char*, 4> names = {"off", "controlOptionCommandQ", "controlOptionQ", "controlShiftQ"};
    return QString::fromLatin1(names[value_]);
}

QString QuitKeyChoice::label() const { return labelOf(value_, 'Q'); }

std::optional<std::uint32_t> QuitKeyChoice::modifiers() const { return maskOf(value_); }

} // namespace Brevitor
