#include "distribution/sha256.h"

#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include <fstream>
#include <memory>
#include <span>
#include <system_error>
#include <utility>

#include "distribution/unique_handle.h"

namespace velmo::distribution {
namespace {

constexpr std::size_t kChunkSize = 1024 * 1024;

BCRYPT_HANDLE NoBCryptHandle() { return nullptr; }
void CloseAlgorithmProvider(BCRYPT_ALG_HANDLE handle) { ::BCryptCloseAlgorithmProvider(handle, 0); }
void DestroyHash(BCRYPT_HASH_HANDLE handle) { ::BCryptDestroyHash(handle); }

using AlgorithmProvider = UniqueOwner<BCRYPT_ALG_HANDLE, &NoBCryptHandle, &CloseAlgorithmProvider>;
using HashHandle = UniqueOwner<BCRYPT_HASH_HANDLE, &NoBCryptHandle, &DestroyHash>;

bool Succeeded(NTSTATUS status) { return status >= 0; }

// Opens the SHA-256 provider and reads the size its hash objects need.
bool OpenProvider(AlgorithmProvider& provider, DWORD& objectLength, std::wstring& error) {
    ULONG received = 0;
    BCRYPT_ALG_HANDLE opened = nullptr;
    const bool open = Succeeded(::BCryptOpenAlgorithmProvider(&opened, BCRYPT_SHA256_ALGORITHM, nullptr, 0));
    provider.reset(opened);
    if (!open || !Succeeded(::BCryptGetProperty(provider.get(), BCRYPT_OBJECT_LENGTH,
                                                reinterpret_cast<PUCHAR>(&objectLength), sizeof(objectLength),
                                                &received, 0))) {
        error = L"Windows SHA-256 provider unavailable.";
        return false;
    }
    return true;
}

std::string HexDigest(const UCHAR (&digest)[32]) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(64);
    for (const UCHAR byte : digest) {
        text.push_back(kHex[byte >> 4]);
        text.push_back(kHex[byte & 0x0F]);
    }
    return text;
}

// One file through a fresh hash made in `hashObject` on `provider`, read in
// chunks of `buffer`'s size. Empty with `error` replaced on failure, and
// empty with `error` untouched when `keepGoing` asks to stop.
std::string HashFile(BCRYPT_ALG_HANDLE provider, std::span<UCHAR> hashObject,
                     const std::filesystem::path& path, std::span<char> buffer,
                     const std::function<bool()>& keepGoing, std::wstring& error) {
    const auto stopped = [&keepGoing]() { return keepGoing && !keepGoing(); };
    // The hash lives in `hashObject`, which the caller keeps beyond it.
    BCRYPT_HASH_HANDLE created = nullptr;
    const bool made = Succeeded(::BCryptCreateHash(provider, &created, hashObject.data(),
                                                   static_cast<ULONG>(hashObject.size()), nullptr, 0, 0));
    HashHandle hash(created);
    if (!made) {
        error = L"Cannot create SHA-256 hash.";
        return {};
    }
    if (stopped()) {
        return {};
    }
    std::ifstream stream(path, std::ios::binary);
    if (!stream) {
        error = L"Cannot open file for SHA-256: " + path.wstring();
        return {};
    }
    for (;;) {
        stream.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const std::streamsize count = stream.gcount();
        if (count > 0 && !Succeeded(::BCryptHashData(hash.get(), reinterpret_cast<PUCHAR>(buffer.data()),
                                                     static_cast<ULONG>(count), 0))) {
            error = L"SHA-256 processing failed.";
            return {};
        }
        if (!stream) {
            break;  // end of file, or a read error, which ends the loop alike
        }
        if (stopped()) {
            return {};
        }
    }

    UCHAR digest[32] = {};
    if (!Succeeded(::BCryptFinishHash(hash.get(), digest, sizeof(digest), 0))) {
        error = L"SHA-256 finalization failed.";
        return {};
    }
    return HexDigest(digest);
}

}  // namespace

std::string ComputeFileSha256(const std::filesystem::path& path, std::wstring& error) {
    AlgorithmProvider provider;
    DWORD objectLength = 0;
    if (!OpenProvider(provider, objectLength, error)) {
        return {};
    }
    auto hashObject = std::make_unique<UCHAR[]>(objectLength == 0 ? 1 : objectLength);

    // One buffer of at most 1 MiB per call, no larger than the file needs:
    // under Wine every 1 MiB allocation costs milliseconds, which a payload of
    // thousands of small files would pay again and again.
    std::error_code sizeError;
    const std::uintmax_t fileSize = std::filesystem::file_size(path, sizeError);
    const std::size_t bufferSize =
        sizeError || fileSize >= kChunkSize ? kChunkSize : static_cast<std::size_t>(fileSize) + 1;
    auto buffer = std::make_unique_for_overwrite<char[]>(bufferSize);
    return HashFile(provider.get(), {hashObject.get(), objectLength}, path, {buffer.get(), bufferSize}, {},
                    error);
}

// Declared in this order so that the provider outlives the hash object.
struct Sha256FileHasher::State {
    AlgorithmProvider provider;
    bool providerOpen = false;
    std::wstring providerError;
    DWORD objectLength = 0;
    std::unique_ptr<UCHAR[]> hashObject;
    std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(kChunkSize);
};

Sha256FileHasher::Sha256FileHasher() : state_(std::make_unique<State>()) {
    state_->providerOpen = OpenProvider(state_->provider, state_->objectLength, state_->providerError);
    if (state_->providerOpen) {
        state_->hashObject = std::make_unique<UCHAR[]>(state_->objectLength == 0 ? 1 : state_->objectLength);
    }
}

Sha256FileHasher::~Sha256FileHasher() = default;

std::string Sha256FileHasher::Compute(const std::filesystem::path& path,
                                      const std::function<bool()>& keepGoing, std::wstring& error) {
    if (!state_->providerOpen) {
        error = state_->providerError;
        return {};
    }
    return HashFile(state_->provider.get(), {state_->hashObject.get(), state_->objectLength}, path,
                    {state_->buffer.get(), kChunkSize}, keepGoing, error);
}

}  // namespace velmo::distribution
