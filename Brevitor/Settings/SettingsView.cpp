/*
 * Builds the settings page as a scrolling column of titled sections and keeps its controls in step
 * with the application's state. A user's change goes from the control to a setter on AppSettings
 * or Updates, and the changed signal brings the value back to the control, so a change made
 * elsewhere shows here too. Sections are built from top to bottom: addSection() opens a card, and
 * addRow() and addToggle() fill the latest one. Fonts and text colours are set in applyLooks(),
 * which runs at the end of construction and again on palette or font changes.
 */
#include "Brevitor/Settings/SettingsView.h"

#include "Brevitor/Platform/Desktop/Desktop.h"
#include "Brevitor/Shell/AppState.h"
#include "Brevitor/Shell/Brand.h"
#include "Brevitor/Shell/LinkButton.h"
#include "Brevitor/Shell/RoundedPanel.h"
#include "Brevitor/Shell/Support.h"
#include "Brevitor/Shell/Symbols.h"
#include "Brevitor/Shell/TextStyles.h"
#include "Brevitor/Shell/WebLinks.h"
#include "BrevitorKit/Common/BundleInfo.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace Brevitor {

namespace {

// Plain text is forced because a QLabel would otherwise guess from the text whether it is markup.
QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The label is what the user sees; the raw value travels as item data, by which showChoice() and
// the activated handlers find the choice again.
template <typename Choice> void fillPicker(QComboBox* picker)
{
    for (const auto& choice : Choice::allCases())
        picker->addItem(choice.label(), choice.rawValue());
}

// Setting the index from code does not emit activated, so showing a choice never runs the handler
// that applies one. A choice missing from the picker gives index -1 and leaves it blank.
template <typename Choice> void showChoice(QComboBox* picker, Choice choice)
{
    picker->setCurrentIndex(picker->findData(choice.rawValue()));
}

void setChecked(QCheckBox* toggle, bool value)
{
    // When a changed signal echoes the user's own click, the box already shows the value and the
    // round trip ends here.
    if (toggle->isChecked() != value) toggle->setChecked(value);
}

// The support mail through the application's desktop, which opens mail addresses too.
void getInTouch()
{
    Support::email(QStringLiteral("Glanceway"), [](const QUrl& mail) { return desktop().openAddress(mail); });
}

} // namespace

