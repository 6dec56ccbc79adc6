// The answers seam: entry parsing, in-process responders, the scripted list
// of TRWRITER_ANSWERS and the headless fallback.
#include "platform/Answers.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QGuiApplication>
#include <QWidget>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/Dialog.h"
#include "support/Trace.h"

namespace platform {
namespace {

// Puts message boxes and file dialogs to the platform code with nobody at the screen, and checks
// which source answers and what is printed. A responder set in the process comes before the user's
// list in TRWRITER_ANSWERS, and so do the host's own answers; with none of these, an offscreen run
// falls back to No, OK or Cancel. Responder, variables and the list once read are shared by the
// whole process, so the fixture clears them around each test. HookedDialog stands in for a
// program's dialog and records what its hook was told.
constexpr int kChannelCombo = 1016;
// The extension panel's one control. The hook finds it by its id, and a channel count in an answer
// is applied to it.
const ControlTemplate kExtensionControls[] = {
    {kChannelCombo, ControlKind::ComboBox, "", 60, 2, 40, 80,
     kWsChild | kWsVisible | kWsTabStop | kCbsDropDownList},
};
// FileDialogSpec holds a pointer to this template, so it must outlive the dialogs; at namespace
// scope it does.
const DialogTemplate kExtension = {100, "", "MS Sans Serif", 8,
                                   200, 20, kWsChild,        kExtensionControls};

// Runs every prompt of a test from a clean seam.
class AnswersTest : public ::testing::Test {
protected:
    // Cleaning before as well as after keeps out variables that the test program inherited from
    // its shell.
    void SetUp() override { clean(); }
    void TearDown() override { clean(); }
    // The reset is needed besides the unsetting: a list already read would otherwise go on
    // answering. It is read anew at a prompt after the reset, so a test may set the variables
    // after clean() without another reset.
    static void clean() {
        setResponder(nullptr);
        unsetenv("TRWRITER_ANSWERS");
        unsetenv("TRWRITER_HOST_ANSWERS");
        resetScriptedAnswers();
    }
    // Replaces the variable and drops what was left of the previous list, so that the next prompt
    // starts at the first entry given here.
    static void script(const char* answers) {
        setenv("TRWRITER_ANSWERS", answers, 1);
        resetScriptedAnswers();
    }
};

// A save dialog with the channel list; the hook fills it at init (items
// "1".."8", data 1..8, the second one selected) and records what it sees.
struct HookedDialog {
    FileDialogSpec spec;
    std::vector<FileDialogEvent> events;
    bool panelHidden = false;
    // Stays -1 when the hook is never told of FileOk; the list's data run from 1 to 8, so no
    // selection can be mistaken for it.
    intptr_t channelsAtFileOk = -1;

