/*
 * Replaces what the clipboard holds with one plain string, and returns early without a
 * QGuiApplication, which the clipboard needs.
 */
#include "Brevitor/Platform/Clipboard/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace Brevitor::Clipboard {

void putPlainText(const std::string& text)
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
    auto* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    // setText offers text/plain alone.
    clipboard->setText(QString::fromStdString(text));
}

} // namespace Brevitor::Clipboard
