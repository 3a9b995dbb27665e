/*
 * Finds the bundle that a loaded image belongs to, looks up resource files inside it, and counts
 * references to bundle handles. The path lookup runs from an address through the loader's file
 * name to the bundle's root, which Bundle stores and urlForResource extends. The counts are
 * separate from this: a table in this module, guarded by one mutex, that does not touch the
 * handles themselves.
 */
#include "platform/bundle.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace zrv::platform {
namespace {

// An entry exists only while its count is at least 1, and each handle has at most one entry.
struct Retained {
    BundleRef ref;
    long count;
};

std::mutex& tableMutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<Retained>& table() {
    static std::vector<Retained> entries;
    return entries;
}

// Strips one trailing path component; false when there is none left.
bool parent(std::string& path) {
    // A slash at the start is refused too, so "/a/b" becomes "/a" and stops there; the path never
    // shrinks to an empty string.
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return false;
    path.resize(slash);
    return true;
}

std::string lastComponent(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

bool retainBundle(BundleRef ref) noexcept {
    if (ref == nullptr) return false;
    // Adding an entry can run out of memory; that becomes false, and the handle is then not
    // counted.
    try {
        std::lock_guard lock(tableMutex());
        for (auto& entry : table()) {
            if (entry.ref == ref) {
                ++entry.count;
                return true;
            }
        }
        table().push_back({ref, 1});
        return true;
    } catch (...) {
        return false;
    }
}

void releaseBundle(BundleRef ref) noexcept {
    std::lock_guard lock(tableMutex());
    auto& entries = table();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].ref == ref) {
            // The last release removes the entry, so bundleRetainCount returns 0 as for a handle
            // never retained. A release without an entry changes nothing.
            if (--entries[i].count <= 0) entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}

long bundleRetainCount(BundleRef ref) noexcept {
    std::lock_guard lock(tableMutex());
    for (const auto& entry : table())
        if (entry.ref == ref) return entry.count;
    return 0;
}

bool bundlePathOfImage(const void* address, char* out, std::size_t capacity) noexcept {
    if (out == nullptr || capacity == 0) return false;
    out[0] = '\0';
    try {
        Dl_info info{};
        if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fname == nullptr ||
            info.dli_fname[0] == '\0')
            return false;
        // The loader records the name the image was opened with, which may be relative.
        std::string path;
        // With a null buffer realpath allocates the result, which has to be freed here. If it
        // fails, the loader's name is used as it is.
        if (char* resolved = realpath(info.dli_fname, nullptr)) {
            path = resolved;
            std::free(resolved);
        } else {
            path = info.dli_fname;
        }
        std::string root = path;
        // Works on a copy, so path changes only when all steps succeed:
        // "/p/X.vst3/Contents/MacOS/X" loses two components, the last is then "Contents", and the
        // third step leaves "/p/X.vst3". Any other layout keeps the image's own path.
        if (parent(root) && parent(root) && lastComponent(root) == "Contents" && parent(root))
            path = std::move(root);
        // The extra byte is for the terminator. A path that does not fit is not cut short: out
        // stays empty.
        if (path.size() + 1 > capacity) return false;
        std::memcpy(out, path.c_str(), path.size() + 1);
        return true;
    } catch (...) {
        out[0] = '\0';
        return false;
    }
}

std::optional<Bundle> Bundle::containing(const void* address) noexcept {
    try {
        std::string path(PATH_MAX + 1, '\0');
        if (!bundlePathOfImage(address, path.data(), path.size())) return std::nullopt;
        // Cuts the buffer down to the text before its terminator.
        path.resize(std::strlen(path.c_str()));
        return Bundle(std::move(path));
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<Bundle> Bundle::ofModule() noexcept {
    // A function defined here serves as the address, so the result is the bundle this code was
    // linked into.
    return containing(reinterpret_cast<const void*>(&bundlePathOfImage));
}

std::optional<std::string> Bundle::urlForResource(std::string_view name, std::string_view extension,
                                                  std::string_view subdirectory) const noexcept {
    if (name.empty() || path_.empty()) return std::nullopt;
    try {
        std::string file = path_;
        file += "/Contents/Resources/";
        if (!subdirectory.empty()) {
            file += subdirectory;
            file += '/';
        }
        file += name;
        if (!extension.empty()) {
            file += '.';
            file += extension;
        }
        struct stat info {};
        // Only an existing regular file counts; a directory of that name gives no result.
        if (stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
        return file;
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace zrv::platform
