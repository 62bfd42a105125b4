#include "launcher/update_flow.h"

#include <windows.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "distribution/command_line.h"
#include "distribution/data_root.h"
#include "distribution/feed.h"
#include "distribution/file_status.h"
#include "distribution/game_install.h"
#include "distribution/host_policy.h"
#include "distribution/log.h"
#include "distribution/manifest.h"
#include "distribution/pointer_files.h"
#include "distribution/unique_handle.h"
#include "distribution/version.h"
#include "launcher/launcher_flows.h"
#include "launcher/launcher_platform.h"
#include "launcher/launcher_state.h"

namespace velmo::launcher {

namespace dist = velmo::distribution;

namespace {

// What the launcher build reports to the metrics endpoint: constants of this
// build, not the installed game's version.
constexpr wchar_t kMetricsVersion[] = L"0.0.03.4";
constexpr std::uint32_t kMetricsPackageRevision = 1;

constexpr wchar_t kUpdaterName[] = L"VelmoranUpdater.exe";

// The updater beside the running launcher (a versioned launcher ships its own),
// else the stable copy under <root>\launcher. Any failed status query counts
// as a missing file. Without a known own folder the stable copy is taken
// rather than a bare name that would resolve against the current folder.
std::filesystem::path ChooseUpdaterPath() {
    const std::filesystem::path folder = RunningExecutablePath().parent_path();
    if (!folder.empty()) {
        const std::filesystem::path besideLauncher = folder / kUpdaterName;
        std::wstring ignored;
        if (dist::QueryPathKind(besideLauncher, ignored) == dist::PathKind::RegularFile) {
            return besideLauncher;
        }
    }
    return g_installRoot / L"launcher" / kUpdaterName;
}

// True when the manifest's game package (version, then revision) is newer
// than `installed`; always true without an installed pointer. The pointer
// counts even when its files failed verification.
bool IsGameUpdateAvailable(const dist::UpdateManifest& manifest,
                           const std::optional<dist::GamePointer>& installed) {
    if (!installed) {
        return true;
    }
    if (manifest.gameVersion != installed->gameVersion) {
        return manifest.gameVersion > installed->gameVersion;
    }
    return manifest.packageRevision > installed->packageRevision;
}

// A launcher update is due when no active launcher pointer can be read or
// the offered launcher is newer than the active one.
bool IsLauncherUpdateDue(const dist::LauncherVersion& offered) {
    std::wstring ignored;
    const std::optional<dist::LauncherPointer> active =
        dist::ReadActiveLauncherPointer(g_installRoot, ignored);
    return !active || active->launcherVersion < offered;
}

// Starts <root>\launcher\VelmoranBootstrap.exe, which starts the launcher
// version that the updater has just activated. Does not wait for it.
bool StartBootstrap() {
    const std::filesystem::path folder = g_installRoot / L"launcher";
    const std::filesystem::path bootstrap = folder / L"VelmoranBootstrap.exe";
    std::wstring commandLine = dist::QuoteCommandLineArgument(bootstrap.native());
    STARTUPINFOW startupInfo{};
    startupInfo.cb = sizeof(startupInfo);
    PROCESS_INFORMATION information{};
    if (!Platform().createProcess(bootstrap.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                  folder.c_str(), &startupInfo, &information)) {
        return false;
    }
    const dist::UniqueHandle process(information.hProcess);
    const dist::UniqueHandle thread(information.hThread);  // closed first
    return true;
}

// The offered launcher is newer: has the updater install it and hands over
// to the bootstrap. Returns true when the launcher is closing for the
// bootstrap; false when the check must go on with the game decision.
bool TryLauncherSelfUpdate(const dist::LauncherVersion& offered) {
    if (!IsLauncherUpdateDue(offered)) {
        return false;
    }
    {
        const std::lock_guard lock(g_stateMutex);
        g_statusHeadline = L"ОНОВЛЕННЯ VELMORAN LAUNCHER";
        g_progressPercent = 30;
    }
    RequestRepaint();
    if (!RunUpdater(L"launcher-update") || !StartBootstrap()) {
        return false;
    }
    dist::AppendLogLine(LauncherLogFile(), L"LauncherSelfUpdateActivated",
                        dist::FormatLauncherVersion(offered));
    // The window closes and the launcher ends while the bootstrap starts the
    // new version.
    if (const HWND window = g_mainWindow.load()) {
        ::PostMessageW(window, WM_CLOSE, 0, 0);
    }
    return true;
}

// Has the updater install the offered game and shows how that went.
void RunGameUpdate() {
    {
        const std::lock_guard lock(g_stateMutex);
        g_statusHeadline = L"Є ОНОВЛЕННЯ — ЗАВАНТАЖЕННЯ ТА ПЕРЕВІРКА";
        g_progressPercent = 45;
    }
    RequestRepaint();
    const bool ok = RunUpdater(L"update");
    std::wstring ignored;
    RefreshInstalledState(ignored);

    const std::lock_guard lock(g_stateMutex);
    const std::uint32_t startError = g_lastUpdaterError.load();
    if (ok) {
        g_statusHeadline = L"ГОТОВО — АКТИВНИЙ ПОТОЧНИЙ TEST-ПАКЕТ";
    } else if (startError == dist::kHostPolicyBlocked) {
        g_statusHeadline = kHostPolicyHeadline;
        g_statusDetail = dist::kApplicationControlText;
    } else if (g_gameReady.load()) {
        g_statusHeadline = L"ОНОВЛЕННЯ НЕ ВДАЛОСЯ — ПОТОЧНУ ВЕРСІЮ ЗБЕРЕЖЕНО";
    } else {
        g_statusHeadline = L"ОНОВЛЕННЯ НЕ ВДАЛОСЯ — ПОТРІБНЕ ВІДНОВЛЕННЯ";
    }
    g_progressPercent = ok ? 100 : 0;
}

// Reports the check to the tester metrics endpoint when this installation
// has an id; whatever happens is neither shown nor logged.
void SendUpdateCheckMetrics() {
    const std::wstring installationId = dist::GetInstallationId();
    if (installationId.empty() || !Platform().sendMetricsEvent) {
        return;
    }
    std::wstring ignored;
    Platform().sendMetricsEvent(L"launcher_update_check", installationId, kMetricsVersion,
                                kMetricsPackageRevision, ignored);
}

}  // namespace

std::wstring BuildUpdaterCommandLine(const std::filesystem::path& updater,
                                     const std::filesystem::path& installRoot, std::wstring_view feed,
                                     std::wstring_view mode) {
    std::wstring line = dist::QuoteCommandLineArgument(updater.native());
    line += L" --install-root ";
    line += dist::QuoteCommandLineArgument(installRoot.native());
    line += L" --manifest ";
    line += dist::QuoteCommandLineArgument(feed);
    line += L" --mode ";
    line += mode;
    line += L" --quiet";
    return line;
}

bool RunUpdater(std::wstring_view mode) {
    const std::filesystem::path updater = ChooseUpdaterPath();
    std::wstring commandLine =
        BuildUpdaterCommandLine(updater, g_installRoot, dist::BuildActiveFeedUrl(g_config), mode);
    const std::filesystem::path folder = updater.parent_path();
    STARTUPINFOW startupInfo{};
    startupInfo.cb = sizeof(startupInfo);
    startupInfo.dwFlags = STARTF_USESHOWWINDOW;
    startupInfo.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION information{};
    if (!Platform().createProcess(updater.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                                  CREATE_NO_WINDOW, nullptr, folder.c_str(), &startupInfo, &information)) {
        const DWORD code = ::GetLastError();
        g_lastUpdaterError.exchange(code);
        dist::AppendLogLine(
            LauncherLogFile(),
            code == dist::kHostPolicyBlocked ? L"HostPolicyBlockedUpdater" : L"UpdaterCreateProcessFailed",
            L"Error=" + std::to_wstring(code));
        return false;
    }
    g_lastUpdaterError.exchange(0);
    const dist::UniqueHandle process(information.hProcess);
    const dist::UniqueHandle thread(information.hThread);  // closed first, then the process
    ::WaitForSingleObject(process.get(), INFINITE);
    // An exit code that cannot be read is no success: the updater's outcome
    // is then unknown.
    DWORD exitCode = 0;
    if (!::GetExitCodeProcess(process.get(), &exitCode)) {
        return false;
    }
    return exitCode == 0;
}

void RefreshInstalledState(std::wstring& error) {
    std::optional<dist::GamePointer> pointer = dist::ReadActiveGamePointer(g_installRoot, error);
    const bool ready = pointer && dist::VerifyInstalledGame(g_installRoot, *pointer, error);
    const std::lock_guard lock(g_stateMutex);
    g_installedGame = std::move(pointer);
    g_gameReady.store(ready);
}

void RunUpdateCheckFlow() {
    if (g_busy.exchange(true)) {
        return;
    }
    {
        const std::lock_guard lock(g_stateMutex);
        g_statusHeadline = L"ПЕРЕВІРКА ОНОВЛЕНЬ";
        g_channelStatus = L"КАНАЛ ОНОВЛЕНЬ: ПЕРЕВІРКА";
        g_progressPercent = 8;
    }
    RequestRepaint();
    std::wstring refreshError;
    RefreshInstalledState(refreshError);

    const std::wstring feed = dist::BuildActiveFeedUrl(g_config);
    dist::UpdateManifest manifest;
    std::wstring manifestLocation;
    std::wstring fetchError;
    if (!dist::FetchUpdateManifest(feed, g_installRoot / L"staging", manifest, manifestLocation,
                                   fetchError)) {
        const std::lock_guard lock(g_stateMutex);
        g_channelStatus = L"КАНАЛ ОНОВЛЕНЬ: НЕДОСТУПНИЙ";
        g_statusHeadline = g_gameReady.load() ? L"СЕРВІС ОНОВЛЕНЬ НЕДОСТУПНИЙ — ГРУ МОЖНА ЗАПУСТИТИ"
                                              : L"НЕМАЄ ВАЛІДНОЇ ВСТАНОВЛЕНОЇ ВЕРСІЇ";
        g_progressPercent = 0;
        dist::AppendLogLine(LauncherLogFile(), L"UpdateCheckOffline", fetchError);
        g_busy.exchange(false);
        RequestRepaint();
        return;
    }

    if (manifest.launcherVersion && TryLauncherSelfUpdate(*manifest.launcherVersion)) {
        g_busy.exchange(false);
        return;
    }

    bool available = false;
    {
        const std::lock_guard lock(g_stateMutex);
        g_channelStatus = L"КАНАЛ ОНОВЛЕНЬ: ДОСТУПНИЙ / TEST";
        if (!manifest.notes.empty()) {
            g_statusDetail = manifest.notes;
        }
        available = IsGameUpdateAvailable(manifest, g_installedGame);
        g_progressPercent = 25;
    }

    if (available && g_config.autoDownload) {
        RunGameUpdate();
    } else {
        const std::lock_guard lock(g_stateMutex);
        g_statusHeadline = available ? L"ДОСТУПНЕ ОНОВЛЕННЯ" : L"ГОТОВО — ОНОВЛЕННЯ НЕ ПОТРІБНЕ";
        g_progressPercent = available ? 35 : 100;
    }

    dist::AppendLogLine(LauncherLogFile(), L"UpdateCheckCompleted", available ? L"available" : L"current");
    SendUpdateCheckMetrics();
    g_busy.exchange(false);
    RequestRepaint();
}

void RunRepairFlow() {
    if (g_busy.exchange(true)) {
        return;
    }
    {
        const std::lock_guard lock(g_stateMutex);
        g_statusHeadline = L"ВІДНОВЛЕННЯ — ПЕРЕВІРКА ВСТАНОВЛЕНИХ ФАЙЛІВ";
        g_progressPercent = 20;
    }
    RequestRepaint();
    const bool ok = RunUpdater(L"repair");
    std::wstring refreshError;
    RefreshInstalledState(refreshError);
    {
        const std::lock_guard lock(g_stateMutex);
        const std::uint32_t startError = g_lastUpdaterError.load();
        if (ok) {
            g_statusHeadline = L"ВІДНОВЛЕННЯ ЗАВЕРШЕНО — ГОТОВО";
        } else if (startError == dist::kHostPolicyBlocked) {
            g_statusHeadline = kHostPolicyHeadline;
            g_statusDetail = dist::kApplicationControlText;
        } else {
            g_statusHeadline = L"ВІДНОВЛЕННЯ НЕ ВДАЛОСЯ — ПОТОЧНУ ВЕРСІЮ ЗБЕРЕЖЕНО";
        }
        g_progressPercent = ok ? 100 : 0;
    }
    dist::AppendLogLine(LauncherLogFile(), ok ? L"RepairCompleted" : L"RepairFailed", L"");
    g_busy.exchange(false);
    RequestRepaint();
}

void StartupWorker() {
    RunGraphicsCheckFlow();
    RunUpdateCheckFlow();
}

void CheckUpdatesWorker() { RunUpdateCheckFlow(); }

}  // namespace velmo::launcher
