/*
 * Loads, saves and deletes history entries, and runs the follow-up jobs on them: answers to
 * questions, translations, speaker names and minutes. Store and client calls run on background
 * threads, which take copies of what they need and hand results back through MainThread, where the
 * model's fields are read and changed. Changes to the store go through one write queue, while
 * reloads and the three client jobs have a task slot each. A job checks that none of its kind is
 * running, calls the client, saves through saveChange and then reloads, so its busy state ends
 * once the list has been read again.
 */
#include "Brevitor/History/HistoryModel.h"

#include "Brevitor/Platform/MainThread/MainThread.h"
#include "BrevitorKit/Common/Date.h"
#include "BrevitorKit/History/AskContext.h"
#include "BrevitorKit/History/HistoryError.h"
#include "BrevitorKit/History/MinutesParts.h"
#include "BrevitorKit/History/TranscriptParts.h"
#include "BrevitorKit/Models/UserMessage.h"
#include "BrevitorKit/Platform/Text/UnicodeText.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <utility>

using namespace BrevitorKit;

namespace Brevitor {

namespace {

constexpr const char* setupMessage = "Glanceway hasn't finished setting up your account.";
constexpr const char* tooLongMessage = "This recording is too long to turn into minutes.";
// Starts with a space because it is appended to a finished message, when at least one part of a
// job is already held for the next attempt.
constexpr const char* carryOnSuffix = " Try again to carry on where it stopped.";

// Tells the setters below whether to emit. The field already holds the new value when the signal
// goes out, so a slot that reads it back sees the change, and setting an equal value stays silent.
template <typename T> bool assign(T& field, T value)
{
    if (field == value) return false;
    field = std::move(value);
    return true;
}

// The first `count` user-perceived characters; costs only as much as those.
std::string firstCharacters(std::string_view text, std::size_t count)
{
    std::size_t seen = 0;
    std::size_t end = text.size();
    // The start of character number `count`, counted from 0, is where the cut falls. For "abc" and
    // 2 the visits are at 0, 1 and 2; at the third, `seen` is 2, so `end` becomes 2 and "ab" is
    // returned. A text with no more than `count` characters never reaches that branch and comes
    // back whole.
    UnicodeText::visitCharacterStarts(text, [&](std::size_t start) {
        if (seen == count) {
            end = start;
            return false;
        }
        ++seen;
        return true;
    });
    return std::string(text.substr(0, end));
}

// The failure's own description, as the store gave it.
std::string describe(const std::exception_ptr& failure)
{
    // An exception_ptr can be looked into only by throwing it again. It must not be null here, so
    // callers pass one taken in a catch block.
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return UserMessage::somethingWentWrong();
    }
}

// What a question or minutes job works on: the document, else the transcript, with the names.
std::string jobText(const HistoryEntry& entry)
{
    if (entry.document) return entry.named(*entry.document);
    if (entry.transcript) return entry.named(*entry.transcript);
    return entry.named("");
}

// Puts a blank line between paragraphs. The separator depends on the text so far, so empty
// paragraphs at the front leave no gap: {"", "b"} gives "b", while {"a", "b"} gives "a", a blank
// line and "b".
std::string joined(const std::vector<std::string>& paragraphs)
{
    std::string text;
    for (const auto& paragraph : paragraphs) {
        if (!text.empty()) text += "\n\n";
        text += paragraph;
    }
    return text;
}

// Keeps the held parts whose part is still the same, at the same place among as many parts.
template <typename Held> void keepUnchanged(Held& held, const std::vector<std::string>& parts, std::size_t usable)
{
    // Erasing gives back the next iterator, so the walk goes on without touching the erased one.
    // With 4 parts and `usable` 3, held parts 0 and 2 stay if their text is the same, and part 3
    // goes. If the text now splits into 5 parts, all of them go, even those whose own text did not
    // change.
    for (auto it = held.begin(); it != held.end();) {
        const auto index = static_cast<std::size_t>(it->first);
        const bool same
            = it->first >= 0 && index < usable && it->second.parts == parts.size() && it->second.part == parts[index];
        it = same ? std::next(it) : held.erase(it);
    }
}

} // namespace

// One thread that runs the model's writes one after another, in the order they were handed in.
// Stopping it drops the writes not begun.
class HistoryModel::WriteQueue {
public:
    using Write = std::function<void(std::stop_token)>;

