#pragma once

// Whole files as bytes, for tests that lay out or read back what is on disk.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace BrevitorKit::Testing {

// The bytes of the file; empty when it cannot be read.
inline std::string fileBytes(const std::filesystem::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// Writes the file anew, making its folder first.
inline void writeFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

} // namespace BrevitorKit::Testing
