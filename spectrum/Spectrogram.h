// The spectrogram of one channel: level against time and frequency. Time
// runs along columns on the strips' own mapping (column c holds the frames
// the strips' column c holds), frequency along rows on the spectrum view's
// range and scale, the level of a pixel is the largest level of the bins
// and analysis frames it covers (so a click or a narrow line is never
// averaged away) and becomes a colour of the level range through a 256-entry
// colour map.
//
// Analysis frames are N frames long and start origin + k x hop (hop =
// trunc(N x (1 - overlap)), as the scan's); only frames that lie whole
// before the readable end are taken. Each frame is transformed once and kept
// as its rows' levels: a pan, a zoom or a live tick computes only the frames
// it has not seen, and takes over the columns of its last picture that show
// the same frames. Where a column holds more than kMaxFramesPerColumn frames
// the picture takes every d-th frame only (decimation, told by the picture).
//
// Plain functions keep no state; any thread may call them. A
// SpectrogramModel is owned by its caller (the spectrum view on the editor's
// thread, or trhost) and used by that one thread.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include "recording/ChannelRecord.h"
#include "spectrum/FftEngine.h"
#include "spectrum/SpectrumMath.h"
#include "support/FileRead.h"

namespace trw {

// viridis, dark to light (red, green, blue).
extern const std::array<std::array<uint8_t, 3>, 256> kViridis;

// The level of a bin's magnitude in dB against reference (by default
// fullScaleDb(N), the spectrum's 16-bit full scale): every level the
// spectrogram shows, draws or writes comes from here.
// It is levelDbFrom's 20 log10(m + 1e-100) - reference, taken through log2,
// which costs half as much (within 1e-13 dB of it).
inline double spectrogramLevel(double magnitude, double reference) {
    constexpr double kDbPerOctave = 6.020599913279624;  // 20 log10(2)
    return kDbPerOctave * std::log2(magnitude + 1e-100) - reference;
}

// The levels of count powers (squared magnitudes) into levels:
// 10 log10(p + 1e-200) - reference, which is spectrogramLevel of their
// square roots within 1e-9 dB, with a polynomial logarithm a vector of them
// at a time. A NaN power gives NaN, an infinite one infinity.
void spectrogramLevels(const double* power, int count, double reference, float* levels);

// The entry of the colour map for a level on minDb ... maxDb: 0 at or
// below minDb (and for a level that is no number), 255 at or above maxDb.
inline int spectrogramColourIndex(double level, double minDb, double maxDb) {
    if (!(level > minDb) || !(maxDb > minDb)) return 0;
    if (level >= maxDb) return 255;
    const double x = (level - minDb) / (maxDb - minDb) * 256.0;
    return std::min(255, int(x));
}
// That entry as a colour word (0x00BBGGRR).
uint32_t spectrogramColour(double level, double minDb, double maxDb);

// More analysis frames than this in a column make the picture decimate.
constexpr int kMaxFramesPerColumn = 2;

// The strips' time mapping over columns 0 .. columns - 1: frame f lies in
// column trunc(pxPerFrame x (f - viewStartExact)), the strips' x less x0.
struct SpectrogramTime {
    double viewStartExact = 0;
    double pxPerFrame = 0;
    int columns = 0;
    // The column of frame f (possibly outside 0 .. columns - 1).
    int64_t columnOf(int64_t frame) const;
    // The first frame (>= 0) whose column is c or more.
    int64_t firstFrame(int c) const;
    // The time in the middle of column c, in frames.
    double centre(int c) const;
};

// The bins each row covers, top row first: row i shows bins lo[i] .. hi[i].
// A row between two bins shows the bin nearest its middle frequency.
struct SpectrogramRows {
    std::vector<int32_t> lo;
    std::vector<int32_t> hi;
    int count() const { return int(lo.size()); }
    // rows rows over minFrequency ... maxFrequency (linear, or logarithmic
    // with a bottom above 0) for N and the rate; empty when the range or
    // the sizes give none.
    static SpectrogramRows of(double minFrequency, double maxFrequency, bool logScale, int rows,
                              int fftSize, int sampleRate);
};
// The frequency in the middle of row i of rows (0 the top) on that range.
double spectrogramRowFrequency(int i, int rows, double minFrequency, double maxFrequency,
                               bool logScale);

struct SpectrogramSettings {
    int fftSize = 4096;
    int windowType = kWindowHann;
    double overlap = 0.5;
    double minFrequency = 0;
    double maxFrequency = 0;
    bool logScale = false;
    int rows = 0;
    // The level reference in dB (spectrogramLevel); NaN: fullScaleDb(N).
    double reference = std::numeric_limits<double>::quiet_NaN();
    // Where 0 dB lies: 16-bit full scale, or the file type's (8-bit data
    // centred first), as the spectrum's transform takes it.
    LevelReference level = LevelReference::SixteenBit;
    // The first frame of analysis frame 0.
    int64_t origin = 0;
    double referenceDb() const;
    bool sameAnalysis(const SpectrogramSettings& o) const;
};

// A computed picture: levels[c x rows + i] of column c, row i (0 the top),
// NaN where the column has no frame.
struct SpectrogramPicture {
    int columns = 0;
    int rows = 0;
    std::vector<float> levels;
    int decimation = 1;          // every d-th analysis frame
    int64_t framesComputed = 0;  // frames transformed for this picture
    int64_t framesUsed = 0;      // distinct frames it shows
    // False when the frame budget ran out: the columns it left are empty
    // and a next render computes them.
    bool complete = true;
    // This render's number in its model, and the number of the picture it
    // was made from (0: none): column c shows what column reused[c] of that
    // picture showed, levels for levels, or is new where reused[c] is -1.
    uint64_t serial = 0;
    uint64_t basis = 0;
    std::vector<int32_t> reused;
    // The analysis frames of each column, first ... last every decimation-th
    // (first -1: none, or not all of them shown).
    struct Frames {
        int64_t first = -1;
        int64_t last = -1;
        bool operator==(const Frames&) const = default;
        bool operator<(const Frames& o) const {
            return first < o.first || (first == o.first && last < o.last);
        }
    };
    std::vector<Frames> frames;
    float level(int c, int i) const { return levels[size_t(c) * size_t(rows) + size_t(i)]; }
};

// The caption of a decimated picture ("every 8th frame"); empty for d <= 1.
std::string decimationCaption(int decimation);

// The readable frames of a record: up to validEnd (an absolute byte end,
// what a live writer has flushed) or the end of its data.
int64_t spectrogramFrames(const ChannelRecord& r, int64_t validEnd);

class SpectrogramModel {
public:
    // Frames kept at least; a render that leaves more drops those it did
    // not use.
    static constexpr size_t kMinCachedFrames = 8192;

