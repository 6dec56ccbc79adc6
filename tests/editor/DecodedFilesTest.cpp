// Files the viewer does not read in place, opened by the host through the
// binary interface and shown through the decode cache: the cache's samples,
// peaks and spectrum against libsndfile's own decode of the same file, and
// the cache's hit, miss, change, eviction, stop, full disk and refusals.
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>
#include <cmath>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <type_traits>

#include "editor/DlgLoad.h"
#include "editor/PropDialog.h"
#include "editor/WaveManager.h"
#include "platform/Answers.h"
#include "recording/DecodeCache.h"
#include "resources/ResourceIds.h"
#include "spectrum/FftEngine.h"
#include "tests/FileFixtures.h"
#include "tests/TestSupport.h"
#include "tests/plugin/FakeHost.h"

using namespace trw;
using testing_support::ScopedEnv;
using testing_support::TempDir;

namespace {

// A tone per channel (1 kHz times the channel's number plus one) and a
// little of a fixed noise, written by libsndfile in the given format;
// false with libsndfile's reason when it cannot write it.
bool writeSound(const std::string& path, int format, int channels, int rate, int frames,
                std::string* why) {
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = rate;
    info.format = format;
    SNDFILE* sf = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!sf) {
        *why = sf_strerror(nullptr);
        return false;
    }
    // Samples are interleaved: frame k, channel c sits at k * channels + c.
    std::vector<double> v(size_t(frames) * size_t(channels));
    for (int k = 0; k < frames; ++k)
        for (int c = 0; c < channels; ++c) {
            // Repeatable noise from -0.5 to 0.499: k = 1, c = 0 gives 7919 % 1000 = 919, so 0.419.
            // Scaled by 0.05 and added to a tone of 0.6, it keeps every sample within 0.625, so no
            // format clips.
            const double noise = double((int64_t(k) * 7919 + c * 104729) % 1000) / 1000.0 - 0.5;
            v[size_t(k) * size_t(channels) + size_t(c)] =
                0.6 * std::sin(2 * M_PI * 1000.0 * (c + 1) * k / rate) + 0.05 * noise;
        }
    const sf_count_t put = sf_writef_double(sf, v.data(), frames);
    sf_close(sf);
    if (put != frames) *why = "libsndfile wrote " + std::to_string(put) + " frames";
    // A short write counts as a failure too, so a caller never compares against a truncated file.
    return put == frames;
}

// libsndfile's decode of the whole file as values of the cache's type.
template <class T>
std::vector<uint8_t> decodeAs(const std::string& path, int* channels) {
    // libsndfile wants the format field zero when it opens a file for reading, except for raw
    // data.
    SF_INFO info{};
    SNDFILE* sf = sf_open(path.c_str(), SFM_READ, &info);
    if (!sf) return {};
    *channels = info.channels;
    // Holds 1000 frames a read. A file of 3001 frames comes as three full blocks, one of a single
    // frame, and then a 0 that ends the loop.
    std::vector<T> all, block(size_t(1000) * size_t(info.channels));
    for (;;) {
        sf_count_t got = 0;
        // The read call follows T, so libsndfile does the conversion to the cache's sample type
        // and this reference adds no scaling of its own.
        if constexpr (std::is_same_v<T, int16_t>)
            got = sf_readf_short(sf, block.data(), 1000);
        else if constexpr (std::is_same_v<T, int32_t>)
            got = sf_readf_int(sf, block.data(), 1000);
        else if constexpr (std::is_same_v<T, float>)
            got = sf_readf_float(sf, block.data(), 1000);
        else
            got = sf_readf_double(sf, block.data(), 1000);
        if (got <= 0) break;
        // Only the frames just read are appended; after a short read the rest of the block still
        // holds older samples.
        all.insert(all.end(), block.begin(), block.begin() + got * info.channels);
    }
    sf_close(sf);
    std::vector<uint8_t> bytes(all.size() * sizeof(T));
    // The values go out in the machine's own byte order, which lets the tests compare them with
    // the cache file byte for byte.
    std::memcpy(bytes.data(), all.data(), bytes.size());
    return bytes;
}

