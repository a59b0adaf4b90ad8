#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace BrevitorKit {

// What one run of a browser script gave: its output, or a failure with the error number that the
// runner printed (0 when none could be read).
struct ScriptAnswer {
    enum class Kind { text, failed };

    Kind kind = Kind::failed;
    std::string text;
    int errorNumber = 0;

    static ScriptAnswer output(std::string text) { return {Kind::text, std::move(text), 0}; }
    static ScriptAnswer failure(int errorNumber) { return {Kind::failed, {}, errorNumber}; }

    // The answer of a finished run from its exit status and what it wrote. Status 0: the output
    // as UTF-8 (ill-formed bytes replaced) less one trailing "\n". Otherwise a failure whose number
    // is the last parenthesised integer before the error output's trailing white space, such as
    // "(-1743)"; 0 when there is none or it does not fit an int.
    static ScriptAnswer ofRun(int exitStatus, std::string_view standardOutput, std::string_view standardError);

    bool operator==(const ScriptAnswer&) const = default;
};

} // namespace BrevitorKit
