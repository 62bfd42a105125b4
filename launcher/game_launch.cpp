#include "launcher/game_launch.h"

#include <windows.h>

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "distribution/atomic_file.h"
#include "distribution/command_line.h"
#include "distribution/game_install.h"
#include "distribution/host_policy.h"
#include "distribution/log.h"
#include "distribution/unique_handle.h"
#include "distribution/version.h"
#include "launcher/launcher_platform.h"
#include "launcher/launcher_state.h"

namespace velmo::launcher {

namespace dist = velmo::distribution;

namespace {

// The health window: long enough for a game that cannot even open its first
// window to have died, short enough that PLAY answers within a few seconds.
constexpr DWORD kInputIdleWaitMilliseconds = 3500;
constexpr DWORD kSettleMilliseconds = 900;

constexpr std::string_view kHealthMarkerContent = "healthy=true\n";

constexpr std::wstring_view kUnavailableHeadline = L"ЗАПУСК НЕДОСТУПНИЙ — ВИКОНАЙТЕ ВІДНОВЛЕННЯ";
constexpr std::wstring_view kStartFailedRolledBackHeadline = L"ЗАПУСК НЕ ВДАВСЯ — ВИКОНАНО ВІДКАТ";
constexpr std::wstring_view kStartFailedNeedsRepairHeadline = L"ЗАПУСК НЕ ВДАВСЯ — ПОТРІБНЕ ВІДНОВЛЕННЯ";
constexpr std::wstring_view kHealthyHeadline = L"ГРА ЗАПУЩЕНА — ПЕРЕВІРКУ СТАНУ ПРОЙДЕНО";
constexpr std::wstring_view kEndedRolledBackHeadline = L"НОВИЙ ПАКЕТ НЕ ЗАПУСТИВСЯ — ВИКОНАНО ВІДКАТ";
constexpr std::wstring_view kEndedDuringCheckHeadline = L"ГРА ЗАВЕРШИЛАСЯ ПІД ЧАС ПЕРЕВІРКИ СТАНУ";

// "0.0.03.4-r1": the version that was found healthy.
std::wstring VersionDetails(const dist::GamePointer& pointer) {
    return dist::FormatGameVersion(pointer.gameVersion) + L"-r" + std::to_wstring(pointer.packageRevision);
}

// Start refused for a reason other than the host policy: the version named
// by the pointer cannot run, so go back to the previous one. PLAY stays
// usable only when that worked.
void RollBackAfterFailedStart(const std::filesystem::path& root, const dist::GamePointer& started) {
    const dist::UpdateOutcome outcome = dist::RollbackFailedGameStart(root, started);
    std::lock_guard lock(g_stateMutex);
    g_statusHeadline = outcome.succeeded ? kStartFailedRolledBackHeadline : kStartFailedNeedsRepairHeadline;
    g_gameReady.store(outcome.succeeded);
    RequestRepaint();
}

}  // namespace

std::wstring BuildGameCommandLine(const std::filesystem::path& executable) {
    return dist::QuoteCommandLineArgument(executable.native()) + L" --distribution-launch";
}

void RunGameLaunchFlow() {
    const std::filesystem::path root = g_installRoot;

    // The installation may have changed since the window last looked at it.
    std::wstring error;
    const std::optional<dist::GamePointer> pointer = dist::ReadActiveGamePointer(root, error);
    if (!pointer || !dist::VerifyInstalledGame(root, *pointer, error)) {
        std::lock_guard lock(g_stateMutex);
        g_gameReady.store(false);
        g_statusHeadline = kUnavailableHeadline;
        RequestRepaint();
        return;
    }

    // The pointer's '/' separators go to the system as they are; the parser
    // has already refused anything that could leave the install root.
    const std::filesystem::path gameFolder = root / pointer->activeDirectory;
    const std::filesystem::path executable = gameFolder / L"VelmoranSummit.exe";
    std::wstring commandLine = BuildGameCommandLine(executable);  // CreateProcessW may write into it

    STARTUPINFOW startupInfo{};
    startupInfo.cb = sizeof(startupInfo);
    PROCESS_INFORMATION information{};
    if (Platform().createProcess(executable.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                 gameFolder.c_str(), &startupInfo, &information) == FALSE) {
        const DWORD startError = ::GetLastError();
        if (startError == dist::kHostPolicyBlocked) {
            // Nothing is wrong with the installation: rolling back would only
            // hide the policy behind an older version that is blocked too.
            dist::AppendLogLine(LauncherLogFile(), L"HostPolicyBlockedGame",
                                L"Error=" + std::to_wstring(dist::kHostPolicyBlocked));
            std::lock_guard lock(g_stateMutex);
            g_statusHeadline = kHostPolicyHeadline;
            g_statusDetail = dist::kApplicationControlText;
            RequestRepaint();
            return;
        }
        RollBackAfterFailedStart(root, *pointer);
        return;
    }
    dist::UniqueHandle process(information.hProcess);
    dist::UniqueHandle thread(information.hThread);

    // A time-out, a failure and a game without a message queue all just end
    // this wait; the settle time applies in every case.
    ::WaitForInputIdle(process.get(), kInputIdleWaitMilliseconds);
    ::Sleep(kSettleMilliseconds);

    // A failed query leaves 0, which counts as a game that has ended.
    DWORD exitCode = 0;
    ::GetExitCodeProcess(process.get(), &exitCode);

    if (exitCode == STILL_ACTIVE) {
        std::wstring markerError;
        const bool markerWritten =
            dist::WriteFileAtomically(gameFolder / L"healthy.marker", kHealthMarkerContent, markerError);
        dist::AppendLogLine(LauncherLogFile(), L"GameLaunchHealthy", VersionDetails(*pointer));
        if (!markerWritten) {
            dist::AppendLogLine(LauncherLogFile(), L"HealthMarkerWriteFailed", markerError);
        }
        std::lock_guard lock(g_stateMutex);
        g_statusHeadline = kHealthyHeadline;
    } else {
        // Why the game ended does not matter: one that the player closed
        // within the wait is treated like one that crashed. A rollback that
        // would change nothing, or undo a version activated since the start
        // (a second PLAY, an update), is not done and not claimed.
        const dist::UpdateOutcome outcome = dist::RollbackFailedGameStart(root, *pointer);
        std::lock_guard lock(g_stateMutex);
        g_statusHeadline = outcome.succeeded ? kEndedRolledBackHeadline : kEndedDuringCheckHeadline;
    }

    // The game runs on by itself; the launcher never waits for it again.
    thread.reset();
    process.reset();
    RequestRepaint();
}

}  // namespace velmo::launcher
