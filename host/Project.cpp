/*
 * Stores a host's setup and the plug-in's settings in a project file and brings them back. A file
 * is a magic, a version, the length and text of the host part, then the length and bytes of the
 * settings, with numbers in little-endian order. read() passes the bytes to decode(), which checks
 * each length before using it; write() encodes and replaces the file in one step. capture() fills
 * Contents from a running host, and apply() puts the host part into the options the command line
 * left open.
 */
#include "host/Project.h"

#include <unistd.h>

#include <QAbstractButton>
#include <QWidget>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "abi/EditorMessages.h"
#include "host/Host.h"
#include "host/HostOptions.h"
#include "platform/WindowMessage.h"
#include "support/FileAccess.h"

namespace project {

namespace {

// Magic, version and one length. Both versions have a length at byte 12, so a file of this size
// lets decode() read up to there without another check.
constexpr size_t kHeaderBytes = 16;

// Lowest byte first, whatever the machine's own order: 258 is stored as 2, 1, 0, 0.
void putLe32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

uint32_t getLe32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The host part holds one setting per line, so a newline inside a value would break it in two. The
// backslash is doubled to keep the two cases apart when read back.
std::string escape(const std::string& value) {
    std::string out;
    for (char c : value) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

// Undoes escape() and takes nothing else: a backslash at the very end, or before any character but
// a backslash or n, makes the value invalid.
bool unescape(const std::string& value, std::string* out) {
    out->clear();
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\') {
            *out += value[i];
            continue;
        }
        if (++i == value.size()) return false;
        if (value[i] == '\\')
            *out += '\\';
        else if (value[i] == 'n')
            *out += '\n';
        else
            return false;
    }
    return true;
}

// Takes a decimal number within lo..hi, both included, and leaves *out alone on failure. Text
// after the digits fails, as in 48k, and so does an empty value.
bool toInt(const std::string& s, long lo, long hi, int* out) {
    if (s.empty() || s.size() > 12) return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(s.c_str(), &end, 10);
    if (*end || errno || v < lo || v > hi) return false;
    *out = int(v);
    return true;
}

// One "key=value" line of the host part into h; false when a known key has
// a value it cannot take.
bool takeLine(const std::string& line, HostSettings* h, std::string* why) {
    // The first = divides the line, so a value may hold more of them: source=a=b gives the value
    // a=b.
    const size_t eq = line.find('=');
    if (eq == std::string::npos || eq == 0) {
        *why = "is a damaged project file: a line of its host settings is not key=value";
        return false;
    }
    // The value is unescaped before the key is looked at, so even a key that would be skipped must
    // be well escaped. If a key comes twice, the later line wins.
    const std::string key = line.substr(0, eq);
    std::string value;
    if (!unescape(line.substr(eq + 1), &value)) {
        *why = "is a damaged project file: its " + key + " setting is badly escaped";
        return false;
    }
    bool ok = true;
    if (key == "source") {
        // Parsed only to see whether it is valid; the text itself is kept, and apply() parses it
        // again into the real options.
        HostOptions scratch;
        ok = value.find('\0') == std::string::npos && parseSource(value, &scratch);
        if (ok) h->source = value;
    } else if (key == "connect") {
        std::vector<std::string> ports;
        std::string unused;
        // An empty list is valid and means no ports.
        ok = value.empty() ||
             (value.find('\0') == std::string::npos && parseConnect(value, &ports, &unused));
        if (ok) h->connect = value;
    } else if (key == "inputs") {
        ok = toInt(value, 0, 8, &h->inputs);
    } else if (key == "rate") {
        ok = toInt(value, 1, 1000000, &h->sampleRate);
    } else if (key == "block") {
        ok = toInt(value, 1, 1 << 20, &h->blockFrames);
    } else if (key == "pin-format") {
        ok = parsePinFormat(value, &h->pinFlags, &h->pinLength);
    } else if (key == "log-scale") {
        ok = value == "0" || value == "1";
        if (ok) h->logScale = value == "1";
    }  // other keys: written by a later trhost, skipped
    if (!ok)
        *why = "is a damaged project file: its " + key + " setting \"" + value + "\" is invalid";
    return ok;
}

bool takeHostPart(const uint8_t* p, size_t n, HostSettings* h, std::string* why) {
    const std::string text(reinterpret_cast<const char*>(p), n);
    // A newline at the end is what the loop below relies on: find() then always hits, and end + 1
    // never wraps round. An empty host part is fine and leaves the defaults.
    if (!text.empty() && text.back() != '\n') {
        *why = "is a damaged project file: its host settings end in the middle of a line";
        return false;
    }
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        if (!takeLine(text.substr(start, end - start), h, why)) return false;
        start = end + 1;
    }
    return true;
}

