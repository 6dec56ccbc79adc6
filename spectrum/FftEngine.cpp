/*
 * Turns stretches of a recorded channel into magnitude spectra, one frame at one position or a
 * mean over a range. Bytes go from the file into raw_, from there as doubles of one channel into
 * in_, through the FFTW plan into out_, and as magnitudes into the caller's array. setSize has to
 * succeed first, since it makes the arrays and the plan that the other steps share. The window's
 * values are kept in window_ and filled again only when the type changes. A failed read leaves its
 * code in readError_, which tells it from an empty one.
 */
#include "spectrum/FftEngine.h"

#include <fftw3.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>
#include <numbers>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "support/FileAccess.h"
#include "support/FileRead.h"
#include "support/Trace.h"

namespace trw {

namespace {

// The planner keeps global tables: one plan made or destroyed at a time.
std::mutex& plannerLock() {
    static std::mutex m;
    return m;
}

// A WAV header whose samples the views do not read has no value they read.
bool readsAsZeros(const ChannelRecord& r) {
    // A WAV record without a format block counts as readable here, as does any other format.
    if (r.format != kFormatWav || !r.waveFormat) return false;
    return !wavReadable(*r.waveFormat);
}

// Stored floats that are no number or infinite read as 0: one of them would
// make every bin of its frame, and so a whole mean, no number.
template <class L>
struct FiniteLoader {
    L load;
    double operator()(const uint8_t* p) const {
        const double v = load(p);
        return std::isfinite(v) ? v : 0.0;
    }
};

// withLoader for the spectrum: integer types as they are, floats through
// FiniteLoader.
template <class F>
void withSpectrumLoader(SampleType t, F&& f) {
    // Floats are caught before withLoader, which would hand them on without the finite check.
    if (t == SampleType::F32) return f(FiniteLoader<Loader<float>>{});
    if (t == SampleType::F64) return f(FiniteLoader<Loader<double>>{});
    withLoader(t, std::forward<F>(f));
}

}  // namespace

int64_t dataReadEnd(const ChannelRecord& r, int64_t validEnd) {
    // A given limit is used as it stands, even where it lies past the record's own dataEnd.
    if (validEnd != kNoReadLimit) return validEnd;
    // dataEnd is the last data byte itself, hence the + 1: 44 and 1043 give 1044, which is 1000
    // bytes. An end before the start gives an empty range.
    return r.dataEnd < r.dataStart ? r.dataStart : r.dataEnd + 1;
}

bool validFftSize(int n) {
    // A power of two has a single bit, so 1024 & 1023 is 0, while 1000 & 999 is 992.
    return n >= kMinFftSize && n <= kMaxFftSize && (n & (n - 1)) == 0;
}

int64_t analysisHop(int n, double overlap) {
    // Written as a negation so that an overlap that is no number is refused too.
    if (!(overlap >= 0 && overlap < 1) || n <= 0) return 0;
    // Cut to whole frames: 1024 at 0.75 gives 256. At 0.9995 the hop of 0.512 becomes 0, so
    // callers must test for a hop below 1.
    return int64_t((1 - overlap) * n);
}

double windowValue(int type, int n, int size) {
    // The window is symmetric, with both ends included, so size must be at least 2 to avoid
    // dividing by zero.
    const double m = size - 1;
    const double a = 2 * std::numbers::pi * n / m;
    switch (type) {
        case kWindowHamming:
            return 0.54 - 0.46 * std::cos(a);
        case kWindowHann:
            return 0.5 - 0.5 * std::cos(a);
        case kWindowBartlett:
            // A triangle with zero ends: size 5 gives 0, 0.5, 1, 0.5, 0.
            return n <= m / 2 ? 2 * n / m : 2 - 2 * n / m;
        case kWindowBlackman:
            return 0.42 - 0.5 * std::cos(a) + 0.08 * std::cos(2 * a);
        default:
            return 1;
    }
}

namespace {

// |re + i im|. The sum of squares overflows for bins past about 1e154 that
// are themselves finite: those take the slower exact form.
inline double binMagnitude(double re, double im) {
    // Parts of 1e200 square to infinity although the magnitude is finite, and hypot recovers it. A
    // part that is itself infinite keeps the infinite result.
    const double m = std::sqrt(re * re + im * im);
    return std::isinf(m) && std::isfinite(re) && std::isfinite(im) ? std::hypot(re, im) : m;
}

// f(k, |out[k]|) for k = 0 .. bins - 1, in order. With SSE2 two bins at a
// time: the correctly rounded square root of the sum of squares is what the
// scalar form gives, and the rare pair with an overflowed sum takes it.
template <class F>
inline void forEachMagnitude(const std::complex<double>* out, int bins, F&& f) {
    int k = 0;
#if defined(__SSE2__)
    // The standard lets an array of std::complex<double> be read as doubles in the order re, im.
    const double* v = reinterpret_cast<const double*>(out);
    const __m128d inf = _mm_set1_pd(HUGE_VAL);
    // An odd count such as 513 leaves its last bin to the scalar loop below.
    for (; k + 2 <= bins; k += 2) {
        const __m128d a = _mm_loadu_pd(v + 2 * k);
        const __m128d b = _mm_loadu_pd(v + 2 * k + 2);
        const __m128d aa = _mm_mul_pd(a, a), bb = _mm_mul_pd(b, b);
        // unpacklo collects the two squared real parts and unpackhi the two squared imaginary
        // parts, so one addition serves both bins.
        const __m128d m = _mm_sqrt_pd(_mm_add_pd(_mm_unpacklo_pd(aa, bb), _mm_unpackhi_pd(aa, bb)));
        // Set when either bin came out infinite; both are then done again, which leaves the good
        // one as it was.
        if (_mm_movemask_pd(_mm_cmpeq_pd(m, inf)) != 0) {
            f(k, binMagnitude(out[k].real(), out[k].imag()));
            f(k + 1, binMagnitude(out[k + 1].real(), out[k + 1].imag()));
            continue;
        }
        alignas(16) double pair[2];
        _mm_store_pd(pair, m);
        f(k, pair[0]);
        f(k + 1, pair[1]);
    }
#endif
    // Without SSE2, k is still 0 here and this loop does every bin.
    for (; k < bins; ++k) f(k, binMagnitude(out[k].real(), out[k].imag()));
}

// The window's values, each pair from both ends evaluated once: w(n) = w(M - n).
void fillWindow(int type, double* w, int size) {
    for (int n = 0, m = size - 1; n <= m; ++n, --m) w[n] = w[m] = windowValue(type, n, size);
}

bool isWindow(int type) {
    // A range test: a new window type numbered outside this run would be treated as no window,
    // even if windowValue knew it.
    return type >= kWindowHamming && type <= kWindowBlackman;
}

}  // namespace

void applyWindow(int type, double* x, int size) {
    // Size 1 would divide by zero in windowValue, and size 2 would leave only the two end values,
    // both 0 for Hann.
    if (!isWindow(type) || size < 3 || !x) return;
    for (int n = 0, m = size - 1; n <= m; ++n, --m) {
        const double w = windowValue(type, n, size);
        x[n] *= w;
        // The middle sample of an odd size meets itself here and must be weighted only once.
        if (m != n) x[m] *= w;
    }
}

FftEngine::~FftEngine() {
    release();
}

// Also cleans up after a setSize that failed halfway. The plan goes before the arrays it was made
// for, and n_ becomes 0, which the reading methods take as having no size.
void FftEngine::release() {
    if (plan_) {
        std::lock_guard<std::mutex> lock(plannerLock());
        fftw_destroy_plan(plan_);
    }
    plan_ = nullptr;
    fftw_free(in_);
    fftw_free(out_);
    fftw_free(window_);
    in_ = nullptr;
    out_ = nullptr;
    window_ = nullptr;
    // The next window_ array starts without values; a type left over here would make useWindow and
    // applyWindow skip filling it.
    windowType_ = kWindowNone;
    n_ = 0;
}

// Asking for the present size keeps the plan and the window. An invalid size still lets the old
// one go, so after false the engine has no size at all.
bool FftEngine::setSize(int n) {
    if (n == n_ && plan_) return true;
    release();
    if (!validFftSize(n)) return false;
    in_ = fftw_alloc_real(size_t(n));
    // The spectrum of real input is mirrored, so n / 2 + 1 bins hold all of it: 513 for 1024.
    out_ = reinterpret_cast<std::complex<double>*>(fftw_alloc_complex(size_t(n / 2 + 1)));
    window_ = fftw_alloc_real(size_t(n));
    if (in_ && out_ && window_) {
        std::lock_guard<std::mutex> lock(plannerLock());
        // The plan is tied to these two arrays, so they must not be replaced while it lives.
        // FFTW_ESTIMATE plans without running trial transforms.
        plan_ = fftw_plan_dft_r2c_1d(n, in_, reinterpret_cast<fftw_complex*>(out_), FFTW_ESTIMATE);
    }
    // Covers a failed allocation as well, since plan_ is still null from release.
    if (!plan_) {
        release();
        return false;
    }
    n_ = n;
    std::memset(in_, 0, sizeof(double) * size_t(n));
    return true;
}

// startByte counts from dataStart. Use *offset only after true, as it may not have been set
// otherwise. The cap on frameBytes also bounds the products n_ * frameBytes, which are formed
// without an overflow check.
bool FftEngine::locateFrame(const ChannelRecord& r, int64_t startByte, ChannelLayout* layout,
                            int64_t* offset) {
    *layout = channelLayoutOf(r);
    return layout->valid() && layout->frameBytes <= kMaxAnalysisFrameBytes && startByte >= 0 &&
           !__builtin_add_overflow(r.dataStart, startByte, offset);
}

// Tells how many bytes a frame at startByte could get, without reading them. With n_ 1024 and
// 4-byte frames it is 4096, or 1000 if only 1000 bytes are left before the nearer of validEnd and
// the file's end.
int64_t FftEngine::analysisFrameBytes(const ChannelRecord& r, int64_t startByte,
                                      int64_t validEnd) const {
    ChannelLayout layout;
    int64_t offset = 0;
    if (n_ == 0 || !locateFrame(r, startByte, &layout, &offset) || !r.file || offset < 0) return 0;
    const int64_t end = std::min(validEnd, fileLength(fileno(r.file)));
    return std::min(int64_t(n_) * layout.frameBytes, std::max<int64_t>(0, end - offset));
}

// Returns the bytes read. Once a size is set, in_ is filled whatever happens, with zeros where
// there is no data.
int64_t FftEngine::readAnalysisFrame(const ChannelRecord& r, int64_t startByte, int64_t validEnd) {
    // Cleared before the early returns, so that a 0 from them is not taken for a failed read.
    readError_ = 0;
    if (n_ == 0) return 0;
    ChannelLayout layout;
    int64_t offset = 0;
    if (!locateFrame(r, startByte, &layout, &offset) ||
        !raw_.reserve(int64_t(n_) * layout.frameBytes)) {
        std::memset(in_, 0, sizeof(double) * size_t(n_));
        return 0;
    }
    const int64_t want = int64_t(n_) * layout.frameBytes;
    int error = 0;
    const int64_t got = readBounded(r.file, offset, want, validEnd, raw_.data(), &error);
    if (noteRead(r, error, offset + got)) {
        // A frame cut short by a failed read is no frame of the file.
        std::memset(in_, 0, sizeof(double) * size_t(n_));
        return 0;
    }
    // Only whole frames count: 10 bytes of 4-byte frames are 2. An unreadable WAV type becomes
    // zeros, yet got is still returned, so callers go on as with silence.
    const int64_t frames = readsAsZeros(r) ? 0 : got / layout.frameBytes;
    std::memset(in_ + frames, 0, sizeof(double) * size_t(n_ - frames));
    // Starts at this channel's sample in the first frame; the stride then steps over the other
    // channels.
    const uint8_t* p = raw_.data() + layout.channelOffset;
    const int64_t stride = layout.frameBytes;
    double* x = in_;
    withSpectrumLoader(layout.type, [&](auto load) {
        if (reference_ == LevelReference::SixteenBit) {
            for (int64_t j = 0; j < frames; ++j, p += stride) x[j] = load(p);
        } else {
            const LevelScale s = levelScaleOf(layout.type, reference_);
            // Brings the type's full scale to 32768, so both references share one level scale
            // afterwards. A full scale of 128 gives a gain of 256.
            const double gain = 32768.0 / s.fullScale;
            for (int64_t j = 0; j < frames; ++j, p += stride) x[j] = (load(p) - s.offset) * gain;
        }
    });
    return got;
}

// The quicker read for averageSpectrum, which must already have checked the layout and the file,
// reserved raw_ for n_ frames, capped end at the file's length and filled window_. None of that is
// tested again here.
int64_t FftEngine::gatherWindowed(const ChannelRecord& r, const ChannelLayout& layout,
                                  int64_t startByte, int64_t end, bool windowed) {
    readError_ = 0;
    int64_t offset = 0;
    if (startByte < 0 || __builtin_add_overflow(r.dataStart, startByte, &offset)) {
        std::memset(in_, 0, sizeof(double) * size_t(n_));
        return 0;
    }
    const int64_t want = int64_t(n_) * layout.frameBytes;
    const int64_t wanted = std::min(want, std::max<int64_t>(0, end - offset));
    const ReadResult read = readFully(fileno(r.file), raw_.data(), wanted, offset);
    if (noteRead(r, read.error, offset + read.bytes)) {
        std::memset(in_, 0, sizeof(double) * size_t(n_));
        return 0;
    }
    gatherFrom(raw_.data(), read.bytes, layout, windowed);
    return read.bytes;
}

// Converts and weights in one pass over bytes already in memory. With windowed set, window_ must
// already hold the wanted type. Frames beyond n_ are ignored and missing ones become zeros.
void FftEngine::gatherFrom(const uint8_t* bytes, int64_t got, const ChannelLayout& layout,
                           bool windowed) {
    const int64_t frames = std::min<int64_t>(n_, got / layout.frameBytes);
    std::memset(in_ + frames, 0, sizeof(double) * size_t(n_ - frames));
    const uint8_t* p = bytes + layout.channelOffset;
    const int64_t stride = layout.frameBytes;
    double* x = in_;
    const double* w = window_;
    withSpectrumLoader(layout.type, [&](auto load) {
        if (reference_ != LevelReference::SixteenBit) {
            const LevelScale s = levelScaleOf(layout.type, reference_);
            const double gain = 32768.0 / s.fullScale;
            if (windowed)
                for (int64_t j = 0; j < frames; ++j, p += stride)
                    x[j] = (load(p) - s.offset) * gain * w[j];
            else
                for (int64_t j = 0; j < frames; ++j, p += stride)
                    x[j] = (load(p) - s.offset) * gain;
        } else if (windowed) {
            for (int64_t j = 0; j < frames; ++j, p += stride) x[j] = load(p) * w[j];
        } else {
            for (int64_t j = 0; j < frames; ++j, p += stride) x[j] = load(p);
        }
    });
}

// Reads raw bytes without converting them; into must have room for bytes. A result of 0 can mean a
// failure, a bad start or no data, and only the failure sets readError_.
int64_t FftEngine::readFrames(const ChannelRecord& r, int64_t startByte, int64_t bytes, int64_t end,
                              uint8_t* into) {
    readError_ = 0;
    int64_t offset = 0;
    if (startByte < 0 || __builtin_add_overflow(r.dataStart, startByte, &offset)) return 0;
    const int64_t wanted = std::min(bytes, std::max<int64_t>(0, end - offset));
    const ReadResult read = readFully(fileno(r.file), into, wanted, offset);
    return noteRead(r, read.error, offset + read.bytes) ? 0 : read.bytes;
}

// To be asked before gatherFrom, which would convert the bytes of an unreadable WAV type instead
// of giving zeros.
bool FftEngine::gathersFrames(const ChannelRecord& r) {
    const ChannelLayout layout = channelLayoutOf(r);
    return layout.valid() && layout.frameBytes <= kMaxAnalysisFrameBytes && r.file &&
           !readsAsZeros(r);
}

// The result is what gatherFrom expects as windowed; the table is ready when it is true.
bool FftEngine::useWindow(int type) {
    const bool windowed = n_ > 0 && isWindow(type);
    if (windowed && type != windowType_) {
        fillWindow(type, window_, n_);
        windowType_ = type;
    }
    return windowed;
}

bool FftEngine::noteRead(const ChannelRecord& r, int error, int64_t at) {
    // Only the first failure of a run is traced, until a read succeeds again, so a bad file does
    // not flood the trace.
    if (error && !lastReadFailed_)
        trace("Spectrum: cannot read %.160s at byte %lld: %s\n", r.path, static_cast<long long>(at),
              std::strerror(error));
    lastReadFailed_ = error != 0;
    readError_ = error;
    readErrorAt_ = error ? at : 0;
    return error != 0;
}

void FftEngine::applyWindow(int type) {
    if (n_ == 0 || !isWindow(type)) return;
    if (type != windowType_) {
        fillWindow(type, window_, n_);
        windowType_ = type;
    }
    for (int i = 0; i < n_; ++i) in_[i] *= window_[i];
}

void FftEngine::forwardFft() {
    // Running a plan is thread-safe in FFTW, unlike making one, so the planner's lock is not
    // taken.
    if (plan_) fftw_execute(plan_);
}

// FFTW does not scale its result: a constant input of 1 over 1024 samples, without a window, gives
// 1024 in bin 0.
void FftEngine::magnitudeSpectrum(double* magnitudes) const {
    forEachMagnitude(out_, bins(), [magnitudes](int k, double m) { magnitudes[k] = m; });
}

// Adds to what result holds, so the caller must clear it before the first frame.
void FftEngine::addMagnitudes(double* result, double weight) const {
    forEachMagnitude(out_, bins(), [result, weight](int k, double m) { result[k] += m * weight; });
}

bool FftEngine::spectrumAtPosition(const ChannelRecord& r, int windowType, double* magnitudes,
                                   int64_t validEnd) {
    if (n_ == 0 || !magnitudes) return false;
    const int64_t frameBytes = bytesPerFrame(r);
    int64_t startByte = 0;
    // A position at or below 0 reads from the start of the data.
    if (r.position > 0 && __builtin_mul_overflow(r.position, frameBytes, &startByte)) return false;
    if (!r.file || r.dataStart >= fileLength(r.file)) return false;
    // More than one frame's bytes are needed, so the very last frame gives no spectrum. A failed
    // read returns 0 and ends here too, with magnitudes untouched.
    if (readAnalysisFrame(r, startByte, dataReadEnd(r, validEnd)) <= frameBytes) return false;
    applyWindow(windowType);
    forwardFft();
    magnitudeSpectrum(magnitudes);
    return true;
}

// Adds the weighted magnitudes to result, which must come in as zeros. On cancel or a read error
// it holds the mean of the frames done so far.
AverageResult FftEngine::averageSpectrum(const ChannelRecord& r, int64_t startFrame,
                                         int64_t endFrame, int windowType, double overlap,
                                         double* result, AverageProgress* progress,
                                         int64_t validEnd) {
    AverageResult out;
    out.start = startFrame < 0 ? 0 : startFrame;
    const int64_t last = fileLastFrame(r);
    out.end = endFrame > last ? last : endFrame;
    if (out.start >= out.end || r.fileChannels <= 0 || n_ == 0 || !result) return out;
    out.hop = analysisHop(n_, overlap);
    // A hop of 0 would divide by zero below.
    if (out.hop < 1) return out;
    const int64_t frameBytes = bytesPerFrame(r);
    // Frames s .. e are selected. A frame is taken only where all its N
    // frames are: from s, a hop apart, while it ends at or before e; a range
    // shorter than N is one frame, zero past e.
    const int64_t selected = out.end - out.start + 1;
    // With N 1024, hop 512 and 2500 frames selected this is 1476 / 512 + 1 = 3; the last 452
    // frames are in no transform.
    out.frames = selected < n_ ? 1 : (selected - n_) / out.hop + 1;
    const double weight = 1.0 / double(out.frames);
    const int bins = this->bins();
    // No byte past the range's last frame is read (e lies inside the data).
    const int64_t rangeEnd = r.dataStart + (out.end + 1) * frameBytes;
    const int64_t limit = std::min(validEnd, rangeEnd);
    // The file's end is taken once for the range, and the window is applied
    // as the channel is gathered.
    const ChannelLayout layout = channelLayoutOf(r);
    // If any of this fails, each frame goes through readAnalysisFrame, which does its own checks
    // and gives zeros where it cannot convert.
    const bool fast = layout.valid() && layout.frameBytes <= kMaxAnalysisFrameBytes && r.file &&
                      !readsAsZeros(r) && raw_.reserve(int64_t(n_) * layout.frameBytes);
    const int64_t end = fast ? std::min(limit, fileLength(fileno(r.file))) : limit;
    const bool windowed = isWindow(windowType) && windowType != kWindowNone;
    // Filled before the loop, because gatherWindowed multiplies by window_ without looking at its
    // type.
    if (windowed && windowType != windowType_) {
        fillWindow(windowType, window_, n_);
        windowType_ = windowType;
    }
    int64_t pos = out.start;
    for (int64_t i = 0; i < out.frames; ++i, pos += out.hop) {
        if (progress && progress->cancelled()) {
            out.cancelled = true;
            break;
        }
        // A range shorter than N wants only its own bytes: 600 frames of 4 bytes are 2400, not
        // 4096, so the single padded frame does not look like a cut file.
        const int64_t want = std::min<int64_t>(n_, out.end + 1 - pos) * frameBytes;
        int64_t got = 0;
        if (fast) {
            got = gatherWindowed(r, layout, pos * frameBytes, end, windowed);
        } else {
            got = readAnalysisFrame(r, pos * frameBytes, limit);
            if (got > 0) applyWindow(windowType);
        }
        // Tested before got, since a failed read also returns 0 and would pass for the file's end.
        if (readError_) {
            out.readError = readError_;
            out.errorAt = readErrorAt_;
            break;
        }
        // A frame cut by the file's end still counts, padded with zeros, before the loop stops.
        if (got > 0) {
            forwardFft();
            addMagnitudes(result, weight);
            ++out.transformed;
        }
        // A file that ends before the range's frames (it shrank) ends it.
        if (got < want) break;
        if (progress && i + 1 < out.frames) progress->frameDone(pos + out.hop);
    }
    // The mean is over the frames transformed.
    if (out.transformed > 0 && out.transformed < out.frames) {
        // Each frame was weighted for the planned count: with 4 of 10 done the sum holds tenths,
        // and 2.5 turns them into quarters.
        const double scale = double(out.frames) / double(out.transformed);
        for (int k = 0; k < bins; ++k) result[k] *= scale;
    }
    return out;
}

}  // namespace trw
