#pragma once

#include "BrevitorKit/Summary/SummaryStyle.h"

#include <QString>
#include <QWidget>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QLabel;

namespace Brevitor {

class RecordModel;
class RevealRow;

// What a recording will listen to, and the choices before it starts: what the source gives
// ("Listens and reads what's on screen" when it has a picture to look at, else "Listens to the
// recording"), the microphone checkbox, and the kind of summary ("Chapters" or "Meeting
// minutes", a segmented choice that the arrow keys move). Two hints come and go, fading and
// moving the rows after them: to wear headphones while the microphone is on, and to include the
// microphone for the minutes of a call. A media file has no microphone, so its picker shows neither the checkbox nor a
// hint. The checkbox and the segments are bound both ways to the model's includesMicrophone and format.
class QualityPicker : public QWidget {
    Q_OBJECT

public:
    static inline const QString microphoneText = QStringLiteral("Include my microphone (for calls)");
    static inline const QString headphonesHint = QStringLiteral("Wear headphones, or the other side is heard twice.");
    static inline const QString minutesHint
        = QStringLiteral("On a call, include your microphone so your side is in the minutes.");

    QualityPicker(RecordModel& model, bool canWatch, bool isFile, QWidget* parent = nullptr);

    bool canWatch() const { return canWatch_; }
    bool isFile() const { return isFile_; }
    void setCanWatch(bool canWatch);
    void setIsFile(bool isFile);

    // The parts, for tests.
    QLabel* sourceLabel() const { return sourceText_; }
    QString sourceSymbol() const { return canWatch_ ? QStringLiteral("eye") : QStringLiteral("waveform"); }
    QCheckBox* microphone() const { return microphone_; }
    QAbstractButton* chapters() const { return chapters_; }
    QAbstractButton* minutes() const { return minutes_; }
    QWidget* segments() const { return segments_; }
    QLabel* headphones() const { return headphones_; }
    QLabel* minutesCall() const { return minutesCall_; }
    RevealRow* headphonesRow() const { return headphonesRow_; }
    RevealRow* minutesRow() const { return minutesRow_; }
    // Whether a hint is meant to show: once its motion has ended, exactly when it is visible.
    bool showsHeadphonesHint() const;
    bool showsMinutesHint() const;

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh(bool moving = false);
    void applyLooks();

    RecordModel& model_;
    bool canWatch_;
    bool isFile_;
    QLabel* sourceIcon_ = nullptr;
    QLabel* sourceText_ = nullptr;
    QWidget* microphoneRow_ = nullptr;
    QCheckBox* microphone_ = nullptr;
    RevealRow* headphonesRow_ = nullptr;
    QLabel* headphones_ = nullptr;
    QLabel* summaryLabel_ = nullptr;
    QWidget* segments_ = nullptr;
    QButtonGroup* group_ = nullptr;
    QAbstractButton* chapters_ = nullptr;
    QAbstractButton* minutes_ = nullptr;
    RevealRow* minutesRow_ = nullptr;
    QLabel* minutesCall_ = nullptr;
};

} // namespace Brevitor
