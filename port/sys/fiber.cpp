#include "port/sys/fiber.h"

#include <sys/mman.h>
#include <unistd.h>
#if !defined(__x86_64__)
#include <ucontext.h>
#endif

#include <cassert>
#include <cstdint>

#if defined(PROJECT_SANITIZE)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif
#if defined(PROJECT_THREAD_SANITIZE)
#include <sanitizer/tsan_interface.h>
#endif

namespace port {
namespace {

enum class FiberState { Unstarted, Suspended, Running, Finished };

size_t systemPageBytes() {
    const long page = sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<size_t>(page) : 4096;
}

using EntryFunction = void (*)(void* impl);

#if defined(__x86_64__)

// The switch itself: the callee-saved registers and the floating-point control words go onto the
// current stack, the stack pointer into *from; then the same come back from the stack `to`. No
// system call (the signal mask stays the thread's).
extern "C" void portFiberSwitch(void** from, void* to);
// The first return of a new stack lands here, with the Impl in r12 and the entry in r13; the
// undefined return address ends a debugger's backtrace at this frame.
extern "C" void portFiberStart();

asm(R"(
    .text
    .p2align 4
    .globl portFiberSwitch
    .hidden portFiberSwitch
    .type portFiberSwitch, @function
portFiberSwitch:
    .cfi_startproc
    pushq %rbp
    .cfi_adjust_cfa_offset 8
    pushq %rbx
    .cfi_adjust_cfa_offset 8
    pushq %r12
    .cfi_adjust_cfa_offset 8
    pushq %r13
    .cfi_adjust_cfa_offset 8
    pushq %r14
    .cfi_adjust_cfa_offset 8
    pushq %r15
    .cfi_adjust_cfa_offset 8
    subq $8, %rsp
    .cfi_adjust_cfa_offset 8
    stmxcsr (%rsp)
    fnstcw 4(%rsp)
    movq %rsp, (%rdi)
    movq %rsi, %rsp
    ldmxcsr (%rsp)
    fldcw 4(%rsp)
    addq $8, %rsp
    .cfi_adjust_cfa_offset -8
    popq %r15
    .cfi_adjust_cfa_offset -8
    popq %r14
    .cfi_adjust_cfa_offset -8
    popq %r13
    .cfi_adjust_cfa_offset -8
    popq %r12
    .cfi_adjust_cfa_offset -8
    popq %rbx
    .cfi_adjust_cfa_offset -8
    popq %rbp
    .cfi_adjust_cfa_offset -8
    ret
    .cfi_endproc
    .size portFiberSwitch, .-portFiberSwitch

    .p2align 4
    .globl portFiberStart
    .hidden portFiberStart
    .type portFiberStart, @function
portFiberStart:
    .cfi_startproc
    .cfi_undefined rip
    movq %r12, %rdi
    callq *%r13
    ud2
    .cfi_endproc
    .size portFiberStart, .-portFiberStart
)");

struct MachineContext {
    void* stackPointer = nullptr;
};

// The new stack's first frame, as portFiberSwitch pops it: the control words, r15, r14, r13 (the
// entry), r12 (the Impl), rbx, rbp (0: the end of the frame chain), then the return into
// portFiberStart, placed so that the stack is 16-byte aligned at its call.
void prepareContext(MachineContext& context, char* stack, size_t bytes, EntryFunction entry, void* impl) {
    auto top = reinterpret_cast<uintptr_t>(stack + bytes) & ~uintptr_t{15};
    auto* frame = reinterpret_cast<u64*>(top - 24 - 56);
    u32 mxcsr;
    u16 fpuControl;
    asm volatile("stmxcsr %0" : "=m"(mxcsr));
    asm volatile("fnstcw %0" : "=m"(fpuControl));
    frame[0] = mxcsr | (u64{fpuControl} << 32);
    frame[1] = 0;                                  // r15
    frame[2] = 0;                                  // r14
    frame[3] = reinterpret_cast<uintptr_t>(entry); // r13
    frame[4] = reinterpret_cast<uintptr_t>(impl);  // r12
    frame[5] = 0;                                  // rbx
    frame[6] = 0;                                  // rbp
    frame[7] = reinterpret_cast<uintptr_t>(&portFiberStart);
    context.stackPointer = frame;
}

void switchContext(MachineContext& from, MachineContext& to) {
    portFiberSwitch(&from.stackPointer, to.stackPointer);
}

#else

struct MachineContext {
    ucontext_t context{};
};

// makecontext passes ints: each pointer comes in two halves.
uintptr_t joinHalves(unsigned low, unsigned high) {
    return (static_cast<uintptr_t>(high) << 32) | low;
}

void startContext(unsigned entryLow, unsigned entryHigh, unsigned implLow, unsigned implHigh) {
    reinterpret_cast<EntryFunction>(joinHalves(entryLow, entryHigh))(
        reinterpret_cast<void*>(joinHalves(implLow, implHigh)));
}

void prepareContext(MachineContext& context, char* stack, size_t bytes, EntryFunction entry, void* impl) {
    getcontext(&context.context);
    context.context.uc_stack.ss_sp = stack;
    context.context.uc_stack.ss_size = bytes;
    context.context.uc_link = nullptr; // the entry switches back itself
    const auto e = reinterpret_cast<uintptr_t>(entry);
    const auto i = reinterpret_cast<uintptr_t>(impl);
    makecontext(&context.context, reinterpret_cast<void (*)()>(&startContext), 4,
                static_cast<unsigned>(e & 0xFFFFFFFFu), static_cast<unsigned>(e >> 32),
                static_cast<unsigned>(i & 0xFFFFFFFFu), static_cast<unsigned>(i >> 32));
}

void switchContext(MachineContext& from, MachineContext& to) {
    swapcontext(&from.context, &to.context);
}

#endif

} // namespace

// The sanitizers follow each switch: AddressSanitizer must know which stack is current (its
// long-jump and no-return handling clear the shadow of the stack it believes in), and
// ThreadSanitizer keeps a history per fiber.
struct Fiber::Impl {
    MachineContext context; // the body's, while it does not run
    MachineContext resumer; // the resume() call's, while the body runs
    Body body = nullptr;
    void* argument = nullptr;
    void* mapping = nullptr; // guard page, then the stack
    size_t mappingBytes = 0;
    size_t stackBytes = 0;
    FiberState state = FiberState::Unstarted;
#if defined(PROJECT_SANITIZE)
    void* fakeStack = nullptr; // the body's, kept while it is switched away
    const void* resumerStack = nullptr;
    size_t resumerStackBytes = 0;
#endif
#if defined(PROJECT_THREAD_SANITIZE)
    void* tsanFiber = nullptr;
    void* tsanResumer = nullptr;
#endif