    explicit HookedDialog(bool save = true) {
        spec.save = save;
        spec.title = save ? "Save As" : "Open";
        spec.filters = {{"Wave Files (*.wav)", "*.wav"},
                        {"Raw Files (*.raw)", "*.raw"},
                        {"All Files (*.*)", "*.*"}};
        spec.extension = &kExtension;
        // The lambda holds this object's address, so a copy of a HookedDialog would record its
        // events in the original. Run the object that was constructed.
        spec.hook = [this](FileDialogEvent e, QWidget* panel) {
            events.push_back(e);
            // A failed ASSERT returns from the hook alone, not from the test, which goes on with
            // the event recorded but the list unread.
            auto* combo = findControlAs<QComboBox>(panel, kChannelCombo);
            ASSERT_NE(combo, nullptr);
            if (e == kFileDialogInit) {
                panelHidden = !panel->isVisible();
                for (int i = 1; i <= 8; ++i) comboAdd(combo, std::to_string(i), i);
                // The index counts from 0, so this selects "2" with data 2: the channel count
                // expected below wherever an answer names none.
                comboSelect(combo, 1);
            } else {
                channelsAtFileOk = comboSelectedData(combo);
            }
        };
    }
    // Events are added to those already recorded, so the tests make a new object for each dialog
    // they check.
    FileDialogResult run() { return fileDialog(nullptr, spec); }
};

using Events = std::vector<FileDialogEvent>;
const Events kInitOnly = {kFileDialogInit};
const Events kInitThenOk = {kFileDialogInit, kFileDialogFileOk};

// A filter or channel count of 0 means that the answer names none, just as parseAnswer() leaves it
// for an entry without numbers.
Answer answerOf(Answer::Kind kind, std::string path = {}, int filter = 0, int channels = 0) {
    Answer a;
    a.kind = kind;
    a.path = std::move(path);
    a.filterIndex = filter;
    a.channels = channels;
    return a;
}

// The first number after a path differs in meaning: "save:/tmp/a.wav:2" names filter 2, while
// "open:/tmp/b.wav:3" names 3 channels, as an open entry has no filter. Spaces around an entry are
// dropped, those inside a path kept.
TEST(ParseAnswer, ReadsEveryFormOfEntry) {
    struct Case {
        const char* entry;
        Answer::Kind kind;
        const char* path;
        int filter, channels;
    } cases[] = {
        {"yes", Answer::Yes, "", 0, 0},
        {"no", Answer::No, "", 0, 0},
        {"ok", Answer::Ok, "", 0, 0},
        {"cancel", Answer::Cancel, "", 0, 0},
        {" yes ", Answer::Yes, "", 0, 0},
        {"save:/tmp/a.wav", Answer::File, "/tmp/a.wav", 0, 0},
        {"save:/tmp/a.wav:2", Answer::File, "/tmp/a.wav", 2, 0},
        {"save:/tmp/a.wav:2:8", Answer::File, "/tmp/a.wav", 2, 8},
        {"save:rel/b c.wav:10:12", Answer::File, "rel/b c.wav", 10, 12},
        {"open:/tmp/b.wav", Answer::File, "/tmp/b.wav", 0, 0},
        {"open:/tmp/b.wav:3", Answer::File, "/tmp/b.wav", 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        Answer a;
        a.filterIndex = 99;  // every field must be written
        a.channels = 99;
        ASSERT_TRUE(parseAnswer(c.entry, &a));
        EXPECT_EQ(a.kind, c.kind);
        EXPECT_EQ(a.path, c.path);
        EXPECT_EQ(a.filterIndex, c.filter);
        EXPECT_EQ(a.channels, c.channels);
    }
}

// The numbers count from 1 and are bare digits: 0, a sign, trailing letters or an empty field
// spoil the whole entry, as does 99999999999, which does not fit in an int. A path may not be
// empty, and save takes at most two numbers, open at most one.
TEST(ParseAnswer, RefusesMalformedEntries) {
    const char* cases[] = {
        "",
        "maybe",
        "Yess",
        "yes:1",
        "save",
        "save:",
        "open:",
        "save::2",
        "save:/a:0",
        "save:/a:x",
        "save:/a:-1",
        "save:/a:+2",
        "save:/a:2x",
        "save:/a:2:0",
        "save:/a:2:",
        "save:/a:",
        "save:/a:1:2:3",
        "open:/a:0",
        "open:/a:2:3",
        "load:/a",
        "save:/a:99999999999",
    };
    for (const char* entry : cases) {
        SCOPED_TRACE(entry);
        // A refused entry must leave the caller's path as it was.
        Answer a = answerOf(Answer::Yes, "unchanged");
        EXPECT_FALSE(parseAnswer(entry, &a));
        EXPECT_EQ(a.path, "unchanged");
    }
}

TEST_F(AnswersTest, ResponderAnswersBoxes) {
    struct Case {
        unsigned flags;
        Answer::Kind answer;
        int expected;
    } cases[] = {
        {kBoxYesNo, Answer::Yes, kIdYes},
        {kBoxYesNo, Answer::No, kIdNo},
        {kBoxYesNo | kBoxIconInformation, Answer::Yes, kIdYes},
        {kBoxOk, Answer::Ok, kIdOk},
        {kBoxOk, Answer::No, kIdOk},  // a box with only OK answers OK whatever is said
        {kBoxOk | kBoxIconInformation, Answer::Yes, kIdOk},
        {kBoxYesNo, Answer::Ok, kIdNo},  // does not fit: as for a used-up list
        {kBoxYesNo, Answer::File, kIdNo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << " answer " << c.answer);
        std::vector<Prompt> seen;
        // The responder refers to this round's seen and c, which are gone when the round ends.
        // That holds because no prompt is made before the next round replaces it or TearDown
        // removes it.
        setResponder([&](const Prompt& p) {
            seen.push_back(p);
            return answerOf(c.answer, "/x");
        });
        EXPECT_EQ(messageBox(nullptr, "line one\nline two", "Caption", c.flags), c.expected);
        // One question per box; this must stop the test, as the checks below read seen[0].
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].kind, Prompt::Box);
        EXPECT_EQ(seen[0].caption, "Caption");
        EXPECT_EQ(seen[0].text, "line one\nline two");
        EXPECT_EQ(seen[0].flags, c.flags);
        EXPECT_EQ(seen[0].dialog, nullptr);
    }
}

// Follows a file answer through the dialog: the hook fills the list at init, the answer then
// selects the item whose data is 4, and FileOk comes last, so the hook reads 4 and not its own
// first choice. Filter 2 from the answer replaces the starting filter 1.
TEST_F(AnswersTest, ResponderAnswersSaveDialogThroughTheHiddenPanel) {
    HookedDialog d;
    d.spec.filterIndex = 1;
    std::vector<Prompt> seen;
    setResponder([&](const Prompt& p) {
        seen.push_back(p);
        return answerOf(Answer::File, "/tmp/take.wav", 2, 4);
    });

    FileDialogResult r = d.run();

    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].kind, Prompt::SaveFile);
    EXPECT_EQ(seen[0].caption, "Save As");
    // The responder sees the caller's own spec, not a copy, which is why the addresses are equal.
    EXPECT_EQ(seen[0].dialog, &d.spec);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.path, "/tmp/take.wav");
    EXPECT_EQ(r.filterIndex, 2);
    EXPECT_EQ(d.events, kInitThenOk);
    EXPECT_TRUE(d.panelHidden);
    EXPECT_EQ(d.channelsAtFileOk, 4);
}