    WriteQueue()
        : state_(std::make_shared<State>())
        , task_("history-writes", [state = state_](std::stop_token token) { state->run(token); })
    {
    }

    void push(Write write)
    {
        {
            std::lock_guard lock(state_->mutex);
            state_->writes.push_back(std::move(write));
        }
        // Notified after the lock is released, so that the woken thread does not run straight into
        // a held mutex.
        state_->changed.notify_one();
    }

    void cancel() { task_.cancel(); }

private:
    struct State {
        std::mutex mutex;
        // The _any kind, because its wait takes a stop token and so a cancel can wake the thread.
        std::condition_variable_any changed;
        std::deque<Write> writes;

        void run(std::stop_token token)
        {
            for (;;) {
                Write write;
                {
                    std::unique_lock lock(mutex);
                    if (!changed.wait(lock, token, [&] { return !writes.empty(); })) return;
                    write = std::move(writes.front());
                    writes.pop_front();
                }
                // Run without the lock, so that push on the main thread does not wait for a write
                // in progress. A write has to catch its own exceptions: one that escaped would
                // leave this loop and end the queue.
                write(token);
            }
        }
    };

    // Declared before task_, since members are initialised in this order and the thread's function
    // copies state_. That copy keeps the queue's state alive for as long as the thread uses it.
    std::shared_ptr<State> state_;
    BackgroundTask<void> task_;
};

HistoryModel::HistoryModel(std::shared_ptr<HistoryStore> store, QObject* parent)
    : QObject(parent)
    , store_(std::move(store))
    , writes_(std::make_unique<WriteQueue>())
{
}

HistoryModel::~HistoryModel()
{
    // Every token first, so that no task waits for another while they are joined.
    writes_->cancel();
    retired_.cancelAll();
    for (auto* task : {&reloadTask_, &askTask_, &translateTask_, &minutesTask_})
        if (*task) (*task)->cancel();
    // The threads hold a bare `this`, so they are joined here, while the model's fields still
    // exist.
    reloadTask_.reset();
    askTask_.reset();
    translateTask_.reset();
    minutesTask_.reset();
    writes_.reset();
}

// ---- fields

void HistoryModel::setEntries(std::vector<HistoryEntry> entries)
{
    // Compares the whole list, so a reload that finds nothing new does not make the views rebuild
    // their rows.
    if (assign(entries_, std::move(entries))) emit entriesChanged();
}

void HistoryModel::setQuery(std::string query)
{
    // Starts no search by itself. The new text counts from the next call of reload, which takes
    // its own copy.
    if (assign(query_, std::move(query))) emit queryChanged();
}

void HistoryModel::setSelection(std::optional<UUID> selection)
{
    if (assign(selection_, std::move(selection))) emit selectionChanged();
}

void HistoryModel::setWantsSearch(bool wantsSearch)
{
    if (assign(wantsSearch_, wantsSearch)) emit wantsSearchChanged();
}

void HistoryModel::setProblem(std::optional<std::string> problem)
{
    if (assign(problem_, std::move(problem))) emit problemChanged();
}

void HistoryModel::setAsking(std::optional<UUID> asking)
{
    if (assign(asking_, std::move(asking))) emit askingChanged();
}

void HistoryModel::setAskProblem(std::optional<JobProblem> problem)
{
    if (assign(askProblem_, std::move(problem))) emit askProblemChanged();
}

void HistoryModel::setTranslating(std::optional<Translating> translating)
{
    if (assign(translating_, std::move(translating))) emit translatingChanged();
}

void HistoryModel::setTranslateProblem(std::optional<JobProblem> problem)
{
    if (assign(translateProblem_, std::move(problem))) emit translateProblemChanged();
}

void HistoryModel::setMakingMinutes(std::optional<MakingMinutes> making)
{
    if (assign(makingMinutes_, std::move(making))) emit makingMinutesChanged();
}

void HistoryModel::setMinutesProblem(std::optional<JobProblem> problem)
{
    if (assign(minutesProblem_, std::move(problem))) emit minutesProblemChanged();
}

// The pointer goes into entries_ and is good only until setEntries next replaces the list. The
// jobs therefore copy what they need from it before they start a thread.
const HistoryEntry* HistoryModel::find(const UUID& id) const
{
    for (const auto& entry : entries_)
        if (entry.id == id) return &entry;
    return nullptr;
}

