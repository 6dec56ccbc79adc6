// trhost's recording run: checks the target before anything is shown, then
// records through a RecordingSession (host/RecordingSession.h) until the
// source or the time ends or the user stops it (the editor's close box,
// SIGINT, SIGTERM), with a start line, a progress line on a terminal and a
// closing line.
#pragma once

#include <cstdint>
#include <string>

class Host;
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

// Runs the recording with the Qt event loop on this thread; returns the
// process exit code (0 when the file holds every block fed). closeAtEnd:
// trhost ends with the take, so the plug-in is closed with it instead of
// opening the take for viewing (RecordingSession::stop).
int runRecording(Host& host, const HostOptions& options, bool closeAtEnd = false);

// What a WAV file's own header says against its length: the "data" chunk's
// size (found by reading the chunks) must reach the end of the file and the
// RIFF size must be the length less 8. Empty when they agree; *dataOffset is
// then the first data byte.
std::string wavSizeProblem(const std::string& path, int64_t* dataOffset);

// Bytes a stored sample takes for a file name's extension (0 when unknown).
int storedSampleBytes(const std::string& path);
