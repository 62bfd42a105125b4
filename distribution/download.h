#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace velmo::distribution {

// Progress of a long operation: units done, units expected (0 when unknown)
// and the phase ("DOWNLOAD", "VERIFY", "INSTALL", "ACTIVATE"). May be empty;
// callers test that before every call. Runs on the caller's thread.
using ProgressCallback =
    std::function<void(std::uint64_t done, std::uint64_t total, std::wstring_view phase)>;

// Brings `location` (an "https://" or "http://" address, a "file:///"
// location or a local path) to `destination`. The bytes arrive in the
// destination's name plus ".part", which is moved onto the destination only
// once the transfer is complete, so the destination never holds part of a
// file. A web transfer resumes from a non-empty ".part" file with a range
// request; a local copy always starts afresh. `timeoutMs` bounds each network
// step. Returns true when the destination holds the whole transfer; otherwise
// false with `error` replaced ("Package download is incomplete." for a local
// copy that ended short or long), and the ".part" file kept for the next
// attempt.
bool DownloadFile(std::wstring_view location, const std::filesystem::path& destination,
                  std::uint32_t timeoutMs, const ProgressCallback& progress, std::wstring& error);

}  // namespace velmo::distribution
