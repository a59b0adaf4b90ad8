#pragma once

#include <QObject>

#include <cstdint>
#include <unordered_map>

namespace Brevitor {

// Keeps the kit's set of our own windows (X11OwnWindows) up to date for the whole
// application: one event filter on the application that adds every top-level window of ours
// (the main window and the recording pill, dialogs, alerts, menus and tool tips) while it is
// shown, and takes it out when it is hidden or its native window goes. Pictures of a display
// then leave those windows out. GUI thread only; one for the process, made once the
// application object exists. Going, it takes out every window it added.
class OwnWindowRegistration : public QObject {
public:
    explicit OwnWindowRegistration(QObject* parent = nullptr);
    ~OwnWindowRegistration() override;
    OwnWindowRegistration(const OwnWindowRegistration&) = delete;
    OwnWindowRegistration& operator=(const OwnWindowRegistration&) = delete;

    // The native windows added now, for tests.
    std::size_t count() const { return added_.size(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void add(QObject* window, std::uint32_t id);
    void remove(QObject* window);

    std::unordered_map<QObject*, std::uint32_t> added_;
};

} // namespace Brevitor
