#include "support/ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace BrevitorKit::Testing {

int runProgram(
    const std::vector<std::string>& arguments, const std::function<void(const char* bytes, std::size_t count)>& output)
{
    if (arguments.empty()) return -1;
    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    int pipeEnds[2] = {-1, -1};
    if (output && pipe2(pipeEnds, O_CLOEXEC) != 0) return -1;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (output)
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

    pid_t child = -1;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (output) close(pipeEnds[1]);
    if (spawned != 0) {
        if (output) close(pipeEnds[0]);
        return -1;
    }

    if (output) {
        std::vector<char> block(1 << 16);
        while (true) {
            const ssize_t count = read(pipeEnds[0], block.data(), block.size());
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) break;
            output(block.data(), static_cast<std::size_t>(count));
        }
        close(pipeEnds[0]);
    }

    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Child::Child(const std::filesystem::path& program, const std::vector<std::string>& arguments,
    const std::vector<std::string>& environment, const std::filesystem::path& errorOutput)
{
    std::vector<std::string> argumentTexts {program.string()};
    argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& argument : argumentTexts)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    std::vector<std::string> entries = environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const auto name = text.substr(0, text.find('=') + 1);
        bool replaced = false;
        for (const auto& given : environment)
            replaced = replaced || given.starts_with(name);
        if (!replaced) entries.emplace_back(text);
    }
    std::vector<char*> envp;
    for (auto& entry : entries)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    int pipeEnds[2] = {-1, -1};
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    const std::string errorPath = errorOutput.empty() ? std::string("/dev/null") : errorOutput.string();
    posix_spawn_file_actions_addopen(&actions, 2, errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t child = -1;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    if (spawned != 0) {
        close(pipeEnds[0]);
        return;
    }
    pid_ = child;
    output_ = pipeEnds[0];
}

Child::~Child()
{
    if (pid_ > 0 && !end_) {
        ::kill(pid_, SIGKILL);
        wait();
    }
    if (output_ >= 0) close(output_);
}

std::optional<std::string> Child::readLine()
{
    while (true) {
        const auto feed = buffered_.find('\n');
        if (feed != std::string::npos) {
            std::string line = buffered_.substr(0, feed);
            buffered_.erase(0, feed + 1);
            return line;
        }
        if (output_ < 0) return std::nullopt;
        char block[4096];
        const ssize_t count = read(output_, block, sizeof(block));
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            close(output_);
            output_ = -1;
            if (buffered_.empty()) return std::nullopt;
            return std::exchange(buffered_, {});
        }
        buffered_.append(block, std::size_t(count));
    }
}

std::string Child::readRest()
{
    std::string rest;
    while (auto line = readLine())
        rest += *line + "\n";
    return rest;
}

void Child::kill(int signal)
{
    if (pid_ > 0 && !end_) ::kill(pid_, signal);
}

ChildEnd Child::wait()
{
    if (end_) return *end_;
    if (pid_ <= 0) return {};
    readRest();
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0)
        if (errno != EINTR) return {};
    ChildEnd end;
    if (WIFEXITED(status)) {
        end.exited = true;
        end.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        end.signal = WTERMSIG(status);
    }
    end_ = end;
    return end;
}

} // namespace BrevitorKit::Testing
