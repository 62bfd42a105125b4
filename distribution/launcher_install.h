#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "distribution/download.h"
#include "distribution/game_install.h"
#include "distribution/version.h"

namespace velmo::distribution {

// Layout under <install root>\launcher:
//   current.json                    the active launcher version
//   VelmoranBootstrap.exe           stable bootstrap, the shortcuts' target
//   VelmoranUpdater.exe             stable updater copy
//   VelmoranLauncher.exe            fixed launcher; only read or started
//   versions\<L>\                   VelmoranLauncher.exe and VelmoranUpdater.exe of one version
//   staging\                        manifest and package downloads, extraction, assembly
//   rollback\current.previous.json  the pointer active before the last activation
//   rollback\<L>-replaced-<ticks>\  a version folder displaced by a reinstall

// Fetches and trust-checks the feed's manifest and, unless the active
// launcher is as new and valid, downloads its launcher component into
// staging, checks its size and SHA-256, extracts it and installs it with
// InstallLauncherComponent. Only the package download reports progress. The
// package and the extracted folder are removed whatever the outcome (a
// partial download stays for a resume). Failures are in the outcome.
UpdateOutcome UpdateLauncherComponent(std::wstring_view feedLocation, const std::filesystem::path& installRoot,
                                      const ProgressCallback& progress);

// Installs the launcher and updater of the extracted `component` as
// versions\<L>, refreshes the stable bootstrap and updater copies, saves the
// previous pointer, switches launcher\current.json atomically and repairs the
// shortcuts (the desktop one with `desktopShortcut`). When `version` is
// already active and valid, only the stable copies and the shortcuts are
// refreshed. Failures are in the outcome; nothing installed is deleted.
UpdateOutcome InstallLauncherComponent(const std::filesystem::path& component,
                                       const std::filesystem::path& installRoot, const LauncherVersion& version,
                                       bool desktopShortcut);

// Copies `source` to `destination` plus ".tmp", flushes it and moves it over
// `destination`; when `destination` is the running program, that file is
// moved aside first (PlaceStagedProgramFile), and what earlier runs moved
// aside from `destination` is deleted after a success. Returns false with
// `error` replaced when the copy fails ("Cannot stage component file: " and
// the destination; a partial ".tmp" may stay) or the flush or the move fails
// (PlaceStagedProgramFile's errors; the ".tmp" is deleted). The destination
// keeps its previous content on failure.
bool StageComponentFile(const std::filesystem::path& source, const std::filesystem::path& destination,
                        std::wstring& error);

// Makes launcher\rollback\current.previous.json the active launcher pointer
// again when the launcher it names is a PE file. The rollback file stays;
// no folder, stable copy or shortcut is touched. Failures are in the outcome.
UpdateOutcome RollbackLauncher(const std::filesystem::path& installRoot);

}  // namespace velmo::distribution
