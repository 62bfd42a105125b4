// The real VelmoranBootstrap.exe, copied into an install root and started as
// a shortcut would start it, with a stand-in launcher that records what it
// receives. Without a display, Wine's message boxes return at once.
#include <gtest/gtest.h>

#include "distribution/atomic_file.h"
#include "distribution/command_line.h"
#include "distribution/text.h"
#include "tests/bootstrap/install_root.h"

namespace dist = velmo::distribution;
using velmo::test::LauncherInstallRoot;
using velmo::test::SplitLines;

namespace {

// Runs the installed bootstrap with `arguments` appended to its quoted path.
velmo::test::ProcessResult RunInstalledBootstrap(const LauncherInstallRoot& install, const std::wstring& arguments) {
    // The quoted bootstrap path comes first, as a shortcut would place it, and the arguments
    // follow after one space exactly as written, so each case's own quoting reaches the bootstrap
    // unchanged.
    std::wstring line = dist::QuoteCommandLineArgument(install.bootstrap().native());
    if (!arguments.empty()) {
        line += L' ' + arguments;
    }
    return velmo::test::RunProcess(install.bootstrap(), line);
}

// What the stand-in launcher of `version` recorded: its current folder, then
// its arguments.
std::vector<std::string> LauncherRecord(const LauncherInstallRoot& install, const std::wstring& version) {
    // If the record never appears, the test fails here and an empty list is returned, so the
    // caller's comparison also fails instead of reading a missing file.
    if (!velmo::test::WaitForFile(install.launcherRecord(version))) {
        ADD_FAILURE() << "the launcher was not started";
        return {};
    }
    // The record is one value per line: the launcher's current folder first, then each argument it
    // received.
    return SplitLines(dist::ReadFileText(install.launcherRecord(version)));
}

}  // namespace

TEST(BootstrapProcess, LauncherReceivesRootMarkerAndEveryArgument) {
    const struct {
        const char* name;
        std::wstring arguments;
        // Each entry holds the arguments as the launcher should decode them. 2n backslashes before
        // a quote become n, an unquoted trailing backslash stays literal, \" becomes a quote, and
        // only the exact lowercase resolve option is consumed by the bootstrap.
        std::vector<std::string> received;  // after --from-bootstrap
    } cases[] = {
        {"no arguments", L"", {}},
        {"a, b and two words", L"a b \"two words\"", {"a", "b", "two words"}},
        {"trailing backslash", L"\"C:\\Temp\\\\\"", {"C:\\Temp\\"}},
        {"unquoted trailing backslash", L"C:\\Temp\\", {"C:\\Temp\\"}},
        {"embedded quote", L"\"say \\\"hi\\\"\"", {"say \"hi\""}},
        {"look-alikes of the resolve option", L"--QA-RESOLVE-ONLY --qa-resolve-only=1",
         {"--QA-RESOLVE-ONLY", "--qa-resolve-only=1"}},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        // The root name contains a space and Cyrillic letters, so quoting and the UTF-8 conversion
        // of the recorded paths are both exercised.
        LauncherInstallRoot install(L"Velmoran Summit Тест");
        install.InstallBootstrap();
        install.InstallLauncher(L"1.4.0");
        install.PointActiveTo(L"1.4.0");

        const auto result = RunInstalledBootstrap(install, item.arguments);
        ASSERT_TRUE(result.finished);
        EXPECT_EQ(result.exitCode, 0u);

        // Expected order: the version folder as the current folder, then --install-root with the
        // root, then --from-bootstrap, then the case's own arguments.
        std::vector<std::string> expected = {dist::WideToUtf8(install.versionFolder(L"1.4.0").native()),
                                             "--install-root", dist::WideToUtf8(install.root().native()),
                                             "--from-bootstrap"};
        expected.insert(expected.end(), item.received.begin(), item.received.end());
        std::vector<std::string> record = LauncherRecord(install, L"1.4.0");
        // The current folder is reported with '\' only; the launcher path keeps the pointer's '/'.
        if (!record.empty()) {
            std::replace(record[0].begin(), record[0].end(), '/', '\\');
        }
        EXPECT_EQ(record, expected);
        // Each successful start logs exactly one event, naming the version it started.
        EXPECT_EQ(install.LogEvents(), std::vector<std::string>{"BootstrapLaunched | 1.4.0"});
    }
}

