/*
 * Converts host samples into the little-endian samples kept on disk, and writes, reads and
 * corrects the WAV headers in front of them. convertSamples picks the host type, then the stored
 * type, and ends in convertOne for single values or in SSE2 code for groups of eight doubles;
 * convertFrames interleaves 2, 4 or 8 pins of doubles in one pass and answers false where it does
 * not apply. The vector and scalar paths must produce the same bytes, and truncToInt32 defines
 * what those are for integers. A header starts with zero sizes, which updateWavSizes,
 * writeWavSizesAt or repairWavSizes fills in once the length is known. No state is kept between
 * calls apart from the position of the stream passed in.
 */
#include "recording/SampleFormat.h"

#include "support/FileAccess.h"

#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "recording/FileLayout.h"

namespace trw {
namespace {

// --- little-endian stores and loads ----------------------------------------

template <class T>
inline void storeLE(uint8_t* d, T v) {
    // memcpy instead of a cast lets d have any alignment, which packed headers and interleaved
    // frames need.
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(d, &v, sizeof v);
    } else {
        uint8_t b[sizeof v];
        std::memcpy(b, &v, sizeof v);
        for (size_t i = 0; i < sizeof v; ++i) d[i] = b[sizeof v - 1 - i];
    }
}

// A size field's value: the size, or "to the end of the file" when it does
// not fit.
inline uint32_t sizeField(int64_t v) {
    // A size of 4294967296 is one too many for 32 bits and a negative one has no meaning; both
    // become kWavUnknownSize instead of wrapping to a small number.
    return v >= 0 && v <= int64_t(UINT32_MAX) ? uint32_t(v) : kWavUnknownSize;
}

// Moves the stream position and leaves it after the word, so a caller that goes on using the
// stream has to seek back. The seek also permits the change from reading to writing that an update
// stream demands.
bool writeWordAt(FILE* f, int64_t offset, uint32_t v) {
    uint8_t b[4];
    storeLE(b, v);
    return fseeko(f, off_t(offset), SEEK_SET) == 0 && std::fwrite(b, 1, 4, f) == 4;
}

// b must already be lower case, since only a is folded: "WAV" matches "wav", but nothing could
// match "Wav". Folding covers ASCII letters and ignores the locale.
bool equalNoCase(std::string_view a, const char* b) {
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != b[i]) return false;
    }
    return true;
}

// --- host sample conversion ---------------------------------------------

template <int H>
struct HostTraits;
// Play buffer values are doubles like kHostFloat64 values; they are a type of their own because
// their 16-bit form may need a shift by 16.
template <>
struct HostTraits<kHostPlayBuffer> {
    using type = double;
};
template <>
struct HostTraits<kHostInt32> {
    using type = int32_t;
};
template <>
struct HostTraits<kHostInt16> {
    using type = int16_t;
};
template <>
struct HostTraits<kHostUInt8> {
    using type = uint8_t;
};
template <>
struct HostTraits<kHostFloat32> {
    using type = float;
};
template <>
struct HostTraits<kHostFloat64> {
    using type = double;
};

// The integer form of a host value (sign- or zero-extended, or truncated).
template <class S>
inline int32_t integerOf(S v) {
    // Integers keep their value: uint8_t 200 gives 200 and int16_t -1 gives -1. Floating values
    // lose their fraction and then keep their low 32 bits, see truncToInt32.
    if constexpr (std::is_floating_point_v<S>)
        return truncToInt32(double(v));
    else
        return int32_t(v);
}

// Host samples are in native memory; only the stored side is little-endian.
template <int H, SampleType T, bool Unscaled16>
inline void convertOne(const uint8_t* s, uint8_t* d) {
    using S = typename HostTraits<H>::type;
    // The host's array comes in as bytes, so the value is copied out; this holds for any alignment
    // and breaks no aliasing rule.
    S v;
    std::memcpy(&v, s, sizeof v);
    if constexpr (T == SampleType::U8) {
        // Keeps the low 8 bits without clipping: 300 is stored as 44 and -1 as 255. Going through
        // uint32_t makes the wrap well defined.
        storeLE(d, uint8_t(uint32_t(integerOf(v))));
    } else if constexpr (T == SampleType::I16) {
        int32_t i = integerOf(v);
        // The play buffer's 16-bit values sit in the upper half unless the
        // host agreed to send them unscaled.
        if constexpr (H == kHostPlayBuffer && !Unscaled16) i >>= 16;
        storeLE(d, uint16_t(uint32_t(i)));
    } else if constexpr (T == SampleType::I32) {
        storeLE(d, integerOf(v));
    } else if constexpr (T == SampleType::F64) {
        storeLE(d, double(v));
    } else {
        // Integers above 2^24 can round here: the int32 value 16777217 is stored as 16777216.
        storeLE(d, float(v));
    }
}