// A copy, so it outlives the next reload. Empty when nothing is selected and also when the
// selected id is not in the list.
std::optional<HistoryEntry> HistoryModel::selectedEntry() const
{
    if (!selection_) return std::nullopt;
    const auto* entry = find(*selection_);
    if (!entry) return std::nullopt;
    return *entry;
}

// For the ask, translate and minutes jobs. The caller must have made sure that no job of the kind
// is running; asking_ and the two claimed flags serve for that. The old task is moved out of the
// slot first, because emplace would otherwise destroy it on the main thread.
void HistoryModel::startTask(
    std::optional<BackgroundTask<void>>& slot, const char* name, std::function<void(std::stop_token)> body)
{
    // The previous job of this kind has ended; its thread may still be on its way out.
    if (slot) retired_.retire(std::move(*slot));
    slot.emplace(name, std::move(body));
}

// ---- the list

void HistoryModel::reload(Completion completion)
{
    // Numbers the reloads so that applyReload can tell the latest from those overtaken by it,
    // whatever order their results arrive in.
    const auto generation = ++reloadGeneration_;
    // A reload still out is overtaken: its statement is stopped and its result dropped.
    if (reloadTask_) retired_.retire(std::move(*reloadTask_));
    reloadTask_.emplace("history-reload",
        [this, store = store_, query = query_, generation, completion = std::move(completion)](
            std::stop_token token) mutable {
            std::optional<std::vector<HistoryEntry>> entries;
            std::optional<std::string> failure;
            try {
                entries = store->list(query, listLimit, token);
            } catch (...) {
                // A stopped reload reports no failure but is still posted, with neither entries
                // nor failure, so that its completion is not lost.
                if (!token.stop_requested()) failure = describe(std::current_exception());
            }
            // Applied only while the model exists.
            MainThread::post(this,
                [this, generation, entries = std::move(entries), failure = std::move(failure),
                    completion = std::move(completion)]() mutable {
                    applyReload(generation, std::move(entries), std::move(failure), std::move(completion));
                });
        });
}

void HistoryModel::applyReload(std::uint64_t generation, std::optional<std::vector<HistoryEntry>> entries,
    std::optional<std::string> failure, Completion completion)
{
    // Say reload 2 overtakes reload 1. If the result of 1 arrives first, its completion waits in
    // overtaken_ until 2 is applied; if it arrives after 2, appliedGeneration_ is 2, greater than
    // 1, and the completion runs at once. In both cases the entries of 1 are dropped.
    if (generation != reloadGeneration_) {
        // Overtaken: its caller learns that it ended once the list is at least as fresh.
        if (!completion) return;
        if (appliedGeneration_ > generation)
            completion();
        else
            overtaken_.push_back(std::move(completion));
        return;
    }
    // Success also clears a problem left by an earlier save or delete. After a failure the old
    // entries stay in the list, with the message beside them.
    if (entries) {
        setEntries(std::move(*entries));
        setProblem(std::nullopt);
    } else if (failure) {
        setProblem("History couldn't be loaded: " + *failure);
    }
    // The list holds what the query found, so an entry that a new search leaves out loses its
    // selection too, not just a deleted one.
    if (selection_ && !find(*selection_)) setSelection(std::nullopt);
    appliedGeneration_ = generation;
    // Taken into a local before any callback runs, so that the loop below does not walk a vector
    // that a callback might change. The waiters are called after a failed reload too: a completion
    // says that the reload ended, not that it succeeded.
    auto waiting = std::move(overtaken_);
    overtaken_.clear();
    if (completion) completion();
    for (auto& waiter : waiting)
        waiter();
}

// Queues the insert and reports true once the entry is stored and the reload after it has ended,
// false if it could not be stored. When the model is being stopped, a write that ends in the
// general catch returns without calling the completion.
void HistoryModel::add(HistoryEntry entry, AddCompletion completion)
{
    writes_->push([this, store = store_, pictures = pictureStore, entry = std::move(entry),
                      completion = std::move(completion)](std::stop_token token) mutable {
        bool stored = false;
        std::optional<std::string> failure;
        try {
            store->insert(entry, token);
            stored = true;
        } catch (const HistoryError& error) {
            // Refused as already stored: the entry is there, and so is its picture folder.
            if (error.kind() == HistoryError::Kind::duplicateID && error.id() == entry.id)
                stored = true;
            else
                failure = error.what();
        } catch (...) {
            if (token.stop_requested()) return;
            failure = describe(std::current_exception());
        }
        // Pictures of an entry that was not stored would stay on disk with nothing referring to them.
        if (!stored && pictures) pictures->deleteEntry(entry.id);
        MainThread::post(this, [this, stored, failure = std::move(failure), completion = std::move(completion)] {
            if (stored) {
                // The completion waits for the reload, so that a caller told `true` can normally
                // find the entry in the list.
                reload([completion] {
                    if (completion) completion(true);
                });
                return;
            }
            setProblem("This summary couldn't be saved to history: " + failure.value_or(""));
            if (completion) completion(false);
        });
    });
}

