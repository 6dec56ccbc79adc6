// Sample file formats: format codes from file names, the WAV header (write,
// size updates, read, repair), the stored sample types, the peak file's
// layout, and the conversion of host samples into stored samples.
//
// Plain functions without state; any thread may call them. convertSamples is
// made for the host's processing thread: it neither allocates nor locks.
// Every stored value is little-endian.
#pragma once

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "abi/VXEffect.h"

namespace trw {

// A little-endian value of type T at p.
template <class T>
inline T loadLE(const uint8_t* p) {
    T v;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&v, p, sizeof v);
    } else {
        uint8_t b[sizeof v];
        for (size_t i = 0; i < sizeof v; ++i) b[i] = p[sizeof v - 1 - i];
        std::memcpy(&v, b, sizeof v);
    }
    return v;
}

enum FormatCode : int32_t {
    kFormatWav = 1,
    kFormatRaw = 2,
    kFormatSq = 3,
    kFormatI08 = 4,
    kFormatI16 = 5,
    kFormatI32 = 6,
    kFormatF32 = 7,
    kFormatF64 = 8,
};

// What a file holds: four ints; reserved is always 0.
struct FileSpec {
    int32_t channels;
    int32_t sampleRate;
    int32_t format;
    int32_t reserved;
};

// The fields of a WAV file's fmt chunk and where its data lies.
struct WavInfo {
    uint16_t formatTag;
    uint16_t channels;
    uint32_t sampleRate;
    uint32_t bytesPerSecond;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
    uint32_t dataOffset;  // first data byte
    uint32_t dataSize;    // as stored in the "data" chunk header
    // The sub-format of a WAVE_FORMAT_EXTENSIBLE header (a format tag, from
    // its GUID); 0 for other headers and for a GUID of no tag.
    uint16_t subFormat = 0;
    // The size of the fmt chunk, and of an extensible header the extension
    // size (cbSize, at 16) and the valid bits of a sample; 0 where the chunk
    // is too short to hold them.
    uint32_t fmtBytes = 0;
    uint16_t extensionBytes = 0;
    uint16_t validBits = 0;
};

// Format tags: integer PCM, IEEE float, and the extensible header whose
// sub-format says which.
constexpr uint16_t kWavTagPcm = 1;
constexpr uint16_t kWavTagFloat = 3;
constexpr uint16_t kWavTagExtensible = 0xFFFE;
// The tag that says what a sample is: the sub-format of an extensible
// header, else the format tag.
inline uint16_t wavSampleTag(const WavInfo& w) {
    return w.formatTag == kWavTagExtensible ? w.subFormat : w.formatTag;
}

// I24: packed 24-bit signed integers (3 bytes), WAV only.
enum class SampleType { U8, I16, I32, F32, F64, I24 };

// The most channels a file, a recording or the views hold.
constexpr int kMaxChannels = 8;
// The rate of every file description that names none (or 0 or less).
constexpr int kDefaultSampleRate = 44100;
// The 16-bit range: a live view's amplitude range when nothing else gives one.
constexpr int k16BitMax = 32767;
constexpr int k16BitMin = -32768;
// A rate from the host or a description, or the default for 0 or less.
constexpr int rateOrDefault(int rate) {
    return rate > 0 ? rate : kDefaultSampleRate;
}

// --- Names --------------------------------------------------------------

// Index of the extension's '.', searched from the end down to the second
// character of the file name (a dot in a folder name does not count); -1
// when there is none.
int extensionPosition(std::string_view path);
// Format code 1..8 from the extension, compared without regard to case; -2
// for any other extension, -1 without one. The path itself is not changed.
int formatFromName(std::string_view path);

// --- WAV header -----------------------------------------------------------

constexpr int kWavHeaderBytes = 44;
// Size fields that cannot hold the real size say "to the end of the file".
constexpr uint32_t kWavUnknownSize = 0xFFFFFFFFu;

// Writes the 44-byte PCM header (sizes 0) at the current position. 0, or -1
// for a null stream or a failed write.
int writeWavHeader(FILE* f, int sampleRate, int channels, int bitsPerSample);
// Sets the RIFF size (at 4) and the data size (just before the first data
// byte, where the file's own "data" chunk has it) from the file's length;
// the stream's position is kept. 0 (also for a null stream), -1 when writing
// failed.
int updateWavSizes(FILE* f, int64_t dataOffset = kWavHeaderBytes);
// The same two fields through a separate descriptor, for a file that another
// stream is still appending to. 0, or -1 on failure.
int writeWavSizesAt(int fd, int64_t fileLength, int64_t dataOffset = kWavHeaderBytes);
// Reads the header from the start of the file and leaves the stream at the
// first data byte. 1 on success, 0 on failure (bad marks, a truncated file, a
// chunk running past the end, no "data" chunk, null arguments).
int readWavHeader(FILE* f, WavInfo* info);
// 1 on success, 0 when the file cannot be opened, -1 when it is no WAV file.
int readWavHeader(const std::string& path, WavInfo* info);
// For a WAV name whose data size disagrees with the file's length (a
// recording that was not closed), stores the sizes the length gives.
void repairWavSizes(const std::string& path);

