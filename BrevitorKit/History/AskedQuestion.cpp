/*
 * Converts an asked question to JSON and back, for nlohmann's sorted and its insertion-ordered
 * object type alike. The to_json and from_json overloads are the hooks the library calls, and they
 * start the key path at "question". decodeQuestion takes the path as an argument, so a history
 * entry can read its own questions through it and have errors point into its list.
 */
#include "BrevitorKit/History/AskedQuestion.h"

#include "BrevitorKit/Common/JSONCoding.h"
#include "BrevitorKit/History/HistoryCoding.h"

namespace BrevitorKit {

using namespace JSONCoding;

namespace {

template <class Json>
void encodeQuestion(Json& json, const AskedQuestion& question, const std::string& where)
{
    // Built aside: a failure part-way must leave nothing half-made in `json`.
    Json result = Json::object();
    result["id"] = question.id.uuidString();
    result["question"] = question.question;
    result["answer"] = question.answer;
    result["askedAt"] = encodedDate(question.askedAt, path(where, "askedAt"));
    json = std::move(result);
}

} // namespace

namespace HistoryCoding {

template <class Json>
AskedQuestion decodeQuestion(const Json& json, const std::string& where)
{
    requireObject(json, where);
    // Filled as a local and returned whole, so when a field throws, the object passed to from_json
    // keeps its old value.
    AskedQuestion question;
    question.id = uuid(required(json, "id", where), path(where, "id"));
    question.question = requiredString(json, "question", where);
    question.answer = requiredString(json, "answer", where);
    question.askedAt = date(required(json, "askedAt", where), path(where, "askedAt"));
    return question;
}

// HistoryCoding.h only declares the template, so other source files link against these two
// instantiations; a further JSON type would need its own line.
template AskedQuestion decodeQuestion(const nlohmann::json&, const std::string&);
template AskedQuestion decodeQuestion(const nlohmann::ordered_json&, const std::string&);

} // namespace HistoryCoding

void to_json(nlohmann::json& json, const AskedQuestion& question) { encodeQuestion(json, question, "question"); }
void to_json(nlohmann::ordered_json& json, const AskedQuestion& question) { encodeQuestion(json, question, "question"); }
void from_json(const nlohmann::json& json, AskedQuestion& question)
{
    question = HistoryCoding::decodeQuestion(json, "question");
}
void from_json(const nlohmann::ordered_json& json, AskedQuestion& question)
{
    question = HistoryCoding::decodeQuestion(json, "question");
}

} // namespace BrevitorKit