// Doubles into integers, eight at a time with SSE2: when all eight lie in
// the int32 range a plain truncation gives truncToInt32's answer, so the
// conversion needs no saturation; any other group takes the general path.
#if defined(__SSE2__)
template <int H, SampleType T, bool Unscaled16, int... I>
inline void storeEight(__m128i lo, __m128i hi, uint8_t* d, ptrdiff_t stride,
                       std::integer_sequence<int, I...>) {
    // lo holds values 0 to 3 and hi values 4 to 7, already truncated and known to be in range.
    if constexpr (T == SampleType::I16) {
        if constexpr (H == kHostPlayBuffer && !Unscaled16) {
            lo = _mm_srai_epi32(lo, 16);
            hi = _mm_srai_epi32(hi, 16);
        }
        // The low 16 bits of each, sign-extended, so that packing keeps them.
        lo = _mm_srai_epi32(_mm_slli_epi32(lo, 16), 16);
        hi = _mm_srai_epi32(_mm_slli_epi32(hi, 16), 16);
        // This pack saturates, so 70000 would turn into 32767. The shifts above have made it 4464,
        // its low 16 bits, which is what convertOne stores.
        const __m128i words = _mm_packs_epi32(lo, hi);
        // With a stride of 2 the samples are adjacent and one 16-byte store covers them. With a
        // wider stride that store would overwrite the neighbouring channels, so each word is
        // placed separately.
        if (stride == 2) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d), words);
            return;
        }
        (storeLE(d + I * stride, uint16_t(_mm_extract_epi16(words, I))), ...);
    } else {
        // The byte shift needs a compile-time count, so the lane number travels in the type of k
        // rather than in its value.
        const auto lane = [](__m128i v, auto k) {
            return int32_t(_mm_cvtsi128_si32(_mm_srli_si128(v, 4 * decltype(k)::value)));
        };
        using T8 = std::conditional_t<T == SampleType::U8, uint8_t, int32_t>;
        ((storeLE(d + I * stride, T8(lane(I < 4 ? lo : hi, std::integral_constant<int, I % 4>{})))),
         ...);
    }
}

