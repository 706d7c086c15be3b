/*
 * Implements fibers on the POSIX ucontext calls. Each fiber borrows a stack from a process-wide
 * pool of mmap'd regions, each with a no-access guard page below the usable part, and makecontext
 * aims the context at Trampoline. Resume records the running fiber in a thread-local and swaps in;
 * Trampoline runs the body, keeps any escaping exception, marks the fiber finished and swaps back,
 * where Resume rethrows it. Under AddressSanitizer or ThreadSanitizer every swap is bracketed by
 * the sanitizer's fiber-switch calls so it follows the stack change.
 */
#include "common/fiber/Fiber.h"

#include <sys/mman.h>
#include <unistd.h>

#include <mutex>
#include <new>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#define HUB_ASAN 1
#endif
#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#define HUB_TSAN 1
#endif

// Stacks are mapped once and reused: a REST request costs no mmap.
class FiberStack {
public:
#if defined(HUB_ASAN) || defined(HUB_TSAN)
    static constexpr std::size_t Size = 1024 * 1024;  // instrumented frames are larger
#else
    static constexpr std::size_t Size = 512 * 1024;  // mapped lazily: untouched pages cost nothing
#endif

    // The mutex is released before a new stack is mapped, so other threads are not held up by the
    // mmap.
    static FiberStack* Take()
    {
        {
            std::lock_guard<std::mutex> lock(PoolMutex());
            auto& pool = Pool();
            if (!pool.empty()) {
                FiberStack* stack = pool.back();
                pool.pop_back();
                return stack;
            }
        }
        return new FiberStack();
    }

    // Keeps at most MaxPooled stacks: one returned while sixteen are already pooled is unmapped.
    static void Give(FiberStack* stack)
    {
        std::lock_guard<std::mutex> lock(PoolMutex());
        auto& pool = Pool();
        if (pool.size() < MaxPooled) {
            pool.push_back(stack);
            return;
        }
        delete stack;
    }

    // The guard page sits at the low end of the mapping; the usable stack is the Size bytes above
    // it.
    void* Bottom() const { return static_cast<char*>(base_) + guard_; }
    std::size_t Usable() const { return Size; }

    ~FiberStack() { munmap(base_, Size + guard_); }

private:
    static constexpr std::size_t MaxPooled = 16;

    FiberStack() : guard_(static_cast<std::size_t>(sysconf(_SC_PAGESIZE)))
    {
        base_ = mmap(nullptr, Size + guard_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base_ == MAP_FAILED) throw std::bad_alloc();
        // A stack overflow hits the guard page instead of a neighbour's memory.
        mprotect(base_, guard_, PROT_NONE);
    }

    // Never destroyed: a fiber may go after static destruction has begun, and the
    // pooled stacks stay reachable for the leak checker.
    static std::vector<FiberStack*>& Pool()
    {
        static auto* pool = new std::vector<FiberStack*>();
        return *pool;
    }
    static std::mutex& PoolMutex()
    {
        static auto* mutex = new std::mutex();
        return *mutex;
    }

    void* base_;
    std::size_t guard_;
};

namespace {
thread_local Fiber* current = nullptr;
}

Fiber::Fiber(std::function<void()> body) : body_(std::move(body)), stack_(FiberStack::Take())
{
    // getcontext fills context_ first, since makecontext only modifies an already initialised
    // context.
    getcontext(&context_);
    context_.uc_stack.ss_sp = stack_->Bottom();
    context_.uc_stack.ss_size = stack_->Usable();
    context_.uc_link = nullptr;
    // No arguments are passed: Trampoline finds its fiber through the thread-local current, which
    // Resume sets before swapping in.
    makecontext(&context_, &Fiber::Trampoline, 0);
#if defined(HUB_TSAN)
    tsanFiber_ = __tsan_create_fiber(0);
#endif
}

Fiber::~Fiber()
{
#if defined(HUB_TSAN)
    __tsan_destroy_fiber(tsanFiber_);
#endif
    FiberStack::Give(stack_);
}

Fiber* Fiber::Current() { return current; }

void Fiber::Resume()
{
    if (finished_) return;
    // Saving the caller's fiber lets one fiber resume another and get its own identity back when
    // that one suspends.
    previous_ = current;
    current = this;
    SwitchIn();
    current = previous_;
    // The stored error is cleared before rethrowing, so it comes out once.
    if (finished_ && error_) {
        std::exception_ptr error = error_;
        error_ = nullptr;
        std::rethrow_exception(error);
    }
}

void Fiber::Suspend()
{
    Fiber* self = current;
    if (self) self->SwitchOut();
}

void Fiber::SwitchIn()
{
#if defined(HUB_ASAN)
    void* fake = nullptr;
    __sanitizer_start_switch_fiber(&fake, stack_->Bottom(), stack_->Usable());
#endif
#if defined(HUB_TSAN)
    tsanCaller_ = __tsan_get_current_fiber();
    __tsan_switch_to_fiber(tsanFiber_, 0);
#endif
    started_ = true;
    swapcontext(&caller_, &context_);
#if defined(HUB_ASAN)
    __sanitizer_finish_switch_fiber(fake, nullptr, nullptr);
#endif
}

void Fiber::SwitchOut()
{
#if defined(HUB_ASAN)
    // A finished body never comes back: its fake stack can go.
    __sanitizer_start_switch_fiber(finished_ ? nullptr : &fakeStack_, callerBottom_, callerSize_);
#endif
#if defined(HUB_TSAN)
    __tsan_switch_to_fiber(tsanCaller_, 0);
#endif
    swapcontext(&context_, &caller_);
#if defined(HUB_ASAN)
    __sanitizer_finish_switch_fiber(fakeStack_, &callerBottom_, &callerSize_);
#endif
}

void Fiber::Trampoline()
{
    Fiber* self = current;
#if defined(HUB_ASAN)
    __sanitizer_finish_switch_fiber(nullptr, &self->callerBottom_, &self->callerSize_);
#endif
    try {
        self->body_();
    } catch (...) {
        self->error_ = std::current_exception();
    }
    // Set before switching out so Resume sees the end and never swaps back in; Trampoline
    // therefore never returns, which matters because returning with a null uc_link would end the
    // thread.
    self->finished_ = true;
    self->SwitchOut();
}
