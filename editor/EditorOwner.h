// What the editor dialog and its coordinator need of the object that owns
// them (the plug-in): the host's callback, the input pins, and the start of
// recording. The editor knows its owner only through this.
//
// Threads: the editor's thread.
#pragma once

#include <cstdint>

#include "abi/VXEffect.h"

namespace trw {

class EditorOwner {
public:
    // Sends a request to the host; 0 without a host.
    virtual int callHost(int opcode, intptr_t a = 0, intptr_t b = 0) = 0;
    // The input pins the host offers.
    virtual int inputCount() = 0;
    // Asks the host for count input pins, with this buffer format or none.
    virtual void requestInputs(int count, PinBuffer* format) = 0;
    // The editor's message kMsgStartRecording: start recording if the host
    // still runs.
    virtual void startRequested() = 0;

protected:
    ~EditorOwner() = default;
};

}  // namespace trw
