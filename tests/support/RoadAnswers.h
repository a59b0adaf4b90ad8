#pragma once

// The stand-in's answers to a whole recording, shared by the in-process road and the road
// through the built application. Header only, with no Qt.

#include "support/ServerStandIn.h"
#include "support/SlideShow.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <string>

namespace Brevitor::Testing {

// The text of the server's transcript segment over [start, end).
inline std::string serverWords(double start) { return "Server words at " + std::to_string(int(start)) + " s."; }

// The summary the stand-in writes, in chapters whose first names the first slide.
inline std::string roadSummary()
{
    return "[0:00] " + BrevitorKit::Testing::SlideShow::slides()[0].title + " - sales and costs\n\n" + "[0:10] "
        + BrevitorKit::Testing::SlideShow::slides()[1].title + " - what ships next";
}

// The stand-in's transcript of one uploaded piece: one segment every 2 s over the seconds it
// holds (16-bit mono at 16 kHz), in absolute time from the query's "start".
inline nlohmann::json transcribedSegments(const BrevitorKit::Testing::RecordedRequest& request)
{
    double start = 0;
    if (const auto at = request.query.find("start="); at != std::string::npos) {
        const char* first = request.query.data() + at + 6;
        std::from_chars(first, request.query.data() + request.query.size(), start);
    }
    const double seconds = double(request.bodySize) / 32000;
    nlohmann::json segments = nlohmann::json::array();
    for (double at = 0; at + 0.5 < seconds; at += 2)
        segments.push_back(
            {{"start", start + at}, {"end", start + std::min(at + 2, seconds)}, {"text", serverWords(start + at)}});
    return segments;
}

// The stand-in answers a whole recording by itself: the configuration; a transcript of each
// uploaded piece, one segment every 2 s over the seconds it holds; a description of every
// frame sent; every picture fine; and `summary` to every completion.
inline void answerRecordings(BrevitorKit::Testing::ServerStandIn& server, const std::string& summary = roadSummary())
{
    using BrevitorKit::Testing::RecordedRequest;
    using BrevitorKit::Testing::StandInReply;
    server.respond("GET", "/v1/config", [](const RecordedRequest&) {
        return StandInReply::json(200, {{"contract", 1}, {"max_chunk_tokens", 90000}});
    });
    server.respond("POST", "/v1/transcribe", [](const RecordedRequest& request) {
        return StandInReply::json(200, {{"segments", transcribedSegments(request)}, {"language", "en"}});
    });
    server.respond("POST", "/v1/describe", [](const RecordedRequest& request) {
        nlohmann::json descriptions = nlohmann::json::array();
        const auto body = nlohmann::json::parse(request.body, nullptr, false);
        if (body.is_object() && body.contains("frames"))
            for (const auto& frame : body["frames"]) {
                const double time = frame.value("time", 0.0);
                descriptions.push_back(
                    {{"time", time}, {"text", "A slide shown at " + std::to_string(int(time)) + " s."}});
            }
        return StandInReply::json(200, {{"descriptions", descriptions}});
    });
    server.respond("POST", "/v1/moderate", [](const RecordedRequest&) {
        return StandInReply::json(200, {{"ok", true}});
    });
    server.respond("POST", "/v1/complete", [summary](const RecordedRequest&) {
        return StandInReply::json(200, {{"text", summary}});
    });
}

} // namespace Brevitor::Testing
