#include "recording/FileViewer.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <numeric>
#include <type_traits>

#include "platform/FileLock.h"
#include "support/Trace.h"

namespace trw {
namespace {

int64_t lengthOf(FILE* f) {
    struct stat st;
    if (!f || fstat(fileno(f), &st) != 0) return 0;
    return int64_t(st.st_size);
}

// Integers compare exactly, so their extremes may be gathered in any order;
// floats keep each channel's frames in order (a NaN or a signed zero then
// lands as it always did).
template <class T>
constexpr bool kExactOrderFree = std::is_integral_v<T>;

// Lanes of an integer pass: whole frames that fill whole 16-byte vectors.
template <class T, int C>
constexpr int kLanes = std::lcm(C, int(16 / sizeof(T)));

// Extremes of every channel over frames [0, frames) of a chunk (frames >= 1),
// in the stored type. With C channels known at compile time (1..8) the
// accumulators live in registers and the loops over them vectorise; C = 0
// takes the count at run time, one channel after the other.
template <class T, int C>
inline void chunkExtremes(const uint8_t* data, int frames, int channels, T* mx, T* mn) {
    if constexpr (C == 0) {
        const size_t frameBytes = size_t(channels) * sizeof(T);
        for (int k = 0; k < channels; ++k) {
            const uint8_t* p = data + size_t(k) * sizeof(T);
            T hi, lo;
            std::memcpy(&hi, p, sizeof(T));
            lo = hi;
            for (int j = 1; j < frames; ++j) {
                T v;
                std::memcpy(&v, p + size_t(j) * frameBytes, sizeof(T));
                hi = v > hi ? v : hi;
                lo = v < lo ? v : lo;
            }
            mx[k] = hi;
            mn[k] = lo;
        }
    } else if constexpr (kExactOrderFree<T>) {
        // Lane i follows channel i % C over every kLanes / C-th frame.
        constexpr int W = kLanes<T, C>;
        constexpr int step = W / C;
        T first[C];
        std::memcpy(first, data, sizeof first);
        T hi[W], lo[W];
        for (int i = 0; i < W; ++i) hi[i] = lo[i] = first[i % C];
        int j = 0;
        for (; j + step <= frames; j += step) {
            T v[W];
            std::memcpy(v, data + size_t(j) * C * sizeof(T), sizeof v);
            for (int i = 0; i < W; ++i) {
                hi[i] = v[i] > hi[i] ? v[i] : hi[i];
                lo[i] = v[i] < lo[i] ? v[i] : lo[i];
            }
        }
        for (; j < frames; ++j) {
            T v[C];
            std::memcpy(v, data + size_t(j) * C * sizeof(T), sizeof v);
            for (int k = 0; k < C; ++k) {
                hi[k] = v[k] > hi[k] ? v[k] : hi[k];
                lo[k] = v[k] < lo[k] ? v[k] : lo[k];
            }
        }
        for (int k = 0; k < C; ++k) {
            T a = hi[k], b = lo[k];
            for (int i = k + C; i < W; i += C) {
                a = hi[i] > a ? hi[i] : a;
                b = lo[i] < b ? lo[i] : b;
            }
            mx[k] = a;
            mn[k] = b;
        }
    } else {
        T hi[C], lo[C];
        std::memcpy(hi, data, sizeof hi);
        std::memcpy(lo, data, sizeof lo);
        for (int j = 1; j < frames; ++j) {
            T v[C];
            std::memcpy(v, data + size_t(j) * C * sizeof(T), sizeof v);
            for (int k = 0; k < C; ++k) {
                hi[k] = v[k] > hi[k] ? v[k] : hi[k];
                lo[k] = v[k] < lo[k] ? v[k] : lo[k];
            }
        }
        std::memcpy(mx, hi, sizeof hi);
        std::memcpy(mn, lo, sizeof lo);
    }
}

// The whole loader loop for one stored type and C channels (0: any count).
template <class T, int C>
struct PeakScan {
    int channels;
    bool minFirst;
    std::vector<double>& channelMax;
    std::vector<double>& channelMin;
    double& overallMax;
    double& overallMin;
    bool firstFrame = true;
    // Room for one chunk's extremes when the count is known at run time only.
    std::vector<T> wideMax = std::vector<T>(C == 0 ? size_t(channels) : 0);
    std::vector<T> wideMin = std::vector<T>(C == 0 ? size_t(channels) : 0);