// Like the other reasons, this starts with "is", because read() puts the path in front.
std::string damaged(const char* what, size_t want, size_t have) {
    return "is a damaged project file: it should hold " + std::to_string(want) + " bytes of " +
           what + ", it holds " + std::to_string(have);
}

// The first bytes of path when it holds any; "" when it is empty or missing.
// False with *error when it cannot be read.
bool readHead(const std::string& path, std::vector<uint8_t>* head, bool* missing,
              std::string* error) {
    head->clear();
    *missing = false;
    trw::FileStatus status;
    const int fd = trw::openRegular(path, trw::OpenMode::kRead, false, &status);
    if (fd < 0) {
        // A missing file is a success with an empty head, so write() can create it; other failures
        // to open are errors.
        if (status.error == trw::FileError::kCannotOpen && status.sysError == ENOENT) {
            *missing = true;
            return true;
        }
        *error = trw::describeFileStatus(status, path);
        return false;
    }
    head->resize(sizeof kMagic);
    const ssize_t n = ::read(fd, head->data(), head->size());
    // Kept before close(), which may change errno.
    const int readError = errno;
    ::close(fd);
    if (n < 0) {
        *error = "cannot read " + path + ": " + std::strerror(readError);
        return false;
    }
    // A file shorter than the magic gives a shorter head, which write() refuses unless it is
    // empty.
    head->resize(size_t(n));
    return true;
}

}  // namespace

// Writes kVersion whatever c.version says, so a project read in the older form is saved in the
// current one.
std::vector<uint8_t> encode(const Contents& c) {
    const HostSettings& h = c.host;
    std::string text;
    auto line = [&](const char* key, const std::string& value) {
        text += key;
        text += '=';
        text += escape(value);
        text += '\n';
    };
    line("source", h.source);
    // An empty connect list, like a pin format without a text, gets no line; on reading, the
    // default stands for it.
    if (!h.connect.empty()) line("connect", h.connect);
    line("inputs", std::to_string(h.inputs));
    line("rate", std::to_string(h.sampleRate));
    line("block", std::to_string(h.blockFrames));
    const std::string pins = pinFormatText(h.pinFlags, h.pinLength, h.blockFrames);
    if (!pins.empty()) line("pin-format", pins);
    line("log-scale", h.logScale ? "1" : "0");

    std::vector<uint8_t> out(kMagic, kMagic + sizeof kMagic);
    putLe32(out, kVersion);
    // Counts the text after escaping, newlines included: the line inputs=2 adds 9 bytes.
    putLe32(out, uint32_t(text.size()));
    out.insert(out.end(), text.begin(), text.end());
    putLe32(out, uint32_t(c.settings.size()));
    out.insert(out.end(), c.settings.begin(), c.settings.end());
    return out;
}

