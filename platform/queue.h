#pragma once

#include <deque>

#include "platform/errors.h"
#include "platform/fields.h"

namespace platform {

// What a list control needs of the queue it shows.
class QueueBase {
public:
    virtual ~QueueBase() = default;
    virtual int records() const = 0;
    // The fields of entry n (from 1), in declaration order; valid until the queue
    // changes or the next call.
    virtual FieldList entryFields(int n) = 0;
};

// An in-memory list of entries of one layout, with a current entry and one
// entry buffer. Entry is a record type with a fields() member.
template <class Entry>
class Queue : public QueueBase {
public:
    Entry buffer;

    // Append the buffer as a new last entry; it becomes current.
    void add() {
        entries_.push_back(buffer);
        current_ = static_cast<int>(entries_.size());
    }
    // Insert the buffer at position n (from 1; past the end appends); it becomes current.
    void add(int position) {
        if (position < 1) position = 1;
        if (position > records()) return add();
        entries_.insert(entries_.begin() + (position - 1), buffer);
        current_ = position;
    }
    // Copy entry n into the buffer and make it current; outside 1..records()
    // the buffer and the current entry stay as they were and the error is set.
    bool get(int n) {
        if (n < 1 || n > records()) {
            setError(ErrEntryNotFound);
            return false;
        }
        buffer = entries_[n - 1];
        current_ = n;
        clearError();
        return true;
    }
    // Store the buffer into the current entry.
    void put() {
        if (current_ < 1 || current_ > records()) {
            setError(ErrEntryNotFound);
            return;
        }
        entries_[current_ - 1] = buffer;
        clearError();
    }
    // Delete the current entry; none is current afterwards.
    void remove() {
        if (current_ < 1 || current_ > records()) {
            setError(ErrEntryNotFound);
            return;
        }
        entries_.erase(entries_.begin() + (current_ - 1));
        current_ = 0;
        clearError();
    }
    void free() {
        entries_.clear();
        current_ = 0;
    }
    int pointer() const { return current_; }
    int records() const override { return static_cast<int>(entries_.size()); }
    FieldList entryFields(int n) override { return entries_.at(n - 1).fields(); }

private:
    std::deque<Entry> entries_;
    int current_ = 0;
};

}  // namespace platform
