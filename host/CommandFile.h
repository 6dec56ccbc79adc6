// The sample file a trhost command names (spectrum, spectrogram, stats):
// opened for reading as a regular file, its layout read from its header
// or, for a headerless file, from --channels and --rate, and one record a
// channel, every record reading the one stream. A file the viewer does not
// read in place but libsndfile decodes (FLAC, Ogg, AIFF, CAF, ...) is read
// from its entry in the decode cache, as the editor shows it: a current
// entry as it is, else decoded into it first.
//
// One thread; the records point into the object, which neither copies nor
// moves.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "recording/ChannelRecord.h"
#include "recording/FileLayout.h"

struct CommandFile {
    CommandFile() = default;
    CommandFile(const CommandFile&) = delete;
    CommandFile& operator=(const CommandFile&) = delete;
    ~CommandFile() {
        if (stream) std::fclose(stream);
    }
    FILE* stream = nullptr;
    trw::FileLayout layout;
    std::vector<trw::ChannelRecord> records;
};

// Opens path for a command: channels and sampleRate are a headerless
// file's options (0 where not given; a WAV file or a decoded one names its
// own). showProgress: a decode shows its progress line on standard error.
// 0 when the file is open with a record for each of its channels (fftSize
// set in each); else the exit status (1 for the file, 2 for options it
// does not take), its one line written to standard error.
int openCommandFile(const std::string& path, int channels, int sampleRate, int fftSize,
                    bool showProgress, CommandFile* file);

// Whether path's extension names a type libsndfile knows (.flac, .ogg,
// .aiff, ...): a file of that name that does not decode is told so with
// libsndfile's reason rather than as a name of no sample type.
bool hasDecodableExtension(const std::string& path);
