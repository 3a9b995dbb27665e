// The files a render writes, made all-or-nothing: every target is checked before any work starts, written
// under a hidden temporary name beside it, and renamed into place only when the whole render succeeded.
// Temporary files left by a failure, an exception or SIGINT/SIGTERM are removed. Any thread; the set of
// live temporary files is shared process-wide so the signal watcher can remove them.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace zrv::render {

struct OutputError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// True when a and b name the same file, also through other spellings, hard links or symbolic links.
bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// Throws OutputError naming `what` ("OUTPUT", "--plot", ...) when path cannot take a new file: it is a
// directory, its folder is missing or not writable.
void checkTarget(const std::string& path, const std::string& what);

// Blocks SIGINT and SIGTERM in the calling thread (and every thread it starts later) and hands them to a
// watcher thread that removes every live temporary file and exits with 128 + the signal number.
// Call once from main before starting threads.
void removeTemporariesOnSignal();

class OutputFiles {
public:
    OutputFiles() = default;
    ~OutputFiles(); // removes what was not committed
    OutputFiles(const OutputFiles&) = delete;
    OutputFiles& operator=(const OutputFiles&) = delete;

    // Creates the temporary file for path (checked as checkTarget does) and returns its descriptor,
    // open for reading and writing until commit() or destruction.
    int stage(const std::string& path, const std::string& what);
    // Renames every staged file into place, in staging order.
    void commit();

private:
    struct Staged {
        std::filesystem::path target, temp;
        std::string what;
        int fd = -1;
    };
    std::vector<Staged> staged_;
};

} // namespace zrv::render
