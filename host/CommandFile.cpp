/*
 * Opens the file a command names and hands back its layout, one record per channel and the one
 * stream those records read. openCommandFile opens the stream first, then lets the name's format
 * choose a path: readLayout on the file itself, or openDecoded, which swaps the stream for the
 * cache entry's data and then goes through readLayout too. Both paths fill the same CommandFile,
 * whose destructor closes whichever stream it holds at the end, also after an early return. A
 * refusal writes its line to standard error and returns a nonzero exit status.
 */
#include "host/CommandFile.h"

#include <algorithm>

#include "host/ProgressLine.h"
#include "recording/DecodeCache.h"
#include "recording/PeakBuilder.h"
#include "recording/SampleFormat.h"
#include "support/FileAccess.h"

namespace {

// The decode's bytes as the terminal progress line counts them.
class DecodeReport {
public:
    virtual void begin(int64_t total) = 0;
    virtual void progress(int64_t done) = 0;
    virtual bool stopRequested() = 0;

protected:
    ~DecodeReport() = default;
};

// Turns the decode's byte positions into a count from zero, which is what the progress line takes.
// Both ends of the range are inclusive: bytes 44 to 1043 make a total of 1000, and position 544 is
// reported as 500.
class DecodeLine : public trw::LoadProgress {
public:
    explicit DecodeLine(bool show) : line_(show, "decoding") {}
    void loadStarted(int64_t firstByte, int64_t lastByte) override {
        first_ = firstByte;
        total_ = lastByte - firstByte + 1;
        line_.begin(total_);
    }
    void loadProgress(int64_t position) override { line_.progress(position - first_); }
    // The decode reports no end of its own.
    void finished() { line_.progress(total_); }

private:
    ProgressLine<DecodeReport> line_;
    int64_t first_ = 0;
    int64_t total_ = 0;
};

// Only prints; the caller returns exit status 2 itself.
void refuseNames(const std::string& path) {
    std::fprintf(stderr,
                 "trhost: --channels and --rate are for headerless files; %s names its own\n",
                 path.c_str());
}

// The layout of the open stream, the file at path, and a record a channel.
int readLayout(const std::string& path, int format, const trw::FileSpec& spec, CommandFile* file) {
    // A reference into *file, not a local: the records filled below keep a pointer to its WAV
    // part, so it has to live as long as they do.
    trw::FileLayout& layout = file->layout;
    trw::FileStatus status = trw::readFileLayout(fileno(file->stream), format, &spec, &layout);
    // Checked before the records are made, so the vector below is never sized by a count above
    // kMaxChannels.
    if (status.ok() && layout.channels > trw::kMaxChannels)
        status = trw::FileStatus::fail(trw::FileError::kTooManyChannels);
    if (!status.ok()) {
        std::fprintf(stderr, "trhost: %s\n", trw::describeFileStatus(status, path).c_str());
        return 1;
    }
    file->records.assign(size_t(layout.channels), trw::ChannelRecord{});
    for (int c = 0; c < layout.channels; ++c) {
        trw::ChannelRecord& r = file->records[size_t(c)];
        r.format = layout.format;
        r.file = file->stream;
        trw::setRecordPath(r.path, path);  // for traces; too long a path stays empty
        r.fileChannels = layout.channels;
        r.channelIndex = c;
        r.sampleRate = layout.sampleRate;
        r.dataStart = layout.dataStart;
        // The last data byte itself, not the one after it: data starting at 44 with 1000 bytes
        // ends at 1043.
        r.dataEnd = layout.dataStart + layout.dataBytes - 1;
        // Points into file->layout, which is why a CommandFile must stay where it is. A headerless
        // format has no such part and gets null.
        r.waveFormat = format == trw::kFormatWav ? &layout.wav : nullptr;
        r.lastFrame = r.viewEnd = layout.lastFrame;
    }
    return 0;
}

// Reads source's samples from its cache entry, decoding them into it first
// when the entry is not current. The refusals are the editor's.
int openDecoded(const std::string& path, const trw::DecodeSource& source, bool showProgress,
                CommandFile* file) {
    // A current entry skips the decode. Otherwise decodeToCache is handed the same entry, and the
    // code below reads the data path, channels, rate and format from it in both cases.
    trw::CacheEntry entry = trw::lookupDecoded(source);
    if (entry.state != trw::CacheState::kCurrent) {
        bool stopped = false;
        std::string failedPath;
        trw::FileStatus status;
        {
            DecodeLine line(showProgress);
            status = trw::decodeToCache(source, &line, &entry, &stopped, &failedPath);
            if (status.ok()) line.finished();
        }
        if (!status.ok()) {
            const std::string reason = trw::decodeFailureReason(source, status, failedPath);
            std::fprintf(stderr, "trhost: %s cannot be decoded: %s\n", path.c_str(),
                         reason.c_str());
            return 1;
        }
    }
    trw::touchDecoded(entry);
    // The source's stream gives way to the cache entry's. The assignment follows at once, so the
    // destructor does not close the old stream again; after a failed open it finds null and does
    // nothing.
    std::fclose(file->stream);
    trw::FileStatus status;
    file->stream = trw::openRegularStream(entry.dataPath, trw::OpenMode::kRead, false, &status);
    if (!file->stream) {
        std::fprintf(stderr, "trhost: %s cannot be decoded: %s\n", path.c_str(),
                     trw::describeFileStatus(status, entry.dataPath).c_str());
        return 1;
    }
    // The entry supplies what a header or the options would, so its data passes through the same
    // readLayout as a file opened directly.
    const trw::FileSpec spec{entry.channels, entry.sampleRate, entry.format, 0};
    if (const int code = readLayout(entry.dataPath, entry.format, spec, file)) return code;
    // Left until the entry is open and its layout read; its path goes along with the limit.
    trw::evictDecoded(trw::decodeCacheLimit(), entry.dataPath);
    return 0;
}

}  // namespace

