/*
    VST 2.4 ABI for the plug-in wrapper and the host code of the framework.

    The free FST headers declare the interface, but leave the values they have
    not confirmed as placeholders (100000 + line number, or flags of 0) and give
    a few structures a layout that differs from what hosts pass. Every such
    name is renamed out of the way while FST is read, then defined here with
    its standard ABI value or layout.

    The framework includes this inside `namespace Vst2 { ... }`.
*/
#ifndef VANTREL_VST2_ABI_H
#define VANTREL_VST2_ABI_H

/* Defined ahead of the fst.h include below, since a macro only affects that header if it is set
   before the header is read. */
#define FST_DONT_DEPRECATE_UNKNOWN 1

/* name, standard value */
#define VANTREL_VST2_HOST_OPCODES(X) \
    X (audioMasterIdle, 3) \
    X (audioMasterPinConnected, 4) \
    X (audioMasterSetTime, 9) \
    X (audioMasterGetNumAutomatableParameters, 11) \
    X (audioMasterGetParameterQuantization, 12) \
    X (audioMasterIOChanged, 13) \
    X (audioMasterNeedIdle, 14) \
    X (audioMasterGetInputLatency, 18) \
    X (audioMasterGetOutputLatency, 19) \
    X (audioMasterGetPreviousPlug, 20) \
    X (audioMasterGetNextPlug, 21) \
    X (audioMasterWillReplaceOrAccumulate, 22) \
    X (audioMasterGetAutomationState, 24) \
    X (audioMasterOfflineStart, 25) \
    X (audioMasterOfflineRead, 26) \
    X (audioMasterOfflineWrite, 27) \
    X (audioMasterOfflineGetCurrentPass, 28) \
    X (audioMasterOfflineGetCurrentMetaPass, 29) \
    X (audioMasterSetOutputSampleRate, 30) \
    X (audioMasterGetOutputSpeakerArrangement, 31) \
    X (audioMasterVendorSpecific, 35) \
    X (audioMasterSetIcon, 36) \
    X (audioMasterGetLanguage, 38) \
    X (audioMasterOpenWindow, 39) \
    X (audioMasterCloseWindow, 40) \
    X (audioMasterGetDirectory, 41) \
    X (audioMasterUpdateDisplay, 42) \
    X (audioMasterOpenFileSelector, 45) \
    X (audioMasterCloseFileSelector, 46) \
    X (audioMasterEditFile, 47) \
    X (audioMasterGetChunkFile, 48) \
    X (audioMasterGetInputSpeakerArrangement, 49)

/* Effect opcodes with their standard values. Each name in the four tables is renamed around the
   fst.h include, defined with its value after it and checked by a static_assert. Adding a row
   therefore also needs a matching rename #define and #undef. */
#define VANTREL_VST2_EFFECT_OPCODES(X) \
    X (effEditDraw, 16) \
    X (effEditMouse, 17) \
    X (effEditTop, 20) \
    X (effEditSleep, 21) \
    X (effConnectInput, 31) \
    X (effConnectOutput, 32) \
    X (effSetBypass, 44) \
    X (effGetTailSize, 52) \
    X (effIdle, 53) \
    X (effKeysRequired, 57) \
    X (effBeginSetProgram, 67) \
    X (effEndSetProgram, 68) \
    X (effGetNumMidiInputChannels, 78) \
    X (effGetNumMidiOutputChannels, 79)

/* Arrangement types and single speaker positions share this table, and both become plain int, so a
   number used in both raises no conflict: 3 serves for kSpeakerArrStereoCenter and for kSpeakerC.
   kSpeakerUndefined is 0x7fffffff, the largest 32-bit signed value. */
