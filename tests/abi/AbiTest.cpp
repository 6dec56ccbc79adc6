// A host built against abi/VXEffect.h alone: loads the library with dlopen
// and checks every base answer of the binary interface.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <map>
#include <vector>

#include "abi/VXEffect.h"

namespace {

// The effect pointer the host receives is not recorded; the tests compare only the opcode and its
// two arguments.
struct Call {
    int opcode;
    intptr_t a, b;
};
// This is a global because the host callback is a plain function with no place for state of its
// own. It grows with each callback, so a test that counts calls clears it just before the step it
// measures.
std::vector<Call> calls;
int rateAnswer = 48000;

// The answers differ from one another so that a value coming back through the effect tells which
// opcode was asked: 3 is the input count, 5 the output count, 77 the general query. An opcode
// without a case answers 0, and is still recorded.
int hostCallback(VXEffect*, int opcode, intptr_t a, intptr_t b) {
    calls.push_back({opcode, a, b});
    switch (opcode) {
        case kOpSampleRate:
            return rateAnswer;
        case kOpInputCount:
            return 3;
        case kOpOutputCount:
            return 5;
        case kOpQuery:
            return 77;
        default:
            return 0;
    }
}

using LoadFn = VXEffect* (*)(HostCallback, int, int);
using InfoFn = void (*)(char*, int*, EffectInfo*);

// The library is opened once for the suite and stays open, while every test gets an effect of its
// own, so state in one effect does not carry over to the next test.
class Abi : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // RTLD_NOW resolves the library's functions here, so a missing one fails the load with
        // dlerror's text instead of stopping a later test.
        lib = dlopen(TRWRITER_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib, nullptr) << dlerror();
        // The names are looked up unmangled. dlsym gives null for a name that is not exported,
        // which SetUp catches before anything is called through it.
        load = reinterpret_cast<LoadFn>(dlsym(lib, "LoadEffect"));
        info = reinterpret_cast<InfoFn>(dlsym(lib, "GetInfoEffect"));
    }
    void SetUp() override {
        ASSERT_TRUE(load && info);
        // Clearing comes before the load, so calls the library makes while it builds the effect
        // stay in the list at the start of a test.
        calls.clear();
        // 11 and 22 are marks without meaning; ConstructionStoresTheBaseMembers looks for them in
        // factoryArg2 and factoryArg3.
        effect = load(&hostCallback, 11, 22);
        ASSERT_NE(effect, nullptr);
    }
    // TearDown also runs when SetUp gave up early; effect is null then, and deleting null does
    // nothing.
    void TearDown() override { delete effect; }

    static inline void* lib = nullptr;
    static inline LoadFn load = nullptr;
    static inline InfoFn info = nullptr;
    VXEffect* effect = nullptr;
};

TEST(AbiLayout, RecordsHaveTheirFixedSizes) {
    // The sizes and offsets are those this host's compiler makes of the header. A field added,
    // reordered or widened shifts them, and a host built earlier would then read the wrong bytes.
    EXPECT_EQ(sizeof(PinBuffer), 64u);
    EXPECT_EQ(offsetof(PinBuffer, flags), 8u);
    EXPECT_EQ(offsetof(PinBuffer, length), 16u);
    EXPECT_EQ(offsetof(PinBuffer, frames), 20u);
    EXPECT_EQ(sizeof(EffectInfo), 32u);
    EXPECT_EQ(sizeof(StreamInfo), 32u);
}

