/*
 * Carries out one updater run. The command line is parsed into options. The install root, the feed
 * and the mode are settled from the options, the settings file or the executable's location. The
 * named distribution operation then runs with a callback that mirrors its progress into a file,
 * and start and end are logged. Afterwards the code shows a failure dialog or writes a final READY
 * report and optionally starts the launcher. Dialogs and process starts go through the
 * UpdaterPlatform seam, so callers can record them instead of acting.
 */
#include "updater/updater.h"

#include <string_view>

#include "distribution/atomic_file.h"
#include "distribution/command_line.h"
#include "distribution/feed.h"
#include "distribution/file_status.h"
#include "distribution/host_policy.h"
#include "distribution/launcher_install.h"
#include "distribution/log.h"
#include "updater/update_progress.h"

namespace dist = velmo::distribution;

namespace {

// The two exit codes RunUpdater returns; callers and tests compare against 0 and 20.
constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 20;

constexpr wchar_t kFailureCaption[] = L"VELMORAN UPDATER";
constexpr wchar_t kHostPolicyCaption[] = L"VELMORAN SUMMIT \u2014 HOST POLICY";

// The value after the first `name` that stands before the last position;
// nothing when there is none or it is empty.
std::optional<std::wstring> OptionValue(const std::vector<std::wstring>& arguments, std::wstring_view name) {
    // The loop stops one short of the end, so a name in the last slot never matches: {"--quiet",
    // "--mode"} yields no mode.
    for (std::size_t index = 0; index + 1 < arguments.size(); ++index) {
        if (arguments[index] == name) {
            const std::wstring& value = arguments[index + 1];
            // Returning at the first match means a later repetition is never consulted, even when
            // this value is empty: {"--mode", "", "--mode", "rollback"} yields no mode.
            return value.empty() ? std::nullopt : std::optional<std::wstring>(value);
        }
    }
    return std::nullopt;
}

bool HasFlag(const std::vector<std::wstring>& arguments, std::wstring_view name) {
    for (const std::wstring& argument : arguments) {
        if (argument == name) {
            return true;
        }
    }
    return false;
}

// The active feed of config\distribution.json over the built-in settings.
// What the file holds is taken as far as it parses; nothing about it is
// reported.
std::wstring DefaultFeedLocation(const std::filesystem::path& installRoot) {
    // Starts from the built-in settings so that a missing, empty or partly parsed file still
    // produces a feed.
    dist::DistributionConfig settings = dist::DefaultDistributionConfig();
    const std::string text = dist::ReadFileText(installRoot / L"config" / L"distribution.json");
    // An empty read, as for a missing file, skips parsing and leaves the built-in settings.
    if (!text.empty()) {
        std::wstring ignored;
        // The parse result and its error text are dropped; whatever fields it filled before
        // failing stay in `settings`.
        dist::ParseDistributionConfig(text, settings, ignored);
    }
    return dist::BuildActiveFeedUrl(settings);
}

// Starts the bootstrap (or, without it, the fixed launcher) and does not wait.
// A failed start is logged; only a start refused by Application Control is
// shown, even to a quiet run, since the user must act on it.
void StartLauncher(const std::filesystem::path& installRoot, const std::filesystem::path& logFile,
                   const UpdaterPlatform& platform) {
    const std::filesystem::path bootstrap = installRoot / L"launcher" / L"VelmoranBootstrap.exe";
    std::wstring ignored;
    // Any kind other than Missing counts, so a bootstrap file of any content is chosen. A failed
    // query falls back to the launcher.
    const std::optional<dist::PathKind> kind = dist::QueryPathKind(bootstrap, ignored);
    const std::filesystem::path program = kind && *kind != dist::PathKind::Missing
                                              ? bootstrap
                                              : installRoot / L"launcher" / L"VelmoranLauncher.exe";
    const std::filesystem::path folder = program.parent_path();
    // The command line is only the quoted program path; createProcess needs a writable buffer,
    // hence `data()` on a local string.
    std::wstring commandLine = dist::QuoteCommandLineArgument(program.native());

    STARTUPINFOW startupInfo{};
    startupInfo.cb = sizeof(startupInfo);
    PROCESS_INFORMATION processInformation{};
    // No handle inheritance, no creation flags, no environment override; the working folder is the
    // program's own folder.
    if (platform.createProcess(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               folder.c_str(), &startupInfo, &processInformation) == FALSE) {
        // Read right after the failed call, before logging can change the thread's last error.
        const DWORD lastError = ::GetLastError();
        const std::wstring details = L"Error=" + std::to_wstring(lastError);
        if (lastError == dist::kHostPolicyBlocked) {
            dist::AppendLogLine(logFile, L"HostPolicyBlockedLauncher", details);
            // Shown regardless of `quiet`, since StartLauncher takes no options.
            platform.messageBox(nullptr, dist::kApplicationControlText, kHostPolicyCaption,
                                MB_OK | MB_ICONWARNING);
        } else {
            dist::AppendLogLine(logFile, L"LauncherCreateProcessFailed", details);
        }
        return;
    }
    ::CloseHandle(processInformation.hThread);
    ::CloseHandle(processInformation.hProcess);
}

}  // namespace

