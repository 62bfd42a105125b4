#pragma once

#include <filesystem>
#include <string>

namespace velmo::distribution {

// Checks every record of `versionFolder`\payload-manifest.json: the named
// file must be a regular file with the listed size and SHA-256. Returns false
// with `error` replaced at the first failing record, when the manifest is
// missing or empty, or when it holds no record. Files no record names are
// not looked at.
bool VerifyPayloadManifest(const std::filesystem::path& versionFolder, std::wstring& error);

}  // namespace velmo::distribution
