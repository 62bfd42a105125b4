#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace velmo::distribution {

// SHA-256 of the file's bytes as 64 upper-case hexadecimal characters, read
// through one 1 MiB buffer. Returns an empty string with `error` replaced
// when the provider, the hash or the file fails.
std::string ComputeFileSha256(const std::filesystem::path& path, std::wstring& error);

// Hashes one file after another with one SHA-256 provider and one 1 MiB read
// buffer, both set up once: under Wine every 1 MiB allocation costs
// milliseconds, which thousands of payload files would pay again and again.
// One hasher serves one thread at a time; each thread makes its own.
class Sha256FileHasher {
public:
    // Throws std::bad_alloc when its buffer cannot be had. A provider that
    // cannot be opened is not thrown: every `Compute` then fails with the
    // provider's text.
    Sha256FileHasher();
    Sha256FileHasher(const Sha256FileHasher&) = delete;
    Sha256FileHasher& operator=(const Sha256FileHasher&) = delete;
    ~Sha256FileHasher();

    // As `ComputeFileSha256`, with the same texts. `keepGoing`, when set, is
    // asked before the file is opened and between two reads; once it answers
    // false the file is closed and the result is empty with `error` as it was.
    std::string Compute(const std::filesystem::path& path, const std::function<bool()>& keepGoing,
                        std::wstring& error);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace velmo::distribution