UpdaterOptions ParseUpdaterArguments(const std::vector<std::wstring>& arguments) {
    UpdaterOptions options;
    options.installRoot = OptionValue(arguments, L"--install-root");
    options.manifest = OptionValue(arguments, L"--manifest");
    // The value is kept exactly as typed, so "Update" later falls through RunUpdaterMode as
    // unknown.
    options.mode = OptionValue(arguments, L"--mode");
    options.quiet = HasFlag(arguments, L"--quiet");
    options.launchLauncher = HasFlag(arguments, L"--launch-launcher");
    return options;
}

dist::UpdateOutcome RunUpdaterMode(const std::wstring& mode, const std::wstring& feedLocation,
                                   const std::filesystem::path& installRoot,
                                   const dist::ProgressCallback& progress) {
    // Modes are compared whole and case-sensitively. "update" and "bootstrap" differ only in the
    // flag passed to InstallGameUpdate.
    if (mode == L"update") {
        return dist::InstallGameUpdate(feedLocation, installRoot, false, progress);
    }
    if (mode == L"bootstrap") {
        return dist::InstallGameUpdate(feedLocation, installRoot, true, progress);
    }
    if (mode == L"repair") {
        return dist::RepairGame(feedLocation, installRoot, progress);
    }
    if (mode == L"rollback") {
        // The two rollback modes take neither the feed nor the progress callback, so they write no
        // reports of their own.
        return dist::RollbackGame(installRoot);
    }
    if (mode == L"launcher-update") {
        return dist::UpdateLauncherComponent(feedLocation, installRoot, progress);
    }
    if (mode == L"rollback-launcher") {
        return dist::RollbackLauncher(installRoot);
    }
    // A default outcome serves as the failure here; RunUpdater maps it to exit code 20.
    dist::UpdateOutcome unknown;
    unknown.message = L"Unknown updater mode.";
    return unknown;
}

int RunUpdater(const std::vector<std::wstring>& arguments, const std::filesystem::path& executablePath,
               const UpdaterPlatform& platform) {
    const UpdaterOptions options = ParseUpdaterArguments(arguments);
    // An updater at <root>\launcher\VelmoranUpdater.exe serves <root>.
    const std::filesystem::path installRoot = options.installRoot
                                                  ? std::filesystem::path(*options.installRoot)
                                                  : executablePath.parent_path().parent_path();
    const std::filesystem::path logFile = installRoot / L"logs" / L"updater.log";
    // The settings file is read only when --manifest is absent, so a malformed file cannot affect
    // a run with a manifest.
    const std::wstring feedLocation = options.manifest ? *options.manifest : DefaultFeedLocation(installRoot);
    const std::wstring mode = options.mode.value_or(L"update");

    // Logged before anything runs, so even an unknown mode leaves a start line followed by a
    // failure line.
    dist::AppendLogLine(logFile, L"UpdaterStarted", L"mode=" + mode);
    // The callback refers to `installRoot`, a local that outlives the operation below.
    const dist::ProgressCallback progress = MakeUpdateProgressCallback(installRoot);
    const dist::UpdateOutcome outcome = RunUpdaterMode(mode, feedLocation, installRoot, progress);
    dist::AppendLogLine(logFile, outcome.succeeded ? L"UpdaterCompleted" : L"UpdaterFailed", outcome.message);

    // A failure writes no READY report and starts nothing, whatever the flags.
    if (!outcome.succeeded) {
        if (!options.quiet) {
            const std::wstring text = L"Не вдалося встановити оновлення.\n\n" + outcome.message +
                                      L"\n\nПоточну встановлену версію не змінено.";
            platform.messageBox(nullptr, text.c_str(), kFailureCaption, MB_OK | MB_ICONERROR);
        }
        return kExitFailure;
    }
    // Written after every success, with 1 of 1 giving 100 percent, also for modes that reported no
    // progress.
    WriteUpdateProgress(installRoot, 1, 1, L"READY");
    if (options.launchLauncher) {
        // A failed launcher start is only logged or shown by StartLauncher; the run still returns
        // success.
        StartLauncher(installRoot, logFile, platform);
    }
    return kExitSuccess;
}
