// throwing_new.h -- operator new and delete for a whole test program,
// made to throw std::bad_alloc at the throwAt-th allocation while armed,
// counting the blocks handed out and given back meanwhile.  Include it in
// exactly one source of a program of its own: it replaces the global
// operators for everything in the process, the library included.
#ifndef OIEXCHANGE_THROWING_NEW_H
#define OIEXCHANGE_THROWING_NEW_H

#include <cstdlib>
#include <new>

namespace oitest {

struct Injection {
  bool armed = false;
  long calls = 0;
  long throwAt = 0;
  long granted = 0;
  long returned = 0;
};
inline Injection gInjection;

inline void *allocate(std::size_t n) {
  if (gInjection.armed && ++gInjection.calls == gInjection.throwAt) throw std::bad_alloc();
  void *p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  if (gInjection.armed) ++gInjection.granted;
  return p;
}

inline void give_back(void *p) noexcept {
  if (p && gInjection.armed) ++gInjection.returned;
  std::free(p);
}

}  // namespace oitest

void *operator new(std::size_t n) { return oitest::allocate(n); }
void *operator new[](std::size_t n) { return oitest::allocate(n); }
void *operator new(std::size_t n, const std::nothrow_t &) noexcept {
  try {
    return oitest::allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void *operator new[](std::size_t n, const std::nothrow_t &) noexcept {
  try {
    return oitest::allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void *p) noexcept { oitest::give_back(p); }
void operator delete[](void *p) noexcept { oitest::give_back(p); }
void operator delete(void *p, std::size_t) noexcept { oitest::give_back(p); }
void operator delete[](void *p, std::size_t) noexcept { oitest::give_back(p); }

#endif  // OIEXCHANGE_THROWING_NEW_H
