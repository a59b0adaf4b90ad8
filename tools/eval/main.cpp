/*
 * A command-line tool that runs language model backends over a corpus, reports on the resulting
 * table, scores media answers and describes the computer. main picks the command and hands it the
 * arguments from its name onwards, and each command sends them through the same parse before it
 * touches a file. Run is the heart: it reads and checks its inputs, opens runs.csv for appending,
 * then works through document, backend and mode, writing a summary file and one row at a time. A
 * failure inside that loop becomes the row's error and the run goes on, while a signal stops it
 * through a shared stop token. Results go to standard output or files, messages and progress to
 * standard error.
 */
#include "BrevitorKit/Common/UUID.h"
#include "BrevitorKit/Concurrency/Cancellation.h"
#include "BrevitorKit/Eval/CSV.h"
#include "BrevitorKit/Eval/EvalCorpus.h"
#include "BrevitorKit/Eval/EvalError.h"
#include "BrevitorKit/Eval/EvalPaths.h"
#include "BrevitorKit/Eval/EvalReport.h"
#include "BrevitorKit/Eval/EvalRow.h"
#include "BrevitorKit/Eval/Judge.h"
#include "BrevitorKit/Eval/Machine.h"
#include "BrevitorKit/Eval/MediaEvalManifest.h"
#include "BrevitorKit/Eval/MediaEvalScoring.h"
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
#include <map>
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

// Also the status of a run in which rows failed: such failures are recorded in the table and do
// not change how the command ends.
constexpr int exitRan = 0;
constexpr int exitFailed = 1;
constexpr int exitUsage = 2;
// The number shells report for a program ended by Ctrl-C, 128 + 2. It is used for SIGTERM too.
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

// The defaults named here are set a second time as initial values in runCommand, so both places
// have to change together.
constexpr const char* runUsage
    = "Usage: glanceway-eval run --corpus MANIFEST --backends CONFIGS [--backend ID]... [--mode packed|strict]...\n"
      "                          [--style S] [--max-output-tokens N] [--prices FILE] [--judge ID] [--out FOLDER]\n"
      "Summarises every document of the corpus with each chosen backend in each mode, one at a time, and\n"
      "appends one row per summary to FOLDER/runs.csv (FOLDER is the working folder unless given).\n"
      "Defaults: every configuration, mode packed, style chapters, 16000 output tokens.\n"
      "Keys are read only from the environment variables that the configurations name.\n";

// Returns the status so that a caller can print and leave in one statement.
int usageError(const std::string& sentence, const char* usage)
{
    std::cerr << "glanceway-eval: " << sentence << "\n" << usage;
    return exitUsage;
}

// The whole of a regular file; none when it cannot be read.
std::optional<std::string> readWhole(const std::string& path)
{
    // With an error code this returns false for a missing path instead of throwing. It also keeps
    // folders out, which a file stream may open without complaint.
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
    // Each entry pairs the option's letter from the table with its value, in the order given.
    // Repeated options are all kept, and the commands decide what a repetition means.
    std::vector<std::pair<int, std::string>> options;
    // Only noted while parsing goes on, so an unknown option after --help is still a usage error.
    bool help = false;
};

// Shared by the four commands, which differ only in their option table and usage text. Values are
// copied into strings, so nothing in the result depends on getopt's global variables later.
std::optional<int> parse(int argc, char** argv, const option* longOptions, const char* usage, Parsed& parsed)
{
    // getopt_long keeps its position in globals. Starting at 1 skips the command name, which the
    // callers pass as argv[0].
    optind = 1;
    // Silences getopt's own messages; usageError prints one in the tool's wording instead.
    opterr = 0;
    while (true) {
        int index = 0;
        // The plus sign stops at the first argument that is no option, instead of moving such
        // arguments to the end. The h makes -h work like --help.
        const int chosen = getopt_long(argc, argv, "+h", longOptions, &index);
        if (chosen == -1) break;
        if (chosen == 'h') {
            parsed.help = true;
            continue;
        }
        if (chosen == '?' || chosen == ':') {
            // optind has already moved past the faulty option, so the one before it is named: for
            // "report --runs" that is "--runs".
            const std::string given = optind > 0 && optind <= argc ? argv[optind - 1] : "";
            return usageError("The option \"" + given + "\" is unknown or lacks its value.", usage);
        }
        parsed.options.emplace_back(chosen, optarg != nullptr ? optarg : "");
    }
    // Commands take options only, so a leftover word such as "extra" in "machine extra" is an
    // error.
    if (optind < argc) return usageError("The argument \"" + std::string(argv[optind]) + "\" is not expected.", usage);
    return std::nullopt;
}

