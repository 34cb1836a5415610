// The parameter table as the host and saved states see it: every identifier at its
// index, with its kind, name, range, default and choice texts.

#include <gtest/gtest.h>

#include "processor/ParameterLayout.h"
#include "processor/PluginProcessor.h"

#include <cmath>
#include <map>
#include <memory>
#include <set>

namespace
{
// The four parameter classes the table tells apart; each is confirmed by a dynamic_cast to the
// matching framework class.
enum class Kind { Float, Choice, Bool, Int };

// The expected normalisable range of a Float or Int parameter. Choice and Bool rows carry an empty
// one, and their range is never checked.
struct Range
{
    float start = 0, end = 0, interval = 0;
    float skewCentre = 0; // 0: no centre, use skew
    // Compared directly when skewCentre is 0; a value of 1 means linear.
    float skew = 1;
};

// A linear range: skew 1 and no centre.
Range lin (float s, float e, float i) { return { s, e, i, 0.0f, 1.0f }; }
// A range whose skew is derived later from the value that must sit at the slider's middle.
Range centre (float s, float e, float i, float c) { return { s, e, i, c, 1.0f }; }
// A range with a given skew factor and no centre.
Range fixedSkew (float s, float e, float i, float k) { return { s, e, i, 0.0f, k }; }
// 0 to 5 in steps of 0.001 with skew 0.35, shared by the LFO decay and attack rows and the
// envelope delay, attack and hold rows.
const Range shortTime = fixedSkew (0, 5, 0.001f, 0.35f);
// Only these fields are compared for the LFO rate rows; LfoRateRange covers how makeRateRange maps
// positions.
const Range rateRange = fixedSkew (0, 5000, 0.01f, 0.35f);
// Skew 1 only records the range's skew field. makeExpTimeRange (1, 60000) maps 0.5 to √60000 ≈
// 244.9, a value a linear mapping would put near 30000.
const Range expTime { 1, 60000, 1, 0, 1 };
// The empty range for choices and switches, which the checks never read.
const Range none {};

// One expected parameter as the host sees it.
struct Expected
{
    juce::String id;
    // Its position in the processor's getParameters() list.
    int index;
    Kind kind;
    juce::String name;
    Range range;
    // The default as a plain value: a choice's index, 0 or 1 for a switch, otherwise the value in
    // the range's units.
    float def;
    // Choice texts in order; empty for other kinds.
    juce::StringArray choices;
};

// The mode texts of every EQ band's "bp" row.
const juce::StringArray eqModes { "Bell", "Band Pass", "Low Shelf", "High Shelf", "High Pass", "Low Pass" };
// The wave texts for both LFOs of each oscillator.
const juce::StringArray lfoWaves { "Sine", "Saw", "Square", "Noise", "Triangle" };

// The 44 parameters that exist once. Their indices are scattered between the oscillator and EQ
// blocks, so each row states its own.
std::vector<Expected> globalTable()
{
    return {
        { "oversampling", 0, Kind::Choice, "Oversampling", none, 0, { "Off", "2x", "4x", "8x", "16x" } },
        { "master_volume", 1, Kind::Float, "Master Volume", lin (-48, 6, 0.1f), 0, {} },
        { "clipper_on", 2, Kind::Bool, "Clipper", none, 1, {} },
        { "clipper_mode", 3, Kind::Choice, "Clipper Mode", none, 0, { "Hard", "PreClip", "909", "Limit" } },
        { "preclip_gain", 4, Kind::Float, "Pre-Clip Gain", centre (1, 256, 0.01f, 8), 1, {} },
        { "preamp", 5, Kind::Choice, "Preamp", none, 0, { "Off", "Movement", "Drive", "Magma" } },
        { "dcadjust", 6, Kind::Choice, "DC Adjust", none, 0, { "Off", "Post", "Pre+Post", "Pre" } },
        { "squeeze", 7, Kind::Bool, "THE VANTREL", none, 0, {} },
        { "retrig", 8, Kind::Bool, "Retrig", none, 1, {} },
        { "lforetrig", 9, Kind::Bool, "LFO Retrig", none, 1, {} },
        { "portamento_mode", 10, Kind::Choice, "Portamento Mode", none, 0, { "Poly", "Mono", "Legato" } },
        { "auto_glide", 11, Kind::Bool, "Auto Glide", none, 0, {} },
        { "portamento_time", 12, Kind::Float, "Portamento Time", centre (0, 2000, 1, 120), 0, {} },
        { "pitch_env_amount", 13, Kind::Float, "KICK Pitch Amount", lin (0, 48, 0.1f), 0, {} },
        { "pitch_env_time", 14, Kind::Float, "KICK Pitch Time", expTime, 80, {} },
        { "kick_mode", 15, Kind::Bool, "KICK MODE", none, 0, {} },
        { "uni_enable", 173, Kind::Bool, "Unison Enable", none, 0, {} },
        { "uni_invert", 174, Kind::Bool, "Unison Invert", none, 0, {} },
        { "uni_hflip", 175, Kind::Bool, "Unison Horizontal Flip", none, 0, {} },
        { "uni_voices", 176, Kind::Int, "Unison Voices", lin (1, 8, 1), 1, {} },
        { "uni_detune", 177, Kind::Float, "Unison Detune", lin (0, 100, 0.1f), 0, {} },
        { "uni_pitch", 178, Kind::Float, "Unison Pitch", lin (-24, 24, 1), 0, {} },
        { "uni_phase", 179, Kind::Float, "Unison Phase", lin (0, 360, 1), 0, {} },
        { "uni_volume", 180, Kind::Float, "Unison Volume", lin (0, 100, 1), 100, {} },
        { "mono_out", 187, Kind::Bool, "MONO OUT", none, 0, {} },
        { "hoover_mode", 194, Kind::Float, "HOOVER MODE", lin (-36, 36, 0.1f), 0, {} },
        { "pitch_env_curve", 199, Kind::Float, "KICK Pitch Curve", lin (-100, 100, 0.1f), 0, {} },
        { "tilt_eq", 200, Kind::Float, "TILT EQ", lin (-24, 24, 0.1f), 0, {} },
        { "fm_last", 207, Kind::Bool, "FM LAST", none, 0, {} },
        { "kt_hoover", 208, Kind::Bool, "EQ KEYTRACK HOOVER", none, 0, {} },
        { "kt_kick", 209, Kind::Bool, "EQ KEYTRACK KICK", none, 0, {} },
        { "uni_mode", 211, Kind::Choice, "Unison Mode", none, 0, { "Stack", "Step" } },
        { "uni_post", 215, Kind::Bool, "Unison Post", none, 0, {} },
        { "magma_postdc", 282, Kind::Bool, "Magma Post DC", none, 0, {} },
        { "uni_delay", 283, Kind::Bool, "Unison Delay", none, 0, {} },
        { "uni_delaytime", 284, Kind::Float, "Unison Delay Time", centre (0, 500, 0.1f, 60), 0, {} },
        { "uni_bypass1", 288, Kind::Bool, "Unison Bypass OSC1", none, 0, {} },
        { "uni_bypass2", 289, Kind::Bool, "Unison Bypass OSC2", none, 0, {} },
        { "uni_bypass3", 290, Kind::Bool, "Unison Bypass OSC3", none, 0, {} },
        { "uni_last", 291, Kind::Bool, "Unison Post Last", none, 0, {} },
        { "eqswap", 304, Kind::Bool, "LFO EQ SWAP", none, 0, {} },
        { "hoover_curve", 323, Kind::Float, "HOOVER CURVE", lin (-100, 100, 0.1f), 0, {} },
        { "kt_hoover_amt", 324, Kind::Float, "KT HOOVER AMOUNT", lin (-400, 400, 1), 100, {} },
        { "fm_mix", 328, Kind::Float, "FM MIX", lin (0, 100, 1), 100, {} },
    };
}

// A parameter repeated for each oscillator, with its host index for oscillators 1, 2 and 3.
// fullTable builds its id and name from suffix and name.
struct OscRow
{
    const char* suffix;
    int indices[3];
    const char* name;
    Kind kind;
    Range range;
    // A default shared by all three oscillators, except for level, whose -1 fullTable replaces per
    // oscillator.
    float def;
    juce::StringArray choices;
};

// 67 rows, giving 201 parameters. The first 47 fill the runs 32 to 78, 79 to 125 and 126 to 172;
// the later rows sit in groups of three elsewhere.
std::vector<OscRow> oscTable()
{
    return {
        { "wave", { 32, 79, 126 }, "Wave", Kind::Choice, none, 0, { "Saw 2", "Saw", "Square", "Square Wide", "Sine", "Triangle", "Noise", "Saw 4" } },
        { "coarse", { 33, 80, 127 }, "COARSE", Kind::Int, lin (-96, 96, 1), 0, {} },
        { "fine", { 34, 81, 128 }, "FINETUNE", Kind::Float, lin (-100, 100, 1), 0, {} },
        { "pwm", { 35, 82, 129 }, "PWM DEPTH", Kind::Float, lin (0, 1, 0.01f), 0, {} },
        { "lfopwm", { 36, 83, 130 }, "PWM LFO", Kind::Float, lin (0, 1, 0.01f), 0, {} },
        { "det", { 37, 84, 131 }, "DETUNE", Kind::Float, lin (0, 100, 1), 0, {} },
        { "fmsrc", { 38, 85, 132 }, "FM Source", Kind::Choice, none, 0, { "None", "OSC1", "OSC2", "OSC1+2", "OSC3", "OSC1+3", "OSC2+3", "All" } },
        { "fmamt", { 39, 86, 133 }, "FM AMOUNT", Kind::Float, lin (0, 100, 0.1f), 0, {} },
        { "ringamt", { 40, 87, 134 }, "RING AMOUNT", Kind::Float, lin (0, 100, 1), 0, {} },
        { "fmmode", { 41, 88, 135 }, "FM Mode", Kind::Choice, none, 0, { "Normal", "DX7", "AX FM" } },
        { "fmposteq", { 42, 89, 136 }, "FM Post EQ", Kind::Choice, none, 0, { "Off", "Post", "Fold", "Even" } },
        { "phase", { 43, 90, 137 }, "PHASE SHIFT", Kind::Float, lin (0, 360, 1), 0, {} },
        { "truephase", { 44, 91, 138 }, "TRUE PHASE", Kind::Bool, none, 0, {} },
        { "level", { 45, 92, 139 }, "VOLUME", Kind::Float, lin (0, 1, 0.01f), -1, {} }, // 1 for osc 1, else 0
        { "fmlp", { 46, 93, 140 }, "FM LP CUTOFF", Kind::Float, centre (200, 40000, 1, 6000), 40000, {} },
        { "lfophase", { 47, 94, 141 }, "LFO1 PHASE AMOUNT", Kind::Float, lin (0, 720, 1), 0, {} },
        { "lforate", { 48, 95, 142 }, "LFO1 RATE", Kind::Float, rateRange, 4, {} },
        { "lfostart", { 49, 96, 143 }, "LFO1 START PHASE", Kind::Float, lin (0, 360, 1), 0, {} },
        { "lfo_wave", { 50, 97, 144 }, "LFO1 WAVE", Kind::Choice, none, 0, lfoWaves },
        { "lfophase2", { 51, 98, 145 }, "LFO2 PHASE AMOUNT", Kind::Float, lin (0, 720, 1), 0, {} },
        { "lforate2", { 52, 99, 146 }, "LFO2 RATE", Kind::Float, rateRange, 4, {} },
        { "lfostart2", { 53, 100, 147 }, "LFO2 START PHASE", Kind::Float, lin (0, 360, 1), 0, {} },
        { "lfo_wave2", { 54, 101, 148 }, "LFO2 WAVE", Kind::Choice, none, 0, lfoWaves },
        { "lfo2freq", { 55, 102, 149 }, "LFO2 TO FREQ", Kind::Float, lin (-96, 96, 0.01f), 0, {} },
        { "lfo2gain", { 56, 103, 150 }, "LFO2 TO VOLUME", Kind::Float, lin (-24, 24, 0.01f), 0, {} },
        { "lfo2q", { 57, 104, 151 }, "LFO2 TO Q", Kind::Float, lin (-6, 6, 0.01f), 0, {} },
        { "dcoffset", { 58, 105, 152 }, "DC OFFSET", Kind::Float, lin (-5, 5, 0.001f), 0, {} },
        { "lfo1freq", { 59, 106, 153 }, "LFO1 TO FREQ", Kind::Float, lin (-96, 96, 0.01f), 0, {} },
        { "lfo1gain", { 60, 107, 154 }, "LFO1 TO VOLUME", Kind::Float, lin (-24, 24, 0.01f), 0, {} },
        { "lfo1q", { 61, 108, 155 }, "LFO1 TO Q", Kind::Float, lin (-6, 6, 0.01f), 0, {} },
        { "lfo2dc", { 62, 109, 156 }, "LFO2 TO DC", Kind::Float, lin (-5, 5, 0.001f), 0, {} },
        { "lfo2pitch", { 63, 110, 157 }, "LFO2 TO PITCH", Kind::Float, lin (-36, 36, 0.01f), 0, {} },
        { "lfo1pitch", { 64, 111, 158 }, "LFO1 TO PITCH", Kind::Float, lin (-36, 36, 0.01f), 0, {} },
        { "lfo2decay", { 65, 112, 159 }, "LFO2 DECAY", Kind::Float, shortTime, 5, {} },
        { "lfo1decay", { 66, 113, 160 }, "LFO1 DECAY", Kind::Float, shortTime, 5, {} },
        { "lfo1sync", { 67, 114, 161 }, "LFO1 SYNC", Kind::Bool, none, 0, {} },
        { "lfo2sync", { 68, 115, 162 }, "LFO2 SYNC", Kind::Bool, none, 0, {} },
        { "bypass", { 69, 116, 163 }, "BYPASS", Kind::Bool, none, 0, {} },
        { "ring", { 70, 117, 164 }, "RING", Kind::Choice, none, 0, { "Off", "Right", "Left", "All" } },
        { "invert", { 71, 118, 165 }, "Invert", Kind::Bool, none, 0, {} },
        { "hflip", { 72, 119, 166 }, "Horizontal Flip", Kind::Bool, none, 0, {} },
        { "env_dl", { 73, 120, 167 }, "ENV DELAY", Kind::Float, shortTime, 0, {} },
        { "env_a", { 74, 121, 168 }, "ENV ATTACK", Kind::Float, shortTime, 0, {} },
        { "env_h", { 75, 122, 169 }, "ENV HOLD", Kind::Float, shortTime, 0, {} },
        { "env_d", { 76, 123, 170 }, "ENV DECAY", Kind::Float, centre (0, 60, 0.001f, 1.5f), 5, {} },
        { "env_s", { 77, 124, 171 }, "ENV SUSTAIN", Kind::Float, lin (0, 1, 0.01f), 1, {} },
        { "env_r", { 78, 125, 172 }, "ENV RELEASE", Kind::Float, centre (0, 10, 0.001f, 0.69f), 0, {} },
        { "chorus", { 181, 183, 185 }, "CHORUS", Kind::Bool, none, 0, {} },
        { "chorusrate", { 182, 184, 186 }, "CHORUS RATE", Kind::Float, lin (0, 127, 0), 64, {} },
        { "lfo1flip", { 188, 190, 192 }, "LFO1 FLIP", Kind::Bool, none, 0, {} },
        { "lfo2flip", { 189, 191, 193 }, "LFO2 FLIP", Kind::Bool, none, 0, {} },
        { "lfo1eqgain", { 201, 203, 205 }, "LFO1 TO EQ GAIN", Kind::Float, lin (-48, 48, 0.01f), 0, {} },
        { "lfo2eqgain", { 202, 204, 206 }, "LFO2 TO EQ GAIN", Kind::Float, lin (-48, 48, 0.01f), 0, {} },
        { "env_hd", { 212, 213, 214 }, "HOOVER DECAY", Kind::Float, centre (0, 60, 0.001f, 1.5f), 5, {} },
        { "lfo1kt", { 216, 219, 222 }, "LFO1 KEYTRACK", Kind::Bool, none, 0, {} },
        { "lfo2kt", { 217, 220, 223 }, "LFO2 KEYTRACK", Kind::Bool, none, 0, {} },
        { "choruskt", { 218, 221, 224 }, "CHORUS KEYTRACK", Kind::Bool, none, 0, {} },
        { "detvoices", { 267, 268, 269 }, "DETUNE VOICES", Kind::Choice, none, 0, { "7", "3" } },
        { "env_ac", { 270, 274, 278 }, "ATTACK CURVE", Kind::Float, lin (-100, 100, 0.1f), 0, {} },
        { "env_rc", { 271, 275, 279 }, "RELEASE CURVE", Kind::Float, lin (-100, 100, 0.1f), 0, {} },
        { "lfo1att", { 272, 276, 280 }, "LFO1 ATTACK", Kind::Float, shortTime, 0, {} },
        { "lfo2att", { 273, 277, 281 }, "LFO2 ATTACK", Kind::Float, shortTime, 0, {} },
        { "choruslfo", { 285, 286, 287 }, "CHORUS LFO", Kind::Bool, none, 0, {} },
        { "dig", { 301, 302, 303 }, "SUPER PWM", Kind::Choice, none, 0, { "Off", "On", "Left", "Right" } },
        { "lfo1ratemod", { 317, 319, 321 }, "LFO1 TO LFO2 RATE", Kind::Float, lin (-72, 72, 0.01f), 0, {} },
        { "lfo2ratemod", { 318, 320, 322 }, "LFO2 TO LFO1 RATE", Kind::Float, lin (-72, 72, 0.01f), 0, {} },
        { "noise", { 325, 326, 327 }, "NOISE", Kind::Float, lin (0, 1, 0.001f), 0, {} },
    };
}

// A parameter repeated for each band of each EQ, with separate name texts for oscillator EQs and
// for the global EQ.
struct EqRow
{
    const char* suffix;
    const char* oscName;
    const char* globalName;
    Kind kind;
    Range range;
    float def;
    juce::StringArray choices;
};

// Seven rows per band; 3 bands × 4 EQs gives 84 parameters.
std::vector<EqRow> eqTable()
{
    return {
        { "offset", "FREQUENCY", "Offset", Kind::Float, lin (-48, 120, 0.5f), 50, {} },
        { "gain", "GAIN", "Gain", Kind::Float, lin (-48, 48, 0.1f), 0, {} },
        { "q", "Q", "Q", Kind::Float, centre (0.1f, 20, 0.01f, 1), 1, {} },
        { "bp", "MODE", "Mode", Kind::Choice, none, 0, eqModes },
        { "bypass", "BYPASS", "Bypass", Kind::Bool, none, 0, {} },
        { "post", "POST", "Post", Kind::Bool, none, 0, {} },
        { "slope", "SLOPE", "Slope", Kind::Choice, none, 1, { "6 dB", "12 dB", "24 dB" } },
    };
}

// Host index of an equaliser parameter, from the placement table of the layout.
int eqIndex (int eq, int band, const juce::String& suffix)
{
    // One-based band number.
    const int b = band + 1;
    // EQ 3 is the global one; EQs 0 to 2 belong to the oscillators.
    const bool global = eq == 3;
    const int n = eq + 1;
    // offset, gain, q and bp are numbered 0 to 3 because they sit together; other suffixes get -1.
    const int core = suffix == "offset" ? 0 : suffix == "gain" ? 1 : suffix == "q" ? 2 : suffix == "bp" ? 3 : -1;

    // Slopes sit in one block: oscillator EQ n at 305 + 3(n − 1) plus the band, covering 305 to
    // 313, and the global bands at 314 to 316.
    if (suffix == "slope")
        return (global ? 314 : 305 + 3 * (n - 1)) + (b - 1);

    if (b == 1)
    {
        // The band 1 core values of oscillator EQ n sit at 16 + 4(n − 1), covering 16 to 27, and
        // the global ones at 28 to 31.
        if (core >= 0) return global ? 28 + core : 16 + 4 * (n - 1) + core;
        // Band 1 bypass is 195 to 197 for the oscillator EQs and 198 for the global EQ.
        if (suffix == "bypass") return global ? 198 : 194 + n;
        // Each oscillator EQ's post values form a run of three starting at 292, 295 or 298, one
        // slot per band. Global band 1 post is 210.
        if (suffix == "post") return global ? 210 : 292 + 3 * (n - 1);
    }
    else
    {
        // For bands 2 and 3, an oscillator EQ has five slots per band (four core values and
        // bypass), ten per EQ from 225. The global EQ has six per band from 255, post included.
        // For example, oscillator EQ 2's band 3 gain is 225 + 10 + 5 + 1 = 241.
        const int base = global ? 255 + 6 * (b - 2) : 225 + 10 * (n - 1) + 5 * (b - 2);
        if (core >= 0) return base + core;
        if (suffix == "bypass") return base + 4;
        // For bands 2 and 3, an oscillator EQ's post follows band 1's in its run of three, e.g.
        // 293 and 294 for EQ 1.
        if (suffix == "post") return global ? base + 5 : 292 + 3 * (n - 1) + (b - 1);
    }
    // Unknown suffixes get -1, which fails the index range check.
    return -1;
}

// Rows come global first, then oscillators, then EQs; the order does not matter because each row
// carries its index.
std::vector<Expected> fullTable()
{
    auto table = globalTable();

    for (const auto& row : oscTable())
        for (int o = 0; o < 3; ++o)
        {
            float def = row.def;
            // Oscillator 1's level defaults to 1 and the others to 0.
            if (juce::String (row.suffix) == "level")
                def = o == 0 ? 1.0f : 0.0f;
            // The id joins the one-based oscillator number and the suffix, as in "osc2_wave", and
            // the name reads "OSC2 Wave".
            table.push_back ({ makeOscParamId (o, row.suffix), row.indices[o], row.kind,
                               "OSC" + juce::String (o + 1) + " " + row.name, row.range, def, row.choices });
        }

    for (int e = 0; e < 4; ++e)
        for (int b = 0; b < 3; ++b)
            for (const auto& row : eqTable())
            {
                // Names such as "Global EQ2 Gain" for the global EQ or "OSC1 EQ3 Q" for an
                // oscillator's.
                const auto name = e == 3 ? "Global EQ" + juce::String (b + 1) + " " + row.globalName
                                         : "OSC" + juce::String (e + 1) + " EQ" + juce::String (b + 1) + " " + row.oscName;
                // Ids such as "eq1_offset" for band 1 and "eq2_3_gain" for band 3.
                table.push_back ({ makeEqParamPrefix (e, b) + row.suffix, eqIndex (e, b, row.suffix), row.kind, name,
                                   row.range, row.def, row.choices });
            }

    return table;
}

// Each TEST_F gets a newly constructed processor, so a value set in one test never reaches
// another.
class ParameterTable : public ::testing::Test
{
protected:
    std::unique_ptr<QuillfenAudioProcessor> processor = std::make_unique<QuillfenAudioProcessor>();
};
} // namespace

