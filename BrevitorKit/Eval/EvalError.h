#pragma once

#include "BrevitorKit/Common/LocalizedError.h"

#include <string>

namespace BrevitorKit {

// The evaluation library's failures, each carrying one text; what() is the fixed message.
class EvalError : public LocalizedError {
public:
    enum class Kind { duplicateDocumentID, unreadableDocument, judgeReplyUnparseable };

    // Two documents of a manifest share `id`.
    static EvalError duplicateDocumentID(std::string id);
    // The document at `path`, as the manifest writes it, can't be read as UTF-8 text.
    static EvalError unreadableDocument(std::string path);
    // The judge's `reply` (as much of it as the judge passes) holds no score.
    static EvalError judgeReplyUnparseable(std::string reply);

    Kind kind() const noexcept { return kind_; }
    const std::string& text() const noexcept { return text_; }

    bool operator==(const EvalError& other) const { return kind_ == other.kind_ && text_ == other.text_; }

private:
    EvalError(Kind kind, std::string text, std::string message);

    Kind kind_;
    std::string text_;
};

} // namespace BrevitorKit
