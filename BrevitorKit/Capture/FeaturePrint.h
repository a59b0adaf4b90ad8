#pragma once

#include "BrevitorKit/Capture/LumaThumbnail.h"
#include "BrevitorKit/Common/Image.h"

#include <vector>

namespace BrevitorKit {

// What a picture looks like, reduced to a short descriptor that two pictures can be compared
// by. The picture is brought to a fixed grey grid whatever its size or shape, and each small
// cell of the grid keeps how strongly its edges run in each of eight directions; the whole is
// scaled to unit length, so brightness shifts and contrast hardly matter while moved or changed
// content does. The distance is scaled so that 0.5 separates a changed screen (well above)
// from the same screen with a moved pointer or a ticking clock (well below).
class FeaturePrint {
public:
    // The print of a picture, through its 160-pixel grey thumbnail.
    static FeaturePrint of(const Image& picture);
    // The print of a grey thumbnail; the same as of() on the picture it was made from.
    static FeaturePrint of(const LumaThumbnail& thumbnail);

    // The longest side of the thumbnail a print is taken from.
    static constexpr std::int64_t thumbnailSide = 160;

    // Symmetric, finite and never negative; 0 for equal prints.
    double distance(const FeaturePrint& other) const;

    const std::vector<float>& values() const { return values_; }
    bool operator==(const FeaturePrint&) const = default;

private:
    explicit FeaturePrint(std::vector<float> values) : values_(std::move(values)) {}
    std::vector<float> values_;
};

} // namespace BrevitorKit
