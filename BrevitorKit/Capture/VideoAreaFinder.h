#pragma once

#include "BrevitorKit/Capture/LumaThumbnail.h"
#include "BrevitorKit/Common/Geometry.h"

#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace BrevitorKit {

// Finds, from the grey thumbnail of every captured frame, the rectangle of the unit square in
// which a video plays inside the captured window. A grid of square cells lies over the
// thumbnail: changed and scrolled cells are marked, fading memories of edges, movement and
// video evidence are kept, a candidate rectangle is moved onto the still, sharp borders that
// frame a video, and the candidate becomes the area once it has held still.
//
// A plain value for one thread: no lock, no I/O. Its owner uses `settings`, `area`,
// `candidate` and `add`; the rest is the finder's own state and steps, public so that they can
// be tested one by one.
class VideoAreaFinder {
public:
    struct Settings {
        std::int64_t cellSize = 4;         // side of a grid cell in pixels; at least 1
        double cellChange = 6;             // mean absolute difference of a changed cell
        double cellTexture = 3;            // mean deviation of the differences of a changed cell
        double bigShare = 0.02;            // share of all cells of a big group
        double wholesaleFill = 0.5;        // share of its box a wholesale change fills
        double noveltySeconds = 120;       // how long remembered pictures count
        double novelDifference = 6;        // mean difference from every remembered picture of new content
        double motionSeconds = 4;          // window of recent fresh-cell masks
        double motionShare = 2.0 / 3.0;    // share of the window a moving cell is fresh in
        std::int64_t motionFrames = 3;     // masks the window needs before motion counts
        double evidenceHalfLife = 600;     // seconds
        double videoEvidence = 1.5;        // evidence of a video cell
        std::int64_t minVideoCells = 4;    // smallest group of video cells that makes a box
        double edgeContrast = 12;          // step between neighbouring pixels that is an edge
        float edgePresence = 0.5f;         // presence of an edge on a border
        float stillMovement = 0.25f;       // movement below which a pixel beside a border is still
        double edgeSpan = 0.8;             // share of a side that must show the border
        double edgeHalfLife = 3;           // seconds, fast edge and movement memories
        std::int64_t reach = 0;            // cells past a found border that a side search looks
        float slowEdgePresence = 0.1f;     // presence of a slow edge on a held border
        double slowEdgeHalfLife = 60;      // seconds, slow edge memories and watched time
        double slowEdgeSeconds = 10;       // watching before slow edges count
        double shiftMatch = 0.35;          // share of the difference left after an explaining shift
        std::int64_t shiftReach = 24;      // largest vertical shift of a cell; at least 1
        double shiftDifference = 6;        // mean difference left after a cell's shift
        double movedShare = 0.3;           // share of changed cells inside that moved areas shift
        std::int64_t movedAround = 3;      // shifted cells around a moved area
        double minShare = 0.04;            // smallest candidate, share of the picture
        double maxShare = 0.92;            // largest candidate
        double stableSeconds = 3;          // a candidate holds this long before it becomes the area
        double stableOverlap = 0.9;        // overlap with the anchor of the same candidate
        double narrowEvery = 5;            // least time between area changes other than growth
        double newPictureShare = 0.85;     // changed share of a replaced picture
        double layoutShare = 0.3;          // changed share outside the area of a new layout
        double outsideShare = 0.5;         // share of a big group outside that drops the area
        double narrowingOutsideShare = 0.1; // share of a big group outside that holds a candidate back

        bool operator==(const Settings&) const = default;
    };

    // Cells, inclusive on every side.
    struct CellBox {
        std::int64_t minColumn = 0;
        std::int64_t minRow = 0;
        std::int64_t maxColumn = 0;
        std::int64_t maxRow = 0;

        // The indices of the box's cells, row by row.
        std::vector<std::int64_t> cells(std::int64_t columns) const;
        bool operator==(const CellBox&) const = default;
    };

    struct Group {
        std::vector<std::int64_t> cells; // in the order they were taken off the stack
        CellBox box;                     // the smallest box holding them
    };

    // The kind of brightness step at a border: brighter or darker than the pixel before it.
    enum class Way { rising, falling };

    // Pixel borders of the latest candidate before its margin.
    struct Held {
        std::int64_t left = 0, top = 0, right = 0, bottom = 0;
        bool operator==(const Held&) const = default;
    };

