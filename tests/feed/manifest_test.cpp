/*
 * Tests ParseUpdateManifest, which fills an UpdateManifest record from a JSON update manifest, and
 * the tester policy of TesterManifestSignatureVerifier. Each document starts as a key-to-value map
 * (RequiredFields, optionally merged with LauncherFields), is edited with With and Without, and is
 * written out by Json. The parse tests check every field read back, the edge values still
 * accepted, the exact error text of the first rule a document breaks, and that fields absent from
 * a document leave the record's earlier values alone. The verifier test pairs a signature mode, a
 * read location and a hash with the expected verdict, mode and detail.
 */
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "distribution/manifest.h"

namespace dist = velmo::distribution;

namespace {

// Appends rather than chaining operator+: g++ 12 at -O3 warns falsely
// (-Wrestrict) about chaining a quote, a string and a quote.
std::string Quoted(std::string_view text) {
    std::string quoted;
    quoted.append(1, '"').append(text).append(1, '"');
    return quoted;
}

// Hashes are written lower-case here but stored upper-cased by the parser, so a document carrying
// kHash reads back as kUpperHash.
const std::string kHash(64, 'a');
const std::string kUpperHash(64, 'A');

using Fields = std::map<std::string, std::string>;  // key -> JSON value as written

// The smallest document the parser accepts. Removing any single key yields the missing-fields
// error. Values are raw JSON text, so strings carry their own quotes and numbers do not.
Fields RequiredFields() {
    return {
        {"schemaVersion", "1"},
        {"channel", "\"test\""},
        {"gameVersion", "\"0.0.03.4\""},
        {"packageRevision", "7"},
        {"platform", "\"windows-x64\""},
        {"minimumLauncherVersion", "\"1.0.0\""},
        {"packageUrl", "\"packages/game-0.0.03.4-r7.zip\""},
        {"packageSize", "123456"},
        {"sha256", Quoted(kHash)},
    };
}

// The four launcher keys, which the parser accepts only all together or not at all.
Fields LauncherFields() {
    return {
        {"launcherVersion", "\"1.4.0\""},
        {"launcherPackageUrl", "\"packages/launcher-1.4.0.zip\""},
        {"launcherPackageSize", "2048"},
        {"launcherSha256", Quoted(std::string(64, 'b'))},
    };
}

// std::map emits keys in sorted order, and every member line ends with a comma. The closing "end":
// true member keeps the text valid JSON. For example, {{"a", "1"}} becomes {\n  "a": 1,\n  "end":
// true\n}\n. Every accepted document therefore also shows that the parser ignores an unknown key.
std::string Json(const Fields& fields) {
    std::string text = "{\n";
    for (const auto& [key, value] : fields) {
        text += "  \"" + key + "\": " + value + ",\n";
    }
    text += "  \"end\": true\n}\n";
    return text;
}

// Takes the map by value, so the caller's map is never changed. Each change overwrites an existing
// key or adds a new one.
Fields With(Fields fields, const Fields& changes) {
    for (const auto& [key, value] : changes) {
        fields[key] = value;
    }
    return fields;
}

// Erasing a key that is not present returns the map unchanged.
Fields Without(Fields fields, const std::string& key) {
    fields.erase(key);
    return fields;
}

}  // namespace

