/*
 * Tests the shortcut repair and creation code of the distribution library against the real Windows
 * shell. Each fixture writes executables made of a minimal PE header into an install root and sets
 * VELMO_QA_SHORTCUT_ROOT to a temporary "shell" folder, where the shortcuts are then expected
 * under StartMenu and Desktop. ReadShortcut loads every produced .lnk through IShellLinkW, and
 * ExpectShortcutTo checks all of its fields. Some tests swap hooks in ShortcutPlatform
 * (known-folder lookup, COM object creation) to force failures and check which message wins. The
 * last test runs calls on fresh threads to see that the COM apartment count is balanced.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "distribution/atomic_file.h"
#include "distribution/shell_platform.h"
#include "distribution/shortcuts.h"
#include "distribution/text.h"
#include "tests/shortcuts/environment.h"
#include "tests/support/test_support.h"

namespace dist = velmo::distribution;
using velmo::test::ScopedEnvironmentVariable;
using velmo::test::TempFolder;
using velmo::test::WriteBytes;

namespace {

// Exact result texts that RepairShortcuts is expected to report; the tests compare whole strings,
// so any change to the wording must be made here as well.
constexpr wchar_t kHealthy[] = L"Bootstrap shortcuts are healthy.";
constexpr wchar_t kMissing[] = L"Installed Bootstrap/Launcher entrypoint is missing.";
// Description that every shortcut written by the library must carry, as checked in
// ExpectShortcutTo.
constexpr wchar_t kDescription[] = L"Launch VELMORAN SUMMIT and check for updates";

// Builds the expected message for a failed shortcut write from a Windows error code, so that tests
// compare against the same formatting the library uses rather than a fixed string.
std::wstring WriteFailure(std::uint32_t code) {
    return L"Cannot create Launcher shortcut: " + dist::FormatWindowsError(code);
}

// What the shell itself reads back from a .lnk file.
struct ShortcutFields {
    std::wstring target;
    std::wstring workingFolder;
    std::wstring description;
    std::wstring arguments;
    std::wstring iconFile;
    // The defaults are values no correct shortcut has (index -1, hotkey 0xFFFF, show command -1),
    // so a getter that never ran fails the checks for 0 and SW_SHOWNORMAL instead of passing by
    // accident.
    int iconIndex = -1;
    WORD hotkey = 0xFFFF;
    int showCommand = -1;
};

std::optional<ShortcutFields> ReadShortcut(const std::filesystem::path& file) {
    // Joins a single-threaded apartment for this read only; the result decides at the end whether
    // this call owes a CoUninitialize.
    const HRESULT initialised = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    std::optional<ShortcutFields> fields;
    IShellLinkW* link = nullptr;
    IPersistFile* persist = nullptr;
    // The && chain stops at the first failing step, so a shell that cannot create, query or load
    // the link leaves fields empty and the caller sees nullopt.
    if (SUCCEEDED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                     reinterpret_cast<void**>(&link))) &&
        SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist))) &&
        SUCCEEDED(persist->Load(file.c_str(), STGM_READ))) {
        // From here on, a failing getter only leaves its field at the default, and the checks in
        // ExpectShortcutTo then report it.
        fields.emplace();
        // The target as the shell resolves the item list stored in the file.
        // (Wine's GetPath answers with the file's ANSI copy of the path, which
        // loses letters outside the code page.)
        wchar_t buffer[1024] = {};
        // The ID list is owned by this function and is freed with CoTaskMemFree right after use;
        // freeing a null pointer does nothing when GetIDList fails.
        PIDLIST_ABSOLUTE items = nullptr;
        if (SUCCEEDED(link->GetIDList(&items)) && items != nullptr &&
            ::SHGetPathFromIDListW(items, buffer) != FALSE) {
            fields->target = buffer;
        }
        ::CoTaskMemFree(items);
        // The buffer is cleared before each getter so that a getter which succeeds without writing
        // gives an empty string instead of the previous field's text.
        buffer[0] = L'\0';
        if (SUCCEEDED(link->GetWorkingDirectory(buffer, 1024))) {
            fields->workingFolder = buffer;
        }
        buffer[0] = L'\0';
        if (SUCCEEDED(link->GetDescription(buffer, 1024))) {
            fields->description = buffer;
        }
        buffer[0] = L'\0';
        if (SUCCEEDED(link->GetArguments(buffer, 1024))) {
            fields->arguments = buffer;
        }
        buffer[0] = L'\0';
        // The icon index is written straight into the result, so if this call fails the index
        // stays -1.
        if (SUCCEEDED(link->GetIconLocation(buffer, 1024, &fields->iconIndex))) {
            fields->iconFile = buffer;
        }
        // The HRESULTs are ignored on purpose: a failure keeps the 0xFFFF and -1 defaults, which
        // the expectations reject.
        link->GetHotkey(&fields->hotkey);
        link->GetShowCmd(&fields->showCommand);
    }
    // Interfaces are released in reverse order of acquisition, whichever step failed.
    if (persist != nullptr) {
        persist->Release();
    }
    if (link != nullptr) {
        link->Release();
    }
    // Only S_OK and S_FALSE add to the thread's COM count; RPC_E_CHANGED_MODE (thread already in
    // an MTA) must not be balanced with a CoUninitialize.
    if (initialised == S_OK || initialised == S_FALSE) {
        ::CoUninitialize();
    }
    return fields;
}

// The shape every library shortcut must have: the target and its icon are the same program at
// index 0, the working folder is the program's folder, and there are no arguments, no hotkey and a
// normal window.
void ExpectShortcutTo(const std::filesystem::path& file, const std::filesystem::path& target) {
    SCOPED_TRACE(dist::WideToUtf8(file.native()));
    const std::optional<ShortcutFields> fields = ReadShortcut(file);
    // ASSERT returns from this helper on failure, so the dereferences below never touch an empty
    // optional.
    ASSERT_TRUE(fields.has_value()) << "the shell cannot load the shortcut";
    EXPECT_EQ(fields->target, target.native());
    EXPECT_EQ(fields->workingFolder, target.parent_path().native());
    EXPECT_EQ(fields->description, kDescription);
    EXPECT_EQ(fields->arguments, L"");
    EXPECT_EQ(fields->iconFile, target.native());
    EXPECT_EQ(fields->iconIndex, 0);
    EXPECT_EQ(fields->hotkey, 0);
    EXPECT_EQ(fields->showCommand, SW_SHOWNORMAL);
}

// Places copies of the shortcut targets in an install root whose name holds
// a space and a Cyrillic letter, and sends both shell folders to a test folder.
class ShortcutTest : public ::testing::Test {
protected:
    // Gives the target a real file with a PE header at the fixed launcher subfolder; the library
    // is only handed root_.
    void Place(const wchar_t* name) {
        WriteBytes(root_ / L"launcher" / name, velmo::test::MinimalPortableExecutableHeader());
    }
    std::filesystem::path Program(const wchar_t* name) const { return root_ / L"launcher" / name; }

    // Members are built in declaration order, so folder_ exists before the paths below are formed
    // from it. The environment variable is restored before the temporary folder is removed,
    // because destruction runs in reverse order.
    TempFolder folder_;
    std::filesystem::path root_ = folder_ / L"Install \x0416 root";
    std::filesystem::path shellRoot_ = folder_ / L"shell";
    // Declared after shellRoot_ because its initialiser reads that path; moving it above would
    // read an unbuilt member.
    ScopedEnvironmentVariable variable_{L"VELMO_QA_SHORTCUT_ROOT", shellRoot_.native()};
    // Where RepairShortcuts writes under the redirected shell root, for the Start menu and the
    // desktop respectively.
    std::filesystem::path startMenuLink_ =
        shellRoot_ / L"StartMenu" / L"Programs" / L"VELMORAN SUMMIT" / L"VELMORAN SUMMIT Launcher.lnk";
    std::filesystem::path desktopLink_ = shellRoot_ / L"Desktop" / L"VELMORAN SUMMIT.lnk";
};

// Hands out a fixed folder for the desktop and fails every other lookup.
HRESULT DesktopOnlyLookup(const std::filesystem::path& desktop, REFKNOWNFOLDERID folderId, PWSTR* path) {
    *path = nullptr;
    // Any folder other than the desktop fails with E_FAIL and a null path, so the Start-menu
    // lookup is unresolved.
    if (!::IsEqualGUID(folderId, FOLDERID_Desktop)) {
        return E_FAIL;
    }
    // The byte count includes the terminating null: a 20-character path takes 21 * 2 = 42 bytes.
    const std::size_t bytes = (desktop.native().size() + 1) * sizeof(wchar_t);
    *path = static_cast<PWSTR>(::CoTaskMemAlloc(bytes));
    // The copy goes into CoTaskMemAlloc memory, the allocator a known-folder lookup hands its path
    // back in.
    std::memcpy(*path, desktop.c_str(), bytes);
    return S_OK;
}

}  // namespace

TEST_F(ShortcutTest, FullRepairWritesBothShortcutsThatTheShellReadsBack) {
    Place(L"VelmoranBootstrap.exe");
    Place(L"VelmoranLauncher.exe");
    const dist::ShortcutRepairResult result = dist::RepairShortcuts(root_, true);
    EXPECT_TRUE(result.startMenuOk);
    EXPECT_TRUE(result.desktopOk);
    EXPECT_EQ(result.message, kHealthy);
    ExpectShortcutTo(startMenuLink_, Program(L"VelmoranBootstrap.exe"));
    ExpectShortcutTo(desktopLink_, Program(L"VelmoranBootstrap.exe"));
    // Checks the working folder on its own as the launcher subfolder, not only through
    // target.parent_path().
    EXPECT_EQ(ReadShortcut(desktopLink_)->workingFolder, (root_ / L"launcher").native());
}

TEST(RepairShortcuts, TargetIsTheBootstrapElseTheFixedLauncher) {
    // Each program name can be missing, a regular file, or a folder of the same name; only a
    // regular file counts as a usable target.
    enum class Entry { Absent, File, Folder };
    struct Case {
        const char* name;
        Entry bootstrap;
        Entry launcher;
        const wchar_t* target;  // nullptr: nothing may be written
    };
    // Expected target per case: the bootstrap when it is a file, else the launcher when it is a
    // file, else nothing at all.
    const std::vector<Case> cases = {
        {"both", Entry::File, Entry::File, L"VelmoranBootstrap.exe"},
        {"bootstrap only", Entry::File, Entry::Absent, L"VelmoranBootstrap.exe"},
        {"launcher only", Entry::Absent, Entry::File, L"VelmoranLauncher.exe"},
        {"bootstrap is a folder", Entry::Folder, Entry::File, L"VelmoranLauncher.exe"},
        {"neither", Entry::Absent, Entry::Absent, nullptr},
        {"bootstrap folder, no launcher", Entry::Folder, Entry::Absent, nullptr},
        {"launcher is a folder", Entry::Absent, Entry::Folder, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh temporary folder for each case, so files from one case can never satisfy the
        // next.
        TempFolder folder;
        const std::filesystem::path launcherFolder = folder / L"root" / L"launcher";
        std::filesystem::create_directories(launcherFolder);
        for (const auto& [entry, name] : {std::pair{c.bootstrap, L"VelmoranBootstrap.exe"},
                                          std::pair{c.launcher, L"VelmoranLauncher.exe"}}) {
            if (entry == Entry::File) {
                WriteBytes(launcherFolder / name, velmo::test::MinimalPortableExecutableHeader());
            } else if (entry == Entry::Folder) {
                std::filesystem::create_directories(launcherFolder / name);
            }
        }
        // Set per case because each case has its own shell folder; it is restored when the case's
        // loop body ends.
        ScopedEnvironmentVariable variable(L"VELMO_QA_SHORTCUT_ROOT", (folder / L"shell").native());

        // True runs first, so in the false pass the desktop shortcut checked below is the one from
        // the true pass, which the false pass must leave as it was.
        for (const bool includeDesktop : {true, false}) {
            const dist::ShortcutRepairResult result = dist::RepairShortcuts(folder / L"root", includeDesktop);
            if (c.target == nullptr) {
                EXPECT_FALSE(result.startMenuOk);
                EXPECT_FALSE(result.desktopOk);  // even when the desktop was not asked for
                EXPECT_EQ(result.message, kMissing);
                // A missing entrypoint must not even create the shell folders.
                EXPECT_FALSE(std::filesystem::exists(folder / L"shell"));
                continue;
            }
            EXPECT_TRUE(result.startMenuOk && result.desktopOk);
            EXPECT_EQ(result.message, kHealthy);
            ExpectShortcutTo(folder / L"shell" / L"StartMenu" / L"Programs" / L"VELMORAN SUMMIT" /
                                 L"VELMORAN SUMMIT Launcher.lnk",
                             launcherFolder / c.target);
            ExpectShortcutTo(folder / L"shell" / L"Desktop" / L"VELMORAN SUMMIT.lnk",
                             launcherFolder / c.target);
        }
    }
}

TEST_F(ShortcutTest, WithoutDesktopTheDesktopIsLeftAlone) {
    Place(L"VelmoranLauncher.exe");
    dist::ShortcutRepairResult result = dist::RepairShortcuts(root_, false);
    EXPECT_TRUE(result.startMenuOk);
    EXPECT_TRUE(result.desktopOk);
    EXPECT_EQ(result.message, kHealthy);
    ExpectShortcutTo(startMenuLink_, Program(L"VelmoranLauncher.exe"));
    // With the desktop left out, not even the Desktop folder may be created.
    EXPECT_FALSE(std::filesystem::exists(shellRoot_ / L"Desktop"));  // not even the folder

    // An existing desktop shortcut is neither rewritten nor deleted.
    WriteBytes(desktopLink_, "the player's own file");
    // A second repair without the desktop must keep a foreign file at the desktop path byte for
    // byte, and still report desktopOk.
    result = dist::RepairShortcuts(root_, false);
    EXPECT_TRUE(result.startMenuOk && result.desktopOk);
    EXPECT_EQ(dist::ReadFileText(desktopLink_), "the player's own file");
}

TEST_F(ShortcutTest, RepairOverwritesTheSameTwoFilesInPlace) {
    Place(L"VelmoranLauncher.exe");
    ASSERT_EQ(dist::RepairShortcuts(root_, true).message, kHealthy);
    ExpectShortcutTo(startMenuLink_, Program(L"VelmoranLauncher.exe"));

    // The bootstrap arrives: the next repair points both shortcuts at it.
    Place(L"VelmoranBootstrap.exe");
    // Once the bootstrap exists, it wins over the launcher that the first repair targeted.
    ASSERT_EQ(dist::RepairShortcuts(root_, true).message, kHealthy);
    ExpectShortcutTo(startMenuLink_, Program(L"VelmoranBootstrap.exe"));
    ExpectShortcutTo(desktopLink_, Program(L"VelmoranBootstrap.exe"));

    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(shellRoot_)) {
        if (entry.is_regular_file()) {
            files.push_back(entry.path());
        }
    }
    // Exactly two regular files: each repair overwrites the same shortcuts and leaves no temporary
    // or backup file in the shell root.
    EXPECT_EQ(files.size(), 2u);
}

TEST_F(ShortcutTest, StartMenuFailureKeepsTheDesktopAndReportsItsOwnText) {
    Place(L"VelmoranBootstrap.exe");
    // A file standing where the Start-menu subfolder must go.
    const std::filesystem::path blocker = startMenuLink_.parent_path();
    // A regular file at the folder path makes creating the Start-menu folder fail with
    // ERROR_ALREADY_EXISTS, while the desktop write is unaffected.
    WriteBytes(blocker, "blocker");

    const dist::ShortcutRepairResult result = dist::RepairShortcuts(root_, true);
    EXPECT_FALSE(result.startMenuOk);
    EXPECT_TRUE(result.desktopOk);
    // The Start-menu failure text is reported even though the desktop succeeded.
    EXPECT_EQ(result.message, WriteFailure(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(dist::ReadFileText(blocker), "blocker");
    ExpectShortcutTo(desktopLink_, Program(L"VelmoranBootstrap.exe"));
}

TEST_F(ShortcutTest, WithTwoFailuresTheDesktopTextIsShown) {
    Place(L"VelmoranBootstrap.exe");
    WriteBytes(startMenuLink_.parent_path(), "blocker");
    // A folder standing where the desktop shortcut must be saved.
    std::filesystem::create_directories(desktopLink_);

    const dist::ShortcutRepairResult result = dist::RepairShortcuts(root_, true);
    EXPECT_FALSE(result.startMenuOk);
    EXPECT_FALSE(result.desktopOk);
    // With both writes failing, the desktop's error text is the one reported.
    EXPECT_EQ(result.message, WriteFailure(ERROR_ACCESS_DENIED)) << dist::WideToUtf8(result.message);
    EXPECT_TRUE(std::filesystem::is_directory(desktopLink_));
}

TEST_F(ShortcutTest, UnresolvedFoldersWithoutAWriteErrorSayRepairFailed) {
    Place(L"VelmoranBootstrap.exe");
    // With the variable removed, the folders come from platform.getKnownFolderPath, which is
    // replaced below.
    ScopedEnvironmentVariable unset(L"VELMO_QA_SHORTCUT_ROOT", std::nullopt);
    dist::ShortcutPlatform platform;
    platform.getKnownFolderPath = [](REFKNOWNFOLDERID, DWORD, HANDLE, PWSTR* path) {
        *path = nullptr;
        return E_FAIL;
    };

    dist::ShortcutRepairResult result = dist::RepairShortcuts(root_, true, platform);
    EXPECT_FALSE(result.startMenuOk);
    EXPECT_FALSE(result.desktopOk);
    // Unresolved folders have no write error to show, so the generic text is used.
    EXPECT_EQ(result.message, L"Shortcut repair failed.");

    result = dist::RepairShortcuts(root_, false, platform);
    EXPECT_FALSE(result.startMenuOk);
    // A desktop that was not asked for counts as fine even when its folder cannot be found.
    EXPECT_TRUE(result.desktopOk);
    EXPECT_EQ(result.message, L"Shortcut repair failed.");

    // An unresolved Start menu beside a failed desktop write: the write's text.
    const std::filesystem::path desktop = folder_ / L"desktop";
    // A directory at the desktop .lnk path again forces ERROR_ACCESS_DENIED for that one write.
    std::filesystem::create_directories(desktop / L"VELMORAN SUMMIT.lnk");
    platform.getKnownFolderPath = [&desktop](REFKNOWNFOLDERID folderId, DWORD, HANDLE, PWSTR* path) {
        return DesktopOnlyLookup(desktop, folderId, path);
    };
    result = dist::RepairShortcuts(root_, true, platform);
    EXPECT_FALSE(result.startMenuOk);
    EXPECT_FALSE(result.desktopOk);
    // A real write error beats the generic text from the unresolved Start menu.
    EXPECT_EQ(result.message, WriteFailure(ERROR_ACCESS_DENIED)) << dist::WideToUtf8(result.message);

    // And the same lookup with a free desktop writes there.
    std::filesystem::remove(desktop / L"VELMORAN SUMMIT.lnk");
    result = dist::RepairShortcuts(root_, true, platform);
    EXPECT_FALSE(result.startMenuOk);
    EXPECT_TRUE(result.desktopOk);
    // The Start menu is still unresolved, so the generic text stays even though the desktop was
    // written.
    EXPECT_EQ(result.message, L"Shortcut repair failed.");
    ExpectShortcutTo(desktop / L"VELMORAN SUMMIT.lnk", Program(L"VelmoranBootstrap.exe"));
}

TEST_F(ShortcutTest, CreateShortcutLeavesTheErrorTextAloneOnSuccess) {
    Place(L"VelmoranBootstrap.exe");
    std::wstring error = L"untouched";
    // The folders a and b do not exist yet, so a successful call shows that CreateShortcut creates
    // missing parent folders.
    const std::filesystem::path file = folder_ / L"a" / L"b" / L"x.lnk";
    ASSERT_TRUE(dist::CreateShortcut(file, Program(L"VelmoranBootstrap.exe"), error));
    // On success the error argument is not cleared or touched.
    EXPECT_EQ(error, L"untouched");
    ExpectShortcutTo(file, Program(L"VelmoranBootstrap.exe"));
}

TEST_F(ShortcutTest, LinkObjectThatCannotBeCreatedKeepsTheEarlierFile) {
    Place(L"VelmoranBootstrap.exe");
    const std::filesystem::path file = folder_ / L"x.lnk";
    WriteBytes(file, "earlier");
    struct Case {
        HRESULT result;
        std::uint32_t reported;
    };
    // A wrapped Windows error is shown by its own text, anything else by the
    // HRESULT's.
    const std::vector<Case> cases = {
        {REGDB_E_CLASSNOTREG, static_cast<std::uint32_t>(REGDB_E_CLASSNOTREG)},
        {HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), ERROR_ACCESS_DENIED},
    };
    for (const Case& c : cases) {
        dist::ShortcutPlatform platform;
        // Every COM object creation fails with the case's HRESULT and a null object, before any
        // file is touched.
        platform.createInstance = [&c](REFCLSID, LPUNKNOWN, DWORD, REFIID, LPVOID* object) {
            *object = nullptr;
            return c.result;
        };
        std::wstring error = L"old text";
        EXPECT_FALSE(dist::CreateShortcut(file, Program(L"VelmoranBootstrap.exe"), platform, error));
        EXPECT_EQ(error, WriteFailure(c.reported));
        // The earlier file must survive the failed call unchanged.
        EXPECT_EQ(dist::ReadFileText(file), "earlier");
    }
}

// COM is joined and left per call; an apartment the caller already had is
// left exactly as it was.
TEST_F(ShortcutTest, ComIsUninitialisedOnlyWhenThisCallInitialisedIt) {
    Place(L"VelmoranBootstrap.exe");
    const std::filesystem::path target = Program(L"VelmoranBootstrap.exe");
    struct Outcome {
        bool written = false;
        HRESULT afterwards = E_UNEXPECTED;
    };
    // Runs a body on a new thread and joins it before returning, so COM state set up by the body
    // never reaches the test thread.
    const auto onThread = [](auto body) {
        Outcome outcome;
        std::thread thread([&] { outcome = body(); });
        thread.join();
        return outcome;
    };

    // A fresh thread: nothing of COM remains, so the thread may join the MTA.
    Outcome outcome = onThread([&] {
        std::wstring error;
        Outcome o;
        o.written = dist::CreateShortcut(folder_ / L"fresh.lnk", target, error);
        // S_OK here means no COM initialisation was left on the thread; S_FALSE would mean an
        // apartment was still joined.
        o.afterwards = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        if (SUCCEEDED(o.afterwards)) {
            ::CoUninitialize();
        }
        return o;
    });
    EXPECT_TRUE(outcome.written);
    EXPECT_EQ(outcome.afterwards, S_OK);

    // A thread in the MTA keeps it: the write runs there and COM stays joined.
    outcome = onThread([&] {
        std::wstring error;
        Outcome o;
        // The thread joins the MTA first, so CreateShortcut runs with an apartment already in
        // place.
        if (::CoInitializeEx(nullptr, COINIT_MULTITHREADED) != S_OK) {
            return o;
        }
        o.written = dist::CreateShortcut(folder_ / L"mta.lnk", target, error);
        // S_FALSE shows the thread is still in the MTA after the call; S_OK would mean the
        // caller's apartment had been torn down.
        o.afterwards = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        if (SUCCEEDED(o.afterwards)) {
            ::CoUninitialize();
        }
        ::CoUninitialize();
        return o;
    });
    EXPECT_TRUE(outcome.written);
    EXPECT_EQ(outcome.afterwards, S_FALSE) << "the caller's apartment was torn down";
    ExpectShortcutTo(folder_ / L"mta.lnk", target);

    // A thread already in an STA: the call's S_FALSE is balanced, so one
    // uninitialise by the caller ends COM on the thread.
    outcome = onThread([&] {
        std::wstring error;
        Outcome o;
        // The thread starts in an STA, so CreateShortcut meets an existing apartment of that kind.
        if (::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED) != S_OK) {
            return o;
        }
        o.written = dist::CreateShortcut(folder_ / L"sta.lnk", target, error);
        ::CoUninitialize();
        // S_OK means the count reached zero, so the call balanced its own initialisation.
        o.afterwards = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        if (SUCCEEDED(o.afterwards)) {
            ::CoUninitialize();
        }
        return o;
    });
    EXPECT_TRUE(outcome.written);
    EXPECT_EQ(outcome.afterwards, S_OK) << "an initialisation was left behind";
}
