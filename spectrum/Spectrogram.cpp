/*
 * Turns a channel's samples into a picture of levels, one column per pixel of view time and one
 * row per band of frequencies. render maps each column to sample frames through SpectrogramTime,
 * picks the analysis frames whose middles lie there, and takes their levels from levelsOf, which
 * calls transform when nothing kept serves. prepare has to succeed first, since it sets the rows,
 * hop, reference and engine size that transform reads from the model. A change of record or
 * settings clears the cache and raises generation_, which also stops render from copying columns
 * out of its previous picture.
 */
#include "spectrum/Spectrogram.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "support/FileAccess.h"
#include "support/Geometry.h"

namespace trw {
namespace {

// NaN marks a cell without a level, so that it cannot be taken for silence: a power of zero gives
// a finite level, about -2000 dB less the reference.
constexpr float kNoLevel = std::numeric_limits<float>::quiet_NaN();

// ceil(a / b) for b > 0.
int64_t ceilDiv(int64_t a, int64_t b) {
    // Integer division truncates toward zero, which already rounds a negative quotient up:
    // ceilDiv(7, 4) is 10 / 4 = 2 and ceilDiv(-7, 4) is -(7 / 4) = -1. render passes negative
    // values for columns near or before the origin.
    return a >= 0 ? (a + b - 1) / b : -((-a) / b);
}

int32_t clampBin(double k, int32_t last) {
    // Written as a negation so that NaN goes to bin 0 too. The upper bound is tested as a double,
    // before the cast, because casting a value outside int32 is undefined.
    if (!(k >= 0)) return 0;
    if (k >= double(last)) return last;
    return int32_t(k);
}

constexpr double kDbPerPowerOctave = 3.010299956639812;  // 10 log10(2)
// Keeps the logarithm of a zero power finite, as spectrogramLevel's 1e-100
// does for a zero magnitude.
constexpr double kPowerFloor = 1e-200;

// The input is a squared magnitude, hence 10 log10 and not 20: a power of 4 (magnitude 2) gives
// 3.0103 x 2 = 6.02 dB. The reference comes off in double, before the result narrows to float.
float scalarLevel(double power, double reference) {
    return float(kDbPerPowerOctave * std::log2(power + kPowerFloor) - reference);
}

#if defined(__x86_64__)
// log2 of four positive finite normal doubles: x = m 2^e with m in
// [sqrt(1/2), sqrt(2)), ln m = 2 atanh(f) for f = (m - 1) / (m + 1), |f| <
// 0.172, by its series to f^13 (the next term is below 1e-12 of ln m).
[[gnu::target("avx2,fma")]] inline __m256d log2Quad(__m256d x) {
    const __m256i bits = _mm256_castpd_si256(x);
    // The exponent field as a double: its bits under those of 2^52, less 2^52.
    const __m256d twoTo52 = _mm256_set1_pd(4503599627370496.0);
    const __m256i field =
        _mm256_or_si256(_mm256_srli_epi64(bits, 52), _mm256_castpd_si256(twoTo52));
    // AVX2 has no conversion from 64-bit integers to double, so the subtraction does it and
    // removes the exponent bias as well. For x = 8 the field is 1026 and e becomes 3.
    __m256d e =
        _mm256_sub_pd(_mm256_castsi256_pd(field), _mm256_set1_pd(4503599627370496.0 + 1023));
    const __m256i mantissa = _mm256_and_si256(bits, _mm256_set1_epi64x(0x000FFFFFFFFFFFFFLL));
    // The exponent bits of 1.0 over the mantissa give m in [1, 2).
    __m256d m =
        _mm256_castsi256_pd(_mm256_or_si256(mantissa, _mm256_set1_epi64x(0x3FF0000000000000LL)));
    const __m256d high = _mm256_cmp_pd(m, _mm256_set1_pd(1.4142135623730951), _CMP_GT_OQ);
    // Halving the upper part of the range and adding 1 to e keeps m near 1, where the series
    // converges fast: 7 = 1.75 x 2^2 becomes 0.875 x 2^3. The compare mask ANDed with 1.0 yields 1
    // or 0 per lane.
    m = _mm256_blendv_pd(m, _mm256_mul_pd(m, _mm256_set1_pd(0.5)), high);
    e = _mm256_add_pd(e, _mm256_and_pd(high, _mm256_set1_pd(1.0)));
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d f = _mm256_div_pd(_mm256_sub_pd(m, one), _mm256_add_pd(m, one));
    const __m256d f2 = _mm256_mul_pd(f, f);
    // Horner's scheme in f^2, from the highest term down; the factor f common to the odd powers is
    // multiplied in at the end.
    __m256d s = _mm256_fmadd_pd(_mm256_set1_pd(1.0 / 13), f2, _mm256_set1_pd(1.0 / 11));
    s = _mm256_fmadd_pd(s, f2, _mm256_set1_pd(1.0 / 9));
    s = _mm256_fmadd_pd(s, f2, _mm256_set1_pd(1.0 / 7));
    s = _mm256_fmadd_pd(s, f2, _mm256_set1_pd(1.0 / 5));
    s = _mm256_fmadd_pd(s, f2, _mm256_set1_pd(1.0 / 3));
    s = _mm256_fmadd_pd(s, f2, one);
    constexpr double kTwoOverLn2 = 2.8853900817779268;  // 2 / ln 2
    return _mm256_fmadd_pd(_mm256_mul_pd(f, s), _mm256_set1_pd(kTwoOverLn2), e);
}

// The levels of powers four at a time; returns how many it wrote (a
// multiple of four, stopping before the last count % 4).
[[gnu::target("avx2,fma")]] int levelsQuad(const double* power, int count, double reference,
                                           float* levels) {
    const __m256d floor = _mm256_set1_pd(kPowerFloor);
    const __m256d largest = _mm256_set1_pd(std::numeric_limits<double>::max());
    const __m256d scale = _mm256_set1_pd(kDbPerPowerOctave);
    const __m256d ref = _mm256_set1_pd(reference);
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        // The floor is added before the range test, so a zero power passes as 1e-200, a normal
        // double as log2Quad requires.
        const __m256d x = _mm256_add_pd(_mm256_loadu_pd(power + i), floor);
        // NaN and infinity take the library's logarithm.
        const __m256d usual = _mm256_and_pd(_mm256_cmp_pd(x, floor, _CMP_GE_OQ),
                                            _mm256_cmp_pd(x, largest, _CMP_LE_OQ));
        // One unusual lane sends the whole group of four to the scalar path. Ordered compares are
        // false for NaN, so it is caught here together with infinity.
        if (_mm256_movemask_pd(usual) != 15) {
            for (int j = i; j < i + 4; ++j) levels[j] = scalarLevel(power[j], reference);
            continue;
        }
        const __m256d level = _mm256_fmsub_pd(scale, log2Quad(x), ref);
        _mm_storeu_ps(levels + i, _mm256_cvtpd_ps(level));
    }
    return i;
}

// power[b] = |bins[b]|^2 for b < count, four at a time; returns how many
// it wrote.
[[gnu::target("avx2,fma")]] int powersQuad(const std::complex<double>* bins, int count,
                                           double* power) {
    // The standard lets an array of std::complex<double> be read as doubles, real and imaginary
    // parts in turn.
    const double* x = reinterpret_cast<const double*>(bins);
    int b = 0;
    for (; b + 4 <= count; b += 4) {
        const __m256d a = _mm256_loadu_pd(x + 2 * b);      // re0 im0 re1 im1
        const __m256d c = _mm256_loadu_pd(x + 2 * b + 4);  // re2 im2 re3 im3
        const __m256d sums = _mm256_hadd_pd(_mm256_mul_pd(a, a), _mm256_mul_pd(c, c));
        // hadd adds within 128-bit halves and leaves the bins in the order 0, 2, 1, 3; the permute
        // swaps the middle two back.
        _mm256_storeu_pd(power + b, _mm256_permute4x64_pd(sums, _MM_SHUFFLE(3, 1, 2, 0)));
    }
    return b;
}

// The vector functions are compiled for AVX2 and FMA whatever the rest of the build targets, so
// each call to them must stand behind this test; on a processor without these instructions they
// would fault.
const bool kHasAvx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#endif

// The squared magnitudes of count bins.
void binPowers(const std::complex<double>* bins, int count, double* power) {
    int b = 0;
#if defined(__x86_64__)
    if (kHasAvx2) b = powersQuad(bins, count, power);
#endif
    // Goes on where the vector loop stopped: the last count % 4 bins, or all of them without AVX2.
    for (; b < count; ++b) {
        const double re = bins[b].real(), im = bins[b].imag();
        power[b] = re * re + im * im;
    }
}

// Empties a picture and keeps its buffers for the next.
void emptyPicture(SpectrogramPicture* p) {
    // Assigning a default picture resets the other members but would also drop the vectors'
    // memory, so they are moved out first and put back cleared, with their capacity.
    std::vector<float> levels = std::move(p->levels);
    std::vector<int32_t> reused = std::move(p->reused);
    std::vector<SpectrogramPicture::Frames> frames = std::move(p->frames);
    levels.clear();
    reused.clear();
    frames.clear();
    *p = SpectrogramPicture{};
    p->levels = std::move(levels);
    p->reused = std::move(reused);
    p->frames = std::move(frames);
}

}  // namespace

