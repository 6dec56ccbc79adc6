// An in-process host for the plug-in's tests: answers every request, keeps
// the settings stream and records what was asked.
#pragma once

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "plugin/PlugIn.h"

// The callback carries no pointer to its host, so requests reach the object through current().
// Keep one FakeHost alive at a time: a second would take over that pointer, and either destructor
// clears it.
struct FakeHost {
    struct Call {
        int opcode;
        intptr_t a, b;
    };
    int inputs = 2;
    int outputs = 0;
    int rate = 44100;
    int scaling = 1;
    // The template for kOpGetInputFormat, which copies only its flags, length and frames. Tests
    // change it to announce another block length.
    PinBuffer format{nullptr, kPinPlayBuffer, 0, 44100, 512, {}};
    std::vector<uint8_t> settings;
    size_t readPos = 0;
    std::vector<std::vector<uint8_t>> stores;  // each transfer of kOpStoreSettings
    std::vector<Call> calls;
    std::vector<PinBuffer> pinFormats;
    // Recursive, so a thread that holds it around a process call can still be granted kOpEnterLock
    // from inside that call.
    std::recursive_mutex lock;
    // false: kOpEnterLock and kOpLeaveLock do nothing, as in a minimal host.
    bool lockWorks = true;

    static FakeHost*& current() {
        static FakeHost* h = nullptr;
        return h;
    }
    FakeHost() { current() = this; }
    ~FakeHost() { current() = nullptr; }

    // With no host alive each request is answered with 0.
    static int callback(VXEffect*, int op, intptr_t a, intptr_t b) {
        return current() ? current()->handle(op, a, b) : 0;
    }
    int handle(int op, intptr_t a, intptr_t b) {
        // Logged before the switch, so unknown opcodes are counted too.
        calls.push_back({op, a, b});
        switch (op) {
            case kOpSetInputCount:
                inputs = int(a);
                return 0;
            case kOpSetPinFormat:
                if (b) pinFormats.push_back(*reinterpret_cast<PinBuffer*>(b));
                return 0;
            case kOpGetInputFormat: {
                auto* p = reinterpret_cast<PinBuffer*>(b);
                p->flags = format.flags;
                p->length = format.length;
                p->frames = format.frames;
                return 0;
            }
            case kOpSampleRate:
                return rate;
            case kOpStoreSettings: {
                // Here a is the byte count and b the address. Each transfer is kept separately in
                // stores and also appended to settings, so a second save follows the first instead
                // of replacing it.
                auto* bytes = reinterpret_cast<const uint8_t*>(b);
                stores.emplace_back(bytes, bytes + a);
                settings.insert(settings.end(), bytes, bytes + a);
                return 0;
            }
            case kOpReadSettings: {
                auto* out = reinterpret_cast<uint8_t*>(b);
                for (intptr_t i = 0; i < a; ++i)
                    out[i] = readPos < settings.size() ? settings[readPos++] : 0;
                return 0;
            }
            case kOpPlayBufferScaling:
                return scaling;
            case kOpInputCount:
                return inputs;
            case kOpOutputCount:
                return outputs;
            case kOpEnterLock:
                if (lockWorks) lock.lock();
                return 0;
            case kOpLeaveLock:
                if (lockWorks) lock.unlock();
                return 0;
            default:
                return 0;
        }
    }
    int count(int op) const {
        int n = 0;
        for (const Call& c : calls) n += c.opcode == op;
        return n;
    }
    // A settings stream as the plug-in stores it.
    void storeSettings(const std::string& path, int window, int fftSize, int overlap, bool append) {
        namespace ss = settings_stream;
        // Zeroing the full size first pads a short path with zeros. A path longer than kPathBytes
        // is cut there.
        settings.assign(ss::kBytes, 0);
        std::memcpy(settings.data(), path.data(), std::min(path.size(), ss::kPathBytes));
        std::memcpy(settings.data() + ss::kWindowAt, &window, 4);
        std::memcpy(settings.data() + ss::kFftSizeAt, &fftSize, 4);
        std::memcpy(settings.data() + ss::kOverlapAt, &overlap, 4);
        settings[ss::kAppendAt] = append ? 1 : 0;
        // Rewinds, so the next load reads the new stream from its start.
        readPos = 0;
    }
    // The plug-in calls back through current(), so this host must outlive it to go on answering
    // and logging.
    std::unique_ptr<trw::PlugIn> makePlugIn() {
        auto p = std::make_unique<trw::PlugIn>(&FakeHost::callback, 0, 0);
        p->createEditor();
        return p;
    }
};
