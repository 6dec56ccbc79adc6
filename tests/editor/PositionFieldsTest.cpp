// The position fields: a typed value goes to every strip on Enter or when
// its field loses the focus, and the row shows what the strips took.
#include <QCheckBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <string_view>
#include <vector>

#include "resources/ResourceIds.h"
#include "support/Trace.h"
#include "tests/editor/ShownFile.h"

using namespace res;

namespace {

// Types values into the nine fields of the view, selection and frequency rows and checks what the
// row, the coordinator and the strips hold afterwards. A test sets a field's text and then calls
// its commit method or sends the key or focus event that leads there. An accepted value changes
// the views and a refused one leaves them, and in both cases the row is written again from what
// they hold. Frame ranges include both ends, so length is stop - start + 1, while a frequency
// length is the plain difference.
class Fields : public ShownFile {
protected:
    void SetUp() override {
        ShownFile::SetUp();
        // The expected rows rest on these numbers: two strips and 2000 frames, so the whole file
        // reads 0, 1999, 2000.
        showFile(2, 2000);
    }
    // The expected texts of one row. They are compared as strings, so the number of decimals
    // counts too.
    struct Row {
        const char *start, *stop, *length;
    };
    // Takes the control ids of start, stop and length in that order; step only labels a failure.
    void expectRow(int a, int b, int c, Row want, const char* step) {
        EXPECT_EQ(dialog->controlText(a), want.start) << step;
        EXPECT_EQ(dialog->controlText(b), want.stop) << step;
        EXPECT_EQ(dialog->controlText(c), want.length) << step;
    }
    void expectSelection(Row want, const char* step) {
        expectRow(kSelectionStart, kSelectionStop, kSelectionLength, want, step);
    }
    void expectView(Row want, const char* step) {
        expectRow(kViewStart, kViewStop, kViewLength, want, step);
    }
};

TEST_F(Fields, AnEmptySelectionShowsOneFrame) {
    dialog->sendMessage(kMsgSetCursor, 1000, 0);
    expectSelection({"1000", "1000", "1"}, "click at 1000");
    EXPECT_EQ(coordinator->selectionStart(), 1000);
    // The second strip is asked as well, to show that the cursor reached more than the first.
    EXPECT_EQ(stripAt(1).record().selectionEnd, 1000);
}

// In the first case a length of 51 from frame 100 ends at 100 + 51 - 1 = 150. A length of 0 is
// raised to one frame and not refused, while 99999 lies past the last frame, 1999, and changes
// nothing.
TEST_F(Fields, TypedSelectionValues) {
    struct Case {
        int field;
        const char* typed;
        Row shown;
    } cases[] = {
        {kSelectionLength, "51", {"100", "150", "51"}},
        {kSelectionLength, "1", {"100", "100", "1"}},
        {kSelectionLength, "0", {"100", "100", "1"}},
        {kSelectionLength, "none", {"100", "300", "201"}},  // no number: refused
        {kSelectionStop, "400", {"100", "400", "301"}},
        {kSelectionStart, "150", {"150", "300", "151"}},   // the start moves, the end stays
        {kSelectionStop, "99999", {"100", "300", "201"}},  // refused: the row comes back
    };
    for (const Case& c : cases) {
        // Every case starts again from 100 ... 300, so the order of the table does not matter, and
        // a refused value has a known row to come back to.
        coordinator->setSelection(100, 300);
        ASSERT_EQ(coordinator->selectionStart(), 100);
        ASSERT_EQ(coordinator->selectionEnd(), 300);
        dialog->setControlText(c.field, c.typed);
        switch (c.field) {
            case kSelectionLength:
                dialog->commitSelectionLength(true);
                break;
            case kSelectionStop:
                dialog->commitSelectionStop(true);
                break;
            default:
                dialog->commitSelectionStart(true);
                break;
        }
        expectSelection(c.shown, c.typed);
        // Strips that took different values would drift apart on screen, so their records are
        // compared with each other and not only with the row.
        EXPECT_EQ(stripAt(1).record().position, stripAt(0).record().position) << c.typed;
        EXPECT_EQ(stripAt(1).record().selectionEnd, stripAt(0).record().selectionEnd) << c.typed;
    }
}

// Unlike the selection cases, these steps build on each other: a refused step must show the row
// the step before it left. Length 300 from start 200 stops at 200 + 300 - 1 = 499. A start of 1490
// with the stop at 1500 would leave 11 frames, which is too few.
TEST_F(Fields, TypedViewValues) {
    struct Step {
        int field;
        const char* typed;
        Row shown;
    } steps[] = {
        {kViewStart, "200", {"200", "1999", "1800"}},
        {kViewLength, "300", {"200", "499", "300"}},  // the start stays
        {kViewStop, "1500", {"200", "1500", "1301"}},
        {kViewStop, "99999", {"200", "1500", "1301"}},  // past the end: what the views kept
        {kViewStart, "1490", {"200", "1500", "1301"}},  // too narrow
        {kViewStart, "-5", {"200", "1500", "1301"}},
    };
    for (const Step& s : steps) {
        dialog->setControlText(s.field, s.typed);
        switch (s.field) {
            case kViewStart:
                dialog->commitViewStart(true);
                break;
            case kViewStop:
                dialog->commitViewStop(true);
                break;
            default:
                dialog->commitViewLength(true);
                break;
        }
        expectView(s.shown, s.typed);
        EXPECT_EQ(stripAt(1).record().viewStart, coordinator->viewStart()) << s.typed;
        EXPECT_EQ(stripAt(1).record().viewEnd, coordinator->viewEnd()) << s.typed;
    }
}

TEST_F(Fields, EnterAppliesAtOnceAndTheDialogStaysOpen) {
    dialog->show();
    auto* edit = dialog->controlAs<QLineEdit>(kViewStart);
    edit->setFocus();
    // Without the focus on this field the rest of the test would prove little, so it stops here.
    ASSERT_EQ(dialog->focusWidget(), edit);
    edit->setText("300");
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(edit, &enter);
    // The Enter key must be used up by the field and not close the dialog as well.
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(coordinator->viewStart(), 300);
    expectView({"300", "1999", "1700"}, "Enter");

    // Leaving the field applies the same value again, without effect.
    std::vector<std::string> lines;
    // Set only now, so that the lines hold what leaving the field traces and nothing from the
    // Enter before it. The sink writes to a local vector and has to be removed before that goes
    // out of scope.
    trw::setTraceSink([&](std::string_view l) { lines.emplace_back(l); });
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(edit, &out);
    trw::setTraceSink(nullptr);
    EXPECT_EQ(coordinator->viewStart(), 300);
    expectView({"300", "1999", "1700"}, "lost focus");
    EXPECT_EQ(lines, std::vector<std::string>{"Lost Focus StartX\n"});
}

// The trace line names the commit that ran. Comparing the whole list, emptied before each field,
// shows that one field's loss of focus commits that field and no other.
TEST_F(Fields, EveryFieldCommitsWhenItLosesTheFocus) {
    struct Case {
        int field;
        const char* line;
    } cases[] = {
        {kViewStart, "Lost Focus StartX\n"},
        {kViewStop, "Lost Focus StopX\n"},
        {kViewLength, "Lost Focus Length\n"},
        {kSelectionStart, "Lost Focus CursorPos\n"},
        {kSelectionStop, "Lost Focus EndSelection\n"},
        {kSelectionLength, "Lost Focus LengthSelection\n"},
        {kFrequencyStart, "Lost Focus MinHz\n"},
        {kFrequencyStop, "Lost Focus MaxHz\n"},
        {kFrequencyLength, "Lost Focus LengthHz\n"},
    };
    std::vector<std::string> lines;
    trw::setTraceSink([&](std::string_view l) { lines.emplace_back(l); });
    for (const Case& c : cases) {
        lines.clear();
        QFocusEvent out(QEvent::FocusOut);
        // Sent straight to the control, so the handler has run when the call returns, and the
        // dialog need not be visible or hold the focus.
        QApplication::sendEvent(dialog->control(c.field), &out);
        EXPECT_EQ(lines, std::vector<std::string>{c.line}) << c.field;
    }
    trw::setTraceSink(nullptr);
}

// The steps build on each other. 100.125 / 11.71875 is 8.54, so bin 9 is taken, 105.46875 Hz,
// shown with the three decimals typed. 2000 has none and 30000.5 has one, yet both rows show two,
// the least used here. In "5,2500" the comma counts as a decimal mark, which gives four; the stop
// is exactly 2003.90625 and shows as 2003.9062. Sixteen bins are 187.5 Hz.
TEST_F(Fields, TheFrequencyRowKeepsTheTypedDecimals) {
    struct Case {
        int field;
        const char* typed;
        Row shown;
    } cases[] = {
        // Bins of 11.71875 Hz (48 kHz, N = 4096): the nearest bin is taken.
        {kFrequencyStart, "100.125", {"105.469", "24000.000", "23894.531"}},
        {kFrequencyStop, "2000", {"105.47", "2003.91", "1898.44"}},
        // Above fs/2: refused, the row shows what the view kept.
        {kFrequencyStop, "30000.5", {"105.47", "2003.91", "1898.44"}},
        // Fewer than 16 bins: refused.
        {kFrequencyLength, "5,2500", {"105.4688", "2003.9062", "1898.4375"}},
    };
    for (const Case& c : cases) {
        dialog->setControlText(c.field, c.typed);
        if (c.field == kFrequencyStart) dialog->commitFrequencyStart(true);
        if (c.field == kFrequencyStop) dialog->commitFrequencyStop(true);
        if (c.field == kFrequencyLength) dialog->commitFrequencyLength(true);
        expectRow(kFrequencyStart, kFrequencyStop, kFrequencyLength, c.shown, c.typed);
    }
}

// Back to the whole file in view, frames 100 ... 300 selected, every
// frequency shown, and the rows written from it.
void resetViews(trw::WaveManager* coordinator, trw::PropDialog* dialog) {
    coordinator->zoomTimeFull(true);
    coordinator->setSelection(100, 300);
    if (trw::FFTNav* view = coordinator->viewedSpectrum()) view->frequencyZoomFull();
    // Comes last because it copies the views into the fields; earlier it would show the values
    // from before the reset.
    dialog->refreshFields();
}

// What every view shows: view, selection and frequency range.
struct Views {
    int64_t viewStart, viewEnd, selectionStart, selectionEnd;
    double minHz, maxHz;
    // Compares the frequencies exactly, which suits its use here: views that were left alone give
    // back the same doubles.
    bool operator==(const Views&) const = default;
};
// With no spectrum in view both frequencies are 0, so two such snapshots still compare equal.
Views viewsOf(const trw::WaveManager* c) {
    const trw::FFTNav* view = c->viewedSpectrum();
    return {c->viewStart(),
            c->viewEnd(),
            c->selectionStart(),
            c->selectionEnd(),
            view ? view->minFrequency() : 0,
            view ? view->maxFrequency() : 0};
}

// The number must fill the field. Reading only the leading digits would turn "1.5s" into a start
// of 1 and "300x" into a length of 300, and the rows would then differ from those expected.
// Exponents and hexadecimal are refused in the frame fields too.
TEST_F(Fields, AFieldThatHoldsNoWholeNumberIsRefusedAndItsRowComesBack) {
    struct Case {
        int field;
        const char* typed;
        Row shown;  // the row of the field afterwards
    } cases[] = {
        {kViewStart, "1.5s", {"0", "1999", "2000"}},
        {kViewStart, "150.", {"0", "1999", "2000"}},
        {kViewStop, "1500 frames", {"0", "1999", "2000"}},
        {kViewStop, "", {"0", "1999", "2000"}},
        {kViewLength, "300x", {"0", "1999", "2000"}},
        {kSelectionStart, "150.5", {"100", "300", "201"}},
        {kSelectionStop, "2e2", {"100", "300", "201"}},
        {kSelectionLength, "0x10", {"100", "300", "201"}},
        {kFrequencyStop, "2000Hz", {"0.00", "24000.00", "24000.00"}},
        {kFrequencyStart, "117 Hz", {"0.00", "24000.00", "24000.00"}},
        {kFrequencyLength, "nan", {"0.00", "24000.00", "24000.00"}},
        // Blanks around a number and its sign are no text after it.
        {kViewStart, " 200 ", {"200", "1999", "1800"}},
        {kViewStart, "+200", {"200", "1999", "1800"}},
        {kSelectionLength, "51\t", {"100", "150", "51"}},
        {kFrequencyStop, "2000", {"0.00", "2003.91", "2003.91"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.typed + "\" in field " + std::to_string(c.field));
        // Starts each case from the same views, so a refused value must bring back exactly the
        // reset row.
        resetViews(coordinator, dialog);
        dialog->setControlText(c.field, c.typed);
        QFocusEvent out(QEvent::FocusOut);
        QApplication::sendEvent(dialog->control(c.field), &out);
        // Maps the field to the first id of its row, which picks the check below.
        const int row =
            c.field == kViewStart || c.field == kViewStop || c.field == kViewLength ? kViewStart
            : c.field == kFrequencyStart || c.field == kFrequencyStop || c.field == kFrequencyLength
                ? kFrequencyStart
                : kSelectionStart;
        if (row == kViewStart) expectView(c.shown, c.typed);
        if (row == kSelectionStart) expectSelection(c.shown, c.typed);
        if (row == kFrequencyStart)
            expectRow(kFrequencyStart, kFrequencyStop, kFrequencyLength, c.shown, c.typed);
    }
}

// Types into a field as a user does: its text selected, then key by key.
void typeInto(QLineEdit* edit, const std::string& text) {
    // With the old text selected, the first key replaces it instead of adding to it.
    edit->selectAll();
    for (char ch : text) {
        const QString t(QChar::fromLatin1(ch));
        // Qt's key codes for letters are those of the capitals, hence toUpper; the text that gets
        // inserted is t, in the case it was given.
        QKeyEvent press(QEvent::KeyPress, int(t.toUpper().at(0).unicode()), Qt::NoModifier, t);
        QApplication::sendEvent(edit, &press);
    }
}

// The typed values are ones the views would accept, so unchanged views show that Escape dropped
// the text and not that a range check refused it.
TEST_F(Fields, EscapePutsBackTheFieldsTextAndTheViewsStayAsTheyWere) {
    dialog->show();
    const int fields[] = {kViewStart,      kViewStop,      kViewLength,
                          kSelectionStart, kSelectionStop, kSelectionLength,
                          kFrequencyStart, kFrequencyStop, kFrequencyLength};
    struct Case {
        int field;
        const char* typed;  // a value the views would take
    } cases[] = {
        {kViewStart, "500"},       {kViewStop, "1500"},      {kViewLength, "800"},
        {kSelectionStart, "150"},  {kSelectionStop, "250"},  {kSelectionLength, "51"},
        {kFrequencyStart, "1000"}, {kFrequencyStop, "5000"}, {kFrequencyLength, "3000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        resetViews(coordinator, dialog);
        std::vector<std::string> before;
        for (int id : fields) before.push_back(dialog->controlText(id));
        const Views views = viewsOf(coordinator);
        auto* edit = dialog->controlAs<QLineEdit>(c.field);
        edit->setFocus();
        typeInto(edit, c.typed);
        // Makes sure the typing arrived; otherwise the old text would still be there and the check
        // after Escape would pass without testing anything.
        ASSERT_EQ(dialog->controlText(c.field), c.typed);
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(edit, &escape);
        EXPECT_TRUE(dialog->isVisible());
        // c is a reference into cases, so the subtraction gives its index. That index is used on
        // the texts read through fields, so both lists must keep the same order.
        EXPECT_EQ(dialog->controlText(c.field), before[&c - cases]) << "the text comes back";
        // Leaving the field afterwards applies nothing new.
        QFocusEvent out(QEvent::FocusOut);
        // Losing the focus commits whatever the field holds, so this would apply the typed value
        // if Escape had left it there.
        QApplication::sendEvent(edit, &out);
        EXPECT_TRUE(viewsOf(coordinator) == views) << "the views changed";
        std::vector<std::string> after;
        for (int id : fields) after.push_back(dialog->controlText(id));
        EXPECT_EQ(after, before);
    }
}

// 1 ticks the box and 0 clears it. Another value, here 5, leaves it as it was, which takes two
// cases to show, one from each state.
TEST_F(Fields, TheLogScaleMessageSetsTheBox) {
    struct Case {
        intptr_t value;
        bool before, after;
    } cases[] = {{1, false, true}, {0, true, false}, {5, true, true}, {5, false, false}};
    for (const Case& c : cases) {
        dialog->setChecked(kLogScale, c.before);
        dialog->setControlText(kFrequencyLength, "1.5");
        dialog->sendMessage(kMsgFreqSetScale, c.value, 0);
        EXPECT_EQ(dialog->isChecked(kLogScale), c.after) << c.value;
        EXPECT_EQ(dialog->controlText(kFrequencyStop), "24000.00") << "the row is rewritten";
    }
}

}  // namespace
