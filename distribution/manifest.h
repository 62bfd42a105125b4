#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "distribution/version.h"

namespace velmo::distribution {

// One release as a feed publishes it. A new record holds schema 1, empty
// texts, zero numbers, `mandatory` false and no launcher component; fields a
// document does not supply keep those values.
struct UpdateManifest {
    std::uint32_t schemaVersion = 1;
    std::wstring channel;
    GameVersion gameVersion;
    std::uint32_t packageRevision = 0;
    std::wstring platform;
    std::wstring minimumLauncherVersion;  // kept as text; nothing acts on it
    std::wstring packageUrl;              // absolute, or relative to the feed
    std::uint64_t packageSize = 0;
    std::string sha256;  // 64 characters, ASCII letters in upper case
    std::wstring publishedAt;
    bool mandatory = false;
    std::wstring notes;
    std::wstring signatureMode;
    std::optional<LauncherVersion> launcherVersion;  // present only with the whole component
    std::wstring launcherPackageUrl;
    std::uint64_t launcherPackageSize = 0;
    std::string launcherSha256;
};

// Fills `manifest` from an update manifest document. Returns false with
// `error` replaced when a required key is missing, a value is invalid, the
// launcher component is incomplete or invalid, or the platform is not
// windows-x64. A failure in the first two checks leaves the record as it was;
// a later one leaves the fields stored so far, so a failed record is unusable.
bool ParseUpdateManifest(std::string_view json, UpdateManifest& manifest, std::wstring& error);

struct ManifestTrustResult {
    bool trusted = false;
    std::wstring mode;    // "TEST MODE" or "PENDING PRODUCTION KEY"
    std::wstring detail;  // why; shown to the user when refused
};

// Decides whether a parsed manifest may be acted on, given the location its
// document was actually read from.
class IManifestSignatureVerifier {
public:
    virtual ~IManifestSignatureVerifier() = default;
    virtual ManifestTrustResult Verify(const UpdateManifest& manifest, std::wstring_view location) const = 0;
};

// The tester policy: no key material exists, so a manifest is admitted only
// in the tester mode, and only when it came over HTTPS or from a local
// location; the package's SHA-256 is what the installers then rely on.
// Never fails: a refusal is a result with `trusted` false.
class TesterManifestSignatureVerifier final : public IManifestSignatureVerifier {
public:
    ManifestTrustResult Verify(const UpdateManifest& manifest, std::wstring_view location) const override;
};

}  // namespace velmo::distribution