TEST_F(Abi, GetInfoEffectFillsTheNameField95AndTwoInfoWords) {
    std::array<char, 16> name;
    name.fill('#');
    int value = 0;
    EffectInfo ei;
    // The fill values cannot be mistaken for an answer, so a word that still holds -7 afterwards
    // was not written.
    for (int& w : ei.word) w = -7;
    info(name.data(), &value, &ei);
    // Twelve bytes are compared, not a string: eight letters and the four zeros that pad the
    // field.
    EXPECT_EQ(std::memcmp(name.data(), "TRWriter\0\0\0\0", 12), 0);
    EXPECT_EQ(name[12], '#') << "nothing is written beyond the 12-byte field";
    EXPECT_EQ(value, 95);
    EXPECT_EQ(ei.word[0], 0);
    EXPECT_EQ(ei.word[4], 1);
    for (int i : {1, 2, 3, 5, 6, 7}) EXPECT_EQ(ei.word[i], -7) << i;

    name.fill('#');
    value = 0;
    info(name.data(), &value, nullptr);  // a null info record is tolerated
    EXPECT_EQ(std::memcmp(name.data(), "TRWriter\0\0\0\0", 12), 0);
    EXPECT_EQ(value, 95);
}

TEST_F(Abi, ConstructionStoresTheBaseMembers) {
    EXPECT_EQ(effect->hostCallback, &hostCallback);
    EXPECT_EQ(effect->flag, 0);
    EXPECT_EQ(effect->factoryArg2, 11);
    EXPECT_EQ(effect->factoryArg3, 22);
    EXPECT_EQ(effect->zeroWords[0], 0);
    EXPECT_EQ(effect->zeroWords[1], 0);
    EXPECT_EQ(effect->lastWord, 2);
}

TEST_F(Abi, NameAndPinNames) {
    std::array<char, 16> name;
    name.fill('#');
    effect->getName(name.data());
    EXPECT_EQ(std::memcmp(name.data(), "TRWriter\0\0\0\0", 12), 0);
    EXPECT_EQ(name[12], '#');

    struct Case {
        int index, direction;
        const char* expected;
    } cases[] = {{0, 0, "In[0]"}, {7, 0, "In[7]"}, {3, 1, "Out[3]"}, {12, 1, "Out[12]"}};
    // Direction 0 gives "In" and 1 gives "Out"; index 12 shows that a number of two digits is
    // written whole.
    for (const Case& c : cases) {
        char buffer[32] = {};
        EXPECT_TRUE(effect->getPinName(c.index, c.direction, buffer));
        EXPECT_STREQ(buffer, c.expected);
    }
    char untouched[8] = "keep";
    // Direction 2 is neither input nor output: the answer is still true, but the buffer keeps its
    // text.
    EXPECT_TRUE(effect->getPinName(1, 2, untouched));
    EXPECT_STREQ(untouched, "keep");
}

TEST_F(Abi, QueriesGoToTheHost) {
    EXPECT_EQ(effect->getInputCount(), 3);
    EXPECT_EQ(effect->getOutputCount(), 5);
    calls.clear();
    // The arguments 9 and 10 do not reach the host: the one call made asks for the output count
    // with a = 0.
    EXPECT_EQ(effect->hostQuery(9, 10), 5) << "the writer answers the output count";
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].opcode, kOpOutputCount);
    EXPECT_EQ(calls[0].a, 0);
    calls.clear();
    effect->hostRequest(4, 0);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].opcode, kOpSetInputCount);
    EXPECT_EQ(calls[0].a, 4);
}

TEST_F(Abi, StreamInfoForStreamsZeroAndOneOnly) {
    for (int stream : {0, 1}) {
        StreamInfo si;
        // Every byte becomes 0x7F, so a write of one byte can be told from a write of the whole
        // word.
        for (int& w : si.word) w = 0x7F7F7F7F;
        calls.clear();
        // The answer is the stream's own index, and -1 for a stream that does not exist, in which
        // case the record keeps its contents.
        EXPECT_EQ(effect->getStreamInfo(123, stream, &si), stream);
        EXPECT_EQ(si.word[1], 2);
        auto* bytes = reinterpret_cast<uint8_t*>(&si.word[2]);
        EXPECT_EQ(bytes[0], stream == 0 ? 1 : 0);
        EXPECT_EQ(bytes[1], 0x7F) << "only the byte at word 2 is written";
        EXPECT_EQ(si.word[3], rateAnswer);
        EXPECT_EQ(si.word[4], rateAnswer);
        EXPECT_EQ(si.word[0], 0x7F7F7F7F);
        ASSERT_FALSE(calls.empty());
        // Only the last call is pinned down; earlier ones are left open.
        EXPECT_EQ(calls.back().opcode, kOpSampleRate);
        EXPECT_EQ(calls.back().a, 0);
        EXPECT_EQ(calls.back().b, 1);
    }
    StreamInfo si;
    for (int& w : si.word) w = 5;
    EXPECT_EQ(effect->getStreamInfo(0, 2, &si), -1);
    EXPECT_EQ(effect->getStreamInfo(0, -1, &si), -1);
    for (int w : si.word) EXPECT_EQ(w, 5);
}

