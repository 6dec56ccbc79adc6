#include "host/HostOptions.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "plugin/VXEffect.h"

namespace {

bool toInt(const char* s, int lo, int hi, int* out) {
    if (!s || !*s) return false;
    char* end = nullptr;
    long v = std::strtol(s, &end, 10);
    if (*end || v < lo || v > hi) return false;
    *out = int(v);
    return true;
}

std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t p = s.find(sep, start);
        parts.push_back(s.substr(start, p == std::string::npos ? std::string::npos : p - start));
        if (p == std::string::npos) break;
        start = p + 1;
    }
    return parts;
}

bool toFrame(const std::string& s, int64_t* out) {
    if (s.empty() || s[0] < '0' || s[0] > '9') return false;
    char* end = nullptr;
    const long long v = std::strtoll(s.c_str(), &end, 10);
    if (*end || v < 0 || v > INT32_MAX) return false;
    *out = v;
    return true;
}

int32_t sampleTypeFlag(const std::string& t) {
    if (t == "i32") return kSampleInt32;
    if (t == "i16") return kSampleInt16;
    if (t == "u8") return kSampleUInt8;
    if (t == "f32") return kSampleFloat32;
    if (t == "f64") return kSampleFloat64;
    return 0;
}

bool parseSignal(const char* text, HostOptions::Signal* out) {
    for (HostOptions::Signal s :
         {HostOptions::Signal::kTone, HostOptions::Signal::kWrap, HostOptions::Signal::kRamp})
        if (std::strcmp(text, signalName(s)) == 0) {
            *out = s;
            return true;
        }
    return false;
}

}  // namespace

const char* signalName(HostOptions::Signal signal) {
    switch (signal) {
        case HostOptions::Signal::kWrap:
            return "wrap";
        case HostOptions::Signal::kRamp:
            return "ramp";
        case HostOptions::Signal::kTone:
            break;
    }
    return "tone";
}

bool parseSource(const std::string& text, HostOptions* o) {
    if (text == "tone" || text == "jack") {
        o->source = text == "tone" ? HostOptions::Source::kTone : HostOptions::Source::kJack;
        o->sourcePath.clear();
        return true;
    }
    if (text.rfind("file:", 0) != 0 || text.size() == 5) return false;
    o->source = HostOptions::Source::kFile;
    o->sourcePath = text.substr(5);
    return true;
}

bool parseConnect(const std::string& text, std::vector<std::string>* ports, std::string* error) {
    std::vector<std::string> p = split(text, ',');
    for (const std::string& name : p)
        if (name.empty()) {
            *error = "--connect takes JACK port names separated by commas, e.g. system:capture_1";
            return false;
        }
    if (p.size() > 8) {
        *error = "--connect names " + std::to_string(p.size()) +
                 " ports; the plug-in has 8 inputs at most";
        return false;
    }
    *ports = std::move(p);
    return true;
}

bool parseWholeNumber(const char* s, long lo, long hi, long* out) {
    if (!s || !*s) return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(s, &end, 10);
    if (*end || errno || v < lo || v > hi) return false;
    *out = v;
    return true;
}

std::string sourceText(const HostOptions& o) {
    switch (o.source) {
        case HostOptions::Source::kFile:
            return "file:" + o.sourcePath;
        case HostOptions::Source::kJack:
            return "jack";
        case HostOptions::Source::kTone:
            break;
    }
    return "tone";
}

bool parsePinFormat(const std::string& text, int32_t* flags, int32_t* length) {
    std::vector<std::string> p = split(text, ':');
    if (p.size() == 1 && p[0] == "play") {
        *flags = kPinPlayBuffer;
        *length = 0;
        return true;
    }
    if (p.size() < 2) return false;
    int32_t type = sampleTypeFlag(p[1]);
    if (!type) return false;
    if (p[0] == "scalar" && p.size() == 2) {
        *flags = kPinScalar | type;
        *length = 1;
        return true;
    }
    if (p[0] == "vector" && p.size() <= 3) {
        int len = 0;
        if (p.size() == 3 && !toInt(p[2].c_str(), 1, 1 << 24, &len)) return false;
        *flags = kPinVector | type;
        *length = len;  // 0: the block length
        return true;
    }
    return false;
}

std::string pinFormatText(int32_t flags, int32_t length, int blockFrames) {
    if (flags == kPinPlayBuffer) return "play";
    static const struct {
        int32_t flag;
        const char* name;
    } types[] = {{kSampleInt32, "i32"},
                 {kSampleInt16, "i16"},
                 {kSampleUInt8, "u8"},
                 {kSampleFloat32, "f32"},
                 {kSampleFloat64, "f64"}};
    for (const auto& t : types) {
        if (flags == (kPinScalar | t.flag)) return std::string("scalar:") + t.name;
        if (flags == (kPinVector | t.flag)) {
            std::string text = std::string("vector:") + t.name;
            if (length > 0 && length != blockFrames && length <= (1 << 24))
                text += ":" + std::to_string(length);
            return text;
        }
    }
    return {};
}

