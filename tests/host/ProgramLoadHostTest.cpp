// Programs and states as hosts load them through the raw VST 2 interface: in whatever
// order of the standard calls a host uses, and read back the way a plug-in validator
// checks a state restoration.

#include <gtest/gtest.h>

#include "RawHost.h"

#include <random>
#include <string>

using namespace rawhost;

namespace
{
constexpr int rimProgram = 5; // "THE VANTREL's 909 Rim": -32 dB master volume, a transient at the very start

// One note of the Rim at frame 0 of the first block after the calls in `order`:
// o open, r sample rate, b block size, m switch on, s start processing, p program, x a block.
std::vector<float> rimAfter (const std::string& order)
{
    auto plugin = Plugin::open(); // entry and effOpen, rate and block size; the order repeats them
    if (plugin == nullptr)
        return {};

    for (const char call : order)
    {
        switch (call)
        {
            case 'o': plugin->dispatch (effOpen); break;
            case 'r': plugin->dispatch (effSetSampleRate, 0, 0, nullptr, 48000.0f); break;
            case 'b': plugin->dispatch (effSetBlockSize, 0, 512); break;
            case 'm': plugin->dispatch (effMainsChanged, 0, 1); break;
            case 's': plugin->dispatch (effStartProcess); break;
            case 'p': plugin->dispatch (effSetProgram, 0, rimProgram); break;
            case 'x': plugin->process (512); break;
            default: break;
        }
    }

    std::vector<float> audio;
    plugin->sendMidi ({ noteOn (60, 127, 0) });
    for (int block = 0; block < 8; ++block)
    {
        plugin->process (512);
        audio.insert (audio.end(), plugin->left.begin(), plugin->left.end());
        audio.insert (audio.end(), plugin->right.begin(), plugin->right.end());
    }
    return audio;
}

float peakOf (const std::vector<float>& audio)
{
    float peak = 0.0f;
    for (const float s : audio)
        peak = std::max (peak, std::abs (s));
    return peak;
}
} // namespace

// A program change after the host has switched the plug-in on used to start the gain
// ramps of the output from the program before: the Rim's first transient came out
// 32 dB too loud. Now the order of the standard calls makes no difference.
TEST (ProgramLoadHost, AProgramSoundsTheSameWhateverTheOrderOfCalls)
{
    const auto reference = rimAfter ("mps"); // the program set before processing starts
    ASSERT_FALSE (reference.empty());
    EXPECT_GT (peakOf (reference), 0.05f);
    EXPECT_LT (peakOf (reference), 1.0f);

    for (const auto* order : { "pms", "msp", "mpsx", "msxp", "msxxp", "pmsx" })
    {
        const auto audio = rimAfter (order);
        ASSERT_EQ (audio.size(), reference.size()) << order;
        for (size_t i = 0; i < audio.size(); ++i)
            ASSERT_EQ (audio[i], reference[i]) << "calls " << order << ", sample " << i;
    }
}

// A validator's state-restoration test in random order: the host sets every parameter
// to a random value (switches too, with values between 0 and 1), saves the state, moves
// everything again and loads the state back. Every parameter must read back exactly
// what it read when the state was saved.
TEST (ProgramLoadHost, AStateLoadReadsBackExactlyWhatWasSaved)
{
    auto plugin = Plugin::open();
    ASSERT_NE (plugin, nullptr);
    plugin->resume();
    const int count = plugin->effect->numParams;

    std::mt19937 random (36);
    std::uniform_real_distribution<float> anyValue (0.0f, 1.0f);
    const auto moveEverything = [&]
    {
        for (int i = 0; i < count; ++i)
            plugin->setParameter (i, anyValue (random));
    };

    for (int round = 0; round < 4; ++round)
    {
        moveEverything();
        plugin->process (256);

        std::vector<float> saved;
        for (int i = 0; i < count; ++i)
            saved.push_back (plugin->getParameter (i));
        const auto chunk = plugin->getChunk();
        ASSERT_FALSE (chunk.empty());

        moveEverything();
        plugin->process (256);
        plugin->setChunk (chunk);

        for (int i = 0; i < count; ++i)
            ASSERT_EQ (plugin->getParameter (i), saved[(size_t) i]) << "round " << round << ", parameter " << i;

        plugin->process (256);
        EXPECT_TRUE (plugin->allFinite());
    }
}

// Right after a program change returns, the host reads the program's values; a fresh
// instance given the program's state reads the same.
TEST (ProgramLoadHost, AfterAProgramChangeTheHostReadsTheProgramsValues)
{
    auto plugin = Plugin::open();
    ASSERT_NE (plugin, nullptr);
    plugin->resume();

    for (int program = 9; program >= 0; --program)
    {
        plugin->dispatch (effSetProgram, 0, program);
        const auto chunk = plugin->getChunk();

        auto fresh = Plugin::open();
        ASSERT_NE (fresh, nullptr);
        fresh->setChunk (chunk);

        for (int i = 0; i < plugin->effect->numParams; ++i)
            ASSERT_EQ (plugin->getParameter (i), fresh->getParameter (i)) << "program " << program << ", parameter " << i;
    }
}