#define VANTREL_VST2_SPEAKERS(X) \
    X (kSpeakerArrStereoSurround, 2) \
    X (kSpeakerArrStereoCenter, 3) \
    X (kSpeakerArrStereoSide, 4) \
    X (kSpeakerArrStereoCLfe, 5) \
    X (kSpeakerArr30Cine, 6) \
    X (kSpeakerArr30Music, 7) \
    X (kSpeakerArr31Cine, 8) \
    X (kSpeakerArr31Music, 9) \
    X (kSpeakerArr40Cine, 10) \
    X (kSpeakerArr40Music, 11) \
    X (kSpeakerArr41Cine, 12) \
    X (kSpeakerArr41Music, 13) \
    X (kSpeakerArr50, 14) \
    X (kSpeakerArr51, 15) \
    X (kSpeakerArr60Cine, 16) \
    X (kSpeakerArr60Music, 17) \
    X (kSpeakerArr61Cine, 18) \
    X (kSpeakerArr61Music, 19) \
    X (kSpeakerArr70Cine, 20) \
    X (kSpeakerArr70Music, 21) \
    X (kSpeakerArr71Cine, 22) \
    X (kSpeakerArr71Music, 23) \
    X (kSpeakerArr80Cine, 24) \
    X (kSpeakerArr80Music, 25) \
    X (kSpeakerArr81Cine, 26) \
    X (kSpeakerArr81Music, 27) \
    X (kSpeakerC, 3) \
    X (kSpeakerLfe, 4) \
    X (kSpeakerLs, 5) \
    X (kSpeakerRs, 6) \
    X (kSpeakerLc, 7) \
    X (kSpeakerRc, 8) \
    X (kSpeakerS, 9) \
    X (kSpeakerSl, 10) \
    X (kSpeakerSr, 11) \
    X (kSpeakerTm, 12) \
    X (kSpeakerTfl, 13) \
    X (kSpeakerTfc, 14) \
    X (kSpeakerTfr, 15) \
    X (kSpeakerTrl, 16) \
    X (kSpeakerTrc, 17) \
    X (kSpeakerTrr, 18) \
    X (kSpeakerLfe2, 19) \
    X (kSpeakerUndefined, 0x7fffffff)

/* The automation flags are bits, 1 << 6 = 64 and 1 << 7 = 128, while kVstAutomationUnsupported is
   0, so it cannot be tested with a bitwise and. The frame-rate codes run 0 to 7, then 10 to 13. */
#define VANTREL_VST2_CONSTANTS(X) \
    X (kVstAutomationWriting, 1 << 6) \
    X (kVstAutomationReading, 1 << 7) \
    X (kVstAutomationUnsupported, 0) \
    X (kVstPinIsActive, 1) \
    X (kVstPinIsStereo, 2) \
    X (kVstPinUseSpeaker, 4) \
    X (kVstSmpte24fps, 0) \
    X (kVstSmpte25fps, 1) \
    X (kVstSmpte2997fps, 2) \
    X (kVstSmpte30fps, 3) \
    X (kVstSmpte2997dfps, 4) \
    X (kVstSmpte30dfps, 5) \
    X (kVstSmpteFilm16mm, 6) \
    X (kVstSmpteFilm35mm, 7) \
    X (kVstSmpte239fps, 10) \
    X (kVstSmpte249fps, 11) \
    X (kVstSmpte599fps, 12) \
    X (kVstSmpte60fps, 13) \
    X (kVstProcessLevelUser, 1) \
    X (kVstLangEnglish, 1)

/* Structures whose FST layout differs from the ABI's. */
#define VstTimeInfo          vantrelFstPlaceholder_VstTimeInfo
/* FST's own definitions of the four structures land under vantrelFstPlaceholder_ names. After the
   include, the typedefs below give the plain names the ABI layouts, so code that names VstTimeInfo
   and the others gets 88, 128, 32 and 904 bytes. */
#define VstPinProperties     vantrelFstPlaceholder_VstPinProperties
#define VstMidiEvent         vantrelFstPlaceholder_VstMidiEvent
#define VstSpeakerArrangement vantrelFstPlaceholder_VstSpeakerArrangement

/* FST pastes the names together and rescans them, so these macros catch the
   placeholders and give them names of their own. */
#define audioMasterIdle vantrelFstPlaceholder_audioMasterIdle
/* These renames must list exactly the names of the four tables above. A name left out here keeps
   FST's enumerator under its plain name, and the constexpr of the same name defined after the
   include then clashes with it in the same scope. A name left out of the #undef block stays
   renamed, so that definition would reuse the vantrelFstPlaceholder_ name FST has already
   declared. */
