#pragma once

#include <string>

namespace BrevitorKit {

// The server's answer to a question about a recording, its "answer" text unchanged.
struct AskAnswer {
    std::string answer;

    bool operator==(const AskAnswer&) const = default;
};

} // namespace BrevitorKit
