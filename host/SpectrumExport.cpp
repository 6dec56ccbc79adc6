/*
 * Computes the mean spectrum of every channel over a range of frames and writes it as CSV, one row
 * per bin. runSpectrumExport goes straight through: parse the options, open the file, make sure
 * the range holds frames, scan with several threads behind a progress line, then write the table.
 * The output is opened only after the scan has succeeded, so a failure before that leaves an
 * existing file alone. Messages and progress go to standard error, which keeps the CSV on standard
 * output clear of them.
 */
#include "host/SpectrumExport.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/CommandFile.h"
#include "host/HostOptions.h"
#include "host/ProgressLine.h"
#include "recording/ChannelRecord.h"
#include "recording/FileLayout.h"
#include "recording/SampleFormat.h"
#include "spectrum/SpectrumMath.h"
#include "spectrum/SpectrumScan.h"
#include "support/FileAccess.h"

namespace {

// The 256 is repeated by hand in the --threads texts below.
constexpr long kMaxScanThreads = 256;

using O = SpectrumOptions;

// --range lets START equal END through; parseSpectrumOptions turns that down with a message of its
// own.
const Option<O> kSpectrumOptions[] = {
    {.name = "--range",
     .argument = "START:END",
     .take = [](O& o, const char* v, std::string*) { return parseFrameRange(v, &o.start, &o.end); },
     .bad = "--range takes START:END, two frame numbers with START <= END",
     .badWhenMissing = true,
     .help = "the frames to scan, START below END (cut at the end of\n"
             "the data); transforms start at START, a hop apart, and\n"
             "end at END or before; fewer than N frames are one\n"
             "transform, zero past END"},
    windowOption<O>(),
    fftSizeOption<O>(),
    overlapOption<O>(),
    {.name = "--dbfs",
     .take = turnOn<&O::dbfs>,
     .help = "0 dB at the full scale of the file's type (8-bit\n"
             "centred on 128 first); default: 16-bit full scale"},
    {.name = "--csv",
     .argument = "OUT.csv",
     .take = keepText<&O::csvPath>,
     .help = "write there (default: standard output)"},
    headerlessChannels<O>(true),
    headerlessRate<O>(true),
    {.name = "--threads",
     .argument = "N",
     .take =
         [](O& o, const char* v, std::string*) {
             long n = 0;
             // Zero is refused, so the default of one thread a core is had by leaving the option
             // out. threads changes only when the number is good.
             if (!parseWholeNumber(v, 1, kMaxScanThreads, &n)) return false;
             o.threads = int(n);
             return true;
         },
     .bad = "--threads takes a whole number from 1 to 256",
     .badWhenMissing = true,
     .help = "threads that transform, 1 to 256 (default: one a core)"},
    {.name = "--quiet", .take = turnOn<&O::quiet>, .help = "no progress line"},
    helpOption<O>(),
};

// Has to stand after the table it is built from, as objects at this level are initialised in the
// order written.
const CommandLine<O> kSpectrumCommandLine{kSpectrumOptions, keepOnlyOperand<&O::path>};

}  // namespace

const CommandLine<SpectrumOptions>& spectrumCommandLine() {
    return kSpectrumCommandLine;
}

std::string spectrumUsage() {
    return "usage: trhost spectrum FILE --range START:END [options]\n"
           "The mean spectrum of frames START to END of every channel of FILE, as CSV:\n"
           "one row per bin, the frequency in Hz and then each channel's level in dB\n"
           "(0 dB: a constant at 16-bit full scale, or with --dbfs at the full scale of\n"
           "the file's type), after a header row.\n"
           "\n" +
           optionHelp(kSpectrumCommandLine.options);
}

bool parseSpectrumOptions(int argc, char** argv, SpectrumOptions* o, std::string* error) {
    if (!parseCommandLine(kSpectrumCommandLine, argc, argv, 0, o, error)) return false;
    // Returned before the checks for FILE and --range, so that --help needs neither.
    if (o->help) return true;
    if (o->path.empty()) {
        *error = "spectrum needs a FILE";
        return false;
    }
    // A negative start means --range was not given; frame 0 is a valid START.
    if (o->start < 0) {
        *error = "spectrum needs --range START:END";
        return false;
    }
    if (o->start == o->end) {
        *error = "--range " + std::to_string(o->start) + ":" + std::to_string(o->end) +
                 " is empty: START must be below END";
        return false;
    }
    return true;
}