#define audioMasterPinConnected vantrelFstPlaceholder_audioMasterPinConnected
#define audioMasterSetTime vantrelFstPlaceholder_audioMasterSetTime
#define audioMasterGetNumAutomatableParameters vantrelFstPlaceholder_audioMasterGetNumAutomatableParameters
#define audioMasterGetParameterQuantization vantrelFstPlaceholder_audioMasterGetParameterQuantization
#define audioMasterIOChanged vantrelFstPlaceholder_audioMasterIOChanged
#define audioMasterNeedIdle vantrelFstPlaceholder_audioMasterNeedIdle
#define audioMasterGetInputLatency vantrelFstPlaceholder_audioMasterGetInputLatency
#define audioMasterGetOutputLatency vantrelFstPlaceholder_audioMasterGetOutputLatency
#define audioMasterGetPreviousPlug vantrelFstPlaceholder_audioMasterGetPreviousPlug
#define audioMasterGetNextPlug vantrelFstPlaceholder_audioMasterGetNextPlug
#define audioMasterWillReplaceOrAccumulate vantrelFstPlaceholder_audioMasterWillReplaceOrAccumulate
#define audioMasterGetAutomationState vantrelFstPlaceholder_audioMasterGetAutomationState
#define audioMasterOfflineStart vantrelFstPlaceholder_audioMasterOfflineStart
#define audioMasterOfflineRead vantrelFstPlaceholder_audioMasterOfflineRead
#define audioMasterOfflineWrite vantrelFstPlaceholder_audioMasterOfflineWrite
#define audioMasterOfflineGetCurrentPass vantrelFstPlaceholder_audioMasterOfflineGetCurrentPass
#define audioMasterOfflineGetCurrentMetaPass vantrelFstPlaceholder_audioMasterOfflineGetCurrentMetaPass
#define audioMasterSetOutputSampleRate vantrelFstPlaceholder_audioMasterSetOutputSampleRate
#define audioMasterGetOutputSpeakerArrangement vantrelFstPlaceholder_audioMasterGetOutputSpeakerArrangement
#define audioMasterVendorSpecific vantrelFstPlaceholder_audioMasterVendorSpecific
#define audioMasterSetIcon vantrelFstPlaceholder_audioMasterSetIcon
#define audioMasterGetLanguage vantrelFstPlaceholder_audioMasterGetLanguage
#define audioMasterOpenWindow vantrelFstPlaceholder_audioMasterOpenWindow
#define audioMasterCloseWindow vantrelFstPlaceholder_audioMasterCloseWindow
#define audioMasterGetDirectory vantrelFstPlaceholder_audioMasterGetDirectory
#define audioMasterUpdateDisplay vantrelFstPlaceholder_audioMasterUpdateDisplay
#define audioMasterOpenFileSelector vantrelFstPlaceholder_audioMasterOpenFileSelector
#define audioMasterCloseFileSelector vantrelFstPlaceholder_audioMasterCloseFileSelector
#define audioMasterEditFile vantrelFstPlaceholder_audioMasterEditFile
#define audioMasterGetChunkFile vantrelFstPlaceholder_audioMasterGetChunkFile
#define audioMasterGetInputSpeakerArrangement vantrelFstPlaceholder_audioMasterGetInputSpeakerArrangement
#define effEditDraw vantrelFstPlaceholder_effEditDraw
#define effEditMouse vantrelFstPlaceholder_effEditMouse
#define effEditTop vantrelFstPlaceholder_effEditTop
#define effEditSleep vantrelFstPlaceholder_effEditSleep
#define effConnectInput vantrelFstPlaceholder_effConnectInput
#define effConnectOutput vantrelFstPlaceholder_effConnectOutput
#define effSetBypass vantrelFstPlaceholder_effSetBypass
#define effGetTailSize vantrelFstPlaceholder_effGetTailSize
#define effIdle vantrelFstPlaceholder_effIdle
#define effKeysRequired vantrelFstPlaceholder_effKeysRequired
#define effBeginSetProgram vantrelFstPlaceholder_effBeginSetProgram
#define effEndSetProgram vantrelFstPlaceholder_effEndSetProgram
#define effGetNumMidiInputChannels vantrelFstPlaceholder_effGetNumMidiInputChannels
#define effGetNumMidiOutputChannels vantrelFstPlaceholder_effGetNumMidiOutputChannels
#define kSpeakerArrStereoSurround vantrelFstPlaceholder_kSpeakerArrStereoSurround
#define kSpeakerArrStereoCenter vantrelFstPlaceholder_kSpeakerArrStereoCenter
#define kSpeakerArrStereoSide vantrelFstPlaceholder_kSpeakerArrStereoSide
#define kSpeakerArrStereoCLfe vantrelFstPlaceholder_kSpeakerArrStereoCLfe
#define kSpeakerArr30Cine vantrelFstPlaceholder_kSpeakerArr30Cine
#define kSpeakerArr30Music vantrelFstPlaceholder_kSpeakerArr30Music
#define kSpeakerArr31Cine vantrelFstPlaceholder_kSpeakerArr31Cine
#define kSpeakerArr31Music vantrelFstPlaceholder_kSpeakerArr31Music
#define kSpeakerArr40Cine vantrelFstPlaceholder_kSpeakerArr40Cine
#define kSpeakerArr40Music vantrelFstPlaceholder_kSpeakerArr40Music
#define kSpeakerArr41Cine vantrelFstPlaceholder_kSpeakerArr41Cine
#define kSpeakerArr41Music vantrelFstPlaceholder_kSpeakerArr41Music
#define kSpeakerArr50 vantrelFstPlaceholder_kSpeakerArr50
#define kSpeakerArr51 vantrelFstPlaceholder_kSpeakerArr51
#define kSpeakerArr60Cine vantrelFstPlaceholder_kSpeakerArr60Cine
#define kSpeakerArr60Music vantrelFstPlaceholder_kSpeakerArr60Music
#define kSpeakerArr61Cine vantrelFstPlaceholder_kSpeakerArr61Cine
#define kSpeakerArr61Music vantrelFstPlaceholder_kSpeakerArr61Music
#define kSpeakerArr70Cine vantrelFstPlaceholder_kSpeakerArr70Cine
#define kSpeakerArr70Music vantrelFstPlaceholder_kSpeakerArr70Music
#define kSpeakerArr71Cine vantrelFstPlaceholder_kSpeakerArr71Cine
#define kSpeakerArr71Music vantrelFstPlaceholder_kSpeakerArr71Music
#define kSpeakerArr80Cine vantrelFstPlaceholder_kSpeakerArr80Cine
#define kSpeakerArr80Music vantrelFstPlaceholder_kSpeakerArr80Music
#define kSpeakerArr81Cine vantrelFstPlaceholder_kSpeakerArr81Cine
#define kSpeakerArr81Music vantrelFstPlaceholder_kSpeakerArr81Music
#define kSpeakerC vantrelFstPlaceholder_kSpeakerC
#define kSpeakerLfe vantrelFstPlaceholder_kSpeakerLfe
#define kSpeakerLs vantrelFstPlaceholder_kSpeakerLs
#define kSpeakerRs vantrelFstPlaceholder_kSpeakerRs
#define kSpeakerLc vantrelFstPlaceholder_kSpeakerLc
#define kSpeakerRc vantrelFstPlaceholder_kSpeakerRc
#define kSpeakerS vantrelFstPlaceholder_kSpeakerS
#define kSpeakerSl vantrelFstPlaceholder_kSpeakerSl
#define kSpeakerSr vantrelFstPlaceholder_kSpeakerSr
#define kSpeakerTm vantrelFstPlaceholder_kSpeakerTm
#define kSpeakerTfl vantrelFstPlaceholder_kSpeakerTfl
#define kSpeakerTfc vantrelFstPlaceholder_kSpeakerTfc
#define kSpeakerTfr vantrelFstPlaceholder_kSpeakerTfr
#define kSpeakerTrl vantrelFstPlaceholder_kSpeakerTrl
#define kSpeakerTrc vantrelFstPlaceholder_kSpeakerTrc
#define kSpeakerTrr vantrelFstPlaceholder_kSpeakerTrr
#define kSpeakerLfe2 vantrelFstPlaceholder_kSpeakerLfe2
#define kSpeakerUndefined vantrelFstPlaceholder_kSpeakerUndefined
#define kVstAutomationWriting vantrelFstPlaceholder_kVstAutomationWriting
#define kVstAutomationReading vantrelFstPlaceholder_kVstAutomationReading
#define kVstAutomationUnsupported vantrelFstPlaceholder_kVstAutomationUnsupported
#define kVstPinIsActive vantrelFstPlaceholder_kVstPinIsActive
#define kVstPinIsStereo vantrelFstPlaceholder_kVstPinIsStereo
#define kVstPinUseSpeaker vantrelFstPlaceholder_kVstPinUseSpeaker
#define kVstSmpte24fps vantrelFstPlaceholder_kVstSmpte24fps
#define kVstSmpte25fps vantrelFstPlaceholder_kVstSmpte25fps
#define kVstSmpte2997fps vantrelFstPlaceholder_kVstSmpte2997fps
#define kVstSmpte30fps vantrelFstPlaceholder_kVstSmpte30fps
#define kVstSmpte2997dfps vantrelFstPlaceholder_kVstSmpte2997dfps
#define kVstSmpte30dfps vantrelFstPlaceholder_kVstSmpte30dfps
#define kVstSmpteFilm16mm vantrelFstPlaceholder_kVstSmpteFilm16mm
#define kVstSmpteFilm35mm vantrelFstPlaceholder_kVstSmpteFilm35mm
#define kVstSmpte239fps vantrelFstPlaceholder_kVstSmpte239fps
#define kVstSmpte249fps vantrelFstPlaceholder_kVstSmpte249fps
#define kVstSmpte599fps vantrelFstPlaceholder_kVstSmpte599fps
#define kVstSmpte60fps vantrelFstPlaceholder_kVstSmpte60fps
#define kVstProcessLevelUser vantrelFstPlaceholder_kVstProcessLevelUser
#define kVstLangEnglish vantrelFstPlaceholder_kVstLangEnglish

