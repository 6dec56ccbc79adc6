// trhost info: what a sample file holds and where its data lies, read by
// the core's own layout reader, with the sizes its header stores beside the
// ones used, and the state of its peak file. No window, no plug-in.
//
// Read-only unless --build-peaks is given: then the peak file is built as
// the editor builds it when it opens the file (beside the file, or in the
// user's cache folder when it cannot go there).
#pragma once

#include <string>

#include "host/OptionTable.h"

struct InfoOptions {
    std::string path;
    int channels = 0;         // --channels of a headerless file; 0: not given
    int sampleRate = 0;       // --rate of a headerless file; 0: not given
    bool json = false;        // one JSON object instead of lines for a person
    bool buildPeaks = false;  // build the peak file when it is not current
    bool quiet = false;       // no progress line while building
    bool help = false;
};

// Parses the words after "info"; false with a message in *error.
bool parseInfoOptions(int argc, char** argv, InfoOptions* o, std::string* error);
// The options, in the order --help lists them.
const CommandLine<InfoOptions>& infoCommandLine();
std::string infoUsage();
// Runs trhost info; the exit code (0; 1 for a file that cannot be read or
// a peak file that cannot be built; 2 for a bad command line).
int runFileInfo(int argc, char** argv);
