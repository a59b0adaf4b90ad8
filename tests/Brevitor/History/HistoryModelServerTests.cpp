/*
 * Runs the history model end to end, with a real SQLite file on one side and the real HTTP client
 * talking to a scripted server on the other. Four jobs run one after another on a single entry,
 * and each is waited for by handling events until its completion has run. The scripted replies
 * carry no mark of the job they belong to, so the order of the jobs has to match the order of the
 * replies.
 */
#include "Brevitor/History/HistoryModel.h"

#include "BrevitorKit/Platform/HTTP/CurlTransport.h"
#include "BrevitorKit/Platform/SQLite/SQLiteHistoryStore.h"
#include "BrevitorKit/Server/ExtrasClient.h"
#include "support/EventWait.h"
#include "support/HistoryFixtures.h"
#include "support/ServerStandInFixture.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

using namespace Brevitor;
using namespace BrevitorKit;
using namespace BrevitorKit::Testing;
using Brevitor::Testing::handleEventsUntil;

namespace {

using HistoryModelServerTest = ServerStandInTest;

// The flag is shared with the completion, so one that runs after the wait has given up still
// writes to live memory. A failed ASSERT leaves only this helper and the test goes on.
void finish(const std::function<void(std::function<void()>)>& start)
{
    auto ended = std::make_shared<bool>(false);
    start([ended] { *ended = true; });
    ASSERT_TRUE(handleEventsUntil([ended] { return *ended; }));
}

// Every job against the server stand-in, saved in a real history file that is read again.
TEST_F(HistoryModelServerTest, EveryJobIsSavedInTheHistoryFile)
{
    TemporaryFolder folder;
    const auto file = folder / "History.store";
    auto entry = minimalEntry();
    entry.transcript = "[0:00] Speaker 1: Hello.\n\n[10:00] Speaker 2: Bye.";
    entry.document = "Speaker 1: Hello.\nSpeaker 2: Bye.";
    entry.speakerNames = {{"Speaker 1", "Ana"}};
    // Written through a store object of its own, so the model can learn of the entry only from the
    // file.
    SQLiteHistoryStore::onDisk(file, "en_US")->insert(entry, {});

    // Four jobs take five replies: the paragraphs at 0:00 and 10:00 go out as two parts, so
    // translating the transcript uses the third and the fourth.
    server.script("POST", "/v1/extras",
        {StandInReply::json(200, {{"answer", "Ana said hello."}}), StandInReply::json(200, {{"summary", "Bonjour."}}),
            StandInReply::json(200, {{"paragraphs", {"[0:00] Speaker 1: Salut."}}}),
            StandInReply::json(200, {{"paragraphs", {"[10:00] Speaker 2: Au revoir."}}}),
            StandInReply::json(200, {{"minutes", "Attendees: Ana"}})});
    {
        // The inner scope ends the model before the file is opened again, so the checks below see
        // only what was written to disk.
        HistoryModel model(std::shared_ptr<HistoryStore>(SQLiteHistoryStore::onDisk(file, "en_US")));
        model.makeExtras = [this] {
            return std::make_shared<ExtrasClient>(server.baseURL(), "key-123", std::make_shared<CurlTransport>());
        };
        finish([&](auto done) { model.reload(done); });
        ASSERT_EQ(model.entries().size(), 1u);
        finish([&](auto done) { model.ask("What was said?", entry.id, done); });
        finish([&](auto done) { model.translateSummary(entry.id, "fr", done); });
        finish([&](auto done) { model.translateTranscript(entry.id, "fr", done); });
        finish([&](auto done) { model.makeMinutes(entry.id, done); });
        EXPECT_EQ(model.askProblem(), std::nullopt);
        EXPECT_EQ(model.translateProblem(), std::nullopt);
        EXPECT_EQ(model.minutesProblem(), std::nullopt);
    }
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests[0].json()["question"], "What was said?");
    // The minutes are made from the document with the names filled in: "Speaker 1" becomes "Ana",
    // while "Speaker 2" has no name and stays.
    EXPECT_EQ(requests[4].json()["part"], "Ana: Hello.\nSpeaker 2: Bye.");

    const auto saved = SQLiteHistoryStore::onDisk(file, "en_US")->entry(entry.id, {});
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->questions.size(), 1u);
    EXPECT_EQ(saved->questions[0].question, "What was said?");
    EXPECT_EQ(saved->questions[0].answer, "Ana said hello.");
    ASSERT_EQ(saved->translations.size(), 1u);
    EXPECT_EQ(saved->translations[0].summary, "Bonjour.");
    EXPECT_EQ(saved->translations[0].transcript, "[0:00] Speaker 1: Salut.\n\n[10:00] Speaker 2: Au revoir.");
    EXPECT_EQ(saved->minutes, "Attendees: Ana");
}

} // namespace
