/*
 * Turns trhost's command line into a HostOptions and prints the help from the same data. Each row
 * of kHostOptions ties an option's name to the function that stores its value, so parseHostOptions
 * and hostUsage both work from one table through kHostCommandLine. The small parsers above the
 * table check a single value and answer false when it does not fit. signalName, sourceText and
 * pinFormatText go the other way and write words that the parsers accept. parseHostOptions runs
 * the table first and afterwards folds a bare FILE into --open, so later code has one path to look
 * at.
 */
#include "host/HostOptions.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "abi/VXEffect.h"

namespace {

// Empty parts are kept: "a,,b" gives "a", "", "b", and an empty text gives one empty part. The
// result therefore has at least one element, and callers can spot a missing name or field by its
// emptiness.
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

// The first character must be a digit because strtoll by itself would skip leading blanks and take
// a sign, so " 5", "+5" and "-5" are refused. *out is written on success alone.
bool toFrame(const std::string& s, int64_t* out) {
    if (s.empty() || s[0] < '0' || s[0] > '9') return false;
    char* end = nullptr;
    const long long v = std::strtoll(s.c_str(), &end, 10);
    // *end is nonzero when text follows the digits, as in "12x". A number too large for long long
    // comes back from strtoll as its maximum, which is above INT32_MAX, so overflow is refused
    // here without looking at errno.
    if (*end || v < 0 || v > INT32_MAX) return false;
    *out = v;
    return true;
}

// Matching is exact and case-sensitive. 0 stands for an unknown word, which parsePinFormat relies
// on to refuse the format.
int32_t sampleTypeFlag(const std::string& t) {
    if (t == "i32") return kSampleInt32;
    if (t == "i16") return kSampleInt16;
    if (t == "u8") return kSampleUInt8;
    if (t == "f32") return kSampleFloat32;
    if (t == "f64") return kSampleFloat64;
    return 0;
}

// Compares against signalName rather than its own strings, so the words read and written cannot
// drift apart. A new signal has to join this list as well as the switch in signalName, or --signal
// will not find it.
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

// The switch has no default label, so a compiler that checks enum switches can point at an
// enumerator added later. kTone leaves the switch to reach the final return, which also gives a
// value on every path.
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

// *o changes only when the text is accepted, so a refused source leaves the previous one in place.
bool parseSource(const std::string& text, HostOptions* o) {
    if (text == "tone" || text == "jack") {
        o->source = text == "tone" ? HostOptions::Source::kTone : HostOptions::Source::kJack;
        // The path of an earlier file: or alsa: choice must not linger once the source has none.
        o->sourcePath.clear();
        return true;
    }
    // rfind with position 0 tests for a prefix without searching the rest of the text. The size
    // test refuses "alsa:" with no device after it.
    if (text == "alsa" || (text.rfind("alsa:", 0) == 0 && text.size() > 5)) {
        o->source = HostOptions::Source::kAlsa;
        // Everything after the first colon is the device, further colons included: "alsa:hw:1,0"
        // stores "hw:1,0".
        o->sourcePath = text == "alsa" ? "default" : text.substr(5);
        return true;
    }
    // A bare "file:" is refused here, so a kFile source set by this function has a path that is
    // not empty.
    if (text.rfind("file:", 0) != 0 || text.size() == 5) return false;
    o->source = HostOptions::Source::kFile;
    o->sourcePath = text.substr(5);
    return true;
}

// *ports is replaced as a whole on success and left alone on failure. Giving the option twice thus
// keeps the last list instead of joining both. A name that occurs twice is not rejected.
bool parseConnect(const std::string& text, std::vector<std::string>* ports, std::string* error) {
    std::vector<std::string> p = split(text, ',');
    // An empty argument arrives as one empty part, so it fails here together with "a,,b" and a
    // trailing comma.
    for (const std::string& name : p)
        if (name.empty()) {
            *error = "--connect takes JACK port names separated by commas, e.g. system:capture_1";
            return false;
        }
    // Same limit as the upper bound of --inputs, since each port feeds one pin.
    if (p.size() > 8) {
        *error = "--connect names " + std::to_string(p.size()) +
                 " ports; the plug-in has 8 inputs at most";
        return false;
    }
    *ports = std::move(p);
    return true;
}

// Both "alsa" and "alsa:default" are stored as the device "default" and are written back in the
// short form.
std::string sourceText(const HostOptions& o) {
    switch (o.source) {
        case HostOptions::Source::kFile:
            return "file:" + o.sourcePath;
        case HostOptions::Source::kJack:
            return "jack";
        case HostOptions::Source::kAlsa:
            return o.sourcePath == "default" ? "alsa" : "alsa:" + o.sourcePath;
        case HostOptions::Source::kTone:
            break;
    }
    return "tone";
}

// Works on the parts between colons and writes both outputs together, just before returning true.
// "vector:f32:1024" gives kPinVector | kSampleFloat32 with length 1024, "scalar:i16" gives
// kPinScalar | kSampleInt16 with length 1.
bool parsePinFormat(const std::string& text, int32_t* flags, int32_t* length) {
    std::vector<std::string> p = split(text, ':');
    if (p.size() == 1 && p[0] == "play") {
        *flags = kPinPlayBuffer;
        *length = 0;
        return true;
    }
    // Guards the read of p[1] below; a lone word other than "play" ends here. "play:i16" gets past
    // this test but matches neither kind further down and is refused too.
    if (p.size() < 2) return false;
    int32_t type = sampleTypeFlag(p[1]);
    if (!type) return false;
    if (p[0] == "scalar" && p.size() == 2) {
        *flags = kPinScalar | type;
        *length = 1;
        return true;
    }
    if (p[0] == "vector" && p.size() <= 3) {
        // len stays 0 when no third part is given. An explicit length starts at 1, so
        // "vector:i16:0" cannot be used to ask for the block length.
        long len = 0;
        if (p.size() == 3 && !parseWholeNumber(p[2].c_str(), 1, 1 << 24, &len)) return false;
        *flags = kPinVector | type;
        *length = int32_t(len);  // 0: the block length
        return true;
    }
    return false;
}

// Finds the words by rebuilding each flag combination and comparing for equality. Flags with an
// extra bit, or with two sample types at once, match no row and yield the empty string.
std::string pinFormatText(int32_t flags, int32_t length, int blockFrames) {
    if (flags == kPinPlayBuffer) return "play";
    // These words repeat those in sampleTypeFlag. A type added to one place needs adding to the
    // other, or a text written here could not be read back.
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
            // The length is written when it says something and parsePinFormat would accept it.
            // With blocks of 512 frames, length 512 gives "vector:f32" and length 1024 gives
            // "vector:f32:1024"; 0 and values above 1 << 24 are left out.
            if (length > 0 && length != blockFrames && length <= (1 << 24))
                text += ":" + std::to_string(length);
            return text;
        }
    }
    return {};
}

