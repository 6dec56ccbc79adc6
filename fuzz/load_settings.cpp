// The plug-in's loadSettings on an arbitrary settings stream (275 bytes in
// five transfers: path, window, FFT size, overlap, append), driven through
// its binary interface with a host that answers every request and reads
// zeros past the stream's end. One plug-in takes every input in turn, as a
// host that loads settings again and again; a new one would cost the
// editor's creation per input. Runs headless; the working folder is the
// scratch folder, and every '/' of the path is read as '_', so the files the
// plug-in opens or creates stay inside it. Before each input the folder
// holds a file of every kind a stream may name (see makeScratchFiles): WAV
// files of each layout, good and refused, each headerless type, empty and
// cut files, a folder, a FIFO and links, so that a path of the stream meets
// what it would on a user's disk.
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <cmath>
#include <cstdlib>
#include <string>

#include "abi/VXEffect.h"
#include "fuzz/FuzzSupport.h"
#include "plugin/SettingsStream.h"
#include "tests/plugin/FakeHost.h"

namespace {
QApplication* app = nullptr;
FakeHost* host = nullptr;
trw::PlugIn* plugIn = nullptr;

void put16(std::string& b, uint16_t v) {
    b.append(reinterpret_cast<const char*>(&v), 2);
}
void put32(std::string& b, uint32_t v) {
    b.append(reinterpret_cast<const char*>(&v), 4);
}

// A WAV file of frames frames of a tone: a "fmt " chunk of the tag, channels,
// rate and bits (extensible with its 22 extra bytes for tag 0xFFFE), an odd
// chunk before the data when asked (padded as RIFF says), and sizes as
// stored, or 0xFFFFFFFF for "unknown".
std::string wavFile(uint16_t tag, int channels, uint32_t rate, uint16_t bits, int frames,
                    const char* riff = "RIFF", bool oddChunk = false, bool unknownSizes = false) {
    const int width = bits / 8;
    std::string samples;
    for (int k = 0; k < frames; ++k)
        for (int c = 0; c < channels; ++c) {
            const double v = std::sin(0.05 * k + c);
            const int64_t i = int64_t(v * 30000) << (width > 2 ? 8 * (width - 2) : 0);
            if (tag == 3 && bits == 32) {
                const float f = float(v);
                samples.append(reinterpret_cast<const char*>(&f), 4);
            } else if (tag == 3 && bits == 64) {
                samples.append(reinterpret_cast<const char*>(&v), 8);
            } else if (width == 1) {
                samples += char(uint8_t(128 + int(v * 100)));
            } else {
                for (int b = 0; b < width; ++b) samples += char(uint8_t(i >> (8 * b)));
            }
        }
    std::string fmt;
    put16(fmt, tag);
    put16(fmt, uint16_t(channels));
    put32(fmt, rate);
    put32(fmt, rate * uint32_t(channels * width));
    put16(fmt, uint16_t(channels * width));
    put16(fmt, bits);
    if (tag == 0xFFFE) {
        put16(fmt, 22);
        put16(fmt, bits);
        put32(fmt, 3);
        put16(fmt, 1);  // the PCM subformat's GUID
        fmt += std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
    }
    std::string body = "WAVEfmt ";
    put32(body, uint32_t(fmt.size()));
    body += fmt;
    if (oddChunk) {
        body += "LIST";
        put32(body, 3);
        body += std::string("abc\0", 4);
    }
    body += "data";
    put32(body, unknownSizes ? 0xFFFFFFFFu : uint32_t(samples.size()));
    body += samples;
    std::string file = riff;
    put32(file, unknownSizes ? 0xFFFFFFFFu : uint32_t(body.size()));
    return file + body;
}

// Frames of a tone in a headerless type of that sample width.
std::string headerless(int width, bool isFloat, int channels, int frames) {
    std::string b;
    for (int k = 0; k < frames; ++k)
        for (int c = 0; c < channels; ++c) {
            const double v = std::sin(0.05 * k + c);
            if (isFloat && width == 4) {
                const float f = float(v);
                b.append(reinterpret_cast<const char*>(&f), 4);
            } else if (isFloat) {
                b.append(reinterpret_cast<const char*>(&v), 8);
            } else if (width == 1) {
                b += char(uint8_t(128 + int(v * 100)));
            } else {
                const int64_t i = int64_t(v * 30000) << (width == 4 ? 16 : 0);
                for (int n = 0; n < width; ++n) b += char(uint8_t(i >> (8 * n)));
            }
        }
    return b;
}

void write(const std::string& name, const std::string& bytes) {
    fuzz_support::writeFile(fuzz_support::scratchFile(name),
                            reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// The files a settings stream may name, made again before each input (the
// last one may have recorded over any of them).
void makeScratchFiles() {
    write("mono16.wav", wavFile(1, 1, 44100, 16, 300));
    write("stereo16.wav", wavFile(1, 2, 44100, 16, 300));
    write("stereo48k.wav", wavFile(1, 2, 48000, 16, 300));
    write("eight.wav", wavFile(1, 8, 44100, 16, 200));
    write("u8.wav", wavFile(1, 2, 44100, 8, 300));
    write("24bit.wav", wavFile(1, 2, 44100, 24, 300));
    write("int32.wav", wavFile(1, 2, 44100, 32, 300));
    write("float32.wav", wavFile(3, 2, 44100, 32, 300));
    write("float64.wav", wavFile(3, 2, 44100, 64, 300));
    write("extensible.wav", wavFile(0xFFFE, 2, 44100, 16, 300));
    write("rate0.wav", wavFile(1, 2, 0, 16, 300));
    write("bits4.wav", wavFile(1, 2, 44100, 4, 300));
    write("rf64.wav", wavFile(1, 2, 44100, 16, 300, "RF64"));
    write("odd-chunk.wav", wavFile(1, 2, 44100, 16, 300, "RIFF", true));
    write("unknown-sizes.wav", wavFile(1, 2, 44100, 16, 300, "RIFF", false, true));
    write("header-only.wav", wavFile(1, 2, 44100, 16, 0));
    write("cut.wav", wavFile(1, 2, 44100, 16, 300).substr(0, 30));
    write("take.raw", headerless(2, false, 2, 300));
    write("take.sq", headerless(2, false, 2, 300));
    write("take.i08", headerless(1, false, 2, 300));
    write("take.i16", headerless(2, false, 2, 300));
    write("take.i32", headerless(4, false, 2, 300));
    write("take.f32", headerless(4, true, 2, 300));
    write("take.f64", headerless(8, true, 2, 300));
    write("one-byte.i16", std::string(1, '\x7f'));
    write("odd.i32", std::string(5, '\x01'));
    write("empty.wav", "");
    write("empty.raw", "");
    write("notes.txt", "not a sample file\n");
    write("noextension", headerless(2, false, 2, 100));
    const auto at = [](const char* name) { return fuzz_support::scratchFile(name); };
    write("readonly.wav", wavFile(1, 2, 44100, 16, 300));
    ::chmod(at("readonly.wav").c_str(), 0444);
    if (::mkdir(at("folder.wav").c_str(), 0700) != 0 ||
        ::mkfifo(at("fifo.wav").c_str(), 0600) != 0 ||
        ::symlink("stereo16.wav", at("link.wav").c_str()) != 0 ||
        ::symlink("missing.wav", at("dangling.wav").c_str()) != 0 ||
        ::symlink("folder.wav", at("folder-link.wav").c_str()) != 0 ||
        ::symlink("loop.wav", at("loop.wav").c_str()) != 0 ||
        ::symlink("fifo.wav", at("fifo-link.wav").c_str()) != 0)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (::chdir(fuzz_support::scratch().c_str()) != 0) std::abort();
    app = new QApplication(*argc, *argv);
    host = new FakeHost;
    plugIn = host->makePlugIn().release();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    makeScratchFiles();
    // Each input is a stream of its own: nothing of the last one is left.
    host->settings.assign(data, data + size);
    host->readPos = 0;
    host->stores.clear();
    host->calls.clear();
    const size_t pathBytes = std::min(size, settings_stream::kPathBytes);
    for (size_t i = 0; i < pathBytes; ++i)
        if (host->settings[i] == '/') host->settings[i] = '_';
    VXEffect* effect = plugIn;
    effect->loadSettings();
    QCoreApplication::processEvents();
    effect->saveSettings();
    QCoreApplication::processEvents();
    fuzz_support::clearScratch();
    return 0;
}
