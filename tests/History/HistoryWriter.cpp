// A writer that the kill test starts and stops with SIGKILL at varied points: it inserts and
// updates entries without end, reports each finished one on its standard output as
// "<index> <id>\n", and saves the recovery journal with a transcript that grows each step.
//   HistoryWriter FOLDER FIRST-INDEX RUN-NAME

#include "support/HistoryWriterScript.h"

#include "BrevitorKit/History/RecoveryJournal.h"
#include "BrevitorKit/Platform/SQLite/SQLiteHistoryStore.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

using namespace BrevitorKit;
namespace Script = BrevitorKit::Testing::HistoryWriterScript;

namespace {

bool report(const std::string& line)
{
    std::size_t written = 0;
    while (written < line.size()) {
        const auto count = ::write(STDOUT_FILENO, line.data() + written, line.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        written += static_cast<std::size_t>(count);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) return 2;
    const std::filesystem::path folder = argv[1];
    const std::int64_t first = std::atoll(argv[2]);
    const std::string run = argv[3];
    auto store = SQLiteHistoryStore::onDisk(folder / "History.store", "en_US");
    const RecoveryJournal journal(folder);
    for (std::int64_t index = first;; ++index) {
        const auto id = UUID::random();
        store->insert(Script::inserted(index, id), {});
        store->update(Script::updated(index, id), {});
        if (!report(std::to_string(index) + " " + id.uuidString() + "\n")) return 0;
        journal.save(Script::journal(run, static_cast<std::size_t>(index - first + 1)));
    }
}
