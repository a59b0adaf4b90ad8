#pragma once

#include "Brevitor/Controller/Notice.h"

#include <QString>
#include <QWidget>

class QHBoxLayout;
class QLabel;

namespace Brevitor {

class NoticeButton;
class RecordModel;
class RevealRow;

namespace Symbols {
class SymbolView;
}

// The orange card that shows a notice: its icon, its title and its text in white and, for a
// protected video and for no sound, a button that goes on and one that stops. For a protected
// video during a recording with pictures the first button is "Keep Listening" (sound only from
// then on); once the recording has only sound, and for no sound, it is "Keep Going" (the
// notice is dismissed). The card follows the model's capture quality. Shown again for another
// notice, its buttons come or go with the notice's spring, growing or shrinking the card.
class NoticeCard : public QWidget {
    Q_OBJECT

public:
    NoticeCard(Notice notice, RecordModel& model, QWidget* parent = nullptr);

    const Notice& notice() const { return notice_; }
    void setNotice(Notice notice);

    // The symbol and the title of each notice.
    static QString icon(const Notice& notice);
    static QString title(const Notice& notice);

    // The parts, for tests: the buttons are none for the notices without them.
    Symbols::SymbolView* iconView() const { return icon_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* textLabel() const { return text_; }
    NoticeButton* goOnButton() const { return goOn_; }
    NoticeButton* stopButton() const { return stop_; }
    RevealRow* buttonBar() const { return buttonBar_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void applyLooks();

    Notice notice_;
    RecordModel& model_;
    QHBoxLayout* top_ = nullptr;
    Symbols::SymbolView* icon_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* text_ = nullptr;
    RevealRow* buttonBar_ = nullptr;
    QWidget* buttons_ = nullptr;
    NoticeButton* goOn_ = nullptr;
    NoticeButton* stop_ = nullptr;
};

} // namespace Brevitor
