/*
 * Installs, repairs and rolls back game versions under an install root. Each public entry point
 * that changes the root runs its work inside WhileHoldingInstallRoot, through a locked helper. An
 * update fetches the feed's manifest and trust-checks it, then compares versions. It downloads the
 * package into staging and checks its size and SHA-256, extracts it into a ".installing" folder
 * and verifies its payload. The folder is then placed under versions, the old pointer saved to
 * rollback\current.previous.json, and current.json rewritten. current.json names the active
 * version; the rollback file names the version a rollback restores.
 */
#include "distribution/game_install.h"

#include <windows.h>

#include <system_error>
#include <tuple>

#include "distribution/atomic_file.h"
#include "distribution/feed.h"
#include "distribution/file_status.h"
#include "distribution/install_folders.h"
#include "distribution/manifest.h"
#include "distribution/payload.h"
#include "distribution/sha256.h"
#include "distribution/stored_zip.h"
#include "distribution/text.h"

namespace velmo::distribution {
namespace {

// The callback is optional: an empty one makes every report a no-op.
void Report(const ProgressCallback& progress, std::uint64_t done, std::uint64_t total, const wchar_t* phase) {
    if (progress) {
        progress(done, total, phase);
    }
}

bool IsNewer(const UpdateManifest& manifest, const GamePointer& active) {
    const auto offered =
        std::tie(manifest.gameVersion.major, manifest.gameVersion.minor, manifest.gameVersion.patch,
                 manifest.gameVersion.build, manifest.packageRevision);
    const auto installed =
        std::tie(active.gameVersion.major, active.gameVersion.minor, active.gameVersion.patch,
                 active.gameVersion.build, active.packageRevision);
    return offered > installed;
}

// The same folder runs whichever of the two pointers is active.
bool NameSameFolder(const GamePointer& first, const GamePointer& second) {
    // Compared as filesystem paths element by element, not as raw text.
    return std::filesystem::path(first.activeDirectory) == std::filesystem::path(second.activeDirectory);
}

bool NameSameVersion(const GamePointer& first, const GamePointer& second) {
    // Equal version and revision alone are not enough: the pointers must also name the same
    // folder.
    return first.gameVersion == second.gameVersion && first.packageRevision == second.packageRevision &&
           NameSameFolder(first, second);
}

// Makes the rollback pointer active; the caller holds the install root lock.
// With `failed`, the rollback happens only while current.json still names
// that version and the rollback pointer names another folder: anything else
// would undo a version that someone else activated meanwhile, or report a
// rollback that changed nothing.
UpdateOutcome RestorePreviousPointer(const std::filesystem::path& installRoot, const GamePointer* failed) {
    UpdateOutcome outcome;
    GamePointer previous;
    std::wstring error;
    if (!ParseGamePointer(ReadFileText(installRoot / L"rollback" / L"current.previous.json"), previous,
                          error)) {
        outcome.message = L"Rollback unavailable: " + error;
        return outcome;
    }
    if (failed) {
        // current.json is re-read under the lock, so the check sees the pointer as it stands now,
        // not as the caller last saw it.
        const std::optional<GamePointer> active = ReadActiveGamePointer(installRoot, error);
        if (!active || !NameSameVersion(*active, *failed)) {
            outcome.message = L"Rollback unavailable: another version became active meanwhile.";
            return outcome;
        }
        if (NameSameFolder(previous, *active)) {
            outcome.message = L"Rollback unavailable: the previous version is the one that failed.";
            return outcome;
        }
    }
    // The previous version is verified first, so a rollback never activates a version whose files
    // are missing or changed.
    if (!VerifyInstalledGame(installRoot, previous, error)) {
        outcome.message = L"Rollback unavailable: " + error;
        return outcome;
    }
    return RestorePointerFile(installRoot / L"current.json", SerializeGamePointer(previous),
                              L"Previous working version restored.");
}

// The install itself; the caller holds the install root lock.
UpdateOutcome InstallLockedGameUpdate(std::wstring_view feedLocation,
                                      const std::filesystem::path& installRoot, bool force,
                                      const ProgressCallback& progress) {
    UpdateOutcome outcome;
    std::wstring error;
    const std::filesystem::path staging = installRoot / L"staging";
    const std::filesystem::path versions = installRoot / L"versions";
    const std::filesystem::path rollback = installRoot / L"rollback";
    // Folder creation errors are ignored here; whichever later step needs a missing folder reports
    // the failure.
    for (const auto& folder : {staging, versions, rollback, installRoot / L"logs"}) {
        std::error_code ignored;  // a later step fails instead
        std::filesystem::create_directories(folder, ignored);
    }

    UpdateManifest manifest;
    std::wstring manifestLocation;
    if (!FetchUpdateManifest(feedLocation, staging, manifest, manifestLocation, error)) {
        outcome.message = error;
        return outcome;
    }
    // Judge the place the manifest was read from, or the feed read over plain HTTP that named it.
    const ManifestTrustResult trust = TesterManifestSignatureVerifier().Verify(
        manifest, ManifestTrustLocation(feedLocation, manifestLocation));
    if (!trust.trusted) {
        outcome.message = trust.detail;
        return outcome;
    }
    // Only these two channel names are accepted, even from a trusted manifest.
    if (manifest.channel != L"stable" && manifest.channel != L"test") {
        outcome.message = L"Unknown distribution channel.";
        return outcome;
    }

    std::wstring ignoredError;
    // Any read or parse failure counts as no active version, so the offered package is then
    // treated as newer.
    const std::optional<GamePointer> active = ReadActiveGamePointer(installRoot, ignoredError);
    outcome.newerVersion = !active || IsNewer(manifest, *active);
    // With force, the same or an older version is installed again; RepairGame relies on this.
    if (!outcome.newerVersion && !force) {
        outcome.succeeded = true;
        outcome.message = L"Installed package is current.";
        return outcome;
    }

    // The name is the formatted version plus "-r" and the revision, so revision 3 ends in "-r3".
    // The staging zip keeps this name across attempts, which lets a later attempt resume a partial
    // download.
    const std::wstring versionName =
        FormatGameVersion(manifest.gameVersion) + L"-r" + std::to_wstring(manifest.packageRevision);
    const std::filesystem::path package = staging / (versionName + L".zip");
    // The package reference is resolved against the feed location passed in.
    const std::wstring packageLocation = ResolveFeedReference(feedLocation, manifest.packageUrl);
    if (!DownloadFile(packageLocation, package, kPackageDownloadTimeoutMs, progress, error)) {
        outcome.message = error;  // a partial download stays for a later resume
        return outcome;
    }

    std::error_code sizeError;
    const std::uintmax_t size = std::filesystem::file_size(package, sizeError);
    // A failed size query is treated like a wrong size: the staging file is deleted, so the next
    // attempt downloads it from scratch.
    if (sizeError || size != manifest.packageSize) {
        RemoveQuietly(package);
        outcome.message = L"Package size mismatch. Corrupt staging package deleted.";
        return outcome;
    }
    // The hash is checked only after the size has matched. On a mismatch the file is deleted, so a
    // later attempt does not resume a corrupt file.
    if (ComputeFileSha256(package, error) != manifest.sha256) {
        RemoveQuietly(package);
        outcome.message = L"SHA-256 mismatch. Package rejected and staging deleted.";
        return outcome;
    }
    Report(progress, manifest.packageSize, manifest.packageSize, L"VERIFY");

    const std::filesystem::path installing = staging / (versionName + L".installing");
    // Clears any extraction left by an earlier interrupted attempt before extracting again.
    RemoveQuietly(installing);
    // Both extraction and payload verification must succeed. On either failure both staging copies
    // are removed and `error` holds the failing step's text.
    if (!ExtractStoredZip(package, installing, error) || !VerifyPayloadManifest(installing, error)) {
        RemoveQuietly(installing);
        RemoveQuietly(package);
        outcome.message = error;
        return outcome;
    }
    Report(progress, 1, 1, L"INSTALL");

    // Nothing installed is deleted: a folder in the way goes to rollback, and
    // comes back when the new one cannot take its place.
    switch (PlaceStagedFolder(installing, versions / versionName, rollback, error)) {
        case FolderPlacement::Placed:
            break;
        case FolderPlacement::QueryFailed:
            outcome.message = error;
            return outcome;
        case FolderPlacement::CannotDisplace:
            outcome.message = L"Cannot preserve replaced version for rollback.";
            return outcome;
        case FolderPlacement::CannotPlace:
            outcome.message = L"Cannot move staged version into versions directory.";
            return outcome;
    }

    // The rollback pointer is written before current.json. If this write fails, the active pointer
    // is still the old one. When nothing was active, any existing rollback file is left as it is.
    if (active &&
        !WriteFileAtomically(rollback / L"current.previous.json", SerializeGamePointer(*active), error)) {
        outcome.message = L"Cannot preserve rollback pointer: " + error;
        return outcome;
    }
    // activeDirectory is relative, and VerifyInstalledGame joins it to the install root.
    const GamePointer next{manifest.gameVersion, manifest.packageRevision, L"versions/" + versionName};
    if (!WriteFileAtomically(installRoot / L"current.json", SerializeGamePointer(next), error)) {
        outcome.message = error;
        return outcome;
    }

    // The package is deleted only after the new pointer is written.
    RemoveQuietly(package);
    outcome.succeeded = true;
    outcome.activated = true;
    outcome.message = L"Package verified and activated.";
    Report(progress, 1, 1, L"ACTIVATE");
    return outcome;
}

}  // namespace

UpdateOutcome InstallGameUpdate(std::wstring_view feedLocation, const std::filesystem::path& installRoot,
                                bool force, const ProgressCallback& progress) {
    // The lock covers the whole install, from manifest fetch to activation.
    return WhileHoldingInstallRoot(
        installRoot, [&] { return InstallLockedGameUpdate(feedLocation, installRoot, force, progress); });
}

UpdateOutcome RepairGame(std::wstring_view feedLocation, const std::filesystem::path& installRoot,
                         const ProgressCallback& progress) {
    std::wstring error;
    // This check runs without holding the lock; only the forced install below takes it.
    const std::optional<GamePointer> active = ReadActiveGamePointer(installRoot, error);
    if (active && VerifyInstalledGame(installRoot, *active, error)) {
        UpdateOutcome outcome;
        outcome.succeeded = true;
        outcome.message = L"Installed files are valid.";
        return outcome;
    }
    // Any failure of the check above, including no active version, leads to a full forced install.
    return InstallGameUpdate(feedLocation, installRoot, true, progress);
}

UpdateOutcome RollbackGame(const std::filesystem::path& installRoot) {
    // A null `failed` skips the checks on current.json: the rollback is made whatever is active
    // now.
    return WhileHoldingInstallRoot(installRoot, [&] { return RestorePreviousPointer(installRoot, nullptr); });
}

UpdateOutcome RollbackFailedGameStart(const std::filesystem::path& installRoot, const GamePointer& failed) {
    return WhileHoldingInstallRoot(installRoot, [&] { return RestorePreviousPointer(installRoot, &failed); });
}

bool VerifyInstalledGame(const std::filesystem::path& installRoot, const GamePointer& pointer,
                         std::wstring& error) {
    // The pointer's relative folder is resolved under the install root.
    const std::filesystem::path versionFolder = installRoot / std::filesystem::path(pointer.activeDirectory);
    // On a query failure, `error` already holds the system text from QueryPathKind.
    const std::optional<PathKind> kind = QueryPathKind(versionFolder / L"VelmoranSummit.exe", error);
    if (!kind) {
        return false;
    }
    // A folder or device at the executable's path counts as missing too.
    if (*kind != PathKind::RegularFile) {
        error = L"Installed game executable is missing.";
        return false;
    }
    return VerifyPayloadManifest(versionFolder, error);
}

std::optional<GamePointer> ReadActiveGamePointer(const std::filesystem::path& installRoot,
                                                 std::wstring& error) {
    const std::filesystem::path pointerPath = installRoot / L"current.json";
    // Absence and a failed query are told apart, so only a truly missing file gives the "No
    // installed game version." message.
    const std::optional<PathKind> kind = QueryPathKind(pointerPath, error);
    if (!kind) {
        return std::nullopt;
    }
    if (*kind == PathKind::Missing) {
        error = L"No installed game version.";
        return std::nullopt;
    }
    GamePointer pointer;
    if (!ParseGamePointer(ReadFileText(pointerPath), pointer, error)) {
        return std::nullopt;
    }
    return pointer;
}

}  // namespace velmo::distribution