SettingsView::SettingsView(AppState& state, QWidget* parent)
    : QScrollArea(parent)
    , state_(state)
{
    setFrameShape(QFrame::NoFrame);
    // The page follows the viewport's width, so long texts wrap instead of needing the horizontal
    // bar that is turned off below.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAccessibleName(QStringLiteral("Settings"));
    // Tab goes from control to control; the scrolling follows the focus.
    setFocusPolicy(Qt::NoFocus);

    auto* page = new QWidget(this);
    auto* centring = new QHBoxLayout(page);
    centring->setContentsMargins(20, 20, 20, 20);
    form_ = new QWidget(page);
    form_->setMaximumWidth(formWidth);
    // The form takes nearly all the width until formWidth stops it; what is left over is split
    // evenly between the two sides. Of 510 inside the margins it would get about 500 if formWidth
    // allows.
    centring->addStretch(1);
    centring->addWidget(form_, 100);
    centring->addStretch(1);
    column_ = new QVBoxLayout(form_);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(6);

    AppSettings& settings = state_.settings();
    Updates& updates = state_.updates();

    // Shortcuts.
    addSection(QStringLiteral("Shortcuts"));
    hotKey_ = new QComboBox(form_);
    fillPicker<HotKeyChoice>(hotKey_);
    showChoice(hotKey_, settings.hotKey());
    addRow(QStringLiteral("Start or stop recording"), hotKey_);
    quitKey_ = new QComboBox(form_);
    fillPicker<QuitKeyChoice>(quitKey_);
    showChoice(quitKey_, settings.quitHotKey());
    addRow(QStringLiteral("Quit Glanceway"), quitKey_);
    // This footer and the warning row below fill the same place in turn; showShortcutFooter()
    // decides which is visible.
    footer_ = addFooter(shortcutsFooterText);
    warning_ = new QWidget(form_);
    auto* warningRow = new QHBoxLayout(warning_);
    warningRow->setContentsMargins(4, 0, 4, 0);
    warningRow->setSpacing(6);
    // The size 14 is a starting value: applyLooks() replaces it with one measured from the
    // warning's font.
    auto* triangle = new Symbols::SymbolView(
        QStringLiteral("exclamationmark.triangle"), 14, [](const QPalette& palette) { return Brand::warning(palette); },
        warning_);
    warningRow->addWidget(triangle, 0, Qt::AlignTop);
    // Kept out of footers_, because applyLooks() gives it the warning colour instead of the
    // secondary one.
    warningText_ = plainLabel(shortcutWarningText, warning_);
    warningText_->setWordWrap(true);
    warningRow->addWidget(warningText_, 1);
    warning_->setAccessibleName(shortcutWarningText);
    column_->addWidget(warning_);
    // The choice is registered only when it really changes: picking the row already chosen does
    // nothing.
    connect(hotKey_, &QComboBox::activated, this, [this](int index) {
        const auto choice = HotKeyChoice::fromRawValue(hotKey_->itemData(index).toString());
        // Item data that fromRawValue() does not know is dropped here too.
        if (!choice || *choice == state_.settings().hotKey()) return;
        // Stored before it is applied: applyHotKey() is given no choice, so the settings must
        // already hold the new one.
        state_.settings().setHotKey(*choice);
        state_.applyHotKey();
    });
    connect(quitKey_, &QComboBox::activated, this, [this](int index) {
        const auto choice = QuitKeyChoice::fromRawValue(quitKey_->itemData(index).toString());
        if (!choice || *choice == state_.settings().quitHotKey()) return;
        // The same order as for the recording key: store first, then apply.
        state_.settings().setQuitHotKey(*choice);
        state_.applyQuitHotKey();
    });
    connect(&settings, &AppSettings::hotKeyChanged, this, [this] { showChoice(hotKey_, state_.settings().hotKey()); });
    connect(&settings, &AppSettings::quitHotKeyChanged, this,
        [this] { showChoice(quitKey_, state_.settings().quitHotKey()); });
    // Both signals lead to one slot, since the footer depends on the two registrations together.
    connect(&state_, &AppState::hotKeyRegisteredChanged, this, &SettingsView::showShortcutFooter);
    connect(&state_, &AppState::quitHotKeyRegisteredChanged, this, &SettingsView::showShortcutFooter);

    // Updates: the preferences are kept, though the package manager does the updating.
    addSection(QStringLiteral("Updates"));
    checks_ = new QCheckBox(QStringLiteral("Check for updates automatically"), form_);
    addToggle(checks_);
    downloads_ = new QCheckBox(QStringLiteral("Download and install updates automatically"), form_);
    addToggle(downloads_);
    checkNow_ = new QPushButton(QStringLiteral("Check Now"), form_);
    checkNow_->setAutoDefault(false);
    addRow(QStringLiteral("Latest version?"), checkNow_);
    addFooter(QStringLiteral("Updates to Glanceway come through your system's package manager."));
    // Connected straight to Updates, which holds these two values; AppSettings has no part in
    // them.
    connect(checks_, &QCheckBox::toggled, &updates, &Updates::setAutomaticallyChecks);
    connect(downloads_, &QCheckBox::toggled, &updates, &Updates::setAutomaticallyDownloads);
    connect(checkNow_, &QPushButton::clicked, &updates, &Updates::checkForUpdates);
    // Either change syncs both boxes, because whether the second is enabled depends on the first.
    connect(&updates, &Updates::automaticallyChecksChanged, this, &SettingsView::syncUpdates);
    connect(&updates, &Updates::automaticallyDownloadsChanged, this, &SettingsView::syncUpdates);

    // Recording.
    addSection(QStringLiteral("Recording"));
    videoArea_ = new QCheckBox(QStringLiteral("Use only the part where video plays"), form_);
    addToggle(videoArea_);
    addFooter(QStringLiteral("When Glanceway can tell where a video is playing, it reads and sends only that part of "
                             "the window or screen you picked."));
    // A click stores the value, and the changed signal below then finds the box already right. A
    // change from elsewhere takes the second connection and updates the box. The pictures and
    // reports boxes are wired the same way.
    connect(videoArea_, &QCheckBox::toggled, &settings, &AppSettings::setUsesVideoArea);
    connect(&settings, &AppSettings::usesVideoAreaChanged, this,
        [this] { setChecked(videoArea_, state_.settings().usesVideoArea()); });

    // Notes.
    addSection(QStringLiteral("Notes"));
    pictures_ = new QCheckBox(QStringLiteral("Keep pictures of slides and screens in notes"), form_);
    addToggle(pictures_);
    addFooter(QStringLiteral("Slides, code and charts that stay on screen are saved at full size with the summary. "
                             "They stay on this computer, and deleting the summary deletes them."));
    connect(pictures_, &QCheckBox::toggled, &settings, &AppSettings::setKeepsPictures);
    connect(&settings, &AppSettings::keepsPicturesChanged, this,
        [this] { setChecked(pictures_, state_.settings().keepsPictures()); });

    // Privacy.
    addSection(QStringLiteral("Privacy"));
    reports_ = new QCheckBox(QStringLiteral("Send crash and error reports"), form_);
    addToggle(reports_);
    addFooter(QStringLiteral("When Glanceway crashes or something fails, it tells us which part of the app and which "
                             "versions of the app and the system. Never anything you recorded, and nothing that "
                             "identifies you."));
    connect(reports_, &QCheckBox::toggled, &settings, &AppSettings::setSendsReports);
    connect(&settings, &AppSettings::sendsReportsChanged, this,
        [this] { setChecked(reports_, state_.settings().sendsReports()); });

    // About.
    addSection(QStringLiteral("About"));
    version_ = plainLabel(version(), form_);
    // Lets the user select the version with the mouse and copy it.
    version_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    addRow(QStringLiteral("Glanceway"), version_);
    website_ = new LinkButton(WebLinks::shown(WebLinks::website()), form_);
    addRow(QStringLiteral("Website"), website_);
    privacy_ = new LinkButton(WebLinks::shown(WebLinks::privacyPolicy()), form_);
    addRow(QStringLiteral("Privacy policy"), privacy_);
    contact_ = new QPushButton(QStringLiteral("Get in Touch…"), form_);
    contact_->setAutoDefault(false);
    addRow(QStringLiteral("Questions or problems?"), contact_);
    // The lambda captures nothing; passing this as the context ends the connection when the view
    // is destroyed.
    connect(website_, &QPushButton::clicked, this, [] { WebLinks::open(WebLinks::website()); });
    connect(privacy_, &QPushButton::clicked, this, [] { WebLinks::open(WebLinks::privacyPolicy()); });
    connect(contact_, &QPushButton::clicked, this, &getInTouch);

    // Takes up the spare height, so the sections stay together at the top of a tall window.
    column_->addStretch(1);
    // Called once the page has its layout, as QScrollArea requires. The scroll area owns the page
    // from here on.
    setWidget(page);

    // The boxes are already connected, so one that turns on here calls its setter. The setter gets
    // the value the settings already hold and sends no changed signal.
    setChecked(videoArea_, settings.usesVideoArea());
    setChecked(pictures_, settings.keepsPictures());
    setChecked(reports_, settings.sendsReports());
    // Read once, while the view is being built.
    checkNow_->setEnabled(updates.hasController());
    // The three calls from here need the finished page: they use the boxes, the footer, the
    // warning row and the lists of headers, footers and cards without null checks.
    syncUpdates();
    showShortcutFooter();
    applyLooks();
}

