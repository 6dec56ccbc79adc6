// trhost's recording run: hands the plug-in a settings stream that names the
// file, connects the pins, starts, feeds the generated signal from a
// processing thread, stops, and checks that the file is complete.
#pragma once

#include <string>

class Host;
struct HostOptions;

// Runs the recording with the Qt event loop on this thread; returns the
// process exit code (0 when the file holds every block fed).
int runRecording(Host& host, const HostOptions& options);

// Bytes a stored sample takes for a file name's extension (0 when unknown).
int storedSampleBytes(const std::string& path);
