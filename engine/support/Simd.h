#pragma once

// The processor features the engine's kernels are built for, and the inlining they
// rely on. Every block includes this instead of testing the compiler on its own.

// Two-lane kernels: every x86-64 build has SSE2, so these need no run-time choice.
#if defined(__SSE2__) || defined(_M_X64)
 #define VANTREL_SSE2 1
 #include <emmintrin.h>
#else
 #define VANTREL_SSE2 0
#endif

// Inner steps of a kernel are forced inline: the loops only vectorise, and keep their
// values in registers, when the steps sit in the loop body. Drivers that pick a kernel
// stay out of line so that each kernel is compiled once, for its own instruction set.
// VANTREL_FORCE_INLINE is the bare attribute, for lambdas and members inline already.
#if defined(__GNUC__) || defined(__clang__)
 #define VANTREL_ALWAYS_INLINE inline __attribute__ ((always_inline))
 #define VANTREL_NOINLINE __attribute__ ((noinline))
 #define VANTREL_FORCE_INLINE __attribute__ ((always_inline))
#else
 #define VANTREL_ALWAYS_INLINE inline
 #define VANTREL_NOINLINE
 #define VANTREL_FORCE_INLINE
#endif

// Wider kernels for x86-64 processors with AVX, chosen at run time so that the baseline
// build stays portable. Each user reads the choice once into a namespace-scope constant
// when the library loads: the audio thread never meets a first-use guard.
#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__) && defined(__ELF__)
 #define VANTREL_X86_DISPATCH 1
 #include <immintrin.h>
 // A step of an AVX kernel, inlined into the AVX driver that calls it.
 #define VANTREL_AVX_INLINE inline __attribute__ ((target ("avx"), always_inline))
#else
 #define VANTREL_X86_DISPATCH 0
#endif

#if VANTREL_X86_DISPATCH
inline bool processorHasAvx() noexcept
{
    return __builtin_cpu_supports ("avx");
}
#endif
