/*
 * Exercises the test release builder end to end. A game release is published into a feed folder,
 * its package is extracted and verified, and the pointer and manifest JSON it writes are read
 * back. Further tests cover a launcher component carried in a feed that is itself the manifest,
 * repeatable generated files, and the test game's scripted behaviour. PublishGameRelease returns
 * the paths and fields that later calls such as RewriteManifest take, so publishing comes first.
 */
#include <gtest/gtest.h>

#include "distribution/atomic_file.h"
#include "distribution/json_fields.h"
#include "distribution/payload.h"
#include "distribution/pointer_files.h"
#include "distribution/sha256.h"
#include "distribution/stored_zip.h"
#include "distribution/text.h"
#include "tests/support/release_builder.h"
#include "tests/support/test_support.h"

namespace dist = velmo::distribution;
using velmo::test::TempFolder;

namespace {

// Walks every entry under expected and checks that actual has a folder, or a file with the same
// bytes, at the same relative path; extra entries in actual are not seen. At least one file must
// be compared, so an expected tree without files fails.
void ExpectSameTree(const std::filesystem::path& expected, const std::filesystem::path& actual) {
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(expected)) {
        const auto relative = entry.path().lexically_relative(expected);
        if (entry.is_directory()) {
            EXPECT_TRUE(std::filesystem::is_directory(actual / relative)) << relative.string();
        } else {
            ++files;
            EXPECT_EQ(dist::ReadFileText(actual / relative), dist::ReadFileText(entry.path()))
                << relative.string();
        }
    }
    EXPECT_GT(files, 0u);
}

}  // namespace

TEST(ReleaseBuilder, PublishedGamePackageExtractsVerifiesAndMatchesItsManifest) {
    TempFolder feed;
    velmo::test::GameRelease release;
    release.gameVersion = {0, 0, 3, 4};
    release.packageRevision = 7;
    // The second path is raw UTF-8 bytes outside ASCII, so ExpectSameTree checks that a non-ASCII
    // name survives packing and extraction.
    release.files = {{"data/levels/one.txt", "first level"}, {"\xC3\xBCn\xC3\xAF/x.txt", "unicode"}};
    release.notes = "Fixes \"quoted\" things";
    std::wstring error;
    const auto published = velmo::test::PublishGameRelease(feed.path(), release, error);
    ASSERT_TRUE(published) << error;
    EXPECT_EQ(published->package, feed / L"test" / L"packages" / L"0.0.03.4-r7.zip");
    EXPECT_EQ(published->feed, feed / L"test" / L"active.php");
    EXPECT_TRUE(dist::IsPortableExecutable(published->versionFolder / L"VelmoranSummit.exe"));

    TempFolder install;
    // Extraction into a fresh folder followed by a passing payload check shows the builder's
    // payload manifest matches what it packed.
    ASSERT_TRUE(dist::ExtractStoredZip(published->package, install / L"v", error)) << error;
    ASSERT_TRUE(dist::VerifyPayloadManifest(install / L"v", error)) << error;
    ExpectSameTree(published->versionFolder, install / L"v");
    EXPECT_EQ(dist::ReadFileText(install / L"v" / L"data" / L"version.txt"), "0.0.03.4-r7");

    // The feed names the manifest; the manifest names the package beside the feed.
    const std::string pointer = dist::ReadFileText(published->feed);
    EXPECT_EQ(dist::ReadJsonString(pointer, "manifestUrl"), "manifests/0.0.03.4-r7.json");
    // The pointer names the manifest and carries no hash of its own.
    EXPECT_FALSE(dist::ReadJsonString(pointer, "sha256"));
    const std::string manifest = dist::ReadFileText(feed / L"test" / L"manifests" / L"0.0.03.4-r7.json");
    EXPECT_EQ(dist::ReadJsonUnsigned(manifest, "schemaVersion"), 1u);
    EXPECT_EQ(dist::ReadJsonString(manifest, "channel"), "test");
    EXPECT_EQ(dist::ReadJsonString(manifest, "gameVersion"), "0.0.03.4");
    EXPECT_EQ(dist::ReadJsonUnsigned(manifest, "packageRevision"), 7u);
    EXPECT_EQ(dist::ReadJsonString(manifest, "platform"), "windows-x64");
    EXPECT_TRUE(dist::ReadJsonString(manifest, "minimumLauncherVersion"));
    EXPECT_EQ(dist::ReadJsonString(manifest, "packageUrl"), "packages/0.0.03.4-r7.zip");
    EXPECT_EQ(dist::ReadJsonUnsigned(manifest, "packageSize"),
              std::filesystem::file_size(published->package));
    EXPECT_EQ(dist::ReadJsonString(manifest, "sha256"), dist::ComputeFileSha256(published->package, error));
    EXPECT_EQ(dist::ReadJsonString(manifest, "signatureMode"), "TEST_MODE_HTTPS_SHA256");
    EXPECT_EQ(dist::ReadJsonBool(manifest, "mandatory"), false);
    // The notes are stored as Fixes \"quoted\" things. Reading up to the next quote without
    // decoding yields Fixes followed by a single backslash.
    EXPECT_EQ(dist::ReadJsonString(manifest, "notes"), "Fixes \\");  // escapes are not decoded
    // No launcher was given, so the manifest carries no launcher fields.
    EXPECT_FALSE(dist::ReadJsonString(manifest, "launcherVersion"));
}

