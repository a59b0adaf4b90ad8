// The summary views: the lazily built transcript of a 10-hour recording against one of 10
// paragraphs (first paint, memory above the start, rows alive after scrolling end to end), the
// record result's first paint on its Transcript tab for both, and thumbnails of 150 screen
// pictures against libturbojpeg decoding the same files at full size. Runs on the offscreen
// platform unless a display is set.
#include "PairedRatio.h"

#include "Brevitor/Controller/RecordModel.h"
#include "Brevitor/Platform/UserDefaults/UserDefaults.h"
#include "Brevitor/Record/LazyTimedRows.h"
#include "Brevitor/Record/PictureThumbnail.h"
#include "Brevitor/Record/RecordResultView.h"
#include "support/RecordModelProbe.h"
#include "support/TemporaryFolder.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>

#include <turbojpeg.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <malloc.h>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>

using namespace Brevitor;
using BrevitorKit::Transcript;

namespace {

// A recording of `paragraphs` paragraphs of 150 words, two speakers taking turns, in segments of
// ten words with a pause before each paragraph.
Transcript transcriptOf(int paragraphs)
{
    static const char* words[] = {"the", "plan", "ships", "in", "May", "after", "review", "of", "budget", "notes"};
    Transcript transcript;
    transcript.language = "en";
    double at = 0;
    for (int paragraph = 0; paragraph < paragraphs; ++paragraph) {
        at += 2;
        for (int segment = 0; segment < 15; ++segment) {
            std::string text;
            for (int word = 0; word < 10; ++word)
                text += std::string(word ? " " : "") + words[(paragraph + segment + word) % 10];
            transcript.segments.push_back({at, at + 0.6, text, paragraph % 2 ? "b" : "a"});
            at += 0.6;
        }
    }
    transcript.duration = at;
    return transcript;
}

std::vector<TimedRows::Row> rowsOf(const Transcript& transcript)
{
    return RecordResultView::transcriptRows(transcript);
}

std::size_t textSize(const Transcript& transcript)
{
    std::size_t size = 0;
    for (const auto& segment : transcript.segments)
        size += segment.text.size();
    return size;
}

// The heap in use.
long heapBytes() { return long(mallinfo2().uordblks); }

// Builds `make`'s widget at 640 × 480 and paints it once.
template <typename Make> std::unique_ptr<QWidget> firstPaint(Make make)
{
    std::unique_ptr<QWidget> widget(make());
    widget->resize(640, 480);
    widget->show();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QPixmap pixmap(widget->size());
    widget->render(&pixmap);
    // What an event loop would handle before the widget goes.
    QCoreApplication::sendPostedEvents();
    return widget;
}

const Transcript& longTranscript()
{
    static const Transcript transcript = transcriptOf(4000);
    return transcript;
}

const Transcript& shortTranscript()
{
    static const Transcript transcript = transcriptOf(10);
    return transcript;
}

void LazyRowsFirstPaint(benchmark::State& state)
{
    const auto longRows = rowsOf(longTranscript()), shortRows = rowsOf(shortTranscript());
    PairedRatio::measure(
        state, "LazyTimedRows first paint, 4000 paragraphs", "10 paragraphs",
        [&] { firstPaint([&] { return RecordResultView::timedList(shortRows); }); },
        [&] { firstPaint([&] { return RecordResultView::timedList(longRows); }); }, 2.0);
}
BENCHMARK(LazyRowsFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(5);

void ResultTranscriptFirstPaint(benchmark::State& state)
{
    BrevitorKit::Testing::TemporaryFolder folder;
    UserDefaults defaults(QString::fromStdString((folder / "settings.json").string()));
    RecordModel model(defaults);
    Testing::RecordModelProbe probe(model);
    probe.setPhase(Phase::done);
    ResultTab tab = ResultTab::heard;
    const auto show = [&](const Transcript& transcript) {
        probe.setTranscript(transcript);
        firstPaint([&] { return new RecordResultView(model, nullptr, tab); });
    };
    PairedRatio::measure(
        state, "Result on its Transcript tab, 4000 paragraphs", "10 paragraphs", [&] { show(shortTranscript()); },
        [&] { show(longTranscript()); });
}
BENCHMARK(ResultTranscriptFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(5);

// The memory the long transcript's list takes, and the rows alive while it scrolls end to end.
void LazyRowsMemoryAndLiveRows()
{
    const auto& transcript = longTranscript();
    const std::size_t text = textSize(transcript);
    // From the transcript alone: the rows the list keeps are its own copy of the text.
    const long before = heapBytes();
    auto rows = rowsOf(transcript);
    auto widget = firstPaint([&] { return RecordResultView::timedList(std::move(rows)); });
    const long after = heapBytes();
    auto* area = static_cast<QScrollArea*>(widget.get());
    auto* list = area->findChild<LazyTimedRows*>();
    std::size_t most = list->builtCount();
    auto* bar = area->verticalScrollBar();
    while (bar->value() < bar->maximum()) {
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        QCoreApplication::sendPostedEvents();
        most = std::max(most, list->builtCount());
    }
    // What fits in view and the margins, at the smallest row's height.
    int smallest = 1 << 30;
    for (std::size_t index = 0; index < list->rows().size(); ++index)
        if (list->builtRow(index)) smallest = std::min(smallest, list->builtRow(index)->height());
    const int bound
        = (area->viewport()->height() + 2 * LazyTimedRows::buildMargin) / (smallest + LazyTimedRows::spacing) + 2;
    std::printf("\nLazyTimedRows over %zu paragraphs (%zu bytes of text):\n", list->rows().size(), text);
    std::printf("  memory above the start   %.1f MB = %.2f × the text (target at most 3)%s\n",
        double(after - before) / 1e6, double(after - before) / double(text),
        double(after - before) <= 3.0 * double(text) ? "" : "  MISSED");
    std::printf("  rows alive, most         %zu while scrolling end to end (bound %d)%s\n", most, bound,
        int(most) <= bound ? "" : "  MISSED");
}

std::vector<std::filesystem::path> screenPictures(const BrevitorKit::Testing::TemporaryFolder& folder)
{
    std::vector<std::filesystem::path> files;
    for (int index = 0; index < 150; ++index) {
        // A slide: a light page, a coloured title bar, a heading and lines of text.
        QImage image(1920, 1080, QImage::Format_RGB32);
        image.fill(QColor(248, 248, 246));
        QPainter painter(&image);
        painter.fillRect(0, 0, 1920, 120, QColor::fromHsv(index * 2, 160, 200));
        QFont font;
        font.setPixelSize(64);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(80, 90, QStringLiteral("Quarterly review, part %1").arg(index + 1));
        font.setPixelSize(34);
        painter.setFont(font);
        painter.setPen(QColor(40, 40, 40));
        for (int line = 0; line < 16; ++line)
            painter.drawText(100, 220 + line * 52,
                QStringLiteral("• Point %1: the plan ships in May after the review of budget notes %2")
                    .arg(line)
                    .arg(index));
        painter.end();
        const auto path = folder / ("screen" + std::to_string(index) + ".jpg");
        image.save(QString::fromStdString(path.string()), "JPEG", 85);
        files.push_back(path);
    }
    return files;
}

// The file's bytes, read the way both sides of a pair read them.
std::string fileBytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// libturbojpeg decoding each file at full size: what every thumbnail is measured against.
struct FullDecoding {
    const std::vector<std::filesystem::path>& files;
    std::unique_ptr<void, decltype(&tjDestroy)> decoder {tjInitDecompress(), &tjDestroy};
    std::vector<unsigned char> pixels = std::vector<unsigned char>(std::size_t(1920) * 1080 * 4);

    void operator()()
    {
        for (const auto& file : files) {
            const std::string bytes = fileBytes(file);
            tjDecompress2(decoder.get(), reinterpret_cast<const unsigned char*>(bytes.data()),
                static_cast<unsigned long>(bytes.size()), pixels.data(), 1920, 0, 1080, TJPF_BGRA, 0);
            benchmark::DoNotOptimize(pixels.data());
        }
    }
};

const std::vector<std::filesystem::path>& screenPictureFiles()
{
    static const BrevitorKit::Testing::TemporaryFolder folder;
    static const auto files = screenPictures(folder);
    return files;
}

void Thumbnails(benchmark::State& state)
{
    const auto& files = screenPictureFiles();
    FullDecoding reference {files};
    PairedRatio::measure(
        state, "150 thumbnails", "libturbojpeg at full size", reference,
        [&] {
            for (const auto& file : files)
                benchmark::DoNotOptimize(PictureThumbnail::thumbnail(file));
        },
        0.5);
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak MB"] = double(usage.ru_maxrss) / 1024;
}
BENCHMARK(Thumbnails)->Unit(benchmark::kMillisecond)->Iterations(3);

// The least a decoder does for a thumbnail of these files: libturbojpeg itself reducing them by
// 1/4 (as the thumbnails' decoding does) into a new picture each, and reducing them by 1/8, which
// leaves little beyond reading every coefficient of the file. The thumbnails' ratio cannot go
// below these.
void ThumbnailDecoderFloor(benchmark::State& state, int divisor)
{
    const auto& files = screenPictureFiles();
    FullDecoding reference {files};
    const std::unique_ptr<void, decltype(&tjDestroy)> decoder(tjInitDecompress(), &tjDestroy);
    PairedRatio::measure(
        state, "libturbojpeg at 1/" + std::to_string(divisor), "libturbojpeg at full size", reference, [&] {
            for (const auto& file : files) {
                const std::string bytes = fileBytes(file);
                QImage picture(1920 / divisor, 1080 / divisor, QImage::Format_RGB32);
                tjDecompress2(decoder.get(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    static_cast<unsigned long>(bytes.size()), picture.bits(), picture.width(),
                    int(picture.bytesPerLine()), picture.height(), TJPF_BGRX, TJFLAG_FASTDCT | TJFLAG_FASTUPSAMPLE);
                benchmark::DoNotOptimize(picture.bits());
            }
        });
}
BENCHMARK_CAPTURE(ThumbnailDecoderFloor, quarter, 4)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(ThumbnailDecoderFloor, eighth, 8)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    // First, while the heap holds nothing of the runs below.
    LazyRowsMemoryAndLiveRows();
    const int result = PairedRatio::main(argc, argv);
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("  peak memory of the run   %.1f MB\n", double(usage.ru_maxrss) / 1024);
    return result;
}