#ifndef TRHOST_PLUGIN_SUBDIR
// A build may define its own folder. It has to be a string literal, because the --plugin help text
// joins it to its neighbours at compile time.
#define TRHOST_PLUGIN_SUBDIR "../lib/trwriter"
#endif

#ifdef TRHOST_HAVE_JACK
// Empty but still defined, since the --connect help appends it in either build. The other branch
// begins with a line break to start a new help line.
#define TRHOST_JACK_NOTE ""
#else
#define TRHOST_JACK_NOTE                                     \
    "\n(this trhost is built without JACK support: --source" \
    "\njack is refused; libjack-jackd2-dev builds it in)"
#endif

#ifdef TRHOST_HAVE_ALSA
#define TRHOST_ALSA_NOTE ""
#else
// Appended to the --source help, so a user of a build without ALSA learns there that the choice
// will be refused.
#define TRHOST_ALSA_NOTE                                     \
    "\n(this trhost is built without ALSA support: --source" \
    "\nalsa is refused; libasound2-dev builds it in)"
#endif

#ifndef TRHOST_VERSION
// Used when the build passes no version, so that hostVersion still returns a valid string.
#define TRHOST_VERSION "unknown"
#endif

const char* hostVersion() {
    return TRHOST_VERSION;
}

// Exactly one colon is required, and START may equal END. toFrame writes straight into the
// outputs, so they count only after a true result: "100:50" has already stored both numbers when
// the last comparison fails.
bool parseFrameRange(const std::string& text, int64_t* start, int64_t* end) {
    const std::vector<std::string> p = split(text, ':');
    return p.size() == 2 && toFrame(p[0], start) && toFrame(p[1], end) && *start <= *end;
}

