/*
 * Lets the user narrow a browser window's recording to one tab, with the model holding the choice.
 * A pick in the menu goes to the model, whose changed signals come back to refresh(), which
 * rebuilds the menu, picks the caption and shows or hides the parts. The constructor builds the
 * widgets once; applyLooks() alone sets their fonts, colours and icon, so it can run again when
 * the palette or font changes.
 */
#include "Brevitor/Record/TabChooser.h"

#include "Brevitor/Controller/RecordModel.h"
#include "Brevitor/Shell/Looks.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace Brevitor {

namespace {

constexpr int menuWidth = 420;
constexpr int captionWidth = 440;

// Font and colour are left to applyLooks(), since both depend on the chooser's own font and
// palette.
QLabel* secondaryLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

// The model is kept by reference and must outlive the chooser. The browser is moved into the
// member, so the code below reads browser_, not the parameter.
TabChooser::TabChooser(RecordModel& model, BrevitorKit::BrowserTabs::Browser browser, QWidget* parent)
    : QWidget(parent)
    , model_(model)
    , browser_(std::move(browser))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    const QString name = QString::fromStdString(browser_.name);
    permission_ = secondaryLabel(this);
    permission_->setText(
        QStringLiteral("To record just one tab, let Glanceway see ") + name + QStringLiteral("'s tabs."));
    column->addWidget(permission_);

    // The label, menu and button share this parent, so refresh() shows or hides them with one
    // call.
    pickerRow_ = new QWidget(this);
    auto* row = new QHBoxLayout(pickerRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addStretch(1);
    menuLabel_ = new QLabel(QStringLiteral("Record"), pickerRow_);
    row->addWidget(menuLabel_, 0, Qt::AlignVCenter);
    menu_ = new QComboBox(pickerRow_);
    menu_->setAccessibleName(QStringLiteral("Record"));
    menu_->setMaximumWidth(menuWidth);
    menu_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // A title wider than the menu is elided, at a character's boundary.
    menu_->setMinimumContentsLength(12);
    menuLabel_->setBuddy(menu_);
    row->addWidget(menu_, 1, Qt::AlignVCenter);
    refresh_ = new QToolButton(pickerRow_);
    refresh_->setAutoRaise(true);
    refresh_->setAccessibleName(QStringLiteral("Refresh tabs"));
    refresh_->setToolTip(QStringLiteral("List this window's tabs again"));
    refresh_->setFocusPolicy(Qt::StrongFocus);
    row->addWidget(refresh_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    column->addWidget(pickerRow_);

    caption_ = secondaryLabel(this);
    caption_->setMaximumWidth(captionWidth);
    // Between stretches, so that it takes its whole width before it wraps.
    auto* captionRow = new QHBoxLayout();
    captionRow->addStretch(1);
    // In a chooser 306 wide the caption gets about 300; at 1000 it stops at 440 and the stretches
    // share the rest.
    captionRow->addWidget(caption_, 100);
    captionRow->addStretch(1);
    column->addLayout(captionRow);

    // Entries carry their tab's place in the model's list, which the menu is rebuilt from at
    // every change: ids are compared as the browser gave them, never as converted text.
    connect(menu_, &QComboBox::activated, this, [this](int index) {
        const QVariant place = menu_->itemData(index);
        const auto& tabs = model_.tabs();
        // The "any tab" entry was added without data, so its invalid place clears the choice. A
        // place outside the present list is ignored.
        if (!place.isValid()) {
            model_.setChosenTab(std::nullopt);
        } else if (place.toLongLong() >= 0 && std::size_t(place.toLongLong()) < tabs.size()) {
            model_.setChosenTab(tabs[std::size_t(place.toLongLong())]);
        }
    });
    connect(refresh_, &QToolButton::clicked, this, [this] { model_.refreshTabs(); });
    for (const auto changed :
        {&RecordModel::tabsChanged, &RecordModel::chosenTabChanged, &RecordModel::tabsNotAllowedChanged})
        connect(&model_, changed, this, &TabChooser::refresh);

    applyLooks();
    refresh();
}

void TabChooser::refresh()
{
    // A refusal outranks the list: the hint then shows alone, even if the model still holds tabs.
    const bool refused = model_.tabsNotAllowed();
    const bool listed = !refused && !model_.tabs().empty();
    permission_->setVisible(refused);
    pickerRow_->setVisible(listed);
    caption_->setVisible(listed);
    if (!listed) return;

    {
        // Clearing and refilling move the current index, and these steps in between should not be
        // signalled.
        const QSignalBlocker quiet(menu_);
        menu_->clear();
        menu_->addItem(anyTab);
        menu_->insertSeparator(1);
        const auto& tabs = model_.tabs();
        const auto& chosen = model_.chosenTab();
        // Index 0 is the "any tab" entry; -1 means the chosen tab has not been found yet.
        int current = chosen ? -1 : 0;
        for (std::size_t place = 0; place < tabs.size(); ++place) {
            const std::string& shown = tabs[place].title.empty() ? tabs[place].url : tabs[place].title;
            // The count before adding is the index this tab will get: after the first entry and
            // the separator, the tab at place 1 gets index 3. With equal ids the first match
            // stays.
            if (chosen && current < 0 && tabs[place].id == chosen->id) current = menu_->count();
            menu_->addItem(QString::fromStdString(shown), qlonglong(place));
        }
        // A chosen tab that the list no longer holds leaves the menu without a choice.
        menu_->setCurrentIndex(current);
    }

    const QString name = QString::fromStdString(browser_.name);
    caption_->setText(model_.chosenTab()
            ? QStringLiteral("Watching pauses while another tab is showing. Sound comes from all of ") + name
                + QStringLiteral(", so mute other tabs that play sound.")
            : QStringLiteral("The screen follows whichever tab is showing. Sound comes from all of ") + name
                + QStringLiteral("."));
}

void TabChooser::applyLooks()
{
    const QColor secondary = Looks::secondary(palette());
    permission_->setFont(Looks::font(Looks::TextStyle::callout, font()));
    caption_->setFont(Looks::font(Looks::TextStyle::caption, font()));
    // Each label starts from its own palette, so the other colours stay as they were.
    for (auto* label : {permission_, caption_}) {
        QPalette colours = label->palette();
        colours.setColor(QPalette::WindowText, secondary);
        label->setPalette(colours);
    }
    refresh_->setIcon(Looks::icon(QStringLiteral("arrow.clockwise"), palette()));
}

void TabChooser::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // An event can arrive while the constructor is still running. caption_ is the last widget made
    // that applyLooks() touches, so once it is set the others exist too.
    if ((event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange) && caption_) applyLooks();
}

} // namespace Brevitor