    // The picture of the record's channel for the columns of time, read up
    // to validEnd, transforming at most frameBudget frames it has not kept
    // (columns that would need more are left empty, the picture then not
    // complete). False, with an empty picture, for settings or a record
    // that give no rows, no columns or no frame layout. A failed read shows
    // its frame as empty and is told by readError(). When *out holds the
    // picture this model rendered last, its columns that show the same
    // frames are taken over as they are (told by reused).
    bool render(const ChannelRecord& r, const SpectrogramSettings& s, const SpectrogramTime& time,
                int64_t validEnd, SpectrogramPicture* out,
                int64_t frameBudget = std::numeric_limits<int64_t>::max());
    // The levels of analysis frame k into rows values (rows of s); false
    // for a frame that does not lie whole within the readable frames.
    bool frameLevels(const ChannelRecord& r, const SpectrogramSettings& s, int64_t k,
                     int64_t validEnd, float* levels);
    // Every kept frame goes (the file or the analysis changed).
    void clear();
    // Whether transformed frames are kept for the renders after this one
    // (the default); a picture rendered once (trhost) keeps none.
    void setKeepFrames(bool keep);
    size_t cachedFrames() const { return cache_.size(); }
    int readError() const { return readError_; }

private:
    struct Kept {
        std::vector<float> levels;
        uint64_t stamp = 0;
    };
    // The cache belongs to one channel of one file and one analysis.
    bool keepsFor(const ChannelRecord& r, const SpectrogramSettings& s) const;
    // Sets the model up for s and the record (the cache goes when either
    // changed); false when they give no analysis.
    bool prepare(const ChannelRecord& r, const SpectrogramSettings& s);
    const float* levelsOf(const ChannelRecord& r, int64_t k, int64_t validEnd, int64_t budget,
                          SpectrogramPicture* out);
    bool transform(const ChannelRecord& r, int64_t k, int64_t validEnd, float* levels);
    // A kept frame a reused column shows counts as used by this render.
    void touch(int64_t k, SpectrogramPicture* out);
    // The bins' and the rows' largest squared magnitudes of the last
    // transform.
    std::vector<double> binPower_;
    std::vector<double> power_;

    FftEngine engine_;
    SpectrogramSettings settings_;
    SpectrogramRows rows_;
    double reference_ = 0;
    int64_t hop_ = 0;
    int64_t step_ = 1;  // the decimation of the render that runs
    // What the cache was made for.
    FILE* file_ = nullptr;
    int32_t channel_ = -1;
    int64_t dataStart_ = -1;
    int32_t format_ = 0;
    std::string path_;
    std::unordered_map<int64_t, Kept> cache_;
    uint64_t stamp_ = 0;
    // The picture rendered last, when its caller handed it back.
    SpectrogramPicture previous_;
    uint64_t serial_ = 0;
    // Counts the resets of the cache: a picture of another count shows
    // other levels.
    uint64_t generation_ = 0;
    uint64_t lastGeneration_ = 0;
    // Without keeping: the levels of frame lastK_ alone.
    bool keepFrames_ = true;
    int64_t lastK_ = -1;
    std::vector<float> last_;
    // The bytes last read: [rawStart_, rawStart_ + rawBytes_) of the file.
    static constexpr int64_t kReadChunk = int64_t(1) << 20;
    ReadBuffer raw_;
    int64_t rawStart_ = 0;
    int64_t rawBytes_ = 0;
    int readError_ = 0;
};

}  // namespace trw
