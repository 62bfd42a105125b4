#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "distribution/manifest.h"

namespace velmo::distribution {

// Settings from <install root>\config\distribution.json. Its owners fill in
// the built-in defaults; the file only overlays them.
struct DistributionConfig {
    std::wstring updateBaseUrl;  // web address or local location of the feeds
    std::wstring channel;        // path segment of the active feed
    bool autoDownload = false;
    bool installOnExit = false;  // read and kept; nothing acts on it
};

// The built-in settings of the launcher and the updater: the feeds on the
// update host ("https://<host>/updates"), channel "test", both flags set.
DistributionConfig DefaultDistributionConfig();

// Overlays the keys present in `json` onto `config`, each as it is read.
// Returns false with `error` replaced when the record's base or channel is
// empty afterwards; the stored values stay.
bool ParseDistributionConfig(std::string_view json, DistributionConfig& config, std::wstring& error);

// <base without trailing separators><sep><channel><sep>active.php, where the
// separator is '/' for a web base and '\' for anything else.
std::wstring BuildActiveFeedUrl(const DistributionConfig& config);

// "file:///C:/x/y" gives C:\x\y; any other text is taken as a path unchanged.
std::filesystem::path FeedLocationToPath(std::wstring_view location);

// Resolves a reference found in a feed document against the feed's location:
// absolute addresses and paths stay; against a web base, "/x" keeps the scheme
// and authority and anything else replaces the last segment (as text, nothing
// normalised); against a local base, the reference is joined to the base's
// folder and normalised lexically.
std::wstring ResolveFeedReference(std::wstring_view base, std::wstring_view reference);

// Obtains and parses the manifest of the release `feed` names, following at
// most one "manifestUrl" reference. Web documents are downloaded whole into
// `staging` (manifest.download.json, active-manifest.download.json; a ".part"
// left by an earlier fetch is discarded first) and kept. On success
// `manifestLocation` is where the parsed document was read from (the feed as
// passed, or the resolved reference); ManifestTrustLocation gives what Verify
// must judge. Returns false with `error` replaced, and `manifestLocation`
// empty, on failure.
bool FetchUpdateManifest(std::wstring_view feed, const std::filesystem::path& staging,
                         UpdateManifest& manifest, std::wstring& manifestLocation, std::wstring& error);

// The location the manifest trust check must judge after a fetch of `feed`
// that gave `manifestLocation`: the feed itself when it was read over plain
// "http://", since anyone on the network path can rewrite that document and
// with it whatever it names (an https:// address, a local or \\server path);
// otherwise `manifestLocation`. Installers give this, not `manifestLocation`,
// to Verify. Never fails.
std::wstring ManifestTrustLocation(std::wstring_view feed, std::wstring_view manifestLocation);

}  // namespace velmo::distribution
