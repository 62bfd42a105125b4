/*
 * Tests the pointer files that name the active game and launcher versions. It covers parsing with
 * ordered checks, the fixed text templates, reading launcher\current.json from an install root,
 * building the launcher path, and probing a file for a PE header. A game pointer is checked for
 * completeness, then for its version, then for a safe directory. The first failure names the error
 * and leaves the output record unchanged. Directories are taken as the raw text between quotes,
 * with backslashes turned into forward slashes.
 */
#include <gtest/gtest.h>

#include "distribution/atomic_file.h"
#include "distribution/pointer_files.h"
#include "distribution/text.h"
#include "tests/support/test_support.h"

namespace dist = velmo::distribution;
using velmo::test::TempFolder;
using velmo::test::WriteBytes;

namespace {

// The revision is written unquoted, so a number that does not fit can be given as its text.
std::string GamePointerJson(const std::string& version, const std::string& revision, const std::string& directory) {
    return "{\n  \"gameVersion\": \"" + version + "\",\n  \"packageRevision\": " + revision +
           ",\n  \"activeDirectory\": \"" + directory + "\"\n}\n";
}

}  // namespace

TEST(ParseGamePointer, RefusesWithTheFirstFailingCheck) {
    // 4294967296 does not fit in 32 bits and is reported like a missing key. Three version parts
    // or a stray byte make the version invalid. A directory is unsafe when it is empty, absolute,
    // rooted, starts with a drive letter, contains ".." anywhere (even inside a name such as
    // a..b), contains a colon, or is not valid UTF-8.
    const struct {
        std::string json;
        const wchar_t* error;
    } cases[] = {
        {"", L"current.json is incomplete."},
        {R"({"gameVersion": "1.2.3.4", "activeDirectory": "versions/x"})", L"current.json is incomplete."},
        {GamePointerJson("1.2.3.4", "4294967296", "versions/x"), L"current.json is incomplete."},
        // Incomplete wins over unsafe.
        {R"({"gameVersion": "1.2.3.4", "activeDirectory": "../x"})", L"current.json is incomplete."},
        {GamePointerJson("1.2.3", "7", "versions/x"), L"current.json version is invalid."},
        {GamePointerJson("1.2.3.4\xFF", "7", "versions/x"), L"current.json version is invalid."},
        {GamePointerJson("1.2.3.4", "7", R"(..\\x)"), L"current.json active directory is unsafe."},
        {GamePointerJson("1.2.3.4", "7", R"(C:\\x)"), L"current.json active directory is unsafe."},
        {GamePointerJson("1.2.3.4", "7", "D:x"), L"current.json active directory is unsafe."},
        {GamePointerJson("1.2.3.4", "7", R"(\\x)"), L"current.json active directory is unsafe."},
        {GamePointerJson("1.2.3.4", "7", "/x"), L"current.json active directory is unsafe."},
        {GamePointerJson("1.2.3.4", "7", "versions/../x"), L"current.json active directory is unsafe."},
        {GamePointerJson("1.2.3.4", "7", "a..b"), L"current.json active directory is unsafe."},
        {GamePointerJson("1.2.3.4", "7", ""), L"current.json active directory is unsafe."},
        {GamePointerJson("1.2.3.4", "7", "versions/x:stream"), L"current.json active directory is unsafe."},
        {GamePointerJson("1.2.3.4", "7", "bad\xC3"), L"current.json active directory is unsafe."},
    };
    for (const auto& item : cases) {
        // Sentinel values let the check below see whether a failed parse wrote into the record.
        dist::GamePointer pointer{{9, 9, 9, 9}, 99, L"kept"};
        std::wstring error;
        EXPECT_FALSE(dist::ParseGamePointer(item.json, pointer, error)) << item.json;
        EXPECT_EQ(error, item.error) << item.json;
        EXPECT_EQ(pointer.activeDirectory, L"kept") << "a failed parse must not touch the record";
    }
}

TEST(ParseGamePointer, StoresForwardSlashes) {
    dist::GamePointer pointer;
    std::wstring error = L"untouched";
    // In the file a single backslash, as the reader does not decode escapes.
    ASSERT_TRUE(dist::ParseGamePointer(GamePointerJson("0.0.03.4", "7", "versions\\0.0.03.4-r7"), pointer, error));
    EXPECT_EQ(pointer.gameVersion, (dist::GameVersion{0, 0, 3, 4}));
    EXPECT_EQ(pointer.packageRevision, 7u);
    // Every backslash becomes a forward slash.
    EXPECT_EQ(pointer.activeDirectory, L"versions/0.0.03.4-r7");
    EXPECT_EQ(error, L"untouched");

    // JSON-escaped backslashes are read as two, so two '/' stand side by side.
    ASSERT_TRUE(dist::ParseGamePointer(GamePointerJson("1.0.0.0", "1", R"(versions\\1.0.00.0)"), pointer, error));
    // Repeated separators are not collapsed.
    EXPECT_EQ(pointer.activeDirectory, L"versions//1.0.00.0");
}

