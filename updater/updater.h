#pragma once

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "distribution/download.h"
#include "distribution/game_install.h"
#include "distribution/process_platform.h"

using UpdaterPlatform = velmo::distribution::ProcessPlatform;

// What the command line asks for. An option with a value counts only when
// its name stands before the last position and the argument after it is not
// empty; the first occurrence decides. Flags count anywhere, also as the
// value of an option. Names are matched whole and case-sensitively.
struct UpdaterOptions {
    std::optional<std::wstring> installRoot;
    std::optional<std::wstring> manifest;
    std::optional<std::wstring> mode;
    bool quiet = false;
    bool launchLauncher = false;
};
UpdaterOptions ParseUpdaterArguments(const std::vector<std::wstring>& arguments);

// Runs the operation that `mode` names ("update", "bootstrap", "repair",
// "rollback", "launcher-update", "rollback-launcher") with `progress` for
// those that report. Any other mode gives a failed outcome with the message
// "Unknown updater mode." and runs nothing.
velmo::distribution::UpdateOutcome RunUpdaterMode(const std::wstring& mode, const std::wstring& feedLocation,
                                                  const std::filesystem::path& installRoot,
                                                  const velmo::distribution::ProgressCallback& progress);

// One run of the updater: `arguments` without the program path,
// `executablePath` the running program (its grandparent folder is the
// default install root). Logs to <root>\logs\updater.log, mirrors progress
// into <root>\config\update-progress.json, shows the failure box unless
// quiet, and after a success with --launch-launcher starts the bootstrap (or
// the fixed launcher). Returns 0 on success and 20 on failure.
int RunUpdater(const std::vector<std::wstring>& arguments, const std::filesystem::path& executablePath,
               const UpdaterPlatform& platform = {});
