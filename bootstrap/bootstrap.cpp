/*
 * Starts the launcher version named by the install root's pointer file once it passes
 * verification, and otherwise falls back to the pointer kept in the rollback folder. RunBootstrap
 * resolves and checks the pointer, splits its own command line, and builds the launcher's command
 * line. It then starts the launcher through the injected platform and does not wait for it. Each
 * outcome is appended to logs\bootstrap.log under the install root, and each failure also shows a
 * message box and returns an exit code.
 */
#include "bootstrap/bootstrap.h"

#include <shellapi.h>

#include <optional>
#include <string>
#include <vector>

#include "distribution/atomic_file.h"
#include "distribution/command_line.h"
#include "distribution/host_policy.h"
#include "distribution/install_lock.h"
#include "distribution/log.h"
#include "distribution/pointer_files.h"
#include "distribution/version.h"

namespace dist = velmo::distribution;

namespace {

// Exit code for the case where neither the active nor the previous launcher pointer yields a
// launcher that passes verification.
constexpr DWORD kExitNoLauncher = 20;
constexpr DWORD kExitUnknownStartFailure = 1067;  // ERROR_PROCESS_ABORTED

constexpr wchar_t kCaption[] = L"VELMORAN BOOTSTRAP";

struct Fallback {
    dist::LauncherPointer pointer;
    // Stays false when the install root was busy, so the next start must repeat the fallback.
    bool saved = false;  // launcher\current.json now names it too
};

// The previously active launcher, made permanent before it is used so that
// every later start agrees with this one. While an update or rollback holds
// the install root, the pointer is left to it: this start still uses the
// previous launcher, since starting one must never wait for or be refused by
// an operation in progress.
std::optional<Fallback> FallBackToPreviousLauncher(const std::filesystem::path& root, std::wstring& error) {
    const std::string text = dist::ReadFileText(root / L"launcher" / L"rollback" / L"current.previous.json");
    Fallback fallback;
    if (!dist::ParseLauncherPointer(text, fallback.pointer, error) ||
        !dist::VerifyActiveLauncher(root, fallback.pointer, error)) {
        return std::nullopt;
    }
    std::wstring lockError;
    const std::optional<dist::InstallRootLock> lock = dist::TryLockInstallRoot(root, lockError);
    // Only a busy lock leaves the pointer unsaved; any other lock failure still goes on to write
    // current.json.
    if (!lock && lockError == dist::kInstallRootBusyMessage) {
        return fallback;
    }
    // The write replaces the whole file, so a later start reads either the old pointer or this
    // one.
    if (!dist::WriteFileAtomically(root / L"launcher" / L"current.json",
                                   dist::SerializeLauncherPointer(fallback.pointer), error)) {
        return std::nullopt;
    }
    fallback.saved = true;
    return fallback;
}

std::vector<std::wstring> SplitArguments(std::wstring_view commandLine) {
    std::vector<std::wstring> arguments;
    const std::wstring text(commandLine);
    int count = 0;
    // A null result yields no arguments; otherwise the array is freed with LocalFree once copied.
    LPWSTR* argv = ::CommandLineToArgvW(text.c_str(), &count);
    if (argv == nullptr) {
        return arguments;  // the launcher is started without our own arguments
    }
    // Index 0 is skipped because it is the bootstrap's own program name.
    for (int index = 1; index < count; ++index) {
        arguments.emplace_back(argv[index]);
    }
    ::LocalFree(argv);
    return arguments;
}

std::wstring BuildLauncherCommandLine(const std::filesystem::path& launcher,
                                      const std::filesystem::path& root,
                                      const std::vector<std::wstring>& arguments) {
    // Every part is quoted, the launcher path included. For example, arguments ["a b"] yield
    // "<launcher>" --install-root "<root>" --from-bootstrap "a b".
    std::wstring commandLine = dist::QuoteCommandLineArgument(launcher.native());
    commandLine += L" --install-root ";
    commandLine += dist::QuoteCommandLineArgument(root.native());
    commandLine += L" --from-bootstrap";
    for (const std::wstring& argument : arguments) {
        commandLine += L' ';
        commandLine += dist::QuoteCommandLineArgument(argument);
    }
    return commandLine;
}

}  // namespace

