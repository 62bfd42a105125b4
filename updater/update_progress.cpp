#include "updater/update_progress.h"

#include "distribution/atomic_file.h"
#include "distribution/text.h"

namespace dist = velmo::distribution;

UpdateProgress MakeUpdateProgress(std::uint64_t downloaded, std::uint64_t total, std::wstring_view phase) {
    // Wraps modulo 2^64 for huge counts, as the file's readers expect.
    const std::uint64_t percent = total == 0 ? 0 : downloaded * 100u / total;
    return UpdateProgress{std::wstring(phase), downloaded, total, percent};
}

std::string FormatUpdateProgress(const UpdateProgress& progress) {
    std::string text = "{\n  \"phase\": \"";
    text += dist::WideToUtf8(progress.phase);
    text += "\",\n  \"downloadedBytes\": ";
    text += std::to_string(progress.downloadedBytes);
    text += ",\n  \"totalBytes\": ";
    text += std::to_string(progress.totalBytes);
    text += ",\n  \"progressPercent\": ";
    text += std::to_string(progress.progressPercent);
    text += "\n}\n";
    return text;
}

void WriteUpdateProgress(const std::filesystem::path& installRoot, std::uint64_t downloaded,
                         std::uint64_t total, std::wstring_view phase) {
    // Progress is advisory: a failed write must not stop the operation.
    std::wstring ignored;
    // The error text that WriteFileAtomically fills goes into `ignored` and is never read, so a
    // blocked config folder leaves no file and raises nothing.
    dist::WriteFileAtomically(installRoot / L"config" / L"update-progress.json",
                              FormatUpdateProgress(MakeUpdateProgress(downloaded, total, phase)), ignored);
}

dist::ProgressCallback MakeUpdateProgressCallback(const std::filesystem::path& installRoot) {
    return [&installRoot](std::uint64_t done, std::uint64_t total, std::wstring_view phase) {
        WriteUpdateProgress(installRoot, done, total, phase);
    };
}
