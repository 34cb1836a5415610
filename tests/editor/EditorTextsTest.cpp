// Each control of the window carries the text that belongs to it: the line the status
// line makes of a hovered control (its name and value text, or its whole line) and the
// text of a value overlay, for the settings a musician meets, character for character.

#include "EditorTestSupport.h"
#include "ProcessorRig.h"
#include "editor/StatusLine.h"
#include "engine/support/MappingFunctions.h"

#include <functional>

using namespace editortest;
using Editor = QuillfenAudioProcessorEditor;

namespace
{
// Where the text shows.
enum class Place
{
    // Built by hoverLineOf through StatusLine::hoverLine, the same way the readout builds it,
    // rather than read from a single map.
    line,    // the control's hover line: whole line, or name and value text
    // A control with no value text yields the marker "<no value text>", which matches no expected
    // string, so a missing entry fails visibly.
    value,   // the value part alone (hoverValueTexts)
    // The control itself must be a PixelValueOverlay; anything else yields "<no text source>".
    overlay  // the text source of a value overlay
};

// One row of the table: which control to read, which values to load, where to read the text and
// the exact text expected. The test builds a fresh editor for every row.
struct ControlCase
{
    // Streamed with a failing expectation to name the row.
    const char* what;
    // Picks the control out of whichever editor is passed, since each row runs against a new
    // editor; the rows build it with the CONTROL macro.
    std::function<juce::Component& (Editor&)> control;
    // Values keyed by id, applied after a full reset, so a row lists only what it changes; an
    // empty list leaves the reset state. Entries such as "@bpm" and "@note" sit beside parameter
    // ids, and ProcessorRig decides what they set.
    ProcessorRig::Settings settings;
    Place place;
    // Compared as a juce::String, character for character. An empty string means the control must
    // show nothing in that place, as the clipper value does while the clipper is off.
    const char* expected;
    // A view the musician set up first: an LFO or band page, a knob's second face ...
    std::function<void (Editor&)> view = {};
};

// The status line's text for a control, made from the hover maps alone, as wide as it likes.
juce::String hoverLineOf (Editor& ed, const juce::Component& c)
{
    // Fills a HoverEntry from the editor's three hover maps and its parameter binding, so the line
    // depends only on what the editor registered for this control.
    StatusLine::HoverEntry entry;
    // Returns an empty std::function when the map has no entry for the control, which leaves that
    // field of the entry unset.
    const auto find = [&c] (const HoverTextMap& map)
    {
        const auto it = map.find (&c);
        return it != map.end() ? it->second : std::function<juce::String()>();
    };
    entry.wholeLine = find (ed.hoverTexts);
    entry.valueText = find (ed.hoverValueTexts);
    entry.nameSuffix = find (ed.hoverNameSuffixes);
    // A parameter is attached only to controls bound to one, so hoverLine receives nullptr for
    // unbound buttons.
    if (const auto it = ed.hoverParamIds.find (&c); it != ed.hoverParamIds.end())
        entry.parameter = ed.processor.parameters.getParameter (it->second);
    // The second argument is left default-constructed.
    return StatusLine::hoverLine (entry, {}, 100000);
}

// Reads one row's text from the place the row names.
juce::String textAt (Editor& ed, juce::Component& c, Place place)
{
    switch (place)
    {
        case Place::line: return hoverLineOf (ed, c);
        case Place::value:
        {
            const auto it = ed.hoverValueTexts.find (&c);
            // A map entry that holds a null function is treated like a missing entry.
            return it != ed.hoverValueTexts.end() && it->second != nullptr ? it->second() : "<no value text>";
        }
        case Place::overlay:
        {
            auto* overlay = dynamic_cast<PixelValueOverlay*> (&c);
            // dynamic_cast returns nullptr for controls that are not overlays, which leads to the
            // marker text.
            return overlay != nullptr && overlay->textSource != nullptr ? overlay->textSource() : "<no text source>";
        }
    }
    // Reached only if place holds a value outside the three enumerators, and then returns an empty
    // string.
    return {};
}

// Maps a sync-division index onto the LFO rate range. index / (numSyncDivisions - 1) spreads the
// divisions evenly over 0 to 1, so index 0 gives the range start and the last index gives its end.
// The synced rows set their rate this way, so the editor's division lookup lands on the intended
// division.
double rateAtDivision (int index)
{
    return lfoRateRange().convertFrom0to1 ((float) index / (numSyncDivisions - 1));
}

// Wraps an editor member expression in a lambda that returns a reference, so a row names its
// control as ed.expr; the macro is undefined again after the table.
#define CONTROL(expr) [] (Editor& ed) -> juce::Component& { return ed.expr; }

// The table is a function-local static, built on the first call and reused by every later one.
const std::vector<ControlCase>& controlCases()
{
    // Several expected strings follow from their settings. At 120 bpm a bar lasts 2 s, so 1500 ms
    // shows "0.75 bars". 9995 ms rounds to "10.0" on the overlay, and 12.96 rounds to "13". The eq
    // offset rows fit note times 2^((offset - 2) / 12): 440 Hz at 14 gives 880 Hz, and 1000 Hz at
    // 1.5 gives about 972 Hz. Rows with a view lambda first flip a knob to its second face or step
    // to an LFO or band page.
    static const std::vector<ControlCase> cases {
        // Global section
        { "oversampling off", CONTROL (oversamplingButtons[0]), {}, Place::value, "Off no latency" },
        { "tilt flat", CONTROL (tiltFader), {}, Place::line, "TILT EQ FLAT" },
        { "tilt bright", CONTROL (tiltFader), { { "tilt_eq", 3 } }, Place::value, "+3.0 dB BRIGHT" },
        { "tilt dark", CONTROL (tiltFader), { { "tilt_eq", -4.5 } }, Place::value, "-4.5 dB DARK" },
        { "kick time below 1 s", CONTROL (pitchEnvTimeKnob), { { "pitch_env_time", 999 } }, Place::value, "999 ms" },
        { "kick time 1 s without tempo", CONTROL (pitchEnvTimeKnob), { { "pitch_env_time", 1000 } }, Place::value, "1.000 s" },
        { "kick time with tempo", CONTROL (pitchEnvTimeKnob), { { "pitch_env_time", 1500 }, { "@bpm", 120 } }, Place::value, "1.500 s (0.75 bars)" },
        { "kick time overlay ms", CONTROL (pitchEnvTimeOverlay), { { "pitch_env_time", 999 } }, Place::overlay, "999" },
        { "kick time overlay s", CONTROL (pitchEnvTimeOverlay), { { "pitch_env_time", 1500 } }, Place::overlay, "1.50" },
        { "kick time overlay 10 s", CONTROL (pitchEnvTimeOverlay), { { "pitch_env_time", 9995 } }, Place::overlay, "10.0" },
        { "kick curve punch", CONTROL (pitchEnvCurveFader), { { "pitch_env_curve", 25 } }, Place::value, "+25.0 PUNCH" },
        { "kick curve dive", CONTROL (pitchEnvCurveFader), { { "pitch_env_curve", -7.5 } }, Place::value, "-7.5 DIVE" },
        { "hoover wide", CONTROL (hooverKnob), { { "hoover_mode", 12 }, { "hoover_curve", 40 } }, Place::value, "+12.0 st WIDE" },
        { "hoover off", CONTROL (hooverKnob), {}, Place::value, "OFF" },
        { "hoover curve face", CONTROL (hooverKnob), { { "hoover_mode", 12 }, { "hoover_curve", -40 } }, Place::value, "-40.0 TIGHT",
          [] (Editor& ed) { ed.hooverKnob.onFineDrag (true); } },
        { "clipper line", CONTROL (clipperButton), { { "clipper_mode", 1 } }, Place::line, "Clipper PreClip (hard, before FM)" },
        { "clipper value", CONTROL (clipperButton), { { "clipper_mode", 2 } }, Place::value, "909" },
        { "clipper off", CONTROL (clipperButton), { { "clipper_on", 0 }, { "clipper_mode", 3 } }, Place::value, "" },
        { "fm last on", CONTROL (fmMixButton), { { "fm_last", 1 } }, Place::value, "On +960 smp (20.0 ms)" },
        { "fm last off", CONTROL (fmMixButton), {}, Place::value, "Off (on: +960 smp)" },
        { "fm mix drag", CONTROL (fmMixButton), { { "fm_mix", 57 } }, Place::line, "FM MIX 57 %",
          [] (Editor& ed) { ed.fmMixButton.dragging = true; } },
        { "magma", CONTROL (preampButton), { { "preamp", 3 } }, Place::value, "Magma (Drive + hard glue)" },
        { "post dc", CONTROL (magmaPostDcButton), { { "magma_postdc", 1 }, { "clipper_mode", 3 } }, Place::value, "On (into LIMIT)" },
        { "chorus rate knob", CONTROL (chorusRateKnobs[1]), { { "osc2_chorusrate", 64 } }, Place::value, "64 = 1.44 Hz" },
        { "chorus rate lfo", CONTROL (chorusRateKnobs[0]), { { "osc1_chorus", 1 }, { "osc1_choruslfo", 1 }, { "osc1_lforate2", 6 } }, Place::value, "LFO2 2.00 Hz" },
        { "eq swap", CONTROL (eqSwapButton), { { "eqswap", 1 } }, Place::value, "On (OSCX > GEQX)" },
        { "panic", CONTROL (panicButton), {}, Place::line, "PANIC: CLICK TO STOP ALL SOUND" },
        { "unison post", CONTROL (uniPostButton), { { "uni_enable", 1 }, { "uni_post", 1 }, { "uni_last", 1 } }, Place::value, "Last (copies after FM + EQ)" },
        { "unison delay", CONTROL (uniDelayButton), { { "uni_delay", 1 } }, Place::value, "On (waits for UNISON)" },
        { "unison mode", CONTROL (uniModeButton), { { "uni_enable", 1 }, { "uni_mode", 1 } }, Place::value, "Step (voices climb)" },
        { "unison phase", CONTROL (uniPhaseFader), { { "uni_enable", 1 } }, Place::value, "" },
        { "unison delay time", CONTROL (uniPhaseFader), { { "uni_enable", 1 }, { "uni_delay", 1 }, { "uni_delaytime", 12.5 } }, Place::value, "12.5 ms per voice" },
        { "unison delay time overlay", CONTROL (uniPhaseOverlay), { { "uni_enable", 1 }, { "uni_delay", 1 }, { "uni_delaytime", 150 } }, Place::overlay, "150" },
        { "unison phase overlay", CONTROL (uniPhaseOverlay), { { "uni_enable", 1 } }, Place::overlay, "" },
        { "unison detune step", CONTROL (uniDetuneFader), { { "uni_mode", 1 }, { "uni_detune", 12.5 } }, Place::value, "+/-12.5 per pair" },
        { "unison pitch step", CONTROL (uniPitchFader), { { "uni_mode", 1 }, { "uni_pitch", -12 } }, Place::value, "-12 per voice" },

        // Equaliser sections
        { "eq offset before a note", CONTROL (eqPanels[0].eqOffsetFader), { { "eq1_offset", -3.5 } }, Place::value, "-3.5" },
        { "eq offset octave", CONTROL (eqPanels[0].eqOffsetFader), { { "@note", 440 }, { "eq1_offset", 14 } }, Place::value, "14 st 880 Hz" },
        { "eq offset 1 kHz", CONTROL (eqPanels[2].eqOffsetFader), { { "@note", 1000 }, { "eq3_offset", 2 } }, Place::value, "2 st 1.00 kHz" },
        { "eq offset 10 kHz", CONTROL (eqOffsetFader), { { "@note", 10000 }, { "geq_offset", 2 } }, Place::value, "2 st 10.0 kHz" },
        { "eq offset of the page shown", CONTROL (eqOffsetFader), { { "@note", 1000 }, { "geq_offset", 2 }, { "geq_2_offset", 1.5 } }, Place::value, "1.5 st 972 Hz",
          [] (Editor& ed) { ed.stepEqPage (3, 1); } },
        { "eq offset overlay", CONTROL (eqPanels[1].eqOffsetOverlay), { { "eq2_offset", 12.5 } }, Place::overlay, "12.5" },
        { "eq offset overlay whole", CONTROL (eqOffsetOverlay), { { "geq_offset", -24 } }, Place::overlay, "-24" },
        { "band type", CONTROL (eqPanels[1].eqTypeButton), { { "eq2_bp", 2 } }, Place::value, "Low Shelf" },
        { "global band type", CONTROL (eqTypeButton), { { "geq_3_bp", 2 } }, Place::value, "Low Shelf (all)",
          [] (Editor& ed) { ed.stepEqPage (3, -1); } },
        { "slope 6 dB", CONTROL (eqPanels[0].eqSlopeButton), { { "eq1_slope", 0 } }, Place::value, "6 dB (no Q)" },
        { "q at 6 dB", CONTROL (eqPanels[0].eqQFader), { { "eq1_slope", 0 }, { "eq1_q", 2.5 } }, Place::value, "2.50 (off: 6 dB)" },
        { "q at 12 dB", CONTROL (eqPanels[0].eqQFader), { { "eq1_q", 2.5 } }, Place::value, "" },
        { "post at the end", CONTROL (eqPostButton), { { "geq_post", 1 }, { "clipper_on", 0 } }, Place::value, "On (at the end)" },
        { "post pre hard clip", CONTROL (eqPanels[0].eqPostButton), { { "eq1_post", 1 } }, Place::value, "On (pre HARD clip)" },
        { "page line", CONTROL (eqPanels[1].eqPageButton), { { "eq2_gain", 3 }, { "eq2_post", 1 }, { "eq2_3_bypass", 1 } }, Place::line, "OSC2 EQ1: BELL* | -- | OFF" },
        { "page line on band 3", CONTROL (eqPageButton), { { "geq_bp", 4 }, { "geq_post", 1 }, { "geq_2_bp", 3 }, { "geq_3_bp", 1 } }, Place::line, "GLOBAL EQ3: HP* | HS | BP",
          [] (Editor& ed) { ed.stepEqPage (3, -1); } },
        { "page line swapped lfo", CONTROL (eqPanels[0].eqPageButton), { { "eqswap", 1 }, { "osc1_lfo1eqgain", 5 } }, Place::line, "OSC1 EQ1: -- | -- | --" },
        { "ring all", CONTROL (oscPanels[0].ringButton), { { "osc1_ring", 3 } }, Place::value, "All (with OSC2+3)" },
        { "ring right", CONTROL (oscPanels[0].ringButton), { { "osc1_ring", 1 } }, Place::value, "Right (with OSC2)" },
        { "ring all last", CONTROL (oscPanels[2].ringButton), { { "osc3_ring", 3 } }, Place::value, "All (with OSC1+2)" },

        // Oscillator panels
        { "lfo wave", CONTROL (oscPanels[0].lfoWaveButtons[3]), { { "osc1_lfo_wave", 1 }, { "osc1_lfo1flip", 1 } }, Place::value, "Saw Flipped" },
        { "lfo2 wave", CONTROL (oscPanels[0].lfoWaveButtons[0]), { { "osc1_lfo_wave2", 4 }, { "osc1_lfo1flip", 1 } }, Place::value, "Triangle",
          [] (Editor& ed) { ed.setLfoPage (0, 1); } },
        { "lfo page", CONTROL (oscPanels[1].lfoPageButton), {}, Place::line, "OSC2 EDITING LFO2",
          [] (Editor& ed) { ed.setLfoPage (1, 1); } },
        { "lfo to eq freq", CONTROL (oscPanels[0].lfoAmountFaders[0]), {}, Place::line, "OSC1 LFO1 TO EQ1 FREQ 0.00" },
        { "lfo to global eq gain", CONTROL (oscPanels[1].lfoAmountFaders[1]), { { "eqswap", 1 } }, Place::line, "OSC2 LFO2 TO GEQ2 GAIN 0.00",
          [] (Editor& ed) { ed.setLfoPage (1, 1); } },
        { "lfo to eq q", CONTROL (oscPanels[2].lfoAmountFaders[3]), {}, Place::line, "OSC3 LFO1 TO EQ1 Q 0.00" },
        { "lfo dc suffix", CONTROL (oscPanels[0].lfoAmountFaders[4]), {}, Place::line, "OSC1 DC OFFSET (no lfo) 0.000" },
        { "lfo2 dc no suffix", CONTROL (oscPanels[0].lfoAmountFaders[4]), {}, Place::line, "OSC1 LFO2 TO DC 0.000",
          [] (Editor& ed) { ed.setLfoPage (0, 1); } },
        { "lfo envelope", CONTROL (oscPanels[0].lfoEnvelopeKnob), { { "osc1_lfo1decay", 2 }, { "osc1_lfo1att", 0.25 } }, Place::value, "2.000 ATT 0.250" },
        { "lfo2 envelope", CONTROL (oscPanels[2].lfoEnvelopeKnob), { { "osc3_lfo2decay", 1.5 }, { "osc3_lfo2att", 0.1 } }, Place::value, "1.500 ATT 0.100",
          [] (Editor& ed) { ed.setLfoPage (2, 1); } },
        { "lfo attack face off", CONTROL (oscPanels[0].lfoEnvelopeKnob), { { "osc1_lfo1decay", 2 } }, Place::value, "OFF",
          [] (Editor& ed) { ed.oscPanels[0].lfoEnvelopeKnob.onFineDrag (true); } },
        { "det voices", CONTROL (oscPanels[0].detVoicesButton), { { "osc1_detvoices", 1 }, { "osc1_det", 10 } }, Place::value, "3 (outer)" },
        { "fm amount value", CONTROL (oscPanels[0].fmAmountFader), { { "osc1_fmamt", 12.34 } }, Place::value, "12.3" },
        { "fm amount whole", CONTROL (oscPanels[1].fmAmountFader), { { "osc2_fmamt", 50 } }, Place::value, "50" },
        { "fm amount overlay", CONTROL (oscPanels[0].fmAmountOverlay), { { "osc1_fmamt", 12.96 } }, Place::overlay, "13" },
        { "fm post eq", CONTROL (oscPanels[0].fmPostEqButton), { { "osc1_fmposteq", 2 } }, Place::value, "Fold (wavefolder)" },
        { "chorus", CONTROL (oscPanels[1].chorusButton), { { "osc2_chorus", 1 }, { "osc2_choruskt", 1 } }, Place::value, "KT (follows note)" },
        { "dig", CONTROL (oscPanels[1].digButton), { { "osc2_dig", 1 } }, Place::value, "On (digs OSC1+3)" },
        { "dig bypassed partner", CONTROL (oscPanels[0].digButton), { { "osc1_dig", 1 }, { "osc3_bypass", 1 } }, Place::value, "On (digs OSC2)" },
        { "hold", CONTROL (oscPanels[0].holdKnob), { { "osc1_env_h", 5 } }, Place::value, "MAX (until key up)" },
        { "hold in kick mode", CONTROL (oscPanels[0].holdKnob), { { "osc1_env_h", 5 }, { "kick_mode", 1 } }, Place::value, "" },
        { "decay with hoover", CONTROL (oscPanels[0].decayKnob), { { "hoover_mode", 12 }, { "osc1_env_d", 2 }, { "osc1_env_hd", 60 } }, Place::value, "2.000 HD MAX" },
        { "hold-decay face", CONTROL (oscPanels[0].decayKnob), { { "osc1_env_hd", 60 } }, Place::value, "MAX (no dive)",
          [] (Editor& ed) { ed.oscPanels[0].decayKnob.onFineDrag (true); } },
        { "attack wide", CONTROL (oscPanels[0].attackKnob), { { "osc1_env_a", 0.5 }, { "osc1_env_ac", 25 } }, Place::value, "0.500 WIDE" },
        { "attack curve face", CONTROL (oscPanels[0].attackKnob), { { "osc1_env_ac", 25 } }, Place::value, "+25.0 WIDE",
          [] (Editor& ed) { ed.oscPanels[0].attackKnob.onFineDrag (true); } },
        { "release tight", CONTROL (oscPanels[1].releaseKnob), { { "osc2_env_r", 1.25 }, { "osc2_env_rc", -10 } }, Place::value, "1.250 TIGHT" },
        { "release curve face", CONTROL (oscPanels[1].releaseKnob), { { "osc2_env_rc", -40 } }, Place::value, "-40.0 TIGHT",
          [] (Editor& ed) { ed.oscPanels[1].releaseKnob.onFineDrag (true); } },
        { "lfo rate free", CONTROL (oscPanels[0].lfoRateControl), {}, Place::value, "" },
        { "lfo rate key tracked", CONTROL (oscPanels[0].lfoRateControl), { { "osc1_lfo1kt", 1 }, { "osc1_lforate", 130.8128 } }, Place::value, "130.81 (2.00x)" },
        { "lfo rate synced", CONTROL (oscPanels[0].lfoRateControl), { { "@bpm", 120 }, { "osc1_lfo1sync", 1 }, { "osc1_lforate", rateAtDivision (16) } }, Place::value, "1/8" },
        { "lfo rate overlay synced", CONTROL (oscPanels[1].lfoRateOverlay), { { "@bpm", 90 }, { "osc2_lfo2sync", 1 }, { "osc2_lforate2", rateAtDivision (15) } }, Place::overlay, "1/4 T",
          [] (Editor& ed) { ed.setLfoPage (1, 1); } },
        { "lfo rate overlay without tempo", CONTROL (oscPanels[0].lfoRateOverlay), { { "osc1_lfo1sync", 1 }, { "osc1_lforate", 4.4 } }, Place::overlay, "4" },
        { "lfo sync line", CONTROL (oscPanels[1].lfoSyncButton), {}, Place::line, "OSC2 LFO1 RATE Free (no BPM)" },
        { "lfo2 sync line", CONTROL (oscPanels[1].lfoSyncButton), { { "@bpm", 128 }, { "osc2_lfo2sync", 1 } }, Place::line, "OSC2 LFO2 RATE Sync (host tempo)",
          [] (Editor& ed) { ed.setLfoPage (1, 1); } },
    };
    // Returns a reference to the static, which stays valid for the rest of the program.
    return cases;
}

#undef CONTROL
} // namespace

// Each row gets its own processor and editor, a reset, its settings, one refresh tick and its view
// step, and then one exact comparison.
TEST (EditorTexts, EachControlCarriesItsText)
{
    for (const auto& c : controlCases())
    {
        OpenEditor e;
        // Puts every parameter into a known state first, so that no row depends on values left
        // over from anything before it.
        ProcessorRig::resetAll (*e.processor);
        ProcessorRig::apply (*e.processor, c.settings);
        // One refresh lets the editor take up the loaded values before any text is read.
        e.tick();
        // The view step runs after the refresh, on the state the tick left, so the page or face it
        // selects is what gets read.
        if (c.view != nullptr)
            c.view (*e.editor);

        // The expected text is converted to juce::String so that the comparison is between texts,
        // not pointers.
        EXPECT_EQ (textAt (*e.editor, c.control (*e.editor), c.place), juce::String (c.expected)) << c.what;
    }
}