    // Folds a chunk and writes its entry (a min/max pair per channel).
    void chunk(const uint8_t* data, int frames, uint8_t* entry) {
        const int n = C > 0 ? C : channels;
        T fixedMax[C > 0 ? C : 1], fixedMin[C > 0 ? C : 1];
        T* mx = C > 0 ? fixedMax : wideMax.data();
        T* mn = C > 0 ? fixedMin : wideMin.data();
        chunkExtremes<T, C>(data, frames, n, mx, mn);
        for (int k = 0; k < n; ++k) {
            T* pair = reinterpret_cast<T*>(entry) + 2 * k;
            std::memcpy(pair, minFirst ? &mn[k] : &mx[k], sizeof(T));
            std::memcpy(pair + 1, minFirst ? &mx[k] : &mn[k], sizeof(T));
        }
        if (firstFrame) {
            // The first frame of the file starts the overall extremes and
            // the first channel's; the other channels start from 0 and leave
            // that frame out.
            firstFrame = false;
            T v0;
            std::memcpy(&v0, data, sizeof(T));
            overallMax = overallMin = double(v0);
            channelMax[0] = channelMin[0] = double(v0);
            if (frames < 2) return;
            chunkExtremes<T, C>(data + size_t(n) * sizeof(T), frames - 1, n, mx, mn);
        }
        for (int k = 0; k < n; ++k) {
            const double hi = double(mx[k]), lo = double(mn[k]);
            if (hi > channelMax[size_t(k)]) channelMax[size_t(k)] = hi;
            if (lo < channelMin[size_t(k)]) channelMin[size_t(k)] = lo;
            if (hi > overallMax) overallMax = hi;
            if (lo < overallMin) overallMin = lo;
        }
    }
};

template <class T, int C>
int runScan(FILE* in, FILE* peaks, int64_t dataBytes, int64_t dataStart, int64_t dataEnd,
            int channels, bool minFirst, std::vector<double>& channelMax,
            std::vector<double>& channelMin, double& overallMax, double& overallMin,
            LoadProgress* progress) {
    const int frameBytes = int(sizeof(T)) * (C > 0 ? C : channels);
    const int chunkBytes = frameBytes * kPeakFramesPerEntry;
    const int entryBytes = 2 * frameBytes;
    std::vector<uint8_t> chunk(static_cast<size_t>(chunkBytes));
    std::vector<uint8_t> entries(size_t(entryBytes) * kPeakFramesPerEntry);
    PeakScan<T, C> scan{channels, minFirst, channelMax, channelMin, overallMax, overallMin};
    int waiting = 0;
    int64_t done = 0;
    int lastPercent = -1;
    const int64_t span = dataEnd - dataStart + 1;
    // The position at which the next whole percentage begins: one compare a
    // chunk instead of a division.
    int64_t nextReport = 0;
    bool last = false;
    while (!last) {
        int64_t want = chunkBytes;
        if (done + want >= dataBytes) {
            want = dataBytes - done;
            last = true;
        }
        // The loader is the stream's only user while it runs.
        const size_t got = want > 0 ? std::fread(chunk.data(), 1, size_t(want), in) : 0;
        if (int64_t(got) < want) last = true;
        done += int64_t(got);
        const int64_t position = dataStart + done;
        if (progress && position < dataEnd && span > 0 && position >= nextReport) {
            // Only a new whole percentage is worth a message.
            const int percent = int(position * 100 / span);
            if (percent != lastPercent) {
                lastPercent = percent;
                progress->loadProgress(position);
            }
            // The least position whose percentage passes this one.
            nextReport = (int64_t(percent + 1) * span + 99) / 100;
        }
        const int frames = int(got) / frameBytes;
        if (frames > 0) {
            scan.chunk(chunk.data(), frames, entries.data() + size_t(waiting) * size_t(entryBytes));
            ++waiting;
        }
        if (waiting == kPeakFramesPerEntry || (last && waiting > 0)) {
            std::fwrite(entries.data(), 1, size_t(waiting) * size_t(entryBytes), peaks);
            waiting = 0;
        }
    }
    return 1;
}

// Picks the loop made for the channel count.
template <class T>
int runScan(FILE* in, FILE* peaks, int64_t dataBytes, int64_t dataStart, int64_t dataEnd,
            int channels, bool minFirst, std::vector<double>& channelMax,
            std::vector<double>& channelMin, double& overallMax, double& overallMin,
            LoadProgress* progress) {
    auto run = [&](auto count) {
        return runScan<T, decltype(count)::value>(in, peaks, dataBytes, dataStart, dataEnd,
                                                  channels, minFirst, channelMax, channelMin,
                                                  overallMax, overallMin, progress);
    };
    switch (channels) {
        case 1:
            return run(std::integral_constant<int, 1>{});
        case 2:
            return run(std::integral_constant<int, 2>{});
        case 3:
            return run(std::integral_constant<int, 3>{});
        case 4:
            return run(std::integral_constant<int, 4>{});
        case 5:
            return run(std::integral_constant<int, 5>{});
        case 6:
            return run(std::integral_constant<int, 6>{});
        case 7:
            return run(std::integral_constant<int, 7>{});
        case 8:
            return run(std::integral_constant<int, 8>{});
        default:
            return run(std::integral_constant<int, 0>{});
    }
}

}  // namespace

int64_t wavDataBytes(const WavInfo& info, int64_t fileLength) {
    const int64_t available = fileLength - int64_t(info.dataOffset);
    if (available <= 0) return 0;
    int64_t size = info.dataSize;
    if (info.dataSize == 0 || info.dataSize == kWavUnknownSize || size > available) {
        size = available;
        if (info.blockAlign > 0) size -= size % info.blockAlign;
    }
    return size;
}

FileViewer::FileViewer(FileSideState& s, ViewerHost& h) : state(s), host(h) {}

FileViewer::~FileViewer() {
    closeStreams();
}

bool FileViewer::isUsableFile(const std::string& path, const FileSpec* spec) const {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    const int64_t length = lengthOf(f);
    const int format = spec ? spec->format : formatFromName(path);
    bool usable = false;
    if (format == kFormatWav) {
        WavInfo info{};
        usable = readWavHeader(f, &info) == 1 && int64_t(info.dataOffset) < length &&
                 wavDataBytes(info, length) > 0;
    } else {
        usable = length > 0;
    }
    std::fclose(f);
    return usable;
}

bool FileViewer::openForView(const std::string& path, const FileSpec* spec, int fftSize, int window,
                             double overlap, bool fitToData) {
    return load(path, spec, fftSize, window, overlap, fitToData, false);
}

bool FileViewer::addForView(const std::string& path, const FileSpec* spec, int fftSize, int window,
                            double overlap) {
    return load(path, spec, fftSize, window, overlap, false, true);
}

bool FileViewer::load(const std::string& path, const FileSpec* given, int fftSize, int window,
                      double overlap, bool fitToData, bool add) {
    FileSpec spec = given ? *given : FileSpec{1, 44100, formatFromName(path), 0};
    if (!add && state.fileState == kViewing) closeView();
    if (state.fileState == kRecording) host.closeRecordingForView();
    if (!add && state.fileState != kIdle) {
        closeView();
        return false;
    }
    if (add && state.fileState != kViewing) return false;

    // A failed add keeps the record of the file shown.
    const ChannelRecord previous = state.record;
    auto fail = [&] {
        if (!add)
            closeView();
        else
            state.record = previous;
        return false;
    };
    if (!isUsableFile(path, &spec)) {
        host.resetViews();
        return fail();
    }
    const std::string peakPath = peakPathFor(path);
    const int format = formatFromName(path);
    if (format < 1 || path.size() >= kPathField || peakPath.size() >= kPathField) return fail();

    int64_t keepPosition = 0, keepSelectionEnd = 0;
    if (add) host.firstStripCursor(&keepPosition, &keepSelectionEnd);
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return fail();
    platform::lockShared(f);
    streamBuffers.emplace_back(kReadBufferBytes);
    setvbuf(f, streamBuffers.back().data(), _IOFBF, kReadBufferBytes);
    openStreams.push_back(f);
    if (!add) state.fileState = kViewing;
    viewFile = f;
    ChannelRecord& r = state.record;
    clearRecord(r);
    viewFormat = spec.format;
    r.format = spec.format;
    r.fftSize = fftSize;
    setRecordPath(r.peakPath, peakPath);
    setRecordPath(r.path, path);
    r.file = viewFile;
    r.position = keepPosition;
    r.selectionEnd = keepSelectionEnd;

    const int64_t length = lengthOf(f);
    int64_t lastFrame = 0;
    auto tooMany = [&](int channels) {
        if (add && shownChannels_ + channels > 8) {
            host.showWarning("Unable to handle more than\n8 channels.");
            return true;
        }
        if (!add && channels > 8) {
            host.showWarning("Unable to open files with\nmore than 8 channels");
            return true;
        }
        return false;
    };
    if (spec.format == kFormatWav) {
        auto* header = new WavInfo{};
        headers.push_back(header);
        if (readWavHeader(f, header) != 1) return fail();
        if (tooMany(header->channels)) return fail();
        viewWavInfo = *header;
        const int64_t dataBytes = wavDataBytes(*header, length);
        r.sampleRate = int32_t(header->sampleRate);
        r.dataStart = header->dataOffset;
        r.dataEnd = r.dataStart + dataBytes - 1;
        r.waveFormat = header;
        r.fileChannels = header->channels;
        const int64_t frame = bytesPerFrame(r);
        const int bits = header->bitsPerSample;
        lastFrame =
            (bits == 8 || bits == 16 || bits == 32) && frame > 0 ? dataBytes / frame - 1 : 0;
    } else {
        const int channels = spec.channels > 0 ? spec.channels : 1;
        if (tooMany(channels)) return fail();
        r.fileChannels = channels;
        r.sampleRate = spec.sampleRate > 0 ? spec.sampleRate : 44100;
        r.waveFormat = nullptr;
        r.dataStart = 0;
        r.dataEnd = length - 1;
        const int64_t frame = bytesPerFrame(r);
        lastFrame = frame > 0 ? length / frame - 1 : 0;
    }
    r.lastFrame = lastFrame;
    if (!add) {
        r.viewStart = 0;
        r.viewStartExact = 0;
        r.viewEnd = lastFrame;
        r.viewEndExact = double(lastFrame);
    }
    double top = 0, bottom = 0;
    if (fitToData) {
        top = defaultTop;
        bottom = defaultBottom;
    } else {
        host.firstStripRange(&top, &bottom);
    }
    r.ampTop = top;
    r.ampBottom = bottom;
    r.maxFrequency = r.sampleRate * 0.5;
    r.minFrequency = 0;
    r.maxDb = 6;
    r.minDb = -150;

    const double keptMax = state.overallMax, keptMin = state.overallMin;
    if (add && r.sampleRate != shownRate_) {
        host.showWarning("Unable to add files with\ndifferent sample rates.");
        return fail();
    }

    channelMax.clear();
    channelMin.clear();
    host.runLoadDialog();

    const bool extremes = !channelMax.empty() && !channelMin.empty();
    if (add) {
        state.overallMax = std::max(keptMax, state.overallMax);
        state.overallMin = std::min(keptMin, state.overallMin);
        if (r.fileChannels < 1 || r.dataEnd < 1 || lastFrame < 1 || !extremes) return fail();
        host.showAddedFile(r, channelMax, channelMin, window, overlap);
        shownChannels_ += r.fileChannels;
    } else {
        if (state.overallMax == state.overallMin) {
            // A constant file: a range around its value, top above bottom
            // for negative values too.
            const double v = state.overallMax;
            state.overallMax = v > 0 ? 1.25 * v : v < 0 ? 0.8 * v : 1;
            state.overallMin = v > 0 ? 0.8 * v : v < 0 ? 1.25 * v : -1;
        }
        if (fitToData) {
            r.ampTop = state.overallMax;
            r.ampBottom = state.overallMin;
        } else if (host.firstStripRange(&top, &bottom)) {
            r.ampTop = top;
            r.ampBottom = bottom;
        }
        if (r.fileChannels < 1 || r.dataEnd < 1 || !extremes) return fail();
        host.showOpenedFile(r, channelMax, channelMin, window, overlap);
        shownChannels_ = r.fileChannels;
        shownRate_ = r.sampleRate;
    }
    channelMax.clear();
    channelMin.clear();
    std::memset(state.currentPath, 0, sizeof state.currentPath);
    setRecordPath(state.currentPath, path);
    state.currentSpec = spec;
    return true;
}

int FileViewer::buildPeakFile(LoadProgress* progress) {
    if (state.fileState != kViewing) return 0;
    ChannelRecord& r = state.record;
    FILE* peaks = std::fopen(r.peakPath, "wb");
    if (!peaks) return 0;
    std::vector<char> peakBuffer(256 * 1024);
    setvbuf(peaks, peakBuffer.data(), _IOFBF, peakBuffer.size());

    const bool wav = r.format == kFormatWav;
    const int bits = wav && r.waveFormat ? r.waveFormat->bitsPerSample : 0;
    const bool processed = (wav && (bits == 8 || bits == 16 || bits == 32)) ||
                           (r.format >= kFormatRaw && r.format <= kFormatF64);
    const int channels = r.fileChannels;
    if (processed && channels > 0 && viewFile) {
        channelMax.assign(size_t(channels), 0.0);
        channelMin.assign(size_t(channels), 0.0);
        fseeko(viewFile, wav ? int64_t(r.waveFormat->dataOffset) : r.dataStart, SEEK_SET);
        if (progress) progress->loadStarted(r.dataStart, r.dataEnd);
        state.overallMax = state.overallMin = 0;
        const int64_t dataBytes = r.dataEnd - r.dataStart + 1;
        const bool minFirst = peakPairMinFirst(r.format);
        auto run = [&](auto tag) {
            using T = decltype(tag);
            runScan<T>(viewFile, peaks, dataBytes, r.dataStart, r.dataEnd, channels, minFirst,
                       channelMax, channelMin, state.overallMax, state.overallMin, progress);
        };
        switch (readTypeOf(r.format, r.waveFormat)) {
            case SampleType::U8:
                run(uint8_t{});
                break;
            case SampleType::I16:
                run(int16_t{});
                break;
            case SampleType::I32:
                run(int32_t{});
                break;
            case SampleType::F32:
                run(float{});
                break;
            case SampleType::F64:
                run(double{});
                break;
        }
    }
    std::fclose(peaks);
    r.peakFile = std::fopen(r.peakPath, "rb");
    if (r.peakFile) openStreams.push_back(r.peakFile);
    return 1;
}

void FileViewer::closeStreams() {
    for (FILE* f : openStreams) std::fclose(f);
    openStreams.clear();
    streamBuffers.clear();
    for (WavInfo* h : headers) delete h;
    headers.clear();
}

int FileViewer::closeView() {
    if (state.fileState != kViewing) return 0;
    closeStreams();
    viewFile = nullptr;
    viewFormat = 0;
    viewWavInfo = WavInfo{};
    clearRecord(state.record);
    channelMax.clear();
    channelMin.clear();
    shownChannels_ = 0;
    shownRate_ = 0;
    state.fileState = kIdle;
    host.resetViews();
    host.redrawViews();
    return 1;
}

}  // namespace trw
