// Brief spinning for the pool and the scheduler. Waking a thread that sleeps in the kernel (on a
// condition variable, or on a contended mutex) costs tens to hundreds of microseconds, more than
// most rows and many whole graphs take, so the waiting sides first watch for a short while.
#ifndef VQ_PLATFORM_CPU_RELAX_H
#define VQ_PLATFORM_CPU_RELAX_H

namespace kvrn {

// A hint to the core that the thread is spinning on a value another thread will change.
inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__arm__) || defined(__aarch64__)
  __asm__ __volatile__("yield");
#endif
}

// About a few tens of microseconds of checks.
constexpr int kSpinChecks = 2000;

// Calls ready() until it returns true or the spin budget is spent; returns the last answer.
template <typename Ready>
bool spinUntil(Ready ready) {
  for (int i = 0; i < kSpinChecks; ++i) {
    if (ready()) {
      return true;
    }
    cpuRelax();
  }
  return false;
}

// Locks lockable (a std::mutex or a std::unique_lock), trying briefly before it sleeps.
template <typename Lockable>
void lockSpinning(Lockable& lockable) {
  if (!spinUntil([&lockable] { return lockable.try_lock(); })) {
    lockable.lock();
  }
}

}  // namespace kvrn

#endif  // VQ_PLATFORM_CPU_RELAX_H
