#pragma once

// System calls that leave errno alone: a child made with CLONE_VM runs on
// its parent's thread-local storage until it executes, so glibc's wrappers
// would write the parent thread's errno under it. Each returns the kernel's
// result: a negative errno on failure.

#include <sys/syscall.h>

namespace zorvi::common::raw {

#if defined(__x86_64__)
inline long syscall6(long nr, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0, long f = 0) noexcept {
  long ret;
  register long r10 __asm__("r10") = d;
  register long r8 __asm__("r8") = e;
  register long r9 __asm__("r9") = f;
  __asm__ volatile("syscall"
                   : "=a"(ret)
                   : "a"(nr), "D"(a), "S"(b), "d"(c), "r"(r10), "r"(r8), "r"(r9)
                   : "rcx", "r11", "memory");
  return ret;
}
#elif defined(__aarch64__)
inline long syscall6(long nr, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0, long f = 0) noexcept {
  register long x8 __asm__("x8") = nr;
  register long x0 __asm__("x0") = a;
  register long x1 __asm__("x1") = b;
  register long x2 __asm__("x2") = c;
  register long x3 __asm__("x3") = d;
  register long x4 __asm__("x4") = e;
  register long x5 __asm__("x5") = f;
  __asm__ volatile("svc 0" : "+r"(x0) : "r"(x8), "r"(x1), "r"(x2), "r"(x3), "r"(x4), "r"(x5) : "memory");
  return x0;
}
#else
#error "raw system calls are written for x86-64 and arm64 only"
#endif

template <typename... Args>
long call(long nr, Args... args) noexcept {
  return syscall6(nr, (long)args...);
}

}  // namespace zorvi::common::raw
