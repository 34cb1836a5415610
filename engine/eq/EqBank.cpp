/*
 * Tunes, designs and keeps the bookkeeping for the twelve band slots of a voice's equaliser.
 * design turns a semitone offset into a frequency through eqFrequencyFromOffset. When applyDesign
 * returns true, design starts a morph in every registered oscillator state set and wakes the
 * ramps. refresh, updateModulation and setSwap choose whether a slot is designed from its own
 * settings or through applyModulation with its owner's LFO values; the modulated and dirty flags
 * carry that choice from one call to the next. trackPitchOffsets writes the KICK and hoover
 * offsets into each slot's modOffset, which design reads when the caller refreshes the slots in
 * the returned mask.
 */
#include "engine/eq/EqBank.h"

#include "engine/support/MappingFunctions.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "engine/support/Simd.h"

namespace
{
    // A requested offset is taken at once when it moved this far; smaller
    // moves wait until the request stops moving.
    constexpr double offsetThreshold = 0.05;

    float limitGain (float db) noexcept
    {
        // Clamps to ±48 dB, so 60 becomes 48.
        return db < -48.0f ? -48.0f : (db > 48.0f ? 48.0f : db);
    }

    float dbToGain (double db) noexcept
    {
        // At or below -100 dB the result is exactly 0 rather than a tiny power; 6 dB gives about
        // 1.995.
        return db <= -100.0 ? 0.0f : (float) std::pow (10.0, db / 20.0);
    }

    bool isGlobal (int slot) noexcept { return slot >= EqBank::firstGlobalSlot; }
}

int EqBank::lfoOwner (int slot) const noexcept
{
    // With swap, global slots 9, 10 and 11 belong to oscillators 0, 1 and 2. Without it, the first
    // band of each group (slots 0, 3, 6) does.
    if (swap)
        return slot >= firstGlobalSlot && slot < numSlots ? slot - firstGlobalSlot : -1;

    return slot == 0 || slot == 3 || slot == 6 ? slot / bandsPerGroup : -1;
}

int EqBank::ownedSlot (int oscillator) const noexcept
{
    // The inverse of lfoOwner: oscillator 1 owns slot 10 with swap and slot 3 without.
    return swap ? firstGlobalSlot + oscillator : oscillator * bandsPerGroup;
}

bool EqBank::hasModulation (int o) const noexcept
{
    const EqLfoModulation& m = lfo[(size_t) o];

    if (m.movesShape())
        return true;

    // A gain-only routing counts as modulation only when the owned band is not a pass kind.
    return m.movesGain() && ! isPassKind (slots[(size_t) ownedSlot (o)].type);
}

float EqBank::bandGainDb (int slot) const noexcept
{
    const EqBandSlot& s = slots[(size_t) slot];
    const int o = lfoOwner (slot);

    if (o < 0 || ! lfo[(size_t) o].movesGain())
        return s.gainDb;

    const EqLfoModulation& m = lfo[(size_t) o];
    // Example: gain1 6 dB and lfo1 0.5, with gain2 0, add 3 dB before the clamp.
    const double sum = m.gain1 * m.lfo1 + m.gain2 * m.lfo2;

    // A zero or non-finite sum returns the stored gain without clamping it.
    if (sum == 0.0 || ! std::isfinite (sum))
        return s.gainDb;

    return limitGain ((float) (s.gainDb + sum));
}

float EqBank::bandLinearGain (int slot) const noexcept
{
    const int o = lfoOwner (slot);

    // Without moving gain, the slot's cached linear level is used and no pow is computed.
    if (o < 0 || ! lfo[(size_t) o].movesGain())
        return slots[(size_t) slot].linearGain;

    return dbToGain (bandGainDb (slot));
}

