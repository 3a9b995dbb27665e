// Stand-in for the operating system's bundle object. The host hands the module an opaque reference to the
// loaded bundle; the module retains it while it is in use and finds its own files from the loaded image.
// Thread-safe, never throws, allocates only when a reference is first retained.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zrv::platform {

using BundleRef = const void*;

// Counted references. retainBundle answers false for a null reference or when the count cannot be
// recorded; releaseBundle of a reference that is not retained does nothing.
bool retainBundle(BundleRef ref) noexcept;
void releaseBundle(BundleRef ref) noexcept;
long bundleRetainCount(BundleRef ref) noexcept;

// File-system path of the bundle whose loaded image contains `address` (found with dladdr): for an image
// at <root>/Contents/<arch>/<name> the bundle directory <root>, otherwise the image file itself. Writes a
// zero-terminated path; false (and an empty text when capacity allows) when the image is unknown or the
// path does not fit.
bool bundlePathOfImage(const void* address, char* out, std::size_t capacity) noexcept;

// A bundle directory on disk, for finding the files it carries (<root>/Contents/Resources/...). Plain value;
// any thread. Lookups touch the file system and allocate.
class Bundle {
public:
    explicit Bundle(std::string directory) : path_(std::move(directory)) {}

    // The bundle of the loaded image that contains `address`; nothing when it is unknown.
    static std::optional<Bundle> containing(const void* address) noexcept;
    // The bundle of the module this code is linked into (a test executable answers its own file).
    static std::optional<Bundle> ofModule() noexcept;

    const std::string& path() const noexcept { return path_; }

    // The file <root>/Contents/Resources/<subdirectory>/<name>.<extension> (no subdirectory level when
    // `subdirectory` is empty) when it exists as a regular file or a link to one; nothing otherwise.
    std::optional<std::string> urlForResource(std::string_view name, std::string_view extension,
                                              std::string_view subdirectory) const noexcept;

private:
    std::string path_;
};

} // namespace zrv::platform
