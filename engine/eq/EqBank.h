#pragma once

#include "engine/eq/EqBandSlot.h"

#include <array>
#include <cstdint>
#include <cstring>

// The twelve equaliser bands of a voice, in four groups of three: the bands of
// oscillators 1, 2 and 3 (slots 0-2, 3-5, 6-8) and the global bands (9-11).
// Bands are tuned in semitones from the voice's note, so they follow the
// keyboard, the pitch wheel and the stack detune; the first band of each
// oscillator (or, with "eqswap", its global band) follows that oscillator's
// LFOs; every band follows the KICK pitch envelope and the hoover sweep when
// tracked. Every switch crossfades over 10 ms.

// What a band is tuned from; all of it the voice's.
struct EqPitchContext
{
    double referenceHz = 0.0;    // eqReferenceFrequency (0: use currentHz)
    double currentHz = 0.0;      // the voice's current frequency
    double stackDetune = 0.0;    // semitones
    double bendSemitones = 0.0;  // the smoothed pitch-wheel semitones
    double sampleRate = 0.0;     // the voice rate
};

// Whether any of the given settings differs from zero (a NaN does, -0 does not): the
// bits of each but its sign, or-ed together, so that a few settings are compared with
// zero without a branch each.
template <typename... Floats>
inline bool anySettingNonZero (Floats... x) noexcept
{
    const auto magnitude = [] (float v)
    {
        uint32_t b;
        std::memcpy (&b, &v, sizeof b);
        return b & 0x7fffffffu;
    };
    return (magnitude (x) | ...) != 0;
}

// One oscillator's LFO routing into its equaliser band.
struct EqLfoModulation
{
    // Settings: "lfo1freq", "lfo2freq" (semitones), "lfo1q", "lfo2q",
    // "lfo1eqgain", "lfo2eqgain" (dB).
    float freq1 = 0.0f, freq2 = 0.0f;
    float q1 = 0.0f, q2 = 0.0f;
    float gain1 = 0.0f, gain2 = 0.0f;

    // The LFOs now: each output times its attack/decay level.
    double lfo1 = 0.0, lfo2 = 0.0;

    bool movesShape() const noexcept { return freq1 != 0.0f || freq2 != 0.0f || q1 != 0.0f || q2 != 0.0f; }
    bool movesGain() const noexcept { return gain1 != 0.0f || gain2 != 0.0f; }
};

// The KICK and hoover tracking inputs of one sample.
struct EqPitchTracking
{
    double kick = 0.0;               // KICK tracking level (0 while inactive)
    double hoover = 0.0;             // hoover tracking level (0 while inactive)
    double pitchEnvelopeValue = 0.0; // the KICK pitch envelope now, 1 at the note's start falling to 0
    double pitchEnvAmount = 0.0;     // "pitch_env_amount", semitones
    double hooverMode = 0.0;         // "hoover_mode", semitones
    double hooverTrackAmount = 0.0;  // "kt_hoover_amt" / 100

    struct Oscillator
    {
        bool sounding = false;  // its envelope is not idle
        bool bypassed = false;
        double level = 0.0;     // "level"
        double sweep = 1.0;     // the envelope's sweep through the hoover curve, 0..1
    };
    std::array<Oscillator, 3> oscillators {};
};

// The pre-equaliser states of one oscillator: its three bands, then the three
// global bands. Kept with the oscillator's sample state.
using OscEqStates = std::array<EqBandState, 6>;

// A band's run over a span waiting to pair with the next band's (EqBank.cpp).
struct EqHeldBand;

class EqBank
{
public:
    static constexpr int numSlots = 12;
    static constexpr int numOscillators = 3;
    static constexpr int bandsPerGroup = 3;
    static constexpr int firstGlobalSlot = 9;
    static constexpr int maxRegisteredStates = 8;

    std::array<EqBandSlot, numSlots> slots {};
    std::array<EqLfoModulation, numOscillators> lfo {};
    std::array<bool, numOscillators> modulated {};  // the owned band is designed with LFO modulation
    bool dirty = false;                             // owned bands need their modulation applied again
    bool swap = false;                              // "eqswap" ("LFO EQ SWAP")

    // The oscillator (0..2) whose LFOs move a slot, or -1.
    int lfoOwner (int slot) const noexcept;
    // The slot an oscillator's LFOs move.
    int ownedSlot (int oscillator) const noexcept;

    bool hasModulation (int oscillator) const noexcept;
    // The band's gain in dB with its LFO-to-EQ gain.
    float bandGainDb (int slot) const noexcept;
    // The band's linear level (pass types apply it after the filter).
    float bandLinearGain (int slot) const noexcept;

    //==========================================================================
    // Design

    // Designs a slot from an offset, gain and q (its type and slope are the
    // slot's own). Nothing happens while the rate or the reference is not
    // above 0.
    void design (int slot, float offset, float gainDb, float q, const EqPitchContext& pitch) noexcept;
    // From the slot's own settings.
    void redesign (int slot, const EqPitchContext& pitch) noexcept;
    // After a settings change: with modulation for an owned band whose
    // oscillator has it, else from the settings.
    void refresh (int slot, const EqPitchContext& pitch) noexcept;
    void refreshAll (const EqPitchContext& pitch) noexcept;

