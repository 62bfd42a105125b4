/*
 * Tests FetchUpdateManifest against local test servers (HTTPS, HTTP and a fault server) that serve
 * a temporary folder. A feed is either a manifest itself or a pointer document whose "manifestUrl"
 * names the manifest, relative to the feed or absolute. The fetch returns the manifest, the
 * location it was read from, and an error text. Web documents land in a staging folder under fixed
 * names. The tests check that the tester trust policy judges the manifest's own location, that
 * leftover ".part" files are discarded or fail the fetch rather than being resumed, and that each
 * failure gives its fixed text with an empty location.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "distribution/atomic_file.h"
#include "distribution/feed.h"
#include "distribution/text.h"
#include "distribution/unique_handle.h"
#include "tests/feed/feed_documents.h"
#include "tests/support/test_servers.h"
#include "tests/support/test_support.h"

namespace dist = velmo::distribution;
using velmo::test::ServedFolder;
using velmo::test::TempFolder;
using velmo::test::WriteBytes;

namespace {

// Collects the out-parameters of one fetch so that each case can compare them together.
struct Fetched {
    bool ok = false;
    dist::UpdateManifest manifest;
    std::wstring location;
    std::wstring error;
};

// ok holds the call's return value. The other fields hold whatever the call wrote into them.
Fetched Fetch(const std::wstring& feed, const std::filesystem::path& staging) {
    Fetched result;
    result.ok = dist::FetchUpdateManifest(feed, staging, result.manifest, result.location, result.error);
    return result;
}

std::wstring FileLocation(const std::filesystem::path& path) {
    std::wstring location = L"file:///" + path.native();
    std::replace(location.begin(), location.end(), L'\\', L'/');
    return location;
}

}  // namespace

// One feed folder, reached over HTTPS, over HTTP, as a local folder and as a
// file:/// location: the same manifest every time, read through the feed's
// "manifestUrl"; only the location the trust policy judges differs.
TEST(FetchUpdateManifest, EveryTransportGivesTheSameManifest) {
    // Every test here needs the test servers; if they are unavailable, the assertion stops the
    // test.
    const auto servers = velmo::test::LoadTestServers();
    ASSERT_TRUE(servers);
    ServedFolder served(*servers);
    // The relative "manifestUrl" is resolved against the feed's own folder, test/.
    WriteBytes(served / L"test" / L"active.php", R"({"manifestUrl": "releases/0.0.03.4-r7.json"})");
    WriteBytes(served / L"test" / L"releases" / L"0.0.03.4-r7.json",
               velmo::test::ManifestJson("TEST_MODE_HTTPS_SHA256", "release notes"));
    const std::wstring https = L"HTTPS transport plus SHA-256 package verification.";
    const std::wstring local = L"Installer-local/QA manifest plus SHA-256 package verification.";
    const std::wstring needsHttps = L"Unsigned tester manifests require HTTPS or an installer-local fixture.";

    const struct {
        std::wstring feed;
        std::wstring location;
        bool web;
        bool trusted;
        std::wstring detail;
    } cases[] = {
        {served.Url(servers->https, L"test/active.php"), served.Url(servers->https, L"test/releases/0.0.03.4-r7.json"),
         true, true, https},
        {served.Url(servers->http, L"test/active.php"), served.Url(servers->http, L"test/releases/0.0.03.4-r7.json"),
         true, false, needsHttps},
        {(served / L"test" / L"active.php").native(), (served / L"test" / L"releases" / L"0.0.03.4-r7.json").native(),
         false, true, local},
        {FileLocation(served / L"test" / L"active.php"),
         (served / L"test" / L"releases" / L"0.0.03.4-r7.json").native(), false, true, local},
    };
    for (const auto& item : cases) {
        TempFolder staging;
        const Fetched fetched = Fetch(item.feed, staging.path());
        ASSERT_TRUE(fetched.ok) << item.feed << L": " << fetched.error;
        EXPECT_EQ(fetched.location, item.location);
        EXPECT_EQ(fetched.manifest.notes, L"release notes");
        EXPECT_EQ(fetched.manifest.gameVersion, (dist::GameVersion{0, 0, 3, 4}));
        // The hash comes from ManifestJson's document and is read back upper-cased as 64 'C'
        // characters.
        EXPECT_EQ(fetched.manifest.sha256, std::string(64, 'C'));
        // Trust is judged on the fetched location. That is why the plain HTTP case fails while
        // both local forms pass.
        const auto trust = dist::TesterManifestSignatureVerifier().Verify(fetched.manifest, fetched.location);
        EXPECT_EQ(trust.trusted, item.trusted) << item.feed;
        EXPECT_EQ(trust.detail, item.detail) << item.feed;
        // Web documents stay in staging; local ones are read in place.
        EXPECT_EQ(std::filesystem::exists(staging / L"manifest.download.json"), item.web) << item.feed;
        EXPECT_EQ(std::filesystem::exists(staging / L"active-manifest.download.json"), item.web) << item.feed;
        // The feed document is staged as manifest.download.json. The manifest it names is staged
        // as active-manifest.download.json.
        if (item.web) {
            EXPECT_EQ(dist::ReadFileText(staging / L"manifest.download.json"),
                      dist::ReadFileText(served / L"test" / L"active.php"));
        }
    }
}

// The policy judges where the manifest was read, not where the feed was.
TEST(FetchUpdateManifest, AnHttpsFeedNamingAnHttpManifestIsNotTrusted) {
    const auto servers = velmo::test::LoadTestServers();
    ASSERT_TRUE(servers);
    ServedFolder served(*servers);
    const std::wstring plain = served.Url(servers->http, L"release.json");
    WriteBytes(served / L"release.json", velmo::test::ManifestJson("TEST_MODE_HTTPS_SHA256", "plain"));
    // The pointer is an absolute plain-HTTP URL, although the feed itself is fetched over HTTPS.
    WriteBytes(served / L"active.php", "{\"manifestUrl\": \"" + dist::WideToUtf8(plain) + "\"}");

    TempFolder staging;
    const Fetched fetched = Fetch(served.Url(servers->https, L"active.php"), staging.path());
    ASSERT_TRUE(fetched.ok) << fetched.error;
    // The reported location is the HTTP address the manifest came from.
    EXPECT_EQ(fetched.location, plain);
    const auto trust = dist::TesterManifestSignatureVerifier().Verify(fetched.manifest, fetched.location);
    EXPECT_FALSE(trust.trusted);
    EXPECT_EQ(trust.detail, L"Unsigned tester manifests require HTTPS or an installer-local fixture.");
}

// A feed fetch cut off mid-document leaves its ".part" file. Resuming it after
// the release changed would join the old document's head to the new one's
// tail: a manifest no release published (old version, new hash), or a range
// past the new document's end. Feed documents are fetched whole instead.
TEST(FetchUpdateManifest, LeftoverPartOfAnOldDocumentIsNotSplicedIntoTheNewOne) {
    const auto servers = velmo::test::LoadTestServers();
    ASSERT_TRUE(servers);
    ServedFolder served(*servers);
    const std::string oldManifest =
        velmo::test::ManifestJson("TEST_MODE_HTTPS_SHA256", "release", "windows-x64", "0.0.03.4", 'A');
    const std::string newManifest =
        velmo::test::ManifestJson("TEST_MODE_HTTPS_SHA256", "release", "windows-x64", "0.0.03.5", 'B');
    // Cut right after the old version, so a splice parses as a whole manifest.
    const std::string oldHead = oldManifest.substr(0, oldManifest.find("\"packageRevision\""));
    // Longer than the new pointer, so resuming it would ask for a range beyond the new document's
    // end.
    const std::string oldPointer = R"({"manifestUrl": "releases/an-older-release-with-a-longer-name.json"})";
    WriteBytes(served / L"test" / L"direct.php", newManifest);
    WriteBytes(served / L"test" / L"active.php", R"({"manifestUrl": "releases/0.0.03.5.json"})");
    WriteBytes(served / L"test" / L"releases" / L"0.0.03.5.json", newManifest);

    // Each case names the leftover ".part" file to plant and the staged document to check. In the
    // third case the leftover sits on the pointer's stage while the manifest stage is checked.
    const struct {
        const char* name;
        std::wstring feed;
        const wchar_t* leftover;
        std::string leftoverBytes;
        const wchar_t* document;
    } cases[] = {
        {"feed is the manifest", L"test/direct.php", L"manifest.download.json.part", oldHead,
         L"manifest.download.json"},
        {"feed names the manifest", L"test/active.php", L"active-manifest.download.json.part", oldHead,
         L"active-manifest.download.json"},
        {"old feed longer than the new one", L"test/active.php", L"manifest.download.json.part", oldPointer,
         L"active-manifest.download.json"},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        TempFolder staging;
        WriteBytes(staging / item.leftover, item.leftoverBytes);
        // Plain HTTP is enough here because trust is not judged.
        const Fetched fetched = Fetch(served.Url(servers->http, item.feed), staging.path());
        ASSERT_TRUE(fetched.ok) << dist::WideToUtf8(fetched.error);
        EXPECT_EQ(fetched.manifest.gameVersion, (dist::GameVersion{0, 0, 3, 5}));
        EXPECT_EQ(fetched.manifest.sha256, std::string(64, 'B'));
        // The staged document equals the new manifest byte for byte, so no leftover byte was kept.
        EXPECT_EQ(dist::ReadFileText(staging / item.document), newManifest);
        EXPECT_FALSE(std::filesystem::exists(staging / item.leftover));
    }
}

// A leftover ".part" that another transfer holds open cannot be discarded.
// The holder shares writing but not deletion, so a download could still
// append to it: the fetch must fail rather than resume it.
TEST(FetchUpdateManifest, LeftoverPartThatCannotBeDiscardedFailsTheFetch) {
    const auto servers = velmo::test::LoadTestServers();
    ASSERT_TRUE(servers);
    ServedFolder served(*servers);
    const std::string oldManifest =
        velmo::test::ManifestJson("TEST_MODE_HTTPS_SHA256", "release", "windows-x64", "0.0.03.4", 'A');
    const std::string oldHead = oldManifest.substr(0, oldManifest.find("\"packageRevision\""));
    WriteBytes(served / L"direct.php", velmo::test::ManifestJson("TEST_MODE_HTTPS_SHA256", "release",
                                                                 "windows-x64", "0.0.03.5", 'B'));
    TempFolder staging;
    const std::filesystem::path leftover = staging / L"manifest.download.json.part";
    WriteBytes(leftover, oldHead);
    // Opened for reading, sharing read and write but not delete, so the fetch cannot remove the
    // file while this handle is held.
    const dist::UniqueFileHandle held(::CreateFileW(leftover.c_str(), GENERIC_READ,
                                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held.valid());

    const Fetched fetched = Fetch(served.Url(servers->http, L"direct.php"), staging.path());
    EXPECT_FALSE(fetched.ok);
    // The fetch fails before any download, and no location is reported.
    EXPECT_EQ(fetched.error, L"Cannot create staging download.");
    EXPECT_TRUE(fetched.location.empty());
    // The leftover is left exactly as planted, and no staged manifest appears.
    EXPECT_EQ(dist::ReadFileText(leftover), oldHead);
    EXPECT_FALSE(std::filesystem::exists(staging / L"manifest.download.json"));
}

TEST(FetchUpdateManifest, ExplainsWhyAWebFeedFails) {
    const auto servers = velmo::test::LoadTestServers();
    ASSERT_TRUE(servers);
    ServedFolder served(*servers);
    // A pointer naming itself fails with its own error. A pointer to another pointer is followed
    // only one step: the second pointer is parsed as a manifest and fails for missing fields. An
    // empty document cannot be read.
    WriteBytes(served / L"test" / L"active.php", R"({"manifestUrl": "active.php"})");
    WriteBytes(served / L"test" / L"to-missing.php", R"({"manifestUrl": "missing.json"})");
    WriteBytes(served / L"test" / L"to-pointer.php", R"({"manifestUrl": "active.php"})");
    WriteBytes(served / L"test" / L"empty.php", "");
    const struct {
        std::wstring feed;
        std::wstring error;
    } cases[] = {
        {served.Url(servers->https, L"test/active.php"), L"Active feed resolves to itself."},
        {served.Url(servers->https, L"test/missing.php"), L"Update server returned HTTP 404"},
        {served.Url(servers->https, L"test/to-missing.php"), L"Update server returned HTTP 404"},
        {served.Url(servers->https, L"test/to-pointer.php"), L"Update manifest is missing required fields."},
        {served.Url(servers->https, L"test/empty.php"), L"Update manifest cannot be read."},
    };
    for (const auto& item : cases) {
        TempFolder staging;
        const Fetched fetched = Fetch(item.feed, staging.path());
        EXPECT_FALSE(fetched.ok) << item.feed;
        EXPECT_EQ(fetched.error, item.error) << item.feed;
        EXPECT_TRUE(fetched.location.empty()) << item.feed;
    }

    // A feed that never answers fails within its 4.5 s time-outs.
    TempFolder staging;
    const auto start = std::chrono::steady_clock::now();
    const Fetched fetched = Fetch(servers->fault + L"/data/100?stall=1", staging.path());
    EXPECT_FALSE(fetched.ok);
    // Only the message prefix is fixed; the rest of the text varies. The 30 s bound keeps a
    // hanging fetch from stalling the test run.
    EXPECT_EQ(fetched.error.rfind(L"Update service unavailable: ", 0), 0u) << fetched.error;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}