TEST(ParseUpdateManifest, ReadsEveryField) {
    Fields fields = With(RequiredFields(), LauncherFields());
    // The notes value is raw UTF-8 bytes. They must arrive as the wide string the notes assertion
    // expects, which shows the parser converts UTF-8 to UTF-16.
    fields = With(fields, {{"publishedAt", "\"2025-01-02T03:04:05Z\""},
                           {"mandatory", "true"},
                           {"notes", "\"\xD0\x9D\xD0\xBE\xD0\xB2\xD0\xB5\""},
                           {"signatureMode", "\"TEST_MODE_HTTPS_SHA256\""}});
    dist::UpdateManifest manifest;
    // Preset so the test can see that a successful parse leaves the error text alone.
    std::wstring error = L"untouched";
    ASSERT_TRUE(dist::ParseUpdateManifest(Json(fields), manifest, error)) << error;
    EXPECT_EQ(error, L"untouched");
    EXPECT_EQ(manifest.schemaVersion, 1u);
    EXPECT_EQ(manifest.channel, L"test");
    EXPECT_EQ(manifest.gameVersion, (dist::GameVersion{0, 0, 3, 4}));
    EXPECT_EQ(manifest.packageRevision, 7u);
    EXPECT_EQ(manifest.platform, L"windows-x64");
    EXPECT_EQ(manifest.minimumLauncherVersion, L"1.0.0");
    EXPECT_EQ(manifest.packageUrl, L"packages/game-0.0.03.4-r7.zip");
    EXPECT_EQ(manifest.packageSize, 123456u);
    EXPECT_EQ(manifest.sha256, kUpperHash);
    EXPECT_EQ(manifest.publishedAt, L"2025-01-02T03:04:05Z");
    EXPECT_TRUE(manifest.mandatory);
    EXPECT_EQ(manifest.notes, L"\u041D\u043E\u0432\u0435");
    EXPECT_EQ(manifest.signatureMode, L"TEST_MODE_HTTPS_SHA256");
    // Set only when the launcher block is present; it is checked before being dereferenced.
    ASSERT_TRUE(manifest.launcherVersion);
    EXPECT_EQ(*manifest.launcherVersion, (dist::LauncherVersion{1, 4, 0}));
    EXPECT_EQ(manifest.launcherPackageUrl, L"packages/launcher-1.4.0.zip");
    EXPECT_EQ(manifest.launcherPackageSize, 2048u);
    EXPECT_EQ(manifest.launcherSha256, std::string(64, 'B'));
}

TEST(ParseUpdateManifest, AcceptsTheEdgesOfEachRule) {
    // Each case sits on the border of a rule. None carries a launcher block, and none has a
    // boolean mandatory. A quoted "true" is a string, so mandatory counts as absent and keeps its
    // default false.
    const struct {
        const char* name;
        Fields fields;
    } cases[] = {
        {"empty channel and package address", With(RequiredFields(), {{"channel", "\"\""}, {"packageUrl", "\"\""}})},
        {"largest revision", With(RequiredFields(), {{"packageRevision", "4294967295"}})},
        {"package size 0", With(RequiredFields(), {{"packageSize", "0"}})},
        {"hash need not be hexadecimal", With(RequiredFields(), {{"sha256", Quoted(std::string(64, 'z'))}})},
        {"quoted mandatory is absent", With(RequiredFields(), {{"mandatory", "\"true\""}})},
    };
    for (const auto& item : cases) {
        dist::UpdateManifest manifest;
        std::wstring error;
        EXPECT_TRUE(dist::ParseUpdateManifest(Json(item.fields), manifest, error)) << item.name << ": " << error;
        EXPECT_FALSE(manifest.mandatory) << item.name;
        EXPECT_FALSE(manifest.launcherVersion) << item.name;
    }
    // The two cases are parsed again to check the stored values. The same record is reused, so the
    // second parse overwrites the first.
    dist::UpdateManifest manifest;
    std::wstring error;
    ASSERT_TRUE(dist::ParseUpdateManifest(Json(With(RequiredFields(), {{"sha256", Quoted(std::string(64, 'z'))}})),
                                          manifest, error));
    // 'z' is upper-cased to 'Z', so upper-casing applies to any letter, not only to hexadecimal
    // digits.
    EXPECT_EQ(manifest.sha256, std::string(64, 'Z'));
    ASSERT_TRUE(dist::ParseUpdateManifest(Json(With(RequiredFields(), {{"packageRevision", "4294967295"}})),
                                          manifest, error));
    // 4294967295 is 2^32 - 1, the largest value that fits 32 bits; one more is refused as invalid
    // below.
    EXPECT_EQ(manifest.packageRevision, 4294967295u);
}

