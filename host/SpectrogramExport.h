// trhost spectrogram: the spectrogram of one channel over a range of a
// sample file, as a PNG picture (the editor's colour map, frequency up,
// time along) or as CSV (a row per analysis frame: its first frame, then
// the level in dB of every bin), by the core's own code. No window, no
// plug-in.
#pragma once

#include <cstdint>
#include <string>

#include "host/OptionTable.h"

struct SpectrogramOptions {
    std::string path;
    int64_t start = -1, end = -1;  // --range START:END (frames)
    int channel = 0;               // --channel, from 0
    int window = 2;                // --window: none hamming hann bartlett blackman
    int fftSize = 4096;            // --fft
    double overlap = 0.5;          // --overlap 25, 50 or 75 (percent)
    int width = 1024;              // --size WxH of the picture
    int height = 512;
    std::string pngPath;  // --png
    std::string csvPath;  // --csv
    int channels = 0;     // --channels of a headerless file
    int sampleRate = 0;   // --rate of a headerless file
    bool quiet = false;
    bool dbfs = false;  // 0 dB at the file type's full scale
    bool help = false;
};

// Parses the words after "spectrogram"; false with a message in *error.
bool parseSpectrogramOptions(int argc, char** argv, SpectrogramOptions* o, std::string* error);
// The options, in the order --help lists them.
const CommandLine<SpectrogramOptions>& spectrogramCommandLine();
std::string spectrogramUsage();
// Runs the export; the exit code (0, 1 for a file that cannot be read or
// written, 2 for a bad command line).
int runSpectrogramExport(int argc, char** argv);
