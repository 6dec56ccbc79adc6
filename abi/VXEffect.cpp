/*
 * Every operation here does nothing, returns a constant or forwards to the host. The four that
 * forward send this object and an opcode through the callback stored at construction and hand back
 * its result. With a null callback they answer 0, so an effect without a host can still be asked
 * for its counts.
 */
#include "abi/VXEffect.h"

// The base answers of every operation; a plug-in overrides what it needs.

VXEffect::VXEffect(HostCallback callback, int arg2, int arg3)
    : hostCallback(callback),
      flag(0),
      factoryArg2(arg2),
      zeroWords{0, 0},
      factoryArg3(arg3),
      lastWord(2) {}

VXEffect::~VXEffect() = default;

void VXEffect::getName(char*) {}
void VXEffect::start() {}
int VXEffect::process(PinBuffer**, intptr_t, intptr_t) {
    return 1;
}
void VXEffect::stop() {}
// False comes back with the name buffer untouched, so a caller must not read the buffer after that
// answer.
bool VXEffect::getPinName(int, int, char*) {
    return false;
}
int VXEffect::getInputCount() {
    return hostCallback ? hostCallback(this, kOpInputCount, 0, 0) : 0;
}
int VXEffect::getOutputCount() {
    return hostCallback ? hostCallback(this, kOpOutputCount, 0, 0) : 0;
}
// The opcode is fixed to kOpSetInputCount; a and b reach the host unchanged.
int VXEffect::hostRequest(int a, intptr_t b) {
    return hostCallback ? hostCallback(this, kOpSetInputCount, a, b) : 0;
}
int VXEffect::hostQuery(int a, intptr_t b) {
    return hostCallback ? hostCallback(this, kOpQuery, a, b) : 0;
}
int VXEffect::openFile(int, const char*, int) {
    return 0;
}
int VXEffect::reserved1(int, int) {
    return 0;
}
int VXEffect::getStreamInfo(int, int, StreamInfo*) {
    return 0;
}
void* VXEffect::getWindow() {
    return nullptr;
}
int VXEffect::setPlayState(int) {
    return 0;
}
int VXEffect::reserved2(int, int, int, int, int, int, int) {
    return 1;
}
int VXEffect::reserved3(int, int) {
    return 1;
}
void VXEffect::saveSettings() {}
void VXEffect::loadSettings() {}
void VXEffect::reserved4(int, int) {}
void VXEffect::reserved5(int, int) {}
void VXEffect::setPinConnected(int, int, uint8_t) {}
int VXEffect::reserved6(int, int, int) {
    return 0;
}
int VXEffect::reserved7(int, int, int, int, int, int, int, int, int, int, int) {
    return 0;
}
int VXEffect::reserved8(int, int, int, int) {
    return 0;
}
void VXEffect::reserved9() {}
