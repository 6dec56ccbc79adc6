/*
 * Runs the `trhost cache` command and prints what is known of a file that libsndfile decodes, both
 * on top of the decode cache's own functions. runCacheCommand parses its arguments against the
 * option table, then takes one path: clear, set a limit, or list. runDecodedInfo probes a file,
 * looks up or builds its cache entry and prints the result as text or JSON. Results go to stdout
 * and errors to stderr, and the return values serve as exit codes, apart from the -1 of
 * runDecodedInfo.
 */
#include "host/CacheCommand.h"

#include <sndfile.h>

#include <cinttypes>
#include <cstdio>
#include <ctime>

#include "host/HostOptions.h"
#include "recording/DecodeCache.h"
#include "support/FileAccess.h"

namespace {

// --limit is only stored as text here; runCacheCommand turns it into a number, so a malformed size
// gets its own message there.
const Option<CacheOptions> kCacheOptions[] = {
    {.name = "--list",
     .take = turnOn<&CacheOptions::list>,
     .help = "a line an entry, least recently opened first (the default)"},
    {.name = "--clear",
     .take = turnOn<&CacheOptions::clear>,
     .help = "remove every entry no editor shows"},
    {.name = "--limit",
     .argument = "SIZE",
     .take = keepText<&CacheOptions::limit>,
     .help = "keep the cache within SIZE bytes (K, M, G, T: binary units)\n"
             "from now on; the least recently opened entries go first"},
    helpOption<CacheOptions>(),
};

const CommandLine<CacheOptions> kCacheCommandLine{kCacheOptions, nullptr};

// The unit is chosen before rounding: 1610612736 bytes give "1.5 GiB", while one byte below 1 GiB
// still prints as "1024.0 MiB". Below 1 MiB the count is exact.
std::string bytesText(int64_t bytes) {
    char text[64];
    if (bytes >= (int64_t(1) << 30))
        std::snprintf(text, sizeof text, "%.1f GiB", double(bytes) / double(int64_t(1) << 30));
    else if (bytes >= (int64_t(1) << 20))
        std::snprintf(text, sizeof text, "%.1f MiB", double(bytes) / double(1 << 20));
    else
        std::snprintf(text, sizeof text, "%" PRId64 " bytes", bytes);
    return text;
}

// Takes nanoseconds since the epoch and drops the fraction of a second; zero or less means no
// known time and gives "-".
std::string timeText(int64_t ns) {
    if (ns <= 0) return "-";
    const time_t t = time_t(ns / 1000000000);
    struct tm local;
    char text[32];
    // After a strftime that returns 0 the buffer's contents are undefined, so text may be used
    // only when both calls succeed.
    if (!localtime_r(&t, &local) || !std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local))
        return "-";
    return text;
}

void printList() {
    const std::vector<trw::CacheEntry> list = trw::listDecoded();
    int64_t total = 0;
    for (const trw::CacheEntry& e : list) total += e.bytes;
    const int64_t limit = trw::decodeCacheLimit();
    std::printf("cache folder: %s\n", trw::decodeCacheFolder().c_str());
    std::printf("entries: %zu, %s of a limit of %s\n", list.size(), bytesText(total).c_str(),
                bytesText(limit).c_str());
    // An empty cache still gets its folder and totals, but no column heading.
    if (list.empty()) return;
    std::printf("%-8s %-6s %14s  %-19s  %s\n", "state", "shown", "bytes", "last opened", "source");
    // The field widths repeat those of the heading and must change with them. The source comes
    // last because a path of any length would push later columns out of line.
    for (const trw::CacheEntry& e : list)
        std::printf("%-8s %-6s %14" PRId64 "  %-19s  %s\n", trw::cacheStateName(e.state),
                    e.inUse ? "yes" : "no", e.bytes, timeText(e.openedNs).c_str(),
                    e.source.empty() ? "(no description)" : e.source.c_str());
}

// libsndfile's name of a format word's container or encoding.
std::string sfName(int format, int mask) {
    SF_FORMAT_INFO info{};
    info.format = format & mask;
    // This command needs no open file, hence the null handle, and returns 0 on success. The mask
    // picks the half of the word to name: 0x170002 (FLAC, 16-bit) becomes 0x170000 with the type
    // mask and 0x0002 with the subtype mask.
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) != 0 || !info.name)
        return "unknown";
    return info.name;
}

