#pragma once

#include "Brevitor/Platform/UserDefaults/UserDefaults.h"
#include "BrevitorKit/Concurrency/Clock.h"
#include "BrevitorKit/Concurrency/TaskGroup.h"
#include "BrevitorKit/Feedback/Feedback.h"
#include "BrevitorKit/Feedback/FeedbackPrompt.h"
#include "BrevitorKit/Server/ExtrasProviding.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Brevitor {

// The one model behind in-app feedback: the prompt state kept in the user's defaults, the note
// being written in the feedback sheet, and its sending. Lives on the GUI thread; every observed
// field has its own changed signal, sent only on a real change.
class FeedbackModel : public QObject {
    Q_OBJECT

public:
    using Date = BrevitorKit::FeedbackPrompt::Date;
    // The client of the server's extras requests; null when none can be made (no account key).
    using ExtrasFactory = std::function<std::shared_ptr<BrevitorKit::ExtrasProviding>()>;

    static inline const QString promptKey = QStringLiteral("feedbackPrompt");
    static inline const std::string notSetUpMessage = "Glanceway isn't set up yet. Try again after your first summary.";
    static inline const std::string notSentMessage = "That couldn't be sent. Check your connection and try again.";

    // Loads the prompt from `defaults` (a fresh one when it is missing or unreadable), records
    // this launch at `clock`'s time and saves. `now` starts out reading the same clock.
    explicit FeedbackModel(UserDefaults& defaults,
        std::shared_ptr<const BrevitorKit::Clock> clock = BrevitorKit::systemClock(), QObject* parent = nullptr);
    // Stops a send that is still running and waits for its thread.
    ~FeedbackModel() override;

    const ExtrasFactory& makeExtras() const { return makeExtras_; }
    void setMakeExtras(ExtrasFactory factory);
    const std::function<Date()>& now() const { return now_; }
    void setNow(std::function<Date()> now);
    const BrevitorKit::FeedbackPrompt& prompt() const { return prompt_; }
    const BrevitorKit::Feedback& draft() const { return draft_; }
    void setDraft(const BrevitorKit::Feedback& draft);
    bool includesDetails() const { return includesDetails_; }
    void setIncludesDetails(bool value);
    // The technical details sent with a note; called at sending, not observed.
    std::function<std::string()> technicalDetails = [] { return std::string(); };
    bool isPresenting() const { return isPresenting_; }
    void setPresenting(bool value);
    bool sending() const { return sending_; }
    const std::optional<std::string>& problem() const { return problem_; }
    bool sent() const { return sent_; }
    UserDefaults& defaults() const { return defaults_; }

    // Starts a new note with `rating` (0: no star chosen) and presents the sheet.
    void open(int rating);
    // The user turned the inline prompt down.
    void notNow();
    // One more finished summary.
    void summaryFinished();
    // Sends the draft when it is complete and no send runs. Everything up to the request happens
    // before this returns; the outcome arrives later on the GUI thread.
    void send();

signals:
    void makeExtrasChanged();
    void nowChanged();
    void promptChanged();
    void draftChanged();
    void includesDetailsChanged();
    void isPresentingChanged();
    void sendingChanged();
    void problemChanged();
    void sentChanged();

private:
    void setPrompt(const BrevitorKit::FeedbackPrompt& prompt);
    void setSending(bool value);
    void setProblem(std::optional<std::string> problem);
    void setSent(bool value);
    void save();
    // The end of the send begun in `generation`; `failure` is empty on success.
    void finishSend(std::uint64_t generation, const std::optional<std::string>& failure);

    ExtrasFactory makeExtras_ = [] { return std::shared_ptr<BrevitorKit::ExtrasProviding>(); };
    std::function<Date()> now_;
    BrevitorKit::FeedbackPrompt prompt_;
    BrevitorKit::Feedback draft_;
    bool includesDetails_ = true;
    bool isPresenting_ = false;
    bool sending_ = false;
    std::optional<std::string> problem_;
    bool sent_ = false;
    UserDefaults& defaults_;

    // Each open() begins a new note; a send that ends under an older one leaves the new note's
    // thanks and problem alone.
    std::uint64_t generation_ = 0;
    // Declared last: its sends are stopped and joined before the rest of the model goes.
    BrevitorKit::TaskGroup tasks_;
};

} // namespace Brevitor
