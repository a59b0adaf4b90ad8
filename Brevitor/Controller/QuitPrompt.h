#pragma once

#include "Brevitor/Controller/Phase.h"

#include <memory>
#include <optional>
#include <string>

class QMessageBox;
class QWidget;

namespace Brevitor {

// What to ask before quitting would throw work away: the alert's title, its text, and the
// button that cancels the quit.
struct QuitPrompt {
    std::string title;
    std::string text;
    std::string keepGoing;

    bool operator==(const QuitPrompt&) const = default;

    // The prompt while recording or paused, and while finishing; none in the other phases.
    static std::optional<QuitPrompt> forPhase(Phase phase);

    // The alert that asks (QuitAlert.cpp): a warning with the title as its text and the text as
    // its informative text; `keepGoing` first, the default and the answer to Escape, then "Quit"
    // as the destructive choice.
    std::unique_ptr<QMessageBox> makeAlert(QWidget* parent = nullptr) const;
    // Whether the user chose "Quit" in an alert of makeAlert; closing it any other way keeps
    // the application running.
    static bool choseQuit(const QMessageBox& alert);
};

} // namespace Brevitor
