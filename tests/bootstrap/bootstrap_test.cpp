// The bootstrap's decisions, run in this process with process creation and
// message boxes replaced, so refusals Wine cannot produce can be shown.
#include <gtest/gtest.h>

#include "bootstrap/bootstrap.h"
#include "distribution/atomic_file.h"
#include "distribution/install_lock.h"
#include "distribution/text.h"
#include "tests/bootstrap/install_root.h"

namespace dist = velmo::distribution;
using velmo::test::LauncherInstallRoot;
using velmo::test::SplitLines;

namespace {

// Collects what the bootstrap passed to the replaced platform calls. creationFlags and
// inheritHandles start at values the bootstrap should not use (all bits set, TRUE), so a check for
// 0 or FALSE passes only when createProcess really received them.
struct Recorded {
    int startCount = 0;
    std::wstring application;
    std::wstring commandLine;
    std::wstring currentDirectory;
    DWORD creationFlags = 0xFFFFFFFF;
    BOOL inheritHandles = TRUE;
    std::vector<std::wstring> boxes;
    std::wstring caption;
    UINT boxType = 0;
};

// Process creation that fails with `error`, or succeeds with real handles
// (duplicates of this process's own) when `error` is nullopt.
BootstrapPlatform RecordingPlatform(Recorded& recorded, std::optional<DWORD> error) {
    BootstrapPlatform platform;
    // Captures `recorded` by reference, so `recorded` must stay alive for as long as RunBootstrap
    // may call the platform.
    platform.createProcess = [&recorded, error](LPCWSTR application, LPWSTR commandLine,
                                                LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL inherit,
                                                DWORD flags, LPVOID, LPCWSTR directory, LPSTARTUPINFOW,
                                                LPPROCESS_INFORMATION info) {
        ++recorded.startCount;
        recorded.application = application;
        recorded.commandLine = commandLine;
        recorded.currentDirectory = directory;
        recorded.creationFlags = flags;
        recorded.inheritHandles = inherit;
        // Sets the thread's last error before returning FALSE, so the bootstrap can read the code
        // through GetLastError as it would after a real refused start. This includes the case
        // where the code is 0.
        if (error) {
            ::SetLastError(*error);
            return FALSE;
        }
        ::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentProcess(), ::GetCurrentProcess(),
                          &info->hProcess, 0, FALSE, DUPLICATE_SAME_ACCESS);
        ::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(), ::GetCurrentProcess(), &info->hThread,
                          0, FALSE, DUPLICATE_SAME_ACCESS);
        return TRUE;
    };
    // Returns IDOK without showing anything. Every text is appended, but only the latest caption
    // and type are kept.
    platform.messageBox = [&recorded](HWND, LPCWSTR text, LPCWSTR caption, UINT type) {
        recorded.boxes.emplace_back(text);
        recorded.caption = caption;
        recorded.boxType = type;
        return IDOK;
    };
    return platform;
}

}  // namespace

TEST(Bootstrap, StartsTheActiveLauncherWithRootAndArgumentsQuoted) {
    LauncherInstallRoot install;
    // This header is enough for the bootstrap's launcher check, which lets a launcher path be
    // resolved without a real executable.
    install.PutLauncherBytes(L"1.4.0", velmo::test::MinimalPortableExecutableHeader());
    install.PointActiveTo(L"1.4.0");
    Recorded recorded;
    // The first token, the bootstrap's own name, is dropped. The remaining tokens include a quoted
    // space and a trailing backslash.
    const int code = RunBootstrap(install.bootstrap(), L"\"boot.exe\" a \"x y\" C:\\Temp\\",
                                  RecordingPlatform(recorded, std::nullopt));
    EXPECT_EQ(code, 0);
    ASSERT_EQ(recorded.startCount, 1);
    const std::wstring launcher =
        (install.root() / L"launcher" / L"versions/1.4.0" / L"VelmoranLauncher.exe").native();
    EXPECT_EQ(recorded.application, launcher);
    EXPECT_EQ(recorded.commandLine, L"\"" + launcher + L"\" --install-root \"" + install.root().native() +
                                        L"\" --from-bootstrap \"a\" \"x y\" \"C:\\Temp\\\\\"");
    EXPECT_EQ(recorded.currentDirectory, (install.root() / L"launcher" / L"versions/1.4.0").native());
    EXPECT_EQ(recorded.creationFlags, 0u);
    EXPECT_FALSE(recorded.inheritHandles);
    EXPECT_TRUE(recorded.boxes.empty());
    EXPECT_EQ(install.LogEvents(), std::vector<std::string>{"BootstrapLaunched | 1.4.0"});
}

