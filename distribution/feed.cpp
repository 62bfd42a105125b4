#include "distribution/feed.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "distribution/atomic_file.h"
#include "distribution/build_config.h"
#include "distribution/download.h"
#include "distribution/json_fields.h"
#include "distribution/locations.h"
#include "distribution/text.h"

namespace velmo::distribution {
namespace {

// Feed documents are small; an unreachable feed must fail within seconds so
// the launcher can fall back to its offline state.
constexpr std::uint32_t kFeedTimeoutMs = 4500;

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool IsAsciiLetter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }

// C:\x, C:/x or \\server\share; not C:x and not \x.
bool IsAbsoluteWindowsPath(std::wstring_view path) {
    if (path.size() >= 3 && IsAsciiLetter(path[0]) && path[1] == L':' && IsSeparator(path[2])) {
        return true;
    }
    return path.size() >= 3 && IsSeparator(path[0]) && IsSeparator(path[1]) && !IsSeparator(path[2]);
}

// Length of the root name at the start of a Windows path: "X:" or
// "\\server\share"; 0 when there is none.
std::size_t RootNameLength(std::wstring_view path) {
    if (path.size() >= 2 && IsAsciiLetter(path[0]) && path[1] == L':') {
        return 2;
    }
    if (path.size() >= 3 && IsSeparator(path[0]) && IsSeparator(path[1]) && !IsSeparator(path[2])) {
        std::size_t end = 2;
        for (int part = 0; part < 2; ++part) {
            while (end < path.size() && IsSeparator(path[end])) {
                ++end;
            }
            while (end < path.size() && !IsSeparator(path[end])) {
                ++end;
            }
        }
        return end;
    }
    return 0;
}

bool SameDrive(std::wstring_view a, std::wstring_view b) {
    const auto lower = [](wchar_t c) {
        return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c;
    };
    return lower(a[0]) == lower(b[0]);
}

// `reference` joined to `folder` by the Windows rules: a reference that
// names another drive replaces the folder, one with a leading separator
// keeps only the folder's root name.
std::wstring JoinWindowsPath(std::wstring_view folder, std::wstring_view reference) {
    const std::size_t referenceRoot = RootNameLength(reference);
    if (referenceRoot == 2) {
        const std::size_t folderRoot = RootNameLength(folder);
        if (folderRoot != 2 || !SameDrive(folder, reference)) {
            return std::wstring(reference);
        }
        reference.remove_prefix(2);
    }
    if (!reference.empty() && IsSeparator(reference.front())) {
        return std::wstring(folder.substr(0, RootNameLength(folder))) + std::wstring(reference);
    }
    std::wstring joined(folder);
    if (!joined.empty() && !IsSeparator(joined.back()) && joined.size() != RootNameLength(joined)) {
        joined += L'\\';
    }
    return joined + std::wstring(reference);
}

// Collapses repeated separators, drops "." elements and removes each ".."
// with the element before it, using '\' throughout; never asks the file
// system. A ".." that would climb above the root is dropped.
std::wstring NormalizeLexically(std::wstring_view path) {
    const std::size_t rootLength = RootNameLength(path);
    std::wstring result(path.substr(0, rootLength));
    std::replace(result.begin(), result.end(), L'/', L'\\');
    path.remove_prefix(rootLength);
    const bool rooted = !path.empty() && IsSeparator(path.front());
    const bool trailingSeparator = !path.empty() && IsSeparator(path.back());

    std::vector<std::wstring_view> elements;
    while (!path.empty()) {
        std::size_t end = 0;
        while (end < path.size() && !IsSeparator(path[end])) {
            ++end;
        }
        const std::wstring_view element = path.substr(0, end);
        path.remove_prefix(end);
        while (!path.empty() && IsSeparator(path.front())) {
            path.remove_prefix(1);
        }
        if (element.empty() || element == L".") {
            continue;
        }
        if (element == L"..") {
            if (!elements.empty() && elements.back() != L"..") {
                elements.pop_back();
                continue;
            }
            if (rooted) {
                continue;
            }
        }
        elements.push_back(element);
    }

    if (rooted) {
        result += L'\\';
    }
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (i > 0) {
            result += L'\\';
        }
        result += elements[i];
    }
    if (trailingSeparator && !elements.empty()) {
        result += L'\\';
    }
    return result;
}

std::wstring ResolveAgainstWebBase(std::wstring_view base, std::wstring_view reference) {
    // The authority ends at the first '/', '?' or '#' after the scheme. A base
    // without a path there counts as if its path were "/": otherwise a
    // reference would replace the host name and the request go elsewhere.
    const std::size_t authorityStart = base.find(L"://") + 3;
    const std::size_t authorityEnd = std::min(base.find_first_of(L"/?#", authorityStart), base.size());
    const std::wstring origin(base.substr(0, authorityEnd));
    if (!reference.empty() && reference.front() == L'/') {
        return origin + std::wstring(reference);
    }
    if (authorityEnd == base.size() || base[authorityEnd] != L'/') {
        return origin + L'/' + std::wstring(reference);
    }
    // As text: dot segments, queries and fragments are not interpreted.
    return std::wstring(base.substr(0, base.rfind(L'/') + 1)) + std::wstring(reference);
}

