#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace velmo::distribution {

// The most threads a payload verification uses by default: past this, more
// readers of one disk only take turns (or, on a spinning disk, seek back and
// forth between their files).
inline constexpr unsigned kPayloadVerifyThreadCap = 8;

// The threads `VerifyPayloadManifest` uses when it is not told: the
// processors this process may run on, at most `kPayloadVerifyThreadCap`.
unsigned DefaultPayloadVerifyThreads();

// Checks every record of `versionFolder`\payload-manifest.json: the named
// file must be a regular file with the listed size and SHA-256. Returns false
// with `error` replaced when the manifest is missing or empty, when it holds
// no record, or at the first failing record in the manifest's order (however
// the work was shared out). Files no record names are not looked at.
// Hashes on `DefaultPayloadVerifyThreads()` threads.
bool VerifyPayloadManifest(const std::filesystem::path& versionFolder, std::wstring& error);

// The same on at most `threads` threads, the caller's own among them (0 is
// taken as 1, which starts no thread). A thread that cannot be started is
// done without. Every thread started has ended, and every file it opened is
// closed, when this returns or throws (it throws only std::bad_alloc).
bool VerifyPayloadManifest(const std::filesystem::path& versionFolder, unsigned threads, std::wstring& error);

// Starts one helper thread running `body`; throws std::system_error when the
// system has no thread to give. The default constructs a std::thread.
using PayloadThreadStarter = std::function<std::thread(std::function<void()> body)>;

// The same with `startThread` in place of the default, so that a test can
// make a start fail as Windows does when it runs out of resources.
bool VerifyPayloadManifest(const std::filesystem::path& versionFolder, unsigned threads,
                           const PayloadThreadStarter& startThread, std::wstring& error);

}  // namespace velmo::distribution