void HistoryModel::deleteEntry(UUID id, Completion completion)
{
    writes_->push([this, store = store_, pictures = pictureStore, id, completion = std::move(completion)](
                      std::stop_token token) mutable {
        std::optional<std::string> failure;
        try {
            // The entry goes first: if the store refuses, the pictures are still there for the
            // entry that stays.
            store->deleteEntry(id, token);
            if (pictures) pictures->deleteEntry(id);
        } catch (...) {
            if (token.stop_requested()) return;
            failure = describe(std::current_exception());
        }
        MainThread::post(this, [this, id, failure = std::move(failure), completion = std::move(completion)] {
            if (failure) {
                setProblem("This summary couldn't be deleted: " + *failure);
                // Called after a failure as well and without a result, so a caller learns of the
                // failure through the problem text.
                if (completion) completion();
                return;
            }
            // Cleared ahead of the reload, so that the window lets go of the deleted entry at
            // once. A selection that has moved to another entry meanwhile is left alone.
            if (selection_ == id) setSelection(std::nullopt);
            reload(completion);
        });
    });
}

// Reads, changes and stores an entry as one write in the queue, so two jobs that end together
// cannot overwrite each other's result: the second reads what the first stored. `change` runs on
// the write thread and must use only its own copies, while `finished` runs on the main thread. The
// exception is set only for Saved::failed. If the model is being stopped, a failing write never
// calls `finished`.
void HistoryModel::saveChange(
    UUID id, std::function<void(HistoryEntry&)> change, std::function<void(Saved, std::exception_ptr)> finished)
{
    // Fetched afresh, so that what another job saved meanwhile stays; a deleted entry stays gone.
    writes_->push([this, store = store_, id, change = std::move(change), finished = std::move(finished)](
                      std::stop_token token) mutable {
        Saved saved = Saved::saved;
        std::exception_ptr failure;
        try {
            auto stored = store->entry(id, token);
            if (stored) {
                change(*stored);
                store->update(*stored, token);
            } else {
                saved = Saved::missing;
            }
        } catch (...) {
            if (token.stop_requested()) return;
            saved = Saved::failed;
            failure = std::current_exception();
        }
        MainThread::post(this, [saved, failure, finished = std::move(finished)] { finished(saved, failure); });
    });
}

// ---- follow-up jobs

void HistoryModel::ask(std::string question, UUID about, Completion completion)
{
    auto done = [completion] {
        if (completion) completion();
    };
    const std::string trimmed = UnicodeText::wellFormed(UnicodeText::trimmed(question));
    if (trimmed.empty() || asking_) return done();
    const auto* entry = find(about);
    if (!entry) return done();
    auto client = makeExtras();
    if (!client) {
        setAskProblem(JobProblem {about, setupMessage});
        return done();
    }
    setAsking(about);
    setAskProblem(std::nullopt);

    // The problem is set before asking_ is cleared, so a view that reacts to the end of the job
    // already finds the reason.
    auto finish = [this, about, done](std::exception_ptr failure) {
        setAskProblem(JobProblem {about, UserMessage::text(failure)});
        setAsking(std::nullopt);
        done();
    };
    startTask(askTask_, "history-ask",
        [this, client, entry = *entry, question = trimmed, about, done, finish](std::stop_token token) {
            std::string answer;
            std::exception_ptr failure;
            try {
                // The passages are chosen with the whole question, while the client gets no more
                // than its first maxQuestionLength characters. The question is later stored uncut.
                const auto passages = AskContext::passages(jobText(entry), question, AskContext::budgetTokens);
                answer = client
                             ->ask(firstCharacters(question, AskContext::maxQuestionLength), entry.summary, passages,
                                 token)
                             .answer;
            } catch (...) {
                if (token.stop_requested()) return;
                failure = std::current_exception();
            }
            MainThread::post(this, [this, about, question, answer = std::move(answer), failure, done, finish] {
                if (failure) return finish(failure);
                saveChange(
                    about,
                    [question, answer](HistoryEntry& stored) {
                        stored.questions.push_back(AskedQuestion {UUID::random(), question, answer, Date::now()});
                    },
                    [this, done, finish](Saved saved, std::exception_ptr failure) {
                        if (saved == Saved::failed) return finish(failure);
                        // The entry was deleted while the answer was being made. That is no
                        // failure, so the job ends without a problem or a reload.
                        if (saved == Saved::missing) {
                            setAsking(std::nullopt);
                            return done();
                        }
                        // asking_ stays set until the reload has ended, so the busy state does not
                        // vanish before the answer can appear.
                        reload([this, done] {
                            setAsking(std::nullopt);
                            done();
                        });
                    });
            });
        });
}