TEST (ParameterIds, HelpersBuildIdentifiers)
{
    // A first band's prefix has no band number while the others add it, and the global EQ uses
    // "geq".
    EXPECT_EQ (makeEqParamPrefix (0, 0), "eq1_");
    EXPECT_EQ (makeEqParamPrefix (1, 2), "eq2_3_");
    EXPECT_EQ (makeEqParamPrefix (2, 0), "eq3_");
    EXPECT_EQ (makeEqParamPrefix (3, 0), "geq_");
    EXPECT_EQ (makeEqParamPrefix (3, 1), "geq_2_");
    EXPECT_EQ (makeEqParamPrefix (3, 2), "geq_3_");
    EXPECT_EQ (makeOscParamId (0, "lfo_wave2"), "osc1_lfo_wave2");
    // Oscillator numbers in identifiers are one-based.
    EXPECT_EQ (makeOscParamId (2, "env_r"), "osc3_env_r");
}

TEST_F (ParameterTable, EveryParameterMatchesTheTable)
{
    const auto& params = processor->getParameters();
    ASSERT_EQ (params.size(), 329);

    const auto table = fullTable();
    // 44 global, 201 oscillator and 84 EQ rows make the 329.
    ASSERT_EQ ((int) table.size(), 329);

    std::set<int> seenIndices;
    for (const auto& e : table)
    {
        SCOPED_TRACE (e.id.toStdString());
        // Checked before the index reaches params, so a -1 from eqIndex fails here rather than
        // reading outside the list.
        ASSERT_TRUE (juce::isPositiveAndBelow (e.index, 329));
        // A repeated index would point two ids at one slot and leave some parameter untested.
        EXPECT_TRUE (seenIndices.insert (e.index).second) << "index used twice: " << e.index;

        // A parameter that is not ranged casts to null and fails here.
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[e.index]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), e.id);
        // A maximum length of 100 so even the longest names come back whole.
        EXPECT_EQ (p->getName (100), e.name);
        EXPECT_EQ (p->getVersionHint(), 0);
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_FALSE (p->isMetaParameter());
        EXPECT_EQ (p->getLabel(), "");

        const auto& r = p->getNormalisableRange();
        // The default is held normalised; converting it back gives the plain value that the row
        // holds.
        const float defaultReal = r.convertFrom0to1 (p->getDefaultValue());

        switch (e.kind)
        {
            case Kind::Float:
            {
                ASSERT_NE (dynamic_cast<juce::AudioParameterFloat*> (p), nullptr);
                EXPECT_FLOAT_EQ (r.start, e.range.start);
                EXPECT_FLOAT_EQ (r.end, e.range.end);
                EXPECT_FLOAT_EQ (r.interval, e.range.interval);
                // For a centred range the skew is ln 0.5 / ln((centre − start) / (end − start)),
                // which puts the centre at position 0.5. For preclip_gain (1 to 256, centre 8)
                // that is ln 0.5 / ln(7/255) ≈ 0.193.
                const double skew = e.range.skewCentre != 0.0f
                    ? std::log (0.5) / std::log (((double) e.range.skewCentre - e.range.start) / ((double) e.range.end - e.range.start))
                    : (double) e.range.skew;
                EXPECT_NEAR (r.skew, skew, 1e-5);
                // The skew runs from the start and is not mirrored about the middle.
                EXPECT_FALSE (r.symmetricSkew);
                // The tolerance is 0.1% of the default or 0.001, whichever is larger, e.g. 40 for
                // fmlp's 40000.
                EXPECT_NEAR (defaultReal, e.def, 1e-3 * std::max (1.0f, std::abs (e.def)));
                break;
            }
            case Kind::Choice:
            {
                auto* c = dynamic_cast<juce::AudioParameterChoice*> (p);
                ASSERT_NE (c, nullptr);
                EXPECT_EQ (c->choices, e.choices);
                // A choice's default is its index, held as a float in the row.
                EXPECT_EQ (c->getIndex(), (int) e.def);
                break;
            }
            case Kind::Bool:
            {
                auto* b = dynamic_cast<juce::AudioParameterBool*> (p);
                ASSERT_NE (b, nullptr);
                // Switch defaults are held as 0 or 1.
                EXPECT_EQ (b->get(), e.def > 0.5f);
                break;
            }
            case Kind::Int:
            {
                auto* i = dynamic_cast<juce::AudioParameterInt*> (p);
                ASSERT_NE (i, nullptr);
                // Int ranges are compared as integers; their interval and skew are not checked.
                EXPECT_EQ (i->getRange().getStart(), (int) e.range.start);
                EXPECT_EQ (i->getRange().getEnd(), (int) e.range.end);
                EXPECT_EQ (i->get(), (int) e.def);
                break;
            }
        }

        // The processor reads plain values: the index for choices, 0/1 for switches.
        EXPECT_NEAR (processor->parameters.getRawParameterValue (e.id)->load(), e.def,
                     1e-3 * std::max (1.0f, std::abs (e.def)));
    }
}

