#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace BrevitorKit::Testing {

// Runs a program (looked up on PATH) with an argument vector, never through a shell. Its
// input is empty and its error output discarded; its standard output goes to `output`, block
// by block, or nowhere. Returns the exit status; -1 when it could not start or was killed.
int runProgram(const std::vector<std::string>& arguments,
    const std::function<void(const char* bytes, std::size_t count)>& output = {});

// How a child ended: its exit status, or the signal that ended it.
struct ChildEnd {
    bool exited = false;
    int status = -1;
    int signal = 0;

    bool operator==(const ChildEnd&) const = default;
};

// A program started at a path with arguments and, on top of this process's environment, the
// given "NAME=value" entries (replacing the same names). Its input is empty, its error output
// goes to the file `errorOutput` (made anew) or is discarded, and its standard output is
// readable line by line. Killed and reaped when the object goes, if the test did not wait for it.
class Child {
public:
    Child(const std::filesystem::path& program, const std::vector<std::string>& arguments,
        const std::vector<std::string>& environment = {}, const std::filesystem::path& errorOutput = {});
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // The next line of its output without the line feed; none at the end of the output.
    std::optional<std::string> readLine();
    // Everything it writes from now on, until it closes its output.
    std::string readRest();
    void kill(int signal);
    // Waits for it to end (reading the rest of its output first).
    ChildEnd wait();

private:
    pid_t pid_ = -1;
    int output_ = -1;
    std::string buffered_;
    std::optional<ChildEnd> end_;
};

} // namespace BrevitorKit::Testing