// Shares translationClaimed_ and the task slot with translateTranscript, so one translation runs
// at a time, of either kind and for whichever entry.
void HistoryModel::translateSummary(UUID id, std::string into, Completion completion)
{
    auto done = [completion] {
        if (completion) completion();
    };
    if (translationClaimed_) return done();
    const auto* entry = find(id);
    if (!entry) return done();
    setTranslateProblem(std::nullopt);
    auto client = makeExtras();
    if (!client) {
        setTranslateProblem(JobProblem {id, setupMessage});
        return done();
    }
    translationClaimed_ = true;
    // The `false` marks a summary, where translateTranscript passes `true`. A summary is one piece
    // of work, so its progress is 0 of 1 throughout.
    setTranslating(Translating {id, into, false, 0, 1});

    // The claim is released before the completion runs, so the completion may start the next
    // translation itself.
    auto end = [this, done] {
        setTranslating(std::nullopt);
        translationClaimed_ = false;
        done();
    };
    auto fail = [this, id, end](std::exception_ptr failure) {
        setTranslateProblem(JobProblem {id, UserMessage::text(failure)});
        end();
    };
    startTask(translateTask_, "history-translate",
        [this, client, summary = entry->summary, id, into, end, fail](std::stop_token token) {
            std::string text;
            std::exception_ptr failure;
            try {
                text = client->translateSummary(summary, into, token).text;
            } catch (...) {
                if (token.stop_requested()) return;
                failure = std::current_exception();
            }
            MainThread::post(this, [this, id, into, text = std::move(text), failure, end, fail] {
                if (failure) return fail(failure);
                saveChange(
                    id, [into, text](HistoryEntry& stored) { stored.save(into, text, std::nullopt); },
                    [this, end, fail](Saved saved, std::exception_ptr failure) {
                        if (saved == Saved::failed) return fail(failure);
                        if (saved == Saved::missing) return end();
                        reload(end);
                    });
            });
        });
}