void spectrogramLevels(const double* power, int count, double reference, float* levels) {
    int i = 0;
#if defined(__x86_64__)
    if (kHasAvx2) i = levelsQuad(power, count, reference, levels);
#endif
    for (; i < count; ++i) levels[i] = scalarLevel(power[i], reference);
}

uint32_t spectrogramColour(double level, double minDb, double maxDb) {
    const auto& c = kViridis[size_t(spectrogramColourIndex(level, minDb, maxDb))];
    return platform::rgb(c[0], c[1], c[2]);
}

int64_t SpectrogramTime::columnOf(int64_t frame) const {
    const double x = pxPerFrame * (double(frame) - viewStartExact);
    constexpr double kFar = 1e15;
    // The cast truncates toward zero, so a frame less than one column before the view's start
    // still counts as column 0. The limits keep the cast within int64, and the negated test sends
    // NaN to the lower one.
    if (!(x > -kFar)) return int64_t(-kFar);
    if (x > kFar) return int64_t(kFar);
    return int64_t(x);
}

int64_t SpectrogramTime::firstFrame(int c) const {
    // With a scale of 0 no frame would ever reach a column above 0, and the second loop below
    // would not end.
    if (!(pxPerFrame > 0)) return 0;
    // Inverting columnOf is only a guess because of rounding and truncation; the two loops then
    // step to the smallest frame with columnOf(f) >= c. With 0.5 pixels per frame and a start of
    // 10, column 3 guesses 16, and 16 stays, as frame 15 falls in column 2.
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
    // Row 0 is the top of the picture and so the highest band; the half takes the middle of the
    // row. With 4 rows, row 0 has t = 0.875 and row 3 has t = 0.125.
    const double t = (double(rows - 1 - i) + 0.5) / rows;
    if (logScale && minF > 0 && maxF > 0) return minF * std::pow(maxF / minF, t);
    return minF + (maxF - minF) * t;
}