TEST(Bootstrap, RefusedStartsReportTheirErrorAndExitWithIt) {
    const struct {
        DWORD error;
        int exitCode;
        const wchar_t* box;
    } cases[] = {
        {4551, 4551,
         L"This PC is managed by Windows Application Control and cannot run the current unsigned test build. "
         L"Use a personal Windows PC for the closed test."},
        {ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED, L"Не вдалося запустити VELMORAN Launcher."},
        {0, 1067, L"Не вдалося запустити VELMORAN Launcher."},
    };
    for (const auto& item : cases) {
        LauncherInstallRoot install;
        install.PutLauncherBytes(L"1.4.0", velmo::test::MinimalPortableExecutableHeader());
        install.PointActiveTo(L"1.4.0");
        Recorded recorded;
        EXPECT_EQ(RunBootstrap(install.bootstrap(), L"boot.exe", RecordingPlatform(recorded, item.error)),
                  item.exitCode);
        // A refused start ends the run; no other launcher version is tried.
        EXPECT_EQ(recorded.startCount, 1) << "no other launcher version is tried after a failed start";
        ASSERT_EQ(recorded.boxes.size(), 1u);
        EXPECT_EQ(recorded.boxes[0], item.box);
        EXPECT_EQ(recorded.caption, L"VELMORAN BOOTSTRAP");
        EXPECT_EQ(recorded.boxType, static_cast<UINT>(MB_OK | MB_ICONERROR));
        EXPECT_EQ(install.LogEvents(), std::vector<std::string>{"BootstrapCreateProcessFailed | Error=" +
                                                                std::to_string(item.error)});
    }
}

TEST(Bootstrap, NoUsableLauncherShowsTheLastErrorAndExits20) {
    const struct {
        const char* name;
        bool brokenActive;
        bool rollbackPointer;
        const char* logged;
    } cases[] = {
        {"nothing installed", false, false, "launcher/current.json is incomplete."},
        {"10-byte active launcher, no rollback", true, false, "launcher/current.json is incomplete."},
        {"rollback names a missing launcher", true, true, "Active versioned Launcher is missing or invalid."},
    };
    for (const auto& item : cases) {
        LauncherInstallRoot install;
        if (item.brokenActive) {
            install.PutLauncherBytes(L"1.4.0", "MZ12345678");
            install.PointActiveTo(L"1.4.0");
        }
        if (item.rollbackPointer) {
            install.PointRollbackTo(L"1.3.0");
        }
        Recorded recorded;
        // --qa-resolve-only does not change how a failed resolution ends.
        EXPECT_EQ(RunBootstrap(install.bootstrap(), L"boot.exe --qa-resolve-only",
                               RecordingPlatform(recorded, std::nullopt)),
                  20)
            << item.name;
        EXPECT_EQ(recorded.startCount, 0) << item.name;
        ASSERT_EQ(recorded.boxes.size(), 1u) << item.name;
        // The box puts the logged error between a fixed first line and a fixed repair hint.
        EXPECT_EQ(recorded.boxes[0], L"Не вдалося знайти робочу версію VELMORAN Launcher.\n\n" +
                                         dist::Utf8ToWide(item.logged) +
                                         L"\n\nЗапустіть Repair через VelmoranSetup.")
            << item.name;
        EXPECT_EQ(install.LogEvents(),
                  std::vector<std::string>{std::string("BootstrapResolveFailed | ") + item.logged})
            << item.name;
    }
}

TEST(Bootstrap, UnusableActivePointerFallsBackToThePreviousLauncher) {
    const struct {
        const char* name;
        std::string activePointer;
    } cases[] = {
        {"unparsable", "{ not json"},
        {"unsafe directory", R"({"launcherVersion": "1.4.0", "activeDirectory": "../elsewhere"})"},
        {"four-part version", R"({"launcherVersion": "1.4.0.1", "activeDirectory": "versions/1.4.0"})"},
        {"empty", ""},
    };
    for (const auto& item : cases) {
        LauncherInstallRoot install;
        install.InstallLauncher(L"1.4.0");
        install.InstallLauncher(L"1.3.0");
        install.PointRollbackTo(L"1.3.0");
        velmo::test::WriteBytes(install.activePointer(), item.activePointer);
        Recorded recorded;
        EXPECT_EQ(RunBootstrap(install.bootstrap(), L"boot.exe", RecordingPlatform(recorded, std::nullopt)),
                  0)
            << item.name;
        EXPECT_EQ(recorded.startCount, 1) << item.name;
        EXPECT_NE(recorded.application.find(L"versions/1.3.0"), std::wstring::npos) << item.name;
        // A successful fallback rewrites the active pointer to the rollback version.
        EXPECT_EQ(dist::ReadFileText(install.activePointer()), LauncherInstallRoot::Pointer(L"1.3.0"))
            << item.name;
        EXPECT_EQ(install.LogEvents(), (std::vector<std::string>{"BootstrapLauncherRollback | 1.3.0",
                                                                 "BootstrapLaunched | 1.3.0"}))
            << item.name;
    }
}