TEST(SerializeGamePointer, WritesTheFixedTemplateAndParsesBack) {
    const dist::GamePointer pointer{{0, 0, 3, 4}, 7, L"versions/0.0.03.4-r7"};
    const std::string text = dist::SerializeGamePointer(pointer);
    // The third version part 3 is written as 03, and the revision is an unquoted number.
    EXPECT_EQ(text,
              "{\n  \"gameVersion\": \"0.0.03.4\",\n  \"packageRevision\": 7,\n"
              "  \"activeDirectory\": \"versions/0.0.03.4-r7\"\n}\n");
    dist::GamePointer parsed;
    std::wstring error;
    ASSERT_TRUE(dist::ParseGamePointer(text, parsed, error));
    EXPECT_EQ(parsed.gameVersion, pointer.gameVersion);
    EXPECT_EQ(parsed.packageRevision, pointer.packageRevision);
    EXPECT_EQ(parsed.activeDirectory, pointer.activeDirectory);
}

TEST(LauncherPointer, SerializesParsesAndRefuses) {
    const dist::LauncherPointer pointer{{1, 4, 0}, L"versions/1.4.0"};
    const std::string text = dist::SerializeLauncherPointer(pointer);
    // The launcher template has a three-part version and no revision.
    EXPECT_EQ(text, "{\n  \"launcherVersion\": \"1.4.0\",\n  \"activeDirectory\": \"versions/1.4.0\"\n}\n");

    dist::LauncherPointer parsed;
    std::wstring error;
    ASSERT_TRUE(dist::ParseLauncherPointer(text, parsed, error));
    EXPECT_EQ(parsed.launcherVersion, pointer.launcherVersion);
    EXPECT_EQ(parsed.activeDirectory, pointer.activeDirectory);

    // Empty text or a missing key is "incomplete". A four-part version and a parent step share one
    // message, so the caller cannot tell the two apart.
    const struct {
        const char* json;
        const wchar_t* error;
    } refused[] = {
        {"", L"launcher/current.json is incomplete."},
        {R"({"launcherVersion": "1.4.0"})", L"launcher/current.json is incomplete."},
        {R"({"launcherVersion": "1.2.3.4", "activeDirectory": "versions/1.2.3.4"})",
         L"launcher/current.json is invalid or unsafe."},
        {R"({"launcherVersion": "1.4.0", "activeDirectory": "../1.4.0"})",
         L"launcher/current.json is invalid or unsafe."},
    };
    for (const auto& item : refused) {
        EXPECT_FALSE(dist::ParseLauncherPointer(item.json, parsed, error)) << item.json;
        EXPECT_EQ(error, item.error) << item.json;
    }
}

