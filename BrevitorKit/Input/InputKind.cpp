/*
 * Maps input kinds to fixed names and back, and picks a kind from a file's extension. The reverse
 * lookup goes through rawValue, so each name is written once and both directions agree.
 */
#include "BrevitorKit/Input/InputKind.h"

#include "BrevitorKit/Input/AudioExtractor.h"

#include <string>

namespace BrevitorKit {

std::string_view rawValue(InputKind kind)
{
    switch (kind) {
    case InputKind::plainText: return "text";
    case InputKind::markdown: return "markdown";
    case InputKind::pdfText: return "pdf-text";
    case InputKind::html: return "html";
    case InputKind::pdf: return "pdf";
    case InputKind::media: return "media";
    }
    return {};
}

std::optional<InputKind> inputKind(std::string_view value)
{
    // A kind left out of allInputKinds would have a name but never be found by it.
    for (const InputKind kind : allInputKinds)
        if (rawValue(kind) == value) return kind;
    return std::nullopt;
}

InputKind inputKindForPath(const std::filesystem::path& path)
{
    std::string extension = path.extension().string();
    // extension() keeps the dot: ".PDF" becomes "PDF" here and "pdf" below, where only ASCII
    // letters are folded, whatever the locale.
    if (!extension.empty()) extension.erase(0, 1);
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (extension == "html" || extension == "htm" || extension == "xhtml") return InputKind::html;
    if (extension == "md" || extension == "markdown") return InputKind::markdown;
    if (extension == "pdf") return InputKind::pdf;
    if (AudioExtractor::mediaExtensions.contains(extension)) return InputKind::media;
    return InputKind::plainText;
}

} // namespace BrevitorKit
