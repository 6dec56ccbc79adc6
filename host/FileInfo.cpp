/*
 * Gathers what a sample file's name, header, length and peak file say and prints it as lines or as
 * one JSON object. runFileInfo drives it: it parses the options, opens the file, sends one that
 * goes through the decode cache to runDecodedInfo, and otherwise fills a FileFacts. With
 * --build-peaks it then has the editor's own loader build the peak file, run without a window
 * through BuildHost, and inspects the result again. Both printers read only the finished
 * FileFacts, so every fact, including why the editor would refuse the file, has to be settled
 * before they run. Refusals go to standard error, the facts to standard output.
 */
#include "host/FileInfo.h"

#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/CacheCommand.h"
#include "host/CommandFile.h"
#include "host/HostOptions.h"
#include "recording/ChannelRecord.h"
#include "recording/DecodeCache.h"
#include "recording/FileLayout.h"
#include "recording/FileViewer.h"
#include "recording/PeakPlace.h"
#include "recording/SampleFormat.h"
#include "support/FileAccess.h"
#include "support/FileRead.h"

namespace {

// Indexed by the layout's format code, so the order here must follow those codes.
constexpr const char* kFormatNames[] = {"", "wav", "raw", "sq", "i08", "i16", "i32", "f32", "f64"};

// Where the channel count and the rate come from.
enum class Source { kHeader, kOption, kDefault };
// The words become values of the JSON keys channels_from and sample_rate_from, so a change here
// changes that output.
const char* sourceName(Source s) {
    return s == Source::kHeader ? "header" : s == Source::kOption ? "option" : "default";
}

// Everything info tells about a file.
struct FileFacts {
    // Filled step by step by runFileInfo and then read by the printers. The defaults describe a
    // WAV file with nothing wrong; a headerless file or a doubtful size overrides them.
    std::string path;
    trw::FileLayout layout;
    Source channelsFrom = Source::kHeader, rateFrom = Source::kHeader;
    int64_t frames = 0;
    int64_t trailingBytes = 0;  // data bytes after the last whole frame
    bool haveRiffSize = false;
    uint32_t riffSize = 0;  // as stored at offset 4 of a WAV file
    // For a WAV file this is true exactly when sizeNote is empty. It stays true for a headerless
    // file, whose data is the whole file.
    bool sizeTrusted = true;
    std::string sizeNote;  // why the stored data size was not used
    bool viewable = true;
    std::string notViewable;
    // The state found by the last inspection, which after a build is the one made after it.
    trw::PeakFileCheck peaks;
    bool rebuilt = false;
    // The state before the build; the printers use it only when rebuilt is set.
    trw::PeakFileState before = trw::PeakFileState::kMissing;
};

// "16-bit PCM" and so on; the JSON name of the sample type, or null.
const char* sampleTypeText(const trw::FileLayout& l, const char** jsonName) {
    *jsonName = nullptr;
    if (l.format == trw::kFormatWav) {
        // Returns with *jsonName still null, which the JSON output turns into a null sample_type.
        if (!trw::wavReadable(l.wav)) return "a sample type the editor does not read";
        switch (l.wav.bitsPerSample) {
            case 8:
                *jsonName = "u8";
                return "8-bit unsigned PCM";
            case 16:
                *jsonName = "i16";
                return "16-bit PCM";
            case 24:
                *jsonName = "i24";
                return "24-bit PCM";
            case 64:
                *jsonName = "f64";
                return "64-bit float";
            case 32:
                // The sample tag decides: integer PCM or float.
                if (trw::readTypeOf(l.format, &l.wav) == trw::SampleType::I32) {
                    *jsonName = "i32";
                    return "32-bit PCM";
                }
                *jsonName = "f32";
                return "32-bit float";
            default:
                return "a sample width the editor does not read";
        }
    }
    switch (trw::readTypeOf(l.format, nullptr)) {
        case trw::SampleType::U8:
            *jsonName = "u8";
            return "8-bit unsigned integers, headerless";
        case trw::SampleType::I16:
            *jsonName = "i16";
            return "16-bit signed integers, headerless";
        case trw::SampleType::I32:
            *jsonName = "i32";
            return "32-bit signed integers, headerless";
        case trw::SampleType::F32:
            *jsonName = "f32";
            return "32-bit floats, headerless";
        case trw::SampleType::F64:
            *jsonName = "f64";
            return "64-bit floats, headerless";
        case trw::SampleType::I24:  // WAV only
            break;
    }
    return "";
}

// A WAV file's header tells its bits; a headerless format's follow from its sample size, so 2
// bytes a sample give 16.
int bitsOf(const trw::FileLayout& l) {
    if (l.format == trw::kFormatWav) return l.wav.bitsPerSample;
    return trw::bytesPerSample(l.format, nullptr) * 8;
}

// Why the data size stored in a WAV header was not taken as it is; empty
// when it was.
std::string untrustedSize(const trw::WavInfo& w, int64_t fileLength) {
    // The bytes the file really has from the data's start. With a length of 1044 and data at 44
    // that is 1000, so a stored size of 2000 is past the end by 1000.
    const int64_t available = fileLength - int64_t(w.dataOffset);
    // The two special values are tested before the comparison. Zero would pass it as a fitting
    // size, and the unknown marker would mostly be told as a file cut short.
    if (w.dataSize == 0) return "never set, as a recording that was not closed leaves it";
    if (w.dataSize == trw::kWavUnknownSize)
        return "0xFFFFFFFF: unknown, as a stream or a file past 4 GiB has it";
    if (int64_t(w.dataSize) > available)
        return "past the end of the file by " + std::to_string(int64_t(w.dataSize) - available) +
               " bytes: a file cut short";
    return {};
}

// The 32-bit little-endian word at offset 4 (the RIFF size): false when the
// file is shorter; a failed read in *status.
bool readRiffSize(int fd, uint32_t* size, trw::FileStatus* status) {
    // A short file and a failed read both return false, but only the failed read changes *status,
    // so the caller can go on without the RIFF size in the first case. The bytes 24 08 00 00, in
    // hexadecimal, give 0x0824, which is 2084.
    uint8_t b[4];
    const trw::ReadResult r = trw::readFully(fd, b, 4, 4);
    if (r.failed()) *status = trw::readFailure(r.error, 4 + r.bytes);
    if (r.bytes != 4) return false;
    *size = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return true;
}

// A progress line on a terminal while the peak file is built.
class BuildProgress : public trw::LoadProgress {
public:
    explicit BuildProgress(bool show) : show_(show) {}
    ~BuildProgress() override {
        // Ends the line that the carriage returns kept rewriting, so the next message starts on
        // its own line. Nothing is written when no percentage was shown.
        if (shown_) std::fputc('\n', stderr);
    }
    void loadStarted(int64_t first, int64_t last) override {
        first_ = first;
        last_ = last;
    }
    void loadProgress(int64_t position) override {
        // Without a range of at least two bytes there is nothing to show; this also covers a call
        // before loadStarted, when both ends are 0.
        if (!show_ || last_ <= first_) return;
        // Both ends are inclusive, hence the + 1: with bytes 44 to 1043, position 544 gives 500 *
        // 100 / 1000 = 50.
        const int percent = int((position - first_) * 100 / (last_ - first_ + 1));
        // The position may be reported far more often than the percentage changes; a line is
        // written only for a new value. percent_ starts at -1 so that 0 is shown too.
        if (percent == percent_) return;
        percent_ = percent;
        shown_ = true;
        std::fprintf(stderr, "\rtrhost: building the peak file %3d %%", percent);
        std::fflush(stderr);
    }

private:
    bool show_;
    bool shown_ = false;
    int64_t first_ = 0, last_ = 0;
    int percent_ = -1;
};

// The viewer's services for a build without views: the loader runs at once
// on this thread, the first warning is kept.
class BuildHost : public trw::ViewerHost {
public:
    // Set after construction, because the viewer takes the host in its own constructor and so
    // cannot exist before it.
    trw::FileViewer* viewer = nullptr;
    trw::LoadProgress* progress = nullptr;
    std::string warning;
    void closeRecordingForView() override {}
    void showWarning(const std::string& text) override {
        // Later warnings are dropped: the first is what buildPeaks reports when the viewer names
        // no failure of its own.
        if (warning.empty()) warning = text;
    }
    void runLoadDialog() override {
        // The build happens inside this call, so by the time it returns the peak file is built or
        // has failed. No thread or dialog is involved.
        if (viewer) viewer->buildPeakFile(progress);
    }
    // With no views there is no range and no cursor to give; false tells so, and the output
    // arguments are left alone.
    bool firstStripRange(double*, double*) override { return false; }
    bool firstStripCursor(int64_t*, int64_t*) override { return false; }
    void showOpenedFile(const trw::ChannelRecord&, const std::vector<double>&,
                        const std::vector<double>&, int, double) override {}
    void showAddedFile(const trw::ChannelRecord&, const std::vector<double>&,
                       const std::vector<double>&, int, double) override {}
    void resetViews() override {}
    void redrawViews() override {}
};

// The loader's texts may run over several lines, while a command's refusal is printed as one.
std::string oneLine(std::string s) {
    for (char& c : s)
        if (c == '\n') c = ' ';
    return s;
}

// Builds the peak file as opening the file in the editor does; empty, or
// why it failed (a failed read of the file says so as a line of its own in
// *readError). *built is where it went.
std::string buildPeaks(const FileFacts& f, const trw::FileSpec& spec, bool quiet,
                       std::string* built, std::string* readError) {
    // The viewer is given state and host by reference, so they are declared before it and outlive
    // it.
    trw::FileSideState state;
    BuildHost host;
    trw::FileViewer viewer(state, host);
    // The carriage returns of the progress line make sense on a terminal only, so a redirected
    // standard error gets none, with or without --quiet.
    BuildProgress progress(!quiet && isatty(STDERR_FILENO));
    host.viewer = &viewer;
    host.progress = &progress;
    // Built anew, whatever is there: the way out of a peak file damaged
    // inside, which no check of its size and date sees.
    viewer.setRebuildPeaks(true);
    // A WAV file describes itself and is opened with no spec; a headerless one needs the channels
    // and rate that info worked out.
    const bool headerless = f.layout.format != trw::kFormatWav;
    if (viewer.openForView(f.path, headerless ? &spec : nullptr, 4096, 2, 0.5, true)) {
        const char* place = state.record.peakPath;
        // The path sits in a field of fixed size, so the search for its end is bounded by that
        // size.
        built->assign(place, strnlen(place, trw::kPathField));
        // The editor would show it from memory; nothing was kept.
        const trw::FileStatus notKept = viewer.peaksNotKept();
        // Both answers are taken before closeView, while the view they speak of is still open.
        const std::string notKeptPath = viewer.peaksNotKeptPath();
        viewer.closeView();
        if (!notKept.ok()) return trw::describeFileStatus(notKept, notKeptPath);
        return {};
    }
    // The reasons are tried from the most exact to the vaguest: a failed read, another failure of
    // the build, the first warning, then a general sentence. An empty return would mean success.
    const trw::FileStatus& failure = viewer.peakFailure();
    if (failure.error == trw::FileError::kCannotRead) {
        *readError = trw::describeFileStatus(failure, viewer.peakFailurePath());
        // Returned as well as stored, so that the caller sees a failure; it then prints *readError
        // in place of the longer sentence.
        return *readError;
    }
    if (!failure.ok()) return oneLine(viewer.peakFailureText());
    if (!host.warning.empty()) return oneLine(host.warning);
    return "the editor's loader did not open it";
}

// --- output ------------------------------------------------------------------

// The bytes of the well-formed UTF-8 sequence at s[i], or 0 when there is
// none (overlong forms and surrogates included).
size_t utf8Length(const std::string& s, size_t i) {
    // Some first bytes narrow the range of the second, and that is where the bad forms are caught.
    // E0 80 80 is overlong and fails because E0 needs at least A0; ED A0 80 would be a surrogate
    // and fails because ED allows at most 9F; F4 90 would lie above U+10FFFF.
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // the second byte's range
    // A first byte of C0 or C1 could only begin an overlong form, and 80 to BF only continue a
    // sequence. Both match no branch and leave len at 0.
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    }
    // Has to come before the second byte is read: a sequence cut off by the end of the string
    // counts as malformed.
    if (len == 0 || i + len > s.size()) return 0;
    const unsigned char c1 = static_cast<unsigned char>(s[i + 1]);
    if (c1 < lo || c1 > hi) return 0;
    // The second byte was checked against its own range above; the others need only the top bits
    // 10 of a continuation byte.
    for (size_t k = 2; k < len; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
    return len;
}

// A JSON string: quotes, backslashes and control characters escaped; bytes
// that are not UTF-8 become U+FFFD.
std::string jsonString(const std::string& s) {
    // A path may hold any bytes, yet the output must stay valid JSON. Well-formed UTF-8 is copied
    // as it is rather than escaped, and each pass of the loop moves i on by at least one byte.
    std::string out = "\"";
    const size_t n = s.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
            ++i;
        } else if (c < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
            ++i;
        } else if (c < 0x80) {
            out += char(c);
            ++i;
        } else {
            const size_t len = utf8Length(s, i);
            if (len) {
                out.append(s, i, len);
                i += len;
            } else {
                out += "\\ufffd";
                ++i;
            }
        }
    }
    return out + "\"";
}