int machineCommand(int argc, char** argv)
{
    // The letter 'h' is what parse looks for, so each table must map help to it and use it for
    // nothing else. The entry of zeros ends the table for getopt_long.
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
    // lstat does not follow links, so a link at the path is refused like a folder or a device. A
    // path where nothing exists goes through, and a regular file there is replaced by the rename.
    if (lstat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) return false;
    auto temporary = path;
    // The temporary file sits in the same folder because rename works only within one file system.
    // The six X at the end are required by mkstemp.
    temporary += ".partial-XXXXXX";
    // A writable copy, since mkstemp puts the name it chose into this buffer. The same buffer is
    // needed later for the rename or the removal.
    std::string name = temporary.string();
    const int descriptor = mkstemp(name.data());
    if (descriptor < 0) return false;
    std::size_t written = 0;
    // write may take only a part of the text, so the loop continues from what was accepted. An
    // interrupted call is repeated; any other error, or a call that takes nothing, ends the loop
    // with written short of the size, which counts as failure below.
    while (written < text.size()) {
        const ssize_t count = ::write(descriptor, text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        written += std::size_t(count);
    }
    // Flushed to disk before the rename, so the final name does not come to stand for data that
    // was never stored.
    const bool whole = written == text.size() && fsync(descriptor) == 0;
    // Closed whether or not the writing worked, and checked, because some errors are reported only
    // at this point.
    const bool closed = close(descriptor) == 0;
    // On any failure the temporary file is removed and whatever was at the path before stays
    // untouched.
    if (!whole || !closed || std::rename(name.c_str(), path.c_str()) != 0) {
        unlink(name.c_str());
        return false;
    }
    return true;
}

// Turns a runs table into the Markdown report. Rows that do not parse are listed on standard error
// and left out, and the command still ends with 0; only an unreadable table, a table without a
// header or a failed write ends it with 1.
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
    // Help never enters the options, so a letter other than 'r' can only be 'o'. A third option
    // would need a real switch here. If an option is repeated, the last value wins.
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
    // Starts behind the header, which is handed to each read so that the fields can be matched
    // against it.
    for (std::size_t position = 1; position < table.size(); ++position) {
        if (auto row = EvalRow::read(table[position], table.front()))
            rows.push_back(std::move(*row));
        else
            skipped.push_back(position + 1);
    }
    if (!skipped.empty()) {
        // Positions were stored plus one to count the header as row 1, as a person sees the file:
        // index 2 is reported as row 3.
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

// A file name part for an id: bytes outside [A-Za-z0-9._-] and a leading "." percent-encoded,
// so names never hold "/", are never "." or "..", and distinct ids give distinct names. A name
// too long is cut and ends in "~" (which the encoding never leaves bare) and a hash of the id.
std::string safeName(std::string_view id)
{
    // Leaves room under the usual limit of 255 bytes for what is added later: ".md" and the 15
    // characters of writeWhole's temporary suffix make 218 at most.
    constexpr std::size_t longest = 200;
    // A bare "%" cannot come from the encoding, where two hex digits follow each percent sign, so
    // the empty id does not clash with another.
    if (id.empty()) return "%";
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string name;
    for (std::size_t index = 0; index < id.size(); ++index) {
        // Unsigned, because a plain char may be negative for bytes from 128 on, and the shift
        // below would then give a negative index.
        const auto byte = static_cast<unsigned char>(id[index]);
        // The percent sign is not in this list and is itself encoded, which keeps ids distinct:
        // "a/b" gives a%2Fb while "a%2Fb" gives a%252Fb. A "." is kept except at the start, so
        // ".." gives "%2E.".
        const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9')
            || byte == '_' || byte == '-' || (byte == '.' && index > 0);
        if (plain) {
            name += char(byte);
        } else {
            name += '%';
            // High half first: "/" is 0x2F and becomes %2F.
            name += hex[byte >> 4];
            name += hex[byte & 0xF];
        }
    }
    if (name.size() <= longest) return name;
    // Runs over the whole id and not the cut name, so ids that differ only behind the cut still
    // get different digits. Unsigned arithmetic wraps at 64 bits, and without a random seed the
    // same id gives the same name in each run.
    std::uint64_t hash = 14695981039346656037ull;
    for (const char byte : id)
        hash = (hash ^ static_cast<unsigned char>(byte)) * 1099511628211ull;
    // Sixteen hex digits and the terminating zero.
    char digits[17];
    std::snprintf(digits, sizeof(digits), "%016llx", static_cast<unsigned long long>(hash));
    // 200 - 17 = 183 characters remain, and "~" with 16 digits brings the name back to 200. The
    // cut may split an escape: a "%" at index 181 has just one digit left, so it is dropped with
    // that digit, while one at index 180 is complete and stays.
    auto cut = name.substr(0, longest - 17);
    // Never end inside an escape.
    if (const auto escape = cut.rfind('%'); escape != std::string::npos && escape + 3 > cut.size()) cut.erase(escape);
    return cut + "~" + digits;
}

// UTC in the form 2026-01-02T03:04:05Z. gmtime_r fills a local struct, so no static buffer is
// shared with other threads.
std::string utcNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm parts {};
    gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

// A row's failure in a sentence of the command's own.
class RowFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Sees every call the summariser makes, also in runs that fail.
class CountingBackend : public LLMBackend {
public:
    // Wraps a backend that the rows share. A new wrapper is made for each row, so the count starts
    // at zero each time.
    explicit CountingBackend(std::shared_ptr<LLMBackend> inner)
        : inner_(std::move(inner))
    {
    }
    std::string name() const override { return inner_->name(); }
    std::int64_t contextTokens() const override { return inner_->contextTokens(); }
    LLMResponse complete(const LLMRequest& request, std::stop_token token) override
    {
        // Counted before the call is passed on, so a call that throws is included.
        ++calls_;
        return inner_->complete(request, std::move(token));
    }
    std::int64_t calls() const { return calls_; }

private:
    std::shared_ptr<LLMBackend> inner_;
    // Atomic so that calls from several threads would all be counted.
    std::atomic<std::int64_t> calls_ = 0;
};

// Ctrl-C and SIGTERM, read through a signalfd on a thread of its own, stop the token.
class Interruption {
public:
    // Must be created before threads that should not receive these signals, because a new thread
    // inherits the signal mask of the one that starts it.
    Interruption()
    {
        sigset_t signals;
        sigemptyset(&signals);
        sigaddset(&signals, SIGINT);
        sigaddset(&signals, SIGTERM);
        // A signalfd delivers only signals that are blocked; left unblocked, SIGINT and SIGTERM
        // would end the process at once. Blocked before the watcher starts, so that thread has the
        // same mask.
        pthread_sigmask(SIG_BLOCK, &signals, nullptr);
        signals_ = signalfd(-1, &signals, SFD_CLOEXEC);
        // Lets the destructor wake the watcher, which otherwise sleeps without a time limit.
        done_ = eventfd(0, EFD_CLOEXEC);
        // Started last, when both descriptors that it polls are set.
        watcher_ = std::thread([this] { watch(); });
    }
    // The order matters: wake the watcher, wait for its end, and only then close the descriptors
    // that it polls. Skipping the join would leave a running thread behind its destroyed object,
    // and destroying a joinable std::thread ends the program.
    ~Interruption()
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(done_, &one, sizeof(one));
        watcher_.join();
        close(signals_);
        close(done_);
    }
    std::stop_token token() const { return source_.get_token(); }
    // True from the first signal on; nothing resets it.
    bool interrupted() const { return source_.stop_requested(); }

private:
    void watch()
    {
        // Waits for a signal or for the destructor's wake-up, whichever comes first.
        pollfd watched[2] = {{signals_, POLLIN, 0}, {done_, POLLIN, 0}};
        while (true) {
            if (poll(watched, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            // Looked at first, so the destructor is not held up by a signal that arrives at the
            // same moment.
            if (watched[1].revents != 0) return;
            if (watched[0].revents != 0) {
                signalfd_siginfo information {};
                // Takes the signal off the descriptor. Left there, it would make each following
                // poll return at once and the loop would spin.
                [[maybe_unused]] const auto count = ::read(signals_, &information, sizeof(information));
                // The thread keeps watching afterwards, so a second Ctrl-C is consumed here as
                // well and changes nothing; asking for a stop twice has no further effect.
                source_.request_stop();
            }
        }
    }
    int signals_ = -1;
    int done_ = -1;
    std::stop_source source_;
    std::thread watcher_;
};

// The counterpart of usageError for well-formed arguments whose work could not be done: it prints
// no usage text and returns status 1.
int failure(const std::string& sentence)
{
    std::cerr << "glanceway-eval: " << sentence << "\n";
    return exitFailed;
}

// The model recorded in the row and looked up in the price table. When neither the configuration
// nor the kind gives one, the row has no model and therefore no cost.
std::optional<std::string> defaultModel(const BackendConfig& config)
{
    if (config.model) return config.model;
    if (config.kind == BackendConfig::Kind::anthropic) return std::string(AnthropicBackend::defaultModel);
    return std::nullopt;
}

// Makes a folder and its parents. The folder itself must be a real folder, never a link; the
// folders above it may be reached through links, as home folders often are.
bool makeFolders(std::filesystem::path folder)
{
    // "out/" ends in an empty part, and lstat on a name with a slash at the end would follow a
    // link. Dropping that part makes the check see the link itself. The root folder has no
    // relative part and is left as it is.
    if (!folder.has_filename() && folder.has_relative_path()) folder = folder.parent_path();
    std::filesystem::path made;
    // Counted down in the loop to recognise the last part, which alone falls under the stricter
    // rule.
    std::size_t remaining = std::size_t(std::distance(folder.begin(), folder.end()));
    for (const auto& part : folder) {
        made /= part;
        const bool last = --remaining == 0;
        struct stat existing { };
        // For a/b/c this looks at a and a/b with stat, which follows links, and at a/b/c with
        // lstat, which does not. Anything other than a folder on the way ends the attempt.
        if ((last ? lstat(made.c_str(), &existing) : stat(made.c_str(), &existing)) == 0) {
            if (!S_ISDIR(existing.st_mode)) return false;
            continue;
        }
        // Reached only when the look-up failed. Folders made before a failure are not removed
        // again.
        if (mkdir(made.c_str(), 0755) != 0) return false;
    }
    return true;
}

// Works in four steps whose order matters: parse the options, load and check the configurations,
// judge, corpus and prices, prepare the folder and the table, then run the loop. Until the third
// step a mistake leaves no trace on disk. From the loop on, a failed summary is a row and not an
// end; only a signal or a table that cannot be written stops the run early.
int runCommand(int argc, char** argv)
{
    static const option longOptions[]
        = {{"corpus", required_argument, nullptr, 'c'}, {"backends", required_argument, nullptr, 'b'},
            {"backend", required_argument, nullptr, 'i'}, {"mode", required_argument, nullptr, 'm'},
            {"style", required_argument, nullptr, 's'}, {"max-output-tokens", required_argument, nullptr, 'n'},
            {"prices", required_argument, nullptr, 'p'}, {"judge", required_argument, nullptr, 'j'},
            {"out", required_argument, nullptr, 'o'}, {"help", no_argument, nullptr, 'h'}, {nullptr, 0, nullptr, 0}};
    Parsed parsed;
    if (auto status = parse(argc, argv, longOptions, runUsage, parsed)) return *status;
    if (parsed.help) {
        std::cout << runUsage;
        return exitRan;
    }
    std::optional<std::string> corpusPath, configsPath, pricesPath, judgeID;
    std::filesystem::path out = ".";
    std::vector<std::string> chosenIDs;
    std::vector<Chunker::Mode> modes;
    SummaryStyle style = SummaryStyle::chapters;
    // The limit for one summary unless --max-output-tokens is given; the usage text repeats the
    // number.
    std::int64_t maxOutputTokens = 16000;
    for (const auto& [option, value] : parsed.options) {
        switch (option) {
        case 'c': corpusPath = value; break;
        case 'b': configsPath = value; break;
        case 'i': chosenIDs.push_back(value); break;
        case 'p': pricesPath = value; break;
        case 'j': judgeID = value; break;
        case 'o': out = value; break;
        case 'm':
            // Modes add up in the order given. The default is filled in only after all options are
            // read, so --mode strict alone does not run packed as well.
            if (value == "packed")
                modes.push_back(Chunker::Mode::packed);
            else if (value == "strict")
                modes.push_back(Chunker::Mode::strict);
            else
                return usageError("The mode \"" + value + "\" is neither packed nor strict.", runUsage);
            break;
        case 's':
            if (auto named = summaryStyle(value))
                style = *named;
            else
                return usageError("The style \"" + value + "\" is unknown.", runUsage);
            break;
        // The braces give the variables a scope of their own, which C++ requires before further
        // labels could follow.
        case 'n': {
            char* end = nullptr;
            errno = 0;
            const long long number = std::strtoll(value.c_str(), &end, 10);
            // strtoll leaves end at the first character it did not use, so "12x" is refused, and
            // errno reveals a number too large for the type. The empty value needs its own test,
            // because there end already points at the terminating zero. "0" fails the last
            // condition.
            if (value.empty() || *end != '\0' || errno != 0 || number < 1)
                return usageError("The output limit \"" + value + "\" is no positive whole number.", runUsage);
            maxOutputTokens = number;
            break;
        }
        }
    }
    if (!corpusPath || !configsPath)
        return usageError("The run needs --corpus MANIFEST and --backends CONFIGS.", runUsage);
    // Fills in the default, so the loops below have at least one mode.
    if (modes.empty()) modes.push_back(Chunker::Mode::packed);

    // Every input is read and checked before anything is written.
    std::vector<BackendConfig> configs;
    {
        const auto text = readWhole(*configsPath);
        if (!text) return failure("The configurations file " + *configsPath + " could not be read.");
        try {
            const auto array = nlohmann::json::parse(*text);
            if (!array.is_array()) return failure("The configurations file " + *configsPath + " holds no JSON array.");
            std::set<std::string> seen;
            for (const auto& object : array) {
                auto config = BackendConfig::fromJSON(object);
                // Ids must be unique: configNamed returns the first match, and the id names the
                // rows and the summary folder, where two equal ones would mix.
                if (!seen.insert(config.id).second)
                    return failure(
                        "The configurations file " + *configsPath + " names the id \"" + config.id + "\" twice.");
                configs.push_back(std::move(config));
            }
        } catch (const nlohmann::json::exception&) {
            return failure("The configurations file " + *configsPath + " is not JSON.");
        } catch (const BackendConfigDecodingError& error) {
            return failure("The configurations file " + *configsPath + " holds a bad configuration: " + error.what());
        }
    }
    // Returns a pointer into configs, or null when the id is unknown. It serves both the chosen
    // backends and the judge.
    const auto configNamed = [&](const std::string& id) -> const BackendConfig* {
        for (const auto& config : configs)
            if (config.id == id) return &config;
        return nullptr;
    };
    // Holds pointers into configs, so configs must not grow or shrink from here on; a reallocation
    // would leave them dangling.
    std::vector<const BackendConfig*> chosen;
    if (chosenIDs.empty()) {
        for (const auto& config : configs)
            chosen.push_back(&config);
    } else {
        for (const auto& id : chosenIDs) {
            const auto* config = configNamed(id);
            if (config == nullptr)
                return failure("The configurations file " + *configsPath + " has no backend \"" + id + "\".");
            // Naming the same backend twice runs it once. Comparing pointers is enough because
            // each id belongs to one configuration.
            if (std::find(chosen.begin(), chosen.end(), config) == chosen.end()) chosen.push_back(config);
        }
    }
    // Happens when the file holds an empty array and no --backend is given.
    if (chosen.empty()) return failure("The configurations file " + *configsPath + " selects no backend.");

    std::optional<Judge> judge;
    if (judgeID) {
        // The judge may be any configuration in the file, whether or not it is also chosen as a
        // backend.
        const auto* config = configNamed(*judgeID);
        if (config == nullptr)
            return failure("The configurations file " + *configsPath + " has no judge \"" + *judgeID + "\".");
        // Refused before the backend is made and before the output folder exists, so a wrong
        // choice leaves nothing behind.
        if (config->kind == BackendConfig::Kind::proxy)
            return failure("The judge \"" + *judgeID + "\" in " + *configsPath
                + " is the Glanceway server, which grades nothing; choose another backend.");
        try {
            // Made up front: a judge that cannot be built ends the run here, whereas a chosen
            // backend that cannot be built only fails its own rows.
            judge.emplace(std::shared_ptr<LLMBackend>(config->makeBackend(processEnvironment)));
        } catch (const std::exception& error) {
            return failure("The judge \"" + *judgeID + "\" in " + *configsPath
                + " could not be made: " + UserMessage::text(error));
        }
    }

    std::optional<EvalCorpus> corpus;
    try {
        corpus.emplace(EvalCorpus::load(*corpusPath));
    } catch (const std::exception& error) {
        return failure("The corpus manifest " + *corpusPath + " could not be read: " + error.what());
    }
    // Stays empty without --prices, and then no row gets a cost.
    std::optional<PriceTable> prices;
    if (pricesPath) {
        try {
            prices = PriceTable::load(*pricesPath);
        } catch (const std::exception& error) {
            return failure("The price file " + *pricesPath + " could not be read: " + error.what());
        }
    }

    const auto outText = out.string();
    // The first step that changes the disk; the inputs named on the command line have been read by
    // now.
    if (!makeFolders(out)) return failure("The output folder " + outText + " is no folder that can be written.");
    const auto tablePath = out / "runs.csv";
    const auto tableText = tablePath.string();
    struct stat existing { };
    // Stays true for a missing table and for one without any row. Both need the header, while a
    // table that already has it gets rows only.
    bool fresh = true;
    // lstat again, so a link named runs.csv is refused even when it leads to a regular file.
    if (lstat(tablePath.c_str(), &existing) == 0) {
        if (!S_ISREG(existing.st_mode)) return failure("The runs table " + tableText + " is not a regular file.");
        const auto text = readWhole(tableText);
        if (!text) return failure("The runs table " + tableText + " could not be read.");
        const auto table = CSV::parse(*text);
        if (!table.empty()) {
            // The header must match exactly, because rows are appended by position and would land
            // under the wrong columns of another table.
            if (table.front() != EvalRow::header)
                return failure("The runs table " + tableText + " has a header of another kind, so nothing is added.");
            fresh = false;
        }
    }
    // O_APPEND puts each write at the current end of the file. O_NOFOLLOW repeats the refusal of
    // links at the moment of opening, in case the path changed after the look above.
    const int tableFile = open(tablePath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (tableFile < 0) return failure("The runs table " + tableText + " could not be opened for writing.");
    // Returns false when a line could not be written in full. It uses the open descriptor by
    // reference, so it must not be called after the close.
    const auto writeLine = [&](const std::string& line) {
        // One write per whole line, so a stopped run never leaves a partial row.
        std::size_t written = 0;
        while (written < line.size()) {
            const ssize_t count = ::write(tableFile, line.data() + written, line.size() - written);
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) return false;
            written += std::size_t(count);
        }
        return true;
    };
    if (fresh && !writeLine(CSV::line(EvalRow::header))) {
        close(tableFile);
        return failure("The runs table " + tableText + " could not be written.");
    }

    // Created only now, so Ctrl-C while the inputs are read ends the process in the ordinary way.
    // From here on a signal only stops the token. Its destructor ends the watcher thread on each
    // way out of the function.
    Interruption interruption;
    const auto token = interruption.token();
    // One id for the whole run. It stands in each row and is the first folder below summaries, so
    // a repeated run does not overwrite earlier texts.
    const std::string runID = UUID::random().uuidString();
    const std::string machine = Machine::describe();

    // Holds either a backend or the reason why there is none.
    struct Built {
        std::shared_ptr<LLMBackend> backend;
        std::optional<std::string> failure;
    };
    // Runs parallel to chosen: built[index] belongs to chosen[index]. A failure must therefore add
    // an entry too, or the later ones would shift.
    std::vector<Built> built;
    for (const auto* config : chosen) {
        try {
            built.push_back({std::shared_ptr<LLMBackend>(config->makeBackend(processEnvironment)), std::nullopt});
        } catch (const std::exception& error) {
            built.push_back({nullptr, UserMessage::text(error)});
        }
    }

    int status = exitRan;
    for (const auto& document : corpus->documents) {
        // The status in the condition carries an interruption outwards: the break below leaves
        // only the loop over the modes, this test then ends the backends, and the check after it
        // ends the documents.
        for (std::size_t index = 0; index < chosen.size() && status == exitRan; ++index) {
            const auto& config = *chosen[index];
            for (const auto mode : modes) {
                // Looked at before each summary, so a signal that came between two calls starts no
                // further work.
                if (interruption.interrupted()) {
                    status = exitInterrupted;
                    break;
                }
                const std::string modeName = mode == Chunker::Mode::packed ? "packed" : "strict";
                const auto model = defaultModel(config);
                // Starts as an empty result that is filled in step by step, so a failure at any
                // point still leaves a row that can be written. The arguments go by position and
                // follow the order of the table's columns.
                EvalRow row(runID, utcNow(), machine, config.id, model, document.id, document.kind, 0, modeName, 0, 0,
                    0, std::nullopt, std::nullopt, std::nullopt, false, std::nullopt, std::nullopt, std::nullopt,
                    std::nullopt, "");
                const auto start = std::chrono::steady_clock::now();
                // Declared outside the try block so that the number of calls can be read after a
                // failure. It stays null when the failure came before the wrapper was made.
                std::shared_ptr<CountingBackend> counting;
                try {
                    // Throws for a document that cannot be read, before any backend is involved.
                    const auto text = corpus->text(document);
                    row.docTokens = TokenEstimate::tokens(text);
                    // Raised after the text was read, so the row of a backend that could not be
                    // made still tells the size of its document.
                    if (built[index].failure) throw RowFailure(*built[index].failure);
                    counting = std::make_shared<CountingBackend>(built[index].backend);
                    const Chunker chunker(
                        *counting, Chunker::defaultReservedTokens, Chunker::defaultMaxChunkTokens, 100, mode);
                    const MapReduceBrevitor brevitor(counting, chunker, style, maxOutputTokens);
                    bool first = true;
                    const auto result = brevitor.summarize(
                        text,
                        [&](const SummaryProgress& progress) {
                            // Only the total of the first progress report is kept; later reports
                            // do not change it.
                            if (first) row.chunks = progress.total();
                            first = false;
                        },
                        token);
                    // Taken before the summary is saved and graded, so the time covers reading and
                    // summarising but neither the disk nor the judge.
                    row.latencySeconds
                        = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                    // A text that fits one chunk is summarised in one call, without progress.
                    if (first) row.chunks = std::int64_t(chunker.chunks(text).size());
                    // Read from the wrapper and not from the result, so failed rows can be given a
                    // number in the same way below.
                    row.calls = counting->calls();
                    row.inputTokens = result.inputTokens;
                    row.outputTokens = result.outputTokens;
                    row.truncated = result.truncated;
                    // Needs a price file and a known model; without either the cost stays empty,
                    // which is not the same as zero.
                    if (prices && model) row.costUSD = prices->cost(*model, result.usages);
                    // Each id is encoded by itself, so the slashes in the path are only those put
                    // here. Document "a/b" ends in a%2Fb.md, while the row keeps the id as it is.
                    const auto relative = std::filesystem::path("summaries") / safeName(runID) / safeName(config.id)
                        / modeName / (safeName(document.id) + ".md");
                    // A summary that cannot be saved fails the row, even though the model's answer
                    // arrived.
                    if (!makeFolders(out / relative.parent_path()) || !writeWhole(out / relative, result.text))
                        throw RowFailure("The summary could not be written to " + (out / relative).string() + ".");
                    // Set only after the file is in place, and relative to the output folder, so
                    // the folder can be moved as a whole.
                    row.summaryPath = relative.string();
                    if (judge) {
                        try {
                            // A failed grading does not fail the summary: the row keeps its text
                            // and path, has no score, and carries the reason in the notes.
                            const auto verdict = judge->grade(text, result.text, token);
                            row.judgeScore = verdict.score;
                            row.judgeNotes = verdict.notes;
                        } catch (const std::exception& error) {
                            // Passed on to the handlers of the outer block. Swallowed here, it
                            // would put a row for a stopped run into the table with the
                            // interruption as its note.
                            if (isCancellation(error, token)) throw;
                            row.judgeNotes = UserMessage::text(error);
                        }
                    }
                } catch (const EvalError& error) {
                    // These two kinds of error already hold a sentence meant for the reader, so it
                    // is taken as it stands. Others are turned into one by UserMessage::text
                    // further down.
                    row.error = error.what();
                } catch (const RowFailure& error) {
                    row.error = error.what();
                } catch (const std::exception& error) {
                    // Once a signal has come, any error of this kind counts as the interruption,
                    // whatever it says, since a broken call may surface in many forms. The break
                    // skips the write below, so the summary in progress leaves no row.
                    if (interruption.interrupted() || isCancellation(error, token)) {
                        status = exitInterrupted;
                        break;
                    }
                    row.error = UserMessage::text(error);
                }
                // Brings a failed row into one shape, whichever step failed: time up to the
                // failure, calls made so far, and no path, score, notes or cost. Values reached
                // earlier, such as the document's tokens, stay.
                if (row.error) {
                    row.latencySeconds
                        = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                    row.calls = counting ? counting->calls() : 0;
                    row.summaryPath.clear();
                    row.judgeScore.reset();
                    row.judgeNotes.reset();
                    row.costUSD.reset();
                }
                // Without a table the results of further calls would be lost, so this failure ends
                // the whole run.
                if (!writeLine(CSV::line(row.fields()))) {
                    close(tableFile);
                    return failure("The runs table " + tableText + " could not be written.");
                }
                // Printed after the write, so a line on the screen means that the row is in the
                // table.
                std::cerr << document.id << " · " << config.id << " · " << modeName << ": "
                          << (row.error ? "failed: " + *row.error : std::string("done")) << "\n";
            }
        }
        if (status != exitRan) break;
    }
    close(tableFile);
    if (status == exitInterrupted)
        std::cerr << "glanceway-eval: Stopped; the rows written so far stay in " << tableText << ".\n";
    // Failed rows do not matter here; the status is either 0 or that of an interruption.
    return status;
}

constexpr const char* mediaUsage = "Usage: glanceway-eval media --manifest MANIFEST --texts FOLDER\n"
                                   "Scores the texts written about each clip, FOLDER/<clip id>.md or .txt, against\n"
                                   "the clip's questions, and prints a Markdown table.\n";

// A cell of a Markdown table: bars and line ends would break the row.
std::string cell(std::string_view text)
{
    // "a|b" becomes "a\|b". Each line end character becomes one space, so a carriage return with a
    // line feed gives two.
    std::string escaped;
    for (const char character : text) {
        if (character == '|')
            escaped += "\\|";
        else if (character == '\n' || character == '\r')
            escaped += ' ';
        else
            escaped += character;
    }
    return escaped;
}

// Gives "1/2 (50.0 %)" for one answer out of two, and a dash when the kind is missing or has no
// percentage.
std::string tallyCell(
    const std::map<MediaEvalQuestion::Kind, MediaEvalScoring::Tally>& tallies, MediaEvalQuestion::Kind kind)
{
    const auto found = tallies.find(kind);
    if (found == tallies.end() || !found->second.percent()) return "–";
    char text[96];
    // The casts match %lld whatever width the counters have, and %% prints a single percent sign.
    // The result is bounded by the buffer's size.
    std::snprintf(text, sizeof(text), "%lld/%lld (%.1f %%)", static_cast<long long>(found->second.answered),
        static_cast<long long>(found->second.asked), *found->second.percent());
    return text;
}

// Adds counts, so a sum weighs each question equally: 0/1 and 1/1 make 1/2. A kind not yet present
// is created by the index operator before it is added to.
void addTallies(std::map<MediaEvalQuestion::Kind, MediaEvalScoring::Tally>& into,
    const std::map<MediaEvalQuestion::Kind, MediaEvalScoring::Tally>& more)
{
    for (const auto& [kind, tally] : more) {
        into[kind].answered += tally.answered;
        into[kind].asked += tally.asked;
    }
}

// Scores each clip's text against its questions and collects the same tallies three times: for the
// clip's line, for its category and for the total. Clips without a usable path or text are
// reported and left out of all three.
int mediaCommand(int argc, char** argv)
{
    static const option longOptions[] = {{"manifest", required_argument, nullptr, 'm'},
        {"texts", required_argument, nullptr, 't'}, {"help", no_argument, nullptr, 'h'}, {nullptr, 0, nullptr, 0}};
    Parsed parsed;
    if (auto status = parse(argc, argv, longOptions, mediaUsage, parsed)) return *status;
    if (parsed.help) {
        std::cout << mediaUsage;
        return exitRan;
    }
    std::optional<std::string> manifestPath, textsPath;
    // As in reportCommand, only two letters can arrive here, so anything but 'm' is the texts
    // folder.
    for (const auto& [option, value] : parsed.options)
        (option == 'm' ? manifestPath : textsPath) = value;
    if (!manifestPath || !textsPath)
        return usageError("The media score needs --manifest MANIFEST and --texts FOLDER.", mediaUsage);

    std::optional<MediaEvalManifest> manifest;
    try {
        manifest = MediaEvalManifest::load(*manifestPath);
    } catch (const std::exception& error) {
        return failure("The media manifest " + *manifestPath + " could not be read: " + error.what());
    }
    std::error_code error;
    if (!std::filesystem::is_directory(*textsPath, error))
        return failure("The texts folder " + *textsPath + " is no folder.");
    // Clip paths are judged relative to the manifest's own folder.
    const auto manifestFolder = std::filesystem::path(*manifestPath).parent_path();

    using Tallies = std::map<MediaEvalQuestion::Kind, MediaEvalScoring::Tally>;
    // A vector and not a map, so that categories are printed in the order in which they first
    // appear among the scored clips.
    std::vector<std::pair<std::string, Tallies>> categories;
    Tallies all;
    std::string table = "| Clip | Category | Picture | Sound |\n|---|---|---|---|\n";
    for (const auto& clip : manifest->clips) {
        // Only whether a path results matters; the media file itself is not opened here.
        if (!MediaEvalManifest::clipFile(clip, manifestFolder)) {
            std::cerr << "glanceway-eval: The clip \"" << clip.id << "\" in " << *manifestPath
                      << " names a file outside its folder and is skipped.\n";
            continue;
        }
        std::optional<std::string> text;
        // .md is preferred and .txt is tried only if that gave no text. The file name is the
        // encoded id, the same encoding that the run command uses for its summaries, so the clip
        // "a/talk" is looked up as a%2Ftalk.md.
        for (const char* extension : {".md", ".txt"}) {
            if (const auto file = EvalPaths::resolve(*textsPath, safeName(clip.id) + extension))
                text = readWhole(file->string());
            if (text) break;
        }
        // An empty file is still a text and gets scored; only a missing or unreadable one is
        // skipped.
        if (!text) {
            std::cerr << "glanceway-eval: The clip \"" << clip.id << "\" has no text in " << *textsPath
                      << " and is skipped.\n";
            continue;
        }
        const auto tallies = MediaEvalScoring::tally(clip.questions, *text);
        table += "| " + cell(clip.id) + " | " + cell(clip.category) + " | "
            + tallyCell(tallies, MediaEvalQuestion::Kind::picture) + " | "
            + tallyCell(tallies, MediaEvalQuestion::Kind::sound) + " |\n";
        addTallies(all, tallies);
        // A linear search through the categories seen so far. A new one is added at the end, and
        // insert returns its position, so the line after it works in both cases.
        auto category = std::find_if(
            categories.begin(), categories.end(), [&](const auto& entry) { return entry.first == clip.category; });
        if (category == categories.end()) category = categories.insert(categories.end(), {clip.category, {}});
        addTallies(category->second, tallies);
    }
    // The second table can be built only after all clips, when the sums are complete.
    table += "\n| Category | Picture | Sound |\n|---|---|---|\n";
    for (const auto& [name, tallies] : categories)
        table += "| " + cell(name) + " | " + tallyCell(tallies, MediaEvalQuestion::Kind::picture) + " | "
            + tallyCell(tallies, MediaEvalQuestion::Kind::sound) + " |\n";
    table += "| All | " + tallyCell(all, MediaEvalQuestion::Kind::picture) + " | "
        + tallyCell(all, MediaEvalQuestion::Kind::sound) + " |\n";
    // Printed in one piece at the end, apart from the notes about skipped clips, which went to
    // standard error as they arose.
    std::cout << table;
    return exitRan;
}

} // namespace

// Each command receives argc - 1 and argv + 1, so its own name takes the place of the program's
// name, which is what parse expects at index 0.
int main(int argc, char** argv)
{
    // Must come first, since the next line reads argv[1].
    if (argc < 2) return usageError("A command is needed.", overview);
    const std::string_view command = argv[1];
    if (command == "--help" || command == "-h" || command == "help") {
        std::cout << overview;
        return exitRan;
    }
    if (command == "machine") return machineCommand(argc - 1, argv + 1);
    if (command == "run") return runCommand(argc - 1, argv + 1);
    if (command == "media") return mediaCommand(argc - 1, argv + 1);
    if (command == "report") return reportCommand(argc - 1, argv + 1);
    return usageError("The command \"" + std::string(command) + "\" is unknown.", overview);
}
