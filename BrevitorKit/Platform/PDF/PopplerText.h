#pragma once

#include <poppler/cpp/poppler-global.h>

#include <string>

namespace BrevitorKit {

// Poppler's UTF-16 text as UTF-8; a lone surrogate becomes U+FFFD.
std::string utf8(const poppler::ustring& text);

// Sends poppler's error printing nowhere, once for the process.
void silencePoppler();

} // namespace BrevitorKit
