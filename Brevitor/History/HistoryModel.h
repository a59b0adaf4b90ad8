#pragma once

#include "BrevitorKit/Capture/PictureStore.h"
#include "BrevitorKit/Common/UUID.h"
#include "BrevitorKit/Concurrency/BackgroundTask.h"
#include "BrevitorKit/Concurrency/TaskGroup.h"
#include "BrevitorKit/History/HistoryEntry.h"
#include "BrevitorKit/History/HistoryStore.h"
#include "BrevitorKit/Server/ExtrasProviding.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace Brevitor {

// The failure of a follow-up job, with the entry it belongs to: views show it only there.
struct JobProblem {
    BrevitorKit::UUID entry;
    std::string message;

    bool operator==(const JobProblem&) const = default;
};

// The running translation and its progress in parts.
struct Translating {
    BrevitorKit::UUID entry;
    std::string language;
    bool transcript = false;
    int done = 0;
    int total = 0;

    bool operator==(const Translating&) const = default;
};

// The running minutes job and its progress in parts.
struct MakingMinutes {
    BrevitorKit::UUID entry;
    int done = 0;
    int total = 0;

    bool operator==(const MakingMinutes&) const = default;
};

// The state behind the History section: the saved summaries the list shows, the search text,
// the open entry, the list's failure text, and the follow-up jobs (a question, a translation,
// minutes) that add something to one entry. Lives on the GUI thread; no store call, server
// request or passage selection runs there. Every write goes through one serial queue, in call
// order. Each operation returns at once; its completion runs on the GUI thread once the
// operation has ended (saved and reloaded, failed with its problem set, or ignored).
//
// Destroying the model stops every task and joins it; results that come later are dropped. A
// write the store has begun still completes.
class HistoryModel : public QObject {
    Q_OBJECT

public:
    using Completion = std::function<void()>;
    // Told whether the entry is in the store: inserted, or already there.
    using AddCompletion = std::function<void(bool stored)>;
    using ExtrasFactory = std::function<std::shared_ptr<BrevitorKit::ExtrasProviding>()>;

    explicit HistoryModel(std::shared_ptr<BrevitorKit::HistoryStore> store, QObject* parent = nullptr);
    ~HistoryModel() override;
    HistoryModel(const HistoryModel&) = delete;
    HistoryModel& operator=(const HistoryModel&) = delete;

    // The entries as the newest reload received them, newest first.
    const std::vector<BrevitorKit::HistoryEntry>& entries() const { return entries_; }
    const std::string& query() const { return query_; }
    const std::optional<BrevitorKit::UUID>& selection() const { return selection_; }
    const std::optional<std::string>& problem() const { return problem_; }
    const std::optional<BrevitorKit::UUID>& asking() const { return asking_; }
    const std::optional<JobProblem>& askProblem() const { return askProblem_; }
    const std::optional<Translating>& translating() const { return translating_; }
    const std::optional<JobProblem>& translateProblem() const { return translateProblem_; }
    const std::optional<MakingMinutes>& makingMinutes() const { return makingMinutes_; }
    const std::optional<JobProblem>& minutesProblem() const { return minutesProblem_; }
    bool wantsSearch() const { return wantsSearch_; }
    const std::shared_ptr<BrevitorKit::HistoryStore>& store() const { return store_; }

    // The views write these three.
    void setQuery(std::string query);
    void setSelection(std::optional<BrevitorKit::UUID> selection);
    void setWantsSearch(bool wantsSearch);

    // The entry of `entries` that `selection` names, if the last reload returned it.
    std::optional<BrevitorKit::HistoryEntry> selectedEntry() const;

    // Builds the client of each follow-up job as it starts; null for none.
    ExtrasFactory makeExtras = [] { return std::shared_ptr<BrevitorKit::ExtrasProviding>(); };
    // Where the entries' pictures are kept; their folder goes with the entry.
    std::optional<BrevitorKit::PictureStore> pictureStore;

    // The newest 500 entries matching `query`.
    void reload(Completion completion = {});
    void add(BrevitorKit::HistoryEntry entry, AddCompletion completion = {});
    // The entry and its pictures.
    void deleteEntry(BrevitorKit::UUID id, Completion completion = {});