//==============================================================================
void EqBank::design (int slot, float offset, float gainDb, float q, const EqPitchContext& p) noexcept
{
    // The negated comparison also rejects a NaN rate.
    if (slot < 0 || slot >= numSlots || ! (p.sampleRate > 0.0))
        return;

    const double ref = p.referenceHz > 0.0 ? p.referenceHz : p.currentHz;

    if (! (ref > 0.0) || ! std::isfinite (ref))
        return;

    EqBandSlot& s = slots[(size_t) slot];
    // The tracking offset, stack detune and bend add to the given offset. A non-finite total is
    // designed as 0 semitones.
    const double semitones = offset + s.modOffset + p.stackDetune + p.bendSemitones;
    const double f = eqFrequencyFromOffset (ref, std::isfinite (semitones) ? semitones : 0.0,
                                            (unsigned int) s.type, p.sampleRate);

    // Clearing restingRamps makes advanceRamps step the crossfade again.
    if (s.applyDesign (f, p.sampleRate, gainDb, q))
    {
        morphRegistered (slot);
        restingRamps = false;
    }
}

void EqBank::redesign (int slot, const EqPitchContext& p) noexcept
{
    const EqBandSlot& s = slots[(size_t) slot];
    design (slot, s.offset, s.gainDb, s.q, p);
}

void EqBank::refresh (int slot, const EqPitchContext& p) noexcept
{
    if (slot < 0 || slot >= numSlots)
        return;

    const int o = lfoOwner (slot);

    // A plain redesign here would drop the LFO terms until the next updateModulation.
    if (o >= 0 && hasModulation (o))
    {
        applyModulation (o, p);
        return;
    }

    redesign (slot, p);

    // An owned slot redesigned from its settings marks the bank dirty, so the next
    // updateModulation puts its modulation back.
    if (o >= 0)
        dirty = true;
}

void EqBank::refreshAll (const EqPitchContext& p) noexcept
{
    for (int i = 0; i < numSlots; ++i)
        refresh (i, p);
}

void EqBank::applyModulation (int o, const EqPitchContext& p) noexcept
{
    const int slot = ownedSlot (o);
    const EqBandSlot& s = slots[(size_t) slot];
    const EqLfoModulation& m = lfo[(size_t) o];

    // Example: offset 2, lfo1 0.5 and freq1 12 design at 8 semitones.
    const double offset = s.offset + m.lfo2 * m.freq2 + m.lfo1 * m.freq1;
    const double q = s.q + m.lfo2 * m.q2 + m.lfo1 * m.q1;
    design (slot, (float) offset, bandGainDb (slot), (float) q, p);
    modulated[(size_t) o] = true;
}

void EqBank::updateModulation (const EqPitchContext& p) noexcept
{
    for (int o = 0; o < numOscillators; ++o)
    {
        // dirty sends every oscillator through applyModulation once, even those without
        // modulation; their zero routings then reproduce the plain settings.
        if (hasModulation (o) || dirty)
        {
            applyModulation (o, p);
        }
        else if (modulated[(size_t) o])
        {
            // When modulation stops, the band is redesigned once from its settings and the flag is
            // cleared, so later blocks skip it.
            redesign (ownedSlot (o), p);
            modulated[(size_t) o] = false;
        }
    }

    dirty = false;
}

void EqBank::setSwap (bool newSwap, const EqPitchContext& p) noexcept
{
    if (newSwap == swap)
        return;

    // ownedSlot still reads the old swap here, so the bands the LFOs were moving get their
    // settings back before the flip.
    for (int o = 0; o < numOscillators; ++o)
    {
        if (! modulated[(size_t) o])
            continue;

        redesign (ownedSlot (o), p);
        dirty = true;
        modulated[(size_t) o] = false;
    }

    swap = newSwap;
}