// Returns 2 for a bad command line, 1 when the input, the scan or the output fails, 0 otherwise.
// Help goes to standard output and counts as success.
int runSpectrumExport(int argc, char** argv) {
    SpectrumOptions o;
    std::string error;
    if (!parseSpectrumOptions(argc, argv, &o, &error)) {
        std::fprintf(stderr, "trhost: %s (see trhost spectrum --help)\n", error.c_str());
        return 2;
    }
    if (o.help) {
        std::fputs(spectrumUsage().c_str(), stdout);
        return 0;
    }
    CommandFile file;
    // The transform size is given here and not in the scan settings below, so the scan learns it
    // through the records. levelDb gets the same o.fftSize further down; the two must agree for
    // the levels to be right.
    if (const int code = openCommandFile(o.path, o.channels, o.sampleRate, o.fftSize,
                                         !o.quiet && isatty(STDERR_FILENO), &file))
        return code;
    std::vector<trw::ChannelRecord>& records = file.records;
    const trw::FileLayout& layout = file.layout;

    // A range that starts at or past the last frame holds none to scan.
    if (trw::scanRangeOf(records.front(), o.start, o.end).empty()) {
        std::fprintf(stderr,
                     "trhost: %s: --range %lld:%lld holds no frames of the file (its frames are "
                     "0 to %lld)\n",
                     o.path.c_str(), static_cast<long long>(o.start), static_cast<long long>(o.end),
                     static_cast<long long>(trw::fileLastFrame(records.front())));
        return 1;
    }
    ProgressLine<trw::ScanReport> line(!o.quiet && isatty(STDERR_FILENO), "scanning");
    // Anything below 1 stands for no choice made.
    const int threads = o.threads > 0 ? o.threads : trw::availableCores();
    // Filled by position: start, end, window, overlap, threads, level. Swapping two of the same
    // type would still compile.
    const trw::ScanSettings settings{
        o.start,  o.end,
        o.window, o.overlap,
        threads,  o.dbfs ? trw::LevelReference::TypeFullScale : trw::LevelReference::SixteenBit};
    const trw::ScanResult result =
        trw::runSpectrumScan(records.data(), int(records.size()), settings, line);
    // Ends the progress line before any result is looked at, so that the messages below don't run
    // into it.
    line.end();
    if (!result.failure.ok()) {
        std::fprintf(stderr, "trhost: %s\n",
                     trw::describeFileStatus(result.failure, o.path).c_str());
        return 1;
    }
    // A scan can succeed without spectra; front() further down needs at least one.
    if (result.spectra.empty()) {
        std::fprintf(stderr, "trhost: %s: nothing to scan\n", o.path.c_str());
        return 1;
    }

    // An empty csvPath means standard output. "-" has no special meaning here, unlike in the
    // spectrogram command.
    FILE* out = stdout;
    if (!o.csvPath.empty()) {
        trw::FileStatus status;
        out = trw::openRegularStream(o.csvPath, trw::OpenMode::kTruncate, false, &status);
        if (!out) {
            std::fprintf(stderr, "trhost: %s\n",
                         trw::describeFileStatus(status, o.csvPath).c_str());
            return 1;
        }
    }
    std::fprintf(out, "frequency_hz");
    // The header counts the file's channels while the rows go through result.spectra, so the
    // columns match only with one spectrum per channel, in channel order. Two channels give
    // frequency_hz,channel_0_db,channel_1_db.
    for (int c = 0; c < layout.channels; ++c) std::fprintf(out, ",channel_%d_db", c);
    std::fputc('\n', out);
    // The first spectrum's length is used to index them all, so they must be equally long.
    const size_t bins = result.spectra.front().size();
    for (size_t k = 0; k < bins; ++k) {
        // At 48000 Hz and N 4096, bin 1 lies at 11.71875 Hz and prints as 11.718750.
        std::fprintf(out, "%.6f", trw::binFrequency(int64_t(k), records.front()));
        for (const auto& s : result.spectra)
            std::fprintf(out, ",%.6f", trw::levelDb(s[k], o.fftSize));
        std::fputc('\n', out);
    }
    // Stands in for checking each fprintf, since the stream remembers an earlier error. It has to
    // be asked before fclose, after which the stream may not be used.
    const bool written = std::fflush(out) == 0 && !std::ferror(out);
    if (out != stdout && std::fclose(out) != 0) {
        std::fprintf(stderr, "trhost: cannot write %s: %s\n", o.csvPath.c_str(),
                     std::strerror(errno));
        return 1;
    }
    if (!written) {
        std::fprintf(stderr, "trhost: cannot write %s: %s\n",
                     o.csvPath.empty() ? "the spectrum" : o.csvPath.c_str(), std::strerror(errno));
        return 1;
    }
    // Shown only for a file, and silenced by --quiet like the progress. END is given as cut to the
    // last frame: 0:5000 on a file ending at frame 999 reads 0 to 999.
    if (!o.csvPath.empty() && !o.quiet)
        std::fprintf(stderr, "trhost: wrote %s (%zu bins of %d channels, frames %lld to %lld)\n",
                     o.csvPath.c_str(), bins, layout.channels, static_cast<long long>(o.start),
                     static_cast<long long>(std::min<int64_t>(o.end, layout.lastFrame)));
    return 0;
}