// Filters count from 1, with 0 for none named: the answer's filter goes first, then the starting
// one, then the first. A channel count takes effect when the list has an item with that data; the
// hook fills in 1 to 8, so 9 changes nothing.
TEST_F(AnswersTest, ResponderFilterAndChannelsDefaults) {
    struct Case {
        int startFilter, answerFilter, channels;
        int expectedFilter;
        intptr_t expectedChannels;
    } cases[] = {
        {0, 0, 0, 1, 2},  // no filter named: the first; no channels: the hook's selection
        {3, 0, 0, 3, 2},  // the starting filter stays
        {3, 1, 8, 1, 8},
        {1, 0, 9, 1, 2},  // no such channel item: the selection stays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.startFilter << "/" << c.answerFilter << "/" << c.channels);
        HookedDialog d;
        d.spec.filterIndex = c.startFilter;
        setResponder([&](const Prompt&) {
            return answerOf(Answer::File, "/tmp/t.wav", c.answerFilter, c.channels);
        });
        // What is printed is captured and dropped, since these cases are about the result alone.
        testing::internal::CaptureStderr();
        FileDialogResult r = d.run();
        testing::internal::GetCapturedStderr();
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.filterIndex, c.expectedFilter);
        EXPECT_EQ(d.channelsAtFileOk, c.expectedChannels);
    }
}

// Yes does not fit a file dialog and ends it like Cancel, even with a path in the answer. The hook
// still sees init, because the panel is set up before the answer is applied.
TEST_F(AnswersTest, ResponderCancelSkipsFileOk) {
    for (Answer::Kind kind : {Answer::Cancel, Answer::Yes}) {
        SCOPED_TRACE(kind);
        HookedDialog d;
        setResponder([&](const Prompt&) { return answerOf(kind, "/tmp/t.wav"); });
        testing::internal::CaptureStderr();
        FileDialogResult r = d.run();
        testing::internal::GetCapturedStderr();
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(d.events, kInitOnly);
    }
}

