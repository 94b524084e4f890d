#include "platform/tables/odbc_watchdog.h"

#include <dirent.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>

namespace platform::odbc {

Sockets openSockets() {
    Sockets sockets;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return sockets;
    const int own = dirfd(dir);
    while (const dirent* entry = readdir(dir)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd == own) continue;
        struct stat st {};
        if (fstat(static_cast<int>(fd), &st) == 0 && S_ISSOCK(st.st_mode))
            sockets.emplace_back(static_cast<int>(fd), st.st_ino);
    }
    closedir(dir);
    return sockets;
}

// One thread for every watched connection; it runs only while one is watched.
class Watchdog {
public:
    // Never destroyed: connections in static storage end after every other static.
    static Watchdog& instance() {
        static Watchdog* const watchdog = [] {
            auto* w = new Watchdog;
            // A child forked while the thread held the lock would wait for it
            // for ever; and the thread itself is not forked.
            pthread_atfork(nullptr, nullptr, [] {
                new (&instance().mutex_) std::mutex;
                instance().running_ = false;
            });
            return w;
        }();
        return *watchdog;
    }

    void add(Watch& watch, Sockets sockets) {
        const std::lock_guard lock(mutex_);
        watch.sockets_ = std::move(sockets);
        watched_.push_back(&watch);
        if (running_) return;
        running_ = true;
        std::thread([this] { run(); }).detach();
    }

    void remove(Watch& watch) {
        const std::lock_guard lock(mutex_);
        std::erase(watched_, &watch);
        watch.endSession_ = nullptr;
    }

    void endSessionWhenGivenUp(Watch& watch, std::function<void()> endSession) {
        const std::lock_guard lock(mutex_);
        watch.endSession_ = std::move(endSession);
    }

private:
    // How often the calls in progress are looked at: a call is given up at
    // most two of these after its limit.
    static constexpr std::chrono::milliseconds Tick{100};

    void run() {
        for (;;) {
            std::this_thread::sleep_for(Tick);
            const std::lock_guard lock(mutex_);
            if (watched_.empty()) {
                running_ = false;
                return;
            }
            const auto now = std::chrono::steady_clock::now();
            for (Watch* watch : watched_) look(*watch, now);
        }
    }

    static void look(Watch& watch, std::chrono::steady_clock::time_point now) {
        const std::uint64_t call = watch.call_.load(std::memory_order_relaxed);
        // First seen now: it began at most one tick ago, so it is timed from here.
        if (call == 0 || call != watch.seen_) {
            watch.seen_ = call;
            watch.seenSince_ = now;
            return;
        }
        const std::chrono::milliseconds limit = watch.limit();
        if (watch.givenUp_.load(std::memory_order_relaxed) || now - watch.seenSince_ < limit)
            return;
        watch.givenUpAt_ = now;
        watch.givenUpLimit_ = limit;
        watch.givenUp_.store(true, std::memory_order_release);
        for (const auto& [fd, inode] : watch.sockets_) {
            // The driver closes its socket itself after a failure, and the
            // descriptor may since have been given to another file.
            struct stat st {};
            if (fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode) && st.st_ino == inode)
                shutdown(fd, SHUT_RDWR);
        }
        // A server that does not answer may keep its helper waiting as long
        // as a connection may take; the watch goes on meanwhile.
        if (watch.endSession_) std::thread(watch.endSession_).detach();
    }

    std::mutex mutex_;
    std::vector<Watch*> watched_;
    bool running_ = false;
};

Watch::~Watch() {
    unwatch();
}

void Watch::watchSocketsSince(const Sockets& before) {
    Sockets made;
    for (const auto& socket : openSockets())
        if (std::find(before.begin(), before.end(), socket) == before.end()) made.push_back(socket);
    if (made.empty()) return;
    own_ = made;
    Watchdog::instance().add(*this, std::move(made));
    watched_ = true;
}

bool Watch::closedByPeer() const {
    for (const auto& [fd, inode] : own_) {
        struct stat st {};
        if (fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_ino != inode) return true;
        pollfd p{fd, POLLIN | POLLRDHUP, 0};
        if (poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)))
            return true;
    }
    return false;
}

void Watch::endSessionWhenGivenUp(std::function<void()> endSession) {
    if (watched_) Watchdog::instance().endSessionWhenGivenUp(*this, std::move(endSession));
}

void Watch::unwatch() {
    if (watched_) Watchdog::instance().remove(*this);
    watched_ = false;
    own_.clear();
}

}  // namespace platform::odbc