// Names the place even when nothing is there yet, as the line for a missing peak file needs it.
std::string placeText(const trw::PeakFileCheck& p) {
    return p.path + (p.inCache ? " (in the cache folder)" : " (beside the file)");
}

void printText(const FileFacts& f) {
    const trw::FileLayout& l = f.layout;
    const char* jsonType = nullptr;
    const char* type = sampleTypeText(l, &jsonType);
    // The note behind a value the file does not store itself; empty when the header gave it. The
    // option's name is used only for a default, to tell how to change it.
    auto given = [](Source s, const char* option) {
        if (s == Source::kOption) return std::string(" (given: a headerless file stores none)");
        if (s == Source::kDefault)
            return std::string(" (the default: a headerless file stores none; ") + option +
                   " sets it)";
        return std::string();
    };
    std::printf("file:          %s\n", f.path.c_str());
    std::printf("format:        %s, %s", kFormatNames[l.format], type);
    if (l.format == trw::kFormatWav && l.wav.formatTag == trw::kWavTagExtensible)
        std::printf(" (format tag %u, sub-format %u, %u bits)", unsigned(l.wav.formatTag),
                    unsigned(l.wav.subFormat), unsigned(l.wav.bitsPerSample));
    else if (l.format == trw::kFormatWav)
        std::printf(" (format tag %u, %u bits)", unsigned(l.wav.formatTag),
                    unsigned(l.wav.bitsPerSample));
    std::printf("\n");
    std::printf("channels:      %d%s\n", l.channels, given(f.channelsFrom, "--channels").c_str());
    std::printf("sample rate:   %d Hz%s\n", l.sampleRate, given(f.rateFrom, "--rate").c_str());
    std::printf("frames:        %" PRId64 "\n", f.frames);
    const double seconds = double(f.frames) / double(l.sampleRate);
    std::printf("duration:      %.3f s", seconds);
    if (seconds >= 60) {
        // Rounded to whole milliseconds once, then split, so the parts agree with each other:
        // 3725.5 s is 3725500 ms and prints as 1:02:05.500.
        const int64_t ms = int64_t(seconds * 1000 + 0.5);
        std::printf(" (%" PRId64 ":%02d:%02d.%03d)", ms / 3600000, int(ms / 60000 % 60),
                    int(ms / 1000 % 60), int(ms % 1000));
    }
    std::printf("\n");
    std::printf("file size:     %" PRId64 " bytes\n", l.fileLength);
    if (l.format == trw::kFormatWav) {
        std::printf("data offset:   %" PRId64 " (after the \"data\" chunk's header)\n",
                    l.dataStart);
        if (f.sizeTrusted)
            std::printf("data size:     %" PRId64 " bytes, as the header stores it\n", l.dataBytes);
        else
            std::printf("data size:     %" PRId64
                        " bytes used, to the last whole frame; the header stores %" PRIu32
                        " (%s)\n",
                        l.dataBytes, l.wav.dataSize, f.sizeNote.c_str());
        if (f.haveRiffSize) {
            // The RIFF size leaves out the 8 bytes of its own tag and size field, so a file of
            // 1044 bytes should store 1036. A difference is told but does not affect sizeTrusted.
            const int64_t expected = l.fileLength - 8;
            if (int64_t(f.riffSize) == expected)
                std::printf("riff size:     %" PRIu32 ", as the file's length gives it\n",
                            f.riffSize);
            else
                std::printf("riff size:     %" PRIu32 " stored; the file's length gives %" PRId64
                            "\n",
                            f.riffSize, expected);
        }
    } else {
        std::printf("data offset:   0 (no header)\n");
        std::printf("data size:     %" PRId64 " bytes, the whole file\n", l.dataBytes);
    }
    // Zero for a file that ends on a whole frame, which then gets no such line.
    if (f.trailingBytes > 0)
        std::printf("partial frame: %" PRId64 " bytes after the last whole frame, not read\n",
                    f.trailingBytes);
    if (f.viewable)
        std::printf("editor:        opens it\n");
    else
        std::printf("editor:        does not open it (%s)\n", f.notViewable.c_str());

    const trw::PeakFileCheck& p = f.peaks;
    // A rebuilt file is told by the state it had before, so the switch on the present state is
    // skipped.
    if (f.rebuilt) {
        std::printf("peak file:     rebuilt (it was %s): %s, %" PRId64 " bytes\n",
                    trw::peakFileStateName(f.before), placeText(p).c_str(), p.bytes);
        return;
    }
    switch (p.state) {
        // Set by runFileInfo, over whatever the inspection found, when the file is not viewable.
        case trw::PeakFileState::kNotKept:
            std::printf("peak file:     not kept: the editor does not open this file\n");
            break;
        case trw::PeakFileState::kMissing:
            std::printf(
                "peak file:     missing: %s would hold it; the editor builds it when it "
                "opens the file (or: trhost info --build-peaks)\n",
                placeText(p).c_str());
            break;
        case trw::PeakFileState::kCurrent:
            std::printf("peak file:     current: %s, %" PRId64 " bytes\n", placeText(p).c_str(),
                        p.bytes);
            break;
        // Both are rebuilt when the editor opens the file, and differ only in the name and reason
        // printed.
        case trw::PeakFileState::kStale:
        case trw::PeakFileState::kUnreadable:
            std::printf(
                "peak file:     %s: %s, %s; the editor rebuilds it when it opens the "
                "file (or: trhost info --build-peaks)\n",
                trw::peakFileStateName(p.state), placeText(p).c_str(), p.why.c_str());
            break;
    }
}

