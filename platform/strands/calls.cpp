#include <pthread.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <QTimer>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <utility>

#include "platform/strands/qt_strands.h"
#include "platform/strands/threads.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// What a call shares with the thread that runs it.
struct Call {
    std::function<void()> work;
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    // Woken through the event loop when the call ends; 0 once nobody waits.
    StrandId strand = 0;
};

// A call that ends within this is waited for on the spot: the other windows
// lose no more than that, and a healthy server's answer costs no trip through
// the event loop.
constexpr std::chrono::microseconds QuickCall{2000};
// Threads kept waiting for the next call; more end after theirs.
constexpr int MostIdle = 4;

// The threads that run the calls; each call has one to itself.
class Workers {
public:
    // Never destroyed: a call left running at exit still reports to it.
    static Workers& instance() {
        static Workers* const workers = [] {
            auto* w = new Workers;
            // A child forked while a worker held the lock would wait for it
            // for ever; and the workers themselves are not forked.
            pthread_atfork(nullptr, nullptr, [] {
                Workers& self = instance();
                new (&self.mutex_) std::mutex;
                new (&self.wake_) std::condition_variable;
                self.idle_ = 0;
                self.queue_.clear();
            });
            return w;
        }();
        return *workers;
    }

    void run(std::shared_ptr<Call> call) {
        const std::lock_guard lock(mutex_);
        queue_.push_back(std::move(call));
        // Each idle thread takes one of the calls queued.
        if (idle_ >= static_cast<int>(queue_.size())) {
            wake_.notify_one();
            return;
        }
        std::thread([this] { work(); }).detach();
    }

private:
    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (queue_.empty()) {
                if (idle_ >= MostIdle) return;
                ++idle_;
                wake_.wait(lock, [this] { return !queue_.empty(); });
                --idle_;
            }
            std::shared_ptr<Call> call = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            call->work();
            finish(*call);
            call.reset();
            lock.lock();
        }
    }

    static void finish(Call& call) {
        const std::lock_guard lock(call.mutex);
        call.done = true;
        call.ended.notify_all();
        // Under the call's lock: a strand that still waits keeps the
        // application alive until it has stopped waiting.
        if (call.strand != 0)
            if (QCoreApplication* app = QCoreApplication::instance())
                QMetaObject::invokeMethod(
                    app, [strand = call.strand] { markReady(strand); }, Qt::QueuedConnection);
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<Call>> queue_;
    int idle_ = 0;
};

// The strands waiting for a call, and how many calls each (one at a time in
// practice); on the GUI thread only. Never destroyed: windows are asked about
// it as they go, after the statics when the toolkit ends the process.
std::map<StrandId, int>& waiting() {
    static auto* const w = new std::map<StrandId, int>;
    return *w;
}

// The caller's thread waits for the call, until `deadline` if there is one.
bool block(Call& call, std::optional<Clock::time_point> deadline) {
    std::unique_lock lock(call.mutex);
    if (!deadline) {
        call.ended.wait(lock, [&] { return call.done; });
        return true;
    }
    return call.ended.wait_until(lock, *deadline, [&] { return call.done; });
}

bool ended(Call& call) {
    const std::lock_guard lock(call.mutex);
    return call.done;
}

// The strand stops waiting whichever way it leaves: by the call's end, by
// its deadline, or unwound.
class Waiting {
public:
    Waiting(Call& call, StrandId strand) : call_(call), strand_(strand) {
        {
            const std::lock_guard lock(call_.mutex);
            call_.strand = strand;
        }
        ++waiting()[strand_];
    }
    ~Waiting() {
        {
            const std::lock_guard lock(call_.mutex);
            call_.strand = 0;
        }
        auto it = waiting().find(strand_);
        if (--it->second == 0) waiting().erase(it);
    }
    Waiting(const Waiting&) = delete;
    Waiting& operator=(const Waiting&) = delete;

private:
    Call& call_;
    StrandId strand_;
};

// The strand that would wait for a call made here; none off the thread that
// runs the strands (a helper thread of the program or of a test calls as any
// thread does), nor in one being unwound.
StrandId waitingStrand() {
    const QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread() || unwinding()) return 0;
    return currentStrand();
}

bool wait(const std::shared_ptr<Call>& call, std::optional<Clock::time_point> deadline,
          const std::function<void()>& hurry) {
    Workers::instance().run(call);
    const StrandId strand = waitingStrand();
    if (strand == 0) return block(*call, deadline);
    {
        std::unique_lock lock(call->mutex);
        const auto quick = Clock::now() + QuickCall;
        if (call->ended.wait_until(lock, deadline ? std::min(quick, *deadline) : quick,
                                   [&] { return call->done; }))
            return true;
    }
    const Waiting waiting(*call, strand);
    try {
        // Woken by events of its windows too, which wait in their queues.
        while (!ended(*call)) {
            // Wakes the strand at its deadline; stopped with this round of the wait.
            std::optional<QObject> timer;
            if (deadline) {
                const auto left = *deadline - Clock::now();
                if (left <= Clock::duration::zero()) return false;
                timer.emplace();
                QTimer::singleShot(std::chrono::ceil<std::chrono::milliseconds>(left),
                                   Qt::PreciseTimer, &*timer, [strand] { markReady(strand); });
            }
            waitUntilReady();
        }
    } catch (...) {
        // Unwound: what the strand frees now the call may still be using,
        // unless it owns all it uses.
        if (!deadline) {
            if (hurry) hurry();
            block(*call, deadline);
        }
        throw;
    }
    return true;
}

}  // namespace

void waitForCall(const std::function<void()>& call, const std::function<void()>& hurry) {
    if (waitingStrand() == 0) {
        call();
        return;
    }
    auto shared = std::make_shared<Call>();
    shared->work = [&call] { call(); };
    wait(shared, std::nullopt, hurry);
}

bool waitForCall(std::function<void()> call, std::chrono::milliseconds limit) {
    auto shared = std::make_shared<Call>();
    shared->work = std::move(call);
    return wait(shared, Clock::now() + limit, {});
}

bool waitsForCall(StrandId strand) {
    return waiting().count(strand) > 0;
}

namespace detail {

int callsInFlight() {
    int n = 0;
    for (const auto& [strand, calls] : waiting()) n += calls;
    return n;
}

}  // namespace detail
}  // namespace platform
