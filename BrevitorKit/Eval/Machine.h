#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

// The computer an evaluation runs on, in one line for the runs table's machine column, as in
// "ThinkPad X13 Gen 2 · 16 GB · Debian GNU/Linux 12".
namespace BrevitorKit::Machine {

// The physical memory in bytes: the system's pages times the page size; 0 when unknown.
std::uint64_t physicalMemory();

// Where the description is read; the defaults are the computer's own.
struct Sources {
    // The firmware's product name.
    std::filesystem::path productName = "/sys/class/dmi/id/product_name";
    std::function<std::uint64_t()> memory = physicalMemory;
    // Holds etc/os-release and usr/lib/os-release.
    std::filesystem::path osReleaseRoot = "/";
};

// The model (the product name without its line end, as UTF-8 with U+FFFD for bad bytes, or
// "unknown computer"), " · ", the memory in units of 2^30 bytes rounded half away from zero,
// " GB · ", and the system's name and version (Diagnostics::osVersion). Never fails.
std::string describe();
std::string describe(const Sources& sources);

} // namespace BrevitorKit::Machine
