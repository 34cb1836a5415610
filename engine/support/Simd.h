#pragma once

// Wider kernels for x86-64 processors with AVX, chosen at run time so that the baseline
// build stays portable. Each user reads the choice once into a namespace-scope constant
// when the library loads: the audio thread never meets a first-use guard.

#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__) && defined(__ELF__)
 #define VANTREL_X86_DISPATCH 1
 #include <immintrin.h>
#else
 #define VANTREL_X86_DISPATCH 0
#endif

#if VANTREL_X86_DISPATCH
inline bool processorHasAvx() noexcept
{
    return __builtin_cpu_supports ("avx");
}
#endif
