#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "distribution/download.h"

// The whole text of config\update-progress.json for one report: six LF-ended
// lines with the phase (inserted as UTF-8, unescaped), the two counts and
// done * 100 / total in unsigned 64-bit arithmetic (0 when total is 0; not
// capped at 100).
std::string FormatUpdateProgress(std::uint64_t downloaded, std::uint64_t total, std::wstring_view phase);

// Replaces <installRoot>\config\update-progress.json with the report
// atomically. A write that fails is ignored: the earlier file stays.
void WriteUpdateProgress(const std::filesystem::path& installRoot, std::uint64_t downloaded, std::uint64_t total,
                         std::wstring_view phase);

// A callback that writes every report unchanged with WriteUpdateProgress.
// It refers to `installRoot`, which must outlive it.
velmo::distribution::ProgressCallback MakeUpdateProgressCallback(const std::filesystem::path& installRoot);