// Handles whole groups of eight and returns how many samples that was; the rest is the caller's. A
// count of 21 returns 16 and leaves 5, and a count below 8 returns 0.
template <int H, SampleType T, bool U>
int convertEights(const uint8_t* s, int count, uint8_t* d, ptrdiff_t stride) {
    // The conversion answers INT32_MIN for anything out of range or NaN; a
    // group showing it goes the general way (a true -2^31 merely costs time).
    const __m128i outside = _mm_set1_epi32(std::numeric_limits<int32_t>::min());
    int done = 0;
    for (; done + 8 <= count; done += 8) {
        const auto* p = reinterpret_cast<const double*>(s);
        // Each conversion yields two integers in the low half of its register; the unpack joins
        // two such halves into four values in order.
        const __m128i lo = _mm_unpacklo_epi64(_mm_cvttpd_epi32(_mm_loadu_pd(p)),
                                              _mm_cvttpd_epi32(_mm_loadu_pd(p + 2)));
        const __m128i hi = _mm_unpacklo_epi64(_mm_cvttpd_epi32(_mm_loadu_pd(p + 4)),
                                              _mm_cvttpd_epi32(_mm_loadu_pd(p + 6)));
        const __m128i odd =
            _mm_or_si128(_mm_cmpeq_epi32(lo, outside), _mm_cmpeq_epi32(hi, outside));
        // One such value sends its whole group through convertOne. For 3000000000.0 the vector
        // conversion shows INT32_MIN, while truncToInt32 gives -1294967296, so the vector result
        // cannot be used.
        if (_mm_movemask_epi8(odd) != 0) {
            for (int i = 0; i < 8; ++i) convertOne<H, T, U>(s + i * 8, d + i * stride);
        } else {
            storeEight<H, T, U>(lo, hi, d, stride, std::make_integer_sequence<int, 8>{});
        }
        // Eight doubles are 64 bytes.
        s += 64;
        d += 8 * stride;
    }
    return done;
}
// Doubles of C pins into interleaved 16-bit frames, eight frames at a
// time: each pin's eight values become eight words as convertEights makes
// them, and the words of the pins are interleaved with unpacks. A group
// with a value outside the int32 range goes the general way. Returns the
// frames done.
template <int H, bool U, int C>
int interleaveEights(const uint8_t* const* sources, int count, uint8_t* d) {
    // The unpack steps below exist for these pin counts; interleaveEightsOf must not instantiate
    // another.
    static_assert(C == 2 || C == 4 || C == 8);
    const __m128i outside = _mm_set1_epi32(std::numeric_limits<int32_t>::min());
    int done = 0;
    for (; done + 8 <= count; done += 8) {
        __m128i w[C];
        // Gathers the out-of-range marks of all C pins, because the group is stored as whole
        // frames and one bad value in one pin rules out the vector store for every pin.
        __m128i odd = _mm_setzero_si128();
        for (int k = 0; k < C; ++k) {
            const auto* p = reinterpret_cast<const double*>(sources[k]) + done;
            __m128i lo = _mm_unpacklo_epi64(_mm_cvttpd_epi32(_mm_loadu_pd(p)),
                                            _mm_cvttpd_epi32(_mm_loadu_pd(p + 2)));
            __m128i hi = _mm_unpacklo_epi64(_mm_cvttpd_epi32(_mm_loadu_pd(p + 4)),
                                            _mm_cvttpd_epi32(_mm_loadu_pd(p + 6)));
            odd = _mm_or_si128(
                odd, _mm_or_si128(_mm_cmpeq_epi32(lo, outside), _mm_cmpeq_epi32(hi, outside)));
            // The same shift as in convertOne; the two must stay alike, or a group's level would
            // depend on which path it took.
            if constexpr (H == kHostPlayBuffer && !U) {
                lo = _mm_srai_epi32(lo, 16);
                hi = _mm_srai_epi32(hi, 16);
            }
            // Wraps each value to 16 bits before the saturating pack, as in storeEight.
            lo = _mm_srai_epi32(_mm_slli_epi32(lo, 16), 16);
            hi = _mm_srai_epi32(_mm_slli_epi32(hi, 16), 16);
            w[k] = _mm_packs_epi32(lo, hi);
        }
        // The output advances by C two-byte samples a frame: with 16 frames done and 4 pins, this
        // group starts at byte 128.
        uint8_t* out = d + size_t(done) * C * 2;
        if (_mm_movemask_epi8(odd) != 0) {
            for (int k = 0; k < C; ++k)
                for (int i = 0; i < 8; ++i)
                    convertOne<H, SampleType::I16, U>(sources[k] + size_t(done + i) * 8,
                                                      out + size_t(i * C + k) * 2);
            // The words in w are dropped; the loop above has written this group completely. The
            // loop step still adds 8 to done.
            continue;
        }
        // Stores the m-th 16 bytes of the group; a group fills C such pieces.
        auto store = [out](int m, __m128i v) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * m), v);
        };
        if constexpr (C == 2) {
            // Two pins need one step: the low halves give frames 0 to 3 as pin 0, pin 1, pin 0,
            // pin 1 and so on, the high halves frames 4 to 7.
            store(0, _mm_unpacklo_epi16(w[0], w[1]));
            store(1, _mm_unpackhi_epi16(w[0], w[1]));
        } else {
            // Pairs of pins, frame by frame, then quads of them.
            const __m128i a0 = _mm_unpacklo_epi16(w[0], w[1]), a1 = _mm_unpackhi_epi16(w[0], w[1]);
            const __m128i a2 = _mm_unpacklo_epi16(w[2], w[3]), a3 = _mm_unpackhi_epi16(w[2], w[3]);
            // a0 holds pins 0 and 1 of frames 0 to 3, a2 pins 2 and 3 of the same frames.
            // Interleaving them as 32-bit pairs gives frames 0 and 1 of four pins in b0 and frames
            // 2 and 3 in b1; b2 and b3 continue with frames 4 to 7.
            const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
            const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
            if constexpr (C == 4) {
                // With four pins a frame is 8 bytes, so each b register already holds two finished
                // frames.
                store(0, b0);
                store(1, b1);
                store(2, b2);
                store(3, b3);
            } else {
                const __m128i a4 = _mm_unpacklo_epi16(w[4], w[5]);
                const __m128i a5 = _mm_unpackhi_epi16(w[4], w[5]);
                const __m128i a6 = _mm_unpacklo_epi16(w[6], w[7]);
                const __m128i a7 = _mm_unpackhi_epi16(w[6], w[7]);
                const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
                const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
                // With eight pins a frame fills a register. The low half of b0 is frame 0 of pins
                // 0 to 3 and the low half of b4 is frame 0 of pins 4 to 7; joined they are frame
                // 0, and the two high halves are frame 1.
                store(0, _mm_unpacklo_epi64(b0, b4));
                store(1, _mm_unpackhi_epi64(b0, b4));
                store(2, _mm_unpacklo_epi64(b1, b5));
                store(3, _mm_unpackhi_epi64(b1, b5));
                store(4, _mm_unpacklo_epi64(b2, b6));
                store(5, _mm_unpackhi_epi64(b2, b6));
                store(6, _mm_unpacklo_epi64(b3, b7));
                store(7, _mm_unpackhi_epi64(b3, b7));
            }
        }
    }
    return done;
}

