/*
 * Hands the encoded URL to the opener as a detached process with its three standard streams on the
 * null device; true means only that the opener started.
 */
#include "Brevitor/Platform/Desktop/XdgDesktop.h"

#include <QProcess>

namespace Brevitor {

XdgDesktop::XdgDesktop(QString opener)
    : opener_(std::move(opener))
{
}

bool XdgDesktop::launch(const QUrl& target)
{
    QProcess process;
    process.setProgram(opener_);
    process.setArguments({QString::fromLatin1(target.toEncoded())});
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    return process.startDetached();
}

} // namespace Brevitor