    void applyModulation (int oscillator, const EqPitchContext& pitch) noexcept;
    // Per block (and at each refresh interval): the owned bands follow their LFOs.
    void updateModulation (const EqPitchContext& pitch) noexcept;

    // "eqswap" changed: the bands that were moved by LFOs go back to their own
    // settings; the newly owned ones pick up the modulation at the next update.
    void setSwap (bool newSwap, const EqPitchContext& pitch) noexcept;

    // Per sample while KICK or hoover tracking is active: the requested pitch
    // offset of each slot. Returns a bit mask of the slots whose offset moved;
    // the caller refreshes them.
    uint32_t trackPitchOffsets (const EqPitchTracking& tracking) noexcept;
    // Tracking has ended: every slot with an offset drops it. Returns the mask.
    uint32_t clearPitchOffsets() noexcept;

    // A note starts. On a silent voice (fresh) the states are cleared and the
    // ramps snap to their targets; every band is designed from its settings
    // and its crossfade skipped when fresh.
    void startNote (bool fresh, const EqPitchContext& pitch) noexcept;

    //==========================================================================
    // Processing

    // Bypass, post and crossfade ramps of every slot; step = 1 / (10 ms * fs).
    // Does nothing while the last checkRampsAtRest found every ramp at rest.
    void advanceRamps (float step) noexcept
    {
        if (! restingRamps)
            advanceSlotRamps (step);
    }

    // Once per span, after the slots' settings are in: whether every ramp sits
    // at its target, so that advanceRamps can skip the slots until a design
    // starts a crossfade or a note starts. A slot's bypass or post changed
    // after this call is not seen until the next one.
    void checkRampsAtRest (float step) noexcept;
    bool rampsAtRest() const noexcept { return restingRamps; }

    // Every slot a silent bell at rest, the two post-channel state sets of every slot
    // zero, and every state of each given pre-equaliser set zero: each band would skip
    // itself on any of them.
    bool silentWithZeroStates (const std::array<const OscEqStates*, numOscillators>& pre) const noexcept;

    struct PreResult
    {
        double signal = 0.0;
        double gain = 1.0;  // product of the pass-type levels, for the caller to apply
    };

    // An oscillator's pre-equaliser: its three bands then the three global
    // bands, pre weights, in the given states.
    PreResult processOscEq (int oscillator, double x, OscEqStates& states) noexcept;
    // Two signals through an oscillator's pre bands, each in its own states: the same
    // values and states as processOscEq (o, x0, states0) then processOscEq (o, x1,
    // states1), the two run side by side (a driven oscillator's sample and its
    // correction).
    void processOscEqPair (int oscillator, double x0, double x1, OscEqStates& states0, OscEqStates& states1,
                           PreResult& result0, PreResult& result1) noexcept;
    // An oscillator's bands with post weights in one of the slots' state sets.
    double processPostEq (int oscillator, double x, int stateSet) noexcept;
    // The global bands with post weights on channel 0 (mid) or 1 (side); with
    // "Magma" on they run but leave the signal to the "Magma" stage.
    double processGlobalEq (double x, int channel, bool magma) noexcept;
    // The global post bands inside the "Magma" stage.
    double processGlobalEqMagma (double x, int channel) noexcept;

    // Both channels at once: the same values and states as processPostEq (o, mid,
    // postChannel0) then processPostEq (o, side, postChannel1), and as
    // processGlobalEq (mid, 0, magma) then processGlobalEq (side, 1, magma); the two
    // channels' filters run side by side. For a stereo span.
    void processPostEqPair (int oscillator, double& mid, double& side) noexcept;
    void processGlobalEqPair (double& mid, double& side, bool magma) noexcept;

    // The same pairs in the "Magma" stage's sets: as processPostEq (o, mid,
    // magmaChannel0) then processPostEq (o, side, magmaChannel1), and as
    // processGlobalEqMagma (mid, 0) then processGlobalEqMagma (side, 1).
    void processMagmaPostEqPair (int oscillator, double& mid, double& side) noexcept;
    void processGlobalEqMagmaPair (double& mid, double& side) noexcept;

    //==========================================================================
    // Spans: n samples in one call, the same values and states, bit for bit, as n
    // of the per-sample calls one after the other with nothing touching the bank
    // in between. So the caller uses them where nothing in the span designs a
    // band, changes a setting, the LFO values or "eqswap", clears states or moves
    // a ramp (rampsAtRest() holds, so advanceRamps would do nothing). Each band
    // runs over the whole span before the next one, its states in registers.
    // n <= 0 does nothing.