/* Set right before the include, together with the renames above; every renamed FST name met
   between here and the #undef block is read under its vantrelFstPlaceholder_ form. */
#define FST2VST 1
#include <pluginterfaces/fst/fst.h>

#undef VstTimeInfo
#undef VstPinProperties
#undef VstMidiEvent
#undef VstSpeakerArrangement
#undef audioMasterIdle
#undef audioMasterPinConnected
#undef audioMasterSetTime
#undef audioMasterGetNumAutomatableParameters
#undef audioMasterGetParameterQuantization
#undef audioMasterIOChanged
#undef audioMasterNeedIdle
#undef audioMasterGetInputLatency
#undef audioMasterGetOutputLatency
#undef audioMasterGetPreviousPlug
#undef audioMasterGetNextPlug
#undef audioMasterWillReplaceOrAccumulate
#undef audioMasterGetAutomationState
#undef audioMasterOfflineStart
#undef audioMasterOfflineRead
#undef audioMasterOfflineWrite
#undef audioMasterOfflineGetCurrentPass
#undef audioMasterOfflineGetCurrentMetaPass
#undef audioMasterSetOutputSampleRate
#undef audioMasterGetOutputSpeakerArrangement
#undef audioMasterVendorSpecific
#undef audioMasterSetIcon
#undef audioMasterGetLanguage
#undef audioMasterOpenWindow
#undef audioMasterCloseWindow
#undef audioMasterGetDirectory
#undef audioMasterUpdateDisplay
#undef audioMasterOpenFileSelector
#undef audioMasterCloseFileSelector
#undef audioMasterEditFile
#undef audioMasterGetChunkFile
#undef audioMasterGetInputSpeakerArrangement
#undef effEditDraw
#undef effEditMouse
#undef effEditTop
#undef effEditSleep
#undef effConnectInput
#undef effConnectOutput
#undef effSetBypass
#undef effGetTailSize
#undef effIdle
#undef effKeysRequired
#undef effBeginSetProgram
#undef effEndSetProgram
#undef effGetNumMidiInputChannels
#undef effGetNumMidiOutputChannels
#undef kSpeakerArrStereoSurround
#undef kSpeakerArrStereoCenter
#undef kSpeakerArrStereoSide
#undef kSpeakerArrStereoCLfe
#undef kSpeakerArr30Cine
#undef kSpeakerArr30Music
#undef kSpeakerArr31Cine
#undef kSpeakerArr31Music
#undef kSpeakerArr40Cine
#undef kSpeakerArr40Music
#undef kSpeakerArr41Cine
#undef kSpeakerArr41Music
#undef kSpeakerArr50
#undef kSpeakerArr51
#undef kSpeakerArr60Cine
#undef kSpeakerArr60Music
#undef kSpeakerArr61Cine
#undef kSpeakerArr61Music
#undef kSpeakerArr70Cine
#undef kSpeakerArr70Music
#undef kSpeakerArr71Cine
#undef kSpeakerArr71Music
#undef kSpeakerArr80Cine
#undef kSpeakerArr80Music
#undef kSpeakerArr81Cine
#undef kSpeakerArr81Music
#undef kSpeakerC
#undef kSpeakerLfe
#undef kSpeakerLs
#undef kSpeakerRs
#undef kSpeakerLc
#undef kSpeakerRc
#undef kSpeakerS
#undef kSpeakerSl
#undef kSpeakerSr
#undef kSpeakerTm
#undef kSpeakerTfl
#undef kSpeakerTfc
#undef kSpeakerTfr
#undef kSpeakerTrl
#undef kSpeakerTrc
#undef kSpeakerTrr
#undef kSpeakerLfe2
#undef kSpeakerUndefined
#undef kVstAutomationWriting
#undef kVstAutomationReading
#undef kVstAutomationUnsupported
#undef kVstPinIsActive
#undef kVstPinIsStereo
#undef kVstPinUseSpeaker
#undef kVstSmpte24fps
#undef kVstSmpte25fps
#undef kVstSmpte2997fps
#undef kVstSmpte30fps
#undef kVstSmpte2997dfps
#undef kVstSmpte30dfps
#undef kVstSmpteFilm16mm
#undef kVstSmpteFilm35mm
#undef kVstSmpte239fps
#undef kVstSmpte249fps
#undef kVstSmpte599fps
#undef kVstSmpte60fps
#undef kVstProcessLevelUser
#undef kVstLangEnglish

