/*
 * Writes a history page's summary as Markdown or plain text, or its transcript as subtitles, to a
 * file picked through a panel callback. Each export proposes a name and a filter, asks the panel,
 * and stops quietly when nothing was chosen. Markdown with pictures first copies them into a
 * folder beside the file and then writes the text that links to them. The helpers report trouble
 * by throwing SaveFailure, which saveSummary and save turn into saveError_ and a signal.
 * presentSaveError shows that sentence, and closing its dialog clears it.
 */
#include "Brevitor/History/HistoryExport.h"

#include "Brevitor/History/HistoryLabels.h"
#include "BrevitorKit/History/Subtitles.h"
#include "BrevitorKit/Platform/Text/UnicodeText.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QStyle>
#include <QVBoxLayout>

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace Brevitor {

namespace {

namespace fs = std::filesystem;

// Why a save stopped, in a sentence for the user.
class SaveFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Ends the reason with a full stop unless it already closes with punctuation: "No space left on
// device" becomes "No space left on device."
std::string sentence(std::string reason)
{
    // Must come before the next line, since back() on an empty string is undefined.
    if (reason.empty()) reason = "Unknown error";
    if (const char last = reason.back(); last != '.' && last != '!' && last != '?') reason += '.';
    return reason;
}

// Takes an errno value. Callers pass errno directly, before another system call can overwrite it.
[[noreturn]] void failWith(int error) { throw SaveFailure(sentence(std::generic_category().message(error))); }

QString qtPath(const fs::path& path) { return QFile::decodeName(QByteArray::fromStdString(path.native())); }

// The text as well-formed UTF-8, whole or not at all.
void writeText(const fs::path& chosen, std::string_view text)
{
    const std::string bytes = BrevitorKit::UnicodeText::wellFormed(text);
    // QSaveFile writes to a temporary file and puts it in place at commit(). A throw before that
    // discards it and leaves an older file under the chosen name as it was.
    QSaveFile file(qtPath(chosen));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw SaveFailure(sentence(file.errorString().toStdString()));
    // A short write says why only when it is tried again.
    for (std::size_t written = 0; written < bytes.size();) {
        // Continues after the bytes already taken: if 6 of 10 are accepted, the next call offers
        // the last 4. A step of 0 counts as failure too, or the loop would never end.
        const qint64 step = file.write(bytes.data() + written, qint64(bytes.size() - written));
        if (step <= 0) throw SaveFailure(sentence(file.errorString().toStdString()));
        written += std::size_t(step);
    }
    if (!file.commit()) throw SaveFailure(sentence(file.errorString().toStdString()));
}

// Owns one file descriptor and closes it on every way out, including a thrown SaveFailure. A value
// of -1 means it owns nothing.
class Descriptor {
public:
    explicit Descriptor(int descriptor)
        : descriptor_(descriptor)
    {
    }
    ~Descriptor()
    {
        if (descriptor_ >= 0) ::close(descriptor_);
    }
    // Leaves -1 behind, so the moved-from object's destructor closes nothing.
    Descriptor(Descriptor&& other) noexcept
        : descriptor_(std::exchange(other.descriptor_, -1))
    {
    }
    // Two owners would close the same number twice, and by then it may belong to another open
    // file.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor& operator=(Descriptor&&) = delete;
    int get() const { return descriptor_; }
    // Closes it, reporting the errno of a failed close (0 when it went well).
    int close()
    {
        const int result = ::close(descriptor_);
        // Cleared even when the close failed, so the destructor doesn't try the number a second
        // time.
        descriptor_ = -1;
        return result == 0 ? 0 : errno;
    }

private:
    int descriptor_;
};

// 0, or the errno of the first failure.
int copyAll(int input, int output)
{
    // Each block is written out fully before the next read. If a write takes 40000 of 65536 bytes,
    // the next one starts at offset 40000 with the remaining 25536. Calls interrupted by a signal
    // are simply repeated.
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(input, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return errno;
        if (count == 0) return 0;
        for (ssize_t written = 0; written < count;) {
            const ssize_t step = ::write(output, buffer + written, std::size_t(count - written));
            if (step < 0 && errno == EINTR) continue;
            if (step < 0) return errno;
            written += step;
        }
    }
}

// The pictures folder beside the chosen file, made when missing and opened without following a
// link, so that every copy lands inside it.
Descriptor openPicturesFolder(const fs::path& folder)
{
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) failWith(error.value());
    // A folder that already exists is no error above. O_NOFOLLOW makes the open fail when the
    // folder's own name is a link; links further up the path are still followed.
    Descriptor descriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (descriptor.get() < 0) failWith(errno);
    return descriptor;
}

// Copies the picture into the folder under `name`. What lay there goes first when it is a plain
// file or a link (the link itself, never its target); a folder fails the copy. The copy is a new
// file that follows no link, so a link placed meanwhile is never written through.
void copyPicture(const fs::path& source, int folder, const std::string& name)
{
    // "." and ".." name folders, and a NUL would cut the name short once it is passed as a C
    // string.
    if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string::npos) failWith(EINVAL);
    struct stat existing { };
    if (::fstatat(folder, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(existing.st_mode)) failWith(EISDIR);
        // A failure to remove shows as the copy's own failure just below.
        if (S_ISREG(existing.st_mode) || S_ISLNK(existing.st_mode)) ::unlinkat(folder, name.c_str(), 0);
    }
    // Never waits on a pipe or a device put in the picture's place.
    Descriptor input(::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (input.get() < 0) failWith(errno);
    struct stat status { };
    if (::fstat(input.get(), &status) != 0) failWith(errno);
    // Asked of the open descriptor rather than the path, so the answer holds for the very file
    // that is read below.
    if (!S_ISREG(status.st_mode)) failWith(S_ISDIR(status.st_mode) ? EISDIR : EINVAL);
    Descriptor output(::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    // O_EXCL makes the open fail if something still has the name, whether it couldn't be removed
    // or has just appeared.
    if (output.get() < 0) failWith(errno);
    int error = copyAll(input.get(), output.get());
    // The output is closed in either case, because a write error may surface only then. An earlier
    // copy error takes precedence over the closing one.
    if (const int closing = output.close(); error == 0) error = closing;
    if (error != 0) {
        // No part of a copy stays; the copies before it do.
        ::unlinkat(folder, name.c_str(), 0);
        failWith(error);
    }
}

// Blocks until the dialog is answered. Cancelling gives no value; a null view gives a dialog
// without a parent.
std::optional<fs::path> askWithDialog(QWidget* view, const QString& name, const QString& filter)
{
    QFileDialog dialog(view);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(filter);
    // A name typed without the extension gets it, as the one allowed type asks.
    dialog.setDefaultSuffix(QFileInfo(name).suffix());
    dialog.selectFile(name);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    const QString chosen = dialog.selectedFiles().constFirst();
    if (chosen.isEmpty()) return std::nullopt;
    return fs::path(QFile::encodeName(chosen).toStdString());
}

} // namespace

// The view becomes the QObject parent and so owns the export. The panel holds it through a
// QPointer, which reads as null once the view is gone.
HistoryExport::HistoryExport(QWidget* view)
    : HistoryExport([view = QPointer<QWidget>(view)](const QString& name,
                        const QString& filter) { return askWithDialog(view.data(), name, filter); },
        HistoryDates(), view)
{
}

HistoryExport::HistoryExport(SavePanel panel, HistoryDates dates, QObject* parent)
    : QObject(parent)
    , panel_(std::move(panel))
    , dates_(std::move(dates))
{
}

// The part of the file name that tells a translation apart: "de" gives ".de", no language gives
// nothing.
std::string HistoryExport::suffix(const std::optional<std::string>& language)
{
    return language ? "." + *language : std::string();
}

// "srt" gives "SubRip subtitles (*.srt)". Any extension other than md and srt is labelled plain
// text.
QString HistoryExport::nameFilter(std::string_view extension)
{
    const QString pattern
        = QStringLiteral(" (*.%1)").arg(QString::fromUtf8(extension.data(), qsizetype(extension.size())));
    if (extension == "md") return QStringLiteral("Markdown") + pattern;
    if (extension == "srt") return QStringLiteral("SubRip subtitles") + pattern;
    return QStringLiteral("Plain text") + pattern;
}

std::string HistoryExport::meta(const BrevitorKit::HistoryEntry& entry) const
{
    return HistoryLabels::meta(entry, dates_.dated(entry.createdAt));
}

// Pictures the store has no address for are skipped, so the result can be shorter than the entry's
// list; the order stays.
std::vector<HistoryExport::Picture> HistoryExport::pictures(
    const BrevitorKit::HistoryEntry& entry, const BrevitorKit::PictureStore& store)
{
    std::vector<Picture> shown;
    for (const auto& picture : entry.pictures)
        if (const auto address = store.url(picture, entry.id)) shown.push_back({picture.time, *address});
    return shown;
}

void HistoryExport::saveSummary(const Page& page, SummaryExport::Format format)
{
    const auto extension = SummaryExport::extension(format);
    const std::string name = SummaryExport::fileName(page.entry.title, suffix(page.language), extension);
    if (format == SummaryExport::Format::markdown && !page.pictures.empty()) {
        const auto chosen = panel_(QString::fromStdString(name), nameFilter(extension));
        if (!chosen || chosen->empty()) return;
        try {
            // stem() drops only the last extension: "Talk.de.md" gets the folder "Talk.de
            // pictures". The links below are relative to the document, such as "Talk.de
            // pictures/a.png", so file and folder must be moved together.
            const std::string folderName = chosen->stem().string() + " pictures";
            Descriptor folder = openPicturesFolder(chosen->parent_path() / folderName);
            std::vector<SummaryExport::Picture> linked;
            for (const auto& picture : page.pictures) {
                const std::string copy = picture.file.filename().string();
                copyPicture(picture.file, folder.get(), copy);
                linked.push_back({picture.time, folderName + "/" + copy});
            }
            // Written last, so the document appears only once every picture it links to has been
            // copied.
            writeText(*chosen, SummaryExport::markdown(page.entry.title, meta(page.entry), page.shownSummary, linked));
        } catch (const SaveFailure& failure) {
            fail(*chosen, failure.what());
        }
        return;
    }
    // Plain text leaves the pictures out, so only a single file is written from here on.
    const std::string text = format == SummaryExport::Format::markdown
        ? SummaryExport::markdown(page.entry.title, meta(page.entry), page.shownSummary, {})
        : SummaryExport::plainText(page.entry.title, meta(page.entry), page.shownSummary);
    save(text, name, extension);
}

void HistoryExport::exportSubtitles(const Page& page, std::string_view transcript)
{
    const std::string subtitles = BrevitorKit::Subtitles::srt(transcript, page.entry.seconds);
    save(subtitles, SummaryExport::fileName(page.entry.title, suffix(page.language), "srt"), "srt");
}

void HistoryExport::save(std::string_view text, const std::string& name, std::string_view extension)
{
    const auto chosen = panel_(QString::fromStdString(name), nameFilter(extension));
    if (!chosen || chosen->empty()) return;
    try {
        writeText(*chosen, text);
    } catch (const SaveFailure& failure) {
        fail(*chosen, failure.what());
    }
}

void HistoryExport::fail(const fs::path& chosen, const std::string& reason)
{
    // Replaces the sentence of an earlier failure. Nothing is shown here; listeners learn of it
    // through the signal.
    saveError_ = "\u201c" + chosen.filename().string() + "\u201d wasn't saved. " + reason;
    emit saveErrorChanged();
}

// Returns null when there is no error to show. The dialog deletes itself once closed, so a caller
// that keeps the pointer must hold it weakly.
QDialog* HistoryExport::presentSaveError(QWidget* parent)
{
    if (!saveError_) return nullptr;
    auto* alert = new QDialog(parent);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    // With a parent only its window is blocked; without one there is no window to tie it to, so
    // the whole application is.
    alert->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    alert->setWindowTitle(QString::fromUtf8(alertTitle));
    alert->setAccessibleName(QString::fromUtf8(alertTitle));
    alert->setAccessibleDescription(QString::fromStdString(*saveError_));

    auto* icon = new QLabel(alert);
    const int size = alert->style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, alert);
    icon->setPixmap(alert->style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, alert).pixmap(size, size));
    icon->setAlignment(Qt::AlignTop);

    // Plain text: the file's name is the user's own and may look like markup.
    auto* title = new QLabel(QString::fromUtf8(alertTitle), alert);
    title->setObjectName(QStringLiteral("title"));
    title->setTextFormat(Qt::PlainText);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    auto* message = new QLabel(QString::fromStdString(*saveError_), alert);
    message->setObjectName(QStringLiteral("message"));
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    message->setMinimumWidth(320);

    auto* buttons = new QDialogButtonBox(alert);
    // The reject role routes OK through the box's rejected signal, so one connection is enough to
    // close the dialog.
    auto* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::RejectRole);
    ok->setAccessibleName(QStringLiteral("OK"));
    ok->setDefault(true);
    ok->setAutoDefault(true);
    connect(buttons, &QDialogButtonBox::rejected, alert, &QDialog::reject);

    auto* texts = new QVBoxLayout;
    texts->addWidget(title);
    texts->addWidget(message);
    auto* body = new QHBoxLayout;
    body->addWidget(icon);
    body->addLayout(texts, 1);
    auto* layout = new QVBoxLayout(alert);
    layout->addLayout(body);
    layout->addWidget(buttons);

    // Return presses OK, Escape and the window's close button reject: all only dismiss.
    connect(alert, &QDialog::finished, this, [this] {
        // The error may already have been cleared, and the change is then not announced again.
        if (!saveError_) return;
        saveError_.reset();
        emit saveErrorChanged();
    });
    // Returns at once, unlike exec(), so the caller receives the dialog while it is still up.
    alert->open();
    ok->setFocus();
    return alert;
}

} // namespace Brevitor
