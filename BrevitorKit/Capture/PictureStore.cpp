#include "BrevitorKit/Capture/PictureStore.h"

#include "BrevitorKit/Capture/FramePipeline.h"

#include <cmath>
#include <system_error>

namespace BrevitorKit {

namespace fs = std::filesystem;

namespace {

// A name that stays inside the folder it is joined to.
bool isPlainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos
        && name.find('\0') == std::string::npos;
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
    fs::create_directories(entryFolder, error);
    if (error || !fs::is_directory(entryFolder, error)) return {};

    std::vector<SavedPicture> kept;
    for (const auto& picture : pictures) {
        const auto name = fileName(picture.time);
        if (!name) continue;
        const fs::path target = entryFolder / *name;
        // A file or a link at the name goes (the link itself, never what it points to); a
        // folder stays, and this picture with it.
        const auto status = fs::symlink_status(target, error);
        if (status.type() == fs::file_type::directory) continue;
        if (fs::exists(status)) fs::remove(target, error);
        if (!fs::copy_file(picture.url, target, error) || error) continue;
        kept.push_back(SavedPicture{picture.time, picture.isText, *name});
    }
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
