/*
 * Turns text into byte strings that a plain substring search can compare without regard to case or
 * accents. One form needs no locale: it folds, decomposes and drops marks. The other is built from
 * a locale's collation weights by an object that sets up its collator once and reuses one element
 * iterator for each text. Text and query must go through the same folding, since the two forms are
 * not comparable.
 */
#include "BrevitorKit/Platform/Text/SearchFolding.h"

#include <unicode/coleitr.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/tblcoll.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uvernum.h>

#include <cstdint>
#include <stdexcept>

namespace BrevitorKit::UnicodeText {

std::string searchFolded(std::string_view text)
{
    auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // "É" folds to "é", decomposes to "e" and U+0301, and loses the mark below, leaving "e". The
    // marks can be dropped only after decomposition has split them from their letters.
    unicode.foldCase(U_FOLD_CASE_DEFAULT);
    UErrorCode status = U_ZERO_ERROR;
    const auto* decomposition = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) throw std::runtime_error("ICU normalization unavailable");
    const auto decomposed = decomposition->normalize(unicode, status);
    if (U_FAILURE(status)) throw std::runtime_error("ICU normalization failed");
    icu::UnicodeString kept;
    // Reserves room once: getBuffer opens the storage, and releaseBuffer(0) closes it again with
    // length zero, without which append would not work.
    kept.getBuffer(decomposed.length());
    kept.releaseBuffer(0);
    for (int32_t index = 0; index < decomposed.length();) {
        const UChar32 scalar = decomposed.char32At(index);
        if (u_charType(scalar) != U_NON_SPACING_MARK) kept.append(scalar);
        index += U16_LENGTH(scalar);
    }
    std::string result;
    kept.toUTF8String(result);
    return result;
}

bool containsFolded(std::string_view folded, std::string_view foldedQuery)
{
    return folded.find(foldedQuery) != std::string_view::npos;
}

} // namespace BrevitorKit::UnicodeText

namespace BrevitorKit::UnicodeText {

// The iterator works on the collator, so it is declared second and destroyed first.
struct LocaleSearchFolding::Parts {
    std::unique_ptr<icu::RuleBasedCollator> collator;
    std::unique_ptr<icu::CollationElementIterator> elements;
};

LocaleSearchFolding::LocaleSearchFolding(const std::string& locale) : parts_(std::make_unique<Parts>())
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(icu::Locale(locale.c_str()), status));
    auto* ruleBased = dynamic_cast<icu::RuleBasedCollator*>(made.get());
    if (U_FAILURE(status) || !ruleBased) throw std::runtime_error("no collator for the locale " + locale);
    // Ownership moves only after the checks, so a collator of another kind is still freed by the
    // throw above.
    made.release();
    parts_->collator.reset(ruleBased);
    parts_->collator->setStrength(icu::Collator::PRIMARY);
    parts_->elements.reset(parts_->collator->createCollationElementIterator(icu::UnicodeString()));
    if (!parts_->elements) throw std::runtime_error("no collation elements for the locale " + locale);
    // With non-ignorable handling, spaces and punctuation keep their primary weights in the search
    // as they do in the forms.
    usable_ = parts_->collator->getAttribute(UCOL_ALTERNATE_HANDLING, status) == UCOL_NON_IGNORABLE && U_SUCCESS(status);

    UVersionInfo version;
    parts_->collator->getVersion(version);
    char text[U_MAX_VERSION_STRING_LENGTH];
    u_versionToString(version, text);
    // The locale whose data ICU really used stands beside the requested one, so a change of
    // fallback also changes the identity.
    identity_ = locale + " " + parts_->collator->getLocale(ULOC_ACTUAL_LOCALE, status).getName() + " " + text + " "
        + U_ICU_VERSION;
}

LocaleSearchFolding::~LocaleSearchFolding() = default;

std::string LocaleSearchFolding::folded(std::string_view text)
{
    const auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    auto& elements = *parts_->elements;
    // Rewinds the shared iterator onto this text; this changing state is why two threads can't
    // fold at once.
    elements.setText(unicode, status);
    if (U_FAILURE(status)) throw std::runtime_error("ICU could not read the text's collation elements");
    std::string form;
    form.reserve(text.size());
    for (;;) {
        const auto element = elements.next(status);
        if (element == icu::CollationElementIterator::NULLORDER || U_FAILURE(status)) break;
        // A continuation carries the rest of a long primary weight in the same bits.
        const auto weight = static_cast<std::uint32_t>(element) >> 16;
        // Elements that differ only below the primary level, such as a combining accent's, add
        // nothing.
        if (weight == 0) continue;
        // High byte first: a weight of 0x2A00 adds the byte 2A, and 0x2A41 adds 2A 41.
        form.push_back(static_cast<char>(weight >> 8));
        // The common letters, digits and spaces have one-byte weights: one byte each, so that a
        // form is about as long as its text.
        if (weight & 0xFF) form.push_back(static_cast<char>(weight & 0xFF));
    }
    // The loop also ends on a failure, and a form cut short must not pass for a whole one.
    if (U_FAILURE(status)) throw std::runtime_error("ICU could not read the text's collation elements");
    return form;
}

} // namespace BrevitorKit::UnicodeText
