/*
 * A small value type that pairs a kind with a text. Its constructor is private, so callers go
 * through the named factories, and message() turns the pair into a sentence for the user.
 */
#pragma once

#include <string>

namespace BrevitorKit {

// Why the on-device model cannot run.
class ModelUnavailableReason {
public:
    enum class Kind { other, deviceNotEligible, appleIntelligenceNotEnabled, modelNotReady };

    // message() puts this text after a fixed prefix, so it should read as the end of a sentence.
    static ModelUnavailableReason other(std::string text) { return {Kind::other, std::move(text)}; }
    static ModelUnavailableReason deviceNotEligible() { return {Kind::deviceNotEligible, {}}; }
    static ModelUnavailableReason appleIntelligenceNotEnabled() { return {Kind::appleIntelligenceNotEnabled, {}}; }
    static ModelUnavailableReason modelNotReady() { return {Kind::modelNotReady, {}}; }

    Kind kind() const { return kind_; }
    // The payload of `other`; empty for the other cases.
    const std::string& text() const { return text_; }
    std::string message() const;

    // Compares the text too, so two `other` reasons with different texts are unequal.
    bool operator==(const ModelUnavailableReason&) const = default;

private:
    ModelUnavailableReason(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

    Kind kind_;
    std::string text_;
};

} // namespace BrevitorKit