#ifndef TRHOST_PLUGIN_SUBDIR
#define TRHOST_PLUGIN_SUBDIR "../lib/trwriter"
#endif

#ifdef TRHOST_HAVE_JACK
#define TRHOST_JACK_NOTE ""
#else
#define TRHOST_JACK_NOTE                                                            \
    "                       (this trhost is built without JACK support: --source\n" \
    "                       jack is refused; libjack-jackd2-dev builds it in)\n"
#endif

#ifndef TRHOST_VERSION
#define TRHOST_VERSION "unknown"
#endif

const char* hostVersion() {
    return TRHOST_VERSION;
}

std::string hostUsage() {
    return "Usage: trhost [options]\n"
           "Loads the TRWriter plug-in, answers its host requests and shows its editor.\n"
           "\n"
           "  --plugin PATH        the plug-in library (default: libtrwriter.so beside trhost,\n"
           "                       else in " TRHOST_PLUGIN_SUBDIR
           "/ from trhost's folder)\n"
           "  --inputs N           input pins, 0..8 (default 2)\n"
           "  --outputs N          output pins (default 0)\n"
           "  --rate HZ            sample rate of the processing (default 44100)\n"
           "  --block FRAMES       frames per processing block (default 512)\n"
           "  --pin-format F       input buffer format: play, vector:TYPE[:LENGTH] or\n"
           "                       scalar:TYPE, TYPE one of i32 i16 u8 f32 f64 (default play)\n"
           "  --scaling 0|1        the answer to the play-buffer scaling request (default 1)\n"
           "  --project FILE       the project: the host's settings (source, inputs, rate,\n"
           "                       block, pin format), the editor's LogScale and the\n"
           "                       plug-in's settings are read from FILE at start (options\n"
           "                       named on the command line win) and stored there at exit;\n"
           "                       a file that is not a project is never written over\n"
           "  --open PATH          ask the plug-in to open PATH for viewing\n"
           "  --channels N         channels of a headerless --open file, 1..8: the file is\n"
           "                       opened through the editor's Save File button at --rate\n"
           "  --view START:END     show frames START to END of the --open file (at least\n"
           "                       25 frames)\n"
           "  --select START:END   select frames START to END of the --open file\n"
           "  --scan               show the mean spectrum of the --select range (the\n"
           "                       editor's FFT Scan)\n"
           "  --record PATH        record the generated test signal (see --signal) or the\n"
           "                       --source into PATH; the extension picks the type: .wav\n"
           "                       .raw .sq .i08 .i16 .i32 .f32 .f64\n"
           "  --signal tone|wrap|ramp  what --record feeds (default tone). tone: a clean\n"
           "                       tone per channel (220 Hz on the first, 440 Hz on the\n"
           "                       second, ...) at half of full scale (-6 dBFS). wrap: the\n"
           "                       conversion tests' signal, a tone plus values far outside\n"
           "                       the 16-bit range that wrap around, fed as they are.\n"
           "                       ramp: a counter per channel that a checker can verify\n"
           "                       sample by sample: channel c at frame k holds the low\n"
           "                       16 bits of k + 8192*c + 40503*(k >> 16) as a signed\n"
           "                       16-bit value, whatever the pin type (play buffers in\n"
           "                       their upper 16 bits with --scaling 0); pins of unsigned\n"
           "                       bytes hold the low 8 bits of k + 32*c + 55*(k >> 8)\n"
           "  --source SOURCE      where --record takes the samples from (default tone):\n"
           "                       tone   the generated --signal\n"
           "                       file:PATH  any sound file libsndfile decodes, one input\n"
           "                              per channel at the file's own rate, until its end\n"
           "                              (--inputs and --rate, when given, must agree)\n"
           "                       jack   a JACK client with an input port per pin (in_1,\n"
           "                              in_2, ...) at the server's rate, until stopped\n"
           "  --connect P1,P2,...  --source jack: connect the pins, in order, to these JACK\n"
           "                       output ports; without --inputs, one pin per "
           "port\n" TRHOST_JACK_NOTE
           "  --seconds S          how long to record (default 2; with a file or JACK\n"
           "                       source: the whole file, or until stopped)\n"
           "  --append             append the recording to an existing file\n"
           "  --fast               feed blocks as fast as the plug-in takes them instead of\n"
           "                       in real time\n"
           "  --quiet              no start line and no progress line (elapsed time, peak\n"
           "                       level per input in dBFS of the pin's sample type) while\n"
           "                       recording; closing the editor, Ctrl+C or SIGTERM stops\n"
           "                       a recording and keeps what was recorded\n"
           "  --editor-only        show the plug-in's editor alone, without the transport\n"
           "                       window; closing the editor ends trhost\n"
           "  --keep-open          with --record and a display: keep the editor up after\n"
           "                       the take until it is closed (else trhost ends with the\n"
           "                       take)\n"
           "  --screenshot FILE    write a PNG of the editor and exit (headless when there\n"
           "                       is no display)\n"
           "  -h, --help           this text\n"
           "  --version            the version of trhost\n"
           "\n"
           "trhost spectrum FILE --range START:END [--window W --fft N --overlap P]\n"
           "       [--csv OUT.csv]: the mean spectrum of a range as CSV (trhost spectrum\n"
           "       --help tells more)\n"
           "trhost info FILE [--json] [--build-peaks] [--channels N --rate HZ]: what a\n"
           "       sample file holds and the state of its peak file (trhost info --help\n"
           "       tells more)\n"
           "\n"
           "Environment: TRWRITER_TRACE=1 traces to standard error (any other value names a\n"
           "file); TRWRITER_ANSWERS answers the plug-in's prompts without showing them.\n";
}