TEST_F(AnswersTest, ResponderComesBeforeTheScript) {
    script("no");
    setResponder([](const Prompt&) { return answerOf(Answer::Yes); });
    EXPECT_EQ(messageBox(nullptr, "t", "c", kBoxYesNo), kIdYes);
    setResponder(nullptr);
    EXPECT_EQ(messageBox(nullptr, "t", "c", kBoxYesNo), kIdNo);  // the entry is still there
}

// Five entries for five prompts, each used by the prompt whose turn it is. A wrong count of
// entries used would show in the prompts after it.
TEST_F(AnswersTest, ScriptIsConsumedInOrder) {
    script("yes, no,save:/tmp/s.wav:2:3,open:/tmp/o.wav:5,cancel");
    testing::internal::CaptureStderr();
    EXPECT_EQ(messageBox(nullptr, "File already Open:\n/tmp/a.wav", "Warning", kBoxYesNo), kIdYes);
    EXPECT_EQ(messageBox(nullptr, "Overwrite?", "Question", kBoxYesNo), kIdNo);
    HookedDialog save;
    FileDialogResult s = save.run();
    HookedDialog open(false);
    FileDialogResult o = open.run();
    HookedDialog cancelled;
    FileDialogResult c = cancelled.run();
    std::string err = testing::internal::GetCapturedStderr();

    EXPECT_TRUE(s.ok);
    EXPECT_EQ(s.path, "/tmp/s.wav");
    EXPECT_EQ(s.filterIndex, 2);
    EXPECT_EQ(save.events, kInitThenOk);
    EXPECT_EQ(save.channelsAtFileOk, 3);
    EXPECT_TRUE(o.ok);
    EXPECT_EQ(o.path, "/tmp/o.wav");
    // The 5 of the open entry is a channel count, so the filter stays at the first.
    EXPECT_EQ(o.filterIndex, 1);
    EXPECT_EQ(open.channelsAtFileOk, 5);
    EXPECT_FALSE(c.ok);
    EXPECT_EQ(cancelled.events, kInitOnly);

    // The line break inside the text is printed as a backslash and an n, so that each prompt takes
    // one line of standard error.
    EXPECT_NE(err.find("trwriter: box \"Warning\": File already Open:\\n/tmp/a.wav\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("\"Question\": Overwrite?\n"), std::string::npos) << err;
    EXPECT_NE(err.find("\"Save As\""), std::string::npos) << err;
    EXPECT_NE(err.find("\"Open\""), std::string::npos) << err;
    // The search minds case: the caption "Warning" printed above does not match, while a real
    // warning would.
    EXPECT_EQ(err.find("warning"), std::string::npos) << err;
}

// The first prompt takes the list's single entry without a warning. The four after it find nothing
// left and get the answer that changes least: No, OK for a box that offers nothing else, or
// Cancel.
TEST_F(AnswersTest, UsedUpScriptAnswersNoOkCancelWithAWarning) {
    script("yes");
    testing::internal::CaptureStderr();
    EXPECT_EQ(messageBox(nullptr, "first", "One", kBoxYesNo), kIdYes);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("warning"), std::string::npos) << err;

    struct Case {
        const char* what;
        std::function<bool()> answeredAsUsedUp;
    } cases[] = {
        {"yes/no box", [] { return messageBox(nullptr, "t", "Two", kBoxYesNo) == kIdNo; }},
        {"ok box", [] { return messageBox(nullptr, "t", "Three", kBoxOk) == kIdOk; }},
        {"save dialog",
         [] {
             HookedDialog d;
             return !d.run().ok && d.events == kInitOnly;
         }},
        {"open dialog", [] { return !HookedDialog(false).run().ok; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Captured anew for each prompt, so that each must give its own warning and not lean on an
        // earlier one.
        testing::internal::CaptureStderr();
        EXPECT_TRUE(c.answeredAsUsedUp());
        err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("warning"), std::string::npos) << err;
    }
}