TEST_F (ParameterTable, CountsOfEachKind)
{
    std::map<std::string, int> counts;
    for (auto* p : processor->getParameters())
    {
        // Each parameter is counted under the first class its casts match. A parameter of none of
        // the four is not counted, so the totals would fall short of 329.
        if (dynamic_cast<juce::AudioParameterFloat*> (p)) ++counts["float"];
        else if (dynamic_cast<juce::AudioParameterChoice*> (p)) ++counts["choice"];
        else if (dynamic_cast<juce::AudioParameterBool*> (p)) ++counts["bool"];
        else if (dynamic_cast<juce::AudioParameterInt*> (p)) ++counts["int"];
    }
    // Floats are the remainder of 329: 329 − 57 − 84 − 4.
    EXPECT_EQ (counts["float"], 184);
    // 6 global choices, 9 per oscillator (27) and 2 per EQ band (24).
    EXPECT_EQ (counts["choice"], 57);
    // 21 global switches, 13 per oscillator (39) and 2 per EQ band (24).
    EXPECT_EQ (counts["bool"], 84);
    // uni_voices plus the three oscillators' coarse.
    EXPECT_EQ (counts["int"], 4);
}

// What the host shows and parses through the framework's default text conversions.
TEST_F (ParameterTable, HostTextConversions)
{
    struct Case { const char* id; float normalised; const char* text; };
    // A position picks a choice across the whole index range: 0.25 of oversampling's five choices
    // is index 1, "2x", and 0.5 of the three slopes is "12 dB". Float texts here show as many
    // decimals as the interval: 0.1 gives one, 0.01 two, 0.001 three and 1 none.
    const Case cases[] = {
        { "oversampling", 1.0f, "16x" },
        { "oversampling", 0.25f, "2x" },
        { "clipper_on", 1.0f, "On" },
        { "squeeze", 0.0f, "Off" },
        { "osc1_wave", 0.0f, "Saw 2" },
        { "osc1_wave", 1.0f, "Saw 4" },
        { "eq1_slope", 0.5f, "12 dB" },
        { "uni_voices", 0.0f, "1" },
        { "uni_voices", 1.0f, "8" },
        { "master_volume", 1.0f, "6.0" },
        { "master_volume", 0.0f, "-48.0" },
        { "osc1_dcoffset", 1.0f, "5.000" },
        { "osc1_lforate", 0.0f, "0.00" },
        { "osc1_lforate", 1.0f, "5000.00" },
        { "pitch_env_time", 0.0f, "1" },
        { "pitch_env_time", 1.0f, "60000" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " at " + juce::String (c.normalised));
        auto* p = processor->parameters.getParameter (c.id);
        ASSERT_NE (p, nullptr);
        // Up to 64 characters, enough for every text here.
        EXPECT_EQ (p->getText (c.normalised, 64), c.text);
        // Parsing the text must give back the same position within 1e-4.
        EXPECT_NEAR (p->getValueForText (c.text), c.normalised, 1e-4);
    }
}

