#pragma once

#include <QApplication>
#include <QList>
#include <QPalette>
#include <QString>

class QDialog;
class QTextDocument;
class QWidget;

// The About dialog: the mark, the name, the version and the credits.
namespace Brevitor::AboutPanel {

// One stretch of the credits in one style.
struct CreditRun {
    QString text;
    bool heading = false;

    bool operator==(const CreditRun&) const = default;
};

inline const QString creditsResource = QStringLiteral(":/Resources/Acknowledgements.txt");

// The credits file as styled runs: a line starting with "## " is a heading with an empty line
// before it, every other line is body text. Nothing else is interpreted. A missing file, or one
// that is not UTF-8, gives no runs.
QList<CreditRun> credits(const QString& resource = creditsResource);

// The runs laid into a document with their two styles, as plain text, legible over the
// palette's base colour.
void fill(QTextDocument& document, const QList<CreditRun>& runs, const QPalette& palette = QApplication::palette());

// "short (build)", such as "0.0.1 (1)".
QString versionText();

QDialog* makeDialog(QWidget* parent);
// Opens the panel, or brings forward the one already open.
void show(QWidget* parent);

} // namespace Brevitor::AboutPanel
