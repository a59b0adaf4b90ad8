#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace BrevitorKit {

// Picture buffers that are written again once every picture made from them is gone, so a
// capture does not allocate, fault in and clear megabytes for every frame. Used by one thread.
class PixelBufferPool {
public:
    using Buffer = std::shared_ptr<std::vector<std::uint8_t>>;

    // Keeps at most that many buffers; beyond them every buffer is a new one.
    explicit PixelBufferPool(std::size_t kept) : kept_(kept) {}

    // A buffer of that many bytes that nobody else holds; its bytes are whatever they were.
    Buffer take(std::size_t bytes)
    {
        Buffer* unused = nullptr;
        for (auto& buffer : buffers_) {
            if (buffer.use_count() != 1) continue;
            // The last reader let go with a release; see its reads before writing.
            std::atomic_thread_fence(std::memory_order_acquire);
            if (buffer->size() == bytes) return buffer;
            unused = &buffer;
        }
        auto made = std::make_shared<std::vector<std::uint8_t>>(bytes);
        if (buffers_.size() < kept_)
            buffers_.push_back(made);
        else if (unused)
            *unused = made; // a buffer of a size no longer asked for
        return made;
    }

    std::size_t count() const { return buffers_.size(); }

private:
    std::size_t kept_;
    std::vector<Buffer> buffers_;
};

} // namespace BrevitorKit
