#pragma once

// The raw parameter values that shape a voice, read once at the start of each
// transfer. Raw means the parameter's own unit: the index for a choice, 0 or 1
// for a switch. Every value in a snapshot is finite: a non-finite value in the
// parameter tree reads as that parameter's default.

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <vector>

class BlockValues;
class ParameterReader;

// The global parameters the voices take. Not here: "oversampling",
// "master_volume", "tilt_eq", "mono_out" and "uni_post" (block processing and
// the output chain read them) and "clipper_on", which reaches the voices only
// through the processor's pre-clip test.
struct GlobalParam
{
    enum Id : int
    {
        clipperMode, preclipGain, preamp, dcadjust, squeeze, retrig, lforetrig,
        portamentoMode, autoGlide, portamentoTime,
        pitchEnvAmount, pitchEnvTime, pitchEnvCurve, kickMode,
        hooverMode, hooverCurve, ktHoover, ktKick, ktHooverAmt,
        fmLast, fmMix, magmaPostdc, eqswap,
        uniEnable, uniInvert, uniHflip, uniVoices, uniDetune, uniPitch, uniPhase, uniVolume,
        uniMode, uniDelay, uniDelaytime, uniBypass1, uniBypass2, uniBypass3, uniLast,
        count
    };
};

// The seven parameters of one equaliser band.
struct BandParam
{
    enum Id : int
    {
        offset, gain, q, bp, bypass, post, slope,
        count
    };
};

// The parameters of one oscillator, without "choruslfo", which reaches the
// voices only through the chorus-LFO rate.
struct OscParam
{
    enum Id : int
    {
        wave, coarse, fine, pwm, lfopwm, det, detvoices, fmsrc, fmamt, ringamt, fmmode, fmposteq,
        phase, truephase, level, noise, fmlp,
        lfophase, lforate, lfostart, lfoWave, lfophase2, lforate2, lfostart2, lfoWave2,
        lfo1sync, lfo2sync, lfo1flip, lfo2flip, lfo1kt, lfo2kt,
        lfo1freq, lfo2freq, lfo1gain, lfo2gain, lfo1q, lfo2q, dcoffset, lfo2dc,
        lfo1pitch, lfo2pitch, lfo1eqgain, lfo2eqgain, lfo1ratemod, lfo2ratemod,
        lfo1decay, lfo2decay, lfo1att, lfo2att,
        bypass, ring, invert, hflip, dig,
        chorus, chorusrate, choruskt,
        envDl, envA, envH, envD, envHd, envS, envR, envAc, envRc,
        count
    };
};

struct ParameterSnapshot
{
    static constexpr int numOscillators = 3;
    static constexpr int numEqSlots = 12; // 3 bands of each oscillator's equaliser, then the global one

    std::array<float, GlobalParam::count> global {};
    std::array<std::array<float, BandParam::count>, numEqSlots> bands {};
    std::array<std::array<float, OscParam::count>, numOscillators> oscillators {};

    // Derived values, evaluated once per transfer.
    bool preClipActive = false;
    // The chorus rate in Hz while the oscillator's chorus follows its LFO 2; -1
    // while the chorus rate comes from its knob.
    std::array<double, numOscillators> chorusLfoRate { -1.0, -1.0, -1.0 };

    float operator[] (GlobalParam::Id id) const noexcept { return global[(size_t) id]; }
    float band (int slot, BandParam::Id id) const noexcept { return bands[(size_t) slot][(size_t) id]; }
    float osc (int oscillator, OscParam::Id id) const noexcept { return oscillators[(size_t) oscillator][(size_t) id]; }
};

// The transfer's parameter pointers, looked up by identifier once, when the
// processor is built; reading them takes no lock and allocates nothing.
class TransferParameters
{
public:
    // With `copies`, the readers read the audio thread's copies of the values.
    explicit TransferParameters (juce::AudioProcessorValueTreeState& state, const BlockValues* copies = nullptr);
    ~TransferParameters();

    // Fills the raw values; leaves the derived ones alone.
    void read (ParameterSnapshot& snapshot) const noexcept;

    // Every identifier the transfer reads, in snapshot order.
    static juce::StringArray identifiers();

private:
    std::vector<ParameterReader> readers; // globals, then the 12 bands, then the 3 oscillators
};