TEST_F(AnswersTest, EmptyScriptIsUsedUpAtOnce) {
    script("");
    testing::internal::CaptureStderr();
    EXPECT_EQ(messageBox(nullptr, "t", "c", kBoxYesNo), kIdNo);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("warning"), std::string::npos);
}

// A misfit is used up, not kept for a later prompt it might suit. The last two entries do not
// parse at all and are treated the same way.
TEST_F(AnswersTest, MismatchedEntryIsUsedUpWithAWarning) {
    enum Prompted { YesNoBox, OkBox, SaveDialog, OpenDialog };
    struct Case {
        const char* entry;
        Prompted prompt;
    } cases[] = {
        {"ok", YesNoBox},
        {"cancel", YesNoBox},
        {"save:/a.wav", YesNoBox},
        {"open:/a.wav", OkBox},
        {"yes", SaveDialog},
        {"ok", OpenDialog},
        {"save:/a.wav", OpenDialog},
        {"open:/a.wav", SaveDialog},
        {"bogus", YesNoBox},
        {"save:/a.wav:0", SaveDialog},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        // The entry after the mismatch must still answer the next prompt.
        script((std::string(c.entry) + ",yes").c_str());
        testing::internal::CaptureStderr();
        switch (c.prompt) {
            case YesNoBox:
                EXPECT_EQ(messageBox(nullptr, "t", "c", kBoxYesNo), kIdNo);
                break;
            case OkBox:
                // A box with just OK returns OK in any case, so here the warning checked below is
                // what shows the misfit.
                EXPECT_EQ(messageBox(nullptr, "t", "c", kBoxOk), kIdOk);
                break;
            case SaveDialog:
            case OpenDialog: {
                HookedDialog d(c.prompt == SaveDialog);
                EXPECT_FALSE(d.run().ok);
                EXPECT_EQ(d.events, kInitOnly);
                break;
            }
        }
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("warning"), std::string::npos) << err;
        EXPECT_NE(err.find(c.entry), std::string::npos) << err;
        testing::internal::CaptureStderr();
        // With the misfit used up, "yes" is next in line. Had the misfit stayed, this box would
        // get No again.
        EXPECT_EQ(messageBox(nullptr, "t", "c", kBoxYesNo), kIdYes);
        testing::internal::GetCapturedStderr();
    }
}

TEST_F(AnswersTest, ResetReadsTheVariableAgain) {
    script("no");
    testing::internal::CaptureStderr();
    EXPECT_EQ(messageBox(nullptr, "t", "c", kBoxYesNo), kIdNo);
    setenv("TRWRITER_ANSWERS", "yes", 1);  // read once: the change is not seen...
    // This No comes from the used-up list, not from an entry; had the new value been read, the
    // answer would be Yes.
    EXPECT_EQ(messageBox(nullptr, "t", "c", kBoxYesNo), kIdNo);
    resetScriptedAnswers();  // ...until the list is reset
    EXPECT_EQ(messageBox(nullptr, "t", "c", kBoxYesNo), kIdYes);
    testing::internal::GetCapturedStderr();
}

