// Fibers on POSIX: one anonymous mapping per fiber, laid out from low to high
// addresses as
//
//     [ guard page | stack, growing down ... | header ]
//
// The guard page is PROT_NONE, so running off the stack faults at once. The
// header holds the two saved execution contexts (where the fiber goes on at
// its next resume, where the owner goes on at its next suspend) and, under
// AddressSanitizer, what the sanitizer needs to follow each switch. Pages
// of the stack are committed by the kernel only when they are touched, so a
// generous size costs address space, not memory.
#include "platform/fiber.h"

#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define TARVO_FIBER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARVO_FIBER_ASAN 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#define TARVO_FIBER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TARVO_FIBER_TSAN 1
#endif
#endif

#ifdef TARVO_FIBER_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif
#ifdef TARVO_FIBER_TSAN
#include <sanitizer/tsan_interface.h>
#endif

namespace tarvo {

struct FiberHeader {
    ucontext_t fiber_side;
    ucontext_t owner_side;
    // AddressSanitizer's bookkeeping: each side's fake stack while it is left,
    // and the owner's stack, learnt when the fiber is entered from it.
    void* fiber_fake_stack = nullptr;
    void* owner_fake_stack = nullptr;
    const void* owner_bottom = nullptr;
    std::size_t owner_size = 0;
    // ThreadSanitizer's: the fiber's own state, and the owner's while the
    // fiber runs.
    void* tsan_fiber = nullptr;
    void* tsan_owner = nullptr;
};

namespace {

std::atomic<std::size_t> mapped_fibers{0};
thread_local bool fail_next_fiber = false;

std::size_t page_size() { return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)); }

std::size_t round_up(std::size_t n, std::size_t unit) { return (n + unit - 1) / unit * unit; }

// The sanitizer must be told before each switch which stack comes next, and
// after it which stack was left; without it every exception thrown on the
// fiber would be reported as a stack overflow.
void before_switch([[maybe_unused]] void** fake_stack_save, [[maybe_unused]] const void* bottom,
                   [[maybe_unused]] std::size_t size) {
#ifdef TARVO_FIBER_ASAN
    __sanitizer_start_switch_fiber(fake_stack_save, bottom, size);
#endif
}

void after_switch([[maybe_unused]] void* fake_stack_save, [[maybe_unused]] const void** bottom_old,
                  [[maybe_unused]] std::size_t* size_old) {
#ifdef TARVO_FIBER_ASAN
    __sanitizer_finish_switch_fiber(fake_stack_save, bottom_old, size_old);
#endif
}

// ThreadSanitizer follows a switch only when told, just before it.
void tsan_switch_to([[maybe_unused]] void* fiber) {
#ifdef TARVO_FIBER_TSAN
    __tsan_switch_to_fiber(fiber, 0);
#endif
}

}  // namespace

Fiber::~Fiber() {
    if (!mapping_) return;
#ifdef TARVO_FIBER_ASAN
    // Frames that never returned (the fiber's first and last) leave poisoned
    // shadow behind; a later mapping at the same address must start clean.
    ASAN_UNPOISON_MEMORY_REGION(mapping_, mapping_size_);
#endif
#ifdef TARVO_FIBER_TSAN
    if (header_->tsan_fiber) __tsan_destroy_fiber(header_->tsan_fiber);
#endif
    header_->~FiberHeader();
    ::munmap(mapping_, mapping_size_);
    mapped_fibers.fetch_sub(1);
}

bool Fiber::create(std::size_t size, Entry entry, void* context) {
    if (mapping_) return false;
    if (fail_next_fiber) {
        fail_next_fiber = false;
        return false;
    }
    const std::size_t page = page_size();
    const std::size_t stack = round_up(size, page);
    const std::size_t header = round_up(sizeof(FiberHeader), page);
    const std::size_t total = page + stack + header;
    void* mapping = ::mmap(nullptr, total, PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (mapping == MAP_FAILED) return false;
    auto* base = static_cast<unsigned char*>(mapping);
    if (::mprotect(base, page, PROT_NONE) != 0) {
        ::munmap(mapping, total);
        return false;
    }
    auto* h = new (base + page + stack) FiberHeader();
    if (::getcontext(&h->fiber_side) != 0) {
        h->~FiberHeader();
        ::munmap(mapping, total);
        return false;
    }
    h->fiber_side.uc_stack.ss_sp = base + page;
    h->fiber_side.uc_stack.ss_size = stack;
    h->fiber_side.uc_link = nullptr;  // entry's end switches away explicitly
    // makecontext passes int arguments only: the pointer goes in two halves.
    auto self = reinterpret_cast<std::uintptr_t>(this);
    ::makecontext(&h->fiber_side, reinterpret_cast<void (*)()>(&Fiber::start), 2,
                  static_cast<unsigned>(self >> 32), static_cast<unsigned>(self & 0xFFFFFFFFu));
#ifdef TARVO_FIBER_TSAN
    h->tsan_fiber = __tsan_create_fiber(0);
#endif
    mapping_ = mapping;
    mapping_size_ = total;
    header_ = h;
    entry_ = entry;
    context_ = context;
    mapped_fibers.fetch_add(1);
    return true;
}

const void* Fiber::stack_bottom() const {
    return mapping_ ? static_cast<unsigned char*>(mapping_) + page_size() : nullptr;
}

std::size_t Fiber::stack_size() const {
    if (!mapping_) return 0;
    return reinterpret_cast<unsigned char*>(header_) - static_cast<const unsigned char*>(stack_bottom());
}

void Fiber::start(unsigned high, unsigned low) {
    auto* self = reinterpret_cast<Fiber*>((static_cast<std::uintptr_t>(high) << 32) | low);
    FiberHeader& h = *self->header_;
    after_switch(nullptr, &h.owner_bottom, &h.owner_size);
    self->entry_(self->context_);
    self->finished_ = true;
    self->switch_to_owner(true);
}

void Fiber::resume() {
    if (!mapping_ || running_ || finished_) return;
    FiberHeader& h = *header_;
    running_ = true;
#ifdef TARVO_FIBER_TSAN
    h.tsan_owner = __tsan_get_current_fiber();
#endif
    before_switch(&h.owner_fake_stack, stack_bottom(), stack_size());
    tsan_switch_to(h.tsan_fiber);
    ::swapcontext(&h.owner_side, &h.fiber_side);
    after_switch(h.owner_fake_stack, nullptr, nullptr);
}

void Fiber::suspend() {
    if (!running_) return;
    switch_to_owner(false);
}

void Fiber::switch_to_owner(bool dying) {
    FiberHeader& h = *header_;
    running_ = false;
    before_switch(dying ? nullptr : &h.fiber_fake_stack, h.owner_bottom, h.owner_size);
    tsan_switch_to(h.tsan_owner);
    if (dying) {
        ::setcontext(&h.owner_side);
        return;  // not reached: setcontext only returns when it fails
    }
    ::swapcontext(&h.fiber_side, &h.owner_side);
    // Resumed, possibly from a deeper point of the owner's stack.
    after_switch(h.fiber_fake_stack, &h.owner_bottom, &h.owner_size);
}

std::size_t testing_mapped_fibers() { return mapped_fibers.load(); }
void testing_fail_next_fiber() { fail_next_fiber = true; }

}  // namespace tarvo