// Translates the transcript part by part and keeps each finished part in translatedParts_, so that
// an attempt after a failure asks the client only for what is still missing. The kept parts go
// once the translation is saved or the entry turns out to be deleted.
void HistoryModel::translateTranscript(UUID id, std::string into, Completion completion)
{
    auto done = [completion] {
        if (completion) completion();
    };
    if (translationClaimed_) return done();
    const auto* entry = find(id);
    if (!entry || !entry->transcript) return done();
    setTranslateProblem(std::nullopt);
    auto client = makeExtras();
    if (!client) {
        setTranslateProblem(JobProblem {id, setupMessage});
        return done();
    }
    translationClaimed_ = true;
    // One set of kept parts for each entry and target, so a translation into one language never
    // picks up parts made for another.
    const std::string key = id.uuidString() + "/" + into;

    auto end = [this, done] {
        setTranslating(std::nullopt);
        translationClaimed_ = false;
        done();
    };
    auto fail = [this, id, end](std::exception_ptr failure) {
        auto message = UserMessage::text(failure);
        // Must run before `end`, which clears translating_. The count includes parts kept from
        // earlier attempts, so the hint also appears when this attempt added none.
        if (translating_ && translating_->done >= 1) message += carryOnSuffix;
        setTranslateProblem(JobProblem {id, std::move(message)});
        end();
    };
    startTask(translateTask_, "history-translate",
        [this, client, transcript = *entry->transcript, id, into, key, end, fail](std::stop_token token) {
            std::exception_ptr failure;
            HeldParagraphs held;
            try {
                const auto parts = TranscriptParts::split(transcript);
                std::vector<std::string> texts;
                texts.reserve(parts.size());
                for (const auto& part : parts)
                    texts.push_back(joined(part));
                // The worker waits here for the main thread, which owns translatedParts_, and goes
                // on with a copy. Outdated parts are dropped first, so the progress starts at what
                // can be reused: with 2 of 5 parts still good it shows 2 of 5.
                held = MainThread::call(
                    this,
                    [&] {
                        auto& kept = translatedParts_[key];
                        keepUnchanged(kept, texts, texts.size());
                        setTranslating(Translating {
                            id, into, true, static_cast<int>(kept.size()), static_cast<int>(parts.size())});
                        return kept;
                    },
                    token);
                for (std::size_t index = 0; index < parts.size(); ++index) {
                    const int at = static_cast<int>(index);
                    if (held.contains(at)) continue;
                    const auto context = TranscriptParts::context(static_cast<std::ptrdiff_t>(index), parts);
                    auto reply = client->translateTranscript(parts[index], context, into, token);
                    // Stores the source text and the number of parts beside the translation, since
                    // keepUnchanged compares these on the next attempt.
                    HeldPart<std::vector<std::string>> part {
                        texts[index], parts.size(), TranscriptParts::merge(parts[index], reply.paragraphs)};
                    held[at] = part;
                    // Handed over part by part rather than at the end, so that a failure in a
                    // later part does not lose this one.
                    MainThread::post(this, [this, key, at, part = std::move(part)] {
                        auto& kept = translatedParts_[key];
                        kept[at] = part;
                        if (translating_) {
                            // Changed in a copy and set through the setter, because a change made
                            // in place would compare equal there and send no signal.
                            auto progress = *translating_;
                            progress.done = static_cast<int>(kept.size());
                            setTranslating(progress);
                        }
                    });
                }
            } catch (...) {
                if (token.stop_requested()) return;
                failure = std::current_exception();
            }
            std::vector<std::string> paragraphs;
            // Joins the parts as `held` yields them, so it has to be walked in index order. After
            // a failure the text is incomplete, but it is not used: `fail` returns before the
            // save.
            for (const auto& [index, part] : held)
                paragraphs.insert(paragraphs.end(), part.value.begin(), part.value.end());
            MainThread::post(this, [this, id, into, key, text = joined(paragraphs), failure, end, fail] {
                if (failure) return fail(failure);
                saveChange(
                    id, [into, text](HistoryEntry& stored) { stored.save(into, std::nullopt, text); },
                    [this, key, end, fail](Saved saved, std::exception_ptr failure) {
                        // A failed save keeps every part, so the next attempt only saves again.
                        if (saved == Saved::failed) return fail(failure);
                        translatedParts_.erase(key);
                        if (saved == Saved::missing) return end();
                        reload(end);
                    });
            });
        });
}

// Replaces the entry's speaker names as a whole: a label that is missing from `names`, or whose
// name is blank, has no name afterwards. For example, {"A": " Host ", "B": " "} is stored as {"A":
// "Host"}.
void HistoryModel::nameSpeakers(UUID id, std::map<std::string, std::string> names, Completion completion)
{
    auto done = [completion] {
        if (completion) completion();
    };
    if (!find(id)) return done();
    std::map<std::string, std::string> kept;
    for (const auto& [label, name] : names) {
        const std::string trimmed = UnicodeText::wellFormed(UnicodeText::trimmed(name));
        if (trimmed.empty()) continue;
        // Cut after trimming, so that spaces in front do not use up the allowed length.
        kept[label] = firstCharacters(trimmed, nameLength);
    }
    saveChange(
        id, [kept = std::move(kept)](HistoryEntry& stored) { stored.speakerNames = kept; },
        [this, done](Saved saved, std::exception_ptr failure) {
            if (saved == Saved::failed) {
                setProblem("The names couldn't be saved: " + describe(failure));
                return done();
            }
            if (saved == Saved::missing) return done();
            reload(done);
        });
}

