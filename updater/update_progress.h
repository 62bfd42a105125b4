#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "distribution/download.h"

// The content of config\update-progress.json: one progress report.
struct UpdateProgress {
    std::wstring phase;  // "DOWNLOAD", "VERIFY", "INSTALL", "ACTIVATE" or "READY"
    std::uint64_t downloadedBytes = 0;
    std::uint64_t totalBytes = 0;
    std::uint64_t progressPercent = 0;
};

// The record for one report: downloaded * 100 / total in unsigned 64-bit
// arithmetic (0 when total is 0; not capped at 100). Never fails.
UpdateProgress MakeUpdateProgress(std::uint64_t downloaded, std::uint64_t total, std::wstring_view phase);

// The whole text of the progress file for `progress`: six LF-ended lines with
// the phase (inserted as UTF-8, unescaped) and the three numbers.
std::string FormatUpdateProgress(const UpdateProgress& progress);

// Replaces <installRoot>\config\update-progress.json with the report
// atomically. A write that fails is ignored: the earlier file stays.
void WriteUpdateProgress(const std::filesystem::path& installRoot, std::uint64_t downloaded,
                         std::uint64_t total, std::wstring_view phase);

// A callback that writes every report unchanged with WriteUpdateProgress.
// It refers to `installRoot`, which must outlive it.
velmo::distribution::ProgressCallback MakeUpdateProgressCallback(const std::filesystem::path& installRoot);