TEST_F(Abi, ReservedOperationsGiveTheirDefaults) {
    EXPECT_EQ(effect->reserved1(1, 2), 0);
    EXPECT_EQ(effect->reserved2(1, 2, 3, 4, 5, 6, 7), 1);
    EXPECT_EQ(effect->reserved3(1, 2), 1);
    effect->reserved4(1, 2);
    effect->reserved5(1, 2);
    EXPECT_EQ(effect->reserved6(1, 2, 3), 0);
    EXPECT_EQ(effect->reserved7(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11), 0);
    EXPECT_EQ(effect->reserved8(1, 2, 3, 4), 0);
    effect->reserved9();
}

TEST_F(Abi, TheWindowIsAHiddenTopLevelWidget) {
    // A cast from void* does not adjust the address, so the library has to hand out exactly a
    // QWidget pointer.
    auto* w = static_cast<QWidget*>(effect->getWindow());
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isWindow());
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(w->objectName(), "16000");
}

TEST_F(Abi, ConnectingPinsNeverCallsTheHost) {
    calls.clear();
    effect->setPinConnected(0, 0, 1);
    effect->setPinConnected(0, 9, 1);  // higher pins are not tracked
    effect->setPinConnected(1, 0, 1);
    effect->setPinConnected(0, 0, 0);
    EXPECT_TRUE(calls.empty());
}

}  // namespace

#include "tests/TestProcess.h"

namespace {

TEST(AbiLoad, LoadEffectRefusesWithoutAQtApplicationAndTracesWhy) {
    // The probe is a process of its own because the widget tests here need a QApplication, and
    // this case needs there to be none. The trace variable makes the reason readable on its
    // stderr.
    auto r = testing_support::runProcess({TRWRITER_NOAPP_PROBE, TRWRITER_PLUGIN_PATH},
                                         {"TRWRITER_TRACE=1"});
    EXPECT_EQ(r.exitCode, 0) << "LoadEffect must return null; stderr: " << r.err;
    EXPECT_NE(r.err.find("no QApplication"), std::string::npos) << r.err;
}

TEST(AbiLoad, TheLibraryExportsExactlyTheTwoFunctions) {
    auto r =
        testing_support::runProcess({"/usr/bin/nm", "-D", "--defined-only", TRWRITER_PLUGIN_PATH});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> names;
    size_t pos = 0;
    while (pos < r.out.size()) {
        size_t end = r.out.find('\n', pos);
        // When the last line has no newline, end is npos; substr then stops at the end of the
        // text, and the next line ends the loop.
        std::string line = r.out.substr(pos, end - pos);
        pos = end == std::string::npos ? r.out.size() : end + 1;
        if (line.empty()) continue;
        // A line such as "0000000000001139 T LoadEffect" yields "LoadEffect", the part after the
        // last space.
        names.push_back(line.substr(line.find_last_of(' ') + 1));
    }
    std::sort(names.begin(), names.end());
    // Comparing the whole list makes an additional export fail as surely as a missing one.
    EXPECT_EQ(names, (std::vector<std::string>{"GetInfoEffect", "LoadEffect"}));
}

}  // namespace