SpectrogramRows SpectrogramRows::of(double minF, double maxF, bool logScale, int rows, int n,
                                    int rate) {
    SpectrogramRows out;
    if (rows <= 0 || n <= 0 || rate <= 0 || !(maxF > minF)) return out;
    // A logarithmic axis cannot start at 0, so it starts at the first bin above it: 46.875 Hz for
    // 48000 Hz and n = 1024. The raised start may reach maxF, hence the second check.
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
        // Rows are half open, so a bin on a shared edge belongs to the upper row alone: edges at
        // bins 2 and 5 give 2 to 4, and the next row starts at 5. Only the top row includes its
        // upper edge, or a bin exactly at maxF would be lost.
        int32_t lo = clampBin(std::ceil(lowBins), last);
        int32_t hi = j + 1 == rows ? clampBin(std::floor(highBins), last)
                                   : clampBin(std::ceil(highBins) - 1, last);
        // A row too narrow to hold a bin takes the one nearest its middle, so no row is left
        // without bins. On a linear axis, edges at 3.2 and 3.6 give lo = 4 and hi = 3, and the
        // middle 3.4 selects bin 3.
        if (lo > hi || std::ceil(lowBins) > last) {
            const double mid =
                spectrogramRowFrequency(rows - 1 - j, rows, minF, maxF, logScale) * perHz;
            lo = hi = clampBin(std::round(mid), last);
        }
        // j counts from the bottom, the stored rows from the top.
        out.lo[size_t(rows - 1 - j)] = lo;
        out.hi[size_t(rows - 1 - j)] = hi;
    }
    return out;
}

