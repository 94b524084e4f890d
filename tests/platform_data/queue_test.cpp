/*
 * Exercises two queues that work through a buffer: add() stores what it holds, get() fills it from
 * an entry, and pointer() tells the current entry. Entries are numbered from 1, and a pointer of 0
 * means that none is current.
 */
#include "platform/queue.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/textfiles/line_queue.h"

namespace {

struct Entry {
    std::int32_t n = 0;
    platform::FieldList fields() { return {&n}; }
};

using Q = platform::Queue<Entry>;

// Reads through entryFields() instead of get(), because the caller checks the pointer and buffer
// afterwards and they must still be as the case left them.
std::vector<int> contents(Q& q) {
    std::vector<int> out;
    for (int i = 1; i <= q.records(); ++i)
        out.push_back(*std::get<std::int32_t*>(q.entryFields(i)[0]));
    return out;
}

TEST(Queue, Operations) {
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas below cannot capture anything.
        void (*act)(Q&);
        std::vector<int> after;
        int error;
        int current;
        int buffer;
    };
    // Every case starts from the entries 1, 2, 3 with entry 2 current.
    const Case cases[] = {
        {"get past the end keeps buffer and current",
         [](Q& q) {
             // A value found in no entry, so that a failed get() overwriting the buffer would
             // show.
             q.buffer.n = 99;
             q.get(4);
         },
         {1, 2, 3},
         platform::ErrEntryNotFound,
         2,
         99},
        {"get 0 fails", [](Q& q) { q.get(0); }, {1, 2, 3}, platform::ErrEntryNotFound, 2, 2},
        {"get the last", [](Q& q) { q.get(3); }, {1, 2, 3}, platform::NoError, 3, 3},
        {"insert at position 1",
         [](Q& q) {
             q.buffer.n = 7;
             q.add(1);
         },
         {7, 1, 2, 3},
         platform::NoError,
         1,
         7},
        {"insert in the middle",
         [](Q& q) {
             q.buffer.n = 7;
             q.add(3);
         },
         {1, 2, 7, 3},
         platform::NoError,
         3,
         7},
        {"insert past the end appends",
         [](Q& q) {
             q.buffer.n = 7;
             // A position beyond the end is not kept as given: with three entries, 9 becomes entry
             // 4.
             q.add(9);
         },
         {1, 2, 3, 7},
         platform::NoError,
         4,
         7},
        {"remove current", [](Q& q) { q.remove(); }, {1, 3}, platform::NoError, 0, 2},
        {"remove twice: none is current",
         [](Q& q) {
             // The first call removes entry 2 and leaves none current, so the second has nothing
             // to remove and fails. The buffer still holds 2 from the get() before.
             q.remove();
             q.remove();
         },
         {1, 3},
         platform::ErrEntryNotFound,
         0,
         2},
        {"put rewrites current",
         [](Q& q) {
             q.buffer.n = 5;
             q.put();
         },
         {1, 5, 3},
         platform::NoError,
         2,
         5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Q q;
        for (int n : {1, 2, 3}) {
            q.buffer.n = n;
            q.add();
        }
        // Makes entry 2 current and loads 2 into the buffer, the value expected by the cases that
        // never assign it.
        ASSERT_TRUE(q.get(2));
        c.act(q);
        EXPECT_EQ(platform::errorCode(), c.error);
        EXPECT_EQ(contents(q), c.after);
        EXPECT_EQ(q.pointer(), c.current);
        EXPECT_EQ(q.buffer.n, c.buffer);
    }
}

// Lines of every length up to the capacity, of one- and two-byte characters,
// enough to fill several blocks: each comes back as it went in.
TEST(LineQueue, KeepsEveryEntryAsAddedAndFetchesByNumber) {
    platform::LineQueue q(255);
    std::vector<std::string> added;
    for (int i = 0; i < 3000; ++i) {
        // Lengths run from 0 to 255 and start over. Odd ones use one-byte letters, even ones
        // two-byte characters: i = 254 builds 254 characters in 508 bytes.
        const int length = i % 256;
        std::string line = i % 2 ? std::string(length, 'a' + i % 26) : std::string();
        for (int k = 0; i % 2 == 0 && k < length; ++k) line += "\xC3\xA9";
        q.buffer = line;
        q.add();
        EXPECT_EQ(q.pointer(), i + 1);
        added.push_back(q.buffer.str());
    }
    ASSERT_EQ(q.records(), 3000);
    // Going backwards in steps of 7 fetches entries out of the order they were added in.
    for (int n = 3000; n >= 1; n -= 7) {
        ASSERT_TRUE(q.get(n));
        EXPECT_EQ(q.buffer.str(), added[n - 1]);
        EXPECT_EQ(std::get<platform::TextField*>(q.entryFields(n)[0])->str(), added[n - 1]);
    }

    ASSERT_TRUE(q.get(5));
    q.buffer = "kept";
    // Neither failed get() may disturb the buffer or the current entry, which stays 5.
    EXPECT_FALSE(q.get(3001));
    EXPECT_EQ(platform::errorCode(), platform::ErrEntryNotFound);
    EXPECT_FALSE(q.get(0));
    EXPECT_EQ(q.buffer.str(), "kept");
    EXPECT_EQ(q.pointer(), 5);

    // Freeing restarts the numbering, so the line added next is entry 1.
    q.free();
    EXPECT_EQ(q.records(), 0);
    EXPECT_EQ(q.pointer(), 0);
    q.buffer = "again";
    q.add();
    ASSERT_TRUE(q.get(1));
    EXPECT_EQ(q.buffer.str(), "again");
}

}  // namespace
