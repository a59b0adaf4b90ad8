/*
 * Turns a text or a file into a ReadableDocument by sending it down one path for its kind. load
 * settles the kind first, hands PDFs and media to their own readers, and reads the rest as bytes
 * that must be valid UTF-8 before they go to clean. clean works on text already in memory and so
 * can also be called alone. Neither keeps state between calls; the stop token is checked on entry
 * to load and again between reading and cleaning.
 */
#include "BrevitorKit/Input/InputCleaner.h"

#include "BrevitorKit/Concurrency/Cancellation.h"
#include "BrevitorKit/Input/AudioExtractor.h"
#include "BrevitorKit/Input/HTMLText.h"
#include "BrevitorKit/Input/HeadingDetector.h"
#include "BrevitorKit/Input/InputError.h"
#include "BrevitorKit/Input/PDFInput.h"
#include "BrevitorKit/Input/PastedTranscript.h"
#include "BrevitorKit/Input/TextCleanup.h"
#include "BrevitorKit/Platform/Text/UnicodeText.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace BrevitorKit::InputCleaner {

namespace {

// None when the text does not parse as a transcript, so that the caller can go on to ordinary
// cleaning.
std::optional<ReadableDocument> pastedTranscript(std::string_view text)
{
    const auto transcript = PastedTranscript::parse(text);
    if (!transcript) return std::nullopt;
    return ReadableDocument(std::nullopt, transcript->text(), std::nullopt, std::nullopt, transcript->timestampedText());
}

// The whole of a regular file. Opened without blocking, so that a FIFO named like a text
// file cannot hold the load up; anything but a regular file is unreadable. None for a file of
// more than `limit` bytes, found before it is read (or once it grows past the limit).
std::optional<std::string> readRegularFile(const std::filesystem::path& url, const std::string& name,
    std::size_t limit = std::numeric_limits<std::size_t>::max())
{
    // O_CLOEXEC keeps the descriptor from passing to a program started while the file is read.
    const int descriptor = ::open(url.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) throw InputError::unreadableFile(name);
    struct stat info {};
    // Asks about the open descriptor, not the path, so the answer holds for the very file that is
    // read, even if the path is replaced meanwhile.
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(descriptor);
        throw InputError::unreadableFile(name);
    }
    if (static_cast<std::uintmax_t>(info.st_size) > limit) {
        ::close(descriptor);
        return std::nullopt;
    }
    std::string bytes;
    // The size only reserves room. The loop reads to the real end, so a file that changes length
    // in between is still taken as it is.
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    char block[1 << 16];
    while (true) {
        const ssize_t count = ::read(descriptor, block, sizeof block);
        // A signal may interrupt a read before it delivers anything; that is no failure, and the
        // read is tried again.
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            ::close(descriptor);
            throw InputError::unreadableFile(name);
        }
        if (count == 0) break;
        bytes.append(block, static_cast<std::size_t>(count));
        // Checked after each block, so a growing file passes the limit by at most 65,536 bytes.
        if (bytes.size() > limit) {
            ::close(descriptor);
            return std::nullopt;
        }
    }
    ::close(descriptor);
    return bytes;
}

} // namespace

ReadableDocument clean(std::string_view text, InputKind kind)
{
    switch (kind) {
    case InputKind::plainText:
        if (auto transcript = pastedTranscript(text)) return std::move(*transcript);
        // Cleanup comes first because promoteHeadings judges a line by its neighbours and must see
        // the final line breaks.
        return ReadableDocument(
            std::nullopt, HeadingDetector::promoteHeadings(TextCleanup::cleanPlainText(text)), std::nullopt);
    case InputKind::markdown: return ReadableDocument(std::nullopt, TextCleanup::normalize(text), std::nullopt);
    case InputKind::pdfText:
    case InputKind::pdf:
        // Only the text is at hand here, so title and page count stay empty; load fills them from
        // the PDF itself.
        return ReadableDocument(
            std::nullopt, HeadingDetector::promoteHeadings(TextCleanup::cleanPDFText(text)), std::nullopt);
    case InputKind::html: {
        const ReadableDocument page = HTMLText::readable(text, std::nullopt);
        return ReadableDocument(page.title, TextCleanup::normalize(page.text), std::nullopt);
    }
    case InputKind::media:
        if (auto transcript = pastedTranscript(text)) return std::move(*transcript);
        return ReadableDocument(std::nullopt, TextCleanup::normalize(text), std::nullopt);
    }
    // Reached only by a value outside the enumeration.
    return ReadableDocument(std::nullopt, std::string(text), std::nullopt);
}

ReadableDocument load(const std::filesystem::path& url, std::optional<InputKind> kind, PageOCR& ocr,
    SpeechTranscribing& transcriber, const std::optional<std::string>& language,
    const std::function<void(int, int)>& progress, const SpeechTranscribing::Progress& transcriptionProgress,
    std::stop_token token)
{
    throwIfCancelled(token);
    // A kind given by the caller wins over the extension.
    const InputKind chosen = kind.value_or(inputKindForPath(url));
    const std::string name = fileName(url.string());
    if (chosen == InputKind::pdf) {
        const PDFText pdf = PDFInput::extract(url, ocr, progress, token);
        return ReadableDocument(
            pdf.title, HeadingDetector::promoteHeadings(TextCleanup::cleanPDFText(pdf.text)), pdf.pageCount);
    }
    if (chosen == InputKind::media) {
        const MediaInfo info = AudioExtractor::info(url, token);
        const Transcript transcript = transcriber.transcribe(url, language, std::nullopt, transcriptionProgress, token);
        return ReadableDocument(info.title, transcript.text(), std::nullopt,
            ReadableDocument::Media{info.duration, info.hasVideo}, transcript.timestampedText());
    }
    // A page is refused by its size before it is read; other text has no limit of its own.
    const auto read
        = chosen == InputKind::html ? readRegularFile(url, name, HTMLText::maximumBytes) : readRegularFile(url, name);
    // Only pages are read with a limit of their own, so an empty result means a page above its
    // maximum.
    if (!read) throw HTMLText::tooLarge();
    const std::string& bytes = *read;
    // Checked here because clean does not know the file's name, which the error carries.
    if (!UnicodeText::isValidUTF8(bytes)) throw InputError::notUTF8(name);
    throwIfCancelled(token);
    return clean(bytes, chosen);
}

} // namespace BrevitorKit::InputCleaner