double SpectrogramSettings::referenceDb() const {
    // Only NaN differs from itself: a NaN reference stands for the full scale of the transform
    // size.
    return reference == reference ? reference : fullScaleDb(fftSize);
}

bool SpectrogramSettings::sameAnalysis(const SpectrogramSettings& o) const {
    // The resolved references are compared, not the fields: a NaN field would never equal itself,
    // and the cache would be rebuilt on every render.
    return fftSize == o.fftSize && windowType == o.windowType && overlap == o.overlap &&
           minFrequency == o.minFrequency && maxFrequency == o.maxFrequency &&
           logScale == o.logScale && rows == o.rows && referenceDb() == o.referenceDb() &&
           level == o.level && origin == o.origin;
}

std::string decimationCaption(int d) {
    if (d <= 1) return {};
    const int tens = d % 100;
    const char* suffix = "th";
    // 11, 12 and 13 keep "th" in every hundred: 21 gives "21st", but 111 gives "111th".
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
    // The division drops a partly written last frame: 403 bytes of 4-byte frames count as 100.
    return end > r.dataStart ? (end - r.dataStart) / fb : 0;
}

void SpectrogramModel::setKeepFrames(bool keep) {
    keepFrames_ = keep;
    // The two modes keep levels in different places, so both are emptied; lastK_ = -1 says that
    // last_ holds no frame. The new generation stops the next render from copying old columns.
    cache_.clear();
    ++generation_;
    lastK_ = -1;
}

void SpectrogramModel::clear() {
    cache_.clear();
    ++generation_;
    lastK_ = -1;
    rawBytes_ = 0;
    // prepare refuses a record without a file, so a null file_ never matches in keepsFor and the
    // next prepare sets everything up again.
    file_ = nullptr;
    channel_ = -1;
}