bool decode(const uint8_t* bytes, size_t size, Contents* out, std::string* why) {
    *out = Contents{};
    if (size == 0) return true;  // a new project
    // The size is tested first, so that neither the compare nor the reads of version and length go
    // past the end.
    if (size < kHeaderBytes || std::memcmp(bytes, kMagic, sizeof kMagic) != 0) {
        *why = "is not a trhost project file; it is left as it is";
        return false;
    }
    const uint32_t version = getLe32(bytes + 8);
    size_t at = 12;
    // Filled apart from *out and moved there only when every check has passed, so a damaged file
    // leaves *out at its defaults.
    Contents c;
    c.version = version;
    if (version == 2) {
        const uint32_t hostBytes = getLe32(bytes + at);
        at += 4;
        if (hostBytes > kMaxHostBytes) {
            *why = "is a damaged project file: its host settings claim " +
                   std::to_string(hostBytes) + " bytes";
            return false;
        }
        // The order of the tests keeps the subtraction from wrapping. In a file of 100 bytes 84
        // remain at byte 16: a host part of 82 leaves 2, too few for the 4 of the next length, and
        // is refused.
        if (hostBytes > size - at || size - at - hostBytes < 4) {
            *why = damaged("host settings and settings length", size_t(hostBytes) + 4, size - at);
            return false;
        }
        if (!takeHostPart(bytes + at, hostBytes, &c.host, why)) return false;
        c.hasHost = true;
        at += hostBytes;
    } else if (version != 1) {
        *why = "is a project file of version " + std::to_string(version) +
               ", this trhost reads versions 1 and 2";
        return false;
    }
    // Version 1 comes here with at still 12, version 2 just past its host text; in both cases four
    // bytes are known to be there.
    const uint32_t length = getLe32(bytes + at);
    at += 4;
    // The settings must fill the rest exactly, so bytes after them are refused as well as missing
    // ones.
    if (length > kMaxSettingsBytes || size - at != length) {
        *why = damaged("settings", length, size - at);
        return false;
    }
    c.settings.assign(bytes + at, bytes + size);
    *out = std::move(c);
    return true;
}

bool read(const std::string& path, Contents* out, std::string* error) {
    *out = Contents{};
    trw::FileStatus status;
    FILE* f = trw::openRegularStream(path, trw::OpenMode::kRead, false, &status);
    if (!f) {
        // A path with no file yet reads as an empty project, just as an empty file does in
        // decode().
        if (status.error == trw::FileError::kCannotOpen && status.sysError == ENOENT)
            return true;  // a new project
        *error = trw::describeFileStatus(status, path);
        return false;
    }
    const int64_t length = trw::fileLength(f);
    // Only the head of a file too long to be a project is read, to tell
    // "not a project" from "damaged".
    const size_t want = size_t(std::min<int64_t>(length, int64_t(kMaxFileBytes) + 1));
    // One byte more than the limit is enough to show that a file is too long. The lower bound asks
    // for a header's worth even if the reported length is smaller.
    std::vector<uint8_t> bytes(want < kHeaderBytes ? kHeaderBytes : want);
    const size_t n = std::fread(bytes.data(), 1, bytes.size(), f);
    const bool failed = std::ferror(f);
    const int readError = errno;
    std::fclose(f);
    if (failed) {
        *error = "cannot read " + path + ": " + std::strerror(readError);
        return false;
    }
    // What was really read counts from here on, not the length asked for earlier.
    bytes.resize(n);
    std::string why;
    if (n > kMaxFileBytes) {
        const bool isProject = std::memcmp(bytes.data(), kMagic, sizeof kMagic) == 0;
        why = isProject ? "is a damaged project file: it is longer than any project"
                        : "is not a trhost project file; it is left as it is";
    } else if (decode(bytes.data(), bytes.size(), out, &why)) {
        return true;
    }
    *error = path + " " + why;
    return false;
}

