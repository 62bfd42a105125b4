#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace velmo::launcher {

// Reads the active feed, hands a newer launcher to the updater and the
// bootstrap, decides whether the game needs an update and runs the updater
// for it; every step shows in the shared state. Worker threads only.
void RunUpdateCheckFlow();

// Runs the updater in repair mode and shows the outcome. Worker threads only.
void RunRepairFlow();

// Starts the updater hidden with `mode` ("update", "repair" or
// "launcher-update") and waits for it. Returns true when it started and
// ended with exit code 0; a failed start is kept in g_lastUpdaterError.
bool RunUpdater(std::wstring_view mode);

// Re-reads and re-verifies the installed game into the shared state.
// `error` receives the reason a read or verification failed.
void RefreshInstalledState(std::wstring& error);

// Thread bodies: the start-up worker (graphics check, then update check) and
// the CHECK UPDATES worker.
void StartupWorker();
void CheckUpdatesWorker();

// The updater's command line: its quoted path, then --install-root, --manifest
// (both quoted), --mode and --quiet.
std::wstring BuildUpdaterCommandLine(const std::filesystem::path& updater, const std::filesystem::path& installRoot,
                                     std::wstring_view feed, std::wstring_view mode);

}  // namespace velmo::launcher
