#include "plugin/PlugIn.h"

#include <cstdio>
#include <cstring>

#include "support/Trace.h"

void copyPlugInName(char* field) {
    static const char kName[12] = "TRWriter";  // the rest of the field is zero
    std::memcpy(field, kName, sizeof kName);
}

PlugIn::PlugIn(HostCallback callback, int factoryArg2, int factoryArg3)
    : VXEffect(callback, factoryArg2, factoryArg3), editor(std::make_unique<PropDialog>(this)) {}

PlugIn::~PlugIn() {
    // The editor and everything it owns go before the base part.
    editor.reset();
}

bool PlugIn::createEditor() { return editor->create(); }

void PlugIn::getName(char* name) {
    if (name) copyPlugInName(name);
}

bool PlugIn::getPinName(int index, int direction, char* name) {
    if (!name) return true;
    if (direction == 0) std::snprintf(name, 16, "In[%d]", index);
    else if (direction == 1) std::snprintf(name, 16, "Out[%d]", index);
    return true;
}

int PlugIn::hostQuery(int, intptr_t) { return callHost(kOpOutputCount, 0, 0); }

int PlugIn::getStreamInfo(int, int stream, StreamInfo* info) {
    if (stream != 0 && stream != 1) return -1;
    if (!info) return stream;
    info->word[1] = 2;
    auto* flagByte = reinterpret_cast<uint8_t*>(&info->word[2]);
    *flagByte = stream == 0 ? 1 : 0;
    int rate = callHost(kOpSampleRate, 0, 1);
    info->word[3] = rate;
    info->word[4] = rate;
    return stream;
}

void* PlugIn::getWindow() { return static_cast<QWidget*>(editor.get()); }

void PlugIn::setPinConnected(int direction, int pin, uint8_t connected) {
    if (direction != 0 || pin < 0 || pin > 7) return;
    if (connected) connectedInputs |= uint8_t(1u << pin);
    else connectedInputs &= uint8_t(~(1u << pin));
}
