// Where the voice runs its equaliser bands, chorus units, delay lines and
// shapers. Until those blocks are in, each place passes the signal through
// unchanged and keeps only the bookkeeping the rest of the voice relies on.

#include "SynthVoice.h"

#include <algorithm>
#include <cmath>

namespace
{
// Smallest power of two, at least 8, that holds n samples.
int32_t powerOfTwoAtLeast (double n) noexcept
{
    int32_t size = 8;
    while (size < n && size < (1 << 30))
        size <<= 1;
    return size;
}
} // namespace

void SynthVoice::prepareBuffers (double hostSampleRate)
{
    // Sized once for the highest oversampling factor, so that no later change of
    // the factor needs new memory: 16 x the larger of the host rate and 8000 Hz.
    const double e = 16.0 * std::max (hostSampleRate, 8000.0);

    // Chorus: base delay 6.02 ms, and the longest key-tracked delay (2 x 4.02 + 2) ms.
    chorusBufferLength = powerOfTwoAtLeast (std::max (std::ceil (e * 0.00602) + 8.0, std::ceil (e * 0.01004) + 8.0));
    // "fm_last": 20 ms each way around the base delay, plus interpolation room.
    delayLineLength = powerOfTwoAtLeast (std::ceil (e * 0.04) + 16.0);

    tail.fmLastTail = 0;
}

void SynthVoice::syncPreClipState() noexcept
{
    const bool inOscillators = settings.preClipActive && ! settings.magma;
    const bool inMagma = settings.preClipActive && settings.magma;

    if (inOscillators && ! lastPreClipInOscillators)
    {
        for (auto& o : oscillators)
        {
            o.waveState[OscillatorUnit::mainPass].clearShaperStates();
            o.waveState[OscillatorUnit::secondPass].clearShaperStates();
        }
        settings.preClipGainCurrent = settings.preclip_gain;
    }

    if (inMagma && ! lastPreClipInMagma)
        settings.preClipGainCurrent = settings.preclip_gain;

    preClipInOscillators = lastPreClipInOscillators = inOscillators;
    preClipInMagma = lastPreClipInMagma = inMagma;
}

void SynthVoice::clearOscillatorSteps() noexcept
{
    for (auto& o : oscillators)
    {
        o.unison.clearSteps();
        o.currentPhaseStep = 0.0;
    }
}

void SynthVoice::updateFmLowpass (int oscillator) noexcept
{
    if (oscillator < 0 || oscillator >= numOscillators)
        return;

    auto& o = oscillators[(size_t) oscillator];
    o.fmLowpass.design (o.settings.fmlp, getSampleRate());
    for (auto& w : o.waveState)
    {
        w.lowpass.clear();
        w.noiseLowpass.clear();
    }
}

//==============================================================================
// Equaliser bank

void SynthVoice::clearEqStates() noexcept {}
void SynthVoice::refreshEqBand (int) noexcept {}

void SynthVoice::refreshAllEqBands() noexcept
{
    for (int i = 0; i < numEqBands; ++i)
        refreshEqBand (i);
}

void SynthVoice::redesignAllEqBands() noexcept { refreshAllEqBands(); }
void SynthVoice::startEqBands (bool) noexcept {}
void SynthVoice::updateEqModulation() noexcept {}

bool SynthVoice::hasEqModulation (int) const noexcept { return false; }

bool SynthVoice::anyEqBandPost() const noexcept
{
    for (const auto& b : eqBands)
        if (b.post)
            return true;
    return false;
}

void SynthVoice::tickEqRamps() noexcept
{
    const auto& span = currentSpan;
    const float target = settings.magma && settings.magma_postdc ? 1.0f : 0.0f;
    auto& level = settings.magmaPostDcLevel;
    if (std::abs (target - level) <= span.rampStep)
        level = target;
    else
        level += level < target ? span.rampStep : -span.rampStep;
}

void SynthVoice::refreshPitchOffsetBands (bool) noexcept {}

double SynthVoice::processOscEq (int, double x, double& gainProduct) noexcept
{
    gainProduct = 1.0;
    return x;
}

double SynthVoice::processPostEq (int, double x, int) noexcept { return x; }
double SynthVoice::processGlobalEq (double x, int) noexcept { return x; }

//==============================================================================
// Chorus and delay lines

void SynthVoice::resetChorusUnits() noexcept {}
void SynthVoice::joinSharedChorusLfo() noexcept {}
void SynthVoice::updateChorusCoefficients (double, double) noexcept {}
bool SynthVoice::chorusIsStereo() const noexcept { return false; }
void SynthVoice::applyChorus (int, double&, double& sideValue) noexcept { sideValue = 0.0; }

void SynthVoice::clearDelayLines() noexcept
{
    mix.delayModulation = {};
}

void SynthVoice::applyFmLastDelay (int, double&, double&) noexcept {}

//==============================================================================
// Shapers

double SynthVoice::oscillatorTap (double x) const noexcept { return x; }
