#pragma once

#include "BrevitorKit/Common/Image.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct SwsContext;

namespace BrevitorKit {

// Scales BGRA pictures with libswscale (area averaging). Its contexts are made once per pair
// of sizes and reused; like them, a scaler is used by one thread at a time.
class ImageScaler {
public:
    ImageScaler() = default;
    ~ImageScaler();
    ImageScaler(const ImageScaler&) = delete;
    ImageScaler& operator=(const ImageScaler&) = delete;

    // Scales the whole source into width × height BGRA pixels at destination, rows
    // bytesPerRow apart. False when no context can be made for these sizes.
    bool scale(const Image& source, std::uint8_t* destination, int width, int height, std::size_t bytesPerRow);

    // How many contexts it holds: at most a few, the most recently used.
    std::size_t contextCount() const { return contexts_.size(); }

private:
    struct Context {
        int sourceWidth, sourceHeight, width, height;
        SwsContext* context;
    };
    SwsContext* context(int sourceWidth, int sourceHeight, int width, int height);

    std::vector<Context> contexts_; // the most recently used last
};

} // namespace BrevitorKit
