// trhost stats: the figures of a range of a sample file, every channel
// (peak with its frame, minimum, maximum, RMS, DC offset, crest factor,
// clipped samples, the peak and RMS levels in dB), as a table or one JSON
// object, by the core's own streamed fold. No window, no plug-in.
#pragma once

#include <cstdint>
#include <string>

#include "host/OptionTable.h"

struct StatsOptions {
    std::string path;
    int64_t start = -1, end = -1;  // --range START:END (frames, END included)
    bool json = false;             // one JSON object instead of a table
    bool dbfs = false;             // 0 dB at the full scale of the file's type
    int channels = 0;              // --channels of a headerless file
    int sampleRate = 0;            // --rate of a headerless file
    bool quiet = false;            // no progress line
    bool help = false;
};

// Parses the words after "stats"; false with a message in *error.
bool parseStatsOptions(int argc, char** argv, StatsOptions* o, std::string* error);
// The options, in the order --help lists them.
const CommandLine<StatsOptions>& statsCommandLine();
std::string statsUsage();
// Runs trhost stats; the exit code (0, 1 for a file that cannot be read or
// a range that holds none of its frames, 2 for a bad command line).
int runStatsExport(int argc, char** argv);
