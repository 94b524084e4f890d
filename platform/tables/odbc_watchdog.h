#pragma once

#ifndef STUDENTS_TABLES_INTERNAL
#error "an internal header of the tables service: include platform/tables/table.h"
#endif

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

// Bounds how long a call into the driver may wait for its server. Every
// strand runs on the GUI thread, so a call that waits for a server that has
// stopped answering freezes every window: its kernel still acknowledges each
// packet, so neither keepalives nor a user timeout of TCP end the wait, a
// server-side statement timeout cannot act and a cancel request goes unheard.
// A thread of its own therefore watches the calls in progress and shuts down
// the socket of a connection whose call outlives its limit: the call then
// returns with a communication error, which the connection reports as given up.
// A server that still answers would go on running the statement (and holding
// its locks) until it next writes to the socket, so the session is also ended
// from a connection of its own, on a thread of its own.
namespace platform::odbc {

// The sockets open in this process, as descriptor and inode.
using Sockets = std::vector<std::pair<int, ino_t>>;
Sockets openSockets();

// The watch over one connection's calls; made for each connection, and
// watching once it has been told the connection's sockets.
class Watch {
public:
    Watch() = default;
    ~Watch();
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    // The connection's sockets are those open now that were not open
    // `before` it was made; none (an embedded database) leaves it unwatched.
    void watchSocketsSince(const Sockets& before);
    // The connection is closing: its descriptors are no longer its own.
    void unwatch();
    // Its connection has sockets: its calls may wait for a server.
    bool watched() const { return watched_; }
    // Between calls: the server has closed its end of a socket (an idle
    // session ended there), or the driver has closed the socket itself.
    bool closedByPeer() const;
    // What ends the connection's session on the server once it is given up;
    // it runs on a thread of its own and must not touch the connection.
    void endSessionWhenGivenUp(std::function<void()> endSession);

    // How long each call may wait from now on.
    void setLimit(std::chrono::milliseconds limit) {
        limitMs_.store(limit.count(), std::memory_order_relaxed);
    }

    // Around every call that may wait for the server: all the cost that a
    // call pays, two stores the watchdog samples.
    void begin() { call_.store(++calls_, std::memory_order_relaxed); }
    void end() { call_.store(0, std::memory_order_relaxed); }

    // The watchdog shut the connection down: a call outlived its limit.
    bool givenUp() const { return givenUp_.load(std::memory_order_acquire); }
    // When it did, and the limit the call outlived; only once givenUp().
    std::chrono::steady_clock::time_point givenUpAt() const { return givenUpAt_; }
    std::chrono::milliseconds givenUpLimit() const { return givenUpLimit_; }

private:
    friend class Watchdog;

    std::chrono::milliseconds limit() const {
        return std::chrono::milliseconds(limitMs_.load(std::memory_order_relaxed));
    }

    std::atomic<std::uint64_t> call_{0};  // the call in progress, 0 between calls
    std::uint64_t calls_ = 0;             // written by the calling thread only
    std::atomic<std::int64_t> limitMs_{0};
    std::atomic<bool> givenUp_{false};
    // Written before givenUp_.
    std::chrono::steady_clock::time_point givenUpAt_;
    std::chrono::milliseconds givenUpLimit_{0};
    bool watched_ = false;
    Sockets own_;  // the connection's sockets, for the calling thread
    // Kept by the watchdog, under its lock.
    Sockets sockets_;
    std::function<void()> endSession_;
    std::uint64_t seen_ = 0;
    std::chrono::steady_clock::time_point seenSince_;
};

}  // namespace platform::odbc
