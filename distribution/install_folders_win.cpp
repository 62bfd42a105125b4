/*
 * Implements the shared install helpers on Windows: running an operation under the install root
 * lock, restoring a pointer file atomically, quiet removal, and moving a staged folder into place.
 * PlaceStagedFolder keeps whatever it replaces in the rollback folder rather than deleting it.
 */
#include "distribution/install_folders.h"

#include <windows.h>

#include <optional>
#include <system_error>

#include "distribution/atomic_file.h"
#include "distribution/file_status.h"
#include "distribution/install_lock.h"

namespace velmo::distribution {

UpdateOutcome WhileHoldingInstallRoot(const std::filesystem::path& installRoot,
                                      const std::function<UpdateOutcome()>& operation) {
    std::wstring error;
    // The optional owns the lock handle for the whole call, so operation() runs while it is held.
    // The lock is released when this function returns or unwinds.
    const std::optional<InstallRootLock> lock = TryLockInstallRoot(installRoot, error);
    if (!lock) {
        UpdateOutcome refused;
        refused.message = error;  // nothing has been touched
        return refused;
    }
    return operation();
}

UpdateOutcome RestorePointerFile(const std::filesystem::path& pointerFile, std::string_view content,
                                 const wchar_t* successMessage) {
    UpdateOutcome outcome;
    std::wstring error;
    if (!WriteFileAtomically(pointerFile, content, error)) {
        outcome.message = error;
        return outcome;
    }
    outcome.succeeded = true;
    outcome.activated = true;
    outcome.rolledBack = true;
    outcome.message = successMessage;
    return outcome;
}

void RemoveQuietly(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

FolderPlacement PlaceStagedFolder(const std::filesystem::path& staged,
                                  const std::filesystem::path& destination,
                                  const std::filesystem::path& rollbackFolder, std::wstring& error) {
    // On failure the error text is the one QueryPathKind set, and nothing has been moved yet.
    const std::optional<PathKind> existing = QueryPathKind(destination, error);
    if (!existing) {
        return FolderPlacement::QueryFailed;
    }
    std::optional<std::filesystem::path> displaced;
    if (*existing != PathKind::Missing) {
        // The tick suffix keeps names apart across runs. For example, a destination named 1.2.0
        // becomes rollback\1.2.0-replaced-5023411.
        displaced = rollbackFolder /
                    (destination.filename().native() + L"-replaced-" + std::to_wstring(::GetTickCount64()));
        if (!RenameWithoutReplacing(destination, *displaced)) {
            return FolderPlacement::CannotDisplace;
        }
    }
    if (!RenameWithoutReplacing(staged, destination)) {
        // The pointer files may still name what stood here: put it back.
        if (displaced) {
            // The result is ignored: if this rename also fails, the old folder stays in
            // rollbackFolder and CannotPlace is still returned.
            RenameWithoutReplacing(*displaced, destination);
        }
        return FolderPlacement::CannotPlace;
    }
    return FolderPlacement::Placed;
}

}  // namespace velmo::distribution
