#pragma once
// The binary interface between the host and a version 2 instrument or effect
// plug-in: only the records, opcodes and flags the host uses. Declared here
// from the interface's published description of each record.

#include <cstdint>

namespace vst2 {

using IntPtr = intptr_t;

struct Effect;

// The host's callback, which a plug-in calls for every host opcode.
using HostCallback = IntPtr (*)(Effect* effect, int32_t opcode, int32_t index, IntPtr value, void* ptr, float opt);
// The plug-in's entry point ("VSTPluginMain", or "main").
using EntryPoint = Effect* (*)(HostCallback host);

using DispatcherProc = IntPtr (*)(Effect* effect, int32_t opcode, int32_t index, IntPtr value, void* ptr, float opt);
using ProcessProc = void (*)(Effect* effect, float** inputs, float** outputs, int32_t frames);
using SetParameterProc = void (*)(Effect* effect, int32_t index, float value);
using GetParameterProc = float (*)(Effect* effect, int32_t index);

// 'VstP'
constexpr int32_t kEffectMagic = ('V' << 24) | ('s' << 16) | ('t' << 8) | 'P';

// The effect record that a plug-in's entry point returns.
struct Effect {
    int32_t magic;
    DispatcherProc dispatcher;
    ProcessProc process; // accumulating; older plug-ins
    SetParameterProc setParameter;
    GetParameterProc getParameter;
    int32_t numPrograms;
    int32_t numParams;
    int32_t numInputs;
    int32_t numOutputs;
    int32_t flags;
    IntPtr resvd1;
    IntPtr resvd2;
    int32_t initialDelay;
    int32_t realQualities;
    int32_t offQualities;
    float ioRatio;
    void* object;
    void* user;
    int32_t uniqueID;
    int32_t version;
    ProcessProc processReplacing;
    void* processDoubleReplacing;
    char future[56];
};

// Effect flags.
constexpr int32_t effFlagsHasEditor = 1 << 0;
constexpr int32_t effFlagsCanReplacing = 1 << 4;

// Opcodes the host sends to a plug-in.
enum EffectOpcode : int32_t {
    effOpen = 0,
    effClose = 1,
    effGetParamLabel = 6,
    effGetParamDisplay = 7,
    effGetParamName = 8,
    effSetSampleRate = 10,
    effSetBlockSize = 11,
    effMainsChanged = 12,
    effEditGetRect = 13,
    effEditOpen = 14,
    effEditClose = 15,
    effEditIdle = 19,
    effProcessEvents = 25,
    effSetBypass = 44,
    effGetVendorString = 47,
    effGetProductString = 48,
    effCanDo = 51,
    effGetParameterProperties = 56,
};

// Opcodes a plug-in sends to the host.
enum HostOpcode : int32_t {
    audioMasterAutomate = 0,
    audioMasterVersion = 1,
    audioMasterCurrentId = 2,
    audioMasterIdle = 3,
    audioMasterPinConnected = 4,
    audioMasterWantMidi = 6,
    audioMasterGetTime = 7,
    audioMasterProcessEvents = 8,
    audioMasterSetTime = 9,
    audioMasterTempoAt = 10,
    audioMasterGetNumAutomatableParameters = 11,
    audioMasterGetParameterQuantization = 12,
    audioMasterIOChanged = 13,
    audioMasterNeedIdle = 14,
    audioMasterSizeWindow = 15,
    audioMasterGetSampleRate = 16,
    audioMasterGetBlockSize = 17,
    audioMasterGetInputLatency = 18,
    audioMasterGetOutputLatency = 19,
    audioMasterGetPreviousPlug = 20,
    audioMasterGetNextPlug = 21,
    audioMasterWillReplaceOrAccumulate = 22,
    audioMasterGetCurrentProcessLevel = 23,
    audioMasterGetAutomationState = 24,
    audioMasterOfflineStart = 25,
    audioMasterOfflineRead = 26,
    audioMasterOfflineWrite = 27,
    audioMasterOfflineGetCurrentPass = 28,
    audioMasterOfflineGetCurrentMetaPass = 29,
    audioMasterSetOutputSampleRate = 30,
    audioMasterGetOutputSpeakerArrangement = 31,
    audioMasterGetVendorString = 32,
    audioMasterGetProductString = 33,
    audioMasterGetVendorVersion = 34,
    audioMasterVendorSpecific = 35,
    audioMasterSetIcon = 36,
    audioMasterCanDo = 37,
    audioMasterGetLanguage = 38,
    audioMasterOpenWindow = 39,
    audioMasterCloseWindow = 40,
    audioMasterGetDirectory = 41,
    audioMasterUpdateDisplay = 42,
    audioMasterBeginEdit = 43,
    audioMasterEndEdit = 44,
    audioMasterOpenFileSelector = 45,
    audioMasterCloseFileSelector = 46,
    audioMasterEditFile = 47,
    audioMasterGetChunkFile = 48,
    audioMasterGetInputSpeakerArrangement = 49,
};

// Text sizes of the interface (bytes with the terminating zero).
constexpr int kMaxVendorStrLen = 64;
constexpr int kVendorBufferBytes = 68;
constexpr int kParamNameBytes = 108;
constexpr int kParamLabelBytes = 12;
constexpr int kParamDisplayBytes = 12;

// A MIDI event of a block (32 bytes).
struct MidiEvent {
    int32_t type; // 1: MIDI
    int32_t byteSize;
    int32_t deltaFrames;
    int32_t flags; // 1: realtime
    int32_t noteLength;
    int32_t noteOffset;
    char midiData[4];
    char detune;
    char noteOffVelocity;
    char reserved1;
    char reserved2;
};
static_assert(sizeof(MidiEvent) == 32);

constexpr int32_t kVstMidiType = 1;
constexpr int32_t kVstMidiEventIsRealtime = 1;

// The events of one block: a count and that many pointers.
struct Events {
    int32_t numEvents;
    IntPtr reserved;
    MidiEvent* events[2]; // numEvents entries in the block's allocation
};

// The host's time information (answer to audioMasterGetTime).
struct TimeInfo {
    double samplePos;
    double sampleRate;
    double nanoSeconds;
    double ppqPos;
    double tempo;
    double barStartPos;
    double cycleStartPos;
    double cycleEndPos;
    int32_t timeSigNumerator;
    int32_t timeSigDenominator;
    int32_t smpteOffset;
    int32_t smpteFrameRate;
    int32_t samplesToNextClock;
    int32_t flags;
};

// A parameter's properties (152 bytes).
struct ParameterProperties {
    float stepFloat;
    float smallStepFloat;
    float largeStepFloat;
    char label[64];
    int32_t flags;
    int32_t minInteger;
    int32_t maxInteger;
    int32_t stepInteger;
    int32_t largeStepInteger;
    char shortLabel[8];
    int16_t displayIndex;
    int16_t category;
    int16_t numParametersInCategory;
    int16_t reserved;
    char categoryLabel[24];
    char future[16];
};
static_assert(sizeof(ParameterProperties) == 152);

constexpr int32_t kParameterUsesIntegerMinMax = 1 << 2;

// An editor rectangle: four 16-bit values.
struct EditorRect {
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
};

} // namespace vst2
