#include "BrevitorKit/Summary/Chunker.h"

#include "BrevitorKit/Models/LLMBackend.h"
#include "BrevitorKit/Platform/Text/UnicodeRegex.h"
#include "BrevitorKit/Platform/Text/UnicodeText.h"
#include "BrevitorKit/Summary/TokenEstimate.h"

#include <algorithm>
#include <cstddef>
#include <deque>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

namespace BrevitorKit {

namespace {

constexpr std::int64_t smallestBodyBudget = 64;
constexpr std::size_t charactersPerRun = 64;

// A slice of the text being chunked with its estimate, taken once.
struct Piece {
    std::string_view text;
    std::int64_t tokens = 0;
};

// A deque grows without copying, so a long list of pieces never stands twice in memory.
using Pieces = std::deque<Piece>;
using Bodies = std::vector<std::string_view>;

const UnicodeRegex& headingPattern()
{
    static const UnicodeRegex pattern("(?m)^#{1,6}[ \\t]");
    return pattern;
}

const UnicodeRegex& paragraphPattern()
{
    // "\s*" written as a bracketed set: ICU then scans the run without a backtrack frame per character.
    static const UnicodeRegex pattern("\\n[ \\t]*\\n[\\s]*");
    return pattern;
}

// Calls `piece` with each piece of the text at this level, in text order: the text between
// consecutive cuts, then the rest up to the end. Joined they give back the text; the empty text
// gives one empty piece. Every level finds its cuts in text order, so they are walked, never stored;
// each level walks with a service of its own, so a piece may be split finer while its level is walked.
template <typename Visit>
void forEachSegment(std::string_view text, Chunker::Boundary level, Visit&& piece)
{
    std::size_t previous = 0;
    // A cut not after the one before it (the start of the text at first), or not before the end, is ignored.
    const auto cutAt = [&](std::size_t position) {
        if (position <= previous || position >= text.size()) return;
        piece(text.substr(previous, position - previous));
        previous = position;
    };
    switch (level) {
    case Chunker::Boundary::heading:
        // The heading line opens the next piece.
        headingPattern().visitMatches(text, '#', [&](const UnicodeRegex::Match& match) {
            cutAt(match.start);
            return true;
        });
        break;
    case Chunker::Boundary::paragraph:
        // The blank lines stay with the piece before.
        paragraphPattern().visitMatches(text, '\n', [&](const UnicodeRegex::Match& match) {
            cutAt(match.end);
            return true;
        });
        break;
    case Chunker::Boundary::sentence:
        UnicodeText::visitSentenceStarts(text, [&](std::size_t start) {
            cutAt(start);
            return true;
        });
        break;
    case Chunker::Boundary::character: {
        std::size_t characters = 0;
        UnicodeText::visitCharacterStarts(text, [&](std::size_t start) {
            if (characters++ % charactersPerRun == 0) cutAt(start);
            return true;
        });
        break;
    }
    }
    piece(text.substr(previous));
}

// Greedy packing: how many groups the counts fall into under this cap.
std::size_t groupCount(const Pieces& pieces, std::int64_t cap)
{
    std::size_t groups = 0;
    std::int64_t sum = 0;
    bool open = false;
    for (const auto& piece : pieces) {
        // sum + tokens > cap, without overflow (cap and tokens are never negative).
        if (open && sum > cap - piece.tokens) {
            ++groups;
            sum = 0;
        }
        sum += piece.tokens;
        open = true;
    }
    return open ? groups + 1 : groups;
}

// Greedy packing into half-open index ranges; an item over the cap is a group of its own.
std::vector<std::pair<std::size_t, std::size_t>> pack(const Pieces& pieces, std::int64_t cap)
{
    std::vector<std::pair<std::size_t, std::size_t>> groups;
    std::size_t first = 0;
    std::int64_t sum = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > first && sum > cap - pieces[i].tokens) {
            groups.emplace_back(first, i);
            first = i;
            sum = 0;
        }
        sum += pieces[i].tokens;
    }
    if (!pieces.empty()) groups.emplace_back(first, pieces.size());
    return groups;
}

} // namespace

std::optional<Chunker::Boundary> Chunker::finer(Boundary boundary)
{
    switch (boundary) {
    case Boundary::heading: return Boundary::paragraph;
    case Boundary::paragraph: return Boundary::sentence;
    case Boundary::sentence: return Boundary::character;
    case Boundary::character: return std::nullopt;
    }
    return std::nullopt;
}

Chunker::Chunker(std::int64_t budgetTokens, std::int64_t overlapTokens, Mode mode)
    : budgetTokens_(budgetTokens), overlapTokens_(overlapTokens), mode_(mode)
{
    // budgetTokens - overlapTokens >= 64, written so that it cannot overflow.
    if (overlapTokens < 0 || budgetTokens < smallestBodyBudget || overlapTokens > budgetTokens - smallestBodyBudget)
        throw std::invalid_argument("A chunker needs an overlap of at least 0 tokens and a body budget of at least 64 tokens");
}

namespace {

std::int64_t derivedBudget(std::int64_t contextTokens, std::int64_t reservedTokens, std::int64_t maxChunkTokens)
{
    std::int64_t available = 0;
    // Past the range the difference saturates, which keeps the minimum right.
    if (__builtin_sub_overflow(contextTokens, reservedTokens, &available))
        available = reservedTokens < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return std::min(maxChunkTokens, available);
}

} // namespace

