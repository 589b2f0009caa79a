// Whether the load's SSE2 loops (and the few SSSE3 ones, at the end) are
// built and whether they run, decided here for all of them.
//
// Every x86-64 processor has SSE2, so a build for it (or any build for SSE2)
// compiles the loops as they are and always runs them. A 32-bit x86 build
// compiles them for SSE2 function by function (VXTIFF_SSE2) and runs them
// only when the processor has SSE2; elsewhere the plain loops do the whole
// row. The check sits in plain code ahead of each call, never inside an SSE2
// function, where the compiler may place vector instructions before it. (Not
// a file built with -msse2 instead: the shared copies of its inline helpers
// would then carry SSE2 code into the plain loops too.)
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>

#define VXTIFF_SSE2_LOOPS 1
#define VXTIFF_SSE2

inline bool sse2LoopsRun() { return true; }

#elif defined(__i386__) && defined(__GNUC__)
#include <emmintrin.h>

#define VXTIFF_SSE2_LOOPS 1
// force_align_arg_pointer: 32-bit Windows callers keep the stack aligned to
// 4 bytes only, and SSE2 code keeps vectors on it in 16-byte aligned slots.
#define VXTIFF_SSE2 __attribute__((target("sse2"), force_align_arg_pointer))

// libgcc reads the processor's features once, as the module is loaded,
// before any export can run; every call reads that settled value, so
// threads loading at once need no lock.
inline bool sse2LoopsRun() { return __builtin_cpu_supports("sse2"); }

#else
#define VXTIFF_SSE2_LOOPS 0

inline bool sse2LoopsRun() { return false; }
#endif

// SSSE3's byte shuffle, for the few loops that gain most from it: every x86
// build compiles them function by function (VXTIFF_SSSE3) and runs them
// only where the processor has SSSE3; elsewhere the plain loops do the
// work. The same rule holds: the check sits in plain code ahead of the call.
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#include <tmmintrin.h>

#define VXTIFF_SSSE3_LOOPS 1
#if defined(__i386__)
#define VXTIFF_SSSE3 __attribute__((target("ssse3"), force_align_arg_pointer))
#else
#define VXTIFF_SSSE3 __attribute__((target("ssse3")))
#endif

inline bool ssse3LoopsRun() { return __builtin_cpu_supports("ssse3"); }

#else
#define VXTIFF_SSSE3_LOOPS 0

inline bool ssse3LoopsRun() { return false; }
#endif
