#pragma once

#include <string>

// The system clipboard as the models use it: text goes there as plain text only, so no
// application reads markup into it.
namespace Brevitor::Clipboard {

// Clears the clipboard, then puts `text` on it as text/plain. GUI thread only; does nothing
// without a running application.
void putPlainText(const std::string& text);

} // namespace Brevitor::Clipboard
