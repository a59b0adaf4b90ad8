#pragma once

#include "BrevitorKit/Eval/JudgeVerdict.h"
#include "BrevitorKit/Models/LLMBackend.h"

#include <memory>
#include <stop_token>
#include <string_view>

namespace BrevitorKit {

// Grades a summary against its document by asking a language model. Holds nothing but the
// backend, which needs to take a free system text and prompt (the server backend refuses
// them); several gradings may run at once as far as the backend allows.
struct Judge {
    const std::shared_ptr<LLMBackend> backend;

    // `backend` must not be null.
    explicit Judge(std::shared_ptr<LLMBackend> backend);

    // One request to the backend, whose reply is read with `parse`. The backend's failures and
    // Cancelled pass through unchanged; nothing is retried.
    JudgeVerdict grade(std::string_view document, std::string_view summary, std::stop_token token) const;

    // The verdict in a reply: the object from its first "{" to its last "}", with an integer
    // "score" from 1 to 5 (4.0 reads as 4) and a string "notes"; other keys are passed over.
    // Anything else throws EvalError judgeReplyUnparseable carrying the reply's first 200
    // characters (well-formed UTF-8).
    static JudgeVerdict parse(std::string_view reply);
};

} // namespace BrevitorKit