/* Each constant takes the type of the FST enumeration it stands in for, so
   code that stores it in that type keeps compiling. */
#ifdef __cplusplus
 #define VANTREL_VST2_CONSTANT(type, name, value) constexpr type name = static_cast<type> (value);
#else
 /* C has no constexpr, so each translation unit that includes this header gets its own static
    const copy, converted with a C cast to the FST enumeration or to int. */
 #define VANTREL_VST2_CONSTANT(type, name, value) static const type name = (type) (value);
#endif
/* Host opcodes take t_fstHostOpcode and effect opcodes take t_fstPluginOpcode; speaker and other
   constants are plain int. A switch on a t_fstHostOpcode value can therefore name audioMasterIdle
   as a case label. */
#define VANTREL_VST2_HOST_OPCODE(name, value) VANTREL_VST2_CONSTANT (t_fstHostOpcode, name, value)
#define VANTREL_VST2_EFFECT_OPCODE(name, value) VANTREL_VST2_CONSTANT (t_fstPluginOpcode, name, value)
#define VANTREL_VST2_INT(name, value) VANTREL_VST2_CONSTANT (int, name, value)

/* Each row becomes one definition: in C++, X (audioMasterIdle, 3) yields constexpr t_fstHostOpcode
   audioMasterIdle = static_cast<t_fstHostOpcode> (3);. The name reaches here unexpanded only
   because the #undef block removed its rename. */