// Reads a feed document from the web into `staging\name`, or locally in place.
// Returns its text; an empty text when it could not be read, with
// `downloadFailed` set when the download itself failed (its message in `error`).
std::string ReadFeedDocument(std::wstring_view location, const std::filesystem::path& staging,
                             const wchar_t* stagingName, bool& downloadFailed, std::wstring& error) {
    downloadFailed = false;
    std::filesystem::path documentPath;
    if (IsWebLocation(location)) {
        documentPath = staging / stagingName;
        // A feed document is always fetched whole. A ".part" left by a cut-off
        // fetch may hold the head of an earlier release's document: resuming
        // it would join that head to the current document's tail, a manifest
        // no release published (the old version with the new hash). One that
        // cannot be removed is held by another transfer: fail as a download
        // does when it cannot open its ".part".
        std::error_code removeError;
        std::filesystem::remove(documentPath.native() + L".part", removeError);
        if (removeError) {
            downloadFailed = true;
            error = L"Cannot create staging download.";
            return {};
        }
        if (!DownloadFile(location, documentPath, kFeedTimeoutMs, ProgressCallback(), error)) {
            downloadFailed = true;
            return {};
        }
    } else {
        documentPath = FeedLocationToPath(location);
    }
    return ReadFileText(documentPath);
}

}  // namespace

DistributionConfig DefaultDistributionConfig() {
    return DistributionConfig{std::wstring(L"https://") + kUpdateHost + L"/updates", L"test", true, true};
}

bool ParseDistributionConfig(std::string_view json, DistributionConfig& config, std::wstring& error) {
    if (const auto base = ReadJsonString(json, "updateBaseUrl")) {
        config.updateBaseUrl = Utf8ToWide(*base);
    }
    if (const auto channel = ReadJsonString(json, "channel")) {
        config.channel = Utf8ToWide(*channel);
    }
    if (const auto autoDownload = ReadJsonBool(json, "autoDownload")) {
        config.autoDownload = *autoDownload;
    }
    if (const auto installOnExit = ReadJsonBool(json, "installOnExit")) {
        config.installOnExit = *installOnExit;
    }
    if (config.updateBaseUrl.empty() || config.channel.empty()) {
        error = L"Distribution config is incomplete.";
        return false;
    }
    return true;
}

std::wstring BuildActiveFeedUrl(const DistributionConfig& config) {
    std::wstring base = config.updateBaseUrl;
    while (!base.empty() && IsSeparator(base.back())) {
        base.pop_back();
    }
    const wchar_t separator = IsWebLocation(base) ? L'/' : L'\\';
    return base + separator + config.channel + separator + L"active.php";
}

std::filesystem::path FeedLocationToPath(std::wstring_view location) {
    constexpr std::wstring_view kFilePrefix = L"file:///";
    if (!StartsWith(location, kFilePrefix)) {
        return std::filesystem::path(location);
    }
    std::wstring path(location.substr(kFilePrefix.size()));
    std::replace(path.begin(), path.end(), L'/', L'\\');
    return std::filesystem::path(path);
}

std::wstring ResolveFeedReference(std::wstring_view base, std::wstring_view reference) {
    if (StartsWith(reference, L"file:///") || IsWebLocation(reference) || IsAbsoluteWindowsPath(reference)) {
        return std::wstring(reference);
    }
    if (IsWebLocation(base)) {
        return ResolveAgainstWebBase(base, reference);
    }
    // Windows joining rules ("\x" keeps only the drive, "E:x" replaces the
    // folder), then a purely lexical clean-up: the file system is not asked.
    const std::filesystem::path folder = FeedLocationToPath(base).parent_path();
    return NormalizeLexically(JoinWindowsPath(folder.native(), reference));
}

std::wstring ManifestTrustLocation(std::wstring_view feed, std::wstring_view manifestLocation) {
    if (StartsWith(feed, L"http://")) {
        return std::wstring(feed);
    }
    return std::wstring(manifestLocation);
}

bool FetchUpdateManifest(std::wstring_view feed, const std::filesystem::path& staging,
                         UpdateManifest& manifest, std::wstring& manifestLocation, std::wstring& error) {
    manifestLocation.clear();

    bool downloadFailed = false;
    const std::string feedText =
        ReadFeedDocument(feed, staging, L"manifest.download.json", downloadFailed, error);
    if (downloadFailed) {
        return false;
    }
    if (feedText.empty()) {
        error = L"Update manifest cannot be read.";
        return false;
    }

    std::wstring parseError;
    if (ParseUpdateManifest(feedText, manifest, parseError)) {
        manifestLocation = std::wstring(feed);
        return true;
    }
    const auto reference = ReadJsonString(feedText, "manifestUrl");
    if (!reference) {
        error = parseError;
        return false;
    }

    std::wstring target = ResolveFeedReference(feed, Utf8ToWide(*reference));
    if (target == feed) {
        error = L"Active feed resolves to itself.";
        return false;
    }
    const std::string manifestText =
        ReadFeedDocument(target, staging, L"active-manifest.download.json", downloadFailed, error);
    if (downloadFailed) {
        return false;
    }
    if (manifestText.empty()) {
        error = L"Active release manifest cannot be read.";
        return false;
    }
    // The second document's own "manifestUrl" is not followed: one hop only.
    if (!ParseUpdateManifest(manifestText, manifest, error)) {
        return false;
    }
    manifestLocation = std::move(target);
    return true;
}

}  // namespace velmo::distribution