    void ask(std::string question, BrevitorKit::UUID about, Completion completion = {});
    void translateSummary(BrevitorKit::UUID id, std::string into, Completion completion = {});
    void translateTranscript(BrevitorKit::UUID id, std::string into, Completion completion = {});
    // Label ("Speaker 2") to the typed name; labels left out lose their name.
    void nameSpeakers(BrevitorKit::UUID id, std::map<std::string, std::string> names, Completion completion = {});
    void makeMinutes(BrevitorKit::UUID id, Completion completion = {});

    static constexpr std::int64_t listLimit = 500;
    static constexpr std::size_t nameLength = 60;

signals:
    void entriesChanged();
    void queryChanged();
    void selectionChanged();
    void problemChanged();
    void askingChanged();
    void askProblemChanged();
    void translatingChanged();
    void translateProblemChanged();
    void makingMinutesChanged();
    void minutesProblemChanged();
    void wantsSearchChanged();

public:
    // A finished part held for a later attempt, with the part it was made from: it counts only
    // while that part, and the number of parts, are unchanged.
    template <typename Value> struct HeldPart {
        std::string part;
        std::size_t parts = 0;
        Value value;
    };
    using HeldParagraphs = std::map<int, HeldPart<std::vector<std::string>>>;
    using HeldNotes = std::map<int, HeldPart<std::string>>;

    class WriteQueue;

private:
    // What a step of the write queue hands back to the GUI thread.
    enum class Saved { saved, missing, failed };

    void setEntries(std::vector<BrevitorKit::HistoryEntry> entries);
    void setProblem(std::optional<std::string> problem);
    void setAsking(std::optional<BrevitorKit::UUID> asking);
    void setAskProblem(std::optional<JobProblem> problem);
    void setTranslating(std::optional<Translating> translating);
    void setTranslateProblem(std::optional<JobProblem> problem);
    void setMakingMinutes(std::optional<MakingMinutes> making);
    void setMinutesProblem(std::optional<JobProblem> problem);

    const BrevitorKit::HistoryEntry* find(const BrevitorKit::UUID& id) const;
    void applyReload(std::uint64_t generation, std::optional<std::vector<BrevitorKit::HistoryEntry>> entries,
        std::optional<std::string> failure, Completion completion);
    // Fetches the stored entry, applies `change` and writes it back, on the write queue; then, on
    // the GUI thread, `finished` with how it went and the failure's message.
    void saveChange(BrevitorKit::UUID id, std::function<void(BrevitorKit::HistoryEntry&)> change,
        std::function<void(Saved saved, std::exception_ptr failure)> finished);
    void startTask(std::optional<BrevitorKit::BackgroundTask<void>>& slot, const char* name,
        std::function<void(std::stop_token)> body);

    const std::shared_ptr<BrevitorKit::HistoryStore> store_;

    std::vector<BrevitorKit::HistoryEntry> entries_;
    std::string query_;
    std::optional<BrevitorKit::UUID> selection_;
    std::optional<std::string> problem_;
    std::optional<BrevitorKit::UUID> asking_;
    std::optional<JobProblem> askProblem_;
    std::optional<Translating> translating_;
    std::optional<JobProblem> translateProblem_;
    // Key: the entry id's string, "/", the language code.
    std::unordered_map<std::string, HeldParagraphs> translatedParts_;
    std::optional<MakingMinutes> makingMinutes_;
    std::optional<JobProblem> minutesProblem_;
    std::unordered_map<BrevitorKit::UUID, HeldNotes> minutesNotes_;
    bool wantsSearch_ = false;

    // Claimed as a job is called, before its text is split off the GUI thread.
    bool translationClaimed_ = false;
    bool minutesClaimed_ = false;

    std::uint64_t reloadGeneration_ = 0;
    std::uint64_t appliedGeneration_ = 0;
    // Completions of overtaken reloads, run once the newest one has applied its result.
    std::vector<Completion> overtaken_;

    // Declared last: the destructor stops and joins them while the state they report into is whole.
    std::unique_ptr<WriteQueue> writes_;
    BrevitorKit::TaskGroup retired_;
    std::optional<BrevitorKit::BackgroundTask<void>> reloadTask_;
    std::optional<BrevitorKit::BackgroundTask<void>> askTask_;
    std::optional<BrevitorKit::BackgroundTask<void>> translateTask_;
    std::optional<BrevitorKit::BackgroundTask<void>> minutesTask_;
};

} // namespace Brevitor
