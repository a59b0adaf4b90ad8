#pragma once

#include <unicode/utext.h>

#include <stdexcept>
#include <string_view>

namespace BrevitorKit::UnicodeText {

// An ICU UText over UTF-8 bytes without copying them; ICU's native indexes are then
// byte offsets into the text. The text must outlive this object.
class ICUText {
public:
    explicit ICUText(std::string_view text)
    {
        UErrorCode status = U_ZERO_ERROR;
        text_ = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
        if (U_FAILURE(status)) throw std::runtime_error("ICU could not open the text");
    }
    ~ICUText() { utext_close(text_); }
    ICUText(const ICUText&) = delete;
    ICUText& operator=(const ICUText&) = delete;

    UText* get() const { return text_; }

private:
    UText* text_ = nullptr;
};

} // namespace BrevitorKit::UnicodeText