    struct Mask {
        double time = 0;
        std::vector<bool> cells;
    };
    struct Picture {
        double time = 0;
        std::vector<std::uint8_t> pixels;
    };

    using Flags = std::vector<bool>;
    using Pixels = std::vector<std::uint8_t>;
    using Range = std::pair<std::int64_t, std::int64_t>; // lower, upper (excluded)

    // Throws std::invalid_argument when cellSize or shiftReach is below 1 or beyond 2^31.
    VideoAreaFinder();
    explicit VideoAreaFinder(Settings settings);

    // The video area for this thumbnail and time in seconds. A time that is not finite counts
    // as no time passing.
    std::optional<Rect> add(const LumaThumbnail& thumbnail, double time);

    // ---- The finder's own state and steps. ----

    Settings settings;
    std::optional<Rect> area;
    std::optional<Rect> candidate;
    std::string note;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t columns = 0;
    std::int64_t rows = 0;
    Pixels previous;
    std::optional<double> lastTime;
    std::vector<double> evidence;
    std::vector<float> risingRight, fallingRight, risingDown, fallingDown;
    std::vector<float> slowRisingRight, slowFallingRight, slowRisingDown, slowFallingDown;
    float slowWatched = 0;
    std::vector<float> movement;
    std::deque<Mask> recentChanged;
    std::deque<Picture> states;
    std::optional<Rect> anchor;
    double anchorSince = 0;
    double areaChangedAt = -std::numeric_limits<double>::infinity();
    std::optional<Held> held;

    // Grid helpers, pure.
    static Flags dilated(const Flags& flags, std::int64_t columns, std::int64_t rows);
    static std::vector<Group> groups(const Flags& flags, std::int64_t columns);
    static double overlap(const Rect& a, const Rect& b);

    CellBox cellBox(const Rect& rect) const;
    // The closed range of cells (first, last) of the pixel positions lower … upper − 1.
    Range cellRange(Range pixels, std::int64_t count) const;
    Flags changedCells(const Pixels& pixels) const;
    Flags shiftedCells(const Flags& changed, const Pixels& pixels) const;
    void begin(const LumaThumbnail& thumbnail, double time);
    void restart(double time);
    void decay(double elapsed);
    void resetAccumulators();

    // Memories.
    void updateSteps(const Pixels& pixels, float weight, float slowWeight);
    void updateMovement(const Pixels& pixels, const Flags& fresh, float weight);
    void learn(const std::vector<Group>& groups, const Flags& fresh, const Pixels& pixels, double time);
    bool isShift(const CellBox& box, const Pixels& pixels) const;
    bool isNew(const std::vector<std::int64_t>& cells, const Pixels& pixels, double time) const;

    // Candidate.
    std::optional<Rect> findCandidate();
    std::int64_t leftSide(const CellBox& box, std::optional<std::int64_t> from, Range rows) const;
    std::int64_t rightSide(const CellBox& box, std::optional<std::int64_t> from, Range rows) const;
    std::int64_t topSide(const CellBox& box, std::optional<std::int64_t> from, Range columns) const;
    std::int64_t bottomSide(const CellBox& box, std::optional<std::int64_t> from, Range columns) const;
    std::optional<Way> verticalBorder(std::int64_t x, std::int64_t outside, Range rows) const;
    std::optional<Way> horizontalBorder(std::int64_t y, std::int64_t outside, Range columns) const;

    // Decision.
    bool isNewLayout(const Flags& changed) const;
    bool movedInside(const Rect& area, const Flags& changed, const Flags& shifted) const;
    std::optional<Rect> decide(double time, const std::vector<Group>& big);

    // The most fresh-cell masks kept, whatever the times (repeated times add masks without
    // any falling out of the window).
    static constexpr std::size_t keptMasks = 256;

private:
    // Side searches share one walk; vertical borders for left and right, horizontal ones for
    // top and bottom.
    std::int64_t side(const CellBox& box, std::optional<std::int64_t> from, Range span, bool vertical,
                      bool low) const;
    // Both kinds of border: `at` and `outside` are columns for a vertical one, rows for a
    // horizontal one, and `span` runs along it.
    std::optional<Way> borderAt(std::int64_t at, std::int64_t outside, Range span, bool vertical) const;
    bool isVideoCell(std::int64_t index) const;
    CellBox grown(const CellBox& box, std::int64_t cells) const;
    std::int64_t reachPixels() const;
};

} // namespace BrevitorKit