TEST(ParseUpdateManifest, RefusesWithTheFirstFailingRule) {
    const std::wstring missing = L"Update manifest is missing required fields.";
    const std::wstring invalid = L"Update manifest contains invalid version, schema, revision, or SHA-256.";
    const std::wstring incomplete = L"Launcher component manifest fields must be complete.";
    const std::wstring badLauncher = L"Launcher component metadata is invalid.";
    const std::wstring platform = L"Package platform is not windows-x64.";

    // One case per required key, each document lacking only that key.
    std::vector<std::pair<std::string, Fields>> missingCases;
    for (const auto& [key, value] : RequiredFields()) {
        missingCases.emplace_back("without " + key, Without(RequiredFields(), key));
    }
    // A complete launcher document, the base for the launcher cases.
    const Fields launcher = With(RequiredFields(), LauncherFields());

    struct Case {
        std::string name;
        Fields fields;
        std::wstring error;
    };
    std::vector<Case> cases;
    for (auto& [name, fields] : missingCases) {
        cases.push_back({name, fields, missing});
    }
    // The rules apply in this order: missing, then invalid, then launcher completeness, then
    // launcher validity, then platform. A value of the wrong JSON type counts as missing: a quoted
    // size, and a negative revision for an unsigned field.
    const Case more[] = {
        {"quoted package size", With(RequiredFields(), {{"packageSize", "\"5\""}}), missing},
        {"negative revision", With(RequiredFields(), {{"packageRevision", "-1"}}), missing},
        // Missing wins over invalid.
        {"invalid schema and missing hash", Without(With(RequiredFields(), {{"schemaVersion", "2"}}), "sha256"),
         missing},
        {"schema 2", With(RequiredFields(), {{"schemaVersion", "2"}}), invalid},
        {"three-part game version", With(RequiredFields(), {{"gameVersion", "\"1.2.3\""}}), invalid},
        {"game version not UTF-8", With(RequiredFields(), {{"gameVersion", "\"1.2.3.4\xFF\""}}), invalid},
        {"revision above 32 bits", With(RequiredFields(), {{"packageRevision", "4294967296"}}), invalid},
        {"63-character hash", With(RequiredFields(), {{"sha256", Quoted(std::string(63, 'a'))}}), invalid},
        {"65-character hash", With(RequiredFields(), {{"sha256", Quoted(std::string(65, 'a'))}}), invalid},
        {"launcher hash alone", With(RequiredFields(), {{"launcherSha256", Quoted(kHash)}}), incomplete},
        {"launcher version without address", Without(launcher, "launcherPackageUrl"), incomplete},
        {"launcher block without version", Without(launcher, "launcherVersion"), incomplete},
        {"launcher size 0", With(launcher, {{"launcherPackageSize", "0"}}), badLauncher},
        {"four-part launcher version", With(launcher, {{"launcherVersion", "\"1.4.0.0\""}}), badLauncher},
        {"short launcher hash", With(launcher, {{"launcherSha256", "\"abc\""}}), badLauncher},
        {"platform with capital W", With(RequiredFields(), {{"platform", "\"Windows-x64\""}}), platform},
        {"empty platform", With(RequiredFields(), {{"platform", "\"\""}}), platform},
        // The platform is judged last.
        {"wrong platform and incomplete launcher",
         With(Without(launcher, "launcherPackageSize"), {{"platform", "\"linux\""}}), incomplete},
    };
    cases.insert(cases.end(), std::begin(more), std::end(more));

    for (const auto& item : cases) {
        dist::UpdateManifest manifest;
        // A refused parse must not write "kept" over, which shows whether the record was touched.
        manifest.channel = L"kept";
        std::wstring error;
        EXPECT_FALSE(dist::ParseUpdateManifest(Json(item.fields), manifest, error)) << item.name;
        EXPECT_EQ(error, item.error) << item.name;
        // Only the missing and invalid refusals are held to leaving the record untouched; later
        // rules are not checked for it.
        if (item.error == missing || item.error == invalid) {
            EXPECT_EQ(manifest.channel, L"kept") << item.name << ": the record must be untouched";
        }
    }
}