// The peak entries of those samples: (max, min) of every channel over
// every 128 frames, the last entry over what is left.
template <class T>
std::vector<uint8_t> peaksOf(const std::vector<uint8_t>& bytes, int channels) {
    // Works back from the raw bytes to whole values, then to frames. 3001 frames make 24 entries:
    // 23 full ones cover 2944 frames and the last covers 57. With two channels that is 24 * 2 * 2
    // = 96 values.
    const size_t n = bytes.size() / sizeof(T);
    std::vector<T> v(n);
    std::memcpy(v.data(), bytes.data(), n * sizeof(T));
    const size_t frames = n / size_t(channels);
    std::vector<T> out;
    for (size_t at = 0; at < frames; at += 128)
        for (int c = 0; c < channels; ++c) {
            // Both extremes start from the window's first sample, not from zero, so a window of
            // only negative samples still gets a negative maximum.
            T hi = v[at * size_t(channels) + size_t(c)], lo = hi;
            for (size_t k = at; k < std::min(frames, at + 128); ++k) {
                hi = std::max(hi, v[k * size_t(channels) + size_t(c)]);
                lo = std::min(lo, v[k * size_t(channels) + size_t(c)]);
            }
            // The order is part of what is compared: maximum before minimum, channel after channel
            // within one entry.
            out.push_back(hi);
            out.push_back(lo);
        }
    std::vector<uint8_t> b(out.size() * sizeof(T));
    std::memcpy(b.data(), out.data(), b.size());
    return b;
}

// What a cache entry should hold for one source, as raw bytes in the cache's sample type, with the
// channel count libsndfile reported.
struct Decoded {
    std::vector<uint8_t> samples, peaks;
    int channels = 0;
};
// Builds the expected entry without the cache's code: libsndfile decodes the file into the type
// that belongs to cacheFormat, and the peaks are computed from those same samples. Any format not
// named in a case is taken as double.
Decoded referenceOf(const std::string& path, int cacheFormat) {
    Decoded d;
    switch (cacheFormat) {
        case kFormatI16:
            d.samples = decodeAs<int16_t>(path, &d.channels);
            d.peaks = peaksOf<int16_t>(d.samples, d.channels);
            break;
        case kFormatI32:
            d.samples = decodeAs<int32_t>(path, &d.channels);
            d.peaks = peaksOf<int32_t>(d.samples, d.channels);
            break;
        case kFormatF32:
            d.samples = decodeAs<float>(path, &d.channels);
            d.peaks = peaksOf<float>(d.samples, d.channels);
            break;
        default:
            d.samples = decodeAs<double>(path, &d.channels);
            d.peaks = peaksOf<double>(d.samples, d.channels);
    }
    return d;
}

// Bytes per sample. The last 4 serves both the 32-bit integer and the float format.
int sampleBytes(int format) {
    return format == kFormatI16 ? 2 : format == kFormatF64 ? 8 : 4;
}

// Tells whether a file was written again between two looks. A replacement under the same name
// shows as another inode, a rewrite in place as another modification time.
struct Stamp {
    ino_t inode = 0;
    int64_t modifiedNs = 0;
    bool operator==(const Stamp& o) const { return inode == o.inode && modifiedNs == o.modifiedNs; }
};
// A file that cannot be examined gives the all-zero stamp, so two missing files compare equal; a
// caller has to check that a stamp is real before relying on equality.
Stamp stampOf(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return {};
    return {st.st_ino, int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// Sorted, because a directory is listed in no fixed order and the results are compared as whole
// lists. A folder that does not exist gives an empty list instead of an exception, which lets a
// test ask before the cache was ever made.
std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Runs each test on a plug-in of its own, with cache and configuration folders redirected to
// temporary ones. Message boxes are answered with Ok and collected in boxes, so a test can demand
// that none appeared or check the exact text. Files are opened through the plug-in, and the
// results are read from manager.
class DecodedFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // Installed before the plug-in is made, so a prompt raised while it starts is recorded as
        // well.
        platform::setResponder([this](const platform::Prompt& p) {
            boxes.push_back(p.caption + "|" + p.text);
            return platform::Answer{platform::Answer::Ok};
        });
        plugIn = host.makePlugIn();
        manager = plugIn->editorDialog().coordinator();
        ASSERT_NE(manager, nullptr);
    }
    void TearDown() override {
        // The plug-in goes first, while the responder, the fake host and the redirected folders
        // still exist.
        plugIn.reset();
        platform::setResponder(nullptr);
    }
    // Opened as a host opens a file by name.
    bool open(const std::string& path) { return plugIn->openFile(0, path.c_str(), 0) == 1; }
    std::string refusal() { return plugIn->editorDialog().lastRefusal(); }
    // The cache's folder below the redirected XDG_CACHE_HOME. The tests spell the path out
    // themselves, so a change of the cache's location shows up here.
    std::string folder() const { return cache.path().string() + "/trwriter/decoded"; }
    std::vector<std::string> cacheNames() const { return namesIn(folder()); }
    std::string written(const char* name, int format, int channels = 2, int rate = 44100,
                        int frames = 3001) {
        const std::string path = dir.file(name);
        // Uses EXPECT because gtest's ASSERT macros work only in functions returning void. A
        // failed write is reported, and the path is returned all the same.
        std::string why;
        EXPECT_TRUE(writeSound(path, format, channels, rate, frames, &why)) << why;
        return path;
    }
    // Clicks the loading dialog's Stop (or presses Escape) as soon as it is up.
    void stopTheLoadingDialog(bool escape) {
        // Must be armed before the file is opened: the loading dialog is modal and open() does not
        // return while it is up. The timer with interval 0 fires whenever the dialog's event loop
        // is idle.
        auto* poll = new QTimer(qApp);
        QObject::connect(poll, &QTimer::timeout, poll, [poll, escape, this] {
            auto* load = dynamic_cast<DlgLoad*>(QApplication::activeModalWidget());
            // No loading dialog is up yet, so the timer stays and looks again at the next timeout.
            if (!load) return;
            // The button is found by its object name, and its caption is kept so the test can
            // check that the dialog really appeared.
            auto* stop = load->findChild<QPushButton*>("2");
            if (stop) stopSeen = stop->text().toStdString();
            if (escape) {
                QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QApplication::sendEvent(load, &key);
            } else if (stop) {
                stop->click();
            }
            // Acts once per call. The timer is inside its own signal here, so it is deleted only
            // after control returns to the event loop.
            poll->deleteLater();
        });
        poll->start(0);
    }

    TempDir dir;
    TempDir cache;
    TempDir config;
    // Declared after the folders whose paths it and the next member take, since members are
    // initialised in order. Both are set before SetUp makes the plug-in.
    ScopedEnv cacheHome{"XDG_CACHE_HOME", cache.path().string()};
    ScopedEnv configHome{"XDG_CONFIG_HOME", config.path().string()};
    FakeHost host;
    std::unique_ptr<PlugIn> plugIn;
    WaveManager* manager = nullptr;
    std::vector<std::string> boxes;
    std::string stopSeen;
};