// Nobody can answer: nothing waits, and standard error holds only what a
// person would have read in the boxes that merely inform, one line each;
// questions and dialogs print nothing (their No and Cancel are reported by
// whoever asked). With tracing, every prompt is a trace line.
TEST_F(AnswersTest, OffscreenWithoutAnswersNeverWaitsAndSaysOnlyWhatInforms) {
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        GTEST_SKIP() << "needs the offscreen platform";
    std::vector<std::string> traced;
    for (const bool tracing : {false, true}) {
        SCOPED_TRACE(tracing ? "traced" : "not traced");
        // The sink is handed a string_view, so each line is copied into a string that lasts until
        // the checks after the loop.
        if (tracing) trw::setTraceSink([&](std::string_view l) { traced.emplace_back(l); });
        testing::internal::CaptureStderr();
        EXPECT_EQ(messageBox(nullptr, "Overwrite\n/tmp/a.wav\nProceed?", "Headless", kBoxYesNo),
                  kIdNo);
        EXPECT_EQ(messageBox(nullptr, "Unable to write to\n/tmp/a.wav\nThe recording stopped.",
                             "Warning!", kBoxOk | kBoxIconInformation),
                  kIdOk);
        EXPECT_EQ(
            messageBox(nullptr, "Unable to open the file:\n  /tmp/b.wav is empty\n", "", kBoxOk),
            kIdOk);
        HookedDialog save;
        EXPECT_FALSE(save.run().ok);
        EXPECT_EQ(save.events, kInitOnly);
        // A dialog with no panel to set up must be cancelled just as quietly.
        FileDialogSpec plain;  // no extension, no hook
        plain.title = "Open";
        EXPECT_FALSE(fileDialog(nullptr, plain).ok);
        const std::string err = testing::internal::GetCapturedStderr();
        // Each text is folded into one line without its caption: a line break becomes a space,
        // with a full stop put before "The", while leading spaces and the last line break go. The
        // same two lines are expected in both rounds, as trace lines go to the sink.
        EXPECT_EQ(err,
                  "trwriter: Unable to write to /tmp/a.wav. The recording stopped.\n"
                  "trwriter: Unable to open the file: /tmp/b.wav is empty\n");
        // The sink refers to traced, a local of this test, so it must be gone before the test
        // returns.
        trw::setTraceSink(nullptr);
    }
    // Three boxes and two dialogs from the second round; the first ran without a sink and added
    // nothing.
    ASSERT_EQ(traced.size(), 5u);
    EXPECT_EQ(traced[0], "box \"Headless\": Overwrite\\n/tmp/a.wav\\nProceed?; answering No\n");
    EXPECT_EQ(traced[3], "save dialog \"Save As\"; answering Cancel\n");
}

// The host's own answers: used first, each by the first prompt it fits,
// silently; what they do not answer goes on to the user's list, which
// still prints its prompts.
TEST_F(AnswersTest, TheHostsOwnAnswersComeFirstAndPrintNothing) {
    struct Case {
        const char* name;
        const char* host;
        const char* user;  // nullptr: unset
        int boxAnswer;     // the Yes/No box asked first
        bool saved;        // the save dialog asked next took the host's file
        const char* printed;
    } cases[] = {
        {"the host's answer alone", "save:/tmp/h.wav:2:3", nullptr, kIdNo, true, ""},
        {"the host's and the user's", "save:/tmp/h.wav:2:3", "yes", kIdYes, true,
         "trwriter: box \"Q\": t\n"},
        {"a host answer for the box", "yes,save:/tmp/h.wav", nullptr, kIdYes, true, ""},
        {"a host answer that fits nothing", "open:/tmp/o.wav", nullptr, kIdNo, false, ""},
        {"not an answer", "bogus", nullptr, kIdNo, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the host answers left from the previous case. The variables set next are read at
        // the first prompt, so no further reset is needed.
        clean();
        setenv("TRWRITER_HOST_ANSWERS", c.host, 1);
        if (c.user) setenv("TRWRITER_ANSWERS", c.user, 1);
        testing::internal::CaptureStderr();
        // A Yes/No box, because a question answered by the fallback prints nothing; a box that
        // informs would add its text and spoil the comparison with printed.
        EXPECT_EQ(messageBox(nullptr, "t", "Q", kBoxYesNo), c.boxAnswer);
        HookedDialog save;
        const FileDialogResult r = save.run();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(r.ok, c.saved);
        if (c.saved) {
            EXPECT_EQ(r.path, "/tmp/h.wav");
            EXPECT_EQ(save.events, kInitThenOk);
        }
        // The user's list speaks for the prompt it answered, the host's
        // for none.
        EXPECT_EQ(err, c.printed);
    }
}

}  // namespace
}  // namespace platform
