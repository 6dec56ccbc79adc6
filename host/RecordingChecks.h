// The checks of a recording's target and of the file it left, shared by the
// recording run (host/Recording.h) and the session that records
// (host/RecordingSession.h). They read files and create and change nothing;
// any thread.
#pragma once

#include <cstdint>
#include <string>

struct HostOptions;

// What keeps the recording options and the file from working (folder, file
// kind, permissions, what --append would mix), in one line with the exit
// code it deserves; empty (and 0) when they can work. Creates and changes
// nothing.
std::string recordingProblem(const HostOptions& options, int* exitCode);

// Checks the recording options and the file against what the recording
// needs (folder, file kind, permissions, what --append would mix); prints one
// line and returns the exit code when they cannot work, 0 when they can.
// Creates and changes nothing.
int checkRecording(const HostOptions& options);

// What a WAV file's own header says against its length: the "data" chunk's
// size (found by reading the chunks) must reach the end of the file and the
// RIFF size must be the length less 8. Empty when they agree; *dataOffset is
// then the first data byte.
std::string wavSizeProblem(const std::string& path, int64_t* dataOffset);

// Bytes a stored sample takes for a file name's extension (0 when unknown).
int storedSampleBytes(const std::string& path);

// The length of the file at path in bytes; -1 when it cannot be read.
int64_t fileSize(const std::string& path);
