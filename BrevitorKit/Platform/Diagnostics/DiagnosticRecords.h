#pragma once

#include "BrevitorKit/Platform/Diagnostics/DiagnosticPayload.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The reader of the record files earlier runs left behind, at a launch after the event.
namespace BrevitorKit::DiagnosticRecords {

// Files read at one launch; older ones are removed unread.
inline constexpr std::size_t readLimit = 16;

// The diagnostics of one record file's bytes: its crash and hangs, or none when the file holds
// no record or is not a whole, sound record file of this layout (magic, version, size,
// checksums, counts, names).
std::optional<DiagnosticPayload> decode(std::string_view bytes);

// The names of a signal and of its si_code: "SIGSEGV (SEGV_MAPERR)"; a number for an unknown one.
std::string signalReason(int signal, int code);

// Reads and removes the record files in the folder: every file of a run that has ended (a live
// run's file is locked and stays), the readLimit newest ones read, each giving a payload when it
// holds records. Files that are not regular are removed unread, links without being followed;
// a folder that is a link or another user's gives nothing and is left alone.
std::vector<DiagnosticPayload> take(const std::filesystem::path& folder);

} // namespace BrevitorKit::DiagnosticRecords