// Turns the channel count into the template argument. Any other count returns 0, meaning no frame
// was done.
template <int H, bool U>
int interleaveEightsOf(const uint8_t* const* sources, int channels, int count, uint8_t* d) {
    switch (channels) {
        case 2:
            return interleaveEights<H, U, 2>(sources, count, d);
        case 4:
            return interleaveEights<H, U, 4>(sources, count, d);
        case 8:
            return interleaveEights<H, U, 8>(sources, count, d);
        default:
            return 0;
    }
}
#endif

template <int H, SampleType T, bool U>
void convertRun(const uint8_t* s, int count, uint8_t* d, ptrdiff_t stride) {
    using S = typename HostTraits<H>::type;
#if defined(__SSE2__)
    // Only doubles going to integer types gain from the groups of eight; F32 and F64 targets need
    // no truncation and go straight to the loop below.
    if constexpr (std::is_same_v<S, double> && T != SampleType::F32 && T != SampleType::F64) {
        const int done = convertEights<H, T, U>(s, count, d, stride);
        s += size_t(done) * sizeof(S);
        d += done * stride;
        count -= done;
    }
#endif
    // Converts what is left after the groups of eight, or the whole run when the vector path does
    // not apply.
    for (int i = 0; i < count; ++i) {
        convertOne<H, T, U>(s, d);
        s += sizeof(S);
        d += stride;
    }
}

// Into packed 24 bits: the low 24 bits of the integer form, unscaled, as
// the other integer types keep their low bits. No recording writes them
// (only 16-bit WAV files are recorded or appended to); this keeps the
// conversion defined for every stored type.
template <int H>
void convertTo24(const uint8_t* s, int count, uint8_t* d, ptrdiff_t stride) {
    using S = typename HostTraits<H>::type;
    for (int i = 0; i < count; ++i, s += sizeof(S), d += stride) {
        S v;
        std::memcpy(&v, s, sizeof v);
        // 70000 is 0x011170 and is stored as the bytes 70 11 01; the top byte of the integer is
        // dropped.
        const uint32_t u = uint32_t(integerOf(v));
        d[0] = uint8_t(u);
        d[1] = uint8_t(u >> 8);
        d[2] = uint8_t(u >> 16);
    }
}

// Turns the stored type into a template argument, so that the inner loops carry no branch on it.
// unscaled16 matters for I16 alone, hence the fixed false for the other types.
template <int H>
void convertFrom(const uint8_t* s, int count, SampleType to, bool unscaled16, uint8_t* d,
                 ptrdiff_t stride) {
    switch (to) {
        case SampleType::I24:
            return convertTo24<H>(s, count, d, stride);
        case SampleType::U8:
            return convertRun<H, SampleType::U8, false>(s, count, d, stride);
        case SampleType::I16:
            if (unscaled16) return convertRun<H, SampleType::I16, true>(s, count, d, stride);
            return convertRun<H, SampleType::I16, false>(s, count, d, stride);
        case SampleType::I32:
            return convertRun<H, SampleType::I32, false>(s, count, d, stride);
        case SampleType::F32:
            return convertRun<H, SampleType::F32, false>(s, count, d, stride);
        case SampleType::F64:
            return convertRun<H, SampleType::F64, false>(s, count, d, stride);
    }
}

// Stores one double as type t, for the peak pairs. Integers are truncated and wrapped as in
// convertOne, without the play buffer's shift.
void storeValue(uint8_t* d, SampleType t, double v) {
    switch (t) {
        case SampleType::U8:
            return storeLE(d, uint8_t(uint32_t(truncToInt32(v))));
        case SampleType::I16:
            return storeLE(d, uint16_t(uint32_t(truncToInt32(v))));
        case SampleType::I32:
            return storeLE(d, truncToInt32(v));
        case SampleType::F32:
            return storeLE(d, float(v));
        case SampleType::F64:
            return storeLE(d, v);
        // Unlike convertTo24 this scales by 256 before truncating, so fractions of 1/256 survive:
        // 1.5 becomes 384, stored as the bytes 80 01 00.
        case SampleType::I24: {
            const uint32_t u = uint32_t(truncToInt32(v * 256));
            d[0] = uint8_t(u);
            d[1] = uint8_t(u >> 8);
            d[2] = uint8_t(u >> 16);
            return;
        }
    }
}

}  // namespace

