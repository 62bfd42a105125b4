#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "distribution/download.h"
#include "distribution/pointer_files.h"

namespace velmo::distribution {

// The result of every install, update, repair and rollback operation.
struct UpdateOutcome {
    bool succeeded = false;     // a good end state was reached
    bool newerVersion = false;  // the offered package is newer than the active one (or none was active)
    bool activated = false;     // a pointer file now names another version
    bool rolledBack = false;    // the pointer was restored from its rollback copy
    std::wstring message;       // one English sentence; on failure the reason
};

// Every operation here that changes the install root holds its lock
// (install_lock.h) while it runs, and fails at once with the lock's message
// when another operation holds it.

// Fetches and trust-checks the feed's manifest and, when it offers a newer
// game (or `force` is set), downloads, verifies, extracts and activates it
// beside the installed versions. On any failure the previously active
// version stays active; the outcome's message says why.
UpdateOutcome InstallGameUpdate(std::wstring_view feedLocation, const std::filesystem::path& installRoot,
                                bool force, const ProgressCallback& progress);

// "Installed files are valid." when the active version verifies, without
// contacting the feed; otherwise a forced install from the feed.
UpdateOutcome RepairGame(std::wstring_view feedLocation, const std::filesystem::path& installRoot,
                         const ProgressCallback& progress);

// Makes rollback\current.previous.json the active pointer again when the
// version it names still verifies. The rollback file stays in place.
UpdateOutcome RollbackGame(const std::filesystem::path& installRoot);

// The rollback after the version `failed` names could not be started or did
// not stay up: as RollbackGame, but only while current.json still names
// `failed`, and only when the rollback pointer names another folder.
// Otherwise nothing changes and the outcome is a failed one.
UpdateOutcome RollbackFailedGameStart(const std::filesystem::path& installRoot, const GamePointer& failed);

// True when the version `pointer` names has its executable and every payload
// file listed in its payload manifest; otherwise false with `error` replaced.
bool VerifyInstalledGame(const std::filesystem::path& installRoot, const GamePointer& pointer,
                         std::wstring& error);

// The pointer in current.json; empty with `error` replaced when there is none
// ("No installed game version.") or it does not parse.
std::optional<GamePointer> ReadActiveGamePointer(const std::filesystem::path& installRoot,
                                                 std::wstring& error);

}  // namespace velmo::distribution
