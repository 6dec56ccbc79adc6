// Command-line options of the substitute host.
#pragma once

#include <strings.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "host/OptionTable.h"
#include "recording/SampleFormat.h"

struct HostOptions {
    std::string pluginPath;  // empty: beside the executable, else ../lib/trwriter/
    int inputs = 2;
    int outputs = 0;
    int sampleRate = 44100;
    int blockFrames = 512;
    int32_t pinFlags = 2;        // the input buffer format of every pin (kOpGetInputFormat)
    int32_t pinLength = 0;       // 0: the sample rate for a play buffer, 1 for a scalar
    int scaling = 1;             // the answer to kOpPlayBufferScaling
    std::string projectPath;     // the settings stream is read from and written here
    std::string screenshotPath;  // write the editor as a PNG and exit
    std::string openPath;        // ask the plug-in to open this file
    std::string fileOperand;     // trhost FILE: opened as --open FILE is
    std::string recordPath;      // record the generated signal or the source into this file
    double seconds = 2.0;        // how long to record
    // What --record feeds with the tone source (host/TestSignal.h).
    enum class Signal { kTone, kWrap, kRamp };
    Signal signal = Signal::kTone;
    bool append = false;      // append to an existing file
    bool fast = false;        // feed blocks as fast as the plug-in takes them
    int channels = 0;         // channels of a headerless --open file; 0: not given
    bool editorOnly = false;  // the editor without the transport window
    bool keepOpen = false;    // --record with a display: the editor stays up after the take
    bool quiet = false;       // no start and progress lines while recording
    // Frames START:END of an --open file to show and to select; -1: not given.
    int64_t viewStart = -1, viewEnd = -1;
    int64_t selectStart = -1, selectEnd = -1;
    bool scan = false;  // scan the --select range in the editor
    // Playback of the shown file (host/Playback.h): --play, the JACK ports
    // it connects to, the file's channels played, the ALSA device.
    bool play = false;
    std::vector<std::string> playConnect;
    std::string playChannels;  // "0,1": checked against the file when it plays
    std::string playDevice;
    // Where --record takes the pins' samples from (--source, --connect).
    enum class Source { kTone, kFile, kJack, kAlsa };
    Source source = Source::kTone;
    std::string sourcePath;                 // file:PATH, or alsa:DEVICE's device
    std::vector<std::string> connectPorts;  // JACK output ports feeding the pins, in order
    bool help = false;
    bool version = false;
    // The options the command line named ("--rate"): they win over a
    // project's, and a source that sets one refuses a conflicting value.
    std::set<std::string> given;
    bool gave(const char* option) const { return given.count(option) != 0; }
};

// Parses argv; false with a message in *error for a bad command line.
bool parseHostOptions(int argc, char** argv, HostOptions* out, std::string* error);
// trhost's options, in the order --help lists them.
const CommandLine<HostOptions>& hostCommandLine();
// Parses "play", "vector:TYPE[:LENGTH]" or "scalar:TYPE" (TYPE: i32 i16 u8
// f32 f64) into buffer flags and a length; false when it is none of them.
bool parsePinFormat(const std::string& text, int32_t* flags, int32_t* length);
// The text parsePinFormat reads back into flags and length; a vector length
// equal to blockFrames is left out (it follows the block). Empty for flags
// that name no single kind and type.
std::string pinFormatText(int32_t flags, int32_t length, int blockFrames);
// The --signal word of a signal: "tone", "wrap" or "ramp".
const char* signalName(HostOptions::Signal signal);
// Parses "tone", "jack", "file:PATH", "alsa" or "alsa:DEVICE" (plain
// "alsa" is the device "default") into source and sourcePath; false when it
// is none of them.
bool parseSource(const std::string& text, HostOptions* o);
// The text parseSource reads back.
std::string sourceText(const HostOptions& o);
// Parses "P1,P2,..." (1 to 8 JACK port names) into *ports; false with a
// message in *error.
bool parseConnect(const std::string& text, std::vector<std::string>* ports, std::string* error);
// Parses "START:END", two frame numbers 0 <= START <= END < 2^31.
bool parseFrameRange(const std::string& text, int64_t* start, int64_t* end);

// The rows trhost spectrum and trhost info share: the channels and the
// rate of a headerless FILE, and -h, --help (not in their help text).
// badWhenMissing as in Option.
template <class Options>
constexpr Option<Options> headerlessChannels(bool badWhenMissing) {
    return {.name = "--channels",
            .argument = "N",
            .take = keepNumber<&Options::channels, 1, trw::kMaxChannels>,
            .bad = "--channels takes a number from 1 to 8",
            .badWhenMissing = badWhenMissing,
            .help = "channels of a headerless file, 1..8 (default 1)"};
}
template <class Options>
constexpr Option<Options> headerlessRate(bool badWhenMissing) {
    return {.name = "--rate",
            .argument = "HZ",
            .take = keepNumber<&Options::sampleRate, 1, 10'000'000>,
            .bad = "--rate takes a sample rate in Hz",
            .badWhenMissing = badWhenMissing,
            .help = "sample rate of a headerless file (default 44100)"};
}
// The rows trhost spectrum and trhost spectrogram share: the analysis
// window (its index in kAnalysisWindows), the transform size and the
// overlap of the transforms (a fraction).
inline constexpr const char* kAnalysisWindows[] = {"none", "hamming", "hann", "bartlett",
                                                   "blackman"};
template <class Options>
bool takeWindow(Options& o, const char* v, std::string*) {
    o.window = -1;
    for (int k = 0; k < 5; ++k)
        if (strcasecmp(v, kAnalysisWindows[k]) == 0) o.window = k;
    return o.window >= 0;
}
template <class Options>
bool takeFftSize(Options& o, const char* v, std::string*) {
    long n = 0;
    if (!parseWholeNumber(v, 64, 32768, &n) || (n & (n - 1)) != 0) return false;
    o.fftSize = int(n);
    return true;
}
template <class Options>
bool takeOverlap(Options& o, const char* v, std::string*) {
    long n = 0;
    if (!parseWholeNumber(v, 25, 75, &n) || n % 25 != 0) return false;
    o.overlap = double(n) / 100.0;
    return true;
}
template <class Options>
constexpr Option<Options> windowOption() {
    return {.name = "--window",
            .argument = "W",
            .take = takeWindow<Options>,
            .bad = "--window takes none, hamming, hann, bartlett or blackman",
            .help = "none, hamming, hann, bartlett or blackman (default hann)"};
}
template <class Options>
constexpr Option<Options> fftSizeOption() {
    return {.name = "--fft",
            .argument = "N",
            .take = takeFftSize<Options>,
            .bad = "--fft takes a power of two from 64 to 32768",
            .badWhenMissing = true,
            .help = "transform size: 64, 128, ..., 32768 (default 4096)"};
}
template <class Options>
constexpr Option<Options> overlapOption() {
    return {.name = "--overlap",
            .argument = "P",
            .take = takeOverlap<Options>,
            .bad = "--overlap takes 25, 50 or 75 (percent)",
            .badWhenMissing = true,
            .help = "25, 50 or 75 percent between frames (default 50)"};
}
template <class Options>
constexpr Option<Options> helpOption() {
    return {.name = "--help", .take = turnOn<&Options::help>, .alias = "-h"};
}
std::string hostUsage();
// The version trhost was built as.
const char* hostVersion();
