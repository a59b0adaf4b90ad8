// Chunking texts of four classes at 1 MB and 10 MB, in both modes, against one sentence-break pass
// over the same text; and the peak heap that one chunking takes above the text. The targets: at
// most five sentence passes for every class, and a peak above the text of at most its size. The
// figures are printed at the end.
//
// Classes: a meeting transcript with a heading every 40 paragraphs; one sentence per line; one long
// punctuated paragraph; words with no punctuation and no line breaks (a raw pasted transcript).

#include "support/GeneratedText.h"
#include "BrevitorKit/Summary/Chunker.h"
#include "BrevitorKit/Platform/Text/UnicodeText.h"

#include <benchmark/benchmark.h>
#include <unicode/uclean.h>

#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <string>
#include <vector>

using namespace BrevitorKit;

// Every heap block of the program, ICU's included, is counted, so that the peak of one call shows.
namespace {

std::atomic<std::size_t> heapNow{0};
std::atomic<std::size_t> heapPeak{0};

void counted(void* block)
{
    if (!block) return;
    const std::size_t now = heapNow.fetch_add(malloc_usable_size(block), std::memory_order_relaxed)
        + malloc_usable_size(block);
    std::size_t peak = heapPeak.load(std::memory_order_relaxed);
    while (now > peak && !heapPeak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

void released(void* block)
{
    if (block) heapNow.fetch_sub(malloc_usable_size(block), std::memory_order_relaxed);
}

[[gnu::noinline]] void* allocated(std::size_t size, std::size_t alignment)
{
    void* block = alignment <= alignof(std::max_align_t) ? std::malloc(size ? size : 1)
                                                         : std::aligned_alloc(alignment, (std::max<std::size_t>(size, 1) + alignment - 1) / alignment * alignment);
    if (!block) throw std::bad_alloc();
    counted(block);
    return block;
}

// Out of line, so that the compiler does not pair the malloc behind `operator new` with a delete.
[[gnu::noinline]] void freed(void* block) noexcept
{
    released(block);
    std::free(block);
}

void* U_CALLCONV icuAlloc(const void*, size_t size)
{
    void* block = std::malloc(size);
    counted(block);
    return block;
}

void* U_CALLCONV icuRealloc(const void*, void* block, size_t size)
{
    released(block);
    void* moved = std::realloc(block, size);
    counted(moved ? moved : block);
    return moved;
}

void U_CALLCONV icuFree(const void*, void* block)
{
    released(block);
    std::free(block);
}

} // namespace

void* operator new(std::size_t size) { return allocated(size, alignof(std::max_align_t)); }
void* operator new(std::size_t size, std::align_val_t alignment) { return allocated(size, static_cast<std::size_t>(alignment)); }
void operator delete(void* block) noexcept { freed(block); }
void operator delete(void* block, std::align_val_t) noexcept { freed(block); }
void operator delete(void* block, std::size_t) noexcept { freed(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { freed(block); }

namespace {

enum class TextClass { transcript, lines, paragraph, unpunctuated };

const char* name(TextClass textClass)
{
    switch (textClass) {
    case TextClass::transcript: return "transcript";
    case TextClass::lines: return "lines";
    case TextClass::paragraph: return "paragraph";
    case TextClass::unpunctuated: return "unpunctuated";
    }
    return "";
}

// One sentence of 6 to 20 meeting words, with a capital and an end mark unless `bare`.
void appendSentence(std::string& text, Testing::TextGenerator& random, bool bare)
{
    const auto& words = Testing::meetingWords();
    const auto count = 6 + random.next(15);
    for (std::uint32_t w = 0; w < count; ++w) {
        std::string word = words[random.next(static_cast<std::uint32_t>(words.size()))];
        if (w == 0 && !bare) word[0] = static_cast<char>(word[0] - 'a' + 'A');
        if (w > 0 || bare) text += ' ';
        text += word;
        if (!bare && w + 1 < count && random.next(10) == 0) text += ',';
    }
    if (!bare) text += random.next(6) == 0 ? "?" : ".";
}

std::string generated(TextClass textClass, std::size_t size)
{
    static const std::vector<std::string> speakers = {"Anna", "Ben", "Chloe", "David"};
    Testing::TextGenerator random(42);
    std::string text;
    text.reserve(size + 1024);
    int paragraphs = 0;
    while (text.size() < size) {
        switch (textClass) {
        case TextClass::transcript: {
            if (paragraphs % 40 == 0) text += "## Part " + std::to_string(paragraphs / 40 + 1) + "\n\n";
            ++paragraphs;
            const int minute = paragraphs;
            text += "[" + std::to_string(minute / 60) + ":" + std::to_string(minute % 60 / 10)
                + std::to_string(minute % 10) + "] " + speakers[random.next(4)] + ": ";
            const auto sentences = 3 + random.next(8);
            for (std::uint32_t s = 0; s < sentences; ++s) {
                if (s > 0) text += ' ';
                appendSentence(text, random, false);
            }
            text += "\n\n";
            break;
        }
        case TextClass::lines:
            appendSentence(text, random, false);
            text += '\n';
            break;
        case TextClass::paragraph:
            if (!text.empty()) text += ' ';
            appendSentence(text, random, false);
            break;
        case TextClass::unpunctuated:
            appendSentence(text, random, true);
            break;
        }
    }
    return text;
}

const std::string& text(TextClass textClass, std::size_t size)
{
    static std::map<std::pair<TextClass, std::size_t>, std::string> texts;
    auto& slot = texts[{textClass, size}];
    if (slot.empty()) slot = generated(textClass, size);
    return slot;
}

std::string sizeName(std::size_t size) { return std::to_string(size >> 20) + "MB"; }

void SentencePass(benchmark::State& state, TextClass textClass, std::size_t size)
{
    const auto& input = text(textClass, size);
    for (auto _ : state) benchmark::DoNotOptimize(UnicodeText::sentenceStarts(input));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct Figures {
    double passes = 0;
    double spread = 0;
    double peak = 0;
    double result = 0;
};
std::map<std::string, Figures> figures;

void Chunking(benchmark::State& state, std::string name, TextClass textClass, std::size_t size, Chunker::Mode mode,
    std::int64_t budgetTokens)
{
    const auto& input = text(textClass, size);
    const Chunker chunker(budgetTokens, 100, mode);
    std::size_t chunks = 0;
    for (auto _ : state) {
        const auto result = chunker.chunks(input);
        chunks = result.size();
        benchmark::DoNotOptimize(result.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
    state.counters["chunks"] = static_cast<double>(chunks);

    // Chunking against a sentence pass over the same text, in alternating pairs on this thread's
    // processor time (both run on the calling thread alone), so that the load of the machine
    // weighs on both alike: the median ratio, and the spread from the lowest to the highest.
    std::vector<double> ratios;
    for (int pair = 0; pair < 5; ++pair) {
        const double start = threadSeconds();
        benchmark::DoNotOptimize(UnicodeText::sentenceStarts(input));
        const double between = threadSeconds();
        benchmark::DoNotOptimize(chunker.chunks(input));
        ratios.push_back((threadSeconds() - between) / (between - start));
    }
    std::sort(ratios.begin(), ratios.end());
    auto& row = figures[name];
    row.passes = ratios[ratios.size() / 2];
    row.spread = ratios.back() - ratios.front();

    // One more call for the heap it takes above the text: its peak, and what the chunks it
    // returns (a copy of the text with the overlaps) hold of it.
    const std::size_t before = heapNow.load();
    heapPeak.store(before);
    {
        const auto result = chunker.chunks(input);
        row.result = static_cast<double>(heapNow.load() - before) / static_cast<double>(input.size());
        benchmark::DoNotOptimize(result.data());
    }
    row.peak = static_cast<double>(heapPeak.load() - before) / static_cast<double>(input.size());
    state.counters["sentence_passes"] = row.passes;
    state.counters["peak_x"] = row.peak;
}

void printFigures()
{
    double worstPasses = 0;
    double worstPeak = 0;
    std::printf("\n%-44s %16s %8s %16s %14s\n", "", "sentence passes", "spread", "peak above text", "of it chunks");
    for (const auto& [name, row] : figures) {
        worstPasses = std::max(worstPasses, row.passes);
        worstPeak = std::max(worstPeak, row.peak);
        std::printf("%-44s %16.2f %8.2f %15.2fx %13.2fx\n", name.c_str(), row.passes, row.spread, row.peak, row.result);
    }
    std::printf("Worst: %.2f sentence passes (target at most 5); peak %.2fx the text above it (target at most 1)\n",
        worstPasses, worstPeak);
}

} // namespace

int main(int argc, char** argv)
{
    UErrorCode status = U_ZERO_ERROR;
    u_setMemoryFunctions(nullptr, icuAlloc, icuRealloc, icuFree, &status);
    if (U_FAILURE(status)) std::fprintf(stderr, "ICU's heap is not counted: %s\n", u_errorName(status));

    const std::vector<std::pair<std::string, std::pair<Chunker::Mode, std::int64_t>>> configurations = {
        // The application's default chunker, and a small budget for many chunks.
        {"packed_90000", {Chunker::Mode::packed, Chunker::defaultMaxChunkTokens}},
        {"strict_90000", {Chunker::Mode::strict, Chunker::defaultMaxChunkTokens}},
        {"packed_2000", {Chunker::Mode::packed, 2000}},
        {"strict_2000", {Chunker::Mode::strict, 2000}},
    };
    for (const auto textClass : {TextClass::transcript, TextClass::lines, TextClass::paragraph, TextClass::unpunctuated}) {
        for (const std::size_t size : {std::size_t{1} << 20, std::size_t{10} << 20}) {
            const std::string suffix = std::string(name(textClass)) + "/" + sizeName(size);
            benchmark::RegisterBenchmark(("SentencePass/" + suffix).c_str(), SentencePass, textClass, size)
                ->Unit(benchmark::kMillisecond);
            for (const auto& [configuration, limits] : configurations) {
                const std::string benchmarkName = "Chunking/" + suffix + "/" + configuration;
                benchmark::RegisterBenchmark(benchmarkName.c_str(), Chunking, benchmarkName, textClass, size,
                    limits.first, limits.second)
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    printFigures();
    benchmark::Shutdown();
    return 0;
}