    char* stackBottom() const {
        return static_cast<char*>(mapping) + (mappingBytes - stackBytes);
    }

    // On the body's side, after every switch into it.
    void arrived() {
#if defined(PROJECT_SANITIZE)
        __sanitizer_finish_switch_fiber(fakeStack, &resumerStack, &resumerStackBytes);
#endif
    }

    // On the body's side, just before it switches back; `ending`: its stack is done with.
    void leaving(bool ending) {
#if defined(PROJECT_SANITIZE)
        __sanitizer_start_switch_fiber(ending ? nullptr : &fakeStack, resumerStack, resumerStackBytes);
#else
        (void)ending;
#endif
#if defined(PROJECT_THREAD_SANITIZE)
        __tsan_switch_to_fiber(tsanResumer, 0);
#endif
    }

    static void entry(void* impl) {
        auto* self = static_cast<Impl*>(impl);
        self->arrived();
        self->body(self->argument);
        self->state = FiberState::Finished;
        self->leaving(true);
        MachineContext finished;
        switchContext(finished, self->resumer); // never comes back
    }

    bool mapStack(size_t bytes) {
        const size_t page = systemPageBytes();
        bytes = (bytes + page - 1) / page * page;
        if (mapping != nullptr && stackBytes >= bytes) {
#if defined(PROJECT_SANITIZE)
            // Frames of the last body left poisoned red zones behind.
            ASAN_UNPOISON_MEMORY_REGION(stackBottom(), stackBytes);
#endif
            return true;
        }
        unmapStack();
        void* memory = mmap(nullptr, bytes + page, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
        if (memory == MAP_FAILED)
            return false;
        mprotect(memory, page, PROT_NONE); // an overflow faults instead of writing past the stack
        mapping = memory;
        mappingBytes = bytes + page;
        stackBytes = bytes;
        return true;
    }

    void unmapStack() {
        if (mapping == nullptr)
            return;
#if defined(PROJECT_SANITIZE)
        ASAN_UNPOISON_MEMORY_REGION(stackBottom(), stackBytes);
#endif
        munmap(mapping, mappingBytes);
        mapping = nullptr;
        mappingBytes = stackBytes = 0;
    }
};

Fiber::Fiber() : mpImpl(std::make_unique<Impl>()) {}

Fiber::~Fiber() {
    assert(mpImpl->state != FiberState::Running);
#if defined(PROJECT_THREAD_SANITIZE)
    if (mpImpl->tsanFiber != nullptr)
        __tsan_destroy_fiber(mpImpl->tsanFiber);
#endif
    mpImpl->unmapStack();
}

bool Fiber::start(Body body, void* argument, size_t stackBytes) {
    Impl& impl = *mpImpl;
    assert(impl.state != FiberState::Running);
    impl.state = FiberState::Unstarted;
    if (!impl.mapStack(stackBytes))
        return false;
    prepareContext(impl.context, impl.stackBottom(), impl.stackBytes, &Impl::entry, &impl);
    impl.body = body;
    impl.argument = argument;
#if defined(PROJECT_THREAD_SANITIZE)
    if (impl.tsanFiber == nullptr)
        impl.tsanFiber = __tsan_create_fiber(0);
#endif
    impl.state = FiberState::Suspended;
    return true;
}

void Fiber::resume() {
    Impl& impl = *mpImpl;
    assert(impl.state == FiberState::Suspended);
    impl.state = FiberState::Running;
#if defined(PROJECT_SANITIZE)
    void* callerFakeStack = nullptr;
    __sanitizer_start_switch_fiber(&callerFakeStack, impl.stackBottom(), impl.stackBytes);
#endif
#if defined(PROJECT_THREAD_SANITIZE)
    impl.tsanResumer = __tsan_get_current_fiber();
    __tsan_switch_to_fiber(impl.tsanFiber, 0);
#endif
    switchContext(impl.resumer, impl.context);
#if defined(PROJECT_SANITIZE)
    __sanitizer_finish_switch_fiber(callerFakeStack, nullptr, nullptr);
#endif
}

void Fiber::suspend() {
    Impl& impl = *mpImpl;
    assert(impl.state == FiberState::Running);
    impl.state = FiberState::Suspended;
    impl.leaving(false);
    switchContext(impl.context, impl.resumer);
    impl.arrived();
}

bool Fiber::isSuspended() const {
    return mpImpl->state == FiberState::Suspended;
}

bool Fiber::isRunning() const {
    return mpImpl->state == FiberState::Running;
}

bool Fiber::hasFinished() const {
    return mpImpl->state == FiberState::Finished;
}

size_t Fiber::stackBytes() const {
    return mpImpl->stackBytes;
}

} // namespace port
