// A plain span with one sounding oscillator, no bands and no chorus writes its share
// straight into the narrowed sums, without the finite tests the share takes where
// other shares follow it: whatever its level and samples (past the float range,
// infinite, times an envelope at zero), the voice must render what the full chain
// renders, at every block size.

#include "SameBits.h"
#include "PlainNoteRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace
{
constexpr double fs = 48000.0;

using LoneShareCase = MidNoteCase;

std::vector<float> renderLone (const LoneShareCase& c, int blockSize, bool shortcuts)
{
    VoiceRig rig (fs);
    auto& v = rig.voice();
    preparePlainVoice (v, fs, shortcuts);
    v.oscillators[1].settings.bypass = true;
    c.setUp (v);

    return renderMidNoteSchedule (rig, c.change, blockSize);
}

void setLevel (SynthVoice& v, float level)
{
    v.oscillators[0].settings.level = level;
    v.oscillators[0].settings.levelSquared = level * level;
}

const std::vector<LoneShareCase>& loneShareCases()
{
    const auto none = [] (SynthVoice&) {};
    constexpr float infinity = std::numeric_limits<float>::infinity();
    static const std::vector<LoneShareCase> cases {
        { "plain level", none, [] (SynthVoice& v) { setLevel (v, 0.3f); } },
        { "negative level", [] (SynthVoice& v) { setLevel (v, -0.7f); }, none },
        { "shares past the float range, then back inside it", [] (SynthVoice& v) { setLevel (v, 3.0e38f); },
          [] (SynthVoice& v) { setLevel (v, 0.5f); } },
        { "a DC offset past the float range", [] (SynthVoice& v) { v.oscillators[0].settings.dcoffset = 3.0e38f; },
          none },
        { "infinite samples, then finite ones",
          [infinity] (SynthVoice& v) { v.oscillators[0].settings.dcoffset = infinity; },
          [] (SynthVoice& v) { v.oscillators[0].settings.dcoffset = 0.25f; } },
        { "infinite samples of a negative level",
          [infinity] (SynthVoice& v)
          {
              setLevel (v, -0.5f);
              v.oscillators[0].settings.dcoffset = -infinity;
          },
          none },
        // Where its offsets are all +0, the share reads the oscillator's float sums as they are
        // finished; these move the span onto that way and off it.
        { "inverted samples", [] (SynthVoice& v) { v.oscillators[0].settings.invert = true; }, none },
        { "a level of -0, then NaN", [] (SynthVoice& v) { setLevel (v, -0.0f); },
          [] (SynthVoice& v) { setLevel (v, std::numeric_limits<float>::quiet_NaN()); } },
        { "a DC offset arriving mid-note", none, [] (SynthVoice& v) { v.oscillators[0].settings.dcoffset = 0.25f; } },
        { "the pre-amp's movement arriving mid-note", none, [] (SynthVoice& v) { v.settings.preamp = 1; } },
        { "a second oscillator joining mid-note", none,
          [] (SynthVoice& v) { v.oscillators[1].settings.bypass = false; } },
    };
    return cases;
}
} // namespace

TEST (PlainLoneShare, RendersAsTheFullChain)
{
    for (const auto& c : loneShareCases())
    {
        const auto reference = renderLone (c, 512, false);
        for (const int blockSize : { 512, 333, 128, 64, 7, 1 })
        {
            const auto out = renderLone (c, blockSize, true);
            ASSERT_EQ (out.size(), reference.size()) << c.name;
            for (size_t i = 0; i < out.size(); ++i)
                ASSERT_TRUE (sameBits (out[i], reference[i]))
                    << c.name << ", blocks of " << blockSize << ", sample " << i << ": " << out[i] << " vs "
                    << reference[i];
        }
    }
}