    // n calls of processOscEq (o, x[i], states): signal[i] and gain[i] are the
    // signal and gain of the i-th. signal may be x; gain is an array of its own.
    void processOscEqSpan (int oscillator, const double* x, double* signal, double* gain, int n,
                           OscEqStates& states) noexcept;
    // n calls of processPostEq (o, x[i], stateSet), in place.
    void processPostEqSpan (int oscillator, double* x, int n, int stateSet) noexcept;
    // n calls of processPostEqPair (o, mid[i], side[i]), in place.
    void processPostEqPairSpan (int oscillator, double* mid, double* side, int n) noexcept;
    // n calls of processGlobalEq (x[i], channel, magma), in place.
    void processGlobalEqSpan (double* x, int n, int channel, bool magma) noexcept;
    // n calls of processGlobalEqPair (mid[i], side[i], magma), in place.
    void processGlobalEqPairSpan (double* mid, double* side, int n, bool magma) noexcept;

    //==========================================================================
    // States

    // The second-channel sets (side of the post and "Magma" places) of every
    // slot; the first-channel sets keep their content.
    void clearSecondChannelStates() noexcept;
    // "Magma" switched: every set of the oscillator bands, and the "Magma"
    // sets of the global bands.
    void clearMagmaSwitchStates() noexcept;
    void clearAllStates() noexcept;

    // Pre-equaliser states kept outside the bank (in the oscillators' sample
    // states): a change of type or slope moves them aside along with the
    // slot's own. Register each once; the bank keeps the pointers.
    bool registerOscillatorStates (int oscillator, OscEqStates* states) noexcept;

    //==========================================================================
    // Figures other blocks read

    // The level the pass-type pre bands of an oscillator give its FM (the
    // gain of band pass, high pass and low pass bands, in dB, halved).
    float fmCompensation (int oscillator) const noexcept;
    // The DC gain of an oscillator's pre bands.
    double preDcGain (int oscillator) const noexcept;

private:
    void morphRegistered (int slot) noexcept;
    void advanceSlotRamps (float step) noexcept;
    bool silentGroup (int first, int set) const noexcept;
    double runPost (int slot, double x, EqBandState& s) noexcept;
    // The band-by-band work behind the group checks.
    PreResult runOscEq (int firstSlot, double y, OscEqStates& states) noexcept;
    // processOscEq in the AVX encoding.
    PreResult oscEqWide (int firstSlot, double x, OscEqStates& states) noexcept;
    // One band of runOscEq in full: silent checks, crossfades, levels.
    double runPreBand (int slot, double y, EqBandState& st, double& gain) noexcept;
    double runPostGroup (int firstSlot, double x, int set) noexcept;
    // runPost once the band is known not to skip.
    double runPostBand (int slot, double x, EqBandState& s) noexcept;
    // One band of postGroupPairBody in full: silent checks, crossfades, levels.
    struct ChannelPair
    {
        double mid, side;
    };
    ChannelPair runPostBandPair (int slot, double mid, double side, int set0) noexcept;
    // runPost kept out of line, for the bands runPostGroup does not run inline.
    double runPostOutOfLine (int slot, double x, EqBandState& s) noexcept;
    // Both channels through the group from firstSlot in the state sets set0 (mid) and
    // set0 + 1 (side), each passed over where the whole group is silent on it.
    void runChannelsOfGroup (int firstSlot, double& mid, double& side, int set0) noexcept;
    // An oscillator's group on both channels from set0 on, its inputs made finite first.
    void runOscillatorPair (int oscillator, double& mid, double& side, int set0) noexcept;
    // processGlobalEqPair without the AVX kernels.
    void globalEqPairAside (double& mid, double& side, bool magma) noexcept;

    // One band over a span, in place (the spans' building blocks). A steady band's work
    // may be held back to run beside the next band's (EqHeldBand).
    void runPreBandSpan (int slot, EqBandState& st, double* y, double* gain, int n, EqHeldBand& held) noexcept;
    void runPostBandSpan (int slot, int set, double* x, int n, EqHeldBand& held) noexcept;
    void runPostBandSpan (int slot, int set, double* x, int n) noexcept;
    void runPostBandPairSpan (int slot, int set0, double* mid, double* side, int n) noexcept;
    void runPostGroupSpan (int firstSlot, int set, double* x, int n) noexcept;
    void runPostGroupPairSpan (int firstSlot, int set0, double* mid, double* side, int n) noexcept;

    // The bodies of processOscEqPair and runChannelsOfGroup, each run as it is or in its
    // AVX encoding (EqPairWide, EqBank.cpp). postGroupPairBody: both channels through
    // the group, neither of them silent.
    template <bool wide>
    void oscEqPairBody (int oscillator, double x0, double x1, OscEqStates& states0, OscEqStates& states1,
                        PreResult& result0, PreResult& result1) noexcept;
    template <bool wide>
    void channelsOfGroupBody (int firstSlot, double& mid, double& side, int set0) noexcept;
    template <bool wide>
    void postGroupPairBody (int firstSlot, double& mid, double& side, int set0) noexcept;
    friend struct EqPairWide;

    bool restingRamps = false;
    std::array<std::array<OscEqStates*, maxRegisteredStates>, numOscillators> registered {};
    std::array<int, numOscillators> registeredCount {};
};
