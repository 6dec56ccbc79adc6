/*
 * Checks that trace texts reach their destination unchanged, or not at all when too long, and that
 * clock readings never run backwards. The sink and the trace configuration are state shared by the
 * whole process, so each test that changes them puts them back before it ends. A changed
 * environment variable is followed by a reload before the next trace call.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/Clock.h"
#include "support/Trace.h"
#include "tests/TestSupport.h"

namespace {

// The sink holds a pointer to this object, so the object must stay where it was built, and the
// destructor must detach the sink before the lines vanish. Each text is copied because a
// string_view does not own its characters.
struct CapturedTrace {
    std::vector<std::string> lines;
    CapturedTrace() {
        trw::setTraceSink([this](std::string_view l) { lines.emplace_back(l); });
    }
    ~CapturedTrace() { trw::setTraceSink(nullptr); }
};

TEST(Trace, WritesTextsUpTo278CharactersAndDropsLongerOnes) {
    struct Case {
        size_t length;
        bool written;
    } cases[] = {{0, true}, {1, true}, {277, true}, {278, true}, {279, false}, {400, false}};
    for (const Case& c : cases) {
        CapturedTrace capture;
        std::string text(c.length, 'x');
        trw::trace("%s", text.c_str());
        if (c.written) {
            ASSERT_EQ(capture.lines.size(), 1u) << c.length;
            EXPECT_EQ(capture.lines[0], text) << "no prefix, no line end added";
        } else {
            EXPECT_TRUE(capture.lines.empty()) << c.length;
        }
    }
}

TEST(Trace, FormatsPrintfStyleWithoutAddingAnything) {
    CapturedTrace capture;
    trw::trace("Update Progress Load %d.\n", 42);
    trw::trace("End Load .\n");
    ASSERT_EQ(capture.lines.size(), 2u);
    EXPECT_EQ(capture.lines[0], "Update Progress Load 42.\n");
    EXPECT_EQ(capture.lines[1], "End Load .\n");
}

TEST(Trace, OffWhenTheVariableIsUnsetAndAppendsToANamedFile) {
    testing_support::TempDir dir;
    unsetenv("TRWRITER_TRACE");
    trw::reloadTraceConfig();
    EXPECT_FALSE(trw::traceEnabled());

    std::string path = dir.file("trace.log");
    setenv("TRWRITER_TRACE", path.c_str(), 1);
    trw::reloadTraceConfig();
    EXPECT_TRUE(trw::traceEnabled());
    trw::trace("one %s\n", "line");
    trw::trace("two\n");
    // Tracing is off again from this reload on, which the last trace call proves and which leaves
    // later tests unaffected.
    unsetenv("TRWRITER_TRACE");
    trw::reloadTraceConfig();
    trw::trace("not written\n");

    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    EXPECT_EQ(all.str(), "one line\ntwo\n");
}

TEST(Clock, ConsecutiveReadingsDoNotGoBackwards) {
    double previous = trw::clockMicros();
    for (int i = 0; i < 1000; ++i) {
        double now = trw::clockMicros();
        ASSERT_GE(now - previous, 0.0);
        previous = now;
    }
}

}  // namespace
