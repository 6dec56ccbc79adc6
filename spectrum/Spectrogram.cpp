#include "spectrum/Spectrogram.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "support/FileAccess.h"
#include "support/Geometry.h"

namespace trw {
namespace {

constexpr float kNoLevel = std::numeric_limits<float>::quiet_NaN();

// ceil(a / b) for b > 0.
int64_t ceilDiv(int64_t a, int64_t b) {
    return a >= 0 ? (a + b - 1) / b : -((-a) / b);
}

int32_t clampBin(double k, int32_t last) {
    if (!(k >= 0)) return 0;
    if (k >= double(last)) return last;
    return int32_t(k);
}

}  // namespace

int spectrogramColourIndex(double level, double minDb, double maxDb) {
    if (!(level > minDb) || !(maxDb > minDb)) return 0;
    if (level >= maxDb) return 255;
    const double x = (level - minDb) / (maxDb - minDb) * 256.0;
    return std::min(255, int(x));
}

uint32_t spectrogramColour(double level, double minDb, double maxDb) {
    const auto& c = kViridis[size_t(spectrogramColourIndex(level, minDb, maxDb))];
    return platform::rgb(c[0], c[1], c[2]);
}

int64_t SpectrogramTime::columnOf(int64_t frame) const {
    const double x = pxPerFrame * (double(frame) - viewStartExact);
    constexpr double kFar = 1e15;
    if (!(x > -kFar)) return int64_t(-kFar);
    if (x > kFar) return int64_t(kFar);
    return int64_t(x);
}

int64_t SpectrogramTime::firstFrame(int c) const {
    if (!(pxPerFrame > 0)) return 0;
    const double guess = std::floor(viewStartExact + double(c) / pxPerFrame);
    int64_t f = guess > 0 ? int64_t(guess) : 0;
    while (f > 0 && columnOf(f - 1) >= c) --f;
    while (columnOf(f) < c) ++f;
    return f;
}

double SpectrogramTime::centre(int c) const {
    return pxPerFrame > 0 ? viewStartExact + (double(c) + 0.5) / pxPerFrame : viewStartExact;
}

double spectrogramRowFrequency(int i, int rows, double minF, double maxF, bool logScale) {
    if (rows <= 0) return minF;
    const double t = (double(rows - 1 - i) + 0.5) / rows;
    if (logScale && minF > 0 && maxF > 0) return minF * std::pow(maxF / minF, t);
    return minF + (maxF - minF) * t;
}

SpectrogramRows SpectrogramRows::of(double minF, double maxF, bool logScale, int rows, int n,
                                    int rate) {
    SpectrogramRows out;
    if (rows <= 0 || n <= 0 || rate <= 0 || !(maxF > minF)) return out;
    if (logScale && !(minF > 0)) minF = double(rate) / n;
    if (!(maxF > minF)) return out;
    const double perHz = double(n) / rate;
    const int32_t last = n / 2;
    out.lo.resize(size_t(rows));
    out.hi.resize(size_t(rows));
    auto edge = [&](int j) {  // the frequency of the lower edge of row j from the bottom
        const double t = double(j) / rows;
        return logScale ? minF * std::pow(maxF / minF, t) : minF + (maxF - minF) * t;
    };
    for (int j = 0; j < rows; ++j) {
        const double lowBins = edge(j) * perHz, highBins = edge(j + 1) * perHz;
        int32_t lo = clampBin(std::ceil(lowBins), last);
        int32_t hi = j + 1 == rows ? clampBin(std::floor(highBins), last)
                                   : clampBin(std::ceil(highBins) - 1, last);
        if (lo > hi || std::ceil(lowBins) > last) {
            const double mid =
                spectrogramRowFrequency(rows - 1 - j, rows, minF, maxF, logScale) * perHz;
            lo = hi = clampBin(std::round(mid), last);
        }
        out.lo[size_t(rows - 1 - j)] = lo;
        out.hi[size_t(rows - 1 - j)] = hi;
    }
    return out;
}

double SpectrogramSettings::referenceDb() const {
    return reference == reference ? reference : fullScaleDb(fftSize);
}

bool SpectrogramSettings::sameAnalysis(const SpectrogramSettings& o) const {
    return fftSize == o.fftSize && windowType == o.windowType && overlap == o.overlap &&
           minFrequency == o.minFrequency && maxFrequency == o.maxFrequency &&
           logScale == o.logScale && rows == o.rows && referenceDb() == o.referenceDb() &&
           level == o.level && origin == o.origin;
}

std::string decimationCaption(int d) {
    if (d <= 1) return {};
    const int tens = d % 100;
    const char* suffix = "th";
    if (tens < 11 || tens > 13) {
        if (d % 10 == 1) suffix = "st";
        if (d % 10 == 2) suffix = "nd";
        if (d % 10 == 3) suffix = "rd";
    }
    return "every " + std::to_string(d) + suffix + " frame";
}

int64_t spectrogramFrames(const ChannelRecord& r, int64_t validEnd) {
    const int64_t fb = bytesPerFrame(r);
    if (fb <= 0) return 0;
    const int64_t end = dataReadEnd(r, validEnd);
    return end > r.dataStart ? (end - r.dataStart) / fb : 0;
}

void SpectrogramModel::clear() {
    cache_.clear();
    rawBytes_ = 0;
    file_ = nullptr;
    channel_ = -1;
}

bool SpectrogramModel::keepsFor(const ChannelRecord& r, const SpectrogramSettings& s) const {
    return file_ == r.file && channel_ == r.channelIndex && dataStart_ == r.dataStart &&
           format_ == r.format && path_ == r.path && settings_.sameAnalysis(s);
}

bool SpectrogramModel::transform(const ChannelRecord& r, int64_t k, int64_t validEnd,
                                 float* levels) {
    const int n = engine_.size();
    const int64_t fb = bytesPerFrame(r);
    const int64_t first = settings_.origin + k * hop_;
    const int64_t startByte = first * fb;
    if (FftEngine::gathersFrames(r)) {
        // Frames are read a chunk at a time: frames that overlap, and the
        // frames of the next columns, come from bytes already read.
        const ChannelLayout layout = channelLayoutOf(r);
        const int64_t want = int64_t(n) * fb;
        const int64_t offset = r.dataStart + startByte;
        if (offset < rawStart_ || offset + want > rawStart_ + rawBytes_) {
            // Frames a step apart that do not overlap are read one by one.
            const int64_t chunk = hop_ * step_ >= n ? want : std::max(want, kReadChunk / fb * fb);
            rawBytes_ = 0;
            if (!raw_.reserve(chunk)) return false;
            rawStart_ = offset;
            rawBytes_ =
                engine_.readFrames(r, startByte, chunk, dataReadEnd(r, validEnd), raw_.data());
        }
        const int64_t got = std::clamp<int64_t>(rawStart_ + rawBytes_ - offset, 0, want);
        engine_.gatherFrom(raw_.data() + (offset - rawStart_), got, layout,
                           engine_.useWindow(settings_.windowType));
    } else {
        engine_.readAnalysisFrame(r, startByte, dataReadEnd(r, validEnd));
        engine_.applyWindow(settings_.windowType);
    }
    readError_ = engine_.readError();
    engine_.forwardFft();
    const std::complex<double>* out = engine_.transform();
    const int rows = rows_.count();
    for (int i = 0; i < rows; ++i) {
        double m2 = 0;
        const int32_t hi = rows_.hi[size_t(i)];
        for (int32_t b = rows_.lo[size_t(i)]; b <= hi; ++b) {
            const double re = out[b].real(), im = out[b].imag();
            const double v = re * re + im * im;
            m2 = v > m2 ? v : m2;
        }
        double m = std::sqrt(m2);
        if (std::isinf(m)) {
            // The sum of squares overflowed: the exact magnitudes, an
            // infinite one read as the largest finite.
            m = 0;
            for (int32_t b = rows_.lo[size_t(i)]; b <= hi; ++b)
                m = std::max(m, std::hypot(out[b].real(), out[b].imag()));
            m = std::min(m, std::numeric_limits<double>::max());
        }
        levels[i] = float(spectrogramLevel(m, reference_));
    }
    return readError_ == 0;
}

const float* SpectrogramModel::levelsOf(const ChannelRecord& r, int64_t k, int64_t validEnd,
                                        int64_t budget, SpectrogramPicture* out) {
    auto it = cache_.find(k);
    if (it == cache_.end()) {
        if (out->framesComputed >= budget) {
            out->complete = false;
            return nullptr;
        }
        Kept kept;
        kept.levels.resize(size_t(rows_.count()));
        const bool read = transform(r, k, validEnd, kept.levels.data());
        ++out->framesComputed;
        // A frame whose read failed is shown empty and read again next time.
        if (!read) return nullptr;
        it = cache_.emplace(k, std::move(kept)).first;
    }
    if (it->second.stamp != stamp_) {
        it->second.stamp = stamp_;
        ++out->framesUsed;
    }
    return it->second.levels.data();
}

bool SpectrogramModel::frameLevels(const ChannelRecord& r, const SpectrogramSettings& s, int64_t k,
                                   int64_t validEnd, float* levels) {
    if (!prepare(r, s) || rows_.count() == 0) return false;
    const int64_t frames = spectrogramFrames(r, validEnd);
    if (k < 0 || settings_.origin + k * hop_ + s.fftSize > frames) return false;
    SpectrogramPicture unused;
    const float* v = levelsOf(r, k, validEnd, std::numeric_limits<int64_t>::max(), &unused);
    if (!v) return false;
    std::memcpy(levels, v, sizeof(float) * size_t(rows_.count()));
    return true;
}

bool SpectrogramModel::prepare(const ChannelRecord& r, const SpectrogramSettings& s) {
    readError_ = 0;
    const int64_t hop = analysisHop(s.fftSize, s.overlap);
    if (bytesPerFrame(r) <= 0 || hop < 1 || !r.file || !validFftSize(s.fftSize) ||
        r.sampleRate <= 0 || s.origin < 0)
        return false;
    if (keepsFor(r, s)) return true;
    cache_.clear();
    rawBytes_ = 0;
    settings_ = s;
    rows_ = SpectrogramRows::of(s.minFrequency, s.maxFrequency, s.logScale, s.rows, s.fftSize,
                                r.sampleRate);
    reference_ = s.referenceDb();
    hop_ = hop;
    file_ = r.file;
    channel_ = r.channelIndex;
    dataStart_ = r.dataStart;
    format_ = r.format;
    path_ = r.path;
    if (!engine_.setSize(s.fftSize)) {
        clear();
        return false;
    }
    engine_.setLevelReference(s.level);
    return true;
}

bool SpectrogramModel::render(const ChannelRecord& r, const SpectrogramSettings& s,
                              const SpectrogramTime& time, int64_t validEnd,
                              SpectrogramPicture* out, int64_t frameBudget) {
    *out = SpectrogramPicture{};
    if (!prepare(r, s)) return false;
    const int64_t hop = hop_;
    const int rows = rows_.count();
    if (rows <= 0 || time.columns <= 0 || !(time.pxPerFrame > 0)) return false;
    out->columns = time.columns;
    out->rows = rows;
    out->levels.assign(size_t(time.columns) * size_t(rows), kNoLevel);
    ++stamp_;

    const int64_t frames = spectrogramFrames(r, validEnd);
    const int64_t n = s.fftSize;
    // The last analysis frame that lies whole within the readable frames.
    const int64_t lastK = frames - s.origin >= n ? (frames - s.origin - n) / hop : -1;
    const double perColumn = 1.0 / (time.pxPerFrame * double(hop));
    int64_t d = 1;
    if (perColumn > kMaxFramesPerColumn)
        d = int64_t(std::min(std::ceil(perColumn / kMaxFramesPerColumn), 1e9));
    out->decimation = int(d);
    step_ = d;
    if (lastK < 0) return true;
    const int64_t lastUsable = lastK / d * d;
    const int64_t half = n / 2;

    int64_t b = time.firstFrame(0);
    for (int c = 0; c < time.columns; ++c) {
        const int64_t a = b;
        b = time.firstFrame(c + 1);
        float* column = out->levels.data() + size_t(c) * size_t(rows);
        bool any = false, missing = false;
        auto take = [&](int64_t k) {
            const float* v = levelsOf(r, k, validEnd, frameBudget, out);
            if (!v) {
                missing = missing || !out->complete;
                return;
            }
            if (!any) {
                std::memcpy(column, v, sizeof(float) * size_t(rows));
                any = true;
                return;
            }
            for (int i = 0; i < rows; ++i) column[i] = std::max(column[i], v[i]);
        };
        // The frames whose middle lies in the column.
        int64_t kLo = ceilDiv(a - s.origin - half, hop);
        const int64_t kHi = std::min(ceilDiv(b - s.origin - half, hop) - 1, lastUsable);
        kLo = std::max<int64_t>(0, ceilDiv(kLo, d) * d);
        bool dense = false;
        for (int64_t k = kLo; k <= kHi; k += d) {
            take(k);
            dense = true;
        }
        // A column the budget left short stays empty rather than show a
        // part of its frames.
        if (missing) std::fill(column, column + rows, kNoLevel);
        if (dense) continue;
        // Else the frame nearest the column's time, while that time lies
        // within the readable frames.
        const double t = time.centre(c);
        if (!(t >= double(s.origin)) || !(t < double(frames))) continue;
        const double nearest = std::round((t - double(s.origin) - double(half)) / double(hop * d));
        const int64_t k = std::clamp<int64_t>(
            nearest > 0 ? int64_t(std::min(nearest, 1e15)) * d : 0, 0, lastUsable);
        take(k);
    }
    // The frames of this picture stay; others go once the cache is large.
    if (cache_.size() > std::max<size_t>(kMinCachedFrames, size_t(out->framesUsed) * 4))
        std::erase_if(cache_, [this](const auto& e) { return e.second.stamp != stamp_; });
    return true;
}

}  // namespace trw