Chunker::Chunker(const LLMBackend& backend, std::int64_t reservedTokens, std::int64_t maxChunkTokens,
    std::int64_t overlapTokens, Mode mode)
    : Chunker(derivedBudget(backend.contextTokens(), reservedTokens, maxChunkTokens), overlapTokens, mode)
{
}

namespace {

// The private steps, over one chunker's limits.
class Splitter {
public:
    explicit Splitter(std::int64_t bodyBudget) : bodyBudget_(bodyBudget) {}

    // Pieces into bodies: as few as greedy packing gives, of about equal size.
    void balance(const Pieces& pieces, Bodies& bodies) const
    {
        if (pieces.empty()) return;
        const std::size_t groups = groupCount(pieces, bodyBudget_);
        // A piece over the budget gets a group of its own under any cap, so it must not raise the
        // cap of the others: the search only looks at caps within the budget.
        std::int64_t largestFitting = 0;
        std::int64_t sum = 0;
        for (const auto& piece : pieces) {
            if (piece.tokens <= bodyBudget_) largestFitting = std::max(largestFitting, piece.tokens);
            sum += piece.tokens;
        }
        std::int64_t low = std::min(bodyBudget_, std::max(largestFitting, sum / static_cast<std::int64_t>(groups)));
        std::int64_t high = bodyBudget_;
        while (low < high) {
            const std::int64_t mid = low + (high - low) / 2;
            if (groupCount(pieces, mid) <= groups) high = mid;
            else low = mid + 1;
        }
        // The pieces are consecutive slices of one text, so a group joined is the slice they span.
        for (const auto& [first, end] : pack(pieces, low)) {
            const char* begin = pieces[first].text.data();
            const auto& last = pieces[end - 1].text;
            bodies.emplace_back(begin, static_cast<std::size_t>(last.data() + last.size() - begin));
        }
    }

    // Chunks never straddle the edge of a section that had to be cut finer.
    void split(std::string_view text, Chunker::Boundary level, Bodies& bodies) const
    {
        Pieces pending;
        const auto finer = Chunker::finer(level);
        forEachSegment(text, level, [&](std::string_view segment) {
            const std::int64_t tokens = TokenEstimate::tokens(segment);
            if (tokens <= bodyBudget_ || !finer) {
                pending.push_back({segment, tokens});
                return;
            }
            balance(pending, bodies);
            pending.clear();
            split(segment, *finer, bodies);
        });
        balance(pending, bodies);
    }

    // Every segment that fits, or else its atoms at the finer level; at the last level, any segment.
    void atoms(std::string_view text, Chunker::Boundary level, Pieces& atoms) const
    {
        const auto finer = Chunker::finer(level);
        forEachSegment(text, level, [&](std::string_view segment) {
            const std::int64_t tokens = TokenEstimate::tokens(segment);
            if (tokens <= bodyBudget_ || !finer) atoms.push_back({segment, tokens});
            else this->atoms(segment, *finer, atoms);
        });
    }

private:
    std::int64_t bodyBudget_;
};

// The longest run of whole trailing sentences of the body within the limit; empty when none fits.
std::string_view overlapFrom(std::string_view body, std::int64_t overlapTokens)
{
    // An estimate is never below one token per eight bytes, so no overlap reaches further back.
    const auto maxReach = static_cast<std::int64_t>(body.size() / 8);
    const std::size_t reach = overlapTokens > maxReach ? body.size() : static_cast<std::size_t>(overlapTokens) * 8 + 8;
    const std::size_t earliest = body.size() > reach ? body.size() - reach : 0;
    // A sentence always starts after a line break, whatever came before it, so the sentences are
    // walked forwards from the last line break before that reach (ICU walks backwards through a
    // long paragraph in quadratic time). Each sentence is counted once, taken away from the
    // counts of what follows it.
    std::size_t origin = 0;
    if (earliest > 0) {
        const std::size_t lineBreak = body.rfind('\n', earliest - 1);
        if (lineBreak != std::string_view::npos) origin = lineBreak + 1;
    }
    const std::string_view rest = body.substr(origin);
    auto following = TokenEstimate::counts(rest);
    std::size_t from = body.size();
    std::size_t previous = 0;
    UnicodeText::visitSentenceStarts(rest, [&](std::size_t start) {
        following -= TokenEstimate::counts(rest.substr(previous, start - previous));
        previous = start;
        if (following.tokens() > overlapTokens) return true;
        from = origin + start;
        return false;
    });
    return body.substr(from);
}

} // namespace

std::vector<Chunk> Chunker::chunks(std::string_view text) const
{
    const Splitter splitter(bodyBudget());
    Bodies bodies;
    if (mode_ == Mode::strict) {
        splitter.split(text, Boundary::heading, bodies);
    } else {
        Pieces atoms;
        splitter.atoms(text, Boundary::heading, atoms);
        splitter.balance(atoms, bodies);
    }
    std::erase_if(bodies, [](std::string_view body) { return body.empty(); });

    std::vector<Chunk> result;
    result.reserve(bodies.size());
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        Chunk chunk;
        chunk.index = static_cast<std::int64_t>(i);
        // From the previous body only, never its own overlap.
        if (i > 0 && overlapTokens_ > 0) chunk.overlap = std::string(overlapFrom(bodies[i - 1], overlapTokens_));
        chunk.body = std::string(bodies[i]);
        result.push_back(std::move(chunk));
    }
    return result;
}

} // namespace BrevitorKit
