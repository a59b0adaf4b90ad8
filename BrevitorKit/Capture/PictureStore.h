#pragma once

#include "BrevitorKit/Capture/ScreenPicture.h"
#include "BrevitorKit/Common/UUID.h"
#include "BrevitorKit/History/SavedPicture.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace BrevitorKit {

// The folder of kept pictures: root / the entry's id in upper case / one JPEG per picture,
// named by its time. The pictures are the user's alone: the folders this store makes are 0700
// and the pictures 0600, whatever the umask or the source's mode. No operation reports a
// failure or logs: a folder that can't be made or a copy that fails only leaves the entry
// with fewer pictures.
struct PictureStore {
    std::filesystem::path root;

    // Nothing is made on disk.
    explicit PictureStore(std::filesystem::path root);

    std::filesystem::path folder(const UUID& entry) const;
    // root / entry folder / the record's file; none for a name that could point elsewhere
    // (empty, ".", "..", or holding "/" or NUL), which its callers leave out.
    std::optional<std::filesystem::path> url(const SavedPicture& picture, const UUID& entry) const;

    // Copies each picture's file into the entry's folder under its time's name and returns the
    // records of those copied, in input order. A picture whose time is not finite, whose file
    // can't be copied, or whose name a folder holds, is left out. An empty list makes no folder.
    // Each copy is made under a hidden name beside its target and put in place only once whole
    // and on disk, replacing what lay there (a link itself, never what it points to): a copy
    // that fails, on a full disk say, leaves no part of itself and an earlier picture of that
    // name as it was.
    std::vector<SavedPicture> keep(const std::vector<ScreenPicture>& pictures, const UUID& entry) const;

    // Remove the entry's folder, or the root, with everything in it, following no link.
    // (`delete` is a keyword here.)
    void deleteEntry(const UUID& entry) const;
    void deleteAll() const;

    // "%08.2f.jpg" of the time, with a decimal point whatever the locale: 75.5 gives
    // "00075.50.jpg". None for a time that is not finite.
    static std::optional<std::string> fileName(double time);
};

} // namespace BrevitorKit
