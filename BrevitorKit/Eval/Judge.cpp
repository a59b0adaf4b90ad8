#include "BrevitorKit/Eval/Judge.h"

#include "BrevitorKit/Eval/EvalCoding.h"
#include "BrevitorKit/Eval/EvalError.h"
#include "BrevitorKit/Eval/JudgePrompt.h"
#include "BrevitorKit/Platform/Text/UnicodeText.h"

#include <nlohmann/json.hpp>

#include <utility>

namespace BrevitorKit {

namespace {

constexpr std::int64_t maxOutputTokens = 8000;
constexpr std::size_t excerptCharacters = 200;

// The first characters of the reply, cut where a character starts; reading stops there,
// however long the reply.
std::string excerpt(std::string_view reply)
{
    std::size_t cut = reply.size();
    std::size_t seen = 0;
    UnicodeText::visitCharacterStarts(reply, [&](std::size_t start) {
        if (seen == excerptCharacters) {
            cut = start;
            return false;
        }
        ++seen;
        return true;
    });
    return UnicodeText::wellFormed(reply.substr(0, cut));
}

std::optional<JudgeVerdict> verdict(std::string_view reply)
{
    const auto first = reply.find('{');
    const auto last = reply.rfind('}');
    if (first == std::string_view::npos || last == std::string_view::npos || last < first) return std::nullopt;
    const auto span = reply.substr(first, last - first + 1);
    const auto object = nlohmann::json::parse(span.begin(), span.end(), nullptr, false);
    if (!object.is_object()) return std::nullopt;
    const auto score = object.find("score");
    const auto notes = object.find("notes");
    if (score == object.end() || notes == object.end() || !notes->is_string()) return std::nullopt;
    const auto value = EvalCoding::exactInteger(*score);
    if (!value || *value < 1 || *value > 5) return std::nullopt;
    return JudgeVerdict {*value, notes->get<std::string>()};
}

} // namespace

Judge::Judge(std::shared_ptr<LLMBackend> backend)
    : backend(std::move(backend))
{
}

JudgeVerdict Judge::grade(std::string_view document, std::string_view summary, std::stop_token token) const
{
    const LLMRequest request {
        .system = std::string(JudgePrompt::system),
        .prompt = JudgePrompt::user(document, summary),
        .maxOutputTokens = maxOutputTokens,
        .task = std::nullopt,
    };
    return parse(backend->complete(request, std::move(token)).text);
}

JudgeVerdict Judge::parse(std::string_view reply)
{
    auto taken = excerpt(reply);
    if (auto found = verdict(reply)) return std::move(*found);
    throw EvalError::judgeReplyUnparseable(std::move(taken));
}

} // namespace BrevitorKit
