#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#ifdef __linux__
#include <sys/mman.h>
#endif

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
        auto made = fresh(bytes);
        if (buffers_.size() < kept_)
            buffers_.push_back(made);
        else if (unused)
            *unused = made; // a buffer of a size no longer asked for
        return made;
    }

    std::size_t count() const { return buffers_.size(); }

private:
    // A new buffer of that many bytes, its pages made present in one step where the system
    // allows it rather than one fault at a time while it is cleared.
    static Buffer fresh(std::size_t bytes)
    {
        auto made = std::make_shared<std::vector<std::uint8_t>>();
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
        if (bytes >= (std::size_t(1) << 20)) {
            made->reserve(bytes);
            const std::uintptr_t page = 4096;
            const auto start = reinterpret_cast<std::uintptr_t>(made->data());
            const auto first = (start + page - 1) & ~(page - 1);
            const auto end = (start + bytes) & ~(page - 1);
            if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
        }
#endif
        made->resize(bytes);
        return made;
    }

    std::size_t kept_;
    std::vector<Buffer> buffers_;
};

} // namespace BrevitorKit
