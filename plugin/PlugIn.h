// The writer plug-in object the host creates through LoadEffect. It owns the
// editor dialog and answers the host's operations.
//
// Owner: the host, from LoadEffect until it deletes the object. Threads: see
// plugin/VXEffect.h (process on the host's processing thread, everything
// else on the Qt event loop's thread).
#pragma once

#include <cstdint>
#include <memory>

#include "editor/PropDialog.h"
#include "plugin/VXEffect.h"

class PlugIn : public VXEffect {
public:
    PlugIn(HostCallback callback, int factoryArg2, int factoryArg3);
    ~PlugIn() override;

    // Creates the editor window, hidden; false when that fails.
    bool createEditor();

    void getName(char* name) override;
    bool getPinName(int index, int direction, char* name) override;
    int hostQuery(int a, intptr_t b) override;
    int getStreamInfo(int unused, int stream, StreamInfo* info) override;
    void* getWindow() override;
    void setPinConnected(int direction, int pin, uint8_t connected) override;

    // Sends a request to the host; 0 without a host.
    int callHost(int opcode, intptr_t a = 0, intptr_t b = 0) {
        return hostCallback ? hostCallback(this, opcode, a, b) : 0;
    }

    PropDialog& editorDialog() { return *editor; }
    uint8_t connectedInputMask() const { return connectedInputs; }

private:
    std::unique_ptr<PropDialog> editor;
    bool armed = false;
    uint8_t connectedInputs = 0;
    bool recording = false;
    bool startRequested = false;
};

// The plug-in's name as the host sees it, a 12-byte field.
void copyPlugInName(char* field);