TEST(SerializeLauncherPointer, EscapesTheDirectory) {
    // The backslash and the quote in the directory are each escaped with a backslash on writing.
    const std::string text = dist::SerializeLauncherPointer({{1, 0, 0}, L"versions\\q\"x"});
    EXPECT_NE(text.find(R"("activeDirectory": "versions\\q\"x")"), std::string::npos) << text;
}

TEST(ReadActiveLauncherPointer, ExplainsWhatIsWrong) {
    TempFolder root;
    std::wstring error;
    // With no launcher folder at all, the pointer is reported missing.
    EXPECT_FALSE(dist::ReadActiveLauncherPointer(root.path(), error));
    EXPECT_EQ(error, L"Versioned Launcher pointer is missing.");

    // A folder named current.json is reported missing as well, not as an unreadable file.
    std::filesystem::create_directories(root / L"launcher" / L"current.json");
    EXPECT_FALSE(dist::ReadActiveLauncherPointer(root.path(), error));
    EXPECT_EQ(error, L"Versioned Launcher pointer is missing.");
    std::filesystem::remove(root / L"launcher" / L"current.json");

    // An empty file that exists is read and found incomplete, so this reader tells an empty file
    // from a missing one.
    WriteBytes(root / L"launcher" / L"current.json", "");
    EXPECT_FALSE(dist::ReadActiveLauncherPointer(root.path(), error));
    EXPECT_EQ(error, L"launcher/current.json is incomplete.");

    WriteBytes(root / L"launcher" / L"current.json", dist::SerializeLauncherPointer({{2, 0, 1}, L"versions/2.0.1"}));
    const auto pointer = dist::ReadActiveLauncherPointer(root.path(), error);
    ASSERT_TRUE(pointer);
    EXPECT_EQ(pointer->launcherVersion, (dist::LauncherVersion{2, 0, 1}));
}

TEST(ReadActiveLauncherPointer, FileStandingForAFolderOnTheWayIsMissing) {
    TempFolder root;
    // A file named launcher stands where the folder belongs.
    WriteBytes(root / L"launcher", "not a folder");
    std::wstring error;
    EXPECT_FALSE(dist::ReadActiveLauncherPointer(root.path(), error));
    EXPECT_EQ(error, L"Versioned Launcher pointer is missing.");
}

TEST(GetVersionedLauncherPath, JoinsRootLauncherFolderAndDirectory) {
    // The parts are joined as given: the forward slash inside the directory stays, and backslashes
    // are added around it.
    EXPECT_EQ(dist::GetVersionedLauncherPath(L"C:\\Games\\Velmoran", {{1, 4, 0}, L"versions/1.4.0"}).native(),
              L"C:\\Games\\Velmoran\\launcher\\versions/1.4.0\\VelmoranLauncher.exe");
}

TEST(IsPortableExecutable, ProbesOnlyTheHeaderBoundaries) {
    const std::string valid = velmo::test::MinimalPortableExecutableHeader();
    // Writes the offset little-endian into bytes 60 to 63, the e_lfanew field that gives where the
    // PE signature starts.
    auto withOffset = [&](std::uint32_t offset) {
        std::string bytes = valid;
        for (int i = 0; i < 4; ++i) {
            bytes[60 + i] = static_cast<char>((offset >> (8 * i)) & 0xFF);
        }
        return bytes;
    };
    // 0x4000000 is 67108864. The file is grown so that "PE\0\0" sits exactly there, the largest
    // offset the case list accepts.
    std::string largeOffset = withOffset(0x4000000);
    largeOffset.resize(0x4000004);
    largeOffset.replace(0x4000000, 4, std::string("PE\0\0", 4));
    std::string noSignature = valid;
    // In the minimal header the signature starts at 64, so byte 65 is its second character.
    noSignature[65] = 'X';

    const struct {
        const char* name;
        std::string bytes;
        bool expected;
    } cases[] = {
        {"empty", "", false},
        {"60 bytes with MZ", valid.substr(0, 60), false},
        {"header cut inside PE", valid.substr(0, 66), false},
        {"minimal 68 bytes", valid, true},
        {"e_lfanew 63", withOffset(63), false},
        {"e_lfanew 67108865", withOffset(0x4000001), false},
        {"e_lfanew 67108864", largeOffset, true},
        {"no PE signature", noSignature, false},
        {"lower-case mz", "mz" + valid.substr(2), false},
    };
    TempFolder folder;
    for (const auto& item : cases) {
        const auto path = folder / L"probe.exe";
        WriteBytes(path, item.bytes);
        EXPECT_EQ(dist::IsPortableExecutable(path), item.expected) << item.name;
    }
    EXPECT_FALSE(dist::IsPortableExecutable(folder / L"missing.exe"));
    // The built bootstrap program passes the probe as well.
    EXPECT_TRUE(dist::IsPortableExecutable(velmo::test::ProgramFolder() / L"VelmoranBootstrap.exe"));
}

TEST(VerifyActiveLauncher, NamesAMissingOrBrokenLauncher) {
    TempFolder root;
    const dist::LauncherPointer pointer{{1, 4, 0}, L"versions/1.4.0"};
    std::wstring error;
    // A single message covers both a missing file and a file without a valid header.
    EXPECT_FALSE(dist::VerifyActiveLauncher(root.path(), pointer, error));
    EXPECT_EQ(error, L"Active versioned Launcher is missing or invalid.");

    WriteBytes(dist::GetVersionedLauncherPath(root.path(), pointer), velmo::test::MinimalPortableExecutableHeader());
    error = L"untouched";
    // A file holding only the minimal header is enough to pass, and success leaves the error text
    // as it was.
    EXPECT_TRUE(dist::VerifyActiveLauncher(root.path(), pointer, error));
    EXPECT_EQ(error, L"untouched");
}
