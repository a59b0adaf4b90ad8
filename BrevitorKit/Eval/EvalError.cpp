/*
 * Builds each error through a named factory that pairs a kind with its raw text and a finished
 * message; equality compares kind and text.
 */
#include "BrevitorKit/Eval/EvalError.h"

#include <utility>

namespace BrevitorKit {

EvalError::EvalError(Kind kind, std::string text, std::string message)
    : LocalizedError(std::move(message))
    , kind_(kind)
    , text_(std::move(text))
{
}

EvalError EvalError::duplicateDocumentID(std::string id)
{
    // The message copies id before the next line moves it away; the other factories keep the same
    // order.
    auto message = "Two documents in the corpus share the id \"" + id + "\".";
    return EvalError(Kind::duplicateDocumentID, std::move(id), std::move(message));
}

EvalError EvalError::unreadableDocument(std::string path)
{
    auto message = "Couldn't read " + path + " as UTF-8 text.";
    return EvalError(Kind::unreadableDocument, std::move(path), std::move(message));
}

EvalError EvalError::judgeReplyUnparseable(std::string reply)
{
    auto message = "The judge's reply didn't contain a score from 1 to 5: " + reply;
    return EvalError(Kind::judgeReplyUnparseable, std::move(reply), std::move(message));
}

} // namespace BrevitorKit
