/*
 * Shows the current translation language on a button and fills a popup menu from the entry each
 * time it opens. The shown language belongs to the host and is reached only through the two
 * functions of the binding, either of which may be missing. Choices in the menu write that
 * language or ask the history for a translation, and then sync() brings the title and the enabled
 * state up to date. The history's translatingChanged signal leads to the same sync().
 */
#include "Brevitor/History/TranslateMenu.h"

#include "Brevitor/History/HistoryModel.h"
#include "Brevitor/Shell/Symbols.h"
#include "BrevitorKit/History/TranslationLanguage.h"

#include <QActionGroup>
#include <QEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QStyle>
#include <QStyleOptionToolButton>

namespace Brevitor {

using BrevitorKit::HistoryEntry;
using BrevitorKit::TranslationLanguage;

namespace {

const QString doneMark = QStringLiteral(" \u00B7 done");

} // namespace

TranslateMenu::TranslateMenu(HistoryModel& history, HistoryEntry entry, LanguageBinding language, QWidget* parent)
    : QToolButton(parent)
    , history_(history)
    , entry_(std::move(entry))
    , language_(std::move(language))
{
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setPopupMode(QToolButton::InstantPopup);
    setFocusPolicy(Qt::StrongFocus);
    menu_ = new QMenu(this);
    // The menu is not attached with setMenu, so a click arrives here as a plain signal and open()
    // can fill the menu before it shows.
    connect(this, &QToolButton::clicked, this, &TranslateMenu::open);
    connect(&history_, &HistoryModel::translatingChanged, this, &TranslateMenu::sync);
    updateIcon();
    sync();
}

// An equal entry changes nothing. A menu that is already open keeps the items of the earlier
// entry, since only open() fills it.
void TranslateMenu::setEntry(HistoryEntry entry)
{
    if (entry == entry_) return;
    entry_ = std::move(entry);
    sync();
}

void TranslateMenu::languageChanged() { sync(); }

QString TranslateMenu::title() const
{
    // A missing getter counts as the original, and a code the language list doesn't know also
    // falls back to the plain title.
    const auto code = language_.get ? language_.get() : std::nullopt;
    const auto language = code ? TranslationLanguage::named(*code) : std::nullopt;
    return language ? QString::fromStdString(language->name) : QStringLiteral("Translate");
}

TranslateMenu::Binding<bool> TranslateMenu::binding(std::optional<std::string> code)
{
    // For the original, both sides are empty optionals and compare equal, so that item is on
    // exactly when no language is shown.
    return {
        [this, code] { return (language_.get ? language_.get() : std::nullopt) == code; },
        [this, code](bool on) {
            // Choosing one item of the exclusive group switches the earlier one off, which calls
            // this with false. Without the check, that call would write the earlier item's code.
            if (!on || !language_.set) return;
            language_.set(code);
            sync();
        },
    };
}

void TranslateMenu::sync()
{
    // A job for any entry disables the button, not just one for the entry held here.
    setEnabled(!history_.translating());
    const QString shown = title();
    // The width depends on the title, so the layout is told about a new size, but only when the
    // text really differs.
    if (text() != shown) {
        setText(shown);
        updateGeometry();
    }
    setAccessibleName(shown);
}

// The menu, as the entry and the shown language are now. It is filled only while closed.
void TranslateMenu::fill()
{
    menu_->clear();
    // Clearing the menu removes the submenus' entries but not the submenus, which are children of
    // the menu. Deleting them here keeps them from piling up with each opening.
    for (auto* submenu : submenus_)
        delete submenu;
    submenus_.clear();

    if (!entry_.translations.empty()) {
        menu_->addSection(QStringLiteral("Show in"));
        auto* choice = new QActionGroup(menu_);
        choice->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
        const auto addToggle = [&](const QString& title, std::optional<std::string> code) {
            auto* action = menu_->addAction(title);
            action->setCheckable(true);
            const auto toggle = binding(std::move(code));
            // The check mark is set before the signals are connected, so filling the menu never
            // writes the language back to the host.
            action->setChecked(toggle.get());
            choice->addAction(action);
            connect(action, &QAction::toggled, this, [toggle](bool on) { toggle.set(on); });
            // Choosing the item that is already on keeps it on.
            connect(action, &QAction::triggered, this, [toggle] { toggle.set(true); });
        };
        addToggle(QStringLiteral("Original"), std::nullopt);
        // A saved translation in a language the list doesn't know gets no item.
        for (const auto& saved : entry_.translations)
            if (const auto language = TranslationLanguage::named(saved.language))
                addToggle(QString::fromStdString(language->name), language->code);
    }

    menu_->addSection(QStringLiteral("Translate into"));
    // The id and the code are copied into the handlers, so a choice acts on the entry the menu was
    // filled for even if setEntry() has replaced it since.
    const auto id = entry_.id;
    for (const auto& language : TranslationLanguage::all()) {
        auto* submenu = new QMenu(QString::fromStdString(language.name), menu_);
        submenus_.push_back(submenu);
        menu_->addMenu(submenu);
        const auto saved = entry_.translation(language.code);
        const auto code = language.code;
        if (!entry_.summary.empty()) {
            // A finished part stays listed but can't be chosen. With a saved German summary and no
            // German transcript, the German submenu shows its summary item marked and disabled and
            // its transcript item enabled.
            const bool done = saved && saved->summary;
            auto* item = submenu->addAction(done ? QStringLiteral("Summary") + doneMark : QStringLiteral("Summary"));
            item->setEnabled(!done);
            connect(item, &QAction::triggered, this, [this, id, code] {
                history_.translateSummary(id, code);
                // The shown language moves to the requested one right after the request, and the
                // sync then reads the new title.
                if (language_.set) language_.set(code);
                sync();
            });
        }
        if (entry_.transcript) {
            const bool done = saved && saved->transcript;
            auto* item
                = submenu->addAction(done ? QStringLiteral("Transcript") + doneMark : QStringLiteral("Transcript"));
            item->setEnabled(!done);
            connect(item, &QAction::triggered, this, [this, id, code] {
                history_.translateTranscript(id, code);
                if (language_.set) language_.set(code);
                sync();
            });
        }
    }
}

void TranslateMenu::open()
{
    // Filling deletes actions and submenus, so it must not happen while the menu is on screen.
    if (!isEnabled() || menu_->isVisible()) return;
    fill();
    // Opens at the button's lower left corner and returns at once, without waiting for a choice.
    menu_->popup(mapToGlobal(QPoint(0, height())));
}

// With no menu attached to the button, the base class would leave the menu feature out.
void TranslateMenu::initStyleOption(QStyleOptionToolButton* option) const
{
    QToolButton::initStyleOption(option);
    // Drawn with the arrow of a button that opens a menu.
    option->features |= QStyleOptionToolButton::HasMenu;
}

// The base class leaves no room for the arrow in this popup mode, so its width is added to a copy
// of the base hint.
QSize TranslateMenu::sizeHint() const
{
    QSize size = QToolButton::sizeHint();
    size.rwidth() += style()->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, this);
    return size;
}

// Return and Enter open the menu directly; other keys go to the base class, where Space makes a
// click that ends in open() as well.
void TranslateMenu::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        open();
        event->accept();
        return;
    }
    QToolButton::keyPressEvent(event);
}

void TranslateMenu::updateIcon()
{
    // The globe is painted in a fixed colour at the current pixel ratio, so a new palette needs a
    // new pixmap.
    const int side = iconSize().height();
    setIcon(QIcon(Symbols::pixmap(
        QStringLiteral("globe"), side, palette().color(QPalette::Active, QPalette::ButtonText), devicePixelRatioF())));
}

void TranslateMenu::changeEvent(QEvent* event)
{
    QToolButton::changeEvent(event);
    // A change event that comes before the constructor has made the menu is left to the base
    // class.
    if (!menu_) return;
    if (event->type() == QEvent::PaletteChange) updateIcon();
}

} // namespace Brevitor