// Every format without a case of its own is described as 64-bit floats, so a further cache format
// needs a case here.
const char* cacheTypeText(int format) {
    switch (format) {
        case trw::kFormatI16:
            return "16-bit integers (.i16)";
        case trw::kFormatI32:
            return "32-bit integers (.i32)";
        case trw::kFormatF32:
            return "32-bit floats (.f32)";
        default:
            return "64-bit floats (.f64)";
    }
}

std::string jsonText(const std::string& s) {
    std::string out = "\"";
    // The bytes are read as unsigned: as negative chars, those from 0x80 up would pass the test
    // for control characters and be escaped.
    for (const unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

}  // namespace

const CommandLine<CacheOptions>& cacheCommandLine() {
    return kCacheCommandLine;
}

std::string cacheUsage() {
    return "usage: trhost cache [--list | --clear | --limit SIZE]\n"
           "The decode cache: files the editor cannot read as they are but libsndfile\n"
           "decodes (FLAC, Ogg, MP3, AIFF, W64, RF64, CAF, ...) are decoded once into\n"
           "it, with their peak files. An entry is current while its source keeps the\n"
           "size and time it was decoded from, else stale (decoded again at its next\n"
           "open). An entry an editor shows is never removed.\n"
           "\n" +
           optionHelp(kCacheCommandLine.options);
}

// Returns 2 for a mistake on the command line, 1 when the limit cannot be stored, and 0 otherwise.
int runCacheCommand(int argc, char** argv) {
    CacheOptions o;
    std::string error;
    if (!parseCommandLine(kCacheCommandLine, argc, argv, 0, &o, &error)) {
        std::fprintf(stderr, "trhost: %s (see trhost cache --help)\n", error.c_str());
        return 2;
    }
    if (o.help) {
        std::fputs(cacheUsage().c_str(), stdout);
        return 0;
    }
    // Each choice counts as 0 or 1, so --list with --clear makes 2 and is refused before anything
    // is removed.
    if (int(o.list) + int(o.clear) + int(!o.limit.empty()) > 1) {
        std::fprintf(stderr,
                     "trhost: cache takes one of --list, --clear and --limit (see trhost cache "
                     "--help)\n");
        return 2;
    }
    if (o.clear) {
        int kept = 0;
        const int removed = trw::clearDecoded(&kept);
        std::printf("removed %d %s", removed, removed == 1 ? "entry" : "entries");
        if (kept > 0) std::printf("; kept %d shown by an editor", kept);
        std::printf("\n");
        return 0;
    }
    if (!o.limit.empty()) {
        int64_t bytes = 0;
        if (!trw::parseByteSize(o.limit, &bytes)) {
            std::fprintf(stderr,
                         "trhost: --limit takes a size in bytes, with K, M, G or T after it "
                         "(see trhost cache --help)\n");
            return 2;
        }
        // The limit is stored before anything is evicted: if that fails, the command ends with the
        // entries untouched.
        const trw::FileStatus set = trw::setDecodeCacheLimit(bytes);
        if (!set.ok()) {
            std::fprintf(stderr, "trhost: %s\n",
                         trw::describeFileStatus(set, trw::decodeCacheSettingsPath()).c_str());
            return 1;
        }
        const int removed = trw::evictDecoded(bytes, {});
        std::printf("limit: %" PRId64 " bytes (%s), kept in %s; %d %s removed\n", bytes,
                    bytesText(bytes).c_str(), trw::decodeCacheSettingsPath().c_str(), removed,
                    removed == 1 ? "entry" : "entries");
        return 0;
    }
    // Reached with --list or with no option at all, so the list flag itself matters only in the
    // count above.
    printList();
    return 0;
}

// Returns -1, printing nothing, when the probe does not accept the file, which leaves the answer
// to the caller; 1 when decoding fails, 0 once the description is printed.
int runDecodedInfo(const std::string& path, bool json, bool buildPeaks) {
    trw::DecodeSource source;
    std::string why;
    if (!trw::probeDecodeSource(path, &source, &why)) return -1;
    trw::CacheEntry entry = trw::lookupDecoded(source);
    bool decoded = false;
    if (buildPeaks) {
        bool stopped = false;
        std::string failedPath;
        const trw::FileStatus status =
            trw::decodeToCache(source, nullptr, &entry, &stopped, &failedPath);
        if (!status.ok()) {
            const std::string reason = trw::decodeFailureReason(source, status, failedPath);
            std::fprintf(stderr, "trhost: %s cannot be decoded: %s\n", path.c_str(),
                         reason.c_str());
            return 1;
        }
        decoded = true;
        // Looked up afresh so that the paths and size printed below describe the entry as it is
        // after decoding. Its path is also needed by the eviction that follows, which applies the
        // limit to the grown cache.
        entry = trw::lookupDecoded(source);
        trw::evictDecoded(trw::decodeCacheLimit(), entry.dataPath);
    }
    const std::string container = sfName(source.sfFormat, SF_FORMAT_TYPEMASK);
    const std::string encoding = sfName(source.sfFormat, SF_FORMAT_SUBMASK);
    // Divided as doubles to keep the fraction: 66150 frames at 44100 Hz are 1.5 seconds.
    const double seconds = double(source.frames) / double(source.sampleRate);
    // "decoded" tells that this run did the work, as opposed to an entry found current.
    const char* state = decoded ? "decoded" : trw::cacheStateName(entry.state);
    if (json) {
        // Text from outside goes through jsonText, which brings its own quotes; only the state, a
        // fixed word, is quoted in the format string.
        std::printf(
            "{\"path\": %s, \"format\": \"decoded\", \"container\": %s, \"encoding\": %s, "
            "\"channels\": %d, \"sample_rate\": %d, \"frames\": %" PRId64
            ", \"duration_seconds\": %.6f, \"file_bytes\": %" PRId64
            ", \"viewable\": true, \"cache\": {\"state\": \"%s\", \"path\": %s, \"peak_path\": %s, "
            "\"format\": %s, \"bytes\": %" PRId64 "}}\n",
            jsonText(path).c_str(), jsonText(container).c_str(), jsonText(encoding).c_str(),
            source.channels, source.sampleRate, source.frames, seconds, source.size, state,
            jsonText(entry.dataPath).c_str(), jsonText(entry.peakPath).c_str(),
            jsonText(cacheTypeText(source.cacheFormat)).c_str(), entry.bytes);
        return 0;
    }
    std::printf("file:          %s\n", path.c_str());
    std::printf("format:        %s, %s (decoded by libsndfile)\n", container.c_str(),
                encoding.c_str());
    std::printf("channels:      %d\n", source.channels);
    std::printf("sample rate:   %d Hz\n", source.sampleRate);
    std::printf("frames:        %" PRId64 " (as libsndfile reports them)\n", source.frames);
    std::printf("duration:      %.3f s\n", seconds);
    std::printf("file size:     %" PRId64 " bytes\n", source.size);
    std::printf("editor:        opens it through the decode cache, as %s\n",
                cacheTypeText(source.cacheFormat));
    // A decode that succeeded in this run is reported as current, whatever state the second lookup
    // gave.
    switch (decoded ? trw::CacheState::kCurrent : entry.state) {
        case trw::CacheState::kCurrent:
            std::printf("cache entry:   %s: %s, %" PRId64 " bytes with its peak file\n", state,
                        entry.dataPath.c_str(), entry.bytes);
            break;
        case trw::CacheState::kStale:
            std::printf(
                "cache entry:   stale: %s; the editor decodes the file again when it opens it "
                "(or: trhost info --build-peaks)\n",
                entry.dataPath.c_str());
            break;
        // Covers every state but current and stale. The path names where an entry would go, and is
        // empty when there is no cache folder.
        default:
            std::printf(
                "cache entry:   none: %s would hold it; the editor decodes the file when it "
                "opens it (or: trhost info --build-peaks)\n",
                entry.dataPath.empty() ? "(no cache folder)" : entry.dataPath.c_str());
    }
    return 0;
}