// --- Names --------------------------------------------------------------

int extensionPosition(std::string_view path) {
    // A dot counts only within the last path component and not as its first character: "a.wav"
    // gives 1, while ".wav" and "a.b/c" give -1. The backward search finds the last dot, so
    // "x.y.wav" gives 3.
    size_t slash = path.rfind('/');
    size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
    for (size_t i = path.size(); i > nameStart + 1; --i) {
        if (path[i - 1] == '.') return int(i - 1);
    }
    return -1;
}

// Returns the extension's place in the table counted from 1, -1 without an extension and -2 for an
// unknown or empty one. Callers compare the result with the kFormat constants, so the table's
// order must follow their numbering.
int formatFromName(std::string_view path) {
    static const char* const kExtensions[] = {"wav", "raw", "sq",  "i08",
                                              "i16", "i32", "f32", "f64"};
    int dot = extensionPosition(path);
    if (dot < 0) return -1;
    std::string_view ext = path.substr(size_t(dot) + 1);
    for (int k = 0; k < 8; ++k) {
        if (equalNoCase(ext, kExtensions[k])) return k + 1;
    }
    return -2;
}

// --- WAV header -----------------------------------------------------------

int writeWavHeader(FILE* f, int sampleRate, int channels, int bitsPerSample) {
    // Writes at the stream's current position, so the stream must stand at the start of the file.
    if (!f) return -1;
    // Bytes in one frame: 2 channels of 16 bits give 4. At 44100 Hz the byte rate below is then
    // 176400.
    const uint16_t blockAlign = uint16_t(channels * (bitsPerSample / 8));
    uint8_t h[kWavHeaderBytes];
    std::memcpy(h + 0, "RIFF", 4);
    // Both size fields stay 0 until the length is known. This one is at byte 4 and the data size
    // at byte 40, four bytes before the samples, which is where the size updates look for them.
    storeLE(h + 4, uint32_t(0));
    std::memcpy(h + 8, "WAVE", 4);
    std::memcpy(h + 12, "fmt ", 4);
    storeLE(h + 16, uint32_t(16));
    // Tag 1 is integer PCM, whatever bitsPerSample says.
    storeLE(h + 20, uint16_t(1));
    storeLE(h + 22, uint16_t(channels));
    storeLE(h + 24, uint32_t(sampleRate));
    storeLE(h + 28, uint32_t(blockAlign) * uint32_t(sampleRate));
    storeLE(h + 32, blockAlign);
    storeLE(h + 34, uint16_t(bitsPerSample));
    std::memcpy(h + 36, "data", 4);
    storeLE(h + 40, uint32_t(0));
    return std::fwrite(h, 1, sizeof h, f) == sizeof h ? 0 : -1;
}

// Brings both size fields up to the present length and returns the stream to where it was, so that
// it can be used between writes. A null stream counts as nothing to do and returns 0.
int updateWavSizes(FILE* f, int64_t dataOffset) {
    if (!f) return 0;
    std::fflush(f);
    const int64_t position = int64_t(ftello(f));
    const int64_t length = fileLength(f);
    bool ok = true;
    // A stream too short for its header is no WAV file we wrote: leave it.
    if (dataOffset >= 12 && length >= dataOffset) {
        // The data size is taken to lie directly before dataOffset. A file of 1044 bytes with its
        // data at 44 gets a data size of 1000 and a RIFF size of 1036, which leaves out the first
        // 8 bytes.
        ok = writeWordAt(f, dataOffset - 4, sizeField(length - dataOffset)) &&
             writeWordAt(f, 4, sizeField(length - 8)) && std::fflush(f) == 0;
    }
    // position is negative when ftello failed, as on a stream that cannot seek; then there is
    // nowhere to return to.
    if (position >= 0) fseeko(f, off_t(position), SEEK_SET);
    return ok ? 0 : -1;
}

// pwrite takes its own offset and leaves the descriptor's position alone, so appending through
// that position is not disturbed. The caller supplies the length; nothing is flushed here, so it
// should count only bytes that have reached the file.
int writeWavSizesAt(int fd, int64_t fileLength, int64_t dataOffset) {
    if (fd < 0 || dataOffset < 12 || fileLength < dataOffset) return -1;
    uint8_t riff[4], data[4];
    storeLE(riff, sizeField(fileLength - 8));
    storeLE(data, sizeField(fileLength - dataOffset));
    if (pwrite(fd, riff, 4, 4) != 4) return -1;
    if (pwrite(fd, data, 4, off_t(dataOffset - 4)) != 4) return -1;
    return 0;
}

