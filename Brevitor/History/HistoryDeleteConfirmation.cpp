/*
 * Asks whether a saved entry should be deleted and reports the answer through two callbacks,
 * without blocking the caller. The constructor builds the whole dialog, and present() also opens
 * it and puts the focus on Cancel. On Delete the dialog closes first, so onClosed runs before
 * onDelete; Cancel and Escape lead to onClosed alone. The red of the Delete button depends on the
 * palette and is worked out again whenever that changes.
 */
#include "Brevitor/History/HistoryDeleteConfirmation.h"

#include "Brevitor/Shell/Brand.h"
#include "Brevitor/Shell/Looks.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace Brevitor {

QString HistoryDeleteConfirmation::message(const std::string& entryTitle)
{
    return QStringLiteral("\u201c") + QString::fromStdString(entryTitle)
        + QStringLiteral("\u201d will be removed from your history. This can't be undone.");
}

QColor HistoryDeleteConfirmation::destructive(const QPalette& palette)
{
    const bool dark = Brand::isDark(palette);
    const QColor red = dark ? QColor(255, 69, 58) : QColor(215, 0, 21);
    return Brand::legible(red, palette.color(QPalette::Button), palette.color(QPalette::ButtonText));
}

HistoryDeleteConfirmation::HistoryDeleteConfirmation(
    const std::string& entryTitle, std::function<void()> onDelete, std::function<void()> onClosed, QWidget* parent)
    : QDialog(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    // With no parent there is no single window to block, so the dialog blocks the whole
    // application.
    setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    const QString heading = QString::fromUtf8(title);
    setWindowTitle(heading);
    setAccessibleName(heading);
    setAccessibleDescription(message(entryTitle));

    auto* icon = new QLabel(this);
    const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, this).pixmap(size, size));
    icon->setAlignment(Qt::AlignTop);

    // Plain text: the title is the user's own and may look like markup.
    title_ = new QLabel(heading, this);
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(Looks::font(Looks::TextStyle::headline, font()));
    message_ = new QLabel(message(entryTitle), this);
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    message_->setMinimumWidth(320);

    auto* buttons = new QDialogButtonBox(this);
    delete_ = buttons->addButton(QStringLiteral("Delete"), QDialogButtonBox::DestructiveRole);
    delete_->setAccessibleName(QStringLiteral("Delete"));
    // Push buttons in a dialog are auto-default unless told otherwise, and a focused one would
    // then take over Return from Cancel.
    delete_->setAutoDefault(false);
    delete_->setDefault(false);
    cancel_ = buttons->addButton(QDialogButtonBox::Cancel);
    cancel_->setText(QStringLiteral("Cancel"));
    cancel_->setAccessibleName(QStringLiteral("Cancel"));
    cancel_->setAutoDefault(true);
    cancel_->setDefault(true);
    // The button box emits neither accepted nor rejected for a destructive button, so its click is
    // connected directly.
    connect(delete_, &QPushButton::clicked, this, [this, onDelete = std::move(onDelete)] {
        // Closed first, so that a deletion that takes the page away finds no dialog over it.
        accept();
        // The dialog is still alive here although it has closed, because deletion on close waits
        // for the event loop.
        if (onDelete) onDelete();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The finished signal follows both accept and reject. An empty callback is not connected,
    // since calling it would throw.
    if (onClosed) connect(this, &QDialog::finished, this, [onClosed = std::move(onClosed)] { onClosed(); });

    auto* texts = new QVBoxLayout;
    texts->addWidget(title_);
    texts->addWidget(message_);
    auto* body = new QHBoxLayout;
    body->addWidget(icon);
    body->addLayout(texts, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(body);
    layout->addWidget(buttons);
    applyLooks();
}

HistoryDeleteConfirmation* HistoryDeleteConfirmation::present(
    QWidget* parent, const std::string& entryTitle, std::function<void()> onDelete, std::function<void()> onClosed)
{
    auto* dialog = new HistoryDeleteConfirmation(entryTitle, std::move(onDelete), std::move(onClosed), parent);
    dialog->open();
    // With the focus on Cancel, the space bar doesn't delete either.
    dialog->cancelButton()->setFocus(Qt::OtherFocusReason);
    return dialog;
}

void HistoryDeleteConfirmation::applyLooks()
{
    // Only the text's colour is the button's own; the rest follows the dialog's palette.
    QPalette palette;
    // The colour is taken from the dialog's palette, not the button's, so repeated calls don't
    // build on an earlier result. The disabled group is left alone.
    palette.setColor(QPalette::Active, QPalette::ButtonText, destructive(this->palette()));
    palette.setColor(QPalette::Inactive, QPalette::ButtonText, destructive(this->palette()));
    delete_->setPalette(palette);
}

void HistoryDeleteConfirmation::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) applyLooks();
}

} // namespace Brevitor
