// trhost spectrum: the averaged spectrum of a range of a sample file, every
// channel, written as CSV (one row per bin: the frequency in Hz, then each
// channel's level in dB), by the core's own scan. No window, no plug-in.
#pragma once

#include <cstdint>
#include <string>

#include "host/OptionTable.h"

struct SpectrumOptions {
    std::string path;
    int64_t start = -1, end = -1;  // --range START:END (frames)
    int window = 2;                // --window: none hamming hann bartlett blackman
    int fftSize = 4096;            // --fft
    double overlap = 0.5;          // --overlap 25, 50 or 75 (percent)
    bool dbfs = false;             // 0 dB at the full scale of the file's type
    std::string csvPath;           // --csv; standard output when empty
    int channels = 0;              // --channels of a headerless file
    int sampleRate = 0;            // --rate of a headerless file
    int threads = 0;               // --threads; 0: one a core
    bool quiet = false;            // no progress line
    bool help = false;
};

// Parses the words after "spectrum"; false with a message in *error.
bool parseSpectrumOptions(int argc, char** argv, SpectrumOptions* o, std::string* error);
// The options, in the order --help lists them.
const CommandLine<SpectrumOptions>& spectrumCommandLine();
std::string spectrumUsage();
// Runs the export; the exit code (0, 1 for a file that cannot be read or
// written, 2 for a bad command line).
int runSpectrumExport(int argc, char** argv);