// Builds the whole object in one string and prints it at once. The keys are fixed: where a value
// does not apply, null stands in its place, so a reader of the output need not test for absent
// keys.
void printJson(const FileFacts& f) {
    const trw::FileLayout& l = f.layout;
    const char* jsonType = nullptr;
    sampleTypeText(l, &jsonType);
    const trw::PeakFileCheck& p = f.peaks;
    std::string o = "{";
    auto key = [&](const char* k) {
        // A comma goes before each key except the first of an object, recognised by the brace just
        // written. That serves the nested objects too, and a string value ending in a brace does
        // not mislead it, since its closing quote comes last.
        if (o.size() > 1 && o.back() != '{') o += ", ";
        o += jsonString(k) + ": ";
    };
    auto num = [&](const char* k, int64_t v) {
        key(k);
        o += std::to_string(v);
    };
    auto str = [&](const char* k, const std::string& v) {
        key(k);
        o += jsonString(v);
    };
    auto boolean = [&](const char* k, bool v) {
        key(k);
        o += v ? "true" : "false";
    };
    auto null = [&](const char* k) {
        key(k);
        o += "null";
    };
    str("path", f.path);
    str("format", kFormatNames[l.format]);
    num("format_code", l.format);
    // The text description is for the other printer; only the short name, or its absence, is used
    // here.
    if (jsonType)
        str("sample_type", jsonType);
    else
        null("sample_type");
    num("bits_per_sample", bitsOf(l));
    num("channels", l.channels);
    str("channels_from", sourceName(f.channelsFrom));
    num("sample_rate", l.sampleRate);
    str("sample_rate_from", sourceName(f.rateFrom));
    num("frames", f.frames);
    key("duration_seconds");
    // Six decimals of a quotient of a 64-bit count take well under 64 characters.
    char seconds[64];
    std::snprintf(seconds, sizeof seconds, "%.6f", double(f.frames) / double(l.sampleRate));
    o += seconds;
    num("file_bytes", l.fileLength);
    num("data_offset", l.dataStart);
    num("data_bytes", l.dataBytes);
    num("frame_bytes", l.frameBytes);
    num("trailing_bytes", f.trailingBytes);
    if (l.format == trw::kFormatWav) {
        key("header");
        o += "{";
        num("format_tag", l.wav.formatTag);
        num("block_align", l.wav.blockAlign);
        num("bytes_per_second", l.wav.bytesPerSecond);
        num("data_size", l.wav.dataSize);
        // Absent when the file ended before the field could be read whole.
        if (f.haveRiffSize)
            num("riff_size", f.riffSize);
        else
            null("riff_size");
        o += "}";
    } else {
        null("header");
    }
    boolean("data_size_trusted", f.sizeTrusted);
    str("data_size_note", f.sizeNote);
    boolean("viewable", f.viewable);
    str("not_viewable_reason", f.notViewable);
    key("peaks");
    o += "{";
    // Here rebuilt replaces the state of the last inspection, and previous_state tells what was
    // there before the build.
    str("state", f.rebuilt ? "rebuilt" : trw::peakFileStateName(p.state));
    if (f.rebuilt)
        str("previous_state", trw::peakFileStateName(f.before));
    else
        null("previous_state");
    str("path", p.path);
    str("place", p.inCache ? "cache" : "beside");
    if (p.bytes >= 0)
        num("bytes", p.bytes);
    else
        null("bytes");
    num("expected_bytes", p.expectedBytes);
    str("reason", p.why);
    // Closes the peaks object and the outer one together.
    o += "}}";
    std::printf("%s\n", o.c_str());
}

