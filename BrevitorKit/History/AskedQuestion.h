#pragma once

#include "BrevitorKit/Common/Date.h"
#include "BrevitorKit/Common/UUID.h"

#include <nlohmann/json.hpp>

#include <string>

namespace BrevitorKit {

// A question asked about a history entry, with the server's answer.
struct AskedQuestion {
    UUID id;
    std::string question;
    std::string answer;
    Date askedAt;

    bool operator==(const AskedQuestion&) const = default;
};

// Keys "id", "question", "answer", "askedAt", all required.
void to_json(nlohmann::json& json, const AskedQuestion& question);
void to_json(nlohmann::ordered_json& json, const AskedQuestion& question);
void from_json(const nlohmann::json& json, AskedQuestion& question);
void from_json(const nlohmann::ordered_json& json, AskedQuestion& question);

} // namespace BrevitorKit
