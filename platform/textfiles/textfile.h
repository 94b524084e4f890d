#pragma once

#include <cstdint>
#include <vector>

#include "platform/fields.h"
#include "platform/tables/table.h"

// Text files read line by line into a record of 255 characters. Every
// operation sets the running strand's error state (errors.h).
namespace platform {

class TextFile {
public:
    static constexpr int LineSize = 255;

    // The name is read from `name` (without its trailing blanks, relative to
    // the current directory) each time the file is opened.
    explicit TextFile(const TextField& name);
    ~TextFile();
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;

    // The record: the line last read, as UTF-8 without its line end.
    Text<LineSize> Line;

    // Only regular files open. Access modes in the DOS numbering: the file is
    // only ever read, the sharing part is honoured as far as the platform can.
    void open(int accessMode = ReadOnlyDenyAll);
    void close();
    bool isOpen() const { return fd_ >= 0; }

    std::int64_t size() const { return size_; }  // in bytes, taken at open
    void set();                                  // the next read returns the first line
    // The next line into Line; ErrNoRow after the last one. A line of more
    // than 255 characters goes on in the next record; a tab advances to the
    // next multiple of eight; NUL and other control characters and bytes that
    // are not UTF-8 each read as U+FFFD.
    void next();
    // Bytes of the file the last read took, its line end included, so that
    // the counts of all reads add up to the size of the file.
    std::int32_t lineBytes() const { return lineBytes_; }

private:
    bool fill();  // at least a few bytes ahead unless the file ends; false on a read error

    const TextField& name_;
    int fd_ = -1;
    std::int64_t size_ = 0;
    std::int32_t lineBytes_ = 0;
    std::vector<char> buffer_;
    std::size_t pos_ = 0, end_ = 0;
    bool atEnd_ = false;
};

}  // namespace platform
