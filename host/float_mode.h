// The floating-point mode an interpreter thread runs in: a result of
// arithmetic below the normal double range (a subnormal) is flushed to
// zero by the processor itself, so that no kernel need test its results.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#elif !defined(__aarch64__)
#error "the interpreter's floating-point mode is written for x86 and AArch64"
#endif

namespace zema {

namespace float_mode {
#if defined(__x86_64__) || defined(__i386__)
// MXCSR's flush-to-zero bit: a result below the normal range (with the
// underflow exception masked, as it always is here) becomes ±0. Operands
// are read as they are (the denormals-are-zero bit stays clear).
constexpr unsigned kFlushToZero = 0x8000;
inline unsigned read() { return _mm_getcsr(); }
inline void write(unsigned mode) { _mm_setcsr(mode); }
#else
// FPCR's FZ bit (24), with the same effect.
constexpr unsigned kFlushToZero = 1u << 24;
inline unsigned read() {
  std::uint64_t v;
  __asm__ volatile("mrs %0, fpcr" : "=r"(v));
  return static_cast<unsigned>(v);
}
inline void write(unsigned mode) { __asm__ volatile("msr fpcr, %0" : : "r"(static_cast<std::uint64_t>(mode))); }
#endif
}  // namespace float_mode

// Sets the calling thread's flush-to-zero mode for its lifetime and puts
// back the mode it found when it ends. Writes only the calling thread's
// floating-point control register (it is per thread; threads started while
// it is set inherit it, which changes nothing for code that never meets a
// result that small). Every thread that runs the interpreter holds one
// while it does (`apl`, the tests' and benches' workspaces).
class FlushSubnormals {
 public:
  FlushSubnormals() : saved_(float_mode::read()) { float_mode::write(saved_ | float_mode::kFlushToZero); }
  ~FlushSubnormals() { float_mode::write(saved_); }
  FlushSubnormals(const FlushSubnormals&) = delete;
  FlushSubnormals& operator=(const FlushSubnormals&) = delete;

 private:
  unsigned saved_;
};

// The opposite, for a call out of the interpreter into code of another
// program (an external function): the mode the process started with (flush
// cleared) while it runs, the interpreter's again after. Calling thread only.
class DefaultFloatMode {
 public:
  DefaultFloatMode() : saved_(float_mode::read()) { float_mode::write(saved_ & ~float_mode::kFlushToZero); }
  ~DefaultFloatMode() { float_mode::write(saved_); }
  DefaultFloatMode(const DefaultFloatMode&) = delete;
  DefaultFloatMode& operator=(const DefaultFloatMode&) = delete;

 private:
  unsigned saved_;
};

// `d`, or +0 when it is subnormal: for a double made where the processor's
// mode does not reach (converted from a long double, which the x87 unit
// computes, or assembled from its bits). Reads nothing else.
inline double flushed(double d) {
  std::uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  return (bits & 0x7FF0000000000000ull) == 0 ? 0.0 : d;
}

// `d`, or +0 when it is a zero of either sign. No arithmetic is done, so
// a subnormal `d` (an operand read from a file, which ⌈ and ⌊ give back as
// it is) is kept whatever the thread's flush mode. Reads nothing else.
inline double zero_made_positive(double d) { return d == 0.0 ? 0.0 : d; }

}  // namespace zema
