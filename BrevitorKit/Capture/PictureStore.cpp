#include "BrevitorKit/Capture/PictureStore.h"

#include "BrevitorKit/Capture/FrameFolders.h"
#include "BrevitorKit/Capture/FramePipeline.h"

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace BrevitorKit {

namespace fs = std::filesystem;

namespace {

// A name that stays inside the folder it is joined to.
bool isPlainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos
        && name.find('\0') == std::string::npos;
}

bool copyAll(int input, int output)
{
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(input, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return false;
        if (count == 0) return true;
        for (ssize_t written = 0; written < count;) {
            const ssize_t step = ::write(output, buffer + written, std::size_t(count - written));
            if (step < 0 && errno == EINTR) continue;
            if (step < 0) return false;
            written += step;
        }
    }
}

// Copies the regular file to a fresh hidden name in the folder (mode 0600), syncs it, then
// renames it over folder/name. On any failure the copy is removed and folder/name stays as it
// was. The source is never waited on: a pipe or device there is refused.
bool copyWhole(const fs::path& source, const fs::path& folder, const std::string& name)
{
    const int input = ::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (input < 0) return false;
    struct stat status {};
    if (::fstat(input, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(input);
        return false;
    }
    std::string temporary = (folder / ("." + name + ".XXXXXX")).string();
    const int output = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (output < 0) {
        ::close(input);
        return false;
    }
    bool whole = ::fchmod(output, 0600) == 0 && copyAll(input, output) && ::fsync(output) == 0;
    ::close(input);
    whole = ::close(output) == 0 && whole;
    if (whole && ::rename(temporary.c_str(), (folder / name).c_str()) == 0) return true;
    ::unlink(temporary.c_str());
    return false;
}

void syncFolder(const fs::path& folder)
{
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return;
    ::fsync(descriptor);
    ::close(descriptor);
}

} // namespace

PictureStore::PictureStore(fs::path root) : root(std::move(root)) {}

fs::path PictureStore::folder(const UUID& entry) const { return root / entry.uuidString(); }

std::optional<fs::path> PictureStore::url(const SavedPicture& picture, const UUID& entry) const
{
    if (!isPlainName(picture.file)) return std::nullopt;
    return folder(entry) / picture.file;
}

std::optional<std::string> PictureStore::fileName(double time)
{
    // The pipeline's own name for the picture; a time that is not finite has none.
    if (!std::isfinite(time)) return std::nullopt;
    return FramePipeline::fileName(time);
}

std::vector<SavedPicture> PictureStore::keep(const std::vector<ScreenPicture>& pictures, const UUID& entry) const
{
    if (pictures.empty()) return {};
    const fs::path entryFolder = folder(entry);
    std::error_code error;
    FrameFolders::makePrivateFolders(entryFolder, error);
    if (error) return {};

    std::vector<SavedPicture> kept;
    for (const auto& picture : pictures) {
        const auto name = fileName(picture.time);
        if (!name) continue;
        // A file or a link at the name is replaced once the copy is whole; a folder stays, and
        // this picture with it.
        if (fs::symlink_status(entryFolder / *name, error).type() == fs::file_type::directory) continue;
        if (!copyWhole(picture.url, entryFolder, *name)) continue;
        kept.push_back(SavedPicture{picture.time, picture.isText, *name});
    }
    // The renames themselves reach the disk.
    if (!kept.empty()) syncFolder(entryFolder);
    return kept;
}

void PictureStore::deleteEntry(const UUID& entry) const
{
    std::error_code ignored;
    fs::remove_all(folder(entry), ignored);
}

void PictureStore::deleteAll() const
{
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

} // namespace BrevitorKit
