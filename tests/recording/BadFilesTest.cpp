// Bad files, one row each: what is made, what the usability test and the
// open answer (or, for an append row, whether the recorder takes the append
// and the result then opens), and what is left on disk beside the file and
// in the cache folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "recording/FileViewer.h"
#include "recording/Recorder.h"
#include "tests/FakeRecorderHost.h"
#include "tests/FakeViewerHost.h"
#include "tests/FileFixtures.h"
#include "tests/TestSupport.h"

using testing_support::TempDir;
namespace fs = std::filesystem;

namespace {

// Sorted because a directory is listed in no fixed order; the names in a row's left must therefore
// be sorted too. The error code turns a folder that does not exist into an empty list instead of
// an exception, which the checks on a cache folder nobody created rely on.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

std::string textOf(const std::string& path) {
    auto b = fixtures::readFile(path);
    return std::string(b.begin(), b.end());
}

void patch32(const std::string& path, long offset, uint32_t v) {
    // Mode r+b overwrites four bytes in place and keeps the rest of the file, where wb would empty
    // it first.
    FILE* f = std::fopen(path.c_str(), "r+b");
    const uint8_t b[] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    std::fseek(f, offset, SEEK_SET);
    std::fwrite(b, 1, 4, f);
    std::fclose(f);
}

void mono300(const std::string& path) {
    // The samples run from -150 to 149, so the minimum, the maximum and the position of each value
    // are known.
    fixtures::writeWav16(path, 1, 44100, 300, [](int, int k) { return int16_t(k - 150); });
}

// A 16-bit mono WAV whose fmt chunk is followed by `chunks` empty chunks.
void wavWithChunks(const std::string& path, int chunks, int frames) {
    std::vector<uint8_t> b;
    auto put = [&](uint64_t v, int n) { fixtures::putLe(b, v, n); };
    const uint64_t data = uint64_t(frames) * 2;
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out its own 8 bytes: 4 for WAVE, 24 for the fmt chunk with its header,
    // 8 for each empty chunk, 8 for the data header, then the samples. With 2,000,000 chunks and
    // 300 frames that is 16,000,636 in a file of 16,000,644 bytes.
    put(4 + 24 + uint64_t(chunks) * 8 + 8 + data, 4);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    // In order: the fmt chunk's size, format tag 1 for PCM, one channel, the rate, the bytes per
    // second (44100 * 2), the block align and the bits per sample.
    put(16, 4), put(1, 2), put(1, 2), put(44100, 4), put(88200, 4), put(2, 2), put(16, 2);
    b.reserve(b.size() + size_t(chunks) * 8 + 8 + data);
    for (int i = 0; i < chunks; ++i) b.insert(b.end(), {'j', 'u', 'n', 'k', 0, 0, 0, 0});
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    put(data, 4);
    for (int k = 0; k < frames; ++k) put(uint16_t(int16_t(k - 150)), 2);
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
}

// A FIFO whose other end this test opens only when the code under test has
// blocked on it for long: a regression then fails the row instead of
// hanging the run. With holdOpen the other end is held from the start (the
// code then never blocks, and what it writes there can be seen).
class Fifo {
public:
    Fifo(const std::string& path, bool holdOpen) : path(path) {
        ::mkfifo(path.c_str(), 0644);
        // Opening a FIFO for both reading and writing does not wait for a partner on Linux, and
        // one descriptor then stands for both ends. O_NONBLOCK lets written() find the FIFO empty
        // without waiting.
        if (holdOpen) held = ::open(path.c_str(), O_RDWR | O_NONBLOCK);
        // Started in the constructor's body, when the mutex, the condition variable and the flag
        // it uses are already constructed.
        rescuer = std::thread([this] {
            std::unique_lock<std::mutex> lock(m);
            // False means that 20 seconds went by with finished still unset. The predicate also
            // covers a wake-up without cause and a destructor that set the flag before the wait
            // began.
            if (!done.wait_for(lock, std::chrono::seconds(20), [this] { return finished; })) {
                rescued = true;
                // Taking both ends gives a blocked reader or writer the partner it waits for, so
                // its open returns and the test can go on to report the failure. The member is
                // named through this because the constructor's parameter has the same name.
                rescue = ::open(this->path.c_str(), O_RDWR | O_NONBLOCK);
            }
        });
    }
    ~Fifo() {
        {
            std::lock_guard<std::mutex> lock(m);
            // Set under the mutex, so the change cannot slip in between the rescuer's look at the
            // flag and its going to sleep, which would lose the notification and cost the full 20
            // seconds.
            finished = true;
        }
        done.notify_all();
        // The join comes before the descriptors are closed because the rescuer may still be
        // setting rescue until it ends.
        rescuer.join();
        if (held >= 0) ::close(held);
        if (rescue >= 0) ::close(rescue);
    }
    // Bytes someone wrote into the FIFO.
    size_t written() const {
        // Without a held end nothing can be observed, so 0 is no evidence then; rows that check
        // this must pass holdOpen. Reading also takes the bytes out, up to 4096 a call, so a
        // second call does not count them again.
        if (held < 0) return 0;
        char b[4096];
        const ssize_t n = ::read(held, b, sizeof b);
        return n > 0 ? size_t(n) : 0;
    }
    // Atomic because the test reads it while the rescuer thread may still be waiting.
    std::atomic<bool> rescued{false};

private:
    std::string path;
    int held = -1, rescue = -1;
    std::mutex m;
    std::condition_variable done;
    bool finished = false;
    std::thread rescuer;
};

// What a row's setup leaves for the test: the file to open, a spec, what to
// keep alive while it runs, and a reason to skip.
struct Made {
    std::string path;
    std::optional<trw::FileSpec> spec;
    // A shared_ptr<void> made from a typed one keeps that type's deleter, so a Fifo or a
    // ReadOnlyFolder is still destroyed properly when the row ends.
    std::shared_ptr<void> keep;
    // Empty means the row runs; otherwise this is the text the test is skipped with.
    std::string skip;
    // Does not own the Fifo: keep does, so the pointer is good for as long as this Made or a copy
    // of it lives.
    Fifo* fifo = nullptr;
};

// Where the opened record's peak file must be: beside the viewed file, or in the cache folder when
// the place beside it cannot be used. With kNone the cache folder must be empty.
enum class Peaks { kNone, kBeside, kCache };
// What a row does with the file: open it, or append a recording to it first.
enum class Action { kOpen, kAppend };

uint32_t le32At(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}

// A stereo 16-bit 44100 Hz WAV of 100 frames (k, -k), changed by edit.
Made appendTarget(const TempDir& d, const std::function<void(fixtures::WavLayout&)>& edit) {
    fixtures::WavLayout w;
    for (int k = 0; k < 100; ++k) {
        fixtures::putLe(w.data, uint16_t(k), 2);
        fixtures::putLe(w.data, uint16_t(-k), 2);
    }
    // Runs after the data is in place and before the file is written, so a row can alter the
    // layout's fields and chunks but starts from the same 400 bytes.
    edit(w);
    fixtures::writeWavLayout(d.file("take.wav"), w);
    return Made{d.file("take.wav")};
}

// The appended file: old frames, then 1024 new ones; both sizes where its
// own header has them.
void checkAppended(const TempDir& d, const trw::ChannelRecord& r, size_t dataOffset) {
    const std::vector<uint8_t> b = fixtures::readFile(d.file("take.wav"));
    ASSERT_EQ(b.size(), dataOffset + 400 + 4096);
    EXPECT_EQ(le32At(b, 4), b.size() - 8);
    EXPECT_EQ(le32At(b, dataOffset - 4), 400u + 4096u);
    EXPECT_EQ(r.dataStart, int64_t(dataOffset));
    // The last index, not a count: 100 old frames and 2 * 512 new ones end at 1123.
    EXPECT_EQ(r.lastFrame, 100 + 1024 - 1);
}

// The opened stereo file of appendTarget's 100 frames, its data where the
// walk of its chunks puts it; its peak file beside it, one entry.
void checkOpened(const TempDir& d, const trw::ChannelRecord& r, int64_t dataStart) {
    EXPECT_EQ(r.dataStart, dataStart);
    EXPECT_EQ(r.lastFrame, 99);
    EXPECT_EQ(r.fileChannels, 2);
    // The extremes are taken over both channels: the left one runs from 0 to 99 and gives the top,
    // the right one from 0 down to -99 and gives the bottom.
    EXPECT_EQ(r.ampTop, 99);
    EXPECT_EQ(r.ampBottom, -99);
    const std::vector<uint8_t> peaks = fixtures::readFile(d.file("take.tpk"));
    // One entry covers the 100 frames: a 16-bit minimum and maximum for each of the two channels,
    // 4 * 2 = 8 bytes, with channel 0's pair first.
    ASSERT_EQ(peaks.size(), 8u);
    int16_t pairs[4];
    std::memcpy(pairs, peaks.data(), 8);
    EXPECT_EQ(pairs[0], 0) << "channel 0's minimum";
    EXPECT_EQ(pairs[1], 99);
    EXPECT_EQ(pairs[2], -99);
    EXPECT_EQ(pairs[3], 0);
}

struct Row {
    const char* what;
    std::function<Made(const TempDir&)> make;
    // For an open row this is the answer expected of isUsableFile; for an append row it is whether
    // the recorder takes the file.
    bool usable;
    // In an append row, false means that the open is not tried at all, so it says nothing about
    // what the viewer would answer.
    bool opens;
    Peaks peaks;
    std::vector<std::string> left;  // the names in the file's folder afterwards
    // Further facts about the opened record or the files (may be empty).
    std::function<void(const TempDir&, const trw::ChannelRecord&, const Made&)> check;
    Action action = Action::kOpen;
    // Words of the refusal the viewer keeps for a host (may be null).
    const char* refusal = nullptr;
};

// A stereo WAV of 100 frames of the width (24 or 64 bits), its header
// changed by edit (the fields) and then by patch (the bytes).
Made wideWav(const TempDir& d, int bits, const std::function<void(fixtures::WavLayout&)>& edit,
             const std::function<void(std::vector<uint8_t>&)>& patch = {}) {
    fixtures::WavLayout w;
    w.bits = bits;
    // Set before edit runs, so a row can still override it. 64-bit samples start out as IEEE
    // floats, the 24-bit ones with the layout's default tag.
    if (bits == 64) w.tag = 3;
    // 600 bytes for 24 bits and 1600 for 64. The sample values do not matter, since these rows are
    // about the header.
    w.data.assign(size_t(100 * 2 * bits / 8), 0x11);
    edit(w);
    fixtures::writeWavLayout(d.file("x.wav"), w);
    // An empty std::function tests false, and the file then stays as the layout wrote it.
    if (patch) {
        auto b = fixtures::readFile(d.file("x.wav"));
        patch(b);
        FILE* f = std::fopen(d.file("x.wav").c_str(), "wb");
        std::fwrite(b.data(), 1, b.size(), f);
        std::fclose(f);
    }
    return Made{d.file("x.wav")};
}

// Fields of an fmt chunk at byte 20 of the file.
constexpr size_t kBlockAlignAt = 20 + 12, kExtensionSizeAt = 20 + 16, kValidBitsAt = 20 + 18,
                 kGuidLastAt = 20 + 39;

// The entries follow the order of Row's members, and those left out at the end take their
// defaults. The files are made when a test calls make, not when this table is initialised.
const Row kRows[] = {
    {"a FIFO named x.wav, nobody at its other end",
     [](const TempDir& d) {
         // With no partner on the FIFO, a plain blocking open would hang here until the rescuer
         // steps in, and the test then fails on rescued.
         auto fifo = std::make_shared<Fifo>(d.file("x.wav"), false);
         return Made{d.file("x.wav"), {}, fifo, {}, fifo.get()};
     },
     false,
     false,
     Peaks::kNone,
     {"x.wav"},
     {}},
    {"a FIFO named x.raw with a writer at its other end",
     [](const TempDir& d) {
         auto fifo = std::make_shared<Fifo>(d.file("x.raw"), true);
         return Made{d.file("x.raw"), {}, fifo, {}, fifo.get()};
     },
     false,
     false,
     Peaks::kNone,
     {"x.raw"},
     {}},
    {"a FIFO in the peak file's place",
     [](const TempDir& d) {
         mono300(d.file("x.wav"));
         // The WAV itself is good and only the place of its peak file is taken, so the view must
         // open and put the peaks in the cache. Holding the other end lets the check see a stray
         // write.
         auto fifo = std::make_shared<Fifo>(d.file("x.tpk"), true);
         return Made{d.file("x.wav"), {}, fifo, {}, fifo.get()};
     },
     true,
     true,
     Peaks::kCache,
     {"x.tpk", "x.wav"},
     [](const TempDir& d, const trw::ChannelRecord&, const Made& m) {
         EXPECT_EQ(m.fifo->written(), 0u) << "nothing went into the FIFO";
         struct stat st;
         // lstat and the type test show that the FIFO was neither deleted nor replaced by a
         // regular file of the same name.
         EXPECT_TRUE(::lstat(d.file("x.tpk").c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
     }},
    {"a folder named x.raw",
     [](const TempDir& d) {
         fs::create_directory(d.path() / "x.raw");
         return Made{d.file("x.raw")};
     },
     false,
     false,
     Peaks::kNone,
     {"x.raw"},
     {}},
    {"a folder in the peak file's place",
     [](const TempDir& d) {
         mono300(d.file("x.wav"));
         fs::create_directory(d.path() / "x.tpk");
         return Made{d.file("x.wav")};
     },
     true,
     true,
     Peaks::kCache,
     {"x.tpk", "x.wav"},
     [](const TempDir& d, const trw::ChannelRecord&, const Made&) {
         EXPECT_TRUE(fs::is_empty(d.path() / "x.tpk"));
     }},
    {"a peak file that is a symbolic link to another file",
     [](const TempDir& d) {
         mono300(d.file("take.wav"));
         FILE* f = std::fopen(d.file("victim.txt").c_str(), "wb");
         std::fputs("precious", f);
         std::fclose(f);
         // Opening the peak path for writing would follow this link and empty victim.txt. The
         // check wants that text unchanged and a file of its own in the link's place.
         fs::create_symlink(d.file("victim.txt"), d.path() / "take.tpk");
         return Made{d.file("take.wav")};
     },
     true,
     true,
     Peaks::kBeside,
     {"take.tpk", "take.wav", "victim.txt"},
     [](const TempDir& d, const trw::ChannelRecord&, const Made&) {
         EXPECT_EQ(textOf(d.file("victim.txt")), "precious");
         EXPECT_FALSE(fs::is_symlink(d.path() / "take.tpk")) << "the link itself was replaced";
     }},
    {"a valid WAV in a read-only folder",
     [](const TempDir& d) {
         mono300(d.file("take.wav"));
         // Comes after the WAV is written, because the folder takes no new files from then on.
         // Where the folder cannot be made read-only in effect, the row is skipped with the
         // reason.
         auto ro = std::make_shared<testing_support::ReadOnlyFolder>(d.path());
         return Made{d.file("take.wav"), {}, ro, ro->usable() ? std::string() : ro->why()};
     },
     true,
     true,
     Peaks::kCache,
     {"take.wav"},
     {}},
    {"a WAV with 3 data bytes: no whole stereo frame",
     [](const TempDir& d) {
         fixtures::writeWav16(d.file("x.wav"), 2, 44100, 0, [](int, int) { return 0; });
         FILE* f = std::fopen(d.file("x.wav").c_str(), "ab");
         std::fwrite("abc", 1, 3, f);
         std::fclose(f);
         // The header was written for 0 frames, so the data size at offset 40 is raised to the 3
         // bytes just added. A stereo 16-bit frame needs 4, which leaves no whole frame.
         patch32(d.file("x.wav"), 40, 3);
         return Made{d.file("x.wav")};
     },
     false,
     false,
     Peaks::kNone,
     {"x.wav"},
     {}},
    {"a 16-bit headerless file of one byte",
     [](const TempDir& d) {
         FILE* f = std::fopen(d.file("x.i16").c_str(), "wb");
         std::fputc(7, f);
         std::fclose(f);
         return Made{d.file("x.i16")};
     },
     false,
     false,
     Peaks::kNone,
     {"x.i16"},
     {}},
    {"a WAV with a sample rate of 0",
     [](const TempDir& d) {
         mono300(d.file("x.wav"));
         // The rate is at offset 24: 12 bytes of RIFF header, 8 of chunk header, then the tag and
         // the channel count at 2 bytes each.
         patch32(d.file("x.wav"), 24, 0);
         return Made{d.file("x.wav")};
     },
     false,
     false,
     Peaks::kNone,
     {"x.wav"},
     {}},
    {"a WAV with a sample rate past an int",
     [](const TempDir& d) {
         mono300(d.file("x.wav"));
         // This is 2147483648, the smallest value that fits the unsigned field but not an int.
         patch32(d.file("x.wav"), 24, uint32_t(INT_MAX) + 1u);
         return Made{d.file("x.wav")};
     },
     false,
     false,
     Peaks::kNone,
     {"x.wav"},
     {}},
    {"a headerless file with a rate of 0 in its FileSpec",
     [](const TempDir& d) {
         fixtures::writeRaw<int16_t>(d.file("x.i16"), 2, 300,
                                     [](int c, int k) { return int16_t(c ? k : -k); });
         return Made{d.file("x.i16"), trw::FileSpec{2, 0, trw::kFormatI16, 0}};
     },
     true,
     true,
     Peaks::kBeside,
     {"x.i16", "x.tpk"},
     [](const TempDir&, const trw::ChannelRecord& r, const Made&) {
         // The spec's rate of 0 does not stop the open; the record falls back to 44100.
         EXPECT_EQ(r.sampleRate, 44100);
         EXPECT_EQ(r.lastFrame, 299);
     }},
    {"two million tiny chunks before \"data\"",
     [](const TempDir& d) {
         wavWithChunks(d.file("x.wav"), 2'000'000, 300);
         return Made{d.file("x.wav")};
     },
     true,
     true,
     Peaks::kBeside,
     {"x.tpk", "x.wav"},
     [](const TempDir& d, const trw::ChannelRecord& r, const Made&) {
         EXPECT_EQ(r.dataStart, 20 + 16 + 2'000'000 * 8 + 8);
         EXPECT_EQ(r.lastFrame, 299);
         EXPECT_EQ(r.ampTop, 149);
         EXPECT_EQ(r.ampBottom, -150);
         auto peaks = fixtures::readFile(d.file("x.tpk"));
         // 300 frames give three entries of 4 bytes, a minimum and a maximum for the one channel.
         // The first entry's maximum of -23 is the sample of frame 127 (127 - 150), so an entry
         // spans 128 frames.
         ASSERT_EQ(peaks.size(), 3u * 4);
         int16_t first[2];
         std::memcpy(first, peaks.data(), 4);
         EXPECT_EQ(first[0], -150);
         EXPECT_EQ(first[1], -23);
     }},
    {"an append to a WAV with an 18-byte fmt chunk",
     [](const TempDir& d) {
         return appendTarget(d, [](fixtures::WavLayout& w) { w.fmtBytes = 18; });
     },
     true,
     true,
     Peaks::kBeside,
     {"take.tpk", "take.wav"},
     [](const TempDir& d, const trw::ChannelRecord& r, const Made&) {
         // The two extra fmt bytes move the data from 44 to 46.
         checkAppended(d, r, 20 + 18 + 8);
     },
     Action::kAppend},
    {"an append to a WAV with a LIST chunk before \"data\"",
     [](const TempDir& d) {
         return appendTarget(d, [](fixtures::WavLayout& w) {
             w.before.push_back({"LIST", std::vector<uint8_t>(26, 'x')});
         });
     },
     true,
     true,
     Peaks::kBeside,
     {"take.tpk", "take.wav"},
     [](const TempDir& d, const trw::ChannelRecord& r, const Made&) {
         // The LIST chunk's header and its 26 bytes move the data from 44 to 78.
         checkAppended(d, r, 20 + 16 + 8 + 26 + 8);
         EXPECT_EQ(le32At(fixtures::readFile(d.file("take.wav")), 20 + 16 + 4), 26u)
             << "the LIST chunk keeps its size";
     },
     Action::kAppend},
    {"an odd LIST chunk padded before \"data\"",
     [](const TempDir& d) {
         return appendTarget(d, [](fixtures::WavLayout& w) {
             w.before.push_back({"LIST", std::vector<uint8_t>(27, 'x')});
             w.padOdd = true;
         });
     },
     true,
     true,
     Peaks::kBeside,
     {"take.tpk", "take.wav"},
     [](const TempDir& d, const trw::ChannelRecord& r, const Made&) {
         // The pad byte is not counted in the chunk's size of 27, so the walk has to add it: data
         // starts at 80, not 79.
         checkOpened(d, r, 20 + 16 + 8 + 27 + 1 + 8);
     }},
    {"an odd fmt chunk padded",
     [](const TempDir& d) {
         return appendTarget(d, [](fixtures::WavLayout& w) {
             w.fmtBytes = 19;
             w.padOdd = true;
         });
     },
     true,
     true,
     Peaks::kBeside,
     {"take.tpk", "take.wav"},
     [](const TempDir& d, const trw::ChannelRecord& r, const Made&) {
         // The same rule applies to the fmt chunk: 19 bytes and one pad byte put the data at 48.
         checkOpened(d, r, 20 + 19 + 1 + 8);
     }},
    {"an odd chunk without its pad byte, read as before",
     [](const TempDir& d) {
         return appendTarget(d, [](fixtures::WavLayout& w) {
             w.before.push_back({"LIST", std::vector<uint8_t>(27, 'x')});
         });
     },
     true,
     true,
     Peaks::kBeside,
     {"take.tpk", "take.wav"},
     [](const TempDir& d, const trw::ChannelRecord& r, const Made&) {
         // Here the data chunk's header follows at once, at 71, and its samples start at 79. A
         // walk that skipped a pad byte after each odd chunk would land on 72 and miss the
         // identifier.
         checkOpened(d, r, 20 + 16 + 8 + 27 + 8);
     }},
    {"a padded odd chunk followed by no identifier, with or without its pad",
     [](const TempDir& d) {
         return appendTarget(d, [](fixtures::WavLayout& w) {
             w.before.push_back({"LIST", std::vector<uint8_t>(27, 'x')});
             // With the pad byte this chunk begins at 72, and its name is four control characters.
             // Neither 71 nor 72 then holds a readable identifier, so the walk cannot settle on a
             // position and the file is refused.
             w.before.push_back({std::string("\x01\x02\x03\x04", 4), std::vector<uint8_t>(4, 0)});
             w.padOdd = true;
         });
     },
     false,
     false,
     Peaks::kNone,
     {"take.wav"},
     {}},
    {"an append to a 24-bit WAV",
     [](const TempDir& d) { return appendTarget(d, [](fixtures::WavLayout& w) { w.bits = 24; }); },
     false,
     false,
     Peaks::kNone,
     {"take.wav"},
     {},
     Action::kAppend},
    {"a 24-bit WAV whose block align is not 3 bytes a channel",
     [](const TempDir& d) {
         // The right value is 3 * 2 = 6. As in the rows below that carry a refusal text, the
         // usability test still says yes and the open is what refuses.
         return wideWav(
             d, 24, [](auto&) {}, [](auto& b) { b[kBlockAlignAt] = 7; });
     },
     true,
     false,
     Peaks::kNone,
     {"x.wav"},
     {},
     Action::kOpen,
     "x.wav cannot be shown: its block align is 7, not 3 bytes times 2 channels"},
    {"24-bit samples in 4-byte containers",
     [](const TempDir& d) {
         // 8 bytes for 2 channels is 4 a sample, a layout with a refusal text of its own, apart
         // from a block align that makes no sense.
         return wideWav(
             d, 24, [](auto&) {}, [](auto& b) { b[kBlockAlignAt] = 8; });
     },
     true,
     false,
     Peaks::kNone,
     {"x.wav"},
     {},
     Action::kOpen,
     "x.wav cannot be shown: its 24-bit samples lie in 4-byte containers (block align 8), which "
     "are not read"},
    {"an extensible 24-bit WAV of an unknown sub-format GUID",
     [](const TempDir& d) {
         // Flipping one bit of the last GUID byte leaves the sub-format's leading code at 1, so a
         // reader that looked at the code alone would wrongly take this for PCM.
         return wideWav(
             d, 24, [](auto& w) { w.subFormat = 1; }, [](auto& b) { b[kGuidLastAt] ^= 1; });
     },
     true,
     false,
     Peaks::kNone,
     {"x.wav"},
     {},
     Action::kOpen,
     "x.wav cannot be shown: its extensible sub-format GUID is neither PCM nor IEEE float"},
    {"an extensible 24-bit WAV whose extension size is too small",
     [](const TempDir& d) {
         return wideWav(
             d, 24, [](auto& w) { w.subFormat = 1; }, [](auto& b) { b[kExtensionSizeAt] = 10; });
     },
     true,
     false,
     Peaks::kNone,
     {"x.wav"},
     {},
     Action::kOpen,
     "x.wav cannot be shown: its extensible fmt chunk is too short for a sub-format (40 bytes, "
     "extension size 10)"},
    {"an extensible 24-bit WAV of more valid bits than its width",
     [](const TempDir& d) {
         return wideWav(
             d, 24, [](auto& w) { w.subFormat = 1; }, [](auto& b) { b[kValidBitsAt] = 32; });
     },
     true,
     false,
     Peaks::kNone,
     {"x.wav"},
     {},
     Action::kOpen,
     "x.wav cannot be shown: it says 32 valid bits in 24-bit samples"},
    {"an extensible 64-bit WAV of integer PCM",
     [](const TempDir& d) { return wideWav(d, 64, [](auto& w) { w.subFormat = 1; }); },
     true,
     false,
     Peaks::kNone,
     {"x.wav"},
     {},
     Action::kOpen,
     "x.wav cannot be shown: its 64-bit samples are of format tag 1; 64-bit samples are read as "
     "IEEE floats only"},
    {"an append to a WAV with a chunk after \"data\"",
     [](const TempDir& d) {
         return appendTarget(d, [](fixtures::WavLayout& w) {
             // The new frames would have to go where this chunk stands, so the recorder must
             // decline and leave the bytes alone.
             w.after.push_back({"LIST", std::vector<uint8_t>(12, 'y')});
         });
     },
     false,
     false,
     Peaks::kNone,
     {"take.wav"},
     {},
     Action::kAppend},
};

// Appends two blocks of 512 stereo frames as a recording does; whether the
// recorder took the file.
bool appendRecording(const std::string& path) {
    trw::FileSideState side;
    testing_support::FakeRecorderHost host;
    trw::Recorder recorder(side, host);
    const trw::FileSpec spec{2, 44100, trw::kFormatWav, 0};
    // On a refusal nothing has gone live, and the caller can compare the file with its earlier
    // bytes at once.
    if (!recorder.prepareRecording(path, &spec, 4096, 0, 0.5, true).ok()) return false;
    recorder.setPlayBufferScaling(1);
    recorder.startLive(512);
    std::vector<double> left(512, 1000.0), right(512, -1000.0);
    PinBuffer pins[2] = {{left.data(), kPinPlayBuffer, 0, 44100, 512, {}},
                         {right.data(), kPinPlayBuffer, 0, 44100, 512, {}}};
    PinBuffer* ptrs[2] = {&pins[0], &pins[1]};
    recorder.writeBlock(ptrs);
    recorder.writeBlock(ptrs);
    recorder.stopLive();
    // Closed before returning, because the caller next opens the same file in the viewer.
    recorder.closeRecording();
    return true;
}

class BadFiles : public ::testing::TestWithParam<size_t> {
protected:
    // The viewer is constructed from the host, so the host can be given its pointer back only once
    // both exist.
    void SetUp() override { host.viewer = &viewer; }
    TempDir cache;
    // Declared before the viewer so that the variable already names this test's own cache folder
    // when the viewer is constructed. With a fresh folder for each row, whatever is found there
    // came from that row.
    testing_support::ScopedEnv cacheHome{"XDG_CACHE_HOME", cache.path().string()};
    trw::FileSideState state;
    testing_support::FakeViewerHost host;
    trw::FileViewer viewer{state, host};
};

TEST_P(BadFiles, OpenAnswersAndLeaves) {
    const Row& row = kRows[GetParam()];
    SCOPED_TRACE(row.what);
    TempDir dir;
    // Declared after dir, so what it keeps alive, such as a FIFO or a read-only folder, is
    // released before the folder itself is removed.
    const Made made = row.make(dir);
    if (!made.skip.empty()) GTEST_SKIP() << made.skip;
    const trw::FileSpec* spec = made.spec ? &*made.spec : nullptr;

    if (row.action == Action::kAppend) {
        const std::vector<uint8_t> before = fixtures::readFile(made.path);
        EXPECT_EQ(appendRecording(made.path), row.usable) << "the append taken";
        if (!row.usable) EXPECT_EQ(fixtures::readFile(made.path), before) << "left untouched";
    } else {
        EXPECT_EQ(viewer.isUsableFile(made.path, spec), row.usable);
    }
    if (row.action == Action::kOpen || row.opens)
        EXPECT_EQ(viewer.openForView(made.path, spec, 4096, 0, 0.5, true), row.opens);
    if (made.fifo) EXPECT_FALSE(made.fifo->rescued) << "the open blocked on the FIFO";
    if (row.refusal)
        EXPECT_NE(viewer.refusal().find(row.refusal), std::string::npos) << viewer.refusal();
    // The streamed part is evaluated only when the expectation fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(host.warnings.empty()) << host.warnings.front();
    EXPECT_EQ(state.fileState, row.opens ? trw::kViewing : trw::kIdle);

    const fs::path cached = cache.path() / "trwriter";
    const std::string peakPath = state.record.peakPath;
    switch (row.peaks) {
        case Peaks::kNone:
            EXPECT_TRUE(namesIn(cached).empty());
            break;
        case Peaks::kBeside:
            EXPECT_EQ(peakPath, trw::peakPathFor(made.path));
            EXPECT_TRUE(namesIn(cached).empty());
            break;
        case Peaks::kCache:
            EXPECT_EQ(peakPath, trw::cachedPeakPath(made.path));
            // The cache must hold this one peak file and nothing else, so a leftover temporary
            // file fails the row too.
            EXPECT_EQ(namesIn(cached), std::vector<std::string>{fs::path(peakPath).filename()});
            break;
    }
    if (row.opens) {
        ASSERT_NE(state.record.peakFile, nullptr);
        EXPECT_GT(fixtures::readFile(peakPath).size(), 0u);
    }
    EXPECT_EQ(namesIn(dir.path()), row.left);
    // Called while the view is still open, because the checks read the live record; an empty
    // std::function would throw if called.
    if (row.check) row.check(dir, state.record, made);
    viewer.closeView();
}

INSTANTIATE_TEST_SUITE_P(Rows, BadFiles, ::testing::Range<size_t>(0, std::size(kRows)),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             std::string name;
                             // GoogleTest takes only letters, digits and underscores in these
                             // names and wants them unique, so two rows must differ in more than
                             // spaces and punctuation. The cast matters because isalnum is
                             // undefined for negative char values.
                             for (const char* p = kRows[info.param].what; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                             return name;
                         });

}  // namespace