int RunBootstrap(const std::filesystem::path& executablePath, std::wstring_view commandLine,
                 const BootstrapPlatform& platform) {
    // The executable is expected one folder below the install root, for example
    // <root>\bin\bootstrap.exe.
    const std::filesystem::path root = executablePath.parent_path().parent_path();
    const std::filesystem::path logFile = root / L"logs" / L"bootstrap.log";

    std::wstring error;
    std::optional<dist::LauncherPointer> active = dist::ReadActiveLauncherPointer(root, error);
    if (!active || !dist::VerifyActiveLauncher(root, *active, error)) {
        // On failure, `error` holds the fallback's reason, which replaces the active pointer's
        // reason in the log and the message.
        const std::optional<Fallback> fallback = FallBackToPreviousLauncher(root, error);
        if (!fallback) {
            dist::AppendLogLine(logFile, L"BootstrapResolveFailed", error);
            const std::wstring text = L"Не вдалося знайти робочу версію VELMORAN Launcher.\n\n" + error +
                                      L"\n\nЗапустіть Repair через VelmoranSetup.";
            platform.messageBox(nullptr, text.c_str(), kCaption, MB_OK | MB_ICONERROR);
            return kExitNoLauncher;
        }
        // From here on, the fallback pointer is used exactly like a verified active one.
        active = fallback->pointer;
        const std::wstring rolledBackTo = dist::FormatLauncherVersion(active->launcherVersion);
        dist::AppendLogLine(
            logFile, L"BootstrapLauncherRollback",
            fallback->saved ? rolledBackTo : rolledBackTo + L"; not saved: " + dist::kInstallRootBusyMessage);
    }
    const std::wstring version = dist::FormatLauncherVersion(active->launcherVersion);

    const std::vector<std::wstring> arguments = SplitArguments(commandLine);
    for (const std::wstring& argument : arguments) {
        // The flag may appear anywhere among the arguments. The run stops after resolution, with
        // exit 0 and nothing started, though a fallback may already have been saved.
        if (argument == L"--qa-resolve-only") {
            dist::AppendLogLine(logFile, L"BootstrapResolveQaPass", version);
            return 0;
        }
    }

    const std::filesystem::path launcher = dist::GetVersionedLauncherPath(root, *active);
    const std::filesystem::path workingFolder = launcher.parent_path();
    // The string is kept mutable because CreateProcessW may write into the command-line buffer
    // passed to it.
    std::wstring launcherCommandLine = BuildLauncherCommandLine(launcher, root, arguments);

    STARTUPINFOW startupInfo{};
    startupInfo.cb = sizeof(startupInfo);
    PROCESS_INFORMATION processInformation{};
    // No handles are inherited and no creation flags are set. The launcher runs in its own folder.
    if (platform.createProcess(launcher.c_str(), launcherCommandLine.data(), nullptr, nullptr, FALSE, 0,
                               nullptr, workingFolder.c_str(), &startupInfo, &processInformation) == FALSE) {
        // The error is read before logging, since the log write could overwrite the thread's last
        // error.
        const DWORD lastError = ::GetLastError();
        dist::AppendLogLine(logFile, L"BootstrapCreateProcessFailed", L"Error=" + std::to_wstring(lastError));
        // A start blocked by host policy gets its own explanatory text instead of the generic
        // failure message.
        const wchar_t* text = lastError == dist::kHostPolicyBlocked
                                  ? dist::kApplicationControlText
                                  : L"Не вдалося запустити VELMORAN Launcher.";
        platform.messageBox(nullptr, text, kCaption, MB_OK | MB_ICONERROR);
        // A failure that reports error 0 still returns a non-zero exit code, 1067, so callers
        // never mistake it for success.
        return static_cast<int>(lastError == 0 ? kExitUnknownStartFailure : lastError);
    }
    // The launcher runs on its own; nothing waits for it.
    ::CloseHandle(processInformation.hThread);
    ::CloseHandle(processInformation.hProcess);
    dist::AppendLogLine(logFile, L"BootstrapLaunched", version);
    return 0;
}
