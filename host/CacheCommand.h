// trhost cache: the decode cache's entries listed, cleared, or its size
// limit set; and what trhost info tells of a file that opens through the
// cache. No window, no plug-in.
#pragma once

#include <string>

#include "host/OptionTable.h"

struct CacheOptions {
    bool list = false;
    bool clear = false;
    std::string limit;  // --limit SIZE as given; empty: not given
    bool help = false;
};

const CommandLine<CacheOptions>& cacheCommandLine();
std::string cacheUsage();
// Runs trhost cache; the exit code (0; 1 when the cache cannot be changed;
// 2 for a bad command line).
int runCacheCommand(int argc, char** argv);

// trhost info of a file the viewer does not read but libsndfile decodes:
// the source as libsndfile reports it and its cache entry's state (with
// buildPeaks, decoded into the cache first). The exit code, or -1 when
// libsndfile does not open path either (info then tells the file's own
// reason).
int runDecodedInfo(const std::string& path, bool json, bool buildPeaks);