int readWavHeader(FILE* f, WavInfo* info) {
    if (!f || !info) return 0;
    // What the stream still holds for writing goes out first.
    std::fflush(f);
    const int64_t length = fileLength(f);
    if (length < 0) return 0;
    // Parsed into a local first: *info changes only on success.
    WavInfo w{};
    if (!readWavInfo(::fileno(f), length, &w).ok()) return 0;
    // On success the stream stands at the first sample, ready for reading.
    if (fseeko(f, off_t(w.dataOffset), SEEK_SET) != 0) return 0;
    *info = w;
    return 1;
}

// Tells the failures apart: 0 when the file cannot be opened, -1 when it opens but its header
// cannot be read, 1 on success.
int readWavHeader(const std::string& path, WavInfo* info) {
    FILE* f = openRegularStream(path, OpenMode::kRead, false, nullptr);
    if (!f) return 0;
    const int ok = readWavHeader(f, info);
    std::fclose(f);
    return ok ? 1 : -1;
}

// Makes a WAV file's size fields agree with its actual length. Files without a wav extension are
// left alone, and so are those whose header does not parse; no failure is reported.
void repairWavSizes(const std::string& path) {
    if (formatFromName(path) != kFormatWav) return;
    FILE* f = openRegularStream(path, OpenMode::kUpdate, false, nullptr);
    if (!f) return;
    WavInfo w{};
    if (readWavHeader(f, &w)) {
        const int64_t length = fileLength(f);
        const int64_t offset = w.dataOffset;
        // Writes only on a mismatch, so a correct file is not modified. With data at 44, a length
        // of 10044 and a stored size of 0, the fields become 10000 and 10036.
        if (length >= offset && length != offset + int64_t(w.dataSize)) {
            const int64_t size = length - offset;
            writeWordAt(f, offset - 4, sizeField(size));
            writeWordAt(f, 4, sizeField(size + offset - 8));
        }
    }
    std::fclose(f);
}

// --- Stored samples ---------------------------------------------------------

int bytesPerSample(int format, const WavInfo* wav) {
    // 0 means the size is unknown, including a WAV without its header info; check for it before
    // dividing by the result.
    switch (format) {
        case kFormatWav:
            return wav ? wav->bitsPerSample / 8 : 0;
        case kFormatRaw:
        case kFormatI16:
            return 2;
        case kFormatSq:
        case kFormatF64:
            return 8;
        case kFormatI08:
            return 1;
        case kFormatI32:
        case kFormatF32:
            return 4;
        default:
            return 0;
    }
}

// Returns the reason a WAV cannot be read, or an empty string when it can. The order of the checks
// decides which reason is given when several apply.
std::string wavUnreadable(const WavInfo& w) {
    const int bits = w.bitsPerSample;
    // The widths read since the first version, whatever the tag says.
    if (bits == 8 || bits == 16 || bits == 32) return {};
    if (bits != 24 && bits != 64)
        return "its samples are " + std::to_string(bits) +
               "-bit; WAV files of 8, 16, 24, 32 and 64-bit samples are shown";
    const std::string width = std::to_string(bits) + "-bit";
    // The chunk has to be long enough before its sub-format and valid bits mean anything, so its
    // length is tested first.
    if (w.formatTag == kWavTagExtensible) {
        // cbSize 22: valid bits, channel mask and the sub-format's GUID.
        if (w.fmtBytes < 40 || w.extensionBytes < 22)
            return "its extensible fmt chunk is too short for a sub-format (" +
                   std::to_string(w.fmtBytes) + " bytes, extension size " +
                   std::to_string(w.extensionBytes) + ")";
        if (w.subFormat == 0) return "its extensible sub-format GUID is neither PCM nor IEEE float";
        if (w.validBits > bits)
            return "it says " + std::to_string(w.validBits) + " valid bits in " + width +
                   " samples";
    }
    const uint16_t tag = wavSampleTag(w);
    const int bytes = bits / 8;
    if (bits == 24 && tag != kWavTagPcm)
        return "its 24-bit samples are of format tag " + std::to_string(tag) +
               "; 24-bit samples are read as integer PCM only";
    if (bits == 64 && tag != kWavTagFloat)
        return "its 64-bit samples are of format tag " + std::to_string(tag) +
               "; 64-bit samples are read as IEEE floats only";
    // Packed samples are required: 24-bit stereo needs a block align of 6. A value of 8 means
    // 4-byte containers, which get their own message before the general one.
    if (int(w.blockAlign) != bytes * int(w.channels)) {
        if (bits == 24 && int(w.blockAlign) == 4 * int(w.channels))
            return "its 24-bit samples lie in 4-byte containers (block align " +
                   std::to_string(w.blockAlign) + "), which are not read";
        return "its block align is " + std::to_string(w.blockAlign) + ", not " +
               std::to_string(bytes) + " bytes times " + std::to_string(w.channels) + " channels";
    }
    return {};
}

