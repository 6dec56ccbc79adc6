// The host's binary interface: the effect base class, the pin record and the
// two exports. A host compiled against this header alone can drive the
// plug-in; its layout and the order of the virtual operations are fixed.
//
// Threads: a QApplication must exist before LoadEffect (otherwise it returns
// null). Construction, destruction and every operation except process run on
// the thread of the Qt event loop. process may run on one other thread (the
// host's processing thread); it never blocks and never touches windows.
// getWindow returns the editor's top-level QWidget*.
#pragma once

#include <cstdint>

// Buffer kinds and sample types of PinBuffer::flags.
enum PinFlags : int32_t {
    kPinScalar = 0x100,
    kPinVector = 1,
    kPinPlayBuffer = 2,
    kSampleInt32 = 4,
    kSampleInt16 = 8,
    kSampleUInt8 = 0x10,
    kSampleFloat32 = 0x20,
    kSampleFloat64 = 0x40,
};

struct PinBuffer {  // one input pin's block; 64 bytes on a 64-bit platform
    void* samples;  // word 0: the block's sample array (process)
    int32_t flags;  // word 1: kind 0x100 / 1 / 2, or'ed with one sample type
    int32_t word2;
    int32_t length;  // word 3: requested length (1, vector length, or the rate)
    int32_t frames;  // word 4: frames in the block; the block length (kOpGetInputFormat)
    int32_t words5to14[10];
};
struct EffectInfo {
    int32_t word[8];
};
struct StreamInfo {
    int32_t word[8];
};
class VXEffect;
// Every request to the host: (effect, opcode, a, b) -> int.
using HostCallback = int (*)(VXEffect* effect, int opcode, intptr_t a, intptr_t b);

// Host opcodes the plug-in sends.
enum HostOpcode : int {
    kOpSetInputCount = 2,
    kOpQuery = 3,
    kOpSetPinFormat = 6,
    kOpGetInputFormat = 8,
    kOpSampleRate = 11,
    kOpStoreSettings = 13,
    kOpReadSettings = 14,
    kOpPlayBufferScaling = 17,
    kOpModal = 128,
    kOpInputCount = 129,
    kOpOutputCount = 130,
    kOpEnterLock = 131,
    kOpLeaveLock = 132,
    kOpRecordingStarts = 142,
};

class VXEffect {
public:
    VXEffect(HostCallback callback, int factoryArg2, int factoryArg3);
    virtual ~VXEffect();
    virtual void getName(char* name);
    virtual void start();
    virtual int process(PinBuffer** inputs, intptr_t arg2, intptr_t arg3);
    virtual void stop();
    virtual bool getPinName(int index, int direction, char* name);
    virtual int getInputCount();
    virtual int getOutputCount();
    virtual int hostRequest(int a, intptr_t b);
    virtual int hostQuery(int a, intptr_t b);
    virtual int openFile(int kind, const char* path, int unused);
    virtual int reserved1(int, int);
    virtual int getStreamInfo(int unused, int stream, StreamInfo* info);
    virtual void* getWindow();
    virtual int setPlayState(int state);
    virtual int reserved2(int, int, int, int, int, int, int);
    virtual int reserved3(int, int);
    virtual void saveSettings();
    virtual void loadSettings();
    virtual void reserved4(int, int);
    virtual void reserved5(int, int);
    virtual void setPinConnected(int direction, int pin, uint8_t connected);
    virtual int reserved6(int, int, int);
    virtual int reserved7(int, int, int, int, int, int, int, int, int, int, int);
    virtual int reserved8(int, int, int, int);
    virtual void reserved9();

    HostCallback hostCallback;
    int32_t hostWords[3];  // not written by the plug-in
    uint8_t flag;          // 0 at construction
    int32_t factoryArg2;
    int32_t zeroWords[2];  // 0 at construction
    int32_t factoryArg3;
    int32_t lastWord;  // 2 at construction
};

#if defined(__GNUC__)
#define TRWRITER_EXPORT __attribute__((visibility("default")))
#else
#define TRWRITER_EXPORT
#endif

extern "C" TRWRITER_EXPORT VXEffect* LoadEffect(HostCallback callback, int factoryArg2,
                                                int factoryArg3);
extern "C" TRWRITER_EXPORT void GetInfoEffect(char* name, int* value, EffectInfo* info);
