// A recorder host for tests and benchmarks: it answers the block length and
// counts what the recorder asks; timers and views do nothing.
#pragma once

#include "recording/Recorder.h"

namespace testing_support {

struct FakeRecorderHost : trw::RecorderHost {
    explicit FakeRecorderHost(int frames = 512) : blockFrames(frames) {}
    int blockFrames;
    int liveTimers = 0, stops = 0, updates = 0;
    int callHost(int opcode, intptr_t, intptr_t b) override {
        if (opcode == kOpGetInputFormat && b) reinterpret_cast<PinBuffer*>(b)->frames = blockFrames;
        return 0;
    }
    void closeViewedFile() override {}
    bool firstStripRange(double*, double*) override { return false; }
    void attachLive(const trw::ChannelRecord&, int, double) override {}
    void startLiveTimer(int) override { ++liveTimers; }
    void stopLiveTimer(int) override { ++stops; }
    void liveUpdate(int64_t, int64_t) override { ++updates; }
    void reportWriteFailure(const std::string&, int64_t, int) override {}
};

}  // namespace testing_support