VANTREL_VST2_HOST_OPCODES (VANTREL_VST2_HOST_OPCODE)
VANTREL_VST2_EFFECT_OPCODES (VANTREL_VST2_EFFECT_OPCODE)
VANTREL_VST2_SPEAKERS (VANTREL_VST2_INT)
VANTREL_VST2_CONSTANTS (VANTREL_VST2_INT)

#undef VANTREL_VST2_HOST_OPCODE
#undef VANTREL_VST2_EFFECT_OPCODE
#undef VANTREL_VST2_INT
#undef VANTREL_VST2_CONSTANT

/* Hosts pass 88 bytes; the SMPTE fields sit before samplesToNextClock. */
typedef struct VantrelVstTimeInfo
{
    /* Eight doubles fill bytes 0 to 63, and the six VstInt32 fields follow at 64, 68, 72, 76, 80
       and 84. The total is 64 + 6 * 4 = 88, as the static_assert below checks. */
    double samplePos;
    double sampleRate;
    double nanoSeconds;
    double ppqPos;
    double tempo;
    double barStartPos;
    double cycleStartPos;
    double cycleEndPos;
    VstInt32 timeSigNumerator;
    VstInt32 timeSigDenominator;
    /* smpteOffset and smpteFrameRate, at 72 and 76, come before samplesToNextClock at 80. Moving
       them after it would keep the size at 88 but shift three fields, which no size check would
       catch. */
    VstInt32 smpteOffset;
    VstInt32 smpteFrameRate;
    VstInt32 samplesToNextClock;
    /* flags is the last field, at byte 84; adding a field after it changes sizeof and stops the
       build at the 88-byte check. */
    VstInt32 flags;
} VstTimeInfo;

/* Hosts reserve 128 bytes: the tail is room for later use. */
typedef struct VantrelVstPinProperties
{
    /* The fields take 64 + 4 + 4 + 8 + 48 bytes, making the 128 that hosts reserve. Shrinking or
       growing any array here must be balanced in future to keep the check passing. */
    char label[64];
    VstInt32 flags;
    VstInt32 arrangementType;
    char shortLabel[8];
    /* Sized as 128 - 80 = 48 so the structure reaches 128; this header reads no data from it. */
    char future[48];
} VstPinProperties;

/* The six 4-byte members lie at 0, 4, 8, 12, 16 and 20, midiData at 24 to 27 and the four single
   chars at 28 to 31, 32 bytes in all. That holds only while t_fstEventType, an enumeration, is 4
   bytes wide, which the sizeof check below covers. */
typedef struct VantrelVstMidiEvent
{
    t_fstEventType type;
    VstInt32 byteSize;
    VstInt32 deltaFrames;
    VstInt32 flags;
    VstInt32 noteLength;
    VstInt32 noteOffset;
    /* Four bytes wide, and detune follows directly at byte 28 with no padding, since all the
       neighbouring fields are char. */
    char midiData[4];
    char detune;
    char noteOffVelocity;
    /* reserved1 and reserved2 fill bytes 30 and 31, bringing the structure to 32. */
    char reserved1;
    char reserved2;
} VstMidiEvent;

