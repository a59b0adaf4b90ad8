/*
 * Builds the About dialog and keeps a single one open. makeDialog() stacks the mark, the name,
 * versionText() and a read-only text view, which it fills by passing the runs from credits() to
 * fill(). show() creates the dialog on demand and holds it in a QPointer, so that once a closed
 * dialog has deleted itself the next call builds a new one.
 */
#include "Brevitor/Shell/AboutPanel.h"

#include "Brevitor/Shell/Brand.h"
#include "Brevitor/Shell/BrandMark.h"

#include "BrevitorKit/Common/BundleInfo.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QStringDecoder>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

namespace Brevitor::AboutPanel {

QList<CreditRun> credits(const QString& resource)
{
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QStringDecoder decoder(QStringDecoder::Utf8);
    // The decoder works lazily: the bytes are decoded only when its result is converted to
    // QString. Naming the type QString here forces that, so hasError() below judges the whole
    // file.
    const QString text = decoder(file.readAll());
    if (decoder.hasError()) return {};
    QList<CreditRun> runs;
    // Empty lines are kept as runs of their own. For example "## A\n\nb" gives the heading
    // "\nA\n", then the body runs "\n" and "b\n".
    for (const auto& line : text.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("## ")))
            runs.append({QLatin1Char('\n') + line.mid(3) + QLatin1Char('\n'), true});
        else
            runs.append({line + QLatin1Char('\n'), false});
    }
    return runs;
}

void fill(QTextDocument& document, const QList<CreditRun>& runs, const QPalette& palette)
{
    document.clear();
    QTextCursor cursor(&document);
    // The credits are drawn on the text field's base, so they are made legible over it.
    const QColor base = palette.color(QPalette::Base);
    QTextCharFormat body;
    body.setFontPointSize(QApplication::font().pointSizeF() * 0.85);
    body.setForeground(Brand::legible(palette.color(QPalette::PlaceholderText), base, palette.color(QPalette::Text)));
    QTextCharFormat heading;
    heading.setFontPointSize(QApplication::font().pointSizeF());
    heading.setFontWeight(QFont::DemiBold);
    heading.setForeground(Brand::legible(palette.color(QPalette::WindowText), base, palette.color(QPalette::Text)));
    // The runs carry their own line breaks, and insertText() starts a new paragraph at each one,
    // so nothing is added between them.
    for (const auto& run : runs) cursor.insertText(run.text, run.heading ? heading : body);
}

QString versionText()
{
    const auto shortVersion = QString::fromStdString(BrevitorKit::BundleInfo::shortVersion().value_or(""));
    const auto build = QString::fromStdString(BrevitorKit::BundleInfo::buildVersion().value_or(""));
    // Without a build number the short version stands alone, with no empty parentheses.
    return build.isEmpty() ? shortVersion : shortVersion + QStringLiteral(" (") + build + QLatin1Char(')');
}

QDialog* makeDialog(QWidget* parent)
{
    auto* dialog = new QDialog(parent);
    dialog->setWindowTitle(QStringLiteral("About Glanceway"));
    auto* column = new QVBoxLayout(dialog);
    column->setSpacing(8);
    column->addWidget(new BrandMark(64, dialog), 0, Qt::AlignHCenter);
    auto* name = new QLabel(QStringLiteral("Glanceway"), dialog);
    name->setTextFormat(Qt::PlainText);
    auto nameFont = name->font();
    nameFont.setWeight(QFont::Bold);
    nameFont.setPointSizeF(nameFont.pointSizeF() * 1.3);
    name->setFont(nameFont);
    column->addWidget(name, 0, Qt::AlignHCenter);
    auto* version = new QLabel(versionText(), dialog);
    version->setTextFormat(Qt::PlainText);
    version->setObjectName(QStringLiteral("version"));
    column->addWidget(version, 0, Qt::AlignHCenter);
    auto* creditsView = new QTextEdit(dialog);
    creditsView->setReadOnly(true);
    creditsView->setAcceptRichText(false);
    // The colours are worked out from the view's palette at this moment; a later palette change
    // does not refill the document.
    fill(*creditsView->document(), credits(), creditsView->palette());
    // Filling leaves the view's cursor at the end; the credits are read from the top.
    creditsView->moveCursor(QTextCursor::Start);
    creditsView->setMinimumSize(320, 200);
    column->addWidget(creditsView, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    // Close has the reject role, so the box emits rejected(). QDialog::reject() also honours
    // WA_DeleteOnClose, which show() relies on.
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    column->addWidget(buttons);
    return dialog;
}

void show(QWidget* parent)
{
    // One panel at a time: choosing About again brings the open one forward.
    static QPointer<QDialog> open;
    // `parent` counts only when a dialog is built; an open one keeps the parent it has.
    if (!open) {
        open = makeDialog(parent);
        open->setAttribute(Qt::WA_DeleteOnClose);
    }
    auto* dialog = open.data();
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

} // namespace Brevitor::AboutPanel
