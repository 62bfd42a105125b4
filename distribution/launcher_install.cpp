#include "distribution/launcher_install.h"

#include <windows.h>

#include <optional>
#include <system_error>

#include "distribution/atomic_file.h"
#include "distribution/data_root.h"
#include "distribution/feed.h"
#include "distribution/install_folders.h"
#include "distribution/manifest.h"
#include "distribution/pointer_files.h"
#include "distribution/program_file.h"
#include "distribution/sha256.h"
#include "distribution/shortcuts.h"
#include "distribution/stored_zip.h"

namespace velmo::distribution {
namespace {

constexpr wchar_t kLauncherProgram[] = L"VelmoranLauncher.exe";
constexpr wchar_t kUpdaterProgram[] = L"VelmoranUpdater.exe";
constexpr wchar_t kBootstrapProgram[] = L"VelmoranBootstrap.exe";

bool IsCompleteComponent(const UpdateManifest& manifest) {
    return manifest.launcherVersion.has_value() && !manifest.launcherPackageUrl.empty() &&
           manifest.launcherPackageSize != 0 && manifest.launcherSha256.size() == 64;
}

// The stable copies that the shortcuts and the launcher rely on; the
// bootstrap first, so a failed updater copy never leaves a new updater beside
// an old bootstrap.
bool RefreshStableCopies(const std::filesystem::path& component, const std::filesystem::path& launcherFolder,
                         std::wstring& error) {
    return StageComponentFile(component / kBootstrapProgram, launcherFolder / kBootstrapProgram, error) &&
           StageComponentFile(component / kUpdaterProgram, launcherFolder / kUpdaterProgram, error);
}

// The installation itself; the caller holds the install root lock.
UpdateOutcome InstallLockedLauncherComponent(const std::filesystem::path& component,
                                             const std::filesystem::path& installRoot,
                                             const LauncherVersion& version, bool desktopShortcut) {
    UpdateOutcome outcome;
    for (const wchar_t* program : {kLauncherProgram, kUpdaterProgram, kBootstrapProgram}) {
        if (!IsPortableExecutable(component / program)) {
            outcome.message = L"Launcher component is missing a valid Bootstrap, Launcher, or Updater PE.";
            return outcome;
        }
    }

    const std::wstring versionText = FormatLauncherVersion(version);
    const std::filesystem::path launcherFolder = installRoot / L"launcher";
    const std::filesystem::path staged = launcherFolder / L"staging" / (versionText + L".installing");
    const std::filesystem::path versionFolder = launcherFolder / L"versions" / versionText;
    const std::filesystem::path rollback = launcherFolder / L"rollback";
    for (const auto& folder : {launcherFolder / L"staging", launcherFolder / L"versions", rollback}) {
        std::error_code ignored;  // a later step fails instead
        std::filesystem::create_directories(folder, ignored);
    }

    std::wstring error;
    std::wstring ignoredError;
    const std::optional<LauncherPointer> active = ReadActiveLauncherPointer(installRoot, ignoredError);

    if (active && active->launcherVersion == version &&
        IsPortableExecutable(GetVersionedLauncherPath(installRoot, *active))) {
        // Already installed: only the stable copies and the shortcuts need care.
        if (!RefreshStableCopies(component, launcherFolder, error)) {
            outcome.message = error;
            return outcome;
        }
        const ShortcutRepairResult repair = RepairShortcuts(installRoot, desktopShortcut);
        outcome.succeeded = repair.startMenuOk && repair.desktopOk;
        outcome.message =
            outcome.succeeded ? L"Launcher migration already complete; health repaired." : repair.message;
        return outcome;
    }

    // Only the launcher and the updater belong to a version folder; the
    // bootstrap lives once, beside the versions.
    RemoveQuietly(staged);
    {
        std::error_code ignored;  // the copies below fail instead
        std::filesystem::create_directories(staged, ignored);
    }
    if (!StageComponentFile(component / kLauncherProgram, staged / kLauncherProgram, error) ||
        !StageComponentFile(component / kUpdaterProgram, staged / kUpdaterProgram, error)) {
        RemoveQuietly(staged);
        outcome.message = error;
        return outcome;
    }

    // Nothing installed is deleted: a folder in the way goes to rollback, and
    // comes back when the staged one cannot take its place.
    switch (PlaceStagedFolder(staged, versionFolder, rollback, error)) {
        case FolderPlacement::Placed:
            break;
        case FolderPlacement::QueryFailed:
            RemoveQuietly(staged);
            outcome.message = error;
            return outcome;
        case FolderPlacement::CannotDisplace:
            RemoveQuietly(staged);
            outcome.message = L"Cannot preserve replaced Launcher version.";
            return outcome;
        case FolderPlacement::CannotPlace:
            outcome.message = L"Cannot activate staged Launcher directory.";
            return outcome;
    }

    if (active &&
        !WriteFileAtomically(rollback / L"current.previous.json", SerializeLauncherPointer(*active), error)) {
        outcome.message = L"Cannot preserve Launcher rollback pointer: " + error;
        return outcome;
    }
    if (!RefreshStableCopies(component, launcherFolder, error)) {
        outcome.message = error;
        return outcome;
    }
    const LauncherPointer next{version, L"versions/" + versionText};
    if (!WriteFileAtomically(launcherFolder / L"current.json", SerializeLauncherPointer(next), error)) {
        outcome.message = error;
        return outcome;
    }

    const ShortcutRepairResult repair = RepairShortcuts(installRoot, desktopShortcut);
    if (!repair.startMenuOk || !repair.desktopOk) {
        outcome.message = repair.message;  // the new pointer is active all the same
        return outcome;
    }
    outcome.succeeded = true;
    outcome.newerVersion = !active || active->launcherVersion < version;
    outcome.activated = true;
    outcome.message = L"Versioned Launcher installed; Bootstrap pointer activated atomically.";
    return outcome;
}

// The launcher's rollback itself; the caller holds the install root lock.
UpdateOutcome RestorePreviousLauncherPointer(const std::filesystem::path& installRoot) {
    UpdateOutcome outcome;
    std::wstring error;
    const std::filesystem::path launcherFolder = installRoot / L"launcher";
    LauncherPointer previous;
    if (!ParseLauncherPointer(ReadFileText(launcherFolder / L"rollback" / L"current.previous.json"), previous,
                              error)) {
        outcome.message = L"Launcher rollback unavailable: " + error;
        return outcome;
    }
    if (!IsPortableExecutable(GetVersionedLauncherPath(installRoot, previous))) {
        outcome.message = L"Launcher rollback unavailable: Active versioned Launcher is missing or invalid.";
        return outcome;
    }
    return RestorePointerFile(launcherFolder / L"current.json", SerializeLauncherPointer(previous),
                              L"Previous Launcher pointer restored.");
}

// The launcher update itself; the caller holds the install root lock.
UpdateOutcome UpdateLockedLauncherComponent(std::wstring_view feedLocation,
                                            const std::filesystem::path& installRoot,
                                            const ProgressCallback& progress) {
    UpdateOutcome outcome;
    std::wstring error;
    // Stable programs that an earlier run had to move aside while they ran
    // are cleared here too, so a run that finds the launcher current still
    // tidies up after the one before.
    for (const wchar_t* program : {kBootstrapProgram, kUpdaterProgram}) {
        RemoveMovedAsideProgramFiles(installRoot / L"launcher" / program);
    }
    const std::filesystem::path staging = installRoot / L"launcher" / L"staging";

    UpdateManifest manifest;
    std::wstring manifestLocation;
    if (!FetchUpdateManifest(feedLocation, staging, manifest, manifestLocation, error)) {
        outcome.message = error;
        return outcome;
    }
    // Judge the place the manifest was read from, or the feed read over plain HTTP that named it.
    if (!TesterManifestSignatureVerifier()
             .Verify(manifest, ManifestTrustLocation(feedLocation, manifestLocation))
             .trusted) {
        outcome.message = L"Launcher component manifest trust verification failed.";
        return outcome;
    }
    if (!IsCompleteComponent(manifest)) {
        outcome.message = L"Active release has no complete Launcher component.";
        return outcome;
    }
    const LauncherVersion offered = *manifest.launcherVersion;

    std::wstring ignoredError;
    if (const std::optional<LauncherPointer> active = ReadActiveLauncherPointer(installRoot, ignoredError);
        active && active->launcherVersion >= offered &&
        VerifyActiveLauncher(installRoot, *active, ignoredError)) {
        outcome.succeeded = true;
        outcome.message = L"Versioned Launcher is current.";
        return outcome;
    }
    // Otherwise the offered version is installed, even when it is lower than
    // a broken active one: a working launcher beats a newer broken one.

    const std::wstring versionText = FormatLauncherVersion(offered);
    const std::filesystem::path package = staging / (L"launcher-" + versionText + L".zip");
    const std::wstring packageLocation = ResolveFeedReference(feedLocation, manifest.launcherPackageUrl);
    if (!DownloadFile(packageLocation, package, kPackageDownloadTimeoutMs, progress, error)) {
        outcome.message = error;  // a partial download stays for a later resume
        return outcome;
    }

    // The size first: hashing a file of the wrong size is wasted work.
    std::error_code sizeError;
    const std::uintmax_t size = std::filesystem::file_size(package, sizeError);
    if (sizeError || size != manifest.launcherPackageSize ||
        ComputeFileSha256(package, error) != manifest.launcherSha256) {
        RemoveQuietly(package);
        outcome.message = L"Launcher component size/SHA-256 mismatch; staging rejected.";
        return outcome;
    }

    const std::filesystem::path component = staging / (versionText + L".component");
    RemoveQuietly(component);
    if (!ExtractStoredZip(package, component, error)) {
        RemoveQuietly(component);
        RemoveQuietly(package);
        outcome.message = error;
        return outcome;
    }

    outcome =
        InstallLockedLauncherComponent(component, installRoot, offered, LoadDesktopShortcutPreference());
    RemoveQuietly(component);
    RemoveQuietly(package);
    return outcome;
}

}  // namespace

UpdateOutcome UpdateLauncherComponent(std::wstring_view feedLocation,
                                      const std::filesystem::path& installRoot,
                                      const ProgressCallback& progress) {
    return WhileHoldingInstallRoot(
        installRoot, [&] { return UpdateLockedLauncherComponent(feedLocation, installRoot, progress); });
}

UpdateOutcome InstallLauncherComponent(const std::filesystem::path& component,
                                       const std::filesystem::path& installRoot,
                                       const LauncherVersion& version, bool desktopShortcut) {
    return WhileHoldingInstallRoot(installRoot, [&] {
        return InstallLockedLauncherComponent(component, installRoot, version, desktopShortcut);
    });
}

bool StageComponentFile(const std::filesystem::path& source, const std::filesystem::path& destination,
                        std::wstring& error) {
    std::error_code code;
    std::filesystem::create_directories(destination.parent_path(), code);  // the copy fails instead

    const std::filesystem::path temporary = destination.native() + L".tmp";
    // A leftover of an interrupted run goes first: MinGW's copy_file takes
    // any existing file on the same drive for the source itself and refuses
    // to overwrite it.
    RemoveQuietly(temporary);
    code.clear();
    std::filesystem::copy_file(source, temporary, std::filesystem::copy_options::overwrite_existing, code);
    if (code) {
        error = L"Cannot stage component file: " + destination.native();
        return false;
    }
    // launcher\current.json names these programs right after; they are
    // flushed first, and the stable updater may be replacing its own file.
    if (!PlaceStagedProgramFile(temporary, destination, RunningExecutablePath(), error)) {
        RemoveQuietly(temporary);
        return false;
    }
    RemoveMovedAsideProgramFiles(destination);
    return true;
}

UpdateOutcome RollbackLauncher(const std::filesystem::path& installRoot) {
    return WhileHoldingInstallRoot(installRoot, [&] { return RestorePreviousLauncherPointer(installRoot); });
}

}  // namespace velmo::distribution
