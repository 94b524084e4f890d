#include "platform/textfiles/textfile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/errors.h"
#include "platform/format.h"

namespace platform {

namespace {

constexpr std::size_t BufferSize = 64 * 1024;
constexpr std::size_t Lookahead = 4;  // the longest UTF-8 sequence; covers CR LF too
constexpr const char Replacement[] = "\xEF\xBF\xBD";

int errorOf(int err) {
    switch (err) {
        case ENOENT:
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return ErrNotFound;
        case EACCES:
        case EPERM:
        case EWOULDBLOCK:
            return ErrAccessDenied;
        case EISDIR:
            return ErrNotAFile;
        default:
            return ErrFileSystem;
    }
}

// Length of the UTF-8 character at p (n bytes available) that is text, 0 for
// none: C1 control characters are not text either.
std::size_t textLength(const unsigned char* p, std::size_t n) {
    const Utf8Character c = decodeUtf8(std::string_view(reinterpret_cast<const char*>(p), n), 0);
    return c.code < 0xA0 ? 0 : static_cast<std::size_t>(c.length);
}

}  // namespace

TextFile::TextFile(const TextField& name) : name_(name) {}

TextFile::~TextFile() {
    if (fd_ >= 0) ::close(fd_);
}

void TextFile::open(int accessMode) {
    if (fd_ >= 0) return setError(ErrAlreadyOpen);
    const std::string path = clip(name_.str());
    if (path.empty()) return setError(ErrNotFound);
    // Not blocking, so that a FIFO cannot hang the open; it is refused below.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return setError(errorOf(errno));
    struct stat st {};
    const int failure = fstat(fd, &st) != 0   ? errorOf(errno)
                        : S_ISREG(st.st_mode) ? 0
                                              : ErrNotAFile;
    if (failure) {
        ::close(fd);
        return setError(failure);
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Sharing by flock: Linux locks are advisory, so this refuses only openers
    // that ask for a lock too (another copy of this program, tools that use
    // flock). A program that writes without asking is not stopped; reading
    // then goes on over whatever the file holds at that moment.
    const int sharing = accessMode & 0xF0;
    const int lock = sharing == 0x10 ? LOCK_EX : sharing == 0x20 ? LOCK_SH : 0;
    if (lock && flock(fd, lock | LOCK_NB) != 0) {
        const int code = errorOf(errno);
        ::close(fd);
        return setError(code);
    }
    fd_ = fd;
    size_ = st.st_size;
    buffer_.resize(BufferSize);
    pos_ = end_ = 0;
    atEnd_ = false;
    lineBytes_ = 0;
    clearError();
}

void TextFile::close() {
    if (fd_ < 0) return setError(ErrNotOpen);
    ::close(fd_);
    fd_ = -1;
    buffer_.clear();
    buffer_.shrink_to_fit();
    pos_ = end_ = 0;
    clearError();
}

void TextFile::set() {
    if (fd_ < 0) return setError(ErrNotOpen);
    if (lseek(fd_, 0, SEEK_SET) < 0) return setError(errorOf(errno));
    pos_ = end_ = 0;
    atEnd_ = false;
    clearError();
}

bool TextFile::fill() {
    if (end_ - pos_ >= Lookahead || atEnd_) return true;
    std::memmove(buffer_.data(), buffer_.data() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
    while (end_ < Lookahead) {
        const ssize_t got = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) {
            atEnd_ = true;
            break;
        }
        end_ += static_cast<std::size_t>(got);
    }
    return true;
}

void TextFile::next() {
    if (fd_ < 0) return setError(ErrNotOpen);
    std::string line;
    int chars = 0;
    std::int32_t taken = 0;
    for (;;) {
        if (!fill()) return setError(errorOf(errno));
        const std::size_t available = end_ - pos_;
        if (available == 0) {
            if (taken == 0) return setError(ErrNoRow);
            break;
        }
        const auto* p = reinterpret_cast<const unsigned char*>(buffer_.data() + pos_);
        // The line end goes with the line, also after a full record.
        std::size_t step = 0;
        if (p[0] == '\n') step = 1;
        if (p[0] == '\r' && available >= 2 && p[1] == '\n') step = 2;
        if (step) {
            pos_ += step;
            taken += static_cast<std::int32_t>(step);
            break;
        }
        if (chars == LineSize) break;
        step = 1;
        if (p[0] == '\t') {
            const int blanks = std::min(8 - chars % 8, LineSize - chars);
            line.append(static_cast<std::size_t>(blanks), ' ');
            chars += blanks;
        } else if (p[0] >= 0x20 && p[0] < 0x7F) {
            line += static_cast<char>(p[0]);
            ++chars;
        } else if (const std::size_t len = p[0] >= 0x80 ? textLength(p, available) : 0) {
            line.append(reinterpret_cast<const char*>(p), len);
            step = len;
            ++chars;
        } else {
            line += Replacement;
            ++chars;
        }
        pos_ += step;
        taken += static_cast<std::int32_t>(step);
    }
    Line = line;
    lineBytes_ = taken;
    clearError();
}

}  // namespace platform