// The document has no notes, mandatory or signatureMode. The first two keep the values set
// beforehand. signatureMode stays as a fresh record holds it, which is empty.
TEST(ParseUpdateManifest, OptionalFieldsAbsentKeepTheirValues) {
    dist::UpdateManifest manifest;
    manifest.notes = L"earlier notes";
    manifest.mandatory = true;
    std::wstring error;
    ASSERT_TRUE(dist::ParseUpdateManifest(Json(RequiredFields()), manifest, error));
    EXPECT_EQ(manifest.notes, L"earlier notes");
    EXPECT_TRUE(manifest.mandatory);
    EXPECT_TRUE(manifest.signatureMode.empty());
}

TEST(TesterManifestSignatureVerifier, AppliesTheTesterPolicy) {
    const std::wstring approved = L"TEST_MODE_HTTPS_SHA256";
    const std::wstring pending = L"PENDING PRODUCTION KEY";
    const std::wstring notApproved = L"Manifest signature mode is not approved for the tester channel.";
    const std::wstring needsHttps = L"Unsigned tester manifests require HTTPS or an installer-local fixture.";
    const std::wstring badHash = L"Manifest package SHA-256 is invalid.";
    const std::wstring https = L"HTTPS transport plus SHA-256 package verification.";
    const std::wstring local = L"Installer-local/QA manifest plus SHA-256 package verification.";
    const struct {
        std::wstring mode;
        std::wstring location;
        std::string sha256;
        bool trusted;
        std::wstring resultMode;
        std::wstring detail;
    } cases[] = {
        {L"", L"https://host/test/active.php", kUpperHash, false, pending, notApproved},
        {L"test_mode_https_sha256", L"https://host/test/active.php", kUpperHash, false, pending, notApproved},
        {approved + L" ", L"https://host/test/active.php", kUpperHash, false, pending, notApproved},
        {approved, L"http://host/test/active.php", kUpperHash, false, L"TEST MODE", needsHttps},
        {approved, L"http://host/test/active.php", "short", false, L"TEST MODE", needsHttps},
        {approved, L"https://host/test/active.php", "short", false, L"TEST MODE", badHash},
        {approved, L"C:\\feed\\active.php", "", false, L"TEST MODE", badHash},
        {approved, L"https://host/test/active.php", kUpperHash, true, L"TEST MODE", https},
        {approved, L"C:\\feed\\active.php", kUpperHash, true, L"TEST MODE", local},
        {approved, L"file:///C:/feed/active.php", kUpperHash, true, L"TEST MODE", local},
        {approved, L"", kUpperHash, true, L"TEST MODE", local},
        // The prefixes are compared case-sensitively.
        {approved, L"HTTP://host/test/active.php", kUpperHash, true, L"TEST MODE", local},
        {approved, L"HTTPS://host/test/active.php", kUpperHash, true, L"TEST MODE", local},
    };
    const dist::TesterManifestSignatureVerifier verifier;
    // Calls go through the interface reference, so the test exercises the override reached by
    // virtual dispatch.
    const dist::IManifestSignatureVerifier& policy = verifier;
    for (const auto& item : cases) {
        // Each case uses a fresh record with only the mode and hash set, since the policy reads
        // nothing else here.
        dist::UpdateManifest manifest;
        manifest.signatureMode = item.mode;
        manifest.sha256 = item.sha256;
        const dist::ManifestTrustResult result = policy.Verify(manifest, item.location);
        EXPECT_EQ(result.trusted, item.trusted) << item.mode << L" at " << item.location;
        EXPECT_EQ(result.mode, item.resultMode) << item.mode << L" at " << item.location;
        EXPECT_EQ(result.detail, item.detail) << item.mode << L" at " << item.location;
    }
}