// While an update or rollback holds the install root, the bootstrap must not
// write the launcher pointer under it, nor wait for it or refuse to start:
// it starts the previous launcher and leaves the pointer to the operation.
TEST(Bootstrap, FallbackWhileAnOperationHoldsTheRootStartsThePreviousLauncherWithoutSavingIt) {
    LauncherInstallRoot install;
    install.InstallLauncher(L"1.4.0");
    install.InstallLauncher(L"1.3.0");
    install.PointRollbackTo(L"1.3.0");
    velmo::test::WriteBytes(install.activePointer(), "{ not json");
    // The bootstrap sits one folder below the install root, so its grandparent is the folder whose
    // lock the bootstrap would take.
    const std::filesystem::path root = install.bootstrap().parent_path().parent_path();
    std::wstring error;
    // The lock is held in `held` until the test ends, covering the whole RunBootstrap call.
    const std::optional<dist::InstallRootLock> held = dist::TryLockInstallRoot(root, error);
    ASSERT_TRUE(held) << dist::WideToUtf8(error);

    Recorded recorded;
    EXPECT_EQ(RunBootstrap(install.bootstrap(), L"boot.exe", RecordingPlatform(recorded, std::nullopt)), 0);
    EXPECT_EQ(recorded.startCount, 1);
    EXPECT_NE(recorded.application.find(L"versions/1.3.0"), std::wstring::npos);
    // The unparsable pointer is left exactly as written, and the log records why the fallback was
    // not saved.
    EXPECT_EQ(dist::ReadFileText(install.activePointer()), "{ not json");
    EXPECT_EQ(install.LogEvents(),
              (std::vector<std::string>{
                  "BootstrapLauncherRollback | 1.3.0; not saved: Another operation is already changing this "
                  "installation.",
                  "BootstrapLaunched | 1.3.0"}));
}

TEST(Bootstrap, RollbackThatCannotBeMadePermanentCountsAsFailed) {
    LauncherInstallRoot install;
    install.InstallLauncher(L"1.3.0");
    install.PointRollbackTo(L"1.3.0");
    // A folder where launcher\current.json must be written.
    std::filesystem::create_directories(install.activePointer());
    Recorded recorded;
    // Unlike the held-lock case, a failed write ends with exit 20 and nothing is started, even
    // though 1.3.0 is usable.
    EXPECT_EQ(RunBootstrap(install.bootstrap(), L"boot.exe", RecordingPlatform(recorded, std::nullopt)), 20);
    EXPECT_EQ(recorded.startCount, 0);
    const auto events = install.LogEvents();
    ASSERT_EQ(events.size(), 1u);
    // rfind at position 0 acts as a starts-with check, because the rest of the message carries the
    // system's error text.
    EXPECT_EQ(events[0].rfind("BootstrapResolveFailed | Atomic rename failed: ", 0), 0u) << events[0];
}

TEST(Bootstrap, ResolveOnlyStartsNothingWhereverItStands) {
    const wchar_t* lines[] = {
        L"boot.exe --qa-resolve-only",
        L"boot.exe a --qa-resolve-only b",
        L"boot.exe a b \"--qa-resolve-only\"",
    };
    // The option is honoured first, in the middle, and in quotes at the end. The fallback is still
    // logged before the pass.
    for (const wchar_t* line : lines) {
        LauncherInstallRoot install;
        install.InstallLauncher(L"1.3.0");
        install.PointActiveTo(L"1.4.0");  // missing: resolution falls back first
        install.PointRollbackTo(L"1.3.0");
        Recorded recorded;
        EXPECT_EQ(RunBootstrap(install.bootstrap(), line, RecordingPlatform(recorded, std::nullopt)), 0);
        EXPECT_EQ(recorded.startCount, 0);
        EXPECT_EQ(install.LogEvents(), (std::vector<std::string>{"BootstrapLauncherRollback | 1.3.0",
                                                                 "BootstrapResolveQaPass | 1.3.0"}));
    }
}

TEST(Bootstrap, LookAlikesOfResolveOnlyArePassedOn) {
    LauncherInstallRoot install;
    install.InstallLauncher(L"1.4.0");
    install.PointActiveTo(L"1.4.0");
    Recorded recorded;
    // Differences in case or a trailing "=1" do not count as the resolve option, so the launcher
    // is started.
    EXPECT_EQ(RunBootstrap(install.bootstrap(), L"boot.exe --QA-RESOLVE-ONLY --qa-resolve-only=1",
                           RecordingPlatform(recorded, std::nullopt)),
              0);
    ASSERT_EQ(recorded.startCount, 1);
    // Both look-alikes are forwarded, quoted and in their original order, right after
    // --from-bootstrap.
    EXPECT_NE(recorded.commandLine.find(L"--from-bootstrap \"--QA-RESOLVE-ONLY\" \"--qa-resolve-only=1\""),
              std::wstring::npos)
        << dist::WideToUtf8(recorded.commandLine);
}
