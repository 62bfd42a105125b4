#pragma once

// Builds game and launcher releases the way the release tooling publishes
// them, for tests, benchmarks and the scripted runs: version folders with a
// payload manifest, stored-only ZIP packages, update manifests and the
// channel's feed document. Not part of any shipped program.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "distribution/version.h"

namespace velmo::test {

// Writes a stored (method 0) ZIP archive entry by entry, streaming file data
// through a fixed buffer; sizes are known up front and the CRC-32 is patched
// into each local header afterwards, so standard tools accept the archive.
// Names are UTF-8 with '/' separators and are written as given (no checks),
// so tests can also pack names the reader must refuse.
class StoredZipWriter {
public:
    StoredZipWriter() = default;
    StoredZipWriter(const StoredZipWriter&) = delete;
    StoredZipWriter& operator=(const StoredZipWriter&) = delete;

    // Creates or truncates `archive`, creating its folders.
    bool Open(const std::filesystem::path& archive, std::wstring& error);
    // A directory entry; `name` should end with '/'.
    bool AddDirectory(std::string_view name, std::wstring& error);
    bool AddFile(std::string_view name, const std::filesystem::path& source, std::wstring& error);
    bool AddBytes(std::string_view name, std::string_view bytes, std::wstring& error);
    // Writes the central directory and the end record and closes the file.
    bool Finish(std::wstring& error);

private:
    struct Entry {
        std::string name;
        std::uint32_t crc = 0;
        std::uint32_t size = 0;
        std::uint32_t localOffset = 0;
        bool directory = false;
    };
    bool BeginEntry(std::string_view name, std::uint64_t size, bool directory, std::wstring& error);
    bool EndEntry(std::wstring& error);

    std::fstream file_;
    std::filesystem::path path_;
    std::vector<Entry> entries_;
};

// Packs every folder and file under `folder` (sorted, names relative with '/'
// separators, folders as directory entries) into a stored ZIP at `archive`.
bool PackFolder(const std::filesystem::path& folder, const std::filesystem::path& archive,
                std::wstring& error);

// Writes `folder`\payload-manifest.json listing every file under `folder`
// (sorted, except the manifest itself) with its size and upper-case SHA-256.
bool WritePayloadManifest(const std::filesystem::path& folder, std::wstring& error);

// Writes `size` bytes of a pseudo-random sequence chosen by `seed`, streaming.
bool WriteGeneratedFile(const std::filesystem::path& path, std::uint64_t size, std::uint32_t seed,
                        std::wstring& error);

// The tiny real Windows program built beside the tests (TestGame.exe) that
// stands in for the game; a release names it VelmoranSummit.exe.
std::filesystem::path TestGameProgram();

struct FileFacts {
    std::uint64_t size = 0;
    std::string sha256;  // 64 upper-case hexadecimal characters
};
std::optional<FileFacts> DescribeFile(const std::filesystem::path& path, std::wstring& error);

// The launcher component block of an update manifest.
struct LauncherComponent {
    distribution::LauncherVersion version;
    std::string packageUrl;  // relative to the feed document, or absolute
    std::uint64_t packageSize = 0;
    std::string sha256;
};

// Every key of an update manifest, as text where the document holds text.
struct ManifestFields {
    std::uint32_t schemaVersion = 1;
    std::string channel = "test";
    std::string gameVersion = "1.0.00.0";
    std::uint32_t packageRevision = 1;
    std::string platform = "windows-x64";
    std::string minimumLauncherVersion = "1.0.0";
    std::string packageUrl;
    std::uint64_t packageSize = 0;
    std::string sha256;
    std::string publishedAt = "2025-01-01T00:00:00Z";
    bool mandatory = false;
    std::string notes;
    std::string signatureMode = "TEST_MODE_HTTPS_SHA256";
    std::optional<LauncherComponent> launcher;
};

// The manifest document: two-space indent, one key per line, LF line ends.
std::string UpdateManifestJson(const ManifestFields& fields);

// A feed document that only names the manifest through "manifestUrl".
std::string FeedPointerJson(std::string_view manifestUrl);

// One game release to publish into a feed folder.
struct GameRelease {
    distribution::GameVersion gameVersion{1, 0, 0, 0};
    std::uint32_t packageRevision = 1;
    std::string channel = "test";
    // Files beside VelmoranSummit.exe (path with '/' separators, content).
    // Every release also gets "data/version.txt" holding "<V>-r<R>".
    std::vector<std::pair<std::string, std::string>> files;
    // Large files written straight to disk by WriteGeneratedFile.
    struct GeneratedFile {
        std::string path;  // '/' separators
        std::uint64_t size = 0;
        std::uint32_t seed = 0;
    };
    std::vector<GeneratedFile> generatedFiles;
    std::string signatureMode = "TEST_MODE_HTTPS_SHA256";
    std::string notes;
    std::optional<LauncherComponent> launcher;
    // true: active.php names the manifest through "manifestUrl";
    // false: active.php is the manifest itself.
    bool feedNamesManifest = true;
};

// What PublishGameRelease wrote.
struct PublishedRelease {
    std::filesystem::path versionFolder;  // <feed root>\sources\<V>-r<R>: what the package holds
    std::filesystem::path package;        // <feed root>\<channel>\packages\<V>-r<R>.zip
    std::filesystem::path manifest;       // <feed root>\<channel>\manifests\<V>-r<R>.json
    std::filesystem::path feed;           // <feed root>\<channel>\active.php
    ManifestFields fields;                // the manifest's keys, to write variants with
};

// Publishes a release under `feedRoot` and makes it the channel's active one:
// builds the version folder (VelmoranSummit.exe, the files, the payload
// manifest), packs it, writes the manifest and rewrites active.php. Package
// and manifest locations are relative, so the same folder serves as a local
// feed and as the root of a web server. Returns an empty optional with
// `error` replaced on failure.
std::optional<PublishedRelease> PublishGameRelease(const std::filesystem::path& feedRoot,
                                                   const GameRelease& release, std::wstring& error);

// Packs `folder` (for instance the three launcher programs) as
// <feed root>\<channel>\packages\launcher-<L>.zip and returns the manifest
// block that names it.
std::optional<LauncherComponent> PublishLauncherComponent(const std::filesystem::path& feedRoot,
                                                          std::string_view channel,
                                                          const distribution::LauncherVersion& version,
                                                          const std::filesystem::path& folder,
                                                          std::wstring& error);

// Writes `fields` as the manifest of `release` (its manifest file, and the
// feed document when the feed is the manifest itself), for tests that publish
// a damaged or altered manifest.
bool RewriteManifest(const PublishedRelease& release, const ManifestFields& fields, bool feedNamesManifest,
                     std::wstring& error);

}  // namespace velmo::test
