// The bend's ratio is worked out again only when the bend changes: every answer must
// be the bits a fresh 2^(semitones / 12) gives, whatever came before it.

#include <gtest/gtest.h>

#include "ProcessorTestSupport.h"
#include "KeptValueCheck.h"
#include "SameBits.h"
#include "engine/voice/SynthVoice.h"
#include "processor/BendRatio.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{
double fresh (double semitones)
{
    return std::pow (2.0, semitones / 12.0);
}
} // namespace

TEST (BendRatio, KeptRatioIsTheFreshOne)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    const std::vector<std::vector<double>> runs = {
        { 0.0, 0.0, -0.0, 0.0 },                                  // the resting wheel, either zero
        { 7.0, 7.0, 7.0, -7.0, -7.0, 7.0 },                       // moves and rests
        { 1.0e-300, 1.0e-300, -1.0e-300, 0.0 },                    // tiny bends
        { 12.0, 11.999999999999998, 12.0, 48.0, -48.0 },           // neighbours of one value
        { nan, nan, 3.0, nan, 0.0 },                               // NaN never matches itself
        { inf, inf, -inf, -inf, 2.0, 1.0e308, -1.0e308 },          // overflow and underflow
        { 2.9296875, 2.9296875, -11.9970703125, -11.9970703125 },  // wheel steps of range 12
    };

    expectKeptAnswersFresh<BendRatio> (runs, fresh);
}

// Through the processor: the voices' bend and the scope's reference follow the wheel
// and its range over blocks that move, hold and return, also in empty blocks.
TEST (BendRatio, ProcessorBendsAsFreshlyWorkedOut)
{
    struct Block
    {
        int wheel;      // -1: no message in the block
        double range;   // the processor's bend range for the block
        int samples;
    };
    const Block blocks[] = {
        { -1, 12.0, 64 },   { 12000, 12.0, 64 }, { -1, 12.0, 64 },  { -1, 12.0, 1 },   { 4000, 12.0, 333 },
        { -1, 2.0, 64 },    { -1, 2.0, 0 },      { 8192, 2.0, 64 }, { -1, 2.0, 64 },   { 0, 24.0, 512 },
        { 16383, 24.0, 7 }, { -1, 0.0, 64 },     { -1, 12.0, 64 },  { 12000, 12.0, 64 },
    };

    QuillfenAudioProcessor p;
    testsupport::startSoundingNote (p);

    for (size_t b = 0; b < std::size (blocks); ++b)
    {
        const auto& c = blocks[b];
        p.pitchBendRange = c.range;
        const int wheelBefore = p.pitchWheelValue;

        juce::MidiBuffer midi;
        if (c.wheel >= 0)
            midi.addEvent (juce::MidiMessage::pitchWheel (1, c.wheel), c.samples > 1 ? c.samples / 2 : 0);
        juce::AudioBuffer<float> buffer (2, c.samples);
        p.processBlock (buffer, midi);

        const auto where = "block " + std::to_string (b);
        ASSERT_TRUE (testsupport::allFinite (buffer)) << where;

        const double startSemitones = (wheelBefore - 8192) / 8192.0 * c.range;
        EXPECT_TRUE (sameBits (p.synth.blockStart.pitchBendRatio, fresh (startSemitones))) << where;

        const double endSemitones = (p.pitchWheelValue - 8192) / 8192.0 * c.range;
        const auto reference = (float) (fresh (endSemitones) * p.lastNoteFrequency);
        EXPECT_TRUE (sameBits (p.scope.referenceFrequency, reference)) << where;

        // The voice the note took, bent as the block left it.
        auto& v = *dynamic_cast<SynthVoice*> (p.synth.getVoice (0));
        v.catchUpWithBlock();
        EXPECT_TRUE (sameBits (v.pitchBendRatio, c.wheel >= 0 ? std::exp2 (endSemitones / 12.0) : fresh (startSemitones))) << where;
    }
}
