// The substitute host: its options, its answers to the plug-in's requests,
// and trhost run as a user would.
#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>
#include <atomic>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "host/CacheCommand.h"
#include "host/FileInfo.h"
#include "host/Host.h"
#include "host/HostOptions.h"
#include "host/SpectrogramExport.h"
#include "host/SpectrumExport.h"
#include "host/StatsExport.h"
#include "tests/TestProcess.h"
#include "tests/TestSupport.h"

using testing_support::runProcess;

namespace {

// Tests the host at three levels: the option parsers called directly, a Host with the real plug-in
// loaded and questioned through its callback, and the trhost program run as a child process. The
// parser tests walk tables of inputs with the exact result or error text expected. The manual page
// test reduces the page to option labels per section and compares them with the command-line
// tables. The HostAnswers tests get a new Host each, so settings, pin formats or open spans left
// by one do not reach the next. The program tests go by exit code, output and the picture written.
TEST(HostOptions, PinFormats) {
    struct Case {
        const char* text;
        bool ok;
        // A length of 0 in a result means that none was given: "vector:f32" yields 0, while
        // "vector:f64:0", which spells the 0 out, is refused. A scalar counts as length 1.
        int32_t flags, length;
    } cases[] = {
        {"play", true, kPinPlayBuffer, 0},
        {"scalar:i16", true, kPinScalar | kSampleInt16, 1},
        {"vector:f32", true, kPinVector | kSampleFloat32, 0},
        {"vector:u8:64", true, kPinVector | kSampleUInt8, 64},
        {"vector:f64:0", false, 0, 0},
        {"scalar:i24", false, 0, 0},
        {"play:i16", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const Case& c : cases) {
        // Both start at 0 for each row, so a value left by the row before cannot pass for this
        // row's answer.
        int32_t flags = 0, length = 0;
        EXPECT_EQ(parsePinFormat(c.text, &flags, &length), c.ok) << c.text;
        // For a refused text the two outputs are not looked at, so the test sets no rule for what
        // the parser leaves in them.
        if (!c.ok) continue;
        EXPECT_EQ(flags, c.flags) << c.text;
        EXPECT_EQ(length, c.length) << c.text;
    }
}

TEST(HostOptions, CommandLines) {
    struct Case {
        std::vector<const char*> args;
        const char* error;           // nullptr: the command line is taken
        const char* open = nullptr;  // the file it opens, when taken
    } cases[] = {
        {{"--inputs", "8", "--rate", "48000", "--block", "256"}, nullptr},
        {{"--inputs", "9"}, "--inputs takes a number from 0 to 8"},
        {{"--rate", "0"}, "--rate takes a sample rate in Hz"},
        {{"--scaling", "2"}, "--scaling takes 0 or 1"},
        {{"--screenshot"}, "--screenshot needs a value"},
        {{"--bogus"}, "unknown option --bogus"},
        {{"--project", "p.trh", "--open", "a b.wav", "--screenshot", "x.png"}, nullptr},
        {{"--open", "a.f32", "--channels", "8", "--quiet"}, nullptr},
        {{"--channels", "0"}, "--channels takes a number from 1 to 8"},
        {{"--channels", "9"}, "--channels takes a number from 1 to 8"},
        {{"--version"}, nullptr},
        // A bare word is the FILE to open; one more is unexpected.
        {{"stray"}, nullptr, "stray"},
        {{"a.wav", "b.wav"}, "unexpected argument b.wav"},
        {{"a.wav", "--open", "b.wav"}, "two files to open: a.wav and --open b.wav"},
        {{"--open", "b.wav", "a.wav"}, "two files to open: a.wav and --open b.wav"},
        // After "--" a word named like an option is a FILE.
        {{"--quiet", "--", "-x.wav"}, nullptr, "-x.wav"},
        {{"--", "--open"}, nullptr, "--open"},
        {{"--", "a.wav", "--"}, "unexpected argument --"},
        {{"-x.wav"}, "unknown option -x.wav"},
        // A missing value: some options say what they take, others that
        // a value is missing.
        {{"--channels"}, "--channels takes a number from 1 to 8"},
        {{"--seconds"}, "--seconds needs a value"},
        {{"--connect", "a,,b"},
         "--connect takes JACK port names separated by commas, e.g. system:capture_1"},
        {{"-"}, "unknown option -"},
        {{"--open", "a.wav", "--play", "--play-channels", "1,0", "--play-device", "hw:1"}, nullptr},
        {{"--play-connect", "system:playback_1,system:playback_2"}, nullptr},
        {{"--play-connect", "a,,b"},
         "--play-connect takes up to 8 JACK input port names separated by commas, e.g. "
         "system:playback_1"},
        {{"--play-connect", "1,2,3,4,5,6,7,8,9"},
         "--play-connect takes up to 8 JACK input port names separated by commas, e.g. "
         "system:playback_1"},
    };
    for (const Case& c : cases) {
        // The first entry takes the program name's place, as in main. No null pointer closes the
        // array, so the parser has to go by the count.
        std::vector<char*> argv{const_cast<char*>("trhost")};
        for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
        HostOptions o;
        std::string error;
        // A row without an error text expects true, a row with one expects false.
        EXPECT_EQ(parseHostOptions(int(argv.size()), argv.data(), &o, &error), !c.error)
            << c.args.front() << " " << error;
        // The whole message is compared, so rewording one in the parser means changing its row
        // here. A command line that is taken must leave the message empty.
        EXPECT_EQ(error, c.error ? c.error : "") << c.args.front();
        if (c.open) EXPECT_EQ(o.openPath, c.open);
    }
}

// The tag of a manual page's .TP entry as it reads: ".BI \\-\\-view " START" : END"
// gives "--view START:END", ".BR \\-h ", " \\-\\-help" gives "-h, --help".
std::string manTag(const std::string& line) {
    std::istringstream in(line);
    // The macro keeps its dot, so ".BI" has three characters and ".B" two; the length alone tells
    // the two kinds apart.
    std::string macro;
    in >> macro;
    // .BI, .BR and the like run their words together; .B and .I space them.
    const bool alternating = macro.size() == 3;
    std::string tag, word;
    // Blanks are skipped before the test for the end, so trailing blanks end the loop instead of
    // adding an empty word.
    while (in >> std::ws, !in.eof()) {
        // A quoted piece keeps its inner spaces. In the --view example the pieces are "\-\-view",
        // " START", ":" and "END", and the space before START comes from the quotes alone.
        if (in.peek() == '"') {
            in.get();
            std::getline(in, word, '"');
        } else {
            in >> word;
        }
        if (!tag.empty() && !alternating) tag += ' ';
        tag += word;
    }
    // Escapes are undone after the words are joined, in one pass over the whole tag.
    std::string plain;
    for (size_t i = 0; i < tag.size(); ++i) {
        if (tag[i] == '\\' && i + 1 < tag.size() && tag[i + 1] == '-') {
            plain += '-';
            ++i;
        } else if (tag[i] == '\\' && i + 2 < tag.size() && tag[i + 1] == 'f') {
            // Together with the loop's own step this drops three characters, the backslash, the f
            // and a one-letter font name, as in "\fB".
            i += 2;  // a change of font
        } else {
            plain += tag[i];
        }
    }
    return plain;
}

// The options each section of the manual page lists, in order.
std::map<std::string, std::vector<std::string>> manOptions(const std::string& path) {
    // If the page cannot be opened the loop reads nothing and the map stays empty, which the
    // caller's check for OPTIONS reports.
    std::ifstream in(path);
    std::map<std::string, std::vector<std::string>> sections;
    std::string line, section;
    bool tagNext = false;
    while (std::getline(in, line)) {
        // The rest of the line is the key as it stands, so headings must be written without quotes
        // to match the names the test looks up.
        if (line.rfind(".SH ", 0) == 0) section = line.substr(4);
        if (tagNext && !manTag(line).empty() && manTag(line)[0] == '-')
            sections[section].push_back(manTag(line));
        // This is set after the tag check, so it applies to the next line alone. The line must be
        // exactly ".TP": one with an indent after it would not be counted.
        tagNext = line == ".TP";
    }
    return sections;
}

// Each command line has an options type of its own, hence the template. Labels keep the table's
// order, which the comparison with the page relies on.
template <class Options>
std::vector<std::string> tableOptions(const CommandLine<Options>& line) {
    std::vector<std::string> labels;
    for (const Option<Options>& o : line.options)
        labels.push_back(optionLabel(o.name, o.argument, o.alias));
    return labels;
}

// The manual page lists the options of each command line as its table
// has them: the same names and values, in the same order.
TEST(HostOptions, TheManualListsTheOptionsOfEachTable) {
    const auto man = manOptions(TRWRITER_SOURCE_DIR "/man/trhost.1");
    // Stops the test here when nothing was read; the lookups below throw for a section that is not
    // in the map.
    ASSERT_EQ(man.count("OPTIONS"), 1u) << "no options read from man/trhost.1";
    EXPECT_EQ(man.at("OPTIONS"), tableOptions(hostCommandLine()));
    EXPECT_EQ(man.at("TRHOST SPECTRUM"), tableOptions(spectrumCommandLine()));
    EXPECT_EQ(man.at("TRHOST SPECTROGRAM"), tableOptions(spectrogramCommandLine()));
    EXPECT_EQ(man.at("TRHOST INFO"), tableOptions(infoCommandLine()));
    EXPECT_EQ(man.at("TRHOST STATS"), tableOptions(statsCommandLine()));
    EXPECT_EQ(man.at("TRHOST CACHE"), tableOptions(cacheCommandLine()));
}

// Owns the Host and keeps a plain pointer to the effect obtained from it, which is not deleted
// here.
class HostAnswers : public ::testing::Test {
protected:
    void SetUp() override {
        options.inputs = 3;
        options.outputs = 1;
        options.sampleRate = 48000;
        options.blockFrames = 256;
        options.scaling = 0;
        options.pluginPath = TRWRITER_PLUGIN_PATH;
        host = std::make_unique<Host>(options);
        std::string error;
        // A failure here is fatal in SetUp, so the test body does not run with a null effect.
        ASSERT_TRUE(host->load(&error)) << error;
        effect = host->effect();
    }
    // Sends a request the way the plug-in does, through the static callback with the effect as the
    // sender. Addresses travel as integers in a or b.
    int call(int opcode, intptr_t a = 0, intptr_t b = 0) {
        return Host::callback(effect, opcode, a, b);
    }
    HostOptions options;
    std::unique_ptr<Host> host;
    VXEffect* effect = nullptr;
};

TEST_F(HostAnswers, CountsRateScalingAndFormat) {
    EXPECT_EQ(host->pluginName(), "TRWriter");
    EXPECT_EQ(call(kOpInputCount), 3);
    EXPECT_EQ(call(kOpOutputCount), 1);
    EXPECT_EQ(call(kOpSampleRate, 1, 1), 48000);
    EXPECT_EQ(call(kOpPlayBufferScaling, 1, 0), 0);
    EXPECT_EQ(effect->getInputCount(), 3);

    PinBuffer format{};
    call(kOpGetInputFormat, 0, reinterpret_cast<intptr_t>(&format));
    EXPECT_EQ(format.flags, kPinPlayBuffer);
    EXPECT_EQ(format.length, 48000) << "a play buffer's length is the rate";
    EXPECT_EQ(format.frames, 256);
}

TEST_F(HostAnswers, PinFormatAndCountRequests) {
    PinBuffer wanted{};
    wanted.flags = kPinVector | kSampleInt16;
    wanted.length = 16;
    // Differs from the host's 256 on purpose, to show below that the request does not change the
    // block length.
    wanted.frames = 16;
    for (int pin = 0; pin < 3; ++pin)
        call(kOpSetPinFormat, pin, reinterpret_cast<intptr_t>(&wanted));
    PinBuffer format{};
    call(kOpGetInputFormat, 0, reinterpret_cast<intptr_t>(&format));
    EXPECT_EQ(format.flags, kPinVector | kSampleInt16);
    EXPECT_EQ(format.length, 16);
    EXPECT_EQ(format.frames, 256) << "the block length stays the host's";

    effect->hostRequest(5, 0);
    EXPECT_EQ(call(kOpInputCount), 5);
    // Pin 4 was not among pins 0 to 2 set above, yet after the count grows from 3 to 5 it has the
    // same format.
    EXPECT_EQ(host->pinFormat(4).flags, kPinVector | kSampleInt16);
    effect->hostRequest(9, 0);  // more than the host offers: refused
    EXPECT_EQ(call(kOpInputCount), 5);
}

TEST_F(HostAnswers, SettingsAreReadBackInTheOrderStored) {
    const char first[] = "abc";
    int32_t second = 0x01020304;
    call(kOpStoreSettings, 3, reinterpret_cast<intptr_t>(first));
    call(kOpStoreSettings, 4, reinterpret_cast<intptr_t>(&second));
    // 3 and 4 bytes make 7: the pieces are joined with no padding or length between them.
    ASSERT_EQ(host->settings().size(), 7u);
    // The bytes go back in before the first read, so the reads below cover the round trip.
    host->setSettings(host->settings());

    char a[3] = {};
    int32_t b = 0;
    // Filled with 9 so that the zeros expected later must have been written by the host.
    uint8_t past[4] = {9, 9, 9, 9};
    call(kOpReadSettings, 3, reinterpret_cast<intptr_t>(a));
    call(kOpReadSettings, 4, reinterpret_cast<intptr_t>(&b));
    call(kOpReadSettings, 4, reinterpret_cast<intptr_t>(past));
    EXPECT_EQ(std::memcmp(a, "abc", 3), 0);
    EXPECT_EQ(b, 0x01020304);
    for (uint8_t v : past) EXPECT_EQ(v, 0) << "reading past the end gives zeros";
}

TEST_F(HostAnswers, ModalSpansDisableTheHostWindowAndNest) {
    QWidget window;
    host->setHostWindow(&window);
    // A second argument of 0 opens a span and 1 closes it. The depth runs 1, 2, 1, 0, and the
    // window is enabled again at 0.
    call(kOpModal, 0);
    EXPECT_FALSE(window.isEnabled());
    call(kOpModal, 0);
    call(kOpModal, 1);
    EXPECT_FALSE(window.isEnabled()) << "still inside the outer span";
    call(kOpModal, 1);
    EXPECT_TRUE(window.isEnabled());
    call(kOpModal, 1);  // an unmatched end changes nothing
    EXPECT_EQ(host->modalDepth(), 0);
    // The window is a local and goes before the fixture's Host does, so the Host must let go of it
    // first.
    host->setHostWindow(nullptr);
}

TEST_F(HostAnswers, TheLockKeepsProcessOut) {
    std::atomic<int> processed{0};
    call(kOpEnterLock);
    std::thread t([&] {
        host->process(nullptr);
        processed = 1;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(processed, 0) << "process waits while the span is open";
    // The lock has to be left before the join, or the thread would wait in process and the join
    // would not return.
    call(kOpLeaveLock);
    t.join();
    EXPECT_EQ(processed, 1);
}

TEST(Trhost, HelpExplainsEveryOption) {
    auto r = runProcess({TRWRITER_HOST_PATH, "--help"});
    EXPECT_EQ(r.exitCode, 0);
    for (const char* opt :
         {"--plugin", "--inputs", "--outputs", "--rate", "--block", "--pin-format", "--scaling",
          "--project", "--open", "--screenshot", "--record", "--seconds", "--append", "--fast",
          "--channels", "--quiet", "--version", "-h, --help"})
        EXPECT_NE(r.out.find(opt), std::string::npos) << opt;
    // A bad command line exits with 2; a plug-in that cannot be loaded, tested below, exits with
    // 1.
    auto bad = runProcess({TRWRITER_HOST_PATH, "--inputs", "x"});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_NE(bad.err.find("--inputs"), std::string::npos);
}

TEST(Trhost, WritesAPictureOfTheEditorHeadless) {
    testing_support::TempDir dir;
    std::string png = dir.file("editor.png");
    // Qt's offscreen platform and the emptied display variables let this run with no display
    // server.
    auto r = runProcess({TRWRITER_HOST_PATH, "--screenshot", png},
                        {"QT_QPA_PLATFORM=offscreen", "DISPLAY=", "WAYLAND_DISPLAY="});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    QImage image(QString::fromStdString(png));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(820, 640));
}

TEST(Trhost, AMissingPluginIsReported) {
    // The picture goes to /dev/null, so no file is left behind whatever the outcome.
    auto r = runProcess(
        {TRWRITER_HOST_PATH, "--plugin", "/nonexistent/libx.so", "--screenshot", "/dev/null"},
        {"QT_QPA_PLATFORM=offscreen"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("cannot load"), std::string::npos) << r.err;
}

}  // namespace
