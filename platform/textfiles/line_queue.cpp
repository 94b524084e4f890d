/*
 * Packs texts into fixed-size blocks and finds each by number through a span of block, offset and
 * length. add() and get() work through buffer and move the current entry; entryFields() touches
 * neither.
 */
#include "platform/textfiles/line_queue.h"

#include <algorithm>
#include <cstring>

#include "platform/errors.h"

namespace platform {

namespace {
// Large enough to be mapped on its own, so that freeing the queue returns it.
constexpr std::size_t MinBlockSize = 256 * 1024;
// add() needs a full buffer to fit one empty block: a capacity of 100000 gives blocks of 400000
// bytes, 255 gives the minimum, 262144.
constexpr std::size_t MaxCharacterBytes = 4;
}  // namespace

LineQueue::LineQueue(int capacity)
    : buffer(capacity),
      blockSize_(std::max(MinBlockSize, static_cast<std::size_t>(capacity) * MaxCharacterBytes)),
      shown_(capacity) {}

std::string_view LineQueue::text(const Span& s) const {
    return {blocks_[s.block].get() + s.offset, s.length};
}

void LineQueue::add() {
    const std::string& value = buffer.str();
    // No text is split: with 10 bytes left and 12 needed, those 10 stay unused.
    if (blocks_.empty() || used_ + value.size() > blockSize_) {
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(blockSize_));
        used_ = 0;
    }
    std::memcpy(blocks_.back().get() + used_, value.data(), value.size());
    spans_.push_back({static_cast<std::uint32_t>(blocks_.size() - 1),
                      static_cast<std::uint32_t>(used_), static_cast<std::uint32_t>(value.size())});
    used_ += value.size();
    current_ = records();
}

bool LineQueue::get(int n) {
    if (n < 1 || n > records()) {
        setError(ErrEntryNotFound);
        return false;
    }
    buffer.assign(text(spans_[n - 1]));
    current_ = n;
    clearError();
    return true;
}

void LineQueue::free() {
    // Clearing alone would keep the vectors' own storage.
    blocks_.clear();
    blocks_.shrink_to_fit();
    spans_.clear();
    spans_.shrink_to_fit();
    used_ = 0;
    current_ = 0;
}

FieldList LineQueue::entryFields(int n) {
    // Throws std::out_of_range for a bad n, where get() sets an error.
    shown_.assign(text(spans_.at(n - 1)));
    return {&shown_};
}

}  // namespace platform
