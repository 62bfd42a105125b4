/*
 * Checks the feed helpers. They overlay a JSON distribution config onto defaults and build the
 * active feed location from a base and a channel. They also turn file locations into Windows
 * paths, resolve references against web or local bases, and choose which location the tester trust
 * check judges. Manifests are fetched from a local feed either directly or through one
 * "manifestUrl" reference. Each case table is checked in a loop, with the input in the failure
 * message.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "distribution/feed.h"
#include "tests/feed/feed_documents.h"
#include "tests/support/test_support.h"

namespace dist = velmo::distribution;
using velmo::test::TempFolder;
using velmo::test::WriteBytes;

namespace {

dist::DistributionConfig Defaults() {
    // Fields are in the order updateBaseUrl, channel, autoDownload, installOnExit, as the checks
    // below read them.
    return {L"https://updates.example.invalid/updates", L"test", true, true};
}

}  // namespace

TEST(ParseDistributionConfig, OverlaysTheKeysPresent) {
    const struct {
        const char* json;
        bool ok;
        dist::DistributionConfig expected;
    } cases[] = {
        {R"({"autoDownload": false})", true, {L"https://updates.example.invalid/updates", L"test", false, true}},
        {R"({"updateBaseUrl": "D:\\feeds", "channel": "stable", "autoDownload": false, "installOnExit": false})",
         true, {L"D:\\\\feeds", L"stable", false, false}},
        {R"({"autoDownload": "false", "channel": 5})", true, Defaults()},
        {"{}", true, Defaults()},
        {R"({"channel": "", "autoDownload": false})", false,
         {L"https://updates.example.invalid/updates", L"", false, true}},
        {R"({"updateBaseUrl": "", "channel": "beta"})", false, {L"", L"beta", true, true}},
        {"{\"channel\": \"\xFF\"}", false, {L"https://updates.example.invalid/updates", L"", true, true}},
    };
    // Keys of the wrong JSON type are skipped and the call still succeeds. An empty base URL or
    // channel, or a channel that is not valid UTF-8, fails with one fixed message. Even then, the
    // keys read are applied to config, as the autoDownload false beside an empty channel shows.
    for (const auto& item : cases) {
        dist::DistributionConfig config = Defaults();
        std::wstring error = L"untouched";
        EXPECT_EQ(dist::ParseDistributionConfig(item.json, config, error), item.ok) << item.json;
        // On success error stays untouched.
        EXPECT_EQ(error, item.ok ? L"untouched" : L"Distribution config is incomplete.") << item.json;
        EXPECT_EQ(config.updateBaseUrl, item.expected.updateBaseUrl) << item.json;
        EXPECT_EQ(config.channel, item.expected.channel) << item.json;
        EXPECT_EQ(config.autoDownload, item.expected.autoDownload) << item.json;
        EXPECT_EQ(config.installOnExit, item.expected.installOnExit) << item.json;
    }
}

TEST(BuildActiveFeedUrl, TrimsTheBaseAndPicksTheSeparator) {
    const struct {
        std::wstring base;
        std::wstring channel;
        std::wstring expected;
    } cases[] = {
        {L"https://host/updates", L"test", L"https://host/updates/test/active.php"},
        {L"https://host/updates//", L"test", L"https://host/updates/test/active.php"},
        {L"https://host/updates/\\/", L"test", L"https://host/updates/test/active.php"},
        {L"http://", L"test", L"http:\\test\\active.php"},
        {L"", L"test", L"\\test\\active.php"},
        {L"D:\\feeds\\", L"test", L"D:\\feeds\\test\\active.php"},
        {L"file:///D:/feeds", L"test", L"file:///D:/feeds\\test\\active.php"},
        {L"HTTPS://host/updates", L"test", L"HTTPS://host/updates\\test\\active.php"},
        {L"https://host/updates", L"a/b c", L"https://host/updates/a/b c/active.php"},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(dist::BuildActiveFeedUrl({item.base, item.channel, true, true}), item.expected) << item.base;
    }
}

TEST(FeedLocationToPath, TurnsOnlyFileLocationsIntoWindowsPaths) {
    const struct {
        std::wstring location;
        std::wstring expected;
    } cases[] = {
        {L"file:///C:/feed/active.php", L"C:\\feed\\active.php"},
        {L"file:///D:/feeds\\test\\active.php", L"D:\\feeds\\test\\active.php"},
        {L"file:///C:/a%20b/x", L"C:\\a%20b\\x"},
        {L"File:///C:/feed", L"File:///C:/feed"},
        {L"C:/feed/active.php", L"C:/feed/active.php"},
        {L"relative\\active.php", L"relative\\active.php"},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(dist::FeedLocationToPath(item.location).native(), item.expected) << item.location;
    }
}

TEST(ResolveFeedReference, FollowsTheWebAndLocalRules) {
    const std::wstring web = L"https://host:8443/updates/test/active.php";
    const std::wstring local = L"D:\\feeds\\test\\active.php";
    const struct {
        std::wstring base;
        std::wstring reference;
        std::wstring expected;
    } cases[] = {
        // Absolute references stay as they are.
        {web, L"https://other/x.zip", L"https://other/x.zip"},
        {web, L"http://other/x.zip", L"http://other/x.zip"},
        {web, L"file:///E:/x.zip", L"file:///E:/x.zip"},
        {web, L"E:\\x.zip", L"E:\\x.zip"},
        {local, L"E:/x.zip", L"E:/x.zip"},
        {local, L"\\\\server\\share\\x.zip", L"\\\\server\\share\\x.zip"},
        {local, L"//server/share/x.zip", L"//server/share/x.zip"},
        // Against a web base: as text, nothing normalised.
        {web, L"packages/x.zip", L"https://host:8443/updates/test/packages/x.zip"},
        {web, L"/files/x.zip", L"https://host:8443/files/x.zip"},
        {web, L"../x.zip?v=1#f", L"https://host:8443/updates/test/../x.zip?v=1#f"},
        {web, L"", L"https://host:8443/updates/test/"},
        {web, L"C:x.zip", L"https://host:8443/updates/test/C:x.zip"},
        // A web base without a path resolves as if its path were "/": a
        // reference never becomes the host name.
        {L"https://updates.example.com", L"release.json", L"https://updates.example.com/release.json"},
        {L"http://updates.example.com", L"release.json", L"http://updates.example.com/release.json"},
        {L"https://host:8443", L"packages/x.zip", L"https://host:8443/packages/x.zip"},
        {L"https://host", L"", L"https://host/"},
        {L"http://host", L"", L"http://host/"},
        {L"https://host", L"/x.zip", L"https://host/x.zip"},
        {L"http://host:8080", L"/x.zip", L"http://host:8080/x.zip"},
        {L"https://host/", L"x.zip", L"https://host/x.zip"},
        // The authority also ends where a query or fragment starts, even one
        // holding a '/'.
        {L"https://host?channel=test", L"release.json", L"https://host/release.json"},
        {L"https://host?next=/a/b", L"release.json", L"https://host/release.json"},
        {L"https://host?next=/a/b", L"/x.zip", L"https://host/x.zip"},
        {L"http://host#top", L"", L"http://host/"},
        // Against a local base: Windows joining rules, then lexical clean-up.
        {local, L"..\\shared\\x.zip", L"D:\\feeds\\shared\\x.zip"},
        {local, L"\\x.zip", L"D:\\x.zip"},
        {local, L"packages//./x.zip", L"D:\\feeds\\test\\packages\\x.zip"},
        {local, L"a/b/../../x.zip", L"D:\\feeds\\test\\x.zip"},
        {local, L"E:x.zip", L"E:x.zip"},
        {local, L"d:x.zip", L"D:\\feeds\\test\\x.zip"},
        {local, L"..\\..\\..\\..\\x.zip", L"D:\\x.zip"},
        {local, L"", L"D:\\feeds\\test\\"},
        {L"active.php", L"x/../../y.zip", L"..\\y.zip"},
        {L"\\\\server\\share\\active.php", L"\\x.zip", L"\\\\server\\share\\x.zip"},
        {L"file:///D:/feeds/test/active.php", L"packages/x.zip", L"D:\\feeds\\test\\packages\\x.zip"},
        {L"\\\\server\\share\\test\\active.php", L"..\\x.zip", L"\\\\server\\share\\x.zip"},
    };
    // Against a local base, "d:x.zip" matches the base's drive regardless of case and is joined
    // into the base folder, while "E:x.zip" names another drive and stays as written. ".." above
    // the root stops at "D:\", while a relative base keeps a leading "..".
    for (const auto& item : cases) {
        EXPECT_EQ(dist::ResolveFeedReference(item.base, item.reference), item.expected)
            << item.base << L" + " << item.reference;
    }
}

// A document read over plain HTTP may have been rewritten on the way, and
// with it whatever it names: the trust check judges the feed then, so the
// manifest is refused as an http:// manifest is.
TEST(ManifestTrustLocation, APlainHttpFeedTaintsWhateverItNames) {
    const std::wstring http = L"http://host/test/active.php";
    const std::wstring https = L"https://host/test/active.php";
    const std::wstring local = L"D:\\feeds\\test\\active.php";
    const std::wstring file = L"file:///D:/feeds/test/active.php";
    const struct {
        std::wstring feed;
        std::wstring manifestLocation;
        std::wstring judged;
        bool trusted;
    } cases[] = {
        // Over plain HTTP: the feed, whatever it named.
        {http, http, http, false},
        {http, L"https://other/release.json", http, false},
        {http, L"http://host/test/release.json", http, false},
        {http, L"D:\\feeds\\release.json", http, false},
        {http, L"\\\\server\\share\\release.json", http, false},
        {http, L"file:///D:/feeds/release.json", http, false},
        {L"http://host", L"http://host/release.json", L"http://host", false},
        // Otherwise the place the manifest was read from.
        {https, https, https, true},
        {https, L"https://other/release.json", L"https://other/release.json", true},
        {https, L"D:\\feeds\\release.json", L"D:\\feeds\\release.json", true},
        {https, L"http://host/release.json", L"http://host/release.json", false},
        {local, local, local, true},
        {local, L"https://host/release.json", L"https://host/release.json", true},
        {local, L"http://host/release.json", L"http://host/release.json", false},
        {file, L"D:\\feeds\\test\\release.json", L"D:\\feeds\\test\\release.json", true},
    };
    dist::UpdateManifest manifest;
    manifest.signatureMode = L"TEST_MODE_HTTPS_SHA256";
    manifest.sha256 = std::string(64, 'C');
    for (const auto& item : cases) {
        const std::wstring judged = dist::ManifestTrustLocation(item.feed, item.manifestLocation);
        EXPECT_EQ(judged, item.judged) << item.feed << L" -> " << item.manifestLocation;
        const dist::ManifestTrustResult trust =
            dist::TesterManifestSignatureVerifier().Verify(manifest, judged);
        EXPECT_EQ(trust.trusted, item.trusted) << item.feed << L" -> " << item.manifestLocation;
        if (!item.trusted) {
            EXPECT_EQ(trust.detail,
                      L"Unsigned tester manifests require HTTPS or an installer-local fixture.");
        }
    }
}

TEST(FetchUpdateManifest, ReadsALocalFeedDirectlyOrThroughItsReference) {
    TempFolder feed;
    WriteBytes(feed / L"test" / L"direct.php", velmo::test::ManifestJson("TEST_MODE_HTTPS_SHA256", "direct"));
    // The active document holds only a manifestUrl, resolved against the folder the active
    // document sits in.
    WriteBytes(feed / L"test" / L"active.php", R"({"manifestUrl": "releases/0.0.03.4.json"})");
    WriteBytes(feed / L"test" / L"releases" / L"0.0.03.4.json",
               velmo::test::ManifestJson("TEST_MODE_HTTPS_SHA256", "through a reference"));
    const std::wstring folder = feed.path().native();
    std::wstring fileFolder = L"file:///" + folder;
    std::replace(fileFolder.begin(), fileFolder.end(), L'\\', L'/');

    const struct {
        std::wstring feed;
        std::wstring location;
        std::wstring notes;
    } cases[] = {
        {folder + L"\\test\\direct.php", folder + L"\\test\\direct.php", L"direct"},
        {folder + L"\\test\\active.php", folder + L"\\test\\releases\\0.0.03.4.json", L"through a reference"},
        {fileFolder + L"/test/active.php", folder + L"\\test\\releases\\0.0.03.4.json", L"through a reference"},
        {fileFolder + L"/test/direct.php", fileFolder + L"/test/direct.php", L"direct"},
    };
    for (const auto& item : cases) {
        TempFolder staging;
        dist::UpdateManifest manifest;
        std::wstring location = L"stale";
        std::wstring error = L"untouched";
        ASSERT_TRUE(dist::FetchUpdateManifest(item.feed, staging.path(), manifest, location, error))
            << item.feed << L": " << error;
        // On success error stays untouched and location is overwritten.
        EXPECT_EQ(error, L"untouched");
        EXPECT_EQ(location, item.location);
        EXPECT_EQ(manifest.notes, item.notes);
        EXPECT_EQ(manifest.gameVersion, (dist::GameVersion{0, 0, 3, 4}));
        // Reading a local feed leaves the staging folder empty.
        EXPECT_TRUE(std::filesystem::is_empty(staging.path())) << "a local feed needs no staging copy";
        // The reported location must pass the tester trust check, as local locations do.
        EXPECT_TRUE(dist::TesterManifestSignatureVerifier().Verify(manifest, location).trusted);
    }
}

TEST(FetchUpdateManifest, ExplainsWhyALocalFeedFails) {
    TempFolder feed;
    const std::wstring folder = feed.path().native() + L"\\";
    const std::string pointerDocument = R"({"manifestUrl": "pointer.php"})";
    WriteBytes(feed / L"empty.php", "");
    WriteBytes(feed / L"no-reference.php", R"({"channel": "test"})");
    WriteBytes(feed / L"self.php", R"({"manifestUrl": "self.php"})");
    WriteBytes(feed / L"to-missing.php", R"({"manifestUrl": "missing.json"})");
    WriteBytes(feed / L"to-pointer.php", R"({"manifestUrl": "pointer.php"})");
    // pointer.php itself points at self.php. Reached from to-pointer.php, it shows that only one
    // reference is followed: pointer.php is then read as a manifest and lacks its fields.
    WriteBytes(feed / L"pointer.php", R"({"manifestUrl": "self.php"})");
    WriteBytes(feed / L"to-bad.php", R"({"manifestUrl": "bad.json"})");
    WriteBytes(feed / L"bad.json", velmo::test::ManifestJson("TEST_MODE_HTTPS_SHA256", "x", "linux"));
    // A valid manifest that also names a reference is used directly.
    WriteBytes(feed / L"both.php", R"({"manifestUrl": "bad.json", )" +
                                       velmo::test::ManifestJson("TEST_MODE_HTTPS_SHA256", "both").substr(1));

    const struct {
        std::wstring feed;
        std::wstring error;
    } cases[] = {
        {folder + L"missing.php", L"Update manifest cannot be read."},
        {folder + L"empty.php", L"Update manifest cannot be read."},
        {folder + L"no-reference.php", L"Update manifest is missing required fields."},
        {folder + L"self.php", L"Active feed resolves to itself."},
        {folder + L"to-missing.php", L"Active release manifest cannot be read."},
        {folder + L"to-pointer.php", L"Update manifest is missing required fields."},
        {folder + L"to-bad.php", L"Package platform is not windows-x64."},
    };
    // Missing and empty files both read as unreadable, and a document without manifestUrl is
    // judged as a manifest. A reference that names the feed itself is caught as such, and the
    // referenced bad.json fails the platform check.
    for (const auto& item : cases) {
        TempFolder staging;
        dist::UpdateManifest manifest;
        std::wstring location = L"stale";
        std::wstring error;
        EXPECT_FALSE(dist::FetchUpdateManifest(item.feed, staging.path(), manifest, location, error)) << item.feed;
        EXPECT_EQ(error, item.error) << item.feed;
        // On every failure location is cleared, not left as "stale".
        EXPECT_TRUE(location.empty()) << item.feed;
    }

    TempFolder staging;
    dist::UpdateManifest manifest;
    std::wstring location;
    std::wstring error;
    ASSERT_TRUE(dist::FetchUpdateManifest(folder + L"both.php", staging.path(), manifest, location, error)) << error;
    EXPECT_EQ(manifest.notes, L"both");
    // The reported location is the feed itself, since the reference in a valid manifest is not
    // followed.
    EXPECT_EQ(location, folder + L"both.php");
}
