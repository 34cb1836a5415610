/*
 * Builds the audio thread's parameter readers. Each one looks up its parameter's raw atomic once,
 * optionally moves it to the block copy, and keeps the default in real units for non-finite reads.
 */
#include "BlockParameters.h"
#include "BlockValues.h"

ParameterReader::ParameterReader (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId,
                                  const BlockValues* copies)
    : raw (state.getRawParameterValue (parameterId))
{
    auto* parameter = state.getParameter (parameterId);
    jassert (raw != nullptr && parameter != nullptr);
    // With copies the reader points at the audio thread's copy, so it sees only the values that
    // commit stored.
    if (copies != nullptr)
        raw = copies->copyOf (raw);
    // The default is converted from the normalised 0..1 range into the parameter's own range, the
    // units of the raw value.
    fallback = parameter->convertFrom0to1 (parameter->getDefaultValue());
}

BlockParameters::BlockParameters (juce::AudioProcessorValueTreeState& state, const BlockValues* copies)
    : oversampling (state, "oversampling", copies),
      masterVolume (state, "master_volume", copies),
      clipperOn (state, "clipper_on", copies),
      clipperMode (state, "clipper_mode", copies),
      preclipGain (state, "preclip_gain", copies),
      preamp (state, "preamp", copies),
      tiltEq (state, "tilt_eq", copies),
      monoOut (state, "mono_out", copies),
      fmLast (state, "fm_last", copies),
      portamentoMode (state, "portamento_mode", copies),
      autoGlide (state, "auto_glide", copies),
      uniEnable (state, "uni_enable", copies),
      uniPost (state, "uni_post", copies),
      uniVoices (state, "uni_voices", copies),
      uniBypass { ParameterReader (state, "uni_bypass1", copies),
                  ParameterReader (state, "uni_bypass2", copies),
                  ParameterReader (state, "uni_bypass3", copies) }
{
}