bool SpectrogramModel::keepsFor(const ChannelRecord& r, const SpectrogramSettings& s) const {
    // validEnd is left out on purpose of the match: render and frameLevels ask only for analysis
    // frames that lie whole before it, so a growing recording does not change the frames already
    // kept.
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
        // The buffer holds the file's bytes from rawStart_ to rawStart_ + rawBytes_. With 8192
        // bytes from 1000, a frame of 4096 bytes at 5096 ends exactly at 9192 and needs no read.
        if (offset < rawStart_ || offset + want > rawStart_ + rawBytes_) {
            // Frames a step apart that do not overlap are read one by one.
            const int64_t chunk = hop_ * step_ >= n ? want : std::max(want, kReadChunk / fb * fb);
            // The old range is given up before the buffer is touched, so that a failed reserve
            // leaves it counted as empty.
            rawBytes_ = 0;
            if (!raw_.reserve(chunk)) return false;
            rawStart_ = offset;
            rawBytes_ =
                engine_.readFrames(r, startByte, chunk, dataReadEnd(r, validEnd), raw_.data());
        }
        // Fewer bytes than wanted arrive when the read ends early; gatherFrom sets the rest of the
        // frame to 0.
        const int64_t got = std::clamp<int64_t>(rawStart_ + rawBytes_ - offset, 0, want);
        engine_.gatherFrom(raw_.data() + (offset - rawStart_), got, layout,
                           engine_.useWindow(settings_.windowType));
    } else {
        engine_.readAnalysisFrame(r, startByte, dataReadEnd(r, validEnd));
        engine_.applyWindow(settings_.windowType);
    }
    // A frame served from the buffer made no read, so this is the outcome of the last one. A
    // failed read leaves rawBytes_ at 0, which forces the next frame to read again.
    readError_ = engine_.readError();
    engine_.forwardFft();
    const std::complex<double>* out = engine_.transform();
    const int rows = rows_.count();
    power_.resize(size_t(rows));
    binPower_.resize(size_t(n / 2 + 1));
    // Squares sort like magnitudes, so the rows compare powers without a root and need one
    // logarithm each.
    binPowers(out, n / 2 + 1, binPower_.data());
    const double* pw = binPower_.data();
    bool overflow = false;
    for (int i = 0; i < rows; ++i) {
        // The largest power of the row's bins; a NaN one counts as none.
        double m2 = 0;
        const int32_t hi = rows_.hi[size_t(i)];
        for (int32_t b = rows_.lo[size_t(i)]; b <= hi; ++b) m2 = pw[b] > m2 ? pw[b] : m2;
        power_[size_t(i)] = m2;
        overflow = overflow || std::isinf(m2);
    }
    spectrogramLevels(power_.data(), rows, reference_, levels);
    // A sum of squares that overflowed: the exact magnitudes, an infinite
    // one read as the largest finite.
    for (int i = 0; overflow && i < rows; ++i) {
        // Rows with a finite power keep their level. A magnitude of 1e200 squares to infinity,
        // while hypot still returns it.
        if (!std::isinf(power_[size_t(i)])) continue;
        double m = 0;
        for (int32_t b = rows_.lo[size_t(i)]; b <= rows_.hi[size_t(i)]; ++b)
            m = std::max(m, std::hypot(out[b].real(), out[b].imag()));
        m = std::min(m, std::numeric_limits<double>::max());
        levels[i] = float(spectrogramLevel(m, reference_));
    }
    // After a failed read the levels come from a frame of zeros; false keeps levelsOf from storing
    // them.
    return readError_ == 0;
}

const float* SpectrogramModel::levelsOf(const ChannelRecord& r, int64_t k, int64_t validEnd,
                                        int64_t budget, SpectrogramPicture* out) {
    // Null has two meanings: the budget is spent, which also clears out->complete, or the frame
    // could not be had, which does not. In this mode the returned pointer is overwritten by the
    // next frame computed.
    if (!keepFrames_) {
        // A render takes its frames in order: a frame shown by several
        // columns is asked for again at once.
        if (k == lastK_) return last_.data();
        if (out->framesComputed >= budget) {
            out->complete = false;
            return nullptr;
        }
        last_.resize(size_t(rows_.count()));
        // last_ is about to be overwritten, so it must not pass for the old frame if the transform
        // fails.
        lastK_ = -1;
        const bool read = transform(r, k, validEnd, last_.data());
        ++out->framesComputed;
        if (!read) return nullptr;
        lastK_ = k;
        ++out->framesUsed;
        return last_.data();
    }
    auto it = cache_.find(k);
    if (it == cache_.end()) {
        if (out->framesComputed >= budget) {
            out->complete = false;
            return nullptr;
        }
        // Filled outside the cache and moved in only after a good read. The budget counts
        // transforms, failed ones too, but not frames found in the cache.
        Kept kept;
        kept.levels.resize(size_t(rows_.count()));
        const bool read = transform(r, k, validEnd, kept.levels.data());
        ++out->framesComputed;
        // A frame whose read failed is shown empty and read again next time.
        if (!read) return nullptr;
        it = cache_.emplace(k, std::move(kept)).first;
    }
    // The stamp counts a frame once per picture, however many columns show it, and marks it to
    // survive the clearing at the end of render.
    if (it->second.stamp != stamp_) {
        it->second.stamp = stamp_;
        ++out->framesUsed;
    }
    return it->second.levels.data();
}