// Gives an answer for every input: a WAV without info or of an unlisted width is treated as I16,
// so wavUnreadable has to be asked first when the width is in doubt.
SampleType readTypeOf(int format, const WavInfo* wav) {
    switch (format) {
        case kFormatWav:
            if (!wav) return SampleType::I16;
            if (wav->bitsPerSample == 8) return SampleType::U8;
            // At 32 bits the tag decides: PCM means integers, any other tag floats.
            if (wav->bitsPerSample == 32)
                return wavSampleTag(*wav) == kWavTagPcm ? SampleType::I32 : SampleType::F32;
            if (wav->bitsPerSample == 24) return SampleType::I24;
            if (wav->bitsPerSample == 64) return SampleType::F64;
            return SampleType::I16;
        case kFormatSq:
        case kFormatF64:
            return SampleType::F64;
        case kFormatI08:
            return SampleType::U8;
        case kFormatI32:
            return SampleType::I32;
        case kFormatF32:
            return SampleType::F32;
        // Takes in kFormatRaw and kFormatI16 as well as unknown formats.
        default:
            return SampleType::I16;
    }
}

// Differs from readTypeOf in one case: a 32-bit WAV is written as integers whatever its tag.
SampleType writeTypeOf(int format, const WavInfo* wav) {
    if (format == kFormatWav && wav && wav->bitsPerSample == 32) return SampleType::I32;
    return readTypeOf(format, wav);
}

int sampleTypeSize(SampleType t) {
    switch (t) {
        case SampleType::U8:
            return 1;
        case SampleType::I16:
            return 2;
        case SampleType::I32:
        case SampleType::F32:
            return 4;
        case SampleType::F64:
            return 8;
        case SampleType::I24:
            return 3;
    }
    // Reached only by a value outside the enumeration.
    return 0;
}

double readSampleValue(const uint8_t* p, SampleType t) {
    switch (t) {
        case SampleType::U8:
            // The stored byte as it is, 0 to 255, with no shift of the midpoint to zero.
            return p[0];
        case SampleType::I16:
            return loadLE<int16_t>(p);
        case SampleType::I32:
            return loadLE<int32_t>(p);
        case SampleType::F32:
            return loadLE<float>(p);
        case SampleType::F64:
            return loadLE<double>(p);
        case SampleType::I24:
            return loadInt24(p) * sampleReadScale(SampleType::I24);
    }
    return 0;
}

// --- Peak file ------------------------------------------------------------

std::string peakPathFor(std::string_view path) {
    // The extension is replaced, or the new one added when there is none: "take.wav" and "take"
    // both give "take.tpk".
    const int dot = extensionPosition(path);
    std::string out(dot < 0 ? path : path.substr(0, size_t(dot)));
    out += ".tpk";
    return out;
}

// Pairs are stored minimum first for WAV and maximum first for the other formats. Readers of the
// peak file must use the same rule.
bool peakPairMinFirst(int format) {
    return format == kFormatWav;
}

// Fills two samples of type t at dst. For a 16-bit WAV with extremes 1000 and -1000, -1000 goes to
// byte 0 and 1000 to byte 2.
void storePeakPair(uint8_t* dst, int format, SampleType t, double maxValue, double minValue) {
    const int size = sampleTypeSize(t);
    const bool minFirst = peakPairMinFirst(format);
    storeValue(dst, t, minFirst ? minValue : maxValue);
    storeValue(dst + size, t, minFirst ? maxValue : minValue);
}

// --- Host samples -----------------------------------------------------------

int hostSampleType(int32_t pinFlags) {
    // The play buffer flag wins over any sample type flags set beside it.
    if (pinFlags & kPinPlayBuffer) return kHostPlayBuffer;
    // Several type flags leave the sample width unknown: reading the widest
    // could run past a narrower array.
    const int32_t types =
        pinFlags & (kSampleInt32 | kSampleInt16 | kSampleUInt8 | kSampleFloat32 | kSampleFloat64);
    // types & (types - 1) clears the lowest set bit, so anything left means at least two flags.
    if (types & (types - 1)) return kHostUnknown;
    // The flag itself is the answer, so the kHost constants must have the values of the matching
    // kSample flags. With no flag set the result is 0.
    return types;
}