TEST(ReleaseBuilder, FeedCanBeTheManifestAndCarryALauncherComponent) {
    TempFolder feed;
    TempFolder programs;
    for (const wchar_t* name : {L"VelmoranLauncher.exe", L"VelmoranUpdater.exe", L"VelmoranBootstrap.exe"}) {
        // Each of the three programs gets a minimal portable-executable header as its whole
        // content.
        velmo::test::WriteBytes(programs / name, velmo::test::MinimalPortableExecutableHeader());
    }
    std::wstring error;
    const auto launcher =
        velmo::test::PublishLauncherComponent(feed.path(), "stable", {1, 4, 0}, programs.path(), error);
    ASSERT_TRUE(launcher) << error;
    EXPECT_EQ(launcher->packageUrl, "packages/launcher-1.4.0.zip");

    velmo::test::GameRelease release;
    release.channel = "stable";
    release.launcher = launcher;
    // With feedNamesManifest false, active.php carries the manifest itself, so the two files match
    // byte for byte.
    release.feedNamesManifest = false;
    const auto published = velmo::test::PublishGameRelease(feed.path(), release, error);
    ASSERT_TRUE(published) << error;
    const std::string active = dist::ReadFileText(published->feed);
    EXPECT_EQ(active, dist::ReadFileText(published->manifest));
    EXPECT_EQ(dist::ReadJsonString(active, "channel"), "stable");
    EXPECT_EQ(dist::ReadJsonString(active, "launcherVersion"), "1.4.0");
    EXPECT_EQ(dist::ReadJsonString(active, "launcherPackageUrl"), "packages/launcher-1.4.0.zip");
    const std::filesystem::path package = feed / L"stable" / L"packages" / L"launcher-1.4.0.zip";
    EXPECT_EQ(dist::ReadJsonUnsigned(active, "launcherPackageSize"), std::filesystem::file_size(package));
    EXPECT_EQ(dist::ReadJsonString(active, "launcherSha256"), dist::ComputeFileSha256(package, error));

    TempFolder out;
    ASSERT_TRUE(dist::ExtractStoredZip(package, out / L"component", error)) << error;
    // The launcher package holds exactly the three program files.
    ExpectSameTree(programs.path(), out / L"component");

    // A damaged variant for tests of refusals.
    velmo::test::ManifestFields fields = published->fields;
    // 64 zeros have the length of a real hash, so only the value is wrong.
    fields.sha256 = std::string(64, '0');
    ASSERT_TRUE(velmo::test::RewriteManifest(*published, fields, true, error)) << error;
    EXPECT_EQ(dist::ReadJsonString(dist::ReadFileText(published->manifest), "sha256"), std::string(64, '0'));
    EXPECT_EQ(dist::ReadJsonString(dist::ReadFileText(published->feed), "manifestUrl"),
              "manifests/1.0.00.0-r1.json");
}

TEST(ReleaseBuilder, GeneratedFilesAreRepeatableStreamsOfTheirSeed) {
    TempFolder folder;
    std::wstring error;
    // The same size and seed must give identical bytes, and a different seed different bytes.
    ASSERT_TRUE(velmo::test::WriteGeneratedFile(folder / L"a", 300001, 1, error)) << error;
    ASSERT_TRUE(velmo::test::WriteGeneratedFile(folder / L"b", 300001, 1, error)) << error;
    ASSERT_TRUE(velmo::test::WriteGeneratedFile(folder / L"c", 300001, 2, error)) << error;
    EXPECT_EQ(std::filesystem::file_size(folder / L"a"), 300001u);
    EXPECT_EQ(dist::ReadFileText(folder / L"a"), dist::ReadFileText(folder / L"b"));
    EXPECT_NE(dist::ReadFileText(folder / L"a"), dist::ReadFileText(folder / L"c"));
}

TEST(ReleaseBuilder, TestGameRecordsItsStartAndEndsAsTold) {
    TempFolder folder;
    std::filesystem::copy_file(velmo::test::TestGameProgram(), folder / L"VelmoranSummit.exe");
    // "exit 7" makes the copied test game exit with code 7 and write game-run.txt, whose second
    // line is the argument it was given.
    velmo::test::WriteBytes(folder / L"game-behaviour.txt", "exit 7");
    const auto exe = folder / L"VelmoranSummit.exe";
    const auto result = velmo::test::RunProcess(exe, L"\"" + exe.native() + L"\" --distribution-launch");
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 7u);
    const auto lines = velmo::test::SplitLines(dist::ReadFileText(folder / L"game-run.txt"));
    // Two lines are expected; only the second, the argument, is checked.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "--distribution-launch");

    // "run 300" must end with exit code 0.
    velmo::test::WriteBytes(folder / L"game-behaviour.txt", "run 300");
    const auto ran = velmo::test::RunProcess(exe, L"\"" + exe.native() + L"\"");
    ASSERT_TRUE(ran.finished);
    EXPECT_EQ(ran.exitCode, 0u);
}