void SpectrogramModel::touch(int64_t k, SpectrogramPicture* out) {
    // A column copied from the basis does not pass through levelsOf. Without this stamp its frames
    // would look unused and could be dropped from the cache.
    const auto it = cache_.find(k);
    if (it == cache_.end() || it->second.stamp == stamp_) return;
    it->second.stamp = stamp_;
    ++out->framesUsed;
}

bool SpectrogramModel::frameLevels(const ChannelRecord& r, const SpectrogramSettings& s, int64_t k,
                                   int64_t validEnd, float* levels) {
    if (!prepare(r, s) || rows_.count() == 0) return false;
    const int64_t frames = spectrogramFrames(r, validEnd);
    // Analysis frame k must lie whole within the readable frames, the same rule that sets lastK in
    // render.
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
    // These checks also guard later arithmetic: render divides by the hop, and the rows divide by
    // the sample rate.
    if (bytesPerFrame(r) <= 0 || hop < 1 || !r.file || !validFftSize(s.fftSize) ||
        r.sampleRate <= 0 || s.origin < 0)
        return false;
    if (keepsFor(r, s)) return true;
    cache_.clear();
    ++generation_;
    lastK_ = -1;
    // The raw bytes belong to the old file or layout and must not serve the new one.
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
        // The record's identity is already stored, so without clear the next call would match in
        // keepsFor and run an engine that has no size.
        clear();
        return false;
    }
    engine_.setLevelReference(s.level);
    return true;
}