// The one list of options: the command line parser and the help text both work from it, so an
// option added here appears in both.
const Option<InfoOptions> kInfoOptions[] = {
    {.name = "--json",
     .take = turnOn<&InfoOptions::json>,
     .help = "one JSON object with fixed keys instead of lines"},
    {.name = "--build-peaks",
     .take = turnOn<&InfoOptions::buildPeaks>,
     .help = "build the peak file anew, current or not, as the editor\n"
             "does when it opens a file without a current one (beside\n"
             "the file, or in the cache folder when it cannot go there)"},
    headerlessChannels<InfoOptions>(false),
    headerlessRate<InfoOptions>(false),
    {.name = "--quiet",
     .take = turnOn<&InfoOptions::quiet>,
     .help = "no progress line while building"},
    helpOption<InfoOptions>(),
};

// The operand handler stores FILE in InfoOptions::path; parseInfoOptions checks afterwards that
// one was given.
const CommandLine<InfoOptions> kInfoCommandLine{kInfoOptions, keepOnlyOperand<&InfoOptions::path>};

}  // namespace

const CommandLine<InfoOptions>& infoCommandLine() {
    return kInfoCommandLine;
}

// The states listed in the text are the words the output uses, so they must change along with it.
// The part on options is made from the table.
std::string infoUsage() {
    return "usage: trhost info FILE [options]\n"
           "What a sample file holds: its format, channels, sample rate, frames and\n"
           "duration, where its data lies (the sizes its header stores beside the ones\n"
           "used, when those cannot be trusted) and the state of its peak file:\n"
           "  current     there, of the size the data needs, newer than the file:\n"
           "              the editor uses it as it is\n"
           "  stale       there, but of another size, not newer than the file, a link,\n"
           "              or not known to fit; the editor builds it anew\n"
           "  unreadable  something there cannot be read as a peak file\n"
           "  missing     not there\n"
           "  rebuilt     built now by --build-peaks\n"
           "  not kept    the editor does not open the file, so it keeps none\n"
           "It reads the file and writes nothing, unless --build-peaks is given.\n"
           "\n" +
           optionHelp(kInfoCommandLine.options);
}

