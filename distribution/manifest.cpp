/*
 * Turns an update manifest document into an UpdateManifest and judges whether it may be acted on.
 * ParseUpdateManifest reads every field through the json_fields helpers and checks the required
 * ones before writing anything. It then stores them, fills the optional ones, enforces that the
 * launcher component is all or nothing, and finally checks the platform.
 * TesterManifestSignatureVerifier::Verify takes the parsed record and the location it was read
 * from, and returns a trust result instead of failing.
 */
#include "distribution/manifest.h"

#include "distribution/json_fields.h"
#include "distribution/locations.h"
#include "distribution/text.h"

namespace velmo::distribution {
namespace {

// A SHA-256 digest written as hexadecimal text: 32 bytes at two characters each.
constexpr std::size_t kSha256Length = 64;

// Only 'a' to 'z' change, and every other byte stays as it is, so a digest given in either letter
// case is stored in one form.
std::string UpperCaseAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

}  // namespace

bool ParseUpdateManifest(std::string_view json, UpdateManifest& manifest, std::wstring& error) {
    const auto schemaVersion = ReadJsonUnsigned(json, "schemaVersion");
    const auto channel = ReadJsonString(json, "channel");
    const auto gameVersion = ReadJsonString(json, "gameVersion");
    const auto packageRevision = ReadJsonUnsigned(json, "packageRevision");
    const auto platform = ReadJsonString(json, "platform");
    const auto minimumLauncherVersion = ReadJsonString(json, "minimumLauncherVersion");
    const auto packageUrl = ReadJsonString(json, "packageUrl");
    const auto packageSize = ReadJsonUnsigned(json, "packageSize");
    const auto sha256 = ReadJsonString(json, "sha256");
    // All nine required values are read and checked before any is stored, so a missing one leaves
    // `manifest` untouched.
    if (!schemaVersion || !channel || !gameVersion || !packageRevision || !platform ||
        !minimumLauncherVersion || !packageUrl || !packageSize || !sha256) {
        error = L"Update manifest is missing required fields.";
        return false;
    }

    const auto parsedVersion = ParseGameVersion(Utf8ToWide(*gameVersion));
    // Only schema 1 is accepted. The revision must fit the 32-bit field it is narrowed into below,
    // so 4294967296 is refused while 4294967295 passes.
    if (!parsedVersion || *schemaVersion != 1 || *packageRevision > 0xFFFFFFFFull ||
        sha256->size() != kSha256Length) {
        error = L"Update manifest contains invalid version, schema, revision, or SHA-256.";
        return false;
    }

    manifest.schemaVersion = 1;
    manifest.channel = Utf8ToWide(*channel);
    manifest.gameVersion = *parsedVersion;
    manifest.packageRevision = static_cast<std::uint32_t>(*packageRevision);
    manifest.platform = Utf8ToWide(*platform);
    manifest.minimumLauncherVersion = Utf8ToWide(*minimumLauncherVersion);
    manifest.packageUrl = Utf8ToWide(*packageUrl);
    manifest.packageSize = *packageSize;
    manifest.sha256 = UpperCaseAscii(*sha256);

    // Optional fields are never reset here: when a key is absent, whatever the record already held
    // stays.
    if (const auto publishedAt = ReadJsonString(json, "publishedAt")) {
        manifest.publishedAt = Utf8ToWide(*publishedAt);
    }
    if (const auto mandatory = ReadJsonBool(json, "mandatory")) {
        manifest.mandatory = *mandatory;
    }
    if (const auto notes = ReadJsonString(json, "notes")) {
        manifest.notes = Utf8ToWide(*notes);
    }
    if (const auto signatureMode = ReadJsonString(json, "signatureMode")) {
        manifest.signatureMode = Utf8ToWide(*signatureMode);
    }

    const auto launcherVersion = ReadJsonString(json, "launcherVersion");
    const auto launcherPackageUrl = ReadJsonString(json, "launcherPackageUrl");
    const auto launcherPackageSize = ReadJsonUnsigned(json, "launcherPackageSize");
    const auto launcherSha256 = ReadJsonString(json, "launcherSha256");
    // A launcher version needs all three other launcher fields, and any of those three without a
    // version is refused as well. A size of 0 is refused for the launcher package but not for the
    // game package.
    if (launcherVersion) {
        if (!launcherPackageUrl || !launcherPackageSize || !launcherSha256) {
            error = L"Launcher component manifest fields must be complete.";
            return false;
        }
        const auto parsedLauncherVersion = ParseLauncherVersion(Utf8ToWide(*launcherVersion));
        if (!parsedLauncherVersion || launcherSha256->size() != kSha256Length || *launcherPackageSize == 0) {
            error = L"Launcher component metadata is invalid.";
            return false;
        }
        manifest.launcherVersion = *parsedLauncherVersion;
        manifest.launcherPackageUrl = Utf8ToWide(*launcherPackageUrl);
        manifest.launcherPackageSize = *launcherPackageSize;
        manifest.launcherSha256 = UpperCaseAscii(*launcherSha256);
    } else if (launcherPackageUrl || launcherPackageSize || launcherSha256) {
        error = L"Launcher component manifest fields must be complete.";
        return false;
    }

    // This check comes last, after every field has been stored, so a manifest for another platform
    // fails with the record already filled.
    if (manifest.platform != L"windows-x64") {
        error = L"Package platform is not windows-x64.";
        return false;
    }
    return true;
}

ManifestTrustResult TesterManifestSignatureVerifier::Verify(const UpdateManifest& manifest,
                                                            std::wstring_view location) const {
    if (manifest.signatureMode != L"TEST_MODE_HTTPS_SHA256") {
        return {false, L"PENDING PRODUCTION KEY",
                L"Manifest signature mode is not approved for the tester channel."};
    }
    // Plain HTTP would let anyone on the path swap the manifest, and with it
    // the SHA-256 that the package is checked against.
    if (StartsWith(location, L"http://")) {
        return {false, L"TEST MODE", L"Unsigned tester manifests require HTTPS or an installer-local fixture."};
    }
    // This repeats the parser's length check for a record that was not filled by
    // ParseUpdateManifest.
    if (manifest.sha256.size() != kSha256Length) {
        return {false, L"TEST MODE", L"Manifest package SHA-256 is invalid."};
    }
    if (StartsWith(location, L"https://")) {
        return {true, L"TEST MODE", L"HTTPS transport plus SHA-256 package verification."};
    }
    return {true, L"TEST MODE", L"Installer-local/QA manifest plus SHA-256 package verification."};
}

}  // namespace velmo::distribution
