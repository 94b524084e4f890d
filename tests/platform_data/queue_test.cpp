#include "platform/queue.h"

#include <gtest/gtest.h>

namespace {

struct Entry {
    std::int32_t n = 0;
    platform::FieldList fields() { return {&n}; }
};

using Q = platform::Queue<Entry>;

std::vector<int> contents(Q& q) {
    std::vector<int> out;
    for (int i = 1; i <= q.records(); ++i)
        out.push_back(*std::get<std::int32_t*>(q.entryFields(i)[0]));
    return out;
}

TEST(Queue, Operations) {
    struct Case {
        const char* what;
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
             q.add(9);
         },
         {1, 2, 3, 7},
         platform::NoError,
         4,
         7},
        {"remove current", [](Q& q) { q.remove(); }, {1, 3}, platform::NoError, 0, 2},
        {"remove twice: none is current",
         [](Q& q) {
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
        ASSERT_TRUE(q.get(2));
        c.act(q);
        EXPECT_EQ(platform::errorCode(), c.error);
        EXPECT_EQ(contents(q), c.after);
        EXPECT_EQ(q.pointer(), c.current);
        EXPECT_EQ(q.buffer.n, c.buffer);
    }
}

}  // namespace