// Returns false with a message in *error for a bad line. The FILE is required only without --help,
// so that help can be asked for alone.
bool parseInfoOptions(int argc, char** argv, InfoOptions* o, std::string* error) {
    if (!parseCommandLine(kInfoCommandLine, argc, argv, 0, o, error)) return false;
    if (!o->help && o->path.empty()) {
        *error = "info needs a FILE";
        return false;
    }
    return true;
}

// Exit status 0 when the facts were printed, 1 when the file or the output failed, 2 for a bad
// command line. The descriptor is closed on each way out and is not needed once the header is
// read.
int runFileInfo(int argc, char** argv) {
    InfoOptions o;
    std::string error;
    if (!parseInfoOptions(argc, argv, &o, &error)) {
        std::fprintf(stderr, "trhost: %s (see trhost info --help)\n", error.c_str());
        return 2;
    }
    if (o.help) {
        std::fputs(infoUsage().c_str(), stdout);
        return 0;
    }
    trw::FileStatus status;
    // Opened before the name is judged, so a file that cannot be opened is reported as such
    // whatever its extension.
    const int fd = trw::openRegular(o.path, trw::OpenMode::kRead, false, &status);
    if (fd < 0) {
        std::fprintf(stderr, "trhost: %s\n", trw::describeFileStatus(status, o.path).c_str());
        return 1;
    }
    const int format = trw::formatFromName(o.path);
    // What the editor shows through the decode cache is told as such.
    if (format < trw::kFormatWav && o.channels == 0 && o.sampleRate == 0) {
        // A result of -1 means libsndfile does not open the file either; the code then goes on to
        // find the reason to print.
        if (const int decoded = runDecodedInfo(o.path, o.json, o.buildPeaks); decoded >= 0) {
            ::close(fd);
            return decoded;
        }
    }
    if (format < trw::kFormatWav) {
        // Reached with --channels or --rate given, or after runDecodedInfo returned -1. The probe
        // tells these apart: a file that decodes is refused for the options, any other gets the
        // decoder's reason if its extension is a known one, or else the message about its name.
        trw::DecodeSource source;
        std::string why;
        const bool decodes = trw::probeDecodeSource(o.path, &source, &why);
        ::close(fd);
        if (decodes) {
            std::fprintf(
                stderr,
                "trhost: --channels and --rate are for headerless files; %s names its own\n",
                o.path.c_str());
            return 2;
        }
        if (hasDecodableExtension(o.path)) {
            std::fprintf(stderr, "trhost: %s cannot be decoded: %s\n", o.path.c_str(), why.c_str());
            return 1;
        }
        std::fprintf(
            stderr, "trhost: %s\n",
            trw::describeFileStatus(trw::FileStatus::fail(trw::FileError::kBadName), o.path)
                .c_str());
        return 1;
    }
    if (format == trw::kFormatWav && (o.channels > 0 || o.sampleRate > 0)) {
        ::close(fd);
        std::fprintf(stderr,
                     "trhost: --channels and --rate are for headerless files; %s names its own\n",
                     o.path.c_str());
        return 2;
    }
    FileFacts f;
    f.path = o.path;
    // Used twice: to read the layout here and, for a headerless file, by the build, so both see
    // the same channels and rate.
    const trw::FileSpec spec{o.channels > 0 ? o.channels : 1,
                             o.sampleRate > 0 ? o.sampleRate : trw::kDefaultSampleRate, format, 0};
    status = trw::readFileLayout(fd, format, &spec, &f.layout);
    // A failed read of the RIFF size turns the good status into a failure, which ends the command
    // below. A file merely too short leaves it good.
    if (status.ok() && format == trw::kFormatWav)
        f.haveRiffSize = readRiffSize(fd, &f.riffSize, &status);
    ::close(fd);
    // A WAV file its reader does not take may be one libsndfile decodes.
    if (format == trw::kFormatWav && (!status.ok() || !trw::loaderReads(f.layout)) &&
        f.layout.channels <= trw::kMaxChannels) {
        // A WAV file with more channels than the editor shows does not come here; it is described
        // from its header and told as not viewable. On -1 the reader's own status, good or bad,
        // decides what follows.
        if (const int decoded = runDecodedInfo(o.path, o.json, o.buildPeaks); decoded >= 0)
            return decoded;
    }
    if (!status.ok()) {
        std::fprintf(stderr, "trhost: %s\n", trw::describeFileStatus(status, o.path).c_str());
        return 1;
    }
    const trw::FileLayout& l = f.layout;
    // A headerless file keeps the default sizeTrusted and an empty note, since it stores no size
    // to doubt.
    if (format != trw::kFormatWav) {
        f.channelsFrom = o.channels > 0 ? Source::kOption : Source::kDefault;
        f.rateFrom = o.sampleRate > 0 ? Source::kOption : Source::kDefault;
    } else {
        f.sizeNote = untrustedSize(l.wav, l.fileLength);
        f.sizeTrusted = f.sizeNote.empty();
    }
    // Whole frames only; the division drops a part of a frame at the end.
    f.frames = l.dataBytes / l.frameBytes;
    // Bytes of the data that make no whole frame: with an untrusted size,
    // those up to the end of the file.
    const int64_t region = f.sizeTrusted ? l.dataBytes : l.fileLength - l.dataStart;
    // Example: data at 44 in a file of 1047 bytes, 4 bytes a frame and an untrusted size. The
    // region is 1003 bytes, the whole frames are 250, and 1003 - 1000 leaves 3.
    f.trailingBytes = region - f.frames * l.frameBytes;

    // The first reason that applies is the one told, so the order matters when several do.
    if (l.channels > trw::kMaxChannels) {
        f.viewable = false;
        f.notViewable = "it has more than 8 channels";
    } else if (!trw::loaderReads(l)) {
        f.viewable = false;
        f.notViewable = l.format == trw::kFormatWav && !trw::wavReadable(l.wav)
                            ? trw::wavUnreadable(l.wav)
                            : "the editor reads none of its samples";
    } else if (o.path.size() >= trw::kPathField) {
        // A path of exactly kPathField characters is refused too, as a field of that size would
        // have no room for its terminating null.
        f.viewable = false;
        f.notViewable = "its path is longer than 261 characters";
    }
    f.peaks = trw::inspectPeakFile(o.path, l);
    // Done after the inspection, which fills the whole check: only the state is replaced, and the
    // path and sizes stay for the JSON output.
    if (!f.viewable) f.peaks.state = trw::PeakFileState::kNotKept;

    // Nothing is built for a file the editor does not open; that is a failure here, while without
    // the option the same file is described and the status is 0.
    if (o.buildPeaks) {
        if (!f.viewable) {
            std::fprintf(stderr, "trhost: cannot build the peak file of %s: %s\n", o.path.c_str(),
                         f.notViewable.c_str());
            return 1;
        }
        // Saved now because the inspection after the build overwrites f.peaks.
        f.before = f.peaks.state;
        std::string built, readError;
        if (const std::string why = buildPeaks(f, spec, o.quiet, &built, &readError);
            !why.empty()) {
            if (!readError.empty())
                std::fprintf(stderr, "trhost: %s\n", readError.c_str());
            else
                std::fprintf(stderr, "trhost: cannot build the peak file of %s: %s\n",
                             o.path.c_str(), why.c_str());
            return 1;
        }
        // The loader's own choice of place stands, should it differ.
        if (!built.empty() && built != f.peaks.path)
            f.peaks = trw::inspectPeakFileAt(built, built != trw::peakPathFor(o.path), o.path, l);
        else
            f.peaks = trw::inspectPeakFile(o.path, l);
        // Of the size and date a fresh build has; what else keeps it from
        // being current (a 32-bit PCM file, a name another file shares)
        // is not the build's to mend.
        f.rebuilt = f.peaks.fits;
        // The loader's word that it built the file is not enough: the file on disk must pass the
        // inspection's test of fit, or the command fails and prints no facts.
        if (!f.rebuilt) {
            std::fprintf(
                stderr, "trhost: the peak file of %s was built, but %s is %s afterwards%s%s\n",
                o.path.c_str(), f.peaks.path.c_str(), trw::peakFileStateName(f.peaks.state),
                f.peaks.why.empty() ? "" : ": ", f.peaks.why.c_str());
            return 1;
        }
    }
    if (o.json)
        printJson(f);
    else
        printText(f);
    // Output is buffered, so a full disk or a closed pipe may show only at the flush. Without this
    // check the command could report success for output that was lost.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "trhost: cannot write the information: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}
