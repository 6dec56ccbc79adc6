// trhost stats as a user runs it: the figures of generated files of every
// sample type (a sine, DC, a clipped square, 8-bit, floats with a value
// that is no number, 1 to 8 channels) against numpy's on the same samples,
// with and without --dbfs; the table; refusals in one line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>

#include "tests/FileFixtures.h"
#include "tests/TestProcess.h"
#include "tests/TestSupport.h"

using testing_support::ProcessResult;
using testing_support::runProcess;
using testing_support::TempDir;

namespace {

// Drives trhost as a child process and judges it by its exit code and the text it prints. The
// comparison with numpy runs in two stages: trhost goes over each generated file, range and scale
// first, with one line per run noted in a list, and then a single Python process checks the whole
// list. Each File therefore carries both what trhost must be told and what numpy needs to read the
// same bytes. The other tests search the output for fixed words instead. What a test writes goes
// into a TempDir of its own.
ProcessResult trhost(std::vector<std::string> args) {
    args.insert(args.begin(), {TRWRITER_HOST_PATH, "stats"});
    // Qt's offscreen platform needs no display, so the child also runs on a machine that has none.
    return runProcess(args, {"QT_QPA_PLATFORM=offscreen", "TRWRITER_TRACE="}, 60);
}

// Reads the samples with numpy and holds trhost's JSON to the figures
// numpy gives: the peak the first value farthest from the offset (128 for
// 8-bit with --dbfs, else 0), RMS and DC about it, values that are no
// number left out, dB against the reference's full scale, null where a
// figure is no number. Each line of the list names a file, its type,
// channels, data offset, range, reference and trhost's output. Prints every
// difference; exit 1 when there is one.
const char* kNumpy = R"(
import sys, json, math, numpy as np
bad = []
def near(name, c, a, b):
    if b is None or a is None:
        if a is not b: bad.append('%s[%d]: %r, numpy %r' % (name, c, a, b))
    elif abs(a - b) > 1e-9 * max(1.0, abs(b)):
        bad.append('%s[%d]: %r, numpy %r' % (name, c, a, b))
def same(name, c, a, b):
    if a != b: bad.append('%s[%d]: %r, numpy %r' % (name, c, a, b))
def check(path, dtype, ch, off, s, e, dbfs, ours):
    ch, off, s, e, dbfs = int(ch), int(off), int(s), int(e), dbfs == '1'
    bad.append(None)
    if dtype == 'i24':
        b = np.fromfile(path, dtype=np.uint8, offset=off)
        b = b[: len(b) // 3 * 3].reshape(-1, 3).astype(np.int64)
        raw = (((b[:, 0] | (b[:, 1] << 8) | (b[:, 2] << 16)) ^ 0x800000) - 0x800000) / 256.0
    else:
        raw = np.fromfile(path, dtype=dtype, offset=off)
    x = raw[: len(raw) // ch * ch].reshape(-1, ch).astype(np.float64)
    e = min(e, len(x) - 1)
    seg = x[s:e + 1]
    got = json.load(open(ours))
    isfloat = dtype in ('<f4', '<f8')
    offset = 128.0 if (dtype == 'u1' and dbfs) else 0.0
    full = {'u1': 128.0, '<i2': 32768.0, 'i24': 32768.0, '<i4': 2.0 ** 31, '<f4': 1.0, '<f8': 1.0}[dtype] if dbfs else 32768.0
    lo, hi = {'u1': (0, 255), '<i2': (-32768, 32767), 'i24': (-8388608 / 256, 8388607 / 256),
              '<i4': (-2 ** 31, 2 ** 31 - 1)}.get(dtype, (-1.0, 1.0))
    if got['start'] != s or got['end'] != e: bad.append('range %r:%r, numpy %r:%r' % (got['start'], got['end'], s, e))
    if len(got['channels']) != ch: bad.append('%d channels, numpy %d' % (len(got['channels']), ch))
    for c in range(min(ch, len(got['channels']))):
        g = got['channels'][c]
        col = seg[:, c]
        ok = ~np.isnan(col)
        v = col[ok]
        d = np.where(ok, np.abs(np.nan_to_num(col) - offset), -1)
        i = int(np.argmax(d))
        far = float(d[i])
        rms = float(np.sqrt(np.mean((v - offset) ** 2)))
        same('peak', c, g['peak'], float(col[i]))
        same('peak_frame', c, g['peak_frame'], s + i)
        same('min', c, g['min'], float(v.min()))
        same('max', c, g['max'], float(v.max()))
        near('rms', c, g['rms'], rms)
        near('dc', c, g['dc'], float(np.mean(v - offset)))
        near('crest', c, g['crest'], far / rms if rms > 0 else None)
        near('peak_db', c, g['peak_db'], 20 * math.log10(far / full) if far > 0 else None)
        near('rms_db', c, g['rms_db'], 20 * math.log10(rms / full) if rms > 0 else None)
        clipped = np.abs(v) >= 1.0 if isfloat else (v <= lo) | (v >= hi)
        same('clipped', c, g['clipped'], int(np.count_nonzero(clipped)))
    if bad[-1] is None: bad.pop()
    else: bad[bad.index(None)] = '%s %d:%d dbfs=%d:' % (path, s, e, dbfs)
for line in open(sys.argv[1]):
    check(*line.split())
print('\n'.join(bad))
sys.exit(1 if bad else 0)
)";

// Mode "wb" replaces a file already there. The bytes go out as they stand, with no header added,
// so one helper serves both the headerless sample files and the damaged file of the refusal test.
void writeBytes(const std::string& path, const std::vector<uint8_t>& b) {
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
}

// Appends the value's bytes in the machine's own order, which agrees with the script's '<' types
// on a little-endian machine. Callers name T because it sets the sample's width:
// putValue<int16_t>(b, -1234) adds the two bytes 2E FB, where a plain -1234 would be an int and
// add four.
template <class T>
void putValue(std::vector<uint8_t>& out, T v) {
    uint8_t b[sizeof(T)];
    std::memcpy(b, &v, sizeof v);
    out.insert(out.end(), b, b + sizeof v);
}

// The entries in files() fill this by position, so a field added in the middle shifts the ones
// after it in each entry.
struct File {
    const char* name;
    // Handed to numpy as it is, except "i24", for which numpy has no type: the script builds those
    // samples from three bytes each. The script also looks up full scale and the clipping limits
    // by this string, so a new type needs its entries there too.
    const char* dtype;
    int channels;
    // Bytes before the first sample: 0 for a headerless file, 44 for a plain WAV file (12 of RIFF
    // header, 24 of format chunk, 8 of data chunk header). The script skips them without parsing,
    // so a fixture with a longer header needs another number.
    int dataOffset;
    std::vector<std::string> describe;  // --channels for a headerless file
    std::function<void(const std::string&)> write;
};

// The shortest file has 256 frames, so the range 13:211 asked for below lies inside each of them.
// The random files use fixed seeds and hold the same samples on each run.
std::vector<File> files() {
    return {
        {"sine.wav",
         "<i2",
         2,
         44,
         {},
         [](const std::string& p) {
             fixtures::writeWav16(p, 2, 8000, 700, [](int c, int k) {
                 const double s = std::sin(2 * M_PI * 440 * k / 8000);
                 // The offset of 1000 keeps the second channel's DC away from 0, so that its RMS
                 // is not that of the bare sine.
                 return int16_t(c == 0 ? 20000 * s : 10000 * s + 1000);
             });
         }},
        {"dc.i16",
         "<i2",
         1,
         0,
         {"--channels", "1"},
         [](const std::string& p) {
             std::vector<uint8_t> b;
             // All samples tie for the peak, so the first frame of the range must be named: 0 for
             // the whole file, 13 for 13:211. The peak keeps its sign, -1234, and the crest is 1.
             for (int k = 0; k < 300; ++k) putValue<int16_t>(b, -1234);
             writeBytes(p, b);
         }},
        {"square.wav",
         "<i2",
         3,
         44,
         {},
         [](const std::string& p) {
             fixtures::writeWav16(p, 3, 8000, 500, [](int c, int k) {
                 // Starts at -32768 and changes sides every ten frames. Both extremes count as
                 // clipped, but -32768 is one step farther from 0 and is the peak: from frame 13
                 // the first samples are 32767, and the peak is found at frame 20.
                 if (c == 0) return int16_t((k / 10) % 2 ? 32767 : -32768);
                 if (c == 1)
                     return int16_t(std::clamp(40000 * std::sin(2 * M_PI * 100 * k / 8000),
                                               -32768.0, 32767.0));
                 // A silent channel beside two loud ones: the script expects null for its crest
                 // and dB figures while its neighbours have numbers.
                 return int16_t(0);
             });
         }},
        {"eight.wav",
         "u1",
         1,
         44,
         {},
         [](const std::string& p) {
             fixtures::WavLayout w;
             w.channels = 1;
             w.bits = 8;
             w.rate = 8000;
             // The sine runs from -12 to 268 and is held at 0 and 255. Without the clamp, 268
             // would wrap to 12 in a uint8_t, and the file would have no clipped tops to count.
             for (int k = 0; k < 400; ++k)
                 w.data.push_back(uint8_t(std::clamp(
                     std::lround(128 + 140 * std::sin(2 * M_PI * 300 * k / 8000)), 0L, 255L)));
             fixtures::writeWavLayout(p, w);
         }},
        {"packed.wav",
         "i24",
         2,
         44,
         {},
         [](const std::string& p) {
             // 24-bit: a sine past full scale held at the extremes, and
             // values whose low byte a 16-bit reading would lose.
             fixtures::WavLayout w;
             w.channels = 2;
             w.bits = 24;
             w.rate = 8000;
             for (int k = 0; k < 450; ++k)
                 for (int c = 0; c < 2; ++c) {
                     const double s = std::sin(2 * M_PI * 200 * k / 8000);
                     const long v =
                         c == 0 ? std::clamp(std::lround(1.1 * 8388608 * s), -8388608L, 8388607L)
                                : std::lround(3000.5 * s) * 7 + 1;
                     // Low byte first; the cast to unsigned makes the shift of a negative value
                     // plain bit work. -8388608 is stored as 00 00 80, which the script turns back
                     // into -8388608 and divides by 256, giving -32768: 24-bit figures are on the
                     // 16-bit scale, with a fraction.
                     for (int i = 0; i < 3; ++i) w.data.push_back(uint8_t(uint32_t(v) >> (8 * i)));
                 }
             fixtures::writeWavLayout(p, w);
         }},
        {"float.f32",
         "<f4",
         2,
         0,
         {"--channels", "2"},
         [](const std::string& p) {
             std::vector<uint8_t> b;
             for (int k = 0; k < 600; ++k) {
                 const double s = std::sin(2 * M_PI * 250 * k / 8000);
                 putValue<float>(b, float(0.5 * s + 0.01));
                 // The NaN sits in frame 7, inside the whole file and 5:99999 but outside 13:211.
                 // It must be left out of the means yet still count as a frame, or the peak frames
                 // after it would be one too low. The factor 1.2 takes this channel past 1.0,
                 // where floats count as clipped.
                 putValue<float>(b, k == 7 ? std::nanf("") : float(1.2 * s));
             }
             writeBytes(p, b);
         }},
        {"double.f64",
         "<f8",
         1,
         0,
         {"--channels", "1"},
         [](const std::string& p) {
             std::vector<uint8_t> b;
             // At k = 16 the sine is 1.0, which already counts as clipped, since the script's
             // limit for floats includes 1.0 itself.
             for (int k = 0; k < 256; ++k) putValue<double>(b, std::sin(2 * M_PI * k / 64));
             writeBytes(p, b);
         }},
        {"wide.i32",
         "<i4",
         3,
         0,
         {"--channels", "3"},
         [](const std::string& p) {
             std::mt19937 rng(3);
             std::vector<uint8_t> b;
             // k counts samples, not frames: sample 20 is frame 6, channel 2 (6 * 3 + 2).
             // INT32_MIN is there because its distance from 0, 2147483648, does not fit in an
             // int32_t.
             for (int k = 0; k < 350 * 3; ++k)
                 putValue<int32_t>(b, k == 20 ? INT32_MIN : int32_t(rng()));
             writeBytes(p, b);
         }},
        {"eight.i16",
         "<i2",
         8,
         0,
         {"--channels", "8"},
         [](const std::string& p) {
             std::mt19937 rng(4);
             std::vector<uint8_t> b;
             // The cast keeps the low 16 bits. Random samples make the eight channels differ, so a
             // mix-up between channels changes the figures.
             for (int k = 0; k < 333 * 8; ++k) putValue<int16_t>(b, int16_t(rng()));
             writeBytes(p, b);
         }},
    };
}

}  // namespace

// A run of trhost that fails ends the test before numpy is asked. Differences in the figures are
// gathered over all 54 runs (nine files, three ranges, two scales) and reported together.
TEST(TrhostStats, TheFiguresOfEveryTypeAreNumpys) {
    TempDir dir;
    const std::string script = dir.file("check.py"), list = dir.file("cases.txt");
    // The unnamed stream is destroyed at the end of the statement, which closes the file and puts
    // the script on disk.
    std::ofstream(script) << kNumpy;
    std::ofstream cases(list);
    int n = 0;
    for (const File& f : files()) {
        const std::string path = dir.file(f.name);
        f.write(path);
        struct Range {
            int64_t s, e;
        };
        // -1 stands for no --range at all. 5:99999 ends past the last frame of each file, and
        // trhost must report the end it really used: 699 for the 700 frames of sine.wav.
        for (const Range range : {Range{-1, -1}, Range{13, 211}, Range{5, 99999}})
            for (const bool dbfs : {false, true}) {
                SCOPED_TRACE(std::string(f.name) + " " + std::to_string(range.s) + ":" +
                             std::to_string(range.e) + (dbfs ? " --dbfs" : ""));
                std::vector<std::string> args = {path, "--json"};
                args.insert(args.end(), f.describe.begin(), f.describe.end());
                if (range.s >= 0) {
                    args.push_back("--range");
                    args.push_back(std::to_string(range.s) + ":" + std::to_string(range.e));
                }
                if (dbfs) args.push_back("--dbfs");
                const ProcessResult r = trhost(args);
                ASSERT_EQ(r.exitCode, 0) << r.err;
                // Python reads the answers after the loop, so each run needs a file of its own.
                const std::string ours = dir.file("ours" + std::to_string(n++) + ".json");
                std::ofstream(ours) << r.out;
                // The fields follow the order of check()'s parameters and are split at white
                // space, so no path may hold a space. A whole-file run is written as 0 to
                // INT32_MAX, which the script cuts to the last frame.
                cases << path << ' ' << f.dtype << ' ' << f.channels << ' ' << f.dataOffset << ' '
                      << std::max<int64_t>(range.s, 0) << ' '
                      << (range.s >= 0 ? range.e : INT32_MAX) << ' ' << (dbfs ? 1 : 0) << ' '
                      << ours << '\n';
            }
    }
    // Flushes the list. Lines still in the buffer would be missing for Python, and their runs
    // would go unchecked without a failure.
    cases.close();
    const ProcessResult py = runProcess({"/usr/bin/python3", script, list}, {}, 60);
    EXPECT_EQ(py.exitCode, 0) << py.out << py.err;
}

// Silence has no level and no crest: null in JSON (infinity is no JSON
// number), "-inf" and "-" in the table, which names its columns.
TEST(TrhostStats, SilenceReadsNullInJsonAndTheTableNamesItsColumns) {
    TempDir dir;
    const std::string path = dir.file("quiet.wav");
    fixtures::writeWav16(path, 1, 8000, 100, [](int, int) { return int16_t(0); });
    const ProcessResult j = trhost({path, "--json"});
    ASSERT_EQ(j.exitCode, 0) << j.err;
    // The keys are matched as text, including the space after the colon, so a change in the JSON's
    // layout fails here too. With all samples equal, the peak is at the first frame, 0.
    for (const char* key : {"\"peak_db\": null", "\"rms_db\": null", "\"crest\": null",
                            "\"peak\": 0", "\"rms\": 0", "\"clipped\": 0", "\"peak_frame\": 0"})
        EXPECT_NE(j.out.find(key), std::string::npos) << key << "\n" << j.out;
    EXPECT_EQ(j.out.find("inf"), std::string::npos) << j.out;

    const ProcessResult t = trhost({path});
    ASSERT_EQ(t.exitCode, 0) << t.err;
    EXPECT_NE(t.out.find("frames 0 to 99 (100), dB against 16-bit full scale"), std::string::npos)
        << t.out;
    for (const char* column : {"peak", "peak dB", "peak frame", "min", "max", "RMS", "RMS dB", "DC",
                               "crest ratio", "clipped"})
        EXPECT_NE(t.out.find(column), std::string::npos) << column;
    EXPECT_NE(t.out.find("-inf"), std::string::npos) << t.out;
}

// On a terminal the progress line ends before the figures start, so that
// they begin a line of their own.
TEST(TrhostStats, OnATerminalTheFiguresFollowTheProgressLineOnALineOfTheirOwn) {
    TempDir dir;
    const std::string path = dir.file("tone.wav");
    fixtures::writeWav16(path, 2, 8000, 200000, [](int c, int k) { return int16_t(k * (c + 1)); });
    // The arguments name the subcommand themselves, because trhost() above puts in "stats" and
    // spectrum is tried here as well.
    const struct {
        std::vector<std::string> args;
        const char* progress;
        const char* figures;
    } cases[] = {
        {{"stats", path}, "trhost: reading", "frames 0 to 199999"},
        {{"spectrum", path, "--range", "0:199999"}, "trhost: scanning", "frequency_hz,"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = c.args;
        argv.insert(argv.begin(), TRWRITER_HOST_PATH);
        const std::string shown = testing_support::runOnTerminal(argv, true);
        const size_t progress = shown.find(c.progress), figures = shown.find(c.figures);
        // These two must stop the test: with npos, the substr below would start past the end of
        // the string and throw.
        ASSERT_NE(progress, std::string::npos) << shown;
        ASSERT_NE(figures, std::string::npos) << shown;
        // A terminal turns each "\n" written to it into "\r\n", so this pair right before the
        // figures means that they start a line.
        EXPECT_EQ(shown.substr(figures - 2, 2), "\r\n") << shown;
        EXPECT_LT(progress, figures) << shown;
    }
}

TEST(TrhostStats, WhatItCannotDoIsRefusedInOneLine) {
    TempDir dir;
    const std::string t = dir.file("t.wav");
    fixtures::writeWav16(t, 1, 8000, 500, [](int, int k) { return int16_t(k); });
    const std::string broken = dir.file("broken.wav");
    // Ends in the middle of the four-character tag "fmt ", so there is no format to read. The
    // refusal must name the file.
    writeBytes(broken, {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't'});
    const std::string odd = dir.file("odd.xyz");
    writeBytes(odd, {1, 2, 3, 4});
    // Exit code 2 is for a command line that is wrong in itself, 1 for a sound one that fails on
    // the file. So 9:1 gives 2, while 500:600 gives 1: it is well formed, but the 500 frames end
    // at 499. A range that merely ends too late, such as 5:99999 above, is accepted.
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* words;
    } cases[] = {
        {{dir.file("missing.wav")}, 1, "No such file or directory"},
        {{dir.path().string()}, 1, "not a regular file"},
        {{broken}, 1, broken.c_str()},
        {{odd}, 1, "the extension must be one of"},
        {{}, 2, "stats needs a FILE"},
        {{t, "--range", "9:1"}, 2, "--range takes START:END"},
        {{t, "--range", "x"}, 2, "--range takes START:END"},
        {{t, "--range"}, 2, "--range takes START:END"},
        {{t, "--range", "500:600"},
         1,
         "--range 500:600 holds no frames of the file (its frames are 0 to 499)"},
        {{t, "--channels", "2"}, 2, "for headerless files"},
        {{t, "--bogus"}, 2, "unknown option --bogus"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        const ProcessResult r = trhost(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_NE(r.err.find(c.words), std::string::npos) << r.err;
        // Exactly one line end: neither a second message nor a usage text may follow the refusal.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
}