bool SpectrogramModel::render(const ChannelRecord& r, const SpectrogramSettings& s,
                              const SpectrogramTime& time, int64_t validEnd,
                              SpectrogramPicture* out, int64_t frameBudget) {
    // The picture this model made last, when the caller hands it back, is
    // the basis of this one; its buffers take the new picture.
    const bool handedBack = out->serial != 0 && out->serial == serial_;
    previous_.serial = 0;
    // The swap hands out the older picture's buffers, so two sets take turns and pictures of a
    // steady size reuse their memory.
    if (handedBack) std::swap(previous_, *out);
    emptyPicture(out);
    if (!prepare(r, s)) return false;
    const int64_t hop = hop_;
    const int rows = rows_.count();
    if (rows <= 0 || time.columns <= 0 || !(time.pxPerFrame > 0)) return false;
    out->columns = time.columns;
    out->rows = rows;
    // Every column starts empty; those skipped below simply stay so.
    out->levels.assign(size_t(time.columns) * size_t(rows), kNoLevel);
    out->reused.assign(size_t(time.columns), -1);
    out->frames.assign(size_t(time.columns), SpectrogramPicture::Frames{});
    out->serial = ++serial_;
    ++stamp_;
    lastK_ = -1;

    const int64_t frames = spectrogramFrames(r, validEnd);
    const int64_t n = s.fftSize;
    // The last analysis frame that lies whole within the readable frames.
    const int64_t lastK = frames - s.origin >= n ? (frames - s.origin - n) / hop : -1;
    const double perColumn = 1.0 / (time.pxPerFrame * double(hop));
    // When more analysis frames fall in a column than the limit, only each d-th is used. Were the
    // limit 4, 10 per column would give d = 3. The cap keeps d within int.
    int64_t d = 1;
    if (perColumn > kMaxFramesPerColumn)
        d = int64_t(std::min(std::ceil(perColumn / kMaxFramesPerColumn), 1e9));
    out->decimation = int(d);
    // transform uses the step to choose between reading single frames and whole chunks.
    step_ = d;
    // Columns of the basis show the same levels for the same frames while
    // the cache and the rows stay.
    const SpectrogramPicture& basis = previous_;
    // Must come before lastGeneration_ is updated: it still holds the generation of the previous
    // render, and a difference means the rows or levels may have changed.
    const bool reuse = handedBack && keepFrames_ && lastGeneration_ == generation_ &&
                       basis.rows == rows && basis.decimation == d &&
                       basis.frames.size() == size_t(basis.columns);
    lastGeneration_ = generation_;
    if (reuse) out->basis = basis.serial;
    if (lastK < 0) return true;
    // The last multiple of d: lastK = 35 with d = 3 gives 33.
    const int64_t lastUsable = lastK / d * d;
    const int64_t half = n / 2;

    int p = 0;  // the basis's column to look at next
    // Each boundary is computed once and handed on, so neighbouring columns neither overlap nor
    // leave a gap.
    int64_t b = time.firstFrame(0);
    for (int c = 0; c < time.columns; ++c) {
        const int64_t a = b;
        b = time.firstFrame(c + 1);
        float* column = out->levels.data() + size_t(c) * size_t(rows);
        // The frames whose middle lies in the column.
        int64_t kLo = ceilDiv(a - s.origin - half, hop);
        const int64_t kHi = std::min(ceilDiv(b - s.origin - half, hop) - 1, lastUsable);
        // Rounding up to a multiple of d ties the choice to the recording rather than to the view,
        // so scrolling picks the same frames again. With d = 3 the range 2 to 5 leaves only frame
        // 3.
        kLo = std::max<int64_t>(0, ceilDiv(kLo, d) * d);
        SpectrogramPicture::Frames span;
        if (kLo <= kHi) {
            span = {kLo, kLo + (kHi - kLo) / d * d};
        } else {
            // Else the frame nearest the column's time, while that time lies
            // within the readable frames.
            const double t = time.centre(c);
            if (!(t >= double(s.origin)) || !(t < double(frames))) continue;
            const double nearest =
                std::round((t - double(s.origin) - double(half)) / double(hop * d));
            // The clamp gives times before the first frame's middle frame 0, and times after the
            // last one's middle lastUsable.
            const int64_t k = std::clamp<int64_t>(
                nearest > 0 ? int64_t(std::min(nearest, 1e15)) * d : 0, 0, lastUsable);
            span = {k, k};
        }
        if (reuse) {
            // Walks both pictures from left to right. p stays put on a match, because several
            // columns can show the same frames when the view is zoomed in; a column not found is
            // built from its frames instead.
            while (p < basis.columns &&
                   (basis.frames[size_t(p)].first < 0 || basis.frames[size_t(p)] < span))
                ++p;
            if (p < basis.columns && basis.frames[size_t(p)] == span) {
                std::memcpy(column, basis.levels.data() + size_t(p) * size_t(rows),
                            sizeof(float) * size_t(rows));
                out->reused[size_t(c)] = p;
                out->frames[size_t(c)] = span;
                for (int64_t k = span.first; k <= span.last; k += d) touch(k, out);
                continue;
            }
        }
        bool any = false, missing = false, whole = true;
        for (int64_t k = span.first; k <= span.last; k += d) {
            const float* v = levelsOf(r, k, validEnd, frameBudget, out);
            if (!v) {
                // complete stays false once the budget is spent. The loop goes on, since later
                // frames may still be in the cache and are stamped there.
                missing = missing || !out->complete;
                whole = false;
                continue;
            }
            if (!any) {
                // The first frame is copied, not merged: std::max(NaN, v) returns NaN, so the
                // column would never leave kNoLevel.
                std::memcpy(column, v, sizeof(float) * size_t(rows));
                any = true;
                continue;
            }
            // The maximum keeps a short peak visible however many frames share the column.
            for (int i = 0; i < rows; ++i) column[i] = std::max(column[i], v[i]);
        }
        // A column the budget left short stays empty rather than show a
        // part of its frames.
        if (missing) std::fill(column, column + rows, kNoLevel);
        // Only a column with all its frames may serve as a basis. One with a failed read shows the
        // rest but records no span, so the next picture tries again.
        if (whole) out->frames[size_t(c)] = span;
    }
    // The frames of this picture stay; others go once the cache is large.
    if (cache_.size() > std::max<size_t>(kMinCachedFrames, size_t(out->framesUsed) * 4))
        std::erase_if(cache_, [this](const auto& e) { return e.second.stamp != stamp_; });
    return true;
}

}  // namespace trw
