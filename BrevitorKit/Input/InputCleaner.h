#pragma once

#include "BrevitorKit/Input/InputKind.h"
#include "BrevitorKit/Input/PageOCR.h"
#include "BrevitorKit/Input/ReadableDocument.h"
#include "BrevitorKit/Input/SpeechTranscribing.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

// Turns any input the user supplies into one clean ReadableDocument, by its kind.
namespace BrevitorKit::InputCleaner {

// Cleans a text of a known kind. Never fails but for HTML, whose reader's InputError
// (unparseableHTML, noReadableText) passes on.
ReadableDocument clean(std::string_view text, InputKind kind);

// Reads a file of any kind, given or told by its name: a PDF through `ocr` for pages without
// a usable text layer, reporting (page number, page count) to `progress`; a media file
// through `transcriber` in `language`, which reports to `transcriptionProgress` from any
// thread; anything else as UTF-8 text, from regular files only; a page of more than
// HTMLText::maximumBytes is refused (HTMLText::tooLarge) before it is read. Throws InputError
// (unreadableFile, notUTF8 with the file's name), the PDF reader's, audio extraction's and
// transcriber's failures unchanged, or Cancelled once the token stops.
ReadableDocument load(const std::filesystem::path& url, std::optional<InputKind> kind, PageOCR& ocr,
    SpeechTranscribing& transcriber, const std::optional<std::string>& language,
    const std::function<void(int, int)>& progress, const SpeechTranscribing::Progress& transcriptionProgress,
    std::stop_token token);

} // namespace BrevitorKit::InputCleaner
