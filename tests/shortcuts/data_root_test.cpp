/*
 * Tests the data root, the known-folder and default install-root lookups, the installation id and
 * the desktop-shortcut preference. These are steered by the VELMO_QA_DATA_ROOT and
 * VELMO_QA_SHORTCUT_ROOT environment variables, which ScopedEnvironmentVariable sets and restores.
 * ShellFolder asks the shell directly for the expected paths, and FailingLookup is passed in place
 * of the shell lookup to reach the failure paths. DataRootTest gives each fixture test its own
 * temporary data root, with the id file under Telemetry and the preference file under Settings.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <cwctype>
#include <optional>
#include <string>
#include <vector>

#include "distribution/atomic_file.h"
#include "distribution/data_root.h"
#include "distribution/shell_platform.h"
#include "distribution/text.h"
#include "tests/shortcuts/environment.h"
#include "tests/support/test_support.h"

namespace dist = velmo::distribution;
using velmo::test::ScopedEnvironmentVariable;
using velmo::test::TempFolder;
using velmo::test::WriteBytes;

namespace {

// KF_FLAG_CREATE asks the shell to create the folder if it is missing. On failure the path stays
// empty, and CoTaskMemFree runs either way because it accepts null.
std::filesystem::path ShellFolder(REFKNOWNFOLDERID folderId) {
    PWSTR text = nullptr;
    std::filesystem::path folder;
    if (SUCCEEDED(::SHGetKnownFolderPath(folderId, KF_FLAG_CREATE, nullptr, &text))) {
        folder = text;
    }
    ::CoTaskMemFree(text);
    return folder;
}

// It has the shell lookup's signature, so it can be passed to the functions under test. It always
// fails and hands back a null path.
HRESULT FailingLookup(REFKNOWNFOLDERID, DWORD, HANDLE, PWSTR* path) {
    *path = nullptr;
    return E_FAIL;
}

// Each test gets its own data root through the test variable.
class DataRootTest : public ::testing::Test {
protected:
    // Member order matters. folder_ must exist before dataRoot_ is built from it, and the variable
    // is set from dataRoot_. Destruction runs in reverse, so the variable is restored before the
    // folder is removed.
    TempFolder folder_;
    std::filesystem::path dataRoot_ = folder_ / L"data";
    ScopedEnvironmentVariable variable_{L"VELMO_QA_DATA_ROOT", dataRoot_.native()};
    std::filesystem::path idFile_ = dataRoot_ / L"Telemetry" / L"installation.id";
    std::filesystem::path preferenceFile_ = dataRoot_ / L"Settings" / L"distribution.json";
};

}  // namespace

TEST(GetDataRoot, FollowsTheTestVariableReadAfreshOnEveryCall) {
    const std::filesystem::path normal = ShellFolder(FOLDERID_LocalAppData) / L"VELMORAN SUMMIT";
    ASSERT_FALSE(ShellFolder(FOLDERID_LocalAppData).empty());
    struct Case {
        std::optional<std::wstring> value;
        std::filesystem::path expected;
    };
    const std::vector<Case> cases = {
        {std::nullopt, normal},
        {L"C:\\qa", L"C:\\qa"},              // nothing is appended
        {L"", normal},                       // an empty value counts as unset
        {L"qa\\relative", L"qa\\relative"},  // a relative value stays relative
        {L"C:\\qa\\", L"C:\\qa\\"},          // taken exactly as it stands
        {std::nullopt, normal},
    };
    // The variable starts unset, and each Set happens right before the same call, so a cached
    // value would fail the next case.
    ScopedEnvironmentVariable variable(L"VELMO_QA_DATA_ROOT", std::nullopt);
    for (const Case& c : cases) {
        ASSERT_TRUE(variable.Set(c.value));
        // Streaming the value's size names the failing case without printing a path.
        EXPECT_EQ(dist::GetDataRoot(), c.expected) << (c.value ? c.value->size() : 0);
    }
}

// A value of 32,767 characters must be used whole, while 32,768 must fall back to the default
// root.
TEST(GetDataRoot, ValueMustFitTheLargestEnvironmentBuffer) {
    ScopedEnvironmentVariable variable(L"VELMO_QA_DATA_ROOT", std::wstring(32767, L'q'));
    std::wstring buffer(32768, L'\0');
    // If the platform cannot return the full value, the limit cannot be checked, so the test
    // skips.
    if (::GetEnvironmentVariableW(L"VELMO_QA_DATA_ROOT", buffer.data(), 32768) != 32767) {
        GTEST_SKIP() << "this system does not hand back environment values of 32,767 characters whole "
                        "(Wine cuts them at 32,766)";
    }
    EXPECT_EQ(dist::GetDataRoot().native().size(), 32767u);
    ASSERT_TRUE(variable.Set(std::wstring(32768, L'q')));
    EXPECT_EQ(dist::GetDataRoot(), ShellFolder(FOLDERID_LocalAppData) / L"VELMORAN SUMMIT");
}

TEST(ResolveKnownFolder, ShortcutRootRedirectsOnlyDesktopAndPrograms) {
    ScopedEnvironmentVariable variable(L"VELMO_QA_SHORTCUT_ROOT", std::nullopt);
    // Unset: the shell's own folders.
    EXPECT_EQ(dist::ResolveKnownFolder(FOLDERID_Desktop), ShellFolder(FOLDERID_Desktop));
    EXPECT_EQ(dist::ResolveKnownFolder(FOLDERID_Programs), ShellFolder(FOLDERID_Programs));
    EXPECT_FALSE(dist::ResolveKnownFolder(FOLDERID_Programs).empty());

    TempFolder folder;
    const std::filesystem::path root = folder / L"qa";
    ASSERT_TRUE(variable.Set(root.native()));
    EXPECT_EQ(dist::ResolveKnownFolder(FOLDERID_Desktop), root / L"Desktop");
    EXPECT_EQ(dist::ResolveKnownFolder(FOLDERID_Programs), root / L"StartMenu" / L"Programs");
    // Only Desktop and Programs are redirected; any other folder still comes from the shell.
    EXPECT_EQ(dist::ResolveKnownFolder(FOLDERID_LocalAppData), ShellFolder(FOLDERID_LocalAppData));
    // Neither checked nor created.
    EXPECT_FALSE(std::filesystem::exists(root));

    // An empty value counts as unset, just as for the data root.
    ASSERT_TRUE(variable.Set(L""));
    EXPECT_EQ(dist::ResolveKnownFolder(FOLDERID_Desktop), ShellFolder(FOLDERID_Desktop));
}

TEST(ResolveKnownFolder, ShellFailureGivesAnEmptyPath) {
    ScopedEnvironmentVariable variable(L"VELMO_QA_SHORTCUT_ROOT", std::nullopt);
    // A failed lookup gives an empty path for redirectable and other folders alike.
    EXPECT_TRUE(dist::ResolveKnownFolder(FOLDERID_Desktop, FailingLookup).empty());
    EXPECT_TRUE(dist::ResolveKnownFolder(FOLDERID_LocalAppData, FailingLookup).empty());
}

TEST(GetDefaultInstallRoot, LocalAppDataProgramsUnmovedByTheTestVariables) {
    TempFolder folder;
    ScopedEnvironmentVariable shortcuts(L"VELMO_QA_SHORTCUT_ROOT", folder.path().native());
    ScopedEnvironmentVariable data(L"VELMO_QA_DATA_ROOT", folder.path().native());
    // Both test variables point elsewhere, yet the install root still comes from the shell.
    EXPECT_EQ(dist::GetDefaultInstallRoot(),
              ShellFolder(FOLDERID_LocalAppData) / L"Programs" / L"VELMORAN SUMMIT");
}

TEST(GetDefaultInstallRoot, FallsBackToAnExistingTemporaryFolder) {
    wchar_t buffer[MAX_PATH + 1] = {};
    std::wstring temporary(buffer, ::GetTempPathW(MAX_PATH + 1, buffer));
    // GetTempPathW ends its result with a backslash. Dropping it makes the expected value
    // temp\VELMORAN SUMMIT with a single separator.
    ASSERT_EQ(temporary.back(), L'\\');
    temporary.pop_back();
    EXPECT_EQ(dist::GetDefaultInstallRoot(FailingLookup).native(), temporary + L"\\VELMORAN SUMMIT");

    TempFolder folder;
    // GetTempPathW takes TMP first, so aiming it at a missing folder shows the fallback is used
    // only when the folder exists.
    ScopedEnvironmentVariable tmp(L"TMP", (folder / L"missing").native());
    EXPECT_TRUE(dist::GetDefaultInstallRoot(FailingLookup).empty());
}

// What an id file may hold, and whether it is returned as it stands.
TEST_F(DataRootTest, InstallationIdIsKeptOnlyWithin32To64Units) {
    const std::string id36 = "0123ABCD-4567-89EF-0123-456789ABCDEF";
    // The rule counts UTF-16 units, not bytes: 20 Cyrillic letters are 40
    // bytes and too short, 33 are 66 bytes and fit.
    std::string cyrillic20;
    // Each pair of bytes is one letter, U+0416 in UTF-8.
    for (int i = 0; i < 20; ++i) {
        cyrillic20 += "\xD0\x96";
    }
    // Twenty letters plus the first 26 bytes, which are 13 more letters, give 33 letters in 66
    // bytes.
    const std::string cyrillic33 = cyrillic20 + cyrillic20.substr(0, 26);
    struct Case {
        const char* name;
        std::string content;
        std::optional<std::wstring> kept;  // empty: a new id replaces it
    };
    const std::vector<Case> cases = {
        {"36 characters with CR LF CR LF", id36 + "\r\n\r\n", dist::Utf8ToWide(id36)},
        {"exactly 32", std::string(32, 'a'), std::wstring(32, L'a')},
        {"exactly 64 with LF CR", std::string(64, 'b') + "\n\r", std::wstring(64, L'b')},
        {"leading spaces count", "  " + std::string(30, 'c') + "\n", L"  " + std::wstring(30, L'c')},
        {"trailing spaces stay", std::string(31, 'd') + " \r\n", std::wstring(31, L'd') + L" "},
        {"33 Cyrillic letters", cyrillic33, std::wstring(33, L'\x0416')},
        {"20 Cyrillic letters", cyrillic20, std::nullopt},
        {"31 characters", std::string(31, 'e') + "\n", std::nullopt},
        {"65 characters", std::string(65, 'f'), std::nullopt},
        {"only CR LF", "\r\n", std::nullopt},
        {"empty", "", std::nullopt},
        {"invalid UTF-8", std::string(40, 'g') + "\xFF", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(idFile_, c.content);
        const std::wstring id = dist::GetInstallationId();
        // A kept id leaves the file byte for byte. Any other content is replaced by a new
        // 36-character id plus "\n".
        if (c.kept) {
            EXPECT_EQ(id, *c.kept);
            EXPECT_EQ(dist::ReadFileText(idFile_), c.content);  // not rewritten
        } else {
            EXPECT_EQ(id.size(), 36u);
            EXPECT_EQ(dist::ReadFileText(idFile_), dist::WideToUtf8(id) + "\n");
        }
    }
}

TEST_F(DataRootTest, NewInstallationIdIsABracelessUpperCaseGuidThatSurvives) {
    ASSERT_FALSE(std::filesystem::exists(idFile_));
    const std::wstring id = dist::GetInstallationId();
    ASSERT_EQ(id.size(), 36u) << dist::WideToUtf8(id);
    for (std::size_t i = 0; i < id.size(); ++i) {
        // The dashes sit at 8, 13, 18 and 23, which is a GUID's layout without braces. Every other
        // character must be an upper-case hex digit.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            EXPECT_EQ(id[i], L'-') << i;
        } else {
            EXPECT_TRUE(std::iswxdigit(id[i]) && !std::iswlower(id[i])) << i;
        }
    }
    EXPECT_EQ(dist::ReadFileText(idFile_), dist::WideToUtf8(id) + "\n");
    // No .tmp file may be left behind after the write.
    EXPECT_FALSE(std::filesystem::exists(idFile_.native() + L".tmp"));

    // Every later call returns the stored id.
    EXPECT_EQ(dist::GetInstallationId(), id);
    EXPECT_EQ(dist::GetInstallationId(), id);

    // Another data root is another installation.
    TempFolder other;
    ScopedEnvironmentVariable variable(L"VELMO_QA_DATA_ROOT", other.path().native());
    const std::wstring otherId = dist::GetInstallationId();
    EXPECT_EQ(otherId.size(), 36u);
    // The new root holds no id file, so a fresh one is made there.
    EXPECT_NE(otherId, id);
    EXPECT_EQ(dist::ReadFileText(other / L"Telemetry" / L"installation.id"),
              dist::WideToUtf8(otherId) + "\n");
}

TEST_F(DataRootTest, InstallationIdThatCannotBeStoredIsNeverReturned) {
    // A file standing where the Telemetry folder must go.
    WriteBytes(dataRoot_ / L"Telemetry", "not a folder");
    // The id is empty each time, so no id is returned unless it was stored first.
    EXPECT_EQ(dist::GetInstallationId(), L"");
    EXPECT_EQ(dist::GetInstallationId(), L"");
    // The blocking file is left untouched.
    EXPECT_EQ(dist::ReadFileText(dataRoot_ / L"Telemetry"), "not a folder");

    // Once the folder can be made, an id is stored and kept from then on.
    std::filesystem::remove(dataRoot_ / L"Telemetry");
    const std::wstring id = dist::GetInstallationId();
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(dist::GetInstallationId(), id);
}

TEST_F(DataRootTest, DesktopPreferenceIsStoredAsTheFixedThreeLines) {
    std::wstring error = L"untouched";
    ASSERT_TRUE(dist::SaveDesktopShortcutPreference(false, error));
    EXPECT_EQ(error, L"untouched");
    EXPECT_EQ(dist::ReadFileText(preferenceFile_), "{\n  \"desktopShortcutRequested\": false\n}\n");
    // The file is 2 + 36 + 2 = 40 bytes for false; with "true", one letter shorter, it is 39.
    EXPECT_EQ(std::filesystem::file_size(preferenceFile_), 40u);
    EXPECT_FALSE(dist::LoadDesktopShortcutPreference());

    ASSERT_TRUE(dist::SaveDesktopShortcutPreference(true, error));
    EXPECT_EQ(dist::ReadFileText(preferenceFile_), "{\n  \"desktopShortcutRequested\": true\n}\n");
    EXPECT_EQ(std::filesystem::file_size(preferenceFile_), 39u);
    EXPECT_TRUE(dist::LoadDesktopShortcutPreference());
    EXPECT_FALSE(std::filesystem::exists(preferenceFile_.native() + L".tmp"));
    EXPECT_EQ(error, L"untouched");
}

// Missing files, empty or unparsable content and non-boolean values all leave the shortcut on.
TEST_F(DataRootTest, OnlyAnExplicitFalseTurnsTheDesktopShortcutOff) {
    struct Case {
        const char* content;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"{}", true},
        {"", true},
        {"{\"desktopShortcutRequested\": \"no\"}", true},
        {"{\"desktopShortcutRequested\": 0}", true},
        {"{\"desktopShortcutRequested\":false}", false},
        // The first occurrence that is followed by a boolean decides.
        {"{\"desktopShortcutRequested\": \"no\", \"desktopShortcutRequested\": false, "
         "\"desktopShortcutRequested\": true}",
         false},
        {"{\"desktopShortcutRequested\": true, \"desktopShortcutRequested\": false}", true},
    };
    EXPECT_TRUE(dist::LoadDesktopShortcutPreference());  // no file
    for (const Case& c : cases) {
        WriteBytes(preferenceFile_, c.content);
        EXPECT_EQ(dist::LoadDesktopShortcutPreference(), c.expected) << c.content;
    }
}

TEST_F(DataRootTest, PreferenceThatCannotBeWrittenReportsTheAtomicWriteMessage) {
    WriteBytes(dataRoot_ / L"Settings", "not a folder");
    std::wstring error;
    EXPECT_FALSE(dist::SaveDesktopShortcutPreference(false, error));
    // The error comes from the atomic write, and the preference read afterwards still defaults to
    // true.
    EXPECT_EQ(error.rfind(L"Cannot create atomic temporary file: ", 0), 0u) << dist::WideToUtf8(error);
    EXPECT_TRUE(dist::LoadDesktopShortcutPreference());
}
