/*
 * Prints the figures of a frame range of a sample file as a table or as one JSON object.
 * runStatsExport() drives it: parse the options, open the file, settle the range, let the core's
 * scan compute, then print. Errors go to standard error, and the failures met before printing
 * leave standard output empty, so the figures can be piped. One option table feeds both the parser
 * and the usage text.
 */
#include "host/StatsExport.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "host/CommandFile.h"
#include "host/HostOptions.h"
#include "host/ProgressLine.h"
#include "recording/ChannelRecord.h"
#include "recording/FileLayout.h"
#include "recording/LevelReference.h"
#include "recording/SampleFormat.h"
#include "recording/SampleStats.h"
#include "support/FileAccess.h"

namespace {

using O = StatsOptions;

// An option that is not given leaves the StatsOptions default in place. For --range that is a
// start of -1, which runStatsExport() reads as the whole file.
const Option<O> kStatsOptions[] = {
    {.name = "--range",
     .argument = "START:END",
     .take = [](O& o, const char* v, std::string*) { return parseFrameRange(v, &o.start, &o.end); },
     .bad = "--range takes START:END, two frame numbers with START <= END",
     .badWhenMissing = true,
     .help = "frames START to END, END included (cut at the end of\n"
             "the data; default: the whole file)"},
    {.name = "--json", .take = turnOn<&O::json>, .help = "one JSON object instead of a table"},
    {.name = "--dbfs",
     .take = turnOn<&O::dbfs>,
     .help = "levels against the full scale of the file's type (8-bit\n"
             "centred on 128); default: 16-bit full scale"},
    headerlessChannels<O>(true),
    headerlessRate<O>(true),
    {.name = "--quiet", .take = turnOn<&O::quiet>, .help = "no progress line"},
    helpOption<O>(),
};

const CommandLine<O> kStatsCommandLine{kStatsOptions, keepOnlyOperand<&O::path>};

// A number as JSON takes it: what is no finite number is null.
std::string jsonNumber(double v) {
    // JSON has no literal for NaN or infinity, and printf's "inf" or "nan" would make the whole
    // object unparsable.
    if (!std::isfinite(v)) return "null";
    // Seventeen significant digits bring a double back unchanged when it is read again, so 0.1 is
    // written as 0.10000000000000001. The longest such text, with sign, point and a three-digit
    // exponent, is 24 characters and fits with its terminator.
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

const char* referenceName(bool dbfs) {
    return dbfs ? "type full scale" : "16-bit full scale";
}

// Takes start and end from the result, not from the options. END is included, hence the + 1:
// frames 0 to 99 count 100.
void printJson(FILE* out, const trw::StatsResult& r, bool dbfs) {
    std::fprintf(out, "{\"start\": %lld, \"end\": %lld, \"frames\": %lld, \"reference\": \"%s\",\n",
                 static_cast<long long>(r.start), static_cast<long long>(r.end),
                 static_cast<long long>(r.end - r.start + 1), referenceName(dbfs));
    std::fprintf(out, " \"channels\": [");
    for (size_t c = 0; c < r.channels.size(); ++c) {
        const trw::ChannelStats& s = r.channels[c];
        // The comma goes before every object but the first, since JSON allows none after the last.
        std::fprintf(
            out,
            "%s\n  {\"channel\": %zu, \"peak\": %s, \"peak_db\": %s, \"peak_frame\": %lld, "
            "\"min\": %s, \"max\": %s, \"rms\": %s, \"rms_db\": %s, \"dc\": %s, "
            "\"crest\": %s, \"clipped\": %lld}",
            c ? "," : "", c, jsonNumber(s.peak).c_str(), jsonNumber(s.peakDb).c_str(),
            static_cast<long long>(s.peakFrame), jsonNumber(s.min).c_str(),
            jsonNumber(s.max).c_str(), jsonNumber(s.rms).c_str(), jsonNumber(s.rmsDb).c_str(),
            jsonNumber(s.dc).c_str(), jsonNumber(s.crest).c_str(),
            static_cast<long long>(s.clipped));
    }
    std::fprintf(out, "\n ]}\n");
}

void printTable(FILE* out, const trw::StatsResult& r, bool dbfs) {
    std::fprintf(out, "frames %lld to %lld (%lld), dB against %s\n",
                 static_cast<long long>(r.start), static_cast<long long>(r.end),
                 static_cast<long long>(r.end - r.start + 1), referenceName(dbfs));
    // The widths here and in the row format below must stay equal, column by column, or the
    // headings drift off their figures.
    std::fprintf(out, "%-7s %12s %9s %12s %12s %12s %12s %9s %12s %12s %10s\n", "channel", "peak",
                 "peak dB", "peak frame", "min", "max", "RMS", "RMS dB", "DC", "crest ratio",
                 "clipped");
    for (size_t c = 0; c < r.channels.size(); ++c) {
        const trw::ChannelStats& s = r.channels[c];
        std::fprintf(out, "%-7zu %12s %9s %12lld %12s %12s %12s %9s %12s %12s %10lld\n", c,
                     trw::figureText(s.peak).c_str(), trw::levelText(s.peakDb).c_str(),
                     static_cast<long long>(s.peakFrame), trw::figureText(s.min).c_str(),
                     trw::figureText(s.max).c_str(), trw::figureText(s.rms).c_str(),
                     trw::levelText(s.rmsDb).c_str(), trw::figureText(s.dc).c_str(),
                     trw::figureText(s.crest).c_str(), static_cast<long long>(s.clipped));
    }
}

}  // namespace

const CommandLine<StatsOptions>& statsCommandLine() {
    return kStatsCommandLine;
}

std::string statsUsage() {
    return "usage: trhost stats FILE [--range START:END] [options]\n"
           "The figures of frames START to END of every channel of FILE: the peak (the\n"
           "value farthest from 0, its level and its first frame), minimum, maximum, RMS\n"
           "and its level, DC offset (the mean), crest factor (peak / RMS, a ratio) and\n"
           "the clipped samples (at the type's extremes; floats at or past +-1). Values\n"
           "are on the sample scale the editor shows; levels in dB against 16-bit full\n"
           "scale, or with --dbfs the full scale of the file's type. In JSON what is no\n"
           "number (the level of silence, the crest of silence) is null.\n"
           "\n" +
           optionHelp(kStatsCommandLine.options);
}

bool parseStatsOptions(int argc, char** argv, StatsOptions* o, std::string* error) {
    if (!parseCommandLine(kStatsCommandLine, argc, argv, 0, o, error)) return false;
    // Checked before the path, so --help alone is a valid command line.
    if (o->help) return true;
    if (o->path.empty()) {
        *error = "stats needs a FILE";
        return false;
    }
    return true;
}

int runStatsExport(int argc, char** argv) {
    StatsOptions o;
    std::string error;
    if (!parseStatsOptions(argc, argv, &o, &error)) {
        std::fprintf(stderr, "trhost: %s (see trhost stats --help)\n", error.c_str());
        return 2;
    }
    if (o.help) {
        std::fputs(statsUsage().c_str(), stdout);
        return 0;
    }
    CommandFile file;
    // A nonzero code from opening the file becomes the exit code as it is. Progress is asked for
    // only when standard error is a terminal and --quiet is absent, so logs do not fill with it.
    if (const int code = openCommandFile(o.path, o.channels, o.sampleRate, 0,
                                         !o.quiet && isatty(STDERR_FILENO), &file))
        return code;
    std::vector<trw::ChannelRecord>& records = file.records;
    // The first channel's record stands for the whole file here, so records must not be empty once
    // the file is open.
    const int64_t last = trw::fileLastFrame(records.front());
    int64_t start = o.start, end = o.end;
    // No --range was given: start is still -1. In a file whose last frame is 999 this sets 0 to
    // 999.
    if (start < 0) {
        start = 0;
        end = last;
    }
    // Only START is checked here: an END past the last frame goes on to the scan, and the range
    // printed later is the one in its result.
    if (start > last) {
        std::fprintf(stderr,
                     "trhost: %s: --range %lld:%lld holds no frames of the file (its frames are "
                     "0 to %lld)\n",
                     o.path.c_str(), static_cast<long long>(o.start), static_cast<long long>(o.end),
                     static_cast<long long>(last));
        return 1;
    }
    ProgressLine<trw::StatsReport> line(!o.quiet && isatty(STDERR_FILENO), "reading");
    const trw::LevelReference reference =
        o.dbfs ? trw::LevelReference::TypeFullScale : trw::LevelReference::SixteenBit;
    const trw::StatsResult result =
        trw::runSampleStats(records.data(), int(records.size()), start, end, reference, line);
    // Ended before either outcome is printed, so that neither an error nor the figures land on the
    // progress line.
    line.end();
    if (!result.failure.ok()) {
        std::fprintf(stderr, "trhost: %s\n",
                     trw::describeFileStatus(result.failure, o.path).c_str());
        return 1;
    }
    if (result.channels.empty() || result.end < result.start) {
        std::fprintf(stderr, "trhost: %s: no frames to read\n", o.path.c_str());
        return 1;
    }
    if (o.json)
        printJson(stdout, result, o.dbfs);
    else
        printTable(stdout, result, o.dbfs);
    // Standard output is buffered, so a full disk may show up only at the flush; ferror() catches
    // a write that failed earlier. Either way the run must not report success.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "trhost: cannot write the figures\n");
        return 1;
    }
    return 0;
}