// --- Stored samples ---------------------------------------------------------

// Bytes of one stored sample; WAV needs its header (0 without); 0 for an
// unknown format.
int bytesPerSample(int format, const WavInfo* wav);
// Why the views cannot read a WAV header's samples; empty when they can.
// 8, 16 and 32 bits are read whatever the header's tag says; 24 bits only
// as integer PCM and 64 bits only as IEEE floats, each packed (a block
// align of the sample size times the channels), and an extensible header
// of either only with a whole extension naming a known sub-format.
std::string wavUnreadable(const WavInfo& w);
inline bool wavReadable(const WavInfo& w) {
    return wavUnreadable(w).empty();
}
// How stored samples are read as numbers. WAV 32-bit reads as 32-bit
// integers when its sample tag (wavSampleTag) is PCM, else as IEEE floats;
// WAV 24-bit as I24, 64-bit as F64. Another WAV width, a missing header or
// an unknown format gives I16.
SampleType readTypeOf(int format, const WavInfo* wav);
// The stored type the recorder converts host samples into (WAV 32-bit is
// written as integers). Defaults as for readTypeOf.
SampleType writeTypeOf(int format, const WavInfo* wav);
int sampleTypeSize(SampleType t);
// The factor that puts a stored integer of type t on the scale it is read
// as a number on: I24 reads on the 16-bit scale (its value / 256, so that
// full scale reads as 16-bit full scale does, the fraction kept); every
// other type reads as it is stored (1).
constexpr double sampleReadScale(SampleType t) {
    return t == SampleType::I24 ? 1.0 / 256 : 1.0;
}
// A little-endian packed 24-bit signed integer at p.
inline int32_t loadInt24(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8;
}
// A little-endian stored value as a number; U8 is 0..255, no offset
// removed; I24 scaled by sampleReadScale.
double readSampleValue(const uint8_t* p, SampleType t);

// --- Peak file ------------------------------------------------------------

// An entry holds a (peak, peak) pair per channel in channel order; entry k
// starts at byte 2 × frameBytes × k and covers frames 128k..128k+127.
constexpr int kPeakFramesPerEntry = 128;

// The path without its extension, plus ".tpk".
std::string peakPathFor(std::string_view path);
// WAV pairs are (minimum, maximum); every other format (maximum, minimum).
bool peakPairMinFirst(int format);
// Stores one pair in the format's order as type t: integers truncated toward
// zero (low bits kept when out of range; I24 from its read scale back to
// its own), floats rounded to nearest.
void storePeakPair(uint8_t* dst, int format, SampleType t, double maxValue, double minValue);

// --- Host samples -----------------------------------------------------------

// Host sample types; the values are the pin flags that name them.
enum HostSampleType : int {
    kHostUnknown = 0,
    kHostPlayBuffer = kPinPlayBuffer,  // doubles, with the special 16-bit rule
    kHostInt32 = kSampleInt32,
    kHostInt16 = kSampleInt16,
    kHostUInt8 = kSampleUInt8,
    kHostFloat32 = kSampleFloat32,
    kHostFloat64 = kSampleFloat64,
};

// The host type a pin's flags name: the play buffer kind wins (it carries no
// type flag); otherwise the type flag; kHostUnknown when there is none or
// several.
int hostSampleType(int32_t pinFlags);
// Bytes of one host sample of that type (0 for kHostUnknown).
int hostSampleSize(int hostType);

// Integer of a floating host sample: truncated toward zero into int64,
// saturated at its range (NaN gives 0), then the low 32 bits. This keeps
// every input defined where a plain cast would not be.
int32_t truncToInt32(double v);

// Converts one host sample into the stored type at dst (little-endian).
// Nothing scales or clips: out-of-range values keep the low bits of their
// integer form. unscaled16: the host answered 1 to the play buffer scaling
// request, so its 16-bit values are not shifted down. An unknown host type
// stores zero.
void convertSample(const void* hostSample, int hostType, SampleType to, bool unscaled16,
                   uint8_t* dst);
// Converts count consecutive host samples, storing them dstStrideBytes apart
// (one channel into an interleaved frame buffer). Same results as
// convertSample.
void convertSamples(const void* src, int hostType, int count, SampleType to, bool unscaled16,
                    uint8_t* dst, int dstStrideBytes);
// Converts count frames of channels pins of one host type (sources[k]: pin
// k's first sample) into interleaved frames at dst, when a kernel does that
// whole frames at a time (doubles into 16-bit over 2, 4 or 8 channels); the
// same results as convertSamples pin by pin. false: nothing was converted.
bool convertFrames(const uint8_t* const* sources, int hostType, int channels, int count,
                   SampleType to, bool unscaled16, uint8_t* dst);

}  // namespace trw
