#pragma once

#include "BrevitorKit/Models/OnDeviceModel.h"

#include <string_view>

namespace BrevitorKit {

// The system's own on-device language model. This system has none, so the model always
// reports unavailable, and anything asked of it fails with that reason.
class SystemOnDeviceModel final : public OnDeviceModel {
public:
    static constexpr std::string_view unavailableReason = "no on-device language model is installed on this system";

    OnDeviceAvailability availability() const override;
    std::optional<std::int64_t> contextSize() const override { return std::nullopt; }
    std::optional<std::int64_t> tokenCount(const std::string& text, std::stop_token token) override;
    OnDeviceReply respond(const std::optional<std::string>& instructions, const std::string& prompt,
        std::int64_t maxOutputTokens, std::stop_token token) override;
};

} // namespace BrevitorKit
