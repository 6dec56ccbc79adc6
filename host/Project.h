// trhost's project file: the host's own settings and the plug-in's settings
// stream in one file.
//
// Layout, little-endian:
//   0      8  "TRHPROJ\0"
//   8      4  version
//   version 1 (still read, never written):
//   12     4  S, the settings stream's length
//   16     S  the settings stream; the file ends there
//   version 2:
//   12     4  H, the host part's length (at most kMaxHostBytes)
//   16     H  the host part: "key=value\n" lines (source, connect, inputs, rate,
//             block, pin-format, log-scale); '\' and a line break in a value
//             are written "\\" and "\n"; keys this trhost does not know are
//             skipped
//   16+H   4  S, the settings stream's length (at most kMaxSettingsBytes)
//   20+H   S  the settings stream; the file ends there
//
// The host part also keeps the editor's LogScale choice: the plug-in's
// settings stream has a fixed layout without it, and the editor applies it
// only to a spectrum it shows, so the host sets it again once the project's
// file is shown (restoreEditorLogScale).
//
// A file that is not empty and does not start with the magic is never read
// as a project and never written over.
//
// Threads: the Qt thread (the editor parts); the file functions any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class Host;
class QWidget;
struct HostOptions;

namespace project {

constexpr char kMagic[8] = {'T', 'R', 'H', 'P', 'R', 'O', 'J', '\0'};
constexpr uint32_t kVersion = 2;
constexpr size_t kMaxHostBytes = 64 * 1024;
constexpr size_t kMaxSettingsBytes = 64 * 1024;
// No project is longer: a longer file is refused before it is read.
constexpr size_t kMaxFileBytes = 20 + kMaxHostBytes + kMaxSettingsBytes;

// What the host part holds (HostOptions' names and defaults).
struct HostSettings {
    std::string source = "tone";  // as --source takes it
    int inputs = 2;
    int sampleRate = 44100;
    int blockFrames = 512;
    int32_t pinFlags = 2;  // play buffers
    int32_t pinLength = 0;
    bool logScale = false;
    std::string connect;  // as --connect takes it; empty: none
};

struct Contents {
    uint32_t version = 0;  // as read: 0 for a new project (no file, or an empty one)
    bool hasHost = false;  // false for version 1, which holds the stream alone
    HostSettings host;
    std::vector<uint8_t> settings;
};

// The bytes of a version-2 file.
std::vector<uint8_t> encode(const Contents& contents);
// Reads the bytes of a project file; false with the reason in *why (a
// phrase that follows the file's name: "is not a trhost project file").
bool decode(const uint8_t* bytes, size_t size, Contents* out, std::string* why);

// Reads path. A missing or empty file is a new project (version 0, true).
// False with one line in *error for anything else that is not a project.
bool read(const std::string& path, Contents* out, std::string* error);
// Writes contents as version 2 through a new file beside path, renamed over
// it. Refuses (false, one line) when path holds a file that is not a project.
bool write(const std::string& path, const Contents& contents, std::string* error);

// Takes the project's host part into options, except the settings the
// command line gave explicitly (HostOptions::given), which win.
void apply(const Contents& contents, HostOptions* options);
// The project as the host stands now: its current source, inputs, rate,
// block and pin format, the editor's LogScale choice and the plug-in's
// settings stream (the plug-in is asked to store it).
Contents capture(Host& host);

// The editor's LogScale box; false without an editor or box.
bool editorLogScale(QWidget* editor);
// Sets the editor's LogScale the way its spectrum menu does, so that the
// box and the shown spectrum agree. The editor ignores it while it shows
// no file; call it once the file is shown.
void restoreEditorLogScale(QWidget* editor, bool on);

}  // namespace project
