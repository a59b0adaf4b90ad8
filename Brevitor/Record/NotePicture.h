#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>

namespace Brevitor {

// A kept picture shown beside summary text: when it was on screen, on the recording's pause-free
// clock, and its JPEG file.
struct NotePicture {
    double time = 0;
    std::filesystem::path url;

    bool operator==(const NotePicture&) const = default;
};

} // namespace Brevitor

template <> struct std::hash<Brevitor::NotePicture> {
    std::size_t operator()(const Brevitor::NotePicture& picture) const noexcept
    {
        const std::size_t time = std::hash<double>()(picture.time);
        return time ^ (std::filesystem::hash_value(picture.url) + 0x9e3779b97f4a7c15ULL + (time << 6) + (time >> 2));
    }
};