// 0 marks a type whose width is unknown; such an array must not be read.
int hostSampleSize(int hostType) {
    switch (hostType) {
        case kHostPlayBuffer:
        case kHostFloat64:
            return 8;
        case kHostInt32:
        case kHostFloat32:
            return 4;
        case kHostInt16:
            return 2;
        case kHostUInt8:
            return 1;
        default:
            return 0;
    }
}

// Truncates toward zero and keeps the low 32 bits; it does not clip to the int32 range.
// 3000000000.0 gives -1294967296, 1e300 gives -1, and NaN and -1e300 give 0.
int32_t truncToInt32(double v) {
    // A plain cast of NaN, infinities or values past the int64 range is
    // undefined; saturating first gives every input one answer.
    constexpr double kTwo63 = 9223372036854775808.0;
    int64_t i;
    if (std::isnan(v))
        i = 0;
    else if (v >= kTwo63)
        i = std::numeric_limits<int64_t>::max();
    else if (v < -kTwo63)
        i = std::numeric_limits<int64_t>::min();
    else
        i = int64_t(v);
    return int32_t(uint32_t(uint64_t(i)));
}

void convertSample(const void* hostSample, int hostType, SampleType to, bool unscaled16,
                   uint8_t* dst) {
    convertSamples(hostSample, hostType, 1, to, unscaled16, dst, sampleTypeSize(to));
}

// For example a play buffer value of 70000.9 becomes the 16-bit 4464 (low
// bits of 70000) with unscaled16, and 1 (70000 >> 16) without.
void convertSamples(const void* src, int hostType, int count, SampleType to, bool unscaled16,
                    uint8_t* dst, int dstStrideBytes) {
    // Source samples are contiguous, while the output advances by dstStrideBytes. To fill one
    // channel of 16-bit stereo, dst points at that channel's first sample and the stride is 4.
    const auto* s = static_cast<const uint8_t*>(src);
    const ptrdiff_t stride = dstStrideBytes;
    switch (hostType) {
        case kHostPlayBuffer:
            return convertFrom<kHostPlayBuffer>(s, count, to, unscaled16, dst, stride);
        case kHostInt32:
            return convertFrom<kHostInt32>(s, count, to, unscaled16, dst, stride);
        case kHostInt16:
            return convertFrom<kHostInt16>(s, count, to, unscaled16, dst, stride);
        case kHostUInt8:
            return convertFrom<kHostUInt8>(s, count, to, unscaled16, dst, stride);
        case kHostFloat32:
            return convertFrom<kHostFloat32>(s, count, to, unscaled16, dst, stride);
        case kHostFloat64:
            return convertFrom<kHostFloat64>(s, count, to, unscaled16, dst, stride);
        default: {
            // For an unknown host type src is not read; each output sample is zeroed so that the
            // frame holds no stale bytes.
            const int size = sampleTypeSize(to);
            for (int i = 0; i < count; ++i) std::memset(dst + i * stride, 0, size_t(size));
        }
    }
}

// The fast way to convert whole frames. It returns false before touching dst when the stored type,
// pin count or host type does not fit, and the caller then has to convert pin by pin with
// convertSamples.
bool convertFrames(const uint8_t* const* sources, int hostType, int channels, int count,
                   SampleType to, bool unscaled16, uint8_t* dst) {
#if defined(__SSE2__)
    if (to != SampleType::I16 || count < 1 || (channels != 2 && channels != 4 && channels != 8))
        return false;
    // done ends as a multiple of eight. For 100 frames of 4 pins it is 96, and the last 4 frames
    // of pin 2 start at byte 96 * 4 * 2 + 2 * 2 = 772. The source offset of 8 bytes a sample holds
    // because both accepted host types are doubles.
    int done;
    if (hostType == kHostFloat64)
        done = interleaveEightsOf<kHostFloat64, false>(sources, channels, count, dst);
    else if (hostType == kHostPlayBuffer && unscaled16)
        done = interleaveEightsOf<kHostPlayBuffer, true>(sources, channels, count, dst);
    else if (hostType == kHostPlayBuffer)
        done = interleaveEightsOf<kHostPlayBuffer, false>(sources, channels, count, dst);
    else
        return false;
    // The frames after the last group of eight, pin by pin.
    if (done < count)
        for (int k = 0; k < channels; ++k)
            convertSamples(sources[k] + size_t(done) * 8, hostType, count - done, to, unscaled16,
                           dst + size_t(done) * size_t(channels) * 2 + size_t(k) * 2, channels * 2);
    return true;
#else
    (void)sources, (void)hostType, (void)channels, (void)count, (void)to, (void)unscaled16,
        (void)dst;
    return false;
#endif
}

}  // namespace trw
