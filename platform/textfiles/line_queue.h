#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/fields.h"
#include "platform/queue.h"

namespace platform {

// A queue whose entries are one text of a fixed capacity, packed one after
// another: an entry keeps the characters of its text and no blank padding, so
// a million short lines fit in memory at about their own size.
class LineQueue : public QueueBase {
public:
    explicit LineQueue(int capacity);

    TextField buffer;  // the entry buffer

    void add();       // the buffer as a new last entry; it becomes current
    bool get(int n);  // entry n into the buffer; outside 1..records() only the error is set
    void free();      // every entry goes, and the memory with it
    int pointer() const { return current_; }
    int records() const override { return static_cast<int>(spans_.size()); }
    // A copy of entry n, valid until the next call.
    FieldList entryFields(int n) override;

private:
    struct Span {
        std::uint32_t block, offset, length;
    };
    std::string_view text(const Span& s) const;

    std::size_t blockSize_;
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t used_ = 0;  // bytes taken in the last block
    std::vector<Span> spans_;
    int current_ = 0;
    TextField shown_;
};

}  // namespace platform
