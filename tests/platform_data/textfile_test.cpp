/*
 * Checks how a TextFile reads real files: how bytes are split into lines, how bytes that are no
 * text are replaced, which error an open reports and whom its lock keeps out. Each test has a
 * temporary directory of its own, puts bytes there with write and passes the path on through a
 * Text<80>. The outcome of each step is read from errorCode, so it must be checked before the next
 * file call replaces it. A full read is open, set, then next until ErrNoRow.
 */
#include "platform/textfiles/textfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/errors.h"

using namespace platform;

namespace {

const std::string Bad = "\xEF\xBF\xBD";  // U+FFFD

class TextFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X in place, so dir holds the template first and the real
        // directory name afterwards.
        dir = ::testing::TempDir() + "textfile-XXXXXX";
        ASSERT_NE(mkdtemp(dir.data()), nullptr);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string write(const std::string& bytes, const std::string& file = "t.txt") {
        const std::string path = dir + "/" + file;
        // The unnamed stream closes at the end of this statement, so the bytes are on disk before
        // the path is returned. Binary mode keeps CR LF and NUL as given, and a second write to
        // the same name replaces the first.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // Every line of the file, checking that the byte counts add up to its size.
    std::vector<std::string> readAll(const std::string& path) {
        Text<80> name(path);
        TextFile file(name);
        file.open();
        EXPECT_EQ(errorCode(), NoError);
        std::vector<std::string> lines;
        std::int64_t counted = 0;
        // The line is stored in the loop's last clause, which the break skips, so a failed next
        // adds nothing. The limit ends the loop if no error ever comes; errorCode is then still
        // NoError and the check for ErrNoRow fails.
        for (file.set(); lines.size() < 100000; lines.push_back(file.Line.str())) {
            file.next();
            if (errorCode() != NoError) break;
            // lineBytes includes the line end and counts bytes before replacement:
            // "one\r\ntwo\r\n" must add up to 10 although the lines hold 6 characters.
            counted += file.lineBytes();
        }
        EXPECT_EQ(errorCode(), ErrNoRow);
        EXPECT_EQ(counted, file.size());
        EXPECT_EQ(file.size(), static_cast<std::int64_t>(std::filesystem::file_size(path)));
        file.close();
        return lines;
    }

    std::string dir;
};

TEST_F(TextFileTest, LinesAsRead) {
    // A longer line comes in pieces of at most 255 characters, not bytes: 1000 gives 255 + 255 +
    // 255 + 235, while 254 x and a two-byte character still fit together.
    const std::string x255(255, 'x');
    // A tab fills up to the next multiple of eight columns, so seven spaces follow "a". Each
    // undecodable byte gives one Bad: FF and C3 one each, ED A0 80 three.
    const struct {
        const char* what;
        std::string bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"ordinary", "one\ntwo\n", {"one", "two"}},
        {"CR LF", "one\r\ntwo\r\n", {"one", "two"}},
        {"no final line end", "one\ntwo", {"one", "two"}},
        {"empty", "", {}},
        {"blank lines", "a\n\n\nb\n", {"a", "", "", "b"}},
        {"1000 characters",
         std::string(1000, 'x') + "\n",
         {x255, x255, x255, std::string(235, 'x')}},
        {"255 characters, then the line end", x255 + "\r\nz", {x255, "z"}},
        {"a character of two bytes at the cut",
         std::string(254, 'x') + "\xC3\xA9\xC3\xA9\n",
         {std::string(254, 'x') + "\xC3\xA9", "\xC3\xA9"}},
        {"NUL bytes", std::string("a\0b\0\n", 5), {"a" + Bad + "b" + Bad}},
        {"invalid UTF-8",
         "caf\xC3\xA9 \xFF\xC3(\xED\xA0\x80\n",
         {"caf\xC3\xA9 " + Bad + Bad + "(" + Bad + Bad + Bad}},
        {"a sequence cut by the end of the file", "ab\xE2\x82", {"ab" + Bad + Bad}},
        {"a tab", "a\tb\n\t\n", {"a       b", "        "}},
        {"a CR alone", "a\rb\n", {"a" + Bad + "b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(readAll(write(c.bytes)), c.lines);
    }
}

TEST_F(TextFileTest, BinaryFileLoadsInBoundedRecords) {
    std::string bytes;
    // Because 7 is odd, b * 7 + round takes each of the 256 byte values once per round, giving 64
    // * 256 = 16384 bytes in shifting order.
    for (int round = 0; round < 64; ++round)
        for (int b = 255; b >= 0; --b) bytes += static_cast<char>(b * 7 + round);
    const auto lines = readAll(write(bytes));
    EXPECT_FALSE(lines.empty());
    for (const std::string& line : lines) EXPECT_LE(characterCount(line), TextFile::LineSize);
}

TEST_F(TextFileTest, OpenFailuresAndTheirTexts) {
    write("text\n", "locked.txt");
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
    const struct {
        const char* what;
        std::string name;
        int code;
        const char* text;
    } cases[] = {
        {"missing file", dir + "/missing.txt", ErrNotFound, "File not found"},
        {"missing directory on the way", dir + "/none/t.txt", ErrNotFound, "File not found"},
        {"blank name", "   ", ErrNotFound, "File not found"},
        {"a directory", dir, ErrNotAFile, "Not a file"},
        {"a FIFO, which must not hang the open", dir + "/fifo", ErrNotAFile, "Not a file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Text<80> name(c.name);
        TextFile file(name);
        file.open();
        EXPECT_EQ(errorCode(), c.code);
        EXPECT_EQ(errorMessage(), c.text);
        EXPECT_FALSE(file.isOpen());
    }
}

TEST_F(TextFileTest, NoPermission) {
    const std::string path = write("secret\n");
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    // mkdtemp leaves the directory to its owner alone. The child must be able to pass through it,
    // so that the refusal comes from the file's own mode.
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    Text<80> name(path);
    auto attempt = [&] {
        TextFile file(name);
        file.open();
        return errorCode();
    };
    if (geteuid() != 0) {
        EXPECT_EQ(attempt(), ErrAccessDenied);
        EXPECT_EQ(errorMessage(), "Access denied");
        return;
    }
    // Root reads every file: try as nobody in a child.
    const pid_t child = fork();
    if (child == 0) {
        // The group goes first, since after setuid the process may no longer change it. _exit
        // carries the error code out as the status without running the parent's exit handlers in
        // the child.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(99);
        _exit(attempt());
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), ErrAccessDenied);
}

TEST_F(TextFileTest, ReadOnlyDenyAllRefusesOtherLockingOpenersUntilClosed) {
    const std::string path = write("one\ntwo\n");
    Text<80> name(path);
    TextFile first(name), second(name);
    first.open(ReadOnlyDenyAll);
    ASSERT_EQ(errorCode(), NoError);
    first.open(ReadOnlyDenyAll);
    EXPECT_EQ(errorCode(), ErrAlreadyOpen);

    second.open(ReadOnlyDenyAll);
    EXPECT_EQ(errorCode(), ErrAccessDenied);
    // A writer elsewhere that asks for its lock is refused while we read.
    const int writer = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    EXPECT_NE(flock(writer, LOCK_EX | LOCK_NB), 0);

    first.next();
    first.next();
    EXPECT_EQ(first.Line.str(), "two");
    first.set();
    first.next();
    EXPECT_EQ(first.Line.str(), "one");
    first.close();
    EXPECT_EQ(errorCode(), NoError);

    EXPECT_EQ(flock(writer, LOCK_EX | LOCK_NB), 0);
    // Now the roles are turned round: the writer's exclusive lock refuses the reader, until
    // closing the descriptor releases it.
    second.open(ReadOnlyDenyAll);
    EXPECT_EQ(errorCode(), ErrAccessDenied);
    ::close(writer);
    second.open(ReadOnlyDenyAll);
    EXPECT_EQ(errorCode(), NoError);
    second.next();
    EXPECT_EQ(second.Line.str(), "one");
}

TEST_F(TextFileTest, ReadingAClosedFileFails) {
    Text<80> name(write("one\n"));
    TextFile file(name);
    file.next();
    EXPECT_EQ(errorCode(), ErrNotOpen);
    file.close();
    EXPECT_EQ(errorCode(), ErrNotOpen);
}

}  // namespace
