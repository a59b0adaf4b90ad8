#pragma once

// moc needs nothing of the entry, and cannot read the JSON library it includes.
#ifndef Q_MOC_RUN
#include "BrevitorKit/History/HistoryEntry.h"
#endif

#include <QToolButton>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QMenu;

namespace Brevitor {

class HistoryModel;

// The translate button of an entry: the globe and the shown language's name ("Translate" for
// the original), and a menu that chooses what is shown ("Show in") and starts a translation of
// the summary or the transcript into one of the 35 languages ("Translate into"). The whole
// button is disabled while any translation runs. Space, Return or a click opens the menu; the
// arrows move in it and Return chooses.
class TranslateMenu : public QToolButton {
    Q_OBJECT

public:
    // A value the host owns, read and written through these two.
    template <typename Value> struct Binding {
        std::function<Value()> get;
        std::function<void(Value)> set;
    };
    // The language code of the translation shown; none for the original.
    using LanguageBinding = Binding<std::optional<std::string>>;

    TranslateMenu(
        HistoryModel& history, BrevitorKit::HistoryEntry entry, LanguageBinding language, QWidget* parent = nullptr);

    void setEntry(BrevitorKit::HistoryEntry entry);
    const BrevitorKit::HistoryEntry& entry() const { return entry_; }
    // Reads the shown language again, after the host changed it itself.
    void languageChanged();

    // The menu, filled afresh each time it opens.
    QMenu* contents() const { return menu_; }
    QString title() const;

    QSize sizeHint() const override;

protected:
    void initStyleOption(QStyleOptionToolButton* option) const override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // One "Show in" item: on while `language` holds `code` (none: the original); turning it on
    // shows that language, turning it off does nothing, so the items act as one choice.
    Binding<bool> binding(std::optional<std::string> code);
    void open();
    void fill();
    void sync();
    void updateIcon();

    HistoryModel& history_;
    BrevitorKit::HistoryEntry entry_;
    LanguageBinding language_;
    QMenu* menu_ = nullptr;
    std::vector<QMenu*> submenus_;
};

} // namespace Brevitor