QString SettingsView::version()
{
    // Takes the values from the bundle; the other overload does the formatting, so that it can be
    // given values directly.
    return version(BrevitorKit::BundleInfo::shortVersion(), BrevitorKit::BundleInfo::buildVersion());
}

// A missing part becomes a dash: a short version of 2.1 without a build reads "Version 2.1 (–)".
QString SettingsView::version(const std::optional<std::string>& shortVersion, const std::optional<std::string>& build)
{
    const auto text = [](const std::optional<std::string>& value) {
        return value ? QString::fromStdString(*value) : QStringLiteral("–");
    };
    return QStringLiteral("Version ") + text(shortVersion) + QStringLiteral(" (") + text(build) + QStringLiteral(")");
}

// Opens a section and makes it the current one. card_ then points to the new card's layout and
// cards_.back() to the card itself; the two must change together, because addRow() and addToggle()
// use both.
QWidget* SettingsView::addSection(const QString& header)
{
    auto* title = plainLabel(header, form_);
    // Tested before the new title is added, so the first section gets no extra gap above it.
    if (!headers_.empty()) column_->addSpacing(14);
    column_->addWidget(title);
    headers_.push_back(title);
    // The rounded fill behind the section's rows.
    auto* card = new RoundedPanel(8, Brand::cardFill, form_);
    card_ = new QVBoxLayout(card);
    card_->setContentsMargins(12, 8, 12, 8);
    card_->setSpacing(8);
    column_->addWidget(card);
    cards_.push_back(card);
    return card;
}

