#pragma once

#include <QObject>

#include <memory>

namespace Brevitor {

class GSettingsMotion;

// Whether the desktop asks for less motion: while it does, the views' pulsing and breathing
// stand still. One reading for the process, taken from the desktop's animation switch the first
// time it is asked for and followed while the switch changes. GUI thread only.
class ReduceMotion : public QObject {
    Q_OBJECT

public:
    static ReduceMotion& shared();

    bool isOn() const { return on_; }
    // Puts a reading in place, as the desktop does when its switch changes; tells on a change.
    // Tests set the reading here.
    void set(bool on);

signals:
    void changed(bool on);

private:
    ReduceMotion();
    ~ReduceMotion() override;

    std::unique_ptr<GSettingsMotion> desktop_;
    bool on_ = false;
};

} // namespace Brevitor