uint32_t EqBank::trackPitchOffsets (const EqPitchTracking& t) noexcept
{
    // Example: envelope 0.5, amount 12 and kick 1 give 6 semitones for every slot.
    const double kickOffset = t.kick > 0.0 && t.pitchEnvelopeValue > 0.0
                                ? t.pitchEnvelopeValue * t.pitchEnvAmount * t.kick
                                : 0.0;

    double oscOffset[numOscillators] {};
    double globalOffset = 0.0;

    if (t.hoover > 0.0)
    {
        double weighted = 0.0, weights = 0.0;

        for (int o = 0; o < numOscillators; ++o)
        {
            const auto& osc = t.oscillators[(size_t) o];

            if (! osc.sounding)
                continue;

            // A sweep of 1 gives no offset. Sweep 0.5 with mode -12 and both levels 1 gives +6.
            oscOffset[o] = (osc.sweep - 1.0) * t.hooverMode * t.hoover * t.hooverTrackAmount;

            if (! osc.bypassed)
            {
                weighted += oscOffset[o] * osc.level;
                weights += osc.level;
            }
        }

        // The global bands take the level-weighted mean over sounding, unbypassed oscillators.
        // With zero total weight they take 0.
        globalOffset = weights != 0.0 ? weighted / weights : 0.0;
    }

    uint32_t moved = 0;

    for (int i = 0; i < numSlots; ++i)
    {
        EqBandSlot& s = slots[(size_t) i];
        // For slots 0 to 8, i / bandsPerGroup names the oscillator whose offset applies.
        double request = (isGlobal (i) ? globalOffset : oscOffset[i / bandsPerGroup]) + kickOffset;

        if (! std::isfinite (request))
            request = 0.0;

        const bool farEnough = std::abs (request - s.modOffset) > offsetThreshold;
        // A move of 0.05 or less is taken once the same request comes twice in a row. From
        // modOffset 0, a request of 0.03 is taken on its second call.
        const bool settled = request != s.modOffset && request == s.requestedOffset;

        if (farEnough || settled)
        {
            s.modOffset = request;
            moved |= 1u << i;
        }

        // Kept every call, so that the next call can tell whether the request has stopped moving.
        s.requestedOffset = request;
    }

    return moved;
}

uint32_t EqBank::clearPitchOffsets() noexcept
{
    uint32_t moved = 0;

    for (int i = 0; i < numSlots; ++i)
    {
        EqBandSlot& s = slots[(size_t) i];

        // Only slots whose offset was nonzero are reported, so a bank already at zero returns 0.
        if (s.modOffset != 0.0)
            moved |= 1u << i;

        s.modOffset = 0.0;
        s.requestedOffset = 0.0;
    }

    return moved;
}

void EqBank::startNote (bool fresh, const EqPitchContext& p) noexcept
{
    restingRamps = false;

    for (int i = 0; i < numSlots; ++i)
    {
        EqBandSlot& s = slots[(size_t) i];

        if (fresh)
        {
            // Clearing and snapping come before the redesign, so the design starts from zero
            // states and settled ramps.
            s.clearStates();
            s.snapRamps();
        }

        redesign (i, p);

        if (lfoOwner (i) >= 0)
            dirty = true;

        // Ends the morph that the redesign may have started, so a fresh note does not crossfade
        // from the silence it replaced.
        if (fresh)
            s.endMorph();
    }
}

//==============================================================================
void EqBank::advanceSlotRamps (float step) noexcept
{
    for (auto& s : slots)
        s.advanceRamps (step);
}

void EqBank::checkRampsAtRest (float step) noexcept
{
    // Every slot, without a branch each: the usual answer is yes.
    bool resting = step >= 0.0f;
    for (const auto& s : slots)
        resting &= s.rampsResting;
    // A negative step leaves the flag false whatever the slots report.
    restingRamps = resting;
}

//==============================================================================
void EqBank::clearSecondChannelStates() noexcept
{
    for (auto& s : slots)
    {
        // Only the channel-1 sets are cleared; the channel-0 sets keep their content.
        s.states[EqBandSlot::postChannel1].clear();
        s.states[EqBandSlot::magmaChannel1].clear();
    }
}

