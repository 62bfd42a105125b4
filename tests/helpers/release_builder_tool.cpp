// ReleaseBuilder.exe: publishes a game release into a feed folder for scripts.
//   ReleaseBuilder.exe --feed-root <folder> --version <A.B.C.D> --revision <R>
//       [--channel <name>] [--file <path>=<text>]... [--notes <text>]
//       [--signature-mode <mode>] [--feed-is-manifest]
// Prints the package, its size and SHA-256, the manifest and the feed document.
#include <windows.h>

#include <cstdio>
#include <string>

#include "distribution/text.h"
#include "distribution/version.h"
#include "tests/support/release_builder.h"

namespace dist = velmo::distribution;

namespace {

// Prints the synopsis to stderr and returns 2, so every wrong command line leaves wmain with exit
// code 2.
int Usage() {
    std::fputs(
        "usage: ReleaseBuilder --feed-root <folder> --version <A.B.C.D> --revision <R> [--channel <name>]\n"
        "       [--file <path>=<text>]... [--notes <text>] [--signature-mode <mode>] [--feed-is-manifest]\n",
        stderr);
    return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    velmo::test::GameRelease release;
    std::wstring feedRoot;
    bool haveVersion = false;
    // Each option except --feed-is-manifest takes the next argument as its value. An unknown
    // option, or a value-taking option with nothing after it, ends in Usage.
    for (int i = 1; i < argc; ++i) {
        const std::wstring option = argv[i];
        const bool hasValue = i + 1 < argc;
        if (option == L"--feed-is-manifest") {
            // This is the only option without a value; it clears feedNamesManifest.
            release.feedNamesManifest = false;
            continue;
        }
        if (!hasValue) {
            return Usage();
        }
        const std::wstring value = argv[++i];
        if (option == L"--feed-root") {
            feedRoot = value;
        } else if (option == L"--version") {
            const auto version = dist::ParseGameVersion(value);
            if (!version) {
                return Usage();
            }
            release.gameVersion = *version;
            haveVersion = true;
        } else if (option == L"--revision") {
            // wcstoul reads digits up to the first non-digit, so "7x" gives revision 7.
            release.packageRevision = static_cast<std::uint32_t>(std::wcstoul(value.c_str(), nullptr, 10));
        } else if (option == L"--channel") {
            release.channel = dist::WideToUtf8(value);
        } else if (option == L"--notes") {
            release.notes = dist::WideToUtf8(value);
        } else if (option == L"--signature-mode") {
            release.signatureMode = dist::WideToUtf8(value);
        } else if (option == L"--file") {
            // The path is everything before the first '=' and the text is everything after it, so
            // "a=b=c" writes "b=c" into a. A missing '=' or a leading one (empty path) is a usage
            // error.
            const std::size_t equals = value.find(L'=');
            if (equals == std::wstring::npos || equals == 0) {
                return Usage();
            }
            release.files.emplace_back(dist::WideToUtf8(value.substr(0, equals)),
                                       dist::WideToUtf8(value.substr(equals + 1)));
        } else {
            return Usage();
        }
    }
    // Only --feed-root and --version are required; every other field keeps GameRelease's default.
    if (feedRoot.empty() || !haveVersion) {
        return Usage();
    }
    std::wstring error;
    // On failure PublishGameRelease fills error, which is printed to stderr with exit code 1,
    // apart from the code 2 for usage errors.
    const auto published = velmo::test::PublishGameRelease(feedRoot, release, error);
    if (!published) {
        std::fprintf(stderr, "ReleaseBuilder: %s\n", dist::WideToUtf8(error).c_str());
        return 1;
    }
    // One labelled line per field, with each path converted to UTF-8, so scripts can pick out the
    // values they need.
    std::printf("package %s\nsize %llu\nsha256 %s\nmanifest %s\nfeed %s\n",
                dist::WideToUtf8(published->package.native()).c_str(),
                static_cast<unsigned long long>(published->fields.packageSize),
                published->fields.sha256.c_str(), dist::WideToUtf8(published->manifest.native()).c_str(),
                dist::WideToUtf8(published->feed.native()).c_str());
    return 0;
}