// One source type: what libsndfile is asked to write, and the sample type the cache is expected to
// choose for it.
struct TypeRow {
    const char* name;
    const char* file;
    int format;
    int channels;
    int rate;
    int cacheFormat;
};

TEST_F(DecodedFiles, EachTypeShowsLibsndfilesSamplesPeaksAndSpectrumAtItsOwnRateAndLength) {
    // The expected choices: integers of 8 and 16 bits are cached as 16-bit, those of 24 and 32
    // bits as 32-bit; Vorbis, Opus, MP3 and float as float; double as double.
    const TypeRow rows[] = {
        {"FLAC 16-bit", "a16.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 44100, kFormatI16},
        {"FLAC 24-bit", "a24.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 3, 48000, kFormatI32},
        {"FLAC 8-bit", "a8.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_S8, 1, 22050, kFormatI16},
        {"Ogg Vorbis", "v.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, 44100, kFormatF32},
        {"Ogg Opus", "o.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 2, 48000, kFormatF32},
        {"MP3", "m.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 2, 44100, kFormatF32},
        {"AIFF 16-bit", "a.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 2, 44100, kFormatI16},
        {"AIFF float", "f.aifc", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 1, 96000, kFormatF32},
        {"RF64 24-bit named .wav", "big.wav", SF_FORMAT_RF64 | SF_FORMAT_PCM_24, 2, 48000,
         kFormatI32},
        {"RF64 16-bit", "r.rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 4, 44100, kFormatI16},
        {"W64 16-bit", "w.w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16, 8, 44100, kFormatI16},
        {"CAF 32-bit", "c.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_32, 2, 32000, kFormatI32},
        {"CAF double", "d.caf", SF_FORMAT_CAF | SF_FORMAT_DOUBLE, 1, 44100, kFormatF64},
        {"CAF ALAC 16-bit", "l.caf", SF_FORMAT_CAF | SF_FORMAT_ALAC_16, 2, 44100, kFormatI16},
    };
    for (const TypeRow& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = dir.file(row.file);
        std::string why;
        if (!writeSound(path, row.format, row.channels, row.rate, 3001, &why)) {
            // libsndfile here may be built without an encoder (MP3 needs lame).
            std::printf("[  SKIPPED ] row %s: libsndfile cannot write it here: %s\n", row.name,
                        why.c_str());
            continue;
        }
        const Decoded want = referenceOf(path, row.cacheFormat);
        ASSERT_EQ(want.channels, row.channels);
        // The length comes from libsndfile's decode, not from the 3001 frames written, as a lossy
        // codec may give back a different number. For 16-bit stereo, 12004 bytes / (2 * 2) = 3001
        // frames.
        const int64_t frames =
            int64_t(want.samples.size()) / (row.channels * sampleBytes(row.cacheFormat));
        // The spectrum below is taken at frame 1000, which has to exist.
        ASSERT_GT(frames, 1000);

        boxes.clear();
        ASSERT_TRUE(open(path)) << refusal();
        EXPECT_TRUE(boxes.empty()) << boxes.front();
        const ChannelRecord& r = manager->record();
        EXPECT_EQ(r.format, row.cacheFormat);
        // A search from the end limited to position 0 is a test for a prefix: the record has to
        // point into the cache folder, not at the source.
        EXPECT_EQ(std::string(r.path).rfind(folder() + "/", 0), 0u) << r.path;
        EXPECT_EQ(manager->stripCount(), row.channels);
        EXPECT_EQ(manager->sampleRate(), row.rate);
        EXPECT_EQ(r.lastFrame, frames - 1);
        EXPECT_EQ(manager->viewEnd(), frames - 1);
        // The highest frequency is half the source's own rate, 22050 Hz for 44100; nothing is
        // resampled.
        EXPECT_EQ(r.maxFrequency, row.rate * 0.5);
        // The source's name, never the cache entry's.
        EXPECT_EQ(manager->shownPath(), path);
        // The saved block is read as a C string from its first byte, so the path must come first
        // and be terminated. It is cleared afterwards so the next row cannot pass on old bytes.
        plugIn->saveSettings();
        EXPECT_STREQ(reinterpret_cast<const char*>(host.settings.data()), path.c_str());
        host.settings.clear();

        EXPECT_EQ(fixtures::readFile(r.path), want.samples)
            << "the cache holds libsndfile's decode";
        EXPECT_EQ(fixtures::readFile(r.peakPath), want.peaks);
        EXPECT_EQ(std::string(r.peakPath),
                  folder() + "/" + std::filesystem::path(r.path).stem().string() + ".tpk");
        EXPECT_TRUE(plugIn->editorDialog().coordinator()->fileViewer().peaksReused())
            << "the decode's own peaks are used as they are";

        // The spectrum at frame 1000 of every channel, against the same
        // samples read from a file of libsndfile's decode.
        const std::string reference = dir.file("reference.bin");
        {
            std::ofstream out(reference, std::ios::binary);
            out.write(reinterpret_cast<const char*>(want.samples.data()),
                      std::streamsize(want.samples.size()));
        }
        FILE* refFile = std::fopen(reference.c_str(), "rb");
        ASSERT_NE(refFile, nullptr);
        FftEngine engine;
        ASSERT_TRUE(engine.setSize(1024));
        for (int c = 0; c < row.channels; ++c) {
            // Both records are copies, so moving the position leaves the viewer's strip alone.
            // They differ only in the open file, which makes the bytes read the only possible
            // cause of a difference.
            ChannelRecord shown = manager->strip(c)->record();
            shown.position = 1000;
            ChannelRecord same = shown;
            same.file = refFile;
            std::vector<double> got(size_t(engine.bins())), expected(size_t(engine.bins()));
            ASSERT_TRUE(engine.spectrumAtPosition(shown, 0, got.data()));
            ASSERT_TRUE(engine.spectrumAtPosition(same, 0, expected.data()));
            // Exact equality is right here: the same engine does the same arithmetic on the same
            // samples.
            EXPECT_EQ(got, expected) << "channel " << c;
            // The channel's own tone is its spectrum's peak.
            const size_t peak = size_t(std::max_element(got.begin() + 1, got.end()) - got.begin());
            // A tone of f Hz falls into bin f * 1024 / rate: 1000 Hz at 44100 gives 23.2, the
            // second channel's 2000 Hz gives 46.4. The search skips bin 0, the constant part. Each
            // channel having its own tone, swapped channels would fail here.
            EXPECT_NEAR(double(peak), 1000.0 * (c + 1) * 1024 / row.rate, 1.5) << "channel " << c;
        }
        std::fclose(refFile);
    }
}

// Follows one source through the entry's states: absent, current, stale and current again. The
// stamps of the cache files show whether an open decoded or only read.
TEST_F(DecodedFiles, ASecondOpenReadsTheCacheAndAChangedFileIsDecodedAgain) {
    const std::string path = written("take.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    EXPECT_TRUE(cacheNames().empty());
    ASSERT_TRUE(open(path)) << refusal();
    const std::string data = manager->record().path;
    const Stamp first = stampOf(data), firstPeaks = stampOf(manager->record().peakPath);
    // Guards the comparisons below, which two stamps of missing files would pass.
    ASSERT_NE(first.inode, 0u);
    DecodeSource source;
    std::string why;
    ASSERT_TRUE(probeDecodeSource(path, &source, &why)) << why;
    EXPECT_EQ(lookupDecoded(source).state, CacheState::kCurrent);

    // Unchanged: the same cache files, not written again.
    ASSERT_TRUE(open(path)) << refusal();
    EXPECT_EQ(std::string(manager->record().path), data);
    EXPECT_EQ(stampOf(data), first) << "decoded again";
    EXPECT_EQ(stampOf(manager->record().peakPath), firstPeaks);

    // Changed (other samples, other time): decoded again over the stale entry.
    std::string w;
    ASSERT_TRUE(writeSound(path, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1, 8000, 2000, &w)) << w;
    // Leaves the access time as it is and sets the modification time ten seconds ahead, so the
    // change is visible even if the rewrite came too soon after the first write to show in the
    // file's clock.
    const struct timespec later[2] = {{0, UTIME_OMIT}, {time(nullptr) + 10, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), later, 0), 0);
    // Probed again, because source still describes the file as it was before the rewrite.
    ASSERT_TRUE(probeDecodeSource(path, &source, &why)) << why;
    EXPECT_EQ(lookupDecoded(source).state, CacheState::kStale);
    ASSERT_TRUE(open(path)) << refusal();
    EXPECT_EQ(manager->stripCount(), 1);
    EXPECT_EQ(manager->sampleRate(), 8000);
    EXPECT_EQ(manager->record().lastFrame, 1999);
    // The new file has 24 bits where the old one had 16, so the entry also changes its sample type
    // and with it the data file's extension.
    EXPECT_EQ(fixtures::readFile(manager->record().path), referenceOf(path, kFormatI32).samples);
    EXPECT_EQ(lookupDecoded(source).state, CacheState::kCurrent);
    // One entry: the 16-bit data of the stale one went with it.
    const std::string stem = std::filesystem::path(data).stem().string();
    EXPECT_EQ(cacheNames(),
              (std::vector<std::string>{stem + ".i32", stem + ".src", stem + ".tpk"}));
}

TEST_F(DecodedFiles, StoredSettingsNameTheSourceAndShowItAgainFromTheCache) {
    const std::string path = written("kept.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS);
    ASSERT_TRUE(open(path)) << refusal();
    const std::string data = manager->record().path;
    const Stamp decoded = stampOf(data);
    host.settings.clear();
    plugIn->saveSettings();
    EXPECT_STREQ(reinterpret_cast<const char*>(host.settings.data()), path.c_str());

    const std::string other = dir.file("other.wav");
    // A plain WAV takes over the view, so the checks after loadSettings can pass only if the
    // stored name brought the Ogg file back.
    fixtures::writeWav16(other, 1, 8000, 500, [](int, int k) { return int16_t(k); });
    ASSERT_TRUE(open(other));
    // Rewinds the host's stored block so loadSettings reads it from the start. The same block is
    // loaded twice in this test, before and after the source is spoiled.
    host.readPos = 0;
    boxes.clear();
    plugIn->loadSettings();
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    EXPECT_EQ(manager->fileState(), kViewing);
    EXPECT_EQ(std::string(manager->record().path), data);
    EXPECT_EQ(stampOf(data), decoded) << "decoded again";
    EXPECT_EQ(manager->shownPath(), path);
    EXPECT_EQ(plugIn->editorDialog().controlText(res::kFileTitle), "kept.ogg");

    // A stored name libsndfile cannot decode is refused with its reason.
    std::ofstream(path) << "no longer a sound file";
    host.readPos = 0;
    boxes.clear();
    plugIn->loadSettings();
    // Compares only the fixed beginning of the line; the rest is the decoder's reason.
    EXPECT_EQ(refusal().rfind(path + " cannot be decoded: ", 0), 0u) << refusal();
    EXPECT_EQ(boxes.size(), 1u);
}

// Save File and Add File answered with the file: shown by its own name,
// and the file itself never truncated or recorded over.
TEST_F(DecodedFiles, SaveFileAndAddFileShowADecodedFileByItsOwnName) {
    // Answers waiting for the file dialogs, used up in order, one per prompt. When none is left a
    // dialog is cancelled, so an unexpected extra one picks no file.
    std::deque<platform::Answer> files;
    platform::setResponder([&](const platform::Prompt& p) {
        if (p.kind == platform::Prompt::Box) {
            boxes.push_back(p.caption + "|" + p.text);
            return platform::Answer{platform::Answer::Ok};
        }
        platform::Answer a{platform::Answer::Cancel};
        if (!files.empty()) {
            a = files.front();
            files.pop_front();
        }
        return a;
    });
    const std::string rf64 = written("big.wav", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 2, 48000);
    const std::string flac = written("more.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1, 48000);
    // Taken before any command runs, to prove later that choosing an existing file in Save File
    // did not write to it.
    const auto rf64Bytes = fixtures::readFile(rf64);
    PropDialog& editor = plugIn->editorDialog();
    struct Case {
        const char* name;
        std::string path;
    } cases[] = {{"RF64 named .wav", rf64}, {"FLAC", flac}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        files.push_back(platform::Answer{platform::Answer::File, c.path, 1, 2});
        boxes.clear();
        editor.saveFileCommand();
        EXPECT_TRUE(boxes.empty()) << boxes.front();
        ASSERT_EQ(manager->fileState(), kViewing);
        EXPECT_EQ(manager->shownPath(), c.path);
        EXPECT_EQ(editor.controlText(res::kFileTitle),
                  std::filesystem::path(c.path).filename().string());
        // The two cases have two channels and one, so the host's input count has to go down as
        // well.
        EXPECT_EQ(host.inputs, manager->channelCount()) << "the pins follow the file shown";
    }
    EXPECT_EQ(fixtures::readFile(rf64), rf64Bytes) << "the file chosen was changed";

    // Add File: the FLAC's channel after the RF64's two.
    files.push_back(platform::Answer{platform::Answer::File, rf64, 1, 2});
    editor.saveFileCommand();
    files.push_back(platform::Answer{platform::Answer::File, flac, 1, 1});
    editor.addFileCommand();
    // Two channels of the RF64 file plus one of the FLAC.
    EXPECT_EQ(manager->channelCount(), 3);
    // The record is the added file's, as for any added file: by its source's name.
    EXPECT_EQ(manager->shownPath(), flac);
    EXPECT_EQ(fixtures::readFile(rf64), rf64Bytes);
}

// Checks which entries give way, first under a limit with room for two, then under a limit of
// zero, where only entries in use can survive.
TEST_F(DecodedFiles, TheLeastRecentlyOpenedEntriesGoFirstButNeverOneThatIsShown) {
    const std::string a = written("a.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    const std::string b = written("b.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    const std::string c = written("c.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    ASSERT_TRUE(open(a));
    const std::string aData = manager->record().path;
    ASSERT_TRUE(open(b));
    const std::string bData = manager->record().path;
    // One entry's size, roughly: 3001 stereo frames of 16 bits are 12004 bytes, so 12104 here. The
    // limit set from it is 30260. The extra half entry absorbs small differences in the peaks and
    // description, yet is far too little for a third entry.
    const int64_t entry = fixtures::readFile(aData).size() + 100;  // data, peaks and description
    // Room for two entries: c's open removes a, the least recently opened.
    ASSERT_TRUE(setDecodeCacheLimit(2 * entry + entry / 2).ok());
    EXPECT_EQ(decodeCacheLimit(), 2 * entry + entry / 2);
    ASSERT_TRUE(open(c));
    const std::string cData = manager->record().path;
    EXPECT_FALSE(std::filesystem::exists(aData));
    EXPECT_TRUE(std::filesystem::exists(bData));

    // Another viewer holds b (a shared lock, as every shown file has): with
    // no room at all only c, shown here, and b stay.
    FILE* held = std::fopen(bData.c_str(), "rb");
    ASSERT_NE(held, nullptr);
    // The lock belongs to this separate opening of the file, so the cache meets it just as it
    // would one held by another process.
    ASSERT_EQ(flock(fileno(held), LOCK_SH), 0);
    ASSERT_TRUE(setDecodeCacheLimit(0).ok());
    ASSERT_TRUE(open(a));  // decoded again, and shown
    const std::string aAgain = manager->record().path;
    EXPECT_TRUE(std::filesystem::exists(aAgain));
    EXPECT_TRUE(std::filesystem::exists(bData)) << "an entry another viewer holds was removed";
    // Opening a took c out of the view, so nothing protects c any longer under the zero limit.
    EXPECT_FALSE(std::filesystem::exists(cData));
    int kept = 0;
    // The return value counts the entries removed, kept those left because they are in use.
    EXPECT_EQ(clearDecoded(&kept), 0);
    EXPECT_EQ(kept, 2) << "the shown entry and the held one stay";
    std::fclose(held);
    // With the view closed and the other handle closed above, which also drops its lock, both
    // remaining entries can go.
    manager->fileViewer().closeView();
    EXPECT_EQ(clearDecoded(&kept), 2);
    EXPECT_EQ(kept, 0);
    EXPECT_TRUE(cacheNames().empty());
}

// A stopped load must look as if it had never begun: no box, no file shown, an empty cache and no
// new file beside the source. The plain WAV row covers a file that is read in place, where only
// peaks are built.
TEST_F(DecodedFiles, StopInTheLoadingDialogShowsNothingAndLeavesNoCacheOrPeakFile) {
    // The source is made inside the loop through make, so each row starts with its own new file.
    // Rows that press the button leave escape at its default.
    struct Case {
        const char* name;
        std::function<std::string()> make;
        bool escape = false;
    };
    const Case cases[] = {
        {"a decode", [&] { return written("long.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24); }},
        {"a decode, by Escape",
         [&] { return written("escape.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16); }, true},
        {"a plain WAV",
         [&] {
             const std::string p = dir.file("plain.wav");
             // 38400 frames, which is 300 peak entries of 128 frames.
             fixtures::writeWav16(p, 2, 44100, 128 * 300, [](int, int k) { return int16_t(k); });
             return p;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = c.make();
        // Listed after the source is made and before it is opened, so any difference later comes
        // from the load.
        const std::vector<std::string> before = namesIn(dir.path());
        boxes.clear();
        stopSeen.clear();
        // Has to come before open(), which blocks in the dialog until this timer stops it.
        stopTheLoadingDialog(c.escape);
        EXPECT_FALSE(open(path));
        EXPECT_EQ(stopSeen, "Stop");
        EXPECT_TRUE(boxes.empty()) << boxes.front();
        EXPECT_EQ(manager->fileState(), kIdle);
        EXPECT_NE(refusal().find("stopped"), std::string::npos) << refusal();
        EXPECT_TRUE(cacheNames().empty());
        EXPECT_EQ(namesIn(dir.path()), before) << "a peak file was left";
    }
}

// Calls the decoder directly, without dialog or plug-in, so the moment of the stop is exact.
TEST_F(DecodedFiles, AStoppedOrFailedDecodeLeavesNoFileOfItsEntry) {
    const std::string path = written("stop.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 44100,
                                     kPeakFramesPerEntry * 256 * 10);
    DecodeSource source;
    std::string why;
    ASSERT_TRUE(probeDecodeSource(path, &source, &why)) << why;
    // Asks for a stop from the third progress report on. The count is never reset by loadStarted,
    // so it has to be set to 0 by hand before a second decode.
    struct StopAfter : LoadProgress {
        int reports = 0;
        void loadStarted(int64_t, int64_t) override {}
        void loadProgress(int64_t) override { ++reports; }
        bool loadStopped() override { return reports >= 3; }
    } stopping;
    CacheEntry entry;
    bool stopped = false;
    std::string failed;
    EXPECT_FALSE(decodeToCache(source, &stopping, &entry, &stopped, &failed).ok());
    EXPECT_TRUE(stopped);
    // Exactly three: the decoder must ask after each report and go no further once told to stop.
    EXPECT_EQ(stopping.reports, 3);
    EXPECT_TRUE(cacheNames().empty());

    // A current entry, then the source changes and its decode is stopped:
    // the stale entry goes too.
    ASSERT_TRUE(decodeToCache(source, nullptr, &entry, &stopped, &failed).ok());
    // The complete entry: data, peaks and description.
    EXPECT_EQ(cacheNames().size(), 3u);
    stopping.reports = 0;
    // decodeToCache decodes even though the entry just made is current, and the stop takes that
    // entry's three files away as well.
    EXPECT_FALSE(decodeToCache(source, &stopping, &entry, &stopped, &failed).ok());
    EXPECT_TRUE(cacheNames().empty());
}

// Stands in for a full disk with the process's file size limit, which makes a write fail partway
// through the data file.
TEST_F(DecodedFiles, ADecodeOntoAFullDiskIsRefusedInOneLineAndTheBoxAndLeavesNothing) {
    const std::string path =
        written("full.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 44100, 40000);
    // The cache folder takes 20 000 bytes a file: the decode needs 160 000.
    ASSERT_TRUE(ensureDecodeCacheFolder(folder()).ok());
    rlimit kept{};
    getrlimit(RLIMIT_FSIZE, &kept);
    rlimit small = kept;
    // Only the soft limit is lowered. The hard one stays, so the process may raise the soft limit
    // again afterwards.
    small.rlim_cur = 20000;
    // A write beyond the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets
    // the write fail with EFBIG instead, so this comes before the limit is set, and the limit is
    // lifted before the old handler returns.
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    // The result is only stored here. The checks wait until limit and handler are restored, so a
    // failing one cannot leave them in force for later tests.
    const bool opened = open(path);
    setrlimit(RLIMIT_FSIZE, &kept);
    signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(opened);
    const std::string line = refusal();
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    // The line has to name the source and then the cache folder; the file's name inside that
    // folder is left open.
    EXPECT_EQ(line.rfind(path + " cannot be decoded: cannot write " + folder() + "/", 0), 0u)
        << line;
    EXPECT_NE(line.find(std::strerror(EFBIG)), std::string::npos) << line;
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Warning!|Unable to open the file:\n" + line);
    EXPECT_TRUE(cacheNames().empty());
    EXPECT_EQ(manager->fileState(), kIdle);
}

// The refusal has to carry the reason word for word, in lastRefusal and in the one box shown, and
// leave nothing in the cache.
TEST_F(DecodedFiles, AFileLibsndfileCannotDecodeIsRefusedWithItsOwnReason) {
    struct Case {
        const char* name;
        const char* file;
        std::function<void(const std::string&)> make;
        std::string reason;  // empty: libsndfile's own, read here
    };
    const Case cases[] = {
        {"no sound file", "text.flac",
         [](const std::string& p) { std::ofstream(p) << "not a sound file at all\n"; }},
        {"unknown type", "notes.txt", [](const std::string& p) { std::ofstream(p) << "abc"; }},
        {"nine channels", "nine.caf",
         [](const std::string& p) {
             std::string w;
             // libsndfile's FLAC takes 8 channels at most: CAF takes nine.
             ASSERT_TRUE(writeSound(p, SF_FORMAT_CAF | SF_FORMAT_PCM_16, 9, 44100, 300, &w)) << w;
         },
         "its 9 channels are more than the 8 shown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.file);
        c.make(path);
        std::string reason = c.reason;
        // With no reason in the row, the test opens the file itself and takes libsndfile's message
        // for the failed open. The wording thus follows the library installed, not a text fixed
        // here.
        if (reason.empty()) {
            SF_INFO info{};
            SNDFILE* sf = sf_open(path.c_str(), SFM_READ, &info);
            ASSERT_EQ(sf, nullptr);
            reason = sf_strerror(nullptr);
        }
        boxes.clear();
        EXPECT_FALSE(open(path));
        EXPECT_EQ(refusal(), path + " cannot be decoded: " + reason);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0], "Warning!|Unable to open the file:\n" + refusal());
        EXPECT_TRUE(cacheNames().empty());
    }
}

// Tries the cache folder as a symbolic link, then as a folder open to everyone, then absent. The
// first two must be refused, and the last must be created with access for its owner only.
TEST_F(DecodedFiles, TheCacheFolderMustBeOurs) {
    const std::string top = cache.path().string() + "/trwriter";
    std::filesystem::create_directories(dir.file("elsewhere"));
    // The parent folder is made private, so the refusals below can come only from the decoded
    // folder itself.
    ASSERT_EQ(::mkdir(top.c_str(), 0700), 0);
    ASSERT_EQ(::symlink(dir.file("elsewhere").c_str(), folder().c_str()), 0);
    const std::string path = written("x.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    EXPECT_FALSE(open(path));
    EXPECT_NE(refusal().find("a symbolic link"), std::string::npos) << refusal();
    EXPECT_TRUE(namesIn(dir.file("elsewhere")).empty()) << "written through the link";
    ::unlink(folder().c_str());
    ASSERT_EQ(::mkdir(folder().c_str(), 0777), 0);
    // mkdir's mode is reduced by the umask, 0777 to 0755 under a umask of 022. chmod is not, so
    // this makes the folder writable by others for certain.
    ASSERT_EQ(::chmod(folder().c_str(), 0777), 0);
    EXPECT_FALSE(open(path));
    EXPECT_NE(refusal().find("others may write"), std::string::npos) << refusal();
    ::rmdir(folder().c_str());
    // The folder is gone now, so this open has to make it again.
    ASSERT_TRUE(open(path)) << refusal();
    struct stat st;
    ASSERT_EQ(::stat(folder().c_str(), &st), 0);
    // The mask keeps the nine permission bits and drops the file type, which st_mode also holds.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

}  // namespace