/* A fixed room for 8 speakers: code that sizes this with sizeof expects it. */
typedef struct VantrelVstSpeakerArrangement
{
    /* type and numChannels take the first 8 bytes, followed by eight VstSpeakerProperties of 112
       bytes each: 8 + 8 * 112 = 904 bytes. */
    VstInt32 type;
    VstInt32 numChannels;
    /* VstSpeakerProperties is FST's structure and is not renamed above, so its own 112-byte size
       is asserted separately; a change there shifts every later slot. */
    VstSpeakerProperties speakers[8];
} VstSpeakerArrangement;

#ifdef __cplusplus
/* FST's placeholders are 100000 plus a line number of its header. */
 #define VANTREL_VST2_IS_PLACEHOLDER(name) ((long long) (name) >= 100000 && (long long) (name) < 200000)
 /* Each row must meet two conditions: the defined value equals the table value, and it lies
    outside the 100000 to 199999 range. For audioMasterIdle, 3 == 3 and 3 < 100000, so it passes.
    kSpeakerUndefined, 2147483647, is at or above 200000 and passes too. The casts to long long let
    one test serve both enum-typed and int constants. */
 #define VANTREL_VST2_NO_PLACEHOLDER(name, value) \
    static_assert ((name) == (value) && ! VANTREL_VST2_IS_PLACEHOLDER (name), #name " still carries a placeholder value");

/* Applied to all four tables. The separate list after it checks the FST enumerators this header
   does not redefine; those get only the range test, since no value is given for them. These checks
   exist only in C++, so a C build gets the definitions without them. */
VANTREL_VST2_HOST_OPCODES (VANTREL_VST2_NO_PLACEHOLDER)
VANTREL_VST2_EFFECT_OPCODES (VANTREL_VST2_NO_PLACEHOLDER)
VANTREL_VST2_SPEAKERS (VANTREL_VST2_NO_PLACEHOLDER)
VANTREL_VST2_CONSTANTS (VANTREL_VST2_NO_PLACEHOLDER)

 #undef VANTREL_VST2_NO_PLACEHOLDER

/* Every enumerator the framework's wrapper and host code use, checked the same way. */
 #define VANTREL_VST2_CHECK_VALUE(name) \
    static_assert (! VANTREL_VST2_IS_PLACEHOLDER (name), #name " still carries a placeholder value");
VANTREL_VST2_CHECK_VALUE (audioMasterAutomate)
VANTREL_VST2_CHECK_VALUE (audioMasterVersion)
VANTREL_VST2_CHECK_VALUE (audioMasterCurrentId)
VANTREL_VST2_CHECK_VALUE (audioMasterWantMidi)
VANTREL_VST2_CHECK_VALUE (audioMasterGetTime)
VANTREL_VST2_CHECK_VALUE (audioMasterProcessEvents)
VANTREL_VST2_CHECK_VALUE (audioMasterTempoAt)
VANTREL_VST2_CHECK_VALUE (audioMasterSizeWindow)
VANTREL_VST2_CHECK_VALUE (audioMasterGetSampleRate)
VANTREL_VST2_CHECK_VALUE (audioMasterGetBlockSize)
VANTREL_VST2_CHECK_VALUE (audioMasterGetCurrentProcessLevel)
VANTREL_VST2_CHECK_VALUE (audioMasterGetVendorString)
VANTREL_VST2_CHECK_VALUE (audioMasterGetProductString)
VANTREL_VST2_CHECK_VALUE (audioMasterGetVendorVersion)
VANTREL_VST2_CHECK_VALUE (audioMasterCanDo)
VANTREL_VST2_CHECK_VALUE (audioMasterBeginEdit)
VANTREL_VST2_CHECK_VALUE (audioMasterEndEdit)
VANTREL_VST2_CHECK_VALUE (effCanBeAutomated)
VANTREL_VST2_CHECK_VALUE (effCanDo)
VANTREL_VST2_CHECK_VALUE (effClose)
VANTREL_VST2_CHECK_VALUE (effEditClose)
VANTREL_VST2_CHECK_VALUE (effEditGetRect)
VANTREL_VST2_CHECK_VALUE (effEditIdle)
VANTREL_VST2_CHECK_VALUE (effEditOpen)
VANTREL_VST2_CHECK_VALUE (effGetChunk)
VANTREL_VST2_CHECK_VALUE (effGetCurrentMidiProgram)
VANTREL_VST2_CHECK_VALUE (effGetEffectName)
VANTREL_VST2_CHECK_VALUE (effGetInputProperties)
VANTREL_VST2_CHECK_VALUE (effGetOutputProperties)
VANTREL_VST2_CHECK_VALUE (effGetParamDisplay)
VANTREL_VST2_CHECK_VALUE (effGetParamLabel)
VANTREL_VST2_CHECK_VALUE (effGetParamName)
VANTREL_VST2_CHECK_VALUE (effGetPlugCategory)
VANTREL_VST2_CHECK_VALUE (effGetProductString)
VANTREL_VST2_CHECK_VALUE (effGetProgram)
VANTREL_VST2_CHECK_VALUE (effGetProgramName)
VANTREL_VST2_CHECK_VALUE (effGetProgramNameIndexed)
VANTREL_VST2_CHECK_VALUE (effGetSpeakerArrangement)
VANTREL_VST2_CHECK_VALUE (effGetVendorString)
VANTREL_VST2_CHECK_VALUE (effGetVendorVersion)
VANTREL_VST2_CHECK_VALUE (effGetVstVersion)
VANTREL_VST2_CHECK_VALUE (effIdentify)
VANTREL_VST2_CHECK_VALUE (effMainsChanged)
VANTREL_VST2_CHECK_VALUE (effOpen)
VANTREL_VST2_CHECK_VALUE (effProcessEvents)
VANTREL_VST2_CHECK_VALUE (effSetBlockSize)
VANTREL_VST2_CHECK_VALUE (effSetChunk)
VANTREL_VST2_CHECK_VALUE (effSetProcessPrecision)
VANTREL_VST2_CHECK_VALUE (effSetProgram)
VANTREL_VST2_CHECK_VALUE (effSetProgramName)
VANTREL_VST2_CHECK_VALUE (effSetSampleRate)
VANTREL_VST2_CHECK_VALUE (effSetSpeakerArrangement)
VANTREL_VST2_CHECK_VALUE (effSetTotalSampleToProcess)
VANTREL_VST2_CHECK_VALUE (effShellGetNextPlugin)
VANTREL_VST2_CHECK_VALUE (effStartProcess)
VANTREL_VST2_CHECK_VALUE (effStopProcess)
VANTREL_VST2_CHECK_VALUE (effString2Parameter)
VANTREL_VST2_CHECK_VALUE (effVendorSpecific)
VANTREL_VST2_CHECK_VALUE (kSpeakerArrEmpty)
VANTREL_VST2_CHECK_VALUE (kSpeakerArrMono)
VANTREL_VST2_CHECK_VALUE (kSpeakerArrStereo)
VANTREL_VST2_CHECK_VALUE (kSpeakerArr102)
VANTREL_VST2_CHECK_VALUE (kSpeakerArrUserDefined)
VANTREL_VST2_CHECK_VALUE (kSpeakerL)
VANTREL_VST2_CHECK_VALUE (kSpeakerR)
VANTREL_VST2_CHECK_VALUE (kVstMidiType)
VANTREL_VST2_CHECK_VALUE (kVstSysExType)
VANTREL_VST2_CHECK_VALUE (kVstProcessPrecision32)
VANTREL_VST2_CHECK_VALUE (kVstProcessPrecision64)
VANTREL_VST2_CHECK_VALUE (kVstMaxLabelLen)
VANTREL_VST2_CHECK_VALUE (kVstMaxShortLabelLen)
VANTREL_VST2_CHECK_VALUE (kVstMaxProductStrLen)
VANTREL_VST2_CHECK_VALUE (kVstMaxVendorStrLen)
VANTREL_VST2_CHECK_VALUE (kPlugCategSynth)
 #undef VANTREL_VST2_CHECK_VALUE
 #undef VANTREL_VST2_IS_PLACEHOLDER

static_assert (sizeof (VstTimeInfo) == 88, "VstTimeInfo must have the ABI's layout");
/* Checked against the field sum 64 + 4 + 4 + 8 + 48 = 128. */
static_assert (sizeof (VstPinProperties) == 128, "VstPinProperties must have the ABI's layout");
/* Fails if t_fstEventType is not 4 bytes wide or if padding appears, since the fields sum to
   exactly 32. */
static_assert (sizeof (VstMidiEvent) == 32, "VstMidiEvent must have the ABI's layout");
/* Checked on its own because the arrangement embeds eight of them; its 112 bytes come from FST's
   definition, which this header leaves as it is. */
static_assert (sizeof (VstSpeakerProperties) == 112, "VstSpeakerProperties must have the ABI's layout");
/* 8 bytes of header plus eight slots, which gives 904 when VstSpeakerProperties is 112 bytes. */
static_assert (sizeof (VstSpeakerArrangement) == 8 + 8 * sizeof (VstSpeakerProperties),
               "VstSpeakerArrangement must hold 8 speakers");
#endif

#endif