// Overwrites only a project, an empty file or nothing at all, so a mistyped path does not cost the
// user another file.
bool write(const std::string& path, const Contents& contents, std::string* error) {
    std::vector<uint8_t> head;
    bool missing = false;
    if (!readHead(path, &head, &missing, error)) return false;
    if (!head.empty() &&
        (head.size() < sizeof kMagic || std::memcmp(head.data(), kMagic, sizeof kMagic) != 0)) {
        *error = path + " is not a trhost project file; it is left as it is";
        return false;
    }
    const std::vector<uint8_t> bytes = encode(contents);
    // Written beside the project and renamed over it: a failed write leaves
    // the old project whole.
    std::string tmp;
    trw::FileStatus status;
    const int fd = trw::createTemporaryBeside(path, &tmp, &status);
    if (fd < 0) {
        *error = trw::describeFileStatus(status, path);
        return false;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        // write() may take only part of the bytes, so the loop goes on from done; a call broken
        // off by a signal is repeated.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    // The data is forced to disk before the rename, so that after a crash the project's name does
    // not lead to a file with its contents missing.
    const bool written = done == bytes.size() && ::fsync(fd) == 0;
    const int writeError = errno;
    // A failing close() counts as a failed write too. The message uses the earlier errno if
    // writing failed, else the one close() has set.
    if (::close(fd) != 0 || !written) {
        *error = "cannot write " + tmp + ": " + std::strerror(written ? errno : writeError);
        std::remove(tmp.c_str());
        return false;
    }
    status = trw::replaceFile(tmp, path);
    if (!status.ok()) {
        *error = "cannot replace " + path + ": " + std::strerror(status.sysError);
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

void apply(const Contents& c, HostOptions* o) {
    // A new project or one of version 1 has no host part, and the options stay as they are.
    if (!c.hasHost) return;
    const HostSettings& h = c.host;
    // Both were checked when the file was read.
    if (!o->gave("--source")) parseSource(h.source, o);
    if (!o->gave("--connect")) {
        std::string unused;
        // Cleared even when the project names no ports, so that its empty list replaces what the
        // options held.
        o->connectPorts.clear();
        if (!h.connect.empty()) parseConnect(h.connect, &o->connectPorts, &unused);
    }
    if (!o->gave("--inputs")) o->inputs = h.inputs;
    if (!o->gave("--rate")) o->sampleRate = h.sampleRate;
    if (!o->gave("--block")) o->blockFrames = h.blockFrames;
    // Flags and length go together, as one option sets both. The log scale is not an option and is
    // restored through the editor instead.
    if (!o->gave("--pin-format")) {
        o->pinFlags = h.pinFlags;
        o->pinLength = h.pinLength;
    }
}

Contents capture(Host& host) {
    Contents c;
    c.version = kVersion;
    c.hasHost = true;
    const HostOptions& o = host.options();
    c.host.source = sourceText(o);
    // Ports a and b become "a,b", the form parseConnect gets back in apply().
    for (const std::string& port : o.connectPorts)
        c.host.connect += (c.host.connect.empty() ? "" : ",") + port;
    c.host.inputs = host.inputCount();
    c.host.sampleRate = o.sampleRate;
    c.host.blockFrames = o.blockFrames;
    // The pins as the plug-in last set them; a format the command line
    // cannot name keeps the host's own.
    const PinBuffer& pin = host.pinFormat(0);
    // An empty text means the format has no name on the command line; saved as it is, it could not
    // be written as a pin-format line.
    const bool nameable = !pinFormatText(pin.flags, pin.length, o.blockFrames).empty();
    c.host.pinFlags = nameable ? pin.flags : o.pinFlags;
    // The length is saved only for vector pins and is 0 for others.
    c.host.pinLength = nameable ? (pin.flags & kPinVector ? pin.length : 0) : o.pinLength;
    // With an effect loaded the editor's own box tells the scale, otherwise the value the host
    // holds for a closed one.
    c.host.logScale = host.effect() ? editorLogScale(host.editor()) : host.closedLogScale();
    // Has to run before settings() is read, so that the project gets the present state.
    host.saveSettings();
    c.settings = host.settings();
    return c;
}

// The box is found by its control number, used as the object name. No editor or no such box reads
// as off.
bool editorLogScale(QWidget* editor) {
    auto* box =
        editor ? editor->findChild<QAbstractButton*>(QString::number(editor_controls::kLogScale))
               : nullptr;
    return box && box->isChecked();
}

void restoreEditorLogScale(QWidget* editor, bool on) {
    if (editor)
        platform::sendWindowMessage(editor, editor_messages::kSetFrequencyScale, on ? 1 : 0, 0);
}

}  // namespace project
