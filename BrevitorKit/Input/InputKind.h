#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string_view>

namespace BrevitorKit {

// What an input is: plain text (possibly a pasted transcript), Markdown, text already taken
// out of a PDF, an HTML page, a PDF file, or an audio or video file.
enum class InputKind { plainText, markdown, pdfText, html, pdf, media };

inline constexpr std::array<InputKind, 6> allInputKinds = {
    InputKind::plainText, InputKind::markdown, InputKind::pdfText, InputKind::html, InputKind::pdf, InputKind::media};

// "text", "markdown", "pdf-text", "html", "pdf" or "media".
std::string_view rawValue(InputKind kind);

// The kind of that exact raw value (letter case counts); none for any other text.
std::optional<InputKind> inputKind(std::string_view rawValue);

// The kind a file's extension suggests: HTML, Markdown, PDF, a media extension of the
// audio extraction, and plain text for anything else. Never text taken out of a PDF.
InputKind inputKindForPath(const std::filesystem::path& path);

} // namespace BrevitorKit