TEST (ParameterRanges, LfoRateRange)
{
    const auto r = makeRateRange();
    // Position 0 is exactly 0 Hz.
    EXPECT_EQ (r.convertFrom0to1 (0.0f), 0.0f);
    // The smallest non-zero position already gives 0.01 Hz, so 0 stands apart from the skewed
    // scale, which starts at 0.01.
    EXPECT_NEAR (r.convertFrom0to1 (0.000001f), 0.01f, 1e-6);
    EXPECT_NEAR (r.convertFrom0to1 (1.0f), 5000.0f, 1e-2);
    // 0.004 Hz lies below the scale's 0.01 start, so it maps to position 0 and snaps to 0.
    EXPECT_EQ (r.convertTo0to1 (0.004f), 0.0f);
    EXPECT_EQ (r.snapToLegalValue (0.004f), 0.0f);
    EXPECT_NEAR (r.snapToLegalValue (4.0f), 4.0f, 1e-6);
    // Snapping rounds to the 0.01 Hz step.
    EXPECT_NEAR (r.snapToLegalValue (4.004f), 4.0f, 1e-5);
    // Values above the end clamp to 5000.
    EXPECT_NEAR (r.snapToLegalValue (9000.0f), 5000.0f, 1e-3);
    // every position above 0 follows the skewed 0.01..5000 Hz scale and comes back
    for (float v : { 0.01f, 0.5f, 4.0f, 100.0f, 4999.0f })
        EXPECT_NEAR (r.convertFrom0to1 (r.convertTo0to1 (v)), v, v * 1e-3);
}

