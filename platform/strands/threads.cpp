#include "platform/strands/threads.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <algorithm>
#include <boost/context/fiber.hpp>
#include <boost/context/protected_fixedsize_stack.hpp>
#include <cstdio>
#include <deque>
#include <exception>
#include <map>
#include <utility>
#include <vector>

#include "platform/strands/qt_strands.h"

namespace ctx = boost::context;

namespace platform {
namespace {

// Qt's first widget needs far more than 64 KiB; the memory is committed lazily.
constexpr std::size_t minStackSize = 1024 * 1024;

struct Slot {
    const void* key;
    void* value;
    void (*destroy)(void*);
};

class SlotSet {
public:
    SlotSet() = default;
    SlotSet(const SlotSet&) = delete;
    SlotSet& operator=(const SlotSet&) = delete;
    ~SlotSet() { clear(); }

    void* get(const void* key, void* (*make)(), void (*destroy)(void*)) {
        for (const Slot& s : slots_)
            if (s.key == key) return s.value;
        void* value = make();
        slots_.push_back({key, value, destroy});
        return value;
    }

    // Reverse order of creation; a destructor may itself create a slot.
    void clear() {
        while (!slots_.empty()) {
            Slot s = slots_.back();
            slots_.pop_back();
            s.destroy(s.value);
        }
    }

private:
    std::vector<Slot> slots_;
};

struct Strand {
    StrandId id = 0;
    ctx::fiber fiber;   // the strand's own context, while it is suspended
    ctx::fiber caller;  // the scheduler's context, while the strand runs
    bool ready = false;
    bool unwinding = false;
    bool done = false;
    bool isMain = false;
    SlotSet locals;
};

struct Scheduler {
    std::map<StrandId, std::unique_ptr<Strand>> strands;
    std::deque<StrandId> readyQueue;
    Strand* current = nullptr;
    StrandId nextId = 1;
    bool wakePosted = false;
    bool mainDone = false;
    bool mainReturned = false;  // its strand's locals may still be ending
    bool topLevelReady = false;
    std::function<void()> mainFinishedHandler;
};

// Never destroyed: what is left of it at exit has been unwound by then (below),
// and the static destructors must not unwind strands after the windows' and
// tables' own statics are gone.
Scheduler& sched() {
    static Scheduler* s = new Scheduler;
    return *s;
}

// The toolkit ends the process through exit() when the display goes away.
// Objects of thread storage are destroyed before any static one, so the
// strands are unwound here while everything they use still exists. Armed
// after the first switch from a strand that waits for anything but a call,
// so that the fiber library's and the toolkit's own per-thread state (which
// the first windows make) outlive it: Main may wait for a connect before it
// has opened any window.
void unwindAtExit() {
    struct Unwinder {
        ~Unwinder() { detail::unwindStrands(); }
    };
    thread_local Unwinder unwinder;
}

// Strand 0 (outside every strand) shares one process-wide set.
SlotSet& topLevelSlots() {
    static SlotSet s;
    return s;
}

void postWake() {
    Scheduler& s = sched();
    if (s.wakePosted) return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    s.wakePosted = true;
    QMetaObject::invokeMethod(
        app,
        [] {
            sched().wakePosted = false;
            runReadyStrands();
        },
        Qt::QueuedConnection);
}

void finishMain() {
    Scheduler& s = sched();
    s.mainDone = true;
    if (auto handler = std::move(s.mainFinishedHandler)) handler();
}

StrandId createStrand(std::function<void()> procedure, std::size_t stackSize, bool isMain) {
    Scheduler& s = sched();
    auto strand = std::make_unique<Strand>();
    Strand* raw = strand.get();
    raw->id = s.nextId++;
    raw->isMain = isMain;
    ctx::protected_fixedsize_stack stack(std::max(stackSize, minStackSize));
    raw->fiber = ctx::fiber(
        std::allocator_arg, stack, [raw, procedure = std::move(procedure)](ctx::fiber&& caller) {
            raw->caller = std::move(caller);
            raw->ready = false;
            {
                // Runs on normal return and on forced unwinding alike,
                // while the strand is still the current one.
                struct ClearSlots {
                    Strand* strand;
                    ~ClearSlots() { strand->locals.clear(); }
                } clearSlots{raw};
                try {
                    procedure();
                } catch (const ctx::detail::forced_unwind&) {
                    throw;
                } catch (const std::exception& e) {
                    std::fprintf(stderr, "strand %d ended by exception: %s\n", raw->id, e.what());
                } catch (...) {
                    std::fprintf(stderr, "strand %d ended by exception\n", raw->id);
                }
                if (raw->isMain) sched().mainReturned = true;
            }
            raw->done = true;
            return std::move(raw->caller);
        });
    s.strands.emplace(raw->id, std::move(strand));
    markReady(raw->id);
    return raw->id;
}

}  // namespace

void startStrand(std::function<void()> procedure, std::size_t stackSize) {
    createStrand(std::move(procedure), stackSize, false);
}

StrandId currentStrand() {
    Strand* c = sched().current;
    return c ? c->id : 0;
}

bool unwinding() {
    Strand* c = sched().current;
    return c && c->unwinding;
}

bool programEnding() {
    return sched().mainReturned || unwinding();
}

void waitUntilReady() {
    Scheduler& s = sched();
    Strand* self = s.current;
    if (!self) {
        // Outside every strand: run the event loop (and the strands it wakes) here.
        while (!s.topLevelReady) {
            runReadyStrands();
            if (s.topLevelReady) break;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        s.topLevelReady = false;
        return;
    }
    // Destructors run while a strand is unwound must not suspend it again.
    if (self->unwinding) return;
    while (!self->ready) self->caller = std::move(self->caller).resume();
    self->ready = false;
}

void markReady(StrandId strand) {
    Scheduler& s = sched();
    if (strand == 0) {
        s.topLevelReady = true;
        postWake();
        return;
    }
    auto it = s.strands.find(strand);
    if (it == s.strands.end() || it->second->ready) return;
    it->second->ready = true;
    s.readyQueue.push_back(strand);
    postWake();
}

bool strandsReady() {
    Scheduler& s = sched();
    for (StrandId id : s.readyQueue) {
        auto it = s.strands.find(id);
        if (it != s.strands.end() && it->second->ready) return true;
    }
    return false;
}

void runReadyStrands() {
    Scheduler& s = sched();
    // A nested event loop inside a strand must not resume another strand: the
    // top-level loop that resumed the running one picks the queue up after it.
    if (s.current) return;
    while (!s.readyQueue.empty()) {
        StrandId id = s.readyQueue.front();
        s.readyQueue.pop_front();
        auto it = s.strands.find(id);
        if (it == s.strands.end()) continue;
        Strand* strand = it->second.get();
        // The strand clears its own flag when it wakes, so an entry queued while
        // it was still running finds it no longer ready and is skipped.
        if (!strand->ready || strand->unwinding) continue;
        s.current = strand;
        strand->fiber = std::move(strand->fiber).resume();
        s.current = nullptr;
        if (!waitsForCall(id)) unwindAtExit();
        if (strand->done) {
            bool wasMain = strand->isMain;
            s.strands.erase(it);
            if (wasMain) finishMain();
        }
    }
}

void runStrands(std::function<void()> main, std::size_t stackSize) {
    QEventLoop loop;
    detail::setMainFinishedHandler([&loop] { loop.quit(); });
    detail::startMain(std::move(main), stackSize);
    if (!detail::mainFinished()) loop.exec();
    detail::unwindStrands();
}

namespace detail {

void* strandSlot(const void* key, void* (*make)(), void (*destroy)(void*)) {
    Strand* c = sched().current;
    return (c ? c->locals : topLevelSlots()).get(key, make, destroy);
}

StrandId startMain(std::function<void()> main, std::size_t stackSize) {
    sched().mainDone = false;
    sched().mainReturned = false;
    return createStrand(std::move(main), stackSize, true);
}

bool mainFinished() {
    return sched().mainDone;
}

void setMainFinishedHandler(std::function<void()> handler) {
    sched().mainFinishedHandler = std::move(handler);
}

void unwindStrands() {
    Scheduler& s = sched();
    if (s.current) return;
    while (!s.strands.empty()) {
        auto it = std::prev(s.strands.end());
        std::unique_ptr<Strand> strand = std::move(it->second);
        s.strands.erase(it);
        strand->unwinding = true;
        s.current = strand.get();
        {
            // Destroying a suspended fiber unwinds its stack inside it.
            ctx::fiber doomed = std::move(strand->fiber);
        }
        s.current = nullptr;
        bool wasMain = strand->isMain && !strand->done;
        strand.reset();
        if (wasMain) finishMain();
    }
    s.readyQueue.clear();
}

int liveStrands() {
    return static_cast<int>(sched().strands.size());
}

}  // namespace detail
}  // namespace platform
