#include "BrevitorKit/Common/UUID.h"
#include "BrevitorKit/Concurrency/Cancellation.h"
#include "BrevitorKit/Eval/CSV.h"
#include "BrevitorKit/Eval/EvalCorpus.h"
#include "BrevitorKit/Eval/EvalError.h"
#include "BrevitorKit/Eval/EvalReport.h"
#include "BrevitorKit/Eval/EvalRow.h"
#include "BrevitorKit/Eval/Judge.h"
#include "BrevitorKit/Eval/Machine.h"
#include "BrevitorKit/Eval/PriceTable.h"
#include "BrevitorKit/Models/AnthropicBackend.h"
#include "BrevitorKit/Models/BackendConfig.h"
#include "BrevitorKit/Models/IsCancellation.h"
#include "BrevitorKit/Models/UserMessage.h"
#include "BrevitorKit/Server/EnvironmentLookup.h"
#include "BrevitorKit/Summary/Chunker.h"
#include "BrevitorKit/Summary/MapReduceBrevitor.h"
#include "BrevitorKit/Summary/SummaryStyle.h"
#include "BrevitorKit/Summary/TokenEstimate.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <set>
#include <stop_token>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <thread>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <getopt.h>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace BrevitorKit;

constexpr int exitRan = 0;
constexpr int exitFailed = 1;
constexpr int exitUsage = 2;
constexpr int exitInterrupted = 130;

constexpr const char* overview = "Usage: glanceway-eval COMMAND [OPTIONS]\n"
                                 "Commands:\n"
                                 "  run      summarise a corpus with chosen backends into a runs table\n"
                                 "  report   the Markdown report of a runs table\n"
                                 "  media    score media answers against a media manifest\n"
                                 "  machine  describe this computer\n"
                                 "Each command takes --help.\n";

constexpr const char* machineUsage = "Usage: glanceway-eval machine\n"
                                     "Prints the computer's model, memory and system in one line.\n";

constexpr const char* reportUsage = "Usage: glanceway-eval report --runs TABLE [--out FILE]\n"
                                    "Prints the Markdown report of a runs table, or writes it to FILE.\n";

constexpr const char* runUsage
    = "Usage: glanceway-eval run --corpus MANIFEST --backends CONFIGS [--backend ID]... [--mode packed|strict]...\n"
      "                          [--style S] [--max-output-tokens N] [--prices FILE] [--judge ID] [--out FOLDER]\n"
      "Summarises every document of the corpus with each chosen backend in each mode, one at a time, and\n"
      "appends one row per summary to FOLDER/runs.csv (FOLDER is the working folder unless given).\n"
      "Defaults: every configuration, mode packed, style chapters, 16000 output tokens.\n"
      "Keys are read only from the environment variables that the configurations name.\n";

int usageError(const std::string& sentence, const char* usage)
{
    std::cerr << "glanceway-eval: " << sentence << "\n" << usage;
    return exitUsage;
}

// The whole of a regular file; none when it cannot be read.
std::optional<std::string> readWhole(const std::string& path)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) return std::nullopt;
    return text;
}

// Options parsed by getopt_long from argv[1] onwards, so that the command name is argv[0].
// Returns the usage status when the arguments are wrong, none when they parse.
struct Parsed {
    std::vector<std::pair<int, std::string>> options;
    bool help = false;
};

std::optional<int> parse(int argc, char** argv, const option* longOptions, const char* usage, Parsed& parsed)
{
    optind = 1;
    opterr = 0;
    while (true) {
        int index = 0;
        const int chosen = getopt_long(argc, argv, "+h", longOptions, &index);
        if (chosen == -1) break;
        if (chosen == 'h') {
            parsed.help = true;
            continue;
        }
        if (chosen == '?' || chosen == ':') {
            const std::string given = optind > 0 && optind <= argc ? argv[optind - 1] : "";
            return usageError("The option \"" + given + "\" is unknown or lacks its value.", usage);
        }
        parsed.options.emplace_back(chosen, optarg != nullptr ? optarg : "");
    }
    if (optind < argc) return usageError("The argument \"" + std::string(argv[optind]) + "\" is not expected.", usage);
    return std::nullopt;
}

