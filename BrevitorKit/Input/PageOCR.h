#pragma once

#include "BrevitorKit/Common/Image.h"

#include <stop_token>
#include <string>

namespace BrevitorKit {

// Reads the text of a picture of a page.
class PageOCR {
public:
    virtual ~PageOCR() = default;
    // The recognised text; the empty text when there is none. Blocks; throws the recogniser's
    // failure, or Cancelled once the token is stopped.
    virtual std::string recognize(const Image& image, std::stop_token token) = 0;
};

} // namespace BrevitorKit
