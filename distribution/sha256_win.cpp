#include "distribution/sha256.h"

#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include <fstream>
#include <memory>
#include <system_error>
#include <utility>

namespace velmo::distribution {
namespace {

constexpr std::size_t kChunkSize = 1024 * 1024;

class AlgorithmProvider {
public:
    AlgorithmProvider() = default;
    AlgorithmProvider(const AlgorithmProvider&) = delete;
    AlgorithmProvider& operator=(const AlgorithmProvider&) = delete;
    ~AlgorithmProvider() {
        if (handle_ != nullptr) {
            ::BCryptCloseAlgorithmProvider(handle_, 0);
        }
    }
    BCRYPT_ALG_HANDLE* put() { return &handle_; }
    BCRYPT_ALG_HANDLE get() const { return handle_; }

private:
    BCRYPT_ALG_HANDLE handle_ = nullptr;
};

class HashHandle {
public:
    HashHandle() = default;
    HashHandle(const HashHandle&) = delete;
    HashHandle& operator=(const HashHandle&) = delete;
    ~HashHandle() {
        if (handle_ != nullptr) {
            ::BCryptDestroyHash(handle_);
        }
    }
    BCRYPT_HASH_HANDLE* put() { return &handle_; }
    BCRYPT_HASH_HANDLE get() const { return handle_; }

private:
    BCRYPT_HASH_HANDLE handle_ = nullptr;
};

bool Succeeded(NTSTATUS status) { return status >= 0; }

}  // namespace

std::string ComputeFileSha256(const std::filesystem::path& path, std::wstring& error) {
    AlgorithmProvider provider;
    DWORD objectLength = 0;
    ULONG received = 0;
    if (!Succeeded(::BCryptOpenAlgorithmProvider(provider.put(), BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ||
        !Succeeded(::BCryptGetProperty(provider.get(), BCRYPT_OBJECT_LENGTH,
                                       reinterpret_cast<PUCHAR>(&objectLength), sizeof(objectLength),
                                       &received, 0))) {
        error = L"Windows SHA-256 provider unavailable.";
        return {};
    }

    // The hash object lives in this buffer, so it must outlive `hash`.
    auto hashObject = std::make_unique<UCHAR[]>(objectLength == 0 ? 1 : objectLength);
    HashHandle hash;
    if (!Succeeded(::BCryptCreateHash(provider.get(), hash.put(), hashObject.get(), objectLength,
                                      nullptr, 0, 0))) {
        error = L"Cannot create SHA-256 hash.";
        return {};
    }

    std::ifstream stream(path, std::ios::binary);
    if (!stream) {
        error = L"Cannot open file for SHA-256: " + path.wstring();
        return {};
    }

    // One buffer of at most 1 MiB per call, no larger than the file needs:
    // under Wine every 1 MiB allocation costs milliseconds, which a payload of
    // thousands of small files would pay again and again.
    std::error_code sizeError;
    const std::uintmax_t fileSize = std::filesystem::file_size(path, sizeError);
    const std::size_t bufferSize =
        sizeError || fileSize >= kChunkSize ? kChunkSize : static_cast<std::size_t>(fileSize) + 1;
    auto buffer = std::make_unique_for_overwrite<char[]>(bufferSize);
    for (;;) {
        stream.read(buffer.get(), static_cast<std::streamsize>(bufferSize));
        const std::streamsize count = stream.gcount();
        if (count > 0 &&
            !Succeeded(::BCryptHashData(hash.get(), reinterpret_cast<PUCHAR>(buffer.get()),
                                        static_cast<ULONG>(count), 0))) {
            error = L"SHA-256 processing failed.";
            return {};
        }
        if (!stream) {
            break;  // end of file, or a read error, which ends the loop alike
        }
    }

    UCHAR digest[32] = {};
    if (!Succeeded(::BCryptFinishHash(hash.get(), digest, sizeof(digest), 0))) {
        error = L"SHA-256 finalization failed.";
        return {};
    }

    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(64);
    for (const UCHAR byte : digest) {
        text.push_back(kHex[byte >> 4]);
        text.push_back(kHex[byte & 0x0F]);
    }
    return text;
}

}  // namespace velmo::distribution
