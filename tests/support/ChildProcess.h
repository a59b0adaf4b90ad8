#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace BrevitorKit::Testing {

// Runs a program (looked up on PATH) with an argument vector, never through a shell. Its
// input is empty and its error output discarded; its standard output goes to `output`, block
// by block, or nowhere. Returns the exit status; -1 when it could not start or was killed.
int runProgram(const std::vector<std::string>& arguments,
               const std::function<void(const char* bytes, std::size_t count)>& output = {});

} // namespace BrevitorKit::Testing
