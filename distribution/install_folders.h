#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "distribution/game_install.h"

namespace velmo::distribution {

// Helpers that the game and the launcher installers share, so the two roads
// cannot drift apart.

// Packages may be large and servers slow: each network wait of a package
// download gets this long.
inline constexpr unsigned kPackageDownloadTimeoutMs = 15000;

// Runs `operation` while holding the install root's lock; when another
// operation holds it, returns a failed outcome with the lock's message and
// runs nothing.
UpdateOutcome WhileHoldingInstallRoot(const std::filesystem::path& installRoot,
                                      const std::function<UpdateOutcome()>& operation);

// The last step of both rollbacks: `pointerFile` gets `content` atomically.
// Success gives `succeeded`, `activated` and `rolledBack` with
// `successMessage`; a failed write gives all flags false and the write's
// error text alone.
UpdateOutcome RestorePointerFile(const std::filesystem::path& pointerFile, std::string_view content,
                                 const wchar_t* successMessage);

// Removal whose failure nothing can act on: a leftover in staging only costs
// disk space, and the next run clears or overwrites it. Works for files and
// folders.
void RemoveQuietly(const std::filesystem::path& path);

enum class FolderPlacement {
    Placed,          // `staged` is now `destination`
    QueryFailed,     // what stands at `destination` could not be learned; error holds why
    CannotDisplace,  // something stands at `destination` and could not be moved aside
    CannotPlace,     // `staged` could not be moved; `destination` holds what it held before
};

// Moves the complete folder `staged` to `destination`. Whatever stands at
// `destination` is kept, never deleted: it is first renamed into
// `rollbackFolder` as <name>-replaced-<ticks>, and moved back when `staged`
// then cannot take its place, so a failure never leaves `destination` empty
// where it held an active version. `staged` stays where it was on any failure.
FolderPlacement PlaceStagedFolder(const std::filesystem::path& staged,
                                  const std::filesystem::path& destination,
                                  const std::filesystem::path& rollbackFolder, std::wstring& error);

}  // namespace velmo::distribution
