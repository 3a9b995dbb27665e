// Runs the built tessel-snapshot binary and reads back what it writes.
#include "platform/graphics/image.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

// gtest builds a fresh fixture for each test. The process id in the directory name keeps test
// processes that run at the same time apart, and tests in one process can reuse the name because
// TearDown() has removed the directory by then.
class SnapshotTool : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("tessel-snapshot-test-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Joins words into a command line; paths are quoted.
    static std::string line(std::initializer_list<std::string> words) {
        std::string out;
        for (const auto& w : words) {
            if (!out.empty()) out.append(" ");
            out.append(w);
        }
        return out;
    }
    std::string path(const char* name) const {
        // The single quotes keep the shell from splitting or expanding the path, so neither the
        // temporary directory nor the name may contain a single quote.
        std::string quoted("'");
        quoted.append((dir / name).string()).append("'");
        return quoted;
    }

    // Returns the tool's exit code as the shell passes it on, or -1 when the shell itself did not
    // exit normally. No test expects -1, so such an end shows up as a mismatch.
    int run(const std::string& args) const {
        std::string command("'");
        command.append(TESSEL_SNAPSHOT).append("' ").append(args).append(" >/dev/null 2>&1");
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string file(const char* name) const { return (dir / name).string(); }
    // A file that cannot be opened reads as an empty string, so comparing with "" does not show
    // that the file exists.
    std::string read(const char* name) const {
        std::ifstream in(file(name));
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Runs with standard output and error kept in the files "out" and "err".
    int runKeeping(const std::string& args) const {
        std::string command("'");
        command.append(TESSEL_SNAPSHOT).append("' ").append(args);
        // Each ">" truncates its file, so a test can call this repeatedly and read back just the
        // latest run.
        command.append(" >").append(path("out")).append(" 2>").append(path("err"));
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    fs::path dir;
};

TEST_F(SnapshotTool, WritesTheFaceAtEitherScale) {
    // ASSERT rather than EXPECT, since the checks below need both pictures on disk.
    ASSERT_EQ(run(line({"--value 0.7", path("one.png")})), 0);
    ASSERT_EQ(run(line({"--scale 2 --off --pressed --hide-value --value 0.1", path("two.png")})), 0);
    const auto one = zrv::platform::Image::readPng(file("one.png"));
    const auto two = zrv::platform::Image::readPng(file("two.png"));
    ASSERT_TRUE(one);
    ASSERT_TRUE(two);
    // The face is 262 by 221 at the default scale, and --scale 2 doubles both sides to 524 by 442.
    EXPECT_EQ(one.width(), 262);
    EXPECT_EQ(one.height(), 221);
    EXPECT_EQ(two.width(), 524);
    EXPECT_EQ(two.height(), 442);
}

TEST_F(SnapshotTool, RefusesBadArgumentsAndMissingArtwork) {
    // Status 2 stands for a command line the tool cannot accept, 1 for a well-formed one whose
    // bundle or output directory does not exist.
    const struct {
        std::string args;
        int exitCode;
    } cases[] = {
        {"", 2},
        {line({"--scale 3", path("x.png")}), 2},
        {line({"--value nope", path("x.png")}), 2},
        {line({"--frobnicate", path("x.png")}), 2},
        {line({"--bundle", path("no-bundle"), path("x.png")}), 1},
        {path("missing-dir/x.png"), 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run(c.args), c.exitCode) << c.args;
    // One check after the loop is enough, because the refused runs that name an output in the test
    // directory share x.png.
    EXPECT_FALSE(fs::exists(file("x.png")));
}

TEST_F(SnapshotTool, HelpAndVersionGoToStandardOutput) {
    for (const char* help : {"--help", "-h"}) {
        EXPECT_EQ(runKeeping(help), 0) << help;
        // rfind() with position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(read("out").rfind("usage: tessel-snapshot", 0), 0u) << help;
        EXPECT_EQ(read("err"), "") << help;
    }
    EXPECT_EQ(runKeeping("--version"), 0);
    EXPECT_EQ(read("out"), "tessel-snapshot " ZRV_TEST_VERSION "\n");
    EXPECT_EQ(read("err"), "");
    // A usage error still goes to standard error with status 2.
    EXPECT_EQ(runKeeping("--frobnicate"), 2);
    EXPECT_EQ(read("out"), "");
    EXPECT_EQ(read("err").rfind("usage: tessel-snapshot", 0), 0u);
}

} // namespace
