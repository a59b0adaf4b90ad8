#include "support/ChildProcess.h"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace BrevitorKit::Testing {

int runProgram(const std::vector<std::string>& arguments,
               const std::function<void(const char* bytes, std::size_t count)>& output)
{
    if (arguments.empty()) return -1;
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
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

} // namespace BrevitorKit::Testing
