// trhost's recording run: checks the target (host/RecordingChecks.h), then
// records through a RecordingSession (host/RecordingSession.h) until the
// source or the time ends or the user stops it (the editor's close box,
// SIGINT, SIGTERM), with a start line, a progress line on a terminal and a
// closing line.
#pragma once

class Host;
struct HostOptions;

// Runs the recording with the Qt event loop on this thread; returns the
// process exit code (0 when the file holds every block fed). closeAtEnd:
// trhost ends with the take, so the plug-in is closed with it instead of
// opening the take for viewing (RecordingSession::stop). closeWhenWhole:
// closed so as well when the file holds every block fed; otherwise the
// take is opened for viewing, which tells of a failed write.
int runRecording(Host& host, const HostOptions& options, bool closeAtEnd = false,
                 bool closeWhenWhole = false);