namespace {

using O = HostOptions;

// One row per option, in help order. The limits appear separately in .take, .bad and .help, so
// changing one means editing all three. Neighbouring literals without a comma form a single help
// text, and the designated initializers must follow the order in which Option declares its
// members. --connect and --play-connect have no .bad because their take functions write their own
// message.
const Option<O> kHostOptions[] = {
    {.name = "--plugin",
     .argument = "PATH",
     .take = keepText<&O::pluginPath>,
     .help = "the plug-in library (default: libtrwriter.so beside trhost,\n"
             "else in " TRHOST_PLUGIN_SUBDIR "/ from trhost's folder)"},
    {.name = "--inputs",
     .argument = "N",
     .take = keepNumber<&O::inputs, 0, 8>,
     .bad = "--inputs takes a number from 0 to 8",
     .badWhenMissing = true,
     .help = "input pins, 0..8 (default 2)"},
    {.name = "--outputs",
     .argument = "N",
     .take = keepNumber<&O::outputs, 0, 64>,
     .bad = "--outputs takes a number from 0 to 64",
     .badWhenMissing = true,
     .help = "output pins (default 0)"},
    {.name = "--rate",
     .argument = "HZ",
     .take = keepNumber<&O::sampleRate, 1, 1000000>,
     .bad = "--rate takes a sample rate in Hz",
     .badWhenMissing = true,
     .help = "sample rate of the processing (default 44100)"},
    {.name = "--block",
     .argument = "FRAMES",
     .take = keepNumber<&O::blockFrames, 1, 1 << 20>,
     .bad = "--block takes a number of frames",
     .badWhenMissing = true,
     .help = "frames per processing block (default 512)"},
    {.name = "--pin-format",
     .argument = "F",
     .take = [](O& o, const char* v,
                std::string*) { return parsePinFormat(v, &o.pinFlags, &o.pinLength); },
     .bad = "--pin-format takes play, vector:TYPE[:LENGTH] or scalar:TYPE",
     .badWhenMissing = true,
     .help = "input buffer format: play, vector:TYPE[:LENGTH] or\n"
             "scalar:TYPE, TYPE one of i32 i16 u8 f32 f64 (default play)"},
    {.name = "--scaling",
     .argument = "0|1",
     .take = keepNumber<&O::scaling, 0, 1>,
     .bad = "--scaling takes 0 or 1",
     .badWhenMissing = true,
     .help = "the answer to the play-buffer scaling request (default 1)"},
    {.name = "--project",
     .argument = "FILE",
     .take = keepText<&O::projectPath>,
     .help = "the project: the host's settings (source, inputs, rate,\n"
             "block, pin format), the editor's LogScale and the\n"
             "plug-in's settings are read from FILE at start (options\n"
             "named on the command line win) and stored there at exit;\n"
             "a file that is not a project is never written over"},
    {.name = "--open",
     .argument = "PATH",
     .take = keepText<&O::openPath>,
     .help = "ask the plug-in to open PATH for viewing"},
    {.name = "--channels",
     .argument = "N",
     .take = keepNumber<&O::channels, 1, 8>,
     .bad = "--channels takes a number from 1 to 8",
     .badWhenMissing = true,
     .help = "channels of a headerless --open file, 1..8: the file is\n"
             "opened through the editor's Save File button at --rate"},
    {.name = "--view",
     .argument = "START:END",
     .take = [](O& o, const char* v,
                std::string*) { return parseFrameRange(v, &o.viewStart, &o.viewEnd); },
     .bad = "--view takes START:END, two frame numbers with START <= END",
     .badWhenMissing = true,
     .help = "show frames START to END of the --open file (at least\n"
             "25 frames)"},
    {.name = "--select",
     .argument = "START:END",
     .take = [](O& o, const char* v,
                std::string*) { return parseFrameRange(v, &o.selectStart, &o.selectEnd); },
     .bad = "--select takes START:END, two frame numbers with START <= END",
     .badWhenMissing = true,
     .help = "select frames START to END of the --open file"},
    {.name = "--scan",
     .take = turnOn<&O::scan>,
     .help = "show the mean spectrum of the --select range (the\n"
             "editor's FFT Scan)"},
    {.name = "--play",
     .take = turnOn<&O::play>,
     .help = "play the --open file (the --select range, else all of it)\n"
             "through JACK when a server runs, else ALSA; trhost ends\n"
             "when the play has ended"},
    {.name = "--play-connect",
     .argument = "P1,P2,...",
     .take =
         [](O& o, const char* v, std::string* error) {
             // parseConnect words its messages for --connect and for capture ports. Both of them,
             // the empty name and the excess of names, are replaced by one that fits this option.
             if (!parseConnect(v, &o.playConnect, error)) {
                 *error =
                     "--play-connect takes up to 8 JACK input port names separated by commas, "
                     "e.g. system:playback_1";
                 return false;
             }
             return true;
         },
     .help = "connect the play ports out_1, out_2 ... to these JACK\n"
             "input ports (default: the first system playback ports)"},
    {.name = "--play-channels",
     .argument = "LIST",
     .take = keepText<&O::playChannels>,
     .help = "the file's channels to play, from 0, e.g. 0,1 (default\n"
             "all; more than the device has are mixed down)"},
    {.name = "--play-device",
     .argument = "DEVICE",
     .take = keepText<&O::playDevice>,
     .help = "the ALSA device to play through without a JACK server\n"
             "(default $TRWRITER_ALSA_DEVICE, else \"default\")"},
    {.name = "--record",
     .argument = "PATH",
     .take = keepText<&O::recordPath>,
     .help = "record the generated test signal (see --signal) or the\n"
             "--source into PATH; the extension picks the type: .wav\n"
             ".raw .sq .i08 .i16 .i32 .f32 .f64"},
    {.name = "--signal",
     .argument = "tone|wrap|ramp",
     .take = [](O& o, const char* v, std::string*) { return parseSignal(v, &o.signal); },
     .bad = "--signal takes tone, wrap or ramp",
     .badWhenMissing = true,
     .help = "what --record feeds (default tone). tone: a clean\n"
             "tone per channel (220 Hz on the first, 440 Hz on the\n"
             "second, ...) at half of full scale (-6 dBFS). wrap: the\n"
             "conversion tests' signal, a tone plus values far outside\n"
             "the 16-bit range that wrap around, fed as they are.\n"
             "ramp: a counter per channel that a checker can verify\n"
             "sample by sample: channel c at frame k holds the low\n"
             "16 bits of k + 8192*c + 40503*(k >> 16) as a signed\n"
             "16-bit value, whatever the pin type (play buffers in\n"
             "their upper 16 bits with --scaling 0); pins of unsigned\n"
             "bytes hold the low 8 bits of k + 32*c + 55*(k >> 8)"},
    {.name = "--source",
     .argument = "SOURCE",
     .take = [](O& o, const char* v, std::string*) { return parseSource(v, &o); },
     .bad = "--source takes tone, file:PATH, jack or alsa[:DEVICE]",
     .badWhenMissing = true,
     .help = "where --record takes the samples from (default tone):\n"
             "tone   the generated --signal\n"
             "file:PATH  any sound file libsndfile decodes, one input\n"
             "       per channel at the file's own rate, until its end\n"
             "       (--inputs and --rate, when given, must agree)\n"
             "jack   a JACK client with an input port per pin (in_1,\n"
             "       in_2, ...) at the server's rate, until stopped\n"
             "alsa[:DEVICE]  the ALSA capture device (default: default)\n"
             "       at --rate with one channel per input, until\n"
             "       stopped; a device that cannot is refused" TRHOST_ALSA_NOTE},
    {.name = "--connect",
     .argument = "P1,P2,...",
     .take = [](O& o, const char* v,
                std::string* error) { return parseConnect(v, &o.connectPorts, error); },
     .help = "--source jack: connect the pins, in order, to these JACK\n"
             "output ports; without --inputs, one pin per port" TRHOST_JACK_NOTE},
    {.name = "--seconds",
     .argument = "S",
     .take =
         [](O& o, const char* v, std::string*) {
             char* end = nullptr;
             o.seconds = std::strtod(v, &end);
             // *end must be the terminator, so "2s" is refused, and an empty text reads as 0 and
             // fails the next test. NaN fails the comparisons and infinity the upper bound of
             // 86400 seconds, one day. o.seconds has been overwritten by then, even for a refused
             // value.
             return !*end && o.seconds > 0 && o.seconds <= 24 * 3600;
         },
     .bad = "--seconds takes a positive duration",
     .help = "how long to record (default 2; with a file, JACK or\n"
             "ALSA source: the whole file, or until stopped)"},
    {.name = "--append",
     .take = turnOn<&O::append>,
     .help = "append the recording to an existing file"},
    {.name = "--fast",
     .take = turnOn<&O::fast>,
     .help = "feed blocks as fast as the plug-in takes them instead of\n"
             "in real time"},
    {.name = "--quiet",
     .take = turnOn<&O::quiet>,
     .help = "no start line and no progress line (elapsed time, peak\n"
             "level per input in dBFS of the pin's sample type) while\n"
             "recording; closing the editor, Ctrl+C or SIGTERM stops\n"
             "a recording and keeps what was recorded"},
    {.name = "--editor-only",
     .take = turnOn<&O::editorOnly>,
     .help = "show the plug-in's editor alone, without the transport\n"
             "window; closing the editor ends trhost"},
    {.name = "--keep-open",
     .take = turnOn<&O::keepOpen>,
     .help = "with --record and a display: keep the editor up after\n"
             "the take until it is closed (else trhost ends with the\n"
             "take)"},
    {.name = "--screenshot",
     .argument = "FILE",
     .take = keepText<&O::screenshotPath>,
     .help = "write a PNG of the editor and exit (headless when there\n"
             "is no display)"},
    {.name = "--help", .take = turnOn<&O::help>, .help = "this text", .alias = "-h"},
    {.name = "--version", .take = turnOn<&O::version>, .help = "the version of trhost"},
};

// Joins the rows with the handler that puts a bare FILE into fileOperand. It stands after
// kHostOptions because objects in one source file are initialized in the order of their
// definitions.
const CommandLine<O> kHostCommandLine{kHostOptions, keepOnlyOperand<&O::fileOperand>};

}  // namespace

