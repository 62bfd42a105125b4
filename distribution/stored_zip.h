#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace velmo::distribution {

// The one rule for a package-relative path (ZIP entry names and payload
// manifest paths), given as UTF-8 bytes: not empty, no leading '/' or '\',
// no ':' anywhere, and no element that is exactly "..". Text that is not
// valid UTF-8 converts to no elements and passes the last test.
bool IsSafePackagePath(std::string_view path);

// Extracts a stored-only ZIP package (one disk, no ZIP64, method 0, flags
// limited to bits 3 and 11, safe names) into `destination`, creating it.
// CRC-32 fields are never compared: the package's hash is checked before and
// the payload after. Returns false with `error` replaced by a fixed message at
// the first refused structure; what was written before stays on disk for the
// caller to remove.
bool ExtractStoredZip(const std::filesystem::path& package, const std::filesystem::path& destination,
                      std::wstring& error);

}  // namespace velmo::distribution