TEST(BootstrapProcess, BrokenActiveLauncherFallsBackAndMakesTheRollbackPermanent) {
    LauncherInstallRoot install;
    install.InstallBootstrap();
    install.InstallLauncher(L"1.3.0");
    // With the active version's folder missing, the bootstrap can only succeed through the
    // rollback pointer to 1.3.0.
    install.PointActiveTo(L"1.4.0");  // its folder was never written
    install.PointRollbackTo(L"1.3.0");

    const auto result = RunInstalledBootstrap(install, L"");
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0u);
    const auto record = LauncherRecord(install, L"1.3.0");
    // Four lines: the folder, --install-root, the root and --from-bootstrap. Nothing follows
    // because no arguments were passed.
    ASSERT_EQ(record.size(), 4u);
    EXPECT_EQ(record[3], "--from-bootstrap");
    // The active pointer now matches the rollback pointer, which is what makes the fallback
    // permanent for the next start.
    EXPECT_EQ(dist::ReadFileText(install.activePointer()), LauncherInstallRoot::Pointer(L"1.3.0"));
    EXPECT_EQ(dist::ReadFileText(install.rollbackPointer()), LauncherInstallRoot::Pointer(L"1.3.0"));
    // No temporary file may be left beside the active pointer after it is rewritten.
    EXPECT_FALSE(std::filesystem::exists(install.activePointer().native() + L".tmp"));
    EXPECT_EQ(install.LogEvents(),
              (std::vector<std::string>{"BootstrapLauncherRollback | 1.3.0", "BootstrapLaunched | 1.3.0"}));
}

TEST(BootstrapProcess, NoUsableLauncherExits20WithoutStartingAnything) {
    const struct {
        const char* name;
        bool tenByteLauncher;
    } cases[] = {{"no pointers at all", false}, {"10-byte launcher, no rollback", true}};
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        LauncherInstallRoot install;
        install.InstallBootstrap();
        if (item.tenByteLauncher) {
            // These ten bytes are rejected as a launcher, so this case must end like the one with
            // nothing installed.
            install.PutLauncherBytes(L"1.4.0", "MZ12345678");
            install.PointActiveTo(L"1.4.0");
        }
        const auto result = RunInstalledBootstrap(install, L"a");
        ASSERT_TRUE(result.finished);
        EXPECT_EQ(result.exitCode, 20u);
        // Both cases report the same incomplete-pointer error, so a rejected active launcher with
        // no rollback reads the same as no installation at all.
        EXPECT_EQ(install.LogEvents(),
                  std::vector<std::string>{"BootstrapResolveFailed | launcher/current.json is incomplete."});
        // Nothing usable means nothing rewritten: the active pointer stays as
        // it was (or absent) and no rollback pointer appears.
        if (item.tenByteLauncher) {
            EXPECT_EQ(dist::ReadFileText(install.activePointer()), LauncherInstallRoot::Pointer(L"1.4.0"));
        } else {
            EXPECT_FALSE(std::filesystem::exists(install.activePointer()));
        }
        EXPECT_FALSE(std::filesystem::exists(install.rollbackPointer()));
    }
}