bool parseFrameRange(const std::string& text, int64_t* start, int64_t* end) {
    const std::vector<std::string> p = split(text, ':');
    return p.size() == 2 && toFrame(p[0], start) && toFrame(p[1], end) && *start <= *end;
}

bool parseHostOptions(int argc, char** argv, HostOptions* o, std::string* error) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a.rfind("--", 0) == 0) o->given.insert(a);
        auto value = [&](const char** v) {
            if (i + 1 >= argc) {
                *error = a + " needs a value";
                return false;
            }
            *v = argv[++i];
            return true;
        };
        const char* v = nullptr;
        if (a == "--help" || a == "-h") {
            o->help = true;
        } else if (a == "--version") {
            o->version = true;
        } else if (a == "--quiet") {
            o->quiet = true;
        } else if (a == "--editor-only") {
            o->editorOnly = true;
        } else if (a == "--keep-open") {
            o->keepOpen = true;
        } else if (a == "--channels") {
            if (!value(&v) || !toInt(v, 1, 8, &o->channels)) {
                *error = "--channels takes a number from 1 to 8";
                return false;
            }
        } else if (a == "--plugin") {
            if (!value(&v)) return false;
            o->pluginPath = v;
        } else if (a == "--inputs") {
            if (!value(&v) || !toInt(v, 0, 8, &o->inputs)) {
                *error = "--inputs takes a number from 0 to 8";
                return false;
            }
        } else if (a == "--outputs") {
            if (!value(&v) || !toInt(v, 0, 64, &o->outputs)) {
                *error = "--outputs takes a number from 0 to 64";
                return false;
            }
        } else if (a == "--rate") {
            if (!value(&v) || !toInt(v, 1, 1000000, &o->sampleRate)) {
                *error = "--rate takes a sample rate in Hz";
                return false;
            }
        } else if (a == "--block") {
            if (!value(&v) || !toInt(v, 1, 1 << 20, &o->blockFrames)) {
                *error = "--block takes a number of frames";
                return false;
            }
        } else if (a == "--pin-format") {
            if (!value(&v) || !parsePinFormat(v, &o->pinFlags, &o->pinLength)) {
                *error = "--pin-format takes play, vector:TYPE[:LENGTH] or scalar:TYPE";
                return false;
            }
        } else if (a == "--scaling") {
            if (!value(&v) || !toInt(v, 0, 1, &o->scaling)) {
                *error = "--scaling takes 0 or 1";
                return false;
            }
        } else if (a == "--project") {
            if (!value(&v)) return false;
            o->projectPath = v;
        } else if (a == "--open") {
            if (!value(&v)) return false;
            o->openPath = v;
        } else if (a == "--record") {
            if (!value(&v)) return false;
            o->recordPath = v;
        } else if (a == "--seconds") {
            if (!value(&v)) return false;
            char* end = nullptr;
            o->seconds = std::strtod(v, &end);
            if (*end || !(o->seconds > 0) || o->seconds > 24 * 3600) {
                *error = "--seconds takes a positive duration";
                return false;
            }
        } else if (a == "--signal") {
            if (!value(&v) || !parseSignal(v, &o->signal)) {
                *error = "--signal takes tone, wrap or ramp";
                return false;
            }
        } else if (a == "--source") {
            if (!value(&v) || !parseSource(v, o)) {
                *error = "--source takes tone, file:PATH or jack";
                return false;
            }
        } else if (a == "--connect") {
            if (!value(&v) || !parseConnect(v, &o->connectPorts, error)) return false;
        } else if (a == "--append") {
            o->append = true;
        } else if (a == "--fast") {
            o->fast = true;
        } else if (a == "--view" || a == "--select") {
            const bool view = a == "--view";
            if (!value(&v) || !parseFrameRange(v, view ? &o->viewStart : &o->selectStart,
                                               view ? &o->viewEnd : &o->selectEnd)) {
                *error = a + " takes START:END, two frame numbers with START <= END";
                return false;
            }
        } else if (a == "--scan") {
            o->scan = true;
        } else if (a == "--screenshot") {
            if (!value(&v)) return false;
            o->screenshotPath = v;
        } else {
            *error = (a.size() > 1 && a[0] == '-' ? "unknown option " : "unexpected argument ") + a;
            return false;
        }
    }
    return true;
}
