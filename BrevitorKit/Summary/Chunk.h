#pragma once

#include <cstdint>
#include <string>

namespace BrevitorKit {

// One numbered piece of a long text, with the overlap carried over from the piece before.
struct Chunk {
    std::int64_t index = 0;
    // Whole trailing sentences of the previous chunk's body; empty for the first chunk.
    std::string overlap;
    std::string body;

    std::string text() const { return overlap + body; }

    bool operator==(const Chunk&) const = default;
};

} // namespace BrevitorKit
