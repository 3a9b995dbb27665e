// Stand-in for the operating system's bundle object. The host hands the module an opaque reference to the
// loaded bundle; the module retains it while it is in use and finds its own files from the loaded image.
// Thread-safe, never throws, allocates only when a reference is first retained.
#pragma once

#include <cstddef>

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

} // namespace zrv::platform
