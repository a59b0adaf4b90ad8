#pragma once

#include "BrevitorKit/Common/Image.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace BrevitorKit {

// Shrinks BGRA pictures by area averaging: every destination pixel is the mean of the source
// area it covers, on weights of 1/128 down and 1/256 across, so one colour stays exactly that
// colour. The results are opaque. The weights are made once per pair of sizes; like the
// scaler that owns it, it is used by one thread at a time.
class AreaShrinker {
public:
    // Whether it can make width × height of a sourceWidth × sourceHeight picture: neither
    // side may grow.
    static bool handles(int sourceWidth, int sourceHeight, int width, int height);

    // The whole source into width × height pixels at destination, rows bytesPerRow apart.
    // False unless handles() and the rows hold width × 4 bytes. `wide` lets a test compare the
    // vector path with the plain one; both give the same bytes.
    bool shrink(const Image& source, std::uint8_t* destination, int width, int height, std::size_t bytesPerRow,
                bool wide = true);

    // The same shrink in parts, for a source whose rows are filled in from the top: begin()
    // (false when shrink() would refuse), then rows() each time more source rows are in, which
    // makes every destination row whose source rows are all there. The source's size and the
    // destination stay as begun.
    bool begin(const Image& source, std::uint8_t* destination, int width, int height, std::size_t bytesPerRow,
               bool wide = true);
    void rows(const Image& source, int available);

    // Taps of one axis: output i is Σ weights[i × taps + t] × source[first[i] + t], the weights
    // of each output adding up to the axis's total.
    struct Axis {
        int sourceSize = 0, size = 0, taps = 0;
        std::vector<int> first;
        std::vector<std::int16_t> weights;
        std::vector<std::int16_t> spread; // across only: the weights laid out for the vector path
    };
    static Axis axis(int sourceSize, int size, int total);

private:
    Axis down_;   // rows, weights adding up to 128
    Axis across_; // columns, weights adding up to 256; taps and outputs padded to fours
    std::vector<std::int16_t> row_;
    std::uint8_t* destination_ = nullptr;
    std::size_t bytesPerRow_ = 0;
    int next_ = 0; // the next destination row
    bool wide_ = false;
};

} // namespace BrevitorKit
