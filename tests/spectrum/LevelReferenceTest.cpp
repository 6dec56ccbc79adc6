// Where 0 dB lies. Against the full scale of the file's type a sine at the
// same fraction of full scale reads the same level whatever type holds it
// (within 0.01 dB), in the spectrum at the position, in the scan's mean,
// in trhost spectrum --dbfs and on the strips' dB scale; 8-bit data is
// centred first. Against 16-bit full scale (the default) every level is
// what it always was.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "recording/LevelReference.h"
#include "spectrum/FftEngine.h"
#include "spectrum/SpectrumScan.h"
#include "tests/TestProcess.h"
#include "tests/TestSupport.h"
#include "wavenav/WaveAxes.h"

using namespace trw;
using testing_support::TempDir;

namespace {

constexpr int kN = 1024, kBin = 64, kFrames = 4096, kRate = 48000;
constexpr double kFraction = 0.99;  // of full scale

struct Type {
    const char* name;  // file name, its extension the format
    int format;
    SampleType type;
    double fullScale;
    double offset;
};
const Type kTypes[] = {
    {"sine.i08", kFormatI08, SampleType::U8, 128, 128},
    {"sine.i16", kFormatI16, SampleType::I16, 32768, 0},
    {"sine.i32", kFormatI32, SampleType::I32, 2147483648.0, 0},
    {"sine.f32", kFormatF32, SampleType::F32, 1, 0},
    {"sine.f64", kFormatF64, SampleType::F64, 1, 0},
};

// A sine on bin kBin at kFraction of the type's full scale, about its
// offset, rounded to the type's integers.
void writeSine(const std::string& path, const Type& t) {
    std::vector<uint8_t> b;
    for (int k = 0; k < kFrames; ++k) {
        const double v =
            t.offset + kFraction * t.fullScale * std::sin(2 * M_PI * kBin * double(k) / kN);
        uint8_t bytes[8];
        switch (t.type) {
            case SampleType::U8:
                bytes[0] = uint8_t(std::lround(v));
                break;
            case SampleType::I16: {
                const int16_t x = int16_t(std::lround(v));
                std::memcpy(bytes, &x, 2);
                break;
            }
            case SampleType::I32: {
                const int32_t x = int32_t(std::llround(v));
                std::memcpy(bytes, &x, 4);
                break;
            }
            case SampleType::F32: {
                const float x = float(v);
                std::memcpy(bytes, &x, 4);
                break;
            }
            case SampleType::F64:
                std::memcpy(bytes, &v, 8);
                break;
            case SampleType::I24:  // no headerless type of its own: not in the table
                FAIL() << "no headerless 24-bit type";
        }
        b.insert(b.end(), bytes, bytes + sampleTypeSize(t.type));
    }
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

ChannelRecord recordOf(FILE* f, const Type& t) {
    ChannelRecord r{};
    r.format = t.format;
    r.file = f;
    r.fileChannels = 1;
    r.sampleRate = kRate;
    r.dataEnd = int64_t(kFrames) * sampleTypeSize(t.type) - 1;
    r.lastFrame = kFrames - 1;
    r.fftSize = kN;
    return r;
}

struct Levels {
    double tone;  // at the sine's bin
    double dc;    // bin 0
};

Levels atPosition(const ChannelRecord& r, LevelReference reference) {
    FftEngine e;
    EXPECT_TRUE(e.setSize(kN));
    e.setLevelReference(reference);
    std::vector<double> m(size_t(e.bins()));
    EXPECT_TRUE(e.spectrumAtPosition(r, kWindowNone, m.data()));
    return {levelDb(m[kBin], kN), levelDb(m[0], kN)};
}

struct NoReport : ScanReport {
    void begin(int64_t) override {}
    void progress(int64_t) override {}
    bool stopRequested() override { return false; }
};

Levels scanned(const ChannelRecord& r, LevelReference reference) {
    ScanSettings settings;
    settings.end = kFrames - 1;
    settings.reference = reference;
    NoReport report;
    const ScanResult s = runSpectrumScan(&r, 1, settings, report);
    EXPECT_EQ(s.spectra.size(), 1u);
    if (s.spectra.empty()) return {};
    return {levelDb(s.spectra[0][kBin], kN), levelDb(s.spectra[0][0], kN)};
}

}  // namespace

TEST(LevelReference, TheScaleOfEachType) {
    for (const Type& t : kTypes) {
        SCOPED_TRACE(t.name);
        const LevelScale own = levelScaleOf(t.type, LevelReference::TypeFullScale);
        EXPECT_EQ(own.offset, t.offset);
        EXPECT_EQ(own.fullScale, t.fullScale);
        const LevelScale sixteen = levelScaleOf(t.type, LevelReference::SixteenBit);
        EXPECT_EQ(sixteen.offset, 0);
        EXPECT_EQ(sixteen.fullScale, 32768);
        EXPECT_EQ(levelReferenceShiftDb(t.type, LevelReference::SixteenBit), 0);
        EXPECT_NEAR(levelReferenceShiftDb(t.type, LevelReference::TypeFullScale),
                    20 * std::log10(32768 / t.fullScale), 1e-12);
    }
}

// The sine's bin: against the type's full scale the same level for every
// type (a sine on a bin centre without a window reads its amplitude / 2),
// the 8-bit offset gone from bin 0; against 16-bit full scale the level of
// the stored values as ever, 8-bit carrying its 128 in bin 0.
TEST(LevelReference, AFullScaleSineReadsOneLevelInEveryType) {
    TempDir dir;
    const double own = 20 * std::log10(kFraction / 2);
    for (const Type& t : kTypes) {
        SCOPED_TRACE(t.name);
        const std::string path = dir.file(t.name);
        writeSine(path, t);
        FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        const ChannelRecord r = recordOf(f, t);

        for (const Levels l : {atPosition(r, LevelReference::TypeFullScale),
                               scanned(r, LevelReference::TypeFullScale)}) {
            EXPECT_NEAR(l.tone, own, 0.01);
            EXPECT_LT(l.dc, own - 60) << "no offset left in bin 0";
        }
        const double today = own + 20 * std::log10(t.fullScale / 32768);
        for (const Levels l :
             {atPosition(r, LevelReference::SixteenBit), scanned(r, LevelReference::SixteenBit)}) {
            EXPECT_NEAR(l.tone, today, 0.01);
            if (t.type == SampleType::U8)
                EXPECT_NEAR(l.dc, 20 * std::log10(128.0 / 32768), 0.01) << "bin 0 = 128 N";
            else
                EXPECT_LT(l.dc, today - 60);
        }
        std::fclose(f);
    }
}

// The same through trhost spectrum and trhost spectrogram: --dbfs puts
// the float and the 16-bit sine at one level; without it the float reads
// about 90 dB lower.
TEST(LevelReference, TrhostSpectrumDbfs) {
    TempDir dir;
    for (const Type& t : kTypes) {
        SCOPED_TRACE(t.name);
        const std::string path = dir.file(t.name);
        writeSine(path, t);
        for (const std::string command : {"spectrum", "spectrogram"}) {
            SCOPED_TRACE(command);
            double levels[2] = {0, 0};
            for (int dbfs = 0; dbfs < 2; ++dbfs) {
                std::vector<std::string> args = {TRWRITER_HOST_PATH,
                                                 command,
                                                 path,
                                                 "--range",
                                                 "0:4095",
                                                 "--fft",
                                                 std::to_string(kN),
                                                 "--window",
                                                 "none",
                                                 "--rate",
                                                 std::to_string(kRate)};
                if (command == "spectrogram") {
                    args.push_back("--csv");
                    args.push_back("-");
                }
                if (dbfs) args.push_back("--dbfs");
                const testing_support::ProcessResult p =
                    testing_support::runProcess(args, {"QT_QPA_PLATFORM=offscreen"}, 60);
                ASSERT_EQ(p.exitCode, 0) << p.err;
                std::istringstream rows(p.out);
                std::string line;
                std::getline(rows, line);  // the header
                if (command == "spectrum") {
                    // A row a bin: its frequency, then its level.
                    for (int k = 0; k <= kBin && std::getline(rows, line);) {
                        if (k++ == kBin) levels[dbfs] = std::stod(line.substr(line.find(',') + 1));
                    }
                } else {
                    // A row a frame: its first frame, then a level a bin.
                    ASSERT_TRUE(std::getline(rows, line));
                    std::istringstream cells(line);
                    std::string cell;
                    for (int k = -1; k <= kBin && std::getline(cells, cell, ',');) {
                        if (k++ == kBin) levels[dbfs] = std::stod(cell);
                    }
                }
            }
            EXPECT_NEAR(levels[1], 20 * std::log10(kFraction / 2), 0.01);
            EXPECT_NEAR(levels[0], levels[1] + 20 * std::log10(t.fullScale / 32768), 0.01);
        }
    }
}

// The strips' dB scale against the type's full scale: the negative full
// scale of every type reads 0 dB, and the label of the offset (the centre
// line of an 8-bit strip) is "-Inf.".
TEST(LevelReference, TheStripsScaleReadsEveryTypesFullScaleAsZero) {
    constexpr WorkArea kWork{35, 11, 835, 212};
    for (const Type& t : kTypes) {
        SCOPED_TRACE(t.name);
        ChannelRecord r{};
        r.format = t.format;
        r.fileChannels = 1;
        r.sampleRate = kRate;
        r.viewEndExact = 1000;
        r.ampBottom = t.offset - t.fullScale;
        r.ampTop = t.offset + t.fullScale;
        const LevelScale s = typeScaleOf(r);
        EXPECT_EQ(typeScaleDb(s, r.ampBottom), 0.0);
        EXPECT_NEAR(typeScaleDb(s, t.offset + kFraction * t.fullScale), 20 * std::log10(kFraction),
                    1e-9);

        AxesState a = axesStateOf(r, kWork, 851, 253, 0, true);
        a.amplitudeScale = kAmplitudeDbType;
        const auto extent = [](const std::string& text, FontKind) {
            return TextSize{3 * int(text.size()), 10};
        };
        const std::vector<AmplitudeLabel> labels = amplitudeLabels(a, extent);
        ASSERT_FALSE(labels.empty());
        EXPECT_EQ(labels.front().text, "0.0000");
        EXPECT_EQ(labels.back().text, "0.0000");
        bool centre = false;
        for (const AmplitudeLabel& l : labels)
            if (l.division == 5) centre = l.minusInfinity;
        EXPECT_TRUE(centre) << "the offset is -Inf.";
    }
}