// kHostCommandLine is local to this source file; this accessor lends it to others by reference, so
// they see the very rows that parseHostOptions uses.
const CommandLine<HostOptions>& hostCommandLine() {
    return kHostCommandLine;
}

// The option list comes from the table and follows it by itself. The usage line, the subcommands
// and the environment variables are typed out here and need editing by hand when they change.
std::string hostUsage() {
    return "Usage: trhost [options] [FILE]\n"
           "Loads the TRWriter plug-in, answers its host requests and shows its editor.\n"
           "FILE (after \"--\" when it starts with \"-\") is opened as --open FILE is.\n"
           "\n" +
           optionHelp(kHostCommandLine.options) +
           "\n"
           "trhost spectrum FILE --range START:END [--window W --fft N --overlap P]\n"
           "       [--csv OUT.csv]: the mean spectrum of a range as CSV (trhost spectrum\n"
           "       --help tells more)\n"
           "trhost spectrogram FILE --range START:END (--png OUT | --csv OUT) [--channel C\n"
           "       --size WxH ...]: one channel's spectrogram as a picture or CSV (trhost\n"
           "       spectrogram --help tells more)\n"
           "trhost info FILE [--json] [--build-peaks] [--channels N --rate HZ]: what a\n"
           "       sample file holds and the state of its peak file (trhost info --help\n"
           "       tells more)\n"
           "trhost stats FILE [--range START:END] [--json] [--dbfs]: peak, RMS, DC,\n"
           "       crest and clipped samples of every channel (trhost stats --help)\n"
           "\n"
           "Environment: TRWRITER_TRACE=1 traces to standard error (any other value names a\n"
           "file); TRWRITER_ANSWERS answers the plug-in's prompts without showing them.\n";
}

