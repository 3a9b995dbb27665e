/*
 * Stages each output as a temporary file beside its target and renames them all at the end.
 * stage() checks the target, creates the file and hands its descriptor to the caller; commit()
 * flushes every file, then renames. The names of live temporary files sit in one registry shared
 * by all OutputFiles objects and the signal thread, and its mutex decides whether a rename or a
 * clean-up goes first.
 */
#include "tools/tessel-render/output_files.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

namespace fs = std::filesystem;

namespace zrv::render {
namespace {

struct Registry {
    std::mutex mutex;
    std::vector<std::string> temps;
};

Registry& registry() {
    static Registry r;
    return r;
}

void forget(const fs::path& temp) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    const auto it = std::find(r.temps.begin(), r.temps.end(), temp.string());
    if (it != r.temps.end()) r.temps.erase(it);
}

// umask can only be read by setting it, so it is swapped out and put back, once per process. A
// umask of 022 gives 0666 & ~022 = 0644.
mode_t createMode() {
    static const mode_t mode = [] {
        const mode_t mask = umask(0);
        umask(mask);
        return static_cast<mode_t>(0666 & ~mask);
    }();
    return mode;
}

// The file a write to path replaces: a symbolic link is followed, so writing through it replaces the
// file it names rather than the link.
fs::path resolve(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::absolute(path, ec);
    if (ec) p = path;
    if (fs::is_symlink(fs::symlink_status(p, ec))) {
        const auto real = fs::canonical(p, ec);
        if (!ec) p = real;
    }
    return p;
}

std::string shown(const fs::path& p) {
    return p.string();
}

} // namespace

// equivalent needs both files to exist and sees through hard links. Otherwise the paths are
// compared after resolving the part that exists, so a/../out.wav matches out.wav.
bool sameFile(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    if (fs::exists(a, ec) && fs::exists(b, ec)) {
        const bool same = fs::equivalent(a, b, ec);
        return !ec && same;
    }
    return fs::weakly_canonical(fs::absolute(a), ec) == fs::weakly_canonical(fs::absolute(b), ec);
}

void checkTarget(const std::string& path, const std::string& what) {
    const auto where = what + " " + path;
    if (path.empty()) throw OutputError(what + " is empty");
    const fs::path p = resolve(path);
    std::error_code ec;
    const auto status = fs::status(p, ec);
    if (fs::is_directory(status) || p.filename().empty() || p.filename() == "." || p.filename() == "..")
        throw OutputError(where + " is a directory; name a file");
    // The final rename would replace a device or pipe such as /dev/null with a plain file, so
    // these are refused.
    if (fs::exists(status) && !fs::is_regular_file(status))
        throw OutputError(where + " is not a regular file; it is left alone");
    const fs::path folder = p.parent_path();
    const auto folderStatus = fs::status(folder, ec);
    if (!fs::exists(folderStatus))
        throw OutputError(where + ": the folder " + shown(folder) + " does not exist");
    if (!fs::is_directory(folderStatus)) throw OutputError(where + ": " + shown(folder) + " is not a folder");
    if (::access(folder.c_str(), W_OK) != 0)
        throw OutputError(where + ": cannot write into " + shown(folder) + ": " + std::strerror(errno));
}

void removeTemporariesOnSignal() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    // sigwait needs the signals blocked. The watcher is an ordinary thread, so it may lock a mutex
    // and walk a vector, which a signal handler may not.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set] {
        int sig = 0;
        while (sigwait(&set, &sig) != 0) {
        }
        auto& r = registry();
        // Held until exit: a commit in progress finishes its renames first, and none starts after.
        r.mutex.lock();
        for (const auto& t : r.temps)
            ::unlink(t.c_str());
        // _exit runs no destructors and flushes no streams, so stdout is flushed by hand. SIGINT
        // (2) ends with status 130.
        std::fflush(stdout);
        ::_exit(128 + sig);
    }).detach();
}

OutputFiles::~OutputFiles() {
    for (auto& s : staged_) {
        if (s.fd >= 0) ::close(s.fd);
        if (!s.temp.empty()) {
            ::unlink(s.temp.c_str());
            forget(s.temp);
        }
    }
}

int OutputFiles::stage(const std::string& path, const std::string& what) {
    checkTarget(path, what);
    Staged s;
    s.target = resolve(path);
    s.what = what;
    std::string name = ".";
    name += s.target.filename().string();
    name += ".XXXXXX";
    // The same folder means the same file system, without which rename would fail.
    std::string temp = (s.target.parent_path() / name).string();
    {
        // Registered under the lock so that a signal between creation and registration cannot miss it.
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        // mkostemp writes the chosen name over the X's in temp, so temp is the real name only from
        // here on.
        s.fd = ::mkostemp(temp.data(), O_CLOEXEC);
        if (s.fd < 0) throw OutputError(what + " " + path + ": " + std::strerror(errno));
        r.temps.push_back(temp);
    }
    s.temp = temp;
    // mkstemp makes the file private; a replaced file keeps its permissions, a new one gets the usual ones.
    struct stat old {};
    ::fchmod(s.fd, ::stat(s.target.c_str(), &old) == 0 ? (old.st_mode & 07777) : createMode());
    staged_.push_back(std::move(s));
    return staged_.back().fd;
}

void OutputFiles::commit() {
    // All data is flushed before the first rename, so a write error leaves every old file
    // untouched. The lock is not held yet, so a slow flush does not hold up the signal thread.
    for (auto& s : staged_)
        if (::fsync(s.fd) != 0)
            throw OutputError("cannot write " + s.what + " " + shown(s.target) + ": " + std::strerror(errno));
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    for (auto& s : staged_) {
        if (::rename(s.temp.c_str(), s.target.c_str()) != 0)
            throw OutputError("cannot write " + s.what + " " + shown(s.target) + ": " + std::strerror(errno));
        const auto it = std::find(r.temps.begin(), r.temps.end(), s.temp.string());
        if (it != r.temps.end()) r.temps.erase(it);
        // An empty temp and an fd of -1 tell the destructor to leave this entry alone; if a later
        // rename throws, it still removes the rest.
        s.temp.clear();
        ::close(s.fd);
        s.fd = -1;
    }
}

} // namespace zrv::render