TEST(BootstrapProcess, ResolveOnlyLogsTheActiveVersionAndStartsNothing) {
    LauncherInstallRoot install;
    install.InstallBootstrap();
    install.InstallLauncher(L"1.4.0");
    install.PointActiveTo(L"1.4.0");
    // The resolve option works between other arguments. The bootstrap logs a pass and exits 0
    // without starting the launcher, which is why no record file exists.
    const auto result = RunInstalledBootstrap(install, L"x --qa-resolve-only y");
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0u);
    EXPECT_EQ(install.LogEvents(), std::vector<std::string>{"BootstrapResolveQaPass | 1.4.0"});
    EXPECT_FALSE(std::filesystem::exists(install.launcherRecord(L"1.4.0")));
}

TEST(BootstrapProcess, CopiedOutsideAnInstallRootFindsNoLauncher) {
    LauncherInstallRoot install;
    // No bootstrap is installed in this root; the copy placed two folders down is the only one
    // started.
    install.InstallLauncher(L"1.4.0");
    install.PointActiveTo(L"1.4.0");
    // Two levels below the install root: the folder it resolves against holds no launcher.
    const auto stray = install.root() / L"tools" / L"copy" / L"VelmoranBootstrap.exe";
    std::filesystem::create_directories(stray.parent_path());
    std::filesystem::copy_file(velmo::test::ProgramFolder() / L"VelmoranBootstrap.exe", stray);

    const auto result = velmo::test::RunProcess(stray, dist::QuoteCommandLineArgument(stray.native()));
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 20u);
    // The log lands in tools\logs, which shows the copy resolved the tools folder, its
    // grandparent, as the root. That folder holds no launcher, so exactly one failure line is
    // written.
    EXPECT_EQ(SplitLines(dist::ReadFileText(install.root() / L"tools" / L"logs" / L"bootstrap.log")).size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(install.launcherRecord(L"1.4.0")));
}

TEST(BootstrapProcess, CarriesTheApplicationIconAsSevenPngImages) {
    const auto program = velmo::test::ProgramFolder() / L"VelmoranBootstrap.exe";
    // Loading as a data file and image resource lets the test read the icon resources without
    // running any of the program's code.
    HMODULE module = ::LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr);
    HRSRC group = ::FindResourceW(module, MAKEINTRESOURCEW(101), MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */);
    ASSERT_NE(group, nullptr);
    const auto* directory = static_cast<const unsigned char*>(::LockResource(::LoadResource(module, group)));
    ASSERT_NE(directory, nullptr);
    // Reads a little-endian 16-bit field from the resource bytes.
    auto word = [](const unsigned char* p) { return static_cast<unsigned>(p[0] | (p[1] << 8)); };
    // The group icon header is reserved at offset 0, type at 2 (1 means icons) and image count at
    // 4. Entries follow from offset 6.
    ASSERT_EQ(word(directory + 2), 1u);  // icons
    ASSERT_EQ(word(directory + 4), 7u);
    std::vector<unsigned> sizes;
    for (unsigned i = 0; i < 7; ++i) {
        // Each 14-byte entry holds width at offset 0, where 0 means 256, bit count at offset 6,
        // and the RT_ICON resource id at offset 12.
        const unsigned char* entry = directory + 6 + 14 * i;  // GRPICONDIRENTRY
        sizes.push_back(entry[0] == 0 ? 256u : entry[0]);
        EXPECT_EQ(word(entry + 6), 32u) << "bits per pixel";
        HRSRC image = ::FindResourceW(module, MAKEINTRESOURCEW(word(entry + 12)), MAKEINTRESOURCEW(3) /* RT_ICON */);
        ASSERT_NE(image, nullptr);
        const auto* bytes = static_cast<const unsigned char*>(::LockResource(::LoadResource(module, image)));
        // The first 8 bytes of each image must be the PNG signature, so every size is stored as
        // PNG data.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), 8), std::string("\x89PNG\r\n\x1a\n", 8));
    }
    // The seven widths must appear in this ascending order.
    EXPECT_EQ(sizes, (std::vector<unsigned>{16, 24, 32, 48, 64, 128, 256}));
    ::FreeLibrary(module);
}