void EqBank::clearMagmaSwitchStates() noexcept
{
    for (int i = 0; i < numSlots; ++i)
    {
        EqBandSlot& s = slots[(size_t) i];

        // Global slots keep their post sets and lose only the "Magma" ones; oscillator slots lose
        // every set.
        if (isGlobal (i))
        {
            s.states[EqBandSlot::magmaChannel0].clear();
            s.states[EqBandSlot::magmaChannel1].clear();
        }
        else
        {
            s.clearStates();
        }
    }
}

void EqBank::clearAllStates() noexcept
{
    for (auto& s : slots)
        s.clearStates();
}

bool EqBank::registerOscillatorStates (int o, OscEqStates* states) noexcept
{
    if (o < 0 || o >= numOscillators || states == nullptr)
        return false;

    auto& count = registeredCount[(size_t) o];

    // A pointer already registered returns true without being added again. Once eight are held,
    // new ones are refused.
    for (int i = 0; i < count; ++i)
        if (registered[(size_t) o][(size_t) i] == states)
            return true;

    if (count >= maxRegisteredStates)
        return false;

    registered[(size_t) o][(size_t) count++] = states;
    return true;
}

void EqBank::morphRegistered (int slot) noexcept
{
    // An oscillator band lives at index b of its own oscillator's states; a
    // global band at 3 + b of every oscillator's.
    for (int o = 0; o < numOscillators; ++o)
    {
        int index;

        // Example: slot 10 gives index 4 in every oscillator's states, and slot 5 gives index 2
        // for oscillator 1 only.
        if (isGlobal (slot))
            index = bandsPerGroup + slot - firstGlobalSlot;
        else if (slot / bandsPerGroup == o)
            index = slot % bandsPerGroup;
        else
            continue;

        for (int i = 0; i < registeredCount[(size_t) o]; ++i)
            (*registered[(size_t) o][(size_t) i])[(size_t) index].beginMorph();
    }
}

//==============================================================================
float EqBank::fmCompensation (int o) const noexcept
{
    double sum = 0.0;

    for (int b = 0; b < 2 * bandsPerGroup; ++b)
    {
        // b 0 to 2 are the oscillator's own slots, and 3 to 5 are slots 9 to 11.
        const int slot = b < bandsPerGroup ? o * bandsPerGroup + b : firstGlobalSlot + b - bandsPerGroup;
        const EqBandSlot& s = slots[(size_t) slot];

        if (isPassKind (s.type))
            sum += (1.0 - s.postMix) * s.enableMix * bandGainDb (slot);
    }

    // Clamped to ±48 dB and halved: a sum of 12 gives 6 dB, about 1.995.
    const double c = (sum < -48.0 ? -48.0 : (sum > 48.0 ? 48.0 : sum)) * 0.5;
    return (float) std::pow (10.0, c / 20.0);
}

double EqBank::preDcGain (int o) const noexcept
{
    double product = 1.0;

    for (int b = 0; b < 2 * bandsPerGroup; ++b)
    {
        const int slot = b < bandsPerGroup ? o * bandsPerGroup + b : firstGlobalSlot + b - bandsPerGroup;
        const EqBandSlot& s = slots[(size_t) slot];
        const double w = s.preWeight();
        double through = 1.0, dc = 1.0;

        switch (s.type)
        {
            case eqKindBandPass:
            // Band pass and high pass pass no DC. Their level scales only the through term.
            case eqKindHighPass:  through = s.linearGain; dc = 0.0; break;
            case eqKindLowShelf:  dc = dbToGain (s.gainDb); break;
            case eqKindLowPass:   through = s.linearGain; break;
            default: break;
        }

        // Each factor is blended by the pre weight: w 0 gives 1 and w 1 gives the full value, so a
        // fully pre high pass makes the product 0.
        product *= ((through - 1.0) * w + 1.0) * ((dc - 1.0) * w + 1.0);
    }

    return product;
}