int machineCommand(int argc, char** argv)
{
    static const option longOptions[] = {{"help", no_argument, nullptr, 'h'}, {nullptr, 0, nullptr, 0}};
    Parsed parsed;
    if (auto status = parse(argc, argv, longOptions, machineUsage, parsed)) return *status;
    if (parsed.help) {
        std::cout << machineUsage;
        return exitRan;
    }
    std::cout << Machine::describe() << "\n";
    return exitRan;
}

// Writes text to a new regular file through a temporary file beside it and a rename, so that
// nothing half written is ever left at the path.
bool writeWhole(const std::filesystem::path& path, const std::string& text)
{
    struct stat existing { };
    if (lstat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) return false;
    auto temporary = path;
    temporary += ".partial-XXXXXX";
    std::string name = temporary.string();
    const int descriptor = mkstemp(name.data());
    if (descriptor < 0) return false;
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t count = ::write(descriptor, text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        written += std::size_t(count);
    }
    const bool whole = written == text.size() && fsync(descriptor) == 0;
    const bool closed = close(descriptor) == 0;
    if (!whole || !closed || std::rename(name.c_str(), path.c_str()) != 0) {
        unlink(name.c_str());
        return false;
    }
    return true;
}

int reportCommand(int argc, char** argv)
{
    static const option longOptions[] = {{"runs", required_argument, nullptr, 'r'},
        {"out", required_argument, nullptr, 'o'}, {"help", no_argument, nullptr, 'h'}, {nullptr, 0, nullptr, 0}};
    Parsed parsed;
    if (auto status = parse(argc, argv, longOptions, reportUsage, parsed)) return *status;
    if (parsed.help) {
        std::cout << reportUsage;
        return exitRan;
    }
    std::optional<std::string> runs;
    std::optional<std::string> out;
    for (const auto& [option, value] : parsed.options)
        (option == 'r' ? runs : out) = value;
    if (!runs) return usageError("The report needs --runs TABLE.", reportUsage);

    const auto text = readWhole(*runs);
    if (!text) {
        std::cerr << "glanceway-eval: The runs table " << *runs << " could not be read.\n";
        return exitFailed;
    }
    const auto table = CSV::parse(*text);
    if (table.empty()) {
        std::cerr << "glanceway-eval: The runs table " << *runs << " has no header.\n";
        return exitFailed;
    }
    std::vector<EvalRow> rows;
    std::vector<std::size_t> skipped;
    for (std::size_t position = 1; position < table.size(); ++position) {
        if (auto row = EvalRow::read(table[position], table.front()))
            rows.push_back(std::move(*row));
        else
            skipped.push_back(position + 1);
    }
    if (!skipped.empty()) {
        std::cerr << "glanceway-eval: In " << *runs << " the rows";
        for (const auto position : skipped)
            std::cerr << " " << position;
        std::cerr << " (the header is row 1) do not read and are left out.\n";
    }
    const std::string report = EvalReport::markdown(rows) + "\n";
    if (!out) {
        std::cout << report;
        return exitRan;
    }
    if (!writeWhole(*out, report)) {
        std::cerr << "glanceway-eval: The report could not be written to " << *out << ".\n";
        return exitFailed;
    }
    return exitRan;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) return usageError("A command is needed.", overview);
    const std::string_view command = argv[1];
    if (command == "--help" || command == "-h" || command == "help") {
        std::cout << overview;
        return exitRan;
    }
    if (command == "machine") return machineCommand(argc - 1, argv + 1);
    if (command == "report") return reportCommand(argc - 1, argv + 1);
    return usageError("The command \"" + std::string(command) + "\" is unknown.", overview);
}
