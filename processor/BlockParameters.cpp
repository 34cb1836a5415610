#include "BlockParameters.h"

ParameterReader::ParameterReader (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId)
    : raw (state.getRawParameterValue (parameterId))
{
    auto* parameter = state.getParameter (parameterId);
    jassert (raw != nullptr && parameter != nullptr);
    fallback = parameter->convertFrom0to1 (parameter->getDefaultValue());
}

BlockParameters::BlockParameters (juce::AudioProcessorValueTreeState& state)
    : oversampling (state, "oversampling"),
      masterVolume (state, "master_volume"),
      clipperOn (state, "clipper_on"),
      clipperMode (state, "clipper_mode"),
      preclipGain (state, "preclip_gain"),
      preamp (state, "preamp"),
      tiltEq (state, "tilt_eq"),
      monoOut (state, "mono_out"),
      fmLast (state, "fm_last"),
      portamentoMode (state, "portamento_mode"),
      autoGlide (state, "auto_glide"),
      uniEnable (state, "uni_enable"),
      uniPost (state, "uni_post"),
      uniVoices (state, "uni_voices"),
      uniBypass { ParameterReader (state, "uni_bypass1"),
                  ParameterReader (state, "uni_bypass2"),
                  ParameterReader (state, "uni_bypass3") }
{
}