// *o should come in with its defaults, since options that are not named leave their fields alone.
// After a false result it may be partly filled.
bool parseHostOptions(int argc, char** argv, HostOptions* o, std::string* error) {
    // The 1 skips the program name in argv[0]. o->given collects the names of the options used,
    // which gave() looks up later.
    if (!parseCommandLine(kHostCommandLine, argc, argv, 1, o, error, &o->given)) {
        // A file named like an option opens after "--".
        const std::string unknown = "unknown option ";
        // Recognizes the case by the wording of the parser's message and takes the rest of it as
        // the option's name. If that wording changes, the hint disappears without any error.
        if (error->rfind(unknown, 0) == 0) {
            const std::string word = error->substr(unknown.size());
            struct stat st;
            // Any existing entry counts, a folder as well as a file. The hint is merely added to
            // the message; the command line is still refused.
            if (::stat(word.c_str(), &st) == 0)
                *error += " (to open the file of that name: trhost -- " + word + ")";
        }
        return false;
    }
    if (o->fileOperand.empty()) return true;
    // Refused even when both name the same path, since the texts are not compared.
    if (!o->openPath.empty()) {
        *error = "two files to open: " + o->fileOperand + " and --open " + o->openPath;
        return false;
    }
    // trhost FILE is trhost --open FILE.
    o->openPath = o->fileOperand;
    // Marks --open as given, so gave("--open") answers the same for both spellings and the file
    // named here wins over a project's settings.
    o->given.insert("--open");
    return true;
}