// Compares what follows the last dot, with ASCII capitals lowered, so "a.FLAC" is looked up as
// "flac". A dot in a folder name does not count: in "/a.b/take" the dot at 2 lies before the slash
// at 4, so there is no extension.
bool hasDecodableExtension(const std::string& path) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    std::string ext = path.substr(dot + 1);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    const std::vector<std::string> known = trw::decodableExtensions();
    // The binary search relies on decodableExtensions giving its list in sorted order.
    return std::binary_search(known.begin(), known.end(), ext);
}

int openCommandFile(const std::string& path, int channels, int sampleRate, int fftSize,
                    bool showProgress, CommandFile* file) {
    trw::FileStatus status;
    file->stream = trw::openRegularStream(path, trw::OpenMode::kRead, false, &status);
    if (!file->stream) {
        std::fprintf(stderr, "trhost: %s\n", trw::describeFileStatus(status, path).c_str());
        return 1;
    }
    const int format = trw::formatFromName(path);
    int code = 0;
    // The viewer's own readers first, as the editor's open has it: headerless
    // files, and the WAV files they read. Everything else libsndfile decodes.
    trw::DecodeSource source;
    std::string why;
    if (format >= trw::kFormatRaw && format <= trw::kFormatF64) {
        // An option of 0 was not given; one channel and the default rate stand in for it.
        const trw::FileSpec spec{channels > 0 ? channels : 1,
                                 sampleRate > 0 ? sampleRate : trw::kDefaultSampleRate, format, 0};
        code = readLayout(path, format, spec, file);
    } else if (format == trw::kFormatWav) {
        if (channels > 0 || sampleRate > 0) {
            refuseNames(path);
            return 2;
        }
        const trw::FileSpec spec{1, trw::kDefaultSampleRate, format, 0};
        trw::FileLayout layout;
        // Tried on a local layout, so file->layout is filled once, by whichever branch below is
        // taken.
        const bool direct =
            trw::readFileLayout(fileno(file->stream), format, &spec, &layout).ok() &&
            trw::readableFormat(layout.format, layout.wav);
        // A WAV file libsndfile does not decode either keeps its reader's reason.
        if (!direct && trw::probeDecodeSource(path, &source, &why))
            code = openDecoded(path, source, showProgress, file);
        else
            code = readLayout(path, format, spec, file);
    } else if (trw::probeDecodeSource(path, &source, &why)) {
        if (channels > 0 || sampleRate > 0) {
            refuseNames(path);
            return 2;
        }
        code = openDecoded(path, source, showProgress, file);
    } else if (hasDecodableExtension(path)) {
        std::fprintf(stderr, "trhost: %s cannot be decoded: %s\n", path.c_str(), why.c_str());
        return 1;
    } else {
        std::fprintf(
            stderr, "trhost: %s\n",
            trw::describeFileStatus(trw::FileStatus::fail(trw::FileError::kBadName), path).c_str());
        return 1;
    }
    if (code != 0) return code;
    // Set here for both paths, since readLayout is not told the size.
    for (trw::ChannelRecord& r : file->records) r.fftSize = fftSize;
    return 0;
}
