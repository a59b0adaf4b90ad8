#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <variant>

namespace BrevitorKit {

// Where a history entry came from.
struct HistorySource {
    // A media or document file: the name shown and its path.
    struct File {
        std::string name;
        std::string path;
        bool operator==(const File&) const = default;
    };
    // A web page, by its absolute address.
    struct Web {
        std::string url;
        bool operator==(const Web&) const = default;
    };
    // Text selected in another application, with its name when known.
    struct Selection {
        std::optional<std::string> appName;
        bool operator==(const Selection&) const = default;
    };
    struct Pasted {
        bool operator==(const Pasted&) const = default;
    };
    // A screen recording, with the name of the recorded window or display.
    struct Recording {
        std::string source;
        bool operator==(const Recording&) const = default;
    };
    using Value = std::variant<File, Web, Selection, Pasted, Recording>;

    Value value;

    static HistorySource file(std::string name, std::string path) { return {File{std::move(name), std::move(path)}}; }
    static HistorySource web(std::string url) { return {Web{std::move(url)}}; }
    static HistorySource selection(std::optional<std::string> appName) { return {Selection{std::move(appName)}}; }
    static HistorySource pasted() { return {Pasted{}}; }
    static HistorySource recording(std::string source) { return {Recording{std::move(source)}}; }

    bool operator==(const HistorySource&) const = default;
};

// Whether the text is an absolute URL (a scheme and what follows it).
bool isAbsoluteURL(const std::string& text);

// One key, the case name, over an object of the associated values: {"file": {"name", "path"}},
// {"web": {"_0": url}}, {"selection": {"appName"?}}, {"pasted": {}}, {"recording": {"source"}}.
// Reading counts only the five case names; zero or several fail with "Invalid number of keys
// found, expected one."
void to_json(nlohmann::json& json, const HistorySource& source);
void to_json(nlohmann::ordered_json& json, const HistorySource& source);
void from_json(const nlohmann::json& json, HistorySource& source);
void from_json(const nlohmann::ordered_json& json, HistorySource& source);

} // namespace BrevitorKit
