/*
 * Builds the quit warning from a prompt's texts and reads the answer back. The two methods agree
 * through the button role alone, so Quit has to stay the one destructive button.
 */
#include "Brevitor/Controller/QuitPrompt.h"

#include <QMessageBox>
#include <QPushButton>

namespace Brevitor {

std::unique_ptr<QMessageBox> QuitPrompt::makeAlert(QWidget* parent) const
{
    auto alert = std::make_unique<QMessageBox>(parent);
    alert->setIcon(QMessageBox::Warning);
    alert->setText(QString::fromStdString(title));
    alert->setInformativeText(QString::fromStdString(text));
    // Texts the application shows as they are, never as markup.
    alert->setTextFormat(Qt::PlainText);
    auto* stay = alert->addButton(QString::fromStdString(keepGoing), QMessageBox::RejectRole);
    alert->addButton(QStringLiteral("Quit"), QMessageBox::DestructiveRole);
    alert->setDefaultButton(stay);
    // Escape and closing the window count as this button, so neither can quit.
    alert->setEscapeButton(stay);
    return alert;
}

bool QuitPrompt::choseQuit(const QMessageBox& alert)
{
    // Null until a button has been clicked, which counts as staying.
    auto* chosen = alert.clickedButton();
    return chosen && alert.buttonRole(chosen) == QMessageBox::DestructiveRole;
}

} // namespace Brevitor
