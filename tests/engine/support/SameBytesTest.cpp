// The kept-input compare of a span's set-up: its build for AVX must say exactly what
// memcmp says, whichever byte differs (in the whole vectors or in the overlapping last
// one) and at any alignment, for the sizes the voice compares and at the edges.

#include <gtest/gtest.h>

#include "engine/support/SameBytes.h"
#include "engine/voice/SynthVoice.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace
{
// Every byte of a two-object buffer at `offset` bytes into its storage: equal, then each
// byte changed in turn in its lowest and its highest bit.
template <std::size_t size>
void expectSameAnswers (bool wide, std::size_t offset)
{
    alignas (32) std::array<unsigned char, size + 64> storageA {}, storageB {};
    uint32_t seed = 0x2545F491u + (uint32_t) size;
    for (auto& c : storageA)
    {
        seed = seed * 1664525u + 1013904223u;
        c = (unsigned char) (seed >> 24);
    }
    storageB = storageA;
    // Bytes around the compared ones differ: nothing outside may be read as inside.
    for (std::size_t i = 0; i < storageB.size(); ++i)
        if (i < offset || i >= offset + size)
            storageB[i] ^= 0xFF;

    const auto* a = storageA.data() + offset;
    auto* b = storageB.data() + offset;
    const auto same = [&]
    {
#if VANTREL_X86_DISPATCH
        if (wide)
            return SameBytes::wide<size> (a, b);
#endif
        (void) wide;
        return SameBytes::scalar<size> (a, b);
    };

    EXPECT_TRUE (same()) << size << " bytes at offset " << offset;
    for (std::size_t i = 0; i < size; ++i)
        for (const unsigned char bit : { (unsigned char) 0x01, (unsigned char) 0x80 })
        {
            b[i] ^= bit;
            EXPECT_FALSE (same()) << size << " bytes at offset " << offset << ", byte " << i << " bit " << (int) bit;
            b[i] ^= bit;
        }
}

template <std::size_t size>
void expectSameAnswersAtEveryOffset (bool wide)
{
    for (const std::size_t offset : { std::size_t { 0 }, std::size_t { 1 }, std::size_t { 8 }, std::size_t { 31 } })
        expectSameAnswers<size> (wide, offset);
}
} // namespace

TEST (SameBytes, AgreesWithMemcmpOnEveryByte)
{
#if VANTREL_X86_DISPATCH
    if (! processorHasAvx())
        GTEST_SKIP() << "no AVX";
    const bool wide = true;
#else
    const bool wide = false;
#endif
    // One vector; a byte past it; the oscillator's LFO parameters and spans; its settings.
    expectSameAnswersAtEveryOffset<32> (wide);
    expectSameAnswersAtEveryOffset<33> (wide);
    expectSameAnswersAtEveryOffset<63> (wide);
    expectSameAnswersAtEveryOffset<64> (wide);
    expectSameAnswersAtEveryOffset<sizeof (LfoParameters) * 2 + sizeof (LfoSpan) * 2> (wide);
    expectSameAnswersAtEveryOffset<sizeof (OscillatorSettings)> (wide);
}
