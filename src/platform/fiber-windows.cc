// Fibers of the system's own (CreateFiberEx), whose stacks the system
// reserves with a guard page below them and commits as they are touched. Only
// a fiber can switch to a fiber: a thread that is not one yet is converted
// at its first resume and converted back when the fiber that converted it
// goes, which is at the end of the outermost run on the thread; a thread that
// is a fiber already (the host made it one) is used as it is. The system
// tells a fiber's stack only on that stack, so create enters the new fiber
// once, to learn it, before anything runs there.
#include "platform/fiber.h"

#include <windows.h>

#include <atomic>
#include <new>

// GetCurrentFiber reads the thread's block through a gs-relative load,
// which GCC 12 takes for a read outside an array of size 0.
#pragma GCC diagnostic ignored "-Warray-bounds"

namespace tarvo {

struct FiberHeader {
    void* fiber = nullptr;
    void* owner = nullptr;  // the fiber that resumed it last
    // The stack, learnt when create first enters the fiber.
    const void* bottom = nullptr;
    std::size_t size = 0;
    // The thread's own fiber, when resume made the thread one.
    void* converted = nullptr;

    static void WINAPI begin(void* self);
};

namespace {

std::atomic<std::size_t> mapped_fibers{0};
thread_local bool fail_next_fiber = false;

// The system's guard pages come out of the reservation: this much more
// leaves the size asked for usable.
constexpr std::size_t GUARD_ROOM = 64 * 1024;

}  // namespace

void WINAPI FiberHeader::begin(void* self) {
    auto* fiber = static_cast<Fiber*>(self);
    ULONG_PTR low = 0, high = 0;
    ::GetCurrentThreadStackLimits(&low, &high);
    fiber->header_->bottom = reinterpret_cast<const void*>(low);
    fiber->header_->size = high - low;
    ::SwitchToFiber(fiber->header_->owner);  // back to create
    fiber->entry_(fiber->context_);
    fiber->finished_ = true;
    fiber->switch_to_owner(true);
}

Fiber::~Fiber() {
    if (!mapping_) return;
    ::DeleteFiber(header_->fiber);
    if (header_->converted && ::GetCurrentFiber() == header_->converted) ::ConvertFiberToThread();
    delete header_;
    mapped_fibers.fetch_sub(1);
}

bool Fiber::create(std::size_t size, Entry entry, void* context) {
    if (mapping_) return false;
    if (fail_next_fiber) {
        fail_next_fiber = false;
        return false;
    }
    auto* h = new (std::nothrow) FiberHeader();
    if (!h) return false;
    h->fiber = ::CreateFiberEx(0, size + GUARD_ROOM, FIBER_FLAG_FLOAT_SWITCH, &FiberHeader::begin, this);
    bool was_fiber = ::IsThreadAFiber();
    h->owner = !h->fiber ? nullptr : was_fiber ? ::GetCurrentFiber() : ::ConvertThreadToFiberEx(nullptr, FIBER_FLAG_FLOAT_SWITCH);
    if (!h->owner) {
        if (h->fiber) ::DeleteFiber(h->fiber);
        delete h;
        return false;
    }
    header_ = h;
    ::SwitchToFiber(h->fiber);
    if (!was_fiber) ::ConvertFiberToThread();
    mapping_ = h->fiber;
    mapping_size_ = size + GUARD_ROOM;
    entry_ = entry;
    context_ = context;
    mapped_fibers.fetch_add(1);
    return true;
}

const void* Fiber::stack_bottom() const { return header_ ? header_->bottom : nullptr; }

std::size_t Fiber::stack_size() const { return header_ ? header_->size : 0; }

void Fiber::resume() {
    if (!mapping_ || running_ || finished_) return;
    FiberHeader& h = *header_;
    if (!::IsThreadAFiber()) {
        void* own = ::ConvertThreadToFiberEx(nullptr, FIBER_FLAG_FLOAT_SWITCH);
        if (!own) return;
        h.converted = own;
    }
    h.owner = ::GetCurrentFiber();
    running_ = true;
    ::SwitchToFiber(h.fiber);
}

void Fiber::suspend() {
    if (!running_) return;
    switch_to_owner(false);
}

void Fiber::switch_to_owner(bool) {
    running_ = false;
    ::SwitchToFiber(header_->owner);
}

std::size_t testing_mapped_fibers() { return mapped_fibers.load(); }
void testing_fail_next_fiber() { fail_next_fiber = true; }

}  // namespace tarvo