TEST (ParameterRanges, ExponentialTimeRange)
{
    const auto r = makeExpTimeRange (1.0f, 60000.0f);
    EXPECT_NEAR (r.convertFrom0to1 (0.0f), 1.0f, 1e-6);
    EXPECT_NEAR (r.convertFrom0to1 (1.0f), 60000.0f, 1e-2);
    // 0.5 gives √60000 ≈ 244.9, the geometric midpoint of 1 and 60000, so equal slider distances
    // multiply the time by equal factors.
    EXPECT_NEAR (r.convertFrom0to1 (0.5f), std::sqrt (60000.0f), 0.01);
    // Snapping rounds to whole steps of 1.
    EXPECT_EQ (r.snapToLegalValue (80.4f), 80.0f);
    // Values below the start snap up to 1.
    EXPECT_EQ (r.snapToLegalValue (0.2f), 1.0f);
    // Conversion to a position clamps at both ends.
    EXPECT_EQ (r.convertTo0to1 (0.5f), 0.0f);
    EXPECT_EQ (r.convertTo0to1 (1.0e6f), 1.0f);
}

TEST_F (ParameterTable, OutOfRangeValuesAreLimited)
{
    auto* p = processor->parameters.getParameter ("master_volume");
    // 2 lies outside the normalised 0 to 1. The stored plain value must stop at the range end of 6
    // dB, just as -1 must stop at -48 dB.
    p->setValueNotifyingHost (2.0f);
    EXPECT_FLOAT_EQ (processor->parameters.getRawParameterValue ("master_volume")->load(), 6.0f);
    p->setValueNotifyingHost (-1.0f);
    EXPECT_FLOAT_EQ (processor->parameters.getRawParameterValue ("master_volume")->load(), -48.0f);
}