QLabel* SettingsView::addFooter(const QString& text)
{
    auto* footer = plainLabel(text, form_);
    footer->setWordWrap(true);
    footer->setContentsMargins(4, 0, 4, 0);
    // Goes into the page's column and not into card_, so the text stands under the card. Call it
    // after the section's rows have been added.
    column_->addWidget(footer);
    footers_.push_back(footer);
    return footer;
}

// Needs an earlier addSection(), since it takes the last card from cards_. The control may have
// been made with another parent; it is moved to the card here.
void SettingsView::addRow(const QString& text, QWidget* control)
{
    auto* row = new QHBoxLayout;
    auto* label = plainLabel(text, cards_.back());
    label->setBuddy(control);
    control->setParent(cards_.back());
    // A control is named by its row and described by its own text; a value keeps its text as
    // its name, and the row describes it.
    if (auto* value = qobject_cast<QLabel*>(control)) {
        // The version row is named by its version text and described as "Glanceway".
        value->setAccessibleName(value->text());
        value->setAccessibleDescription(text);
    } else {
        // The update button is named "Latest version?" and described by its own text, "Check Now".
        control->setAccessibleName(text);
        if (auto* button = qobject_cast<QPushButton*>(control)) button->setAccessibleDescription(button->text());
    }
    row->addWidget(label);
    row->addStretch(1);
    row->addWidget(control);
    card_->addLayout(row);
}

void SettingsView::addToggle(QCheckBox* toggle)
{
    toggle->setParent(cards_.back());
    // A check box carries its own text, so it needs no separate label and is named by that text.
    toggle->setAccessibleName(toggle->text());
    card_->addWidget(toggle);
}

void SettingsView::showShortcutFooter()
{
    // One failed registration is enough to swap the footer for the warning, whichever of the two
    // shortcuts it is.
    const bool registered = state_.hotKeyRegistered() && state_.quitHotKeyRegistered();
    footer_->setVisible(registered);
    warning_->setVisible(!registered);
}

void SettingsView::syncUpdates()
{
    // Reads both values back from Updates instead of trusting the boxes, so it serves for the
    // first filling and for later changes alike.
    const Updates& updates = state_.updates();
    setChecked(checks_, updates.automaticallyChecks());
    setChecked(downloads_, updates.automaticallyDownloads());
    // Greyed out while checks are off, keeping its value.
    downloads_->setEnabled(updates.automaticallyChecks());
}

void SettingsView::changeEvent(QEvent* event)
{
    QScrollArea::changeEvent(event);
    // applyLooks() changes the fonts and palettes of child labels and not of this view, so it does
    // not bring the same event back here.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) applyLooks();
}

void SettingsView::applyLooks()
{
    // Styles are derived from the view's own font every time. Deriving them from a label's present
    // font would apply the style on top of itself at each change.
    const QFont base = font();
    const QColor secondary = Brand::secondaryText(palette());
    for (auto* header : headers_) {
        header->setFont(TextStyles::headline(base));
    }
    for (auto* footer : footers_) {
        footer->setFont(TextStyles::callout(base));
        // A copy with one role replaced, so the footer's other colours are kept.
        QPalette own = footer->palette();
        own.setColor(QPalette::WindowText, secondary);
        footer->setPalette(own);
    }
    warningText_->setFont(TextStyles::callout(base));
    QPalette warning = warningText_->palette();
    warning.setColor(QPalette::WindowText, Brand::warning(palette()));
    warningText_->setPalette(warning);
    // The triangle's side follows the ascent of the warning text, so the symbol grows and shrinks
    // with the font.
    const int side = QFontMetrics(TextStyles::callout(base)).ascent();
    if (auto* triangle = warning_->findChild<Symbols::SymbolView*>()) triangle->setSide(side);
    // The cards get no font or palette here; they are just asked to paint again.
    for (auto* card : cards_)
        card->update();
}

} // namespace Brevitor