// Makes notes on each part but the last, then has the minutes written from those notes and the
// last part's own text. Finished notes are kept in minutesNotes_, so an attempt after a failure
// does not ask for them again.
void HistoryModel::makeMinutes(UUID id, Completion completion)
{
    auto done = [completion] {
        if (completion) completion();
    };
    if (minutesClaimed_) return done();
    const auto* entry = find(id);
    if (!entry) return done();
    // Claimed here because makingMinutes_ is set only later, from the worker; a second call in
    // between would otherwise start another job.
    minutesClaimed_ = true;

    auto end = [this, done] {
        setMakingMinutes(std::nullopt);
        minutesClaimed_ = false;
        done();
    };
    auto fail = [this, id, end](std::exception_ptr failure) {
        auto message = UserMessage::text(failure);
        if (makingMinutes_ && makingMinutes_->done >= 1) message += carryOnSuffix;
        setMinutesProblem(JobProblem {id, std::move(message)});
        end();
    };
    startTask(minutesTask_, "history-minutes", [this, entry = *entry, id, end, fail](std::stop_token token) {
        std::exception_ptr failure;
        std::string minutes;
        try {
            const auto parts = MinutesParts::split(jobText(entry));
            struct Start {
                std::shared_ptr<ExtrasProviding> client;
                HeldNotes held;
            };
            // The checks need the number of parts, which the worker has just found out, but they
            // set fields and so run on the main thread. An empty result means that there is
            // nothing to do or that the problem is already set, so the job just ends.
            auto start = MainThread::call(
                this,
                [&]() -> std::optional<Start> {
                    setMinutesProblem(std::nullopt);
                    if (parts.empty()) return std::nullopt;
                    if (parts.size() > static_cast<std::size_t>(MinutesParts::maxParts)) {
                        setMinutesProblem(JobProblem {id, tooLongMessage});
                        return std::nullopt;
                    }
                    auto client = makeExtras();
                    if (!client) {
                        setMinutesProblem(JobProblem {id, setupMessage});
                        return std::nullopt;
                    }
                    auto& kept = minutesNotes_[id];
                    // Notes are made for every part but the last.
                    keepUnchanged(kept, parts, parts.size() - 1);
                    // The total counts the last part, for which no notes are made. With 4 parts
                    // the progress therefore gets no further than 3 of 4 while the minutes are
                    // being written.
                    setMakingMinutes(MakingMinutes {id, static_cast<int>(kept.size()), static_cast<int>(parts.size())});
                    return Start {std::move(client), kept};
                },
                token);
            if (!start) {
                // Posted because `end` changes fields and runs the completion, which belong on the
                // main thread.
                MainThread::post(this, [end] { end(); });
                return;
            }
            auto& held = start->held;
            // A text of a single part skips this loop, and its minutes are made from that part
            // with no notes. Adding 1 to the index avoids subtracting from an unsigned size.
            for (std::size_t index = 0; index + 1 < parts.size(); ++index) {
                const int at = static_cast<int>(index);
                if (held.contains(at)) continue;
                // Part numbers given to the client start at 1, so index 0 of 4 parts is sent as
                // part 1 of 4.
                auto notes
                    = start->client->minutesNotes(parts[index], at + 1, static_cast<std::int64_t>(parts.size()), token);
                HeldPart<std::string> note {parts[index], parts.size(), std::move(notes.text)};
                held[at] = note;
                MainThread::post(this, [this, id, at, note = std::move(note)] {
                    auto& kept = minutesNotes_[id];
                    kept[at] = note;
                    if (makingMinutes_) {
                        auto progress = *makingMinutes_;
                        progress.done = static_cast<int>(kept.size());
                        setMakingMinutes(progress);
                    }
                });
            }
            std::vector<std::string> notes;
            for (const auto& [index, note] : held)
                notes.push_back(note.value);
            minutes = start->client->minutes(parts.back(), notes, token).text;
        } catch (...) {
            if (token.stop_requested()) return;
            failure = std::current_exception();
        }
        MainThread::post(this, [this, id, minutes = std::move(minutes), failure, end, fail] {
            if (failure) return fail(failure);
            saveChange(
                id, [minutes](HistoryEntry& stored) { stored.minutes = minutes; },
                [this, id, end, fail](Saved saved, std::exception_ptr failure) {
                    // The notes survive a failed save but the minutes themselves are not kept, so
                    // the next attempt repeats the last client call and then saves.
                    if (saved == Saved::failed) return fail(failure);
                    minutesNotes_.erase(id);
                    if (saved == Saved::missing) return end();
                    reload(end);
                });
        });
    });
}

} // namespace Brevitor
