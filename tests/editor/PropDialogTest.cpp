// The editor dialog: its controls, combos, the pin format it sends and how
// it closes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QWindow>

#include "editor/PropDialog.h"
#include "resources/ResourceIds.h"
#include "tests/plugin/FakeHost.h"

using namespace res;
using trw::PlugIn;
using trw::PropDialog;

namespace {

// Drives the plug-in's editor dialog on a fake host and checks both what the dialog shows and what
// it sends. For each test, SetUp makes a fresh plug-in and borrows the dialog from it. A test then
// acts through control ids, key events or direct calls, and reads back control texts and enabled
// states, or the calls the host recorded. Those records accumulate, so tests clear them before the
// step they measure. The later tests cover the number format of the frequency fields and the
// fields filled by opening a file.
class Editor : public ::testing::Test {
protected:
    void SetUp() override {
        plugIn = host.makePlugIn();
        dialog = &plugIn->editorDialog();
    }
    QComboBox* combo(int id) { return dialog->controlAs<QComboBox>(id); }
    FakeHost host;
    // Declared after host, so it is destroyed first and the host outlives the plug-in made from
    // it.
    std::unique_ptr<PlugIn> plugIn;
    PropDialog* dialog = nullptr;
};

TEST_F(Editor, InitialisationFillsTheCombosAndPlacesTheControls) {
    EXPECT_EQ(dialog->size(), QSize(820, 640));
    EXPECT_NE(dialog->coordinator(), nullptr);
    struct Case {
        int id;
        // Text and item data in list order. The data can differ from the position: Scalar stands
        // at 0 but carries 0x100.
        std::vector<std::pair<const char*, intptr_t>> items;
        const char* selected;
    } cases[] = {
        {kPinKindCombo, {{"Scalar", 0x100}, {"Vector", 1}, {"Play Buffer", 2}}, "Play Buffer"},
        {kSampleTypeCombo,
         {{"Integer 32bit", 4},
          {"Integer 16bit", 8},
          {"Float 32bit", 0x20},
          {"Double 64bit", 0x40},
          {"Integer 8bit", 0x10}},
         "Integer 32bit"},
        {kWindowCombo,
         {{"None", 0}, {"Hamming", 1}, {"Hann", 2}, {"Bartlett", 3}, {"Blackman", 4}},
         "None"},
        {kFftSizeCombo,
         {{"64", 64},
          {"128", 128},
          {"256", 256},
          {"512", 512},
          {"1024", 1024},
          {"2048", 2048},
          {"4096", 4096},
          {"8192", 8192},
          {"16384", 16384},
          {"32768", 32768}},
         "4096"},
        {kOverlapCombo, {{"25%", 25}, {"50%", 50}, {"75%", 75}}, "50%"},
    };
    for (const Case& c : cases) {
        QComboBox* cb = combo(c.id);
        ASSERT_NE(cb, nullptr) << c.id;
        // Fatal on purpose: the loop below indexes c.items by the combo's own count, so a longer
        // combo would read past the expected list.
        ASSERT_EQ(cb->count(), int(c.items.size())) << c.id;
        for (int i = 0; i < cb->count(); ++i) {
            EXPECT_EQ(cb->itemText(i).toStdString(), c.items[size_t(i)].first);
            EXPECT_EQ(platform::comboItemData(cb, i), c.items[size_t(i)].second);
        }
        EXPECT_EQ(cb->currentText().toStdString(), c.selected) << c.id;
    }
    // Both are off because the starting kind is Play Buffer, which uses neither a sample type nor
    // a typed length.
    EXPECT_FALSE(dialog->controlEnabled(kSampleTypeCombo));
    EXPECT_FALSE(dialog->controlEnabled(kVectorLength));
    EXPECT_EQ(dialog->controlText(kVectorLength), "16");
    EXPECT_EQ(dialog->controlAs<QLineEdit>(kVectorLength)->maxLength(), 7);
    // The dialog is not shown here, so isVisible() would be false for any control; isVisibleTo()
    // tells whether this one would appear along with the dialog.
    EXPECT_FALSE(dialog->control(kAddFile)->isVisibleTo(dialog));
    EXPECT_FALSE(dialog->controlEnabled(kAddFile));
    EXPECT_FALSE(dialog->isChecked(kAppendData));
    EXPECT_EQ(dialog->controlText(kFileTitle), "   -- No File Selected --");

    // The controls hang from the bottom of the wave area (640 - 95 = 545).
    const int B = dialog->waveAreaRect().bottom;
    EXPECT_EQ(B, 545);
    EXPECT_EQ(dialog->spectrumAreaRect(), (platform::Rect{10, 5, 810, 150}));
    EXPECT_EQ(dialog->waveAreaRect(), (platform::Rect{10, 155, 810, 545}));
    // The button's real size is read because the places below depend on it.
    const int S = dialog->control(kSaveFile)->width();
    const int H = dialog->control(kSaveFile)->height();
    // The save button starts at 110 and is S wide, so X lies 12 pixels past its right edge; a
    // width of 75 would give 197.
    const int X = S + 122;
    struct Place {
        int id, x, y;
    } places[] = {{kSaveFile, 110, B + 10},           {kAppendData, 110, B + H + 20},
                  {kPinKindCombo, 10, B + 10},        {kVectorLength, 47, B + 56},
                  {kFileTitle, 10, B + 79},           {kFftSizeCombo, X + 46, B + 44},
                  {kSelectionStart, X + 183, B + 20}, {kViewLength, X + 389, B + 43},
                  {kFrequencyStop, X + 286, B + 66},  {kLogScale, X + 516, B + 71}};
    for (const Place& p : places) EXPECT_EQ(dialog->control(p.id)->pos(), QPoint(p.x, p.y)) << p.id;
}

// The flags join the kind with the sample type, except for Play Buffer, which carries no sample
// type. A vector length below 2, or an empty one, becomes 2 and is written back to the field.
// Scalar sends 1 and Play Buffer 44100, and both leave the typed text alone: "99" and "5" stay.
TEST_F(Editor, TheInputFormatSentToTheHost) {
    struct Case {
        int kind;           // position in 4002
        int type;           // position in 4003
        const char* typed;  // text in 4004
        int32_t flags, length;
        const char* shown;  // 4004 afterwards
        bool typeEnabled, lengthEnabled;
    } cases[] = {
        {1, 1, "1", kPinVector | kSampleInt16, 2, "2", true, true},
        {1, 2, "300", kPinVector | kSampleFloat32, 300, "300", true, true},
        {1, 0, "", kPinVector | kSampleInt32, 2, "2", true, true},
        {0, 3, "99", kPinScalar | kSampleFloat64, 1, "99", true, false},
        {2, 4, "5", kPinPlayBuffer, 44100, "5", false, false},
    };
    for (const Case& c : cases) {
        host.calls.clear();
        host.pinFormats.clear();
        platform::comboSelect(combo(kPinKindCombo), c.kind);
        platform::comboSelect(combo(kSampleTypeCombo), c.type);
        dialog->setControlText(kVectorLength, c.typed);
        dialog->updateInputFormat();
        // The log was cleared before the combos were set, so a count of two also shows that
        // selecting from code sends nothing by itself.
        ASSERT_EQ(host.pinFormats.size(), 2u) << "one request per input pin";
        for (const PinBuffer& p : host.pinFormats) {
            EXPECT_EQ(p.flags, c.flags) << c.kind << "/" << c.type;
            EXPECT_EQ(p.length, c.length);
            EXPECT_EQ(p.frames, c.length);
            // The request describes a format and carries no sample data.
            EXPECT_EQ(p.samples, nullptr);
        }
        EXPECT_EQ(dialog->controlText(kVectorLength), c.shown);
        EXPECT_EQ(dialog->controlEnabled(kSampleTypeCombo), c.typeEnabled);
        EXPECT_EQ(dialog->controlEnabled(kVectorLength), c.lengthEnabled);
        // Other opcodes are left out, so the comparison fixes the order of these three: the lock
        // must enclose both pin requests.
        std::vector<int> bracket;
        for (auto& call : host.calls)
            if (call.opcode == kOpEnterLock || call.opcode == kOpSetPinFormat ||
                call.opcode == kOpLeaveLock)
                bracket.push_back(call.opcode);
        EXPECT_EQ(bracket,
                  (std::vector<int>{kOpEnterLock, kOpSetPinFormat, kOpSetPinFormat, kOpLeaveLock}));
    }
}

TEST_F(Editor, WithoutInputPinsOnlyTheLockIsSent) {
    // Set after SetUp has made the plug-in, so an input count remembered from then would still
    // send formats and fail the test.
    host.inputs = 0;
    host.calls.clear();
    dialog->updateInputFormat();
    std::vector<int> ops;
    for (auto& c : host.calls)
        if (c.opcode != kOpInputCount && c.opcode != kOpSampleRate) ops.push_back(c.opcode);
    EXPECT_EQ(ops, (std::vector<int>{kOpEnterLock, kOpLeaveLock}));
}

TEST_F(Editor, TheUsersChoiceOfAKindSendsTheFormat) {
    dialog->show();
    QComboBox* kind = combo(kPinKindCombo);
    kind->setFocus();
    // Cleared after showing and focusing, so what is counted comes from the key press alone.
    host.pinFormats.clear();
    QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    QApplication::sendEvent(kind, &up);  // Play Buffer -> Vector
    ASSERT_EQ(host.pinFormats.size(), 2u);
    // The type and length come from the untouched starting controls: "Integer 32bit" and "16".
    EXPECT_EQ(host.pinFormats[0].flags, kPinVector | kSampleInt32);
    EXPECT_EQ(host.pinFormats[0].length, 16);
}

TEST_F(Editor, OnlyTheCloseBoxHidesTheDialog) {
    dialog->show();
    dialog->control(kSaveFile)->setFocus();
    for (int key : {Qt::Key_Return, Qt::Key_Escape}) {
        QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(dialog, &e);
        EXPECT_TRUE(dialog->isVisible()) << key;
    }
    // In Qt, close() delivers a close event, the same route a click on the close box takes.
    dialog->close();
    EXPECT_FALSE(dialog->isVisible());
    dialog->show();
    // If the earlier close left a mark behind, this Escape could hide the dialog although the
    // first one did not.
    QKeyEvent e(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(dialog, &e);
    EXPECT_TRUE(dialog->isVisible()) << "the close request does not linger";
}

TEST_F(Editor, ShownAgainAfterItsCloseBoxItIsWhereTheUserLeftIt) {
    dialog->show();
    QApplication::processEvents();
    // A widget has a window handle only once its native window exists, hence the show() before
    // this.
    ASSERT_NE(dialog->windowHandle(), nullptr);
    // A move by the window manager (the user dragging the title bar), not
    // by the program.
    dialog->windowHandle()->setPosition(37, 53);
    QApplication::processEvents();
    // geometry() leaves out the window frame, as does QWindow::setPosition(), so the two compare
    // directly; pos() would include the title bar.
    const auto at = [&] { return std::pair(dialog->geometry().x(), dialog->geometry().y()); };
    ASSERT_EQ(at(), std::pair(37, 53));
    // The second round catches an offset that is added at each hide and show.
    for (int round = 0; round < 2; ++round) {
        dialog->close();
        ASSERT_FALSE(dialog->isVisible());
        dialog->show();  // the host's Editor button
        QApplication::processEvents();
        EXPECT_EQ(at(), std::pair(37, 53)) << "shown again, round " << round;
        EXPECT_EQ(dialog->size(), QSize(820, 640));
    }
}

TEST_F(Editor, FileTitleShowsTheNameWithoutItsFolder) {
    dialog->showFileTitle("/home/user/My Takes/Take 1.WAV");
    EXPECT_EQ(dialog->controlText(kFileTitle), "Take 1.WAV");
    dialog->showFileTitle("plain.raw");
    EXPECT_EQ(dialog->controlText(kFileTitle), "plain.raw");
}

}  // namespace

#include "editor/WaveManager.h"
#include "tests/FileFixtures.h"
#include "tests/TestSupport.h"

using namespace trw;

namespace {

// With two or more decimals, the precision is their count and the width is one less than the
// digits before the point or comma, not below 0: "100.125" has three and three, giving "%2.3f".
// With fewer decimals the result is "%1.2f".
TEST(FrequencyFormat, KeepsTheTypedDecimalsWithAtLeastTwo) {
    struct Case {
        const char* typed;
        const char* format;
    } cases[] = {{"", "%1.2f"},       {"100", "%1.2f"},  {"100.5", "%1.2f"},   {"100.125", "%2.3f"},
                 {"7,2500", "%0.4f"}, {".125", "%0.3f"}, {"12345.67", "%4.2f"}};
    for (const Case& c : cases) EXPECT_EQ(frequencyFormat(c.typed), c.format) << c.typed;
}

TEST_F(Editor, OpeningAFileByPathFillsTheRowsAndEnablesAddFile) {
    testing_support::TempDir dir;
    std::string path = dir.file("shown.wav");
    fixtures::writeWav16(path, 1, 48000, 1000, [](int, int k) { return int16_t(k); });
    EXPECT_EQ(plugIn->openFile(1, path.c_str(), 0), 0) << "only kind 0 opens";
    // An empty or null path is refused with 0, and Add File stays disabled after these attempts.
    EXPECT_EQ(plugIn->openFile(0, "", 0), 0);
    EXPECT_EQ(plugIn->openFile(0, nullptr, 0), 0);
    EXPECT_FALSE(dialog->controlEnabled(kAddFile));
    ASSERT_NE(plugIn->openFile(0, path.c_str(), 0), 0);
    EXPECT_EQ(dialog->coordinator()->fileState(), trw::kViewing);
    EXPECT_TRUE(dialog->controlEnabled(kAddFile));
    EXPECT_FALSE(dialog->control(kAddFile)->isVisibleTo(dialog)) << "it stays hidden";
    // Stops are inclusive: 1000 frames end at 999, and a selection from 0 to 0 has length 1.
    // Frequencies reach half the 48000 rate, and their length is the plain difference, 24000.
    struct Field {
        int id;
        const char* text;
    } fields[] = {
        {kViewStart, "0"},         {kViewStop, "999"},           {kViewLength, "1000"},
        {kSelectionStart, "0"},    {kSelectionStop, "0"},        {kSelectionLength, "1"},
        {kFrequencyStart, "0.00"}, {kFrequencyStop, "24000.00"}, {kFrequencyLength, "24000.00"}};
    for (const Field& f : fields) EXPECT_EQ(dialog->controlText(f.id), f.text) << f.id;

    // Three typed decimals carry over to the stop field, which goes from "24000.00" to "24000.000"
    // with its value unchanged.
    dialog->setControlText(kFrequencyLength, "1.125");
    dialog->commitFrequencyLength(false);
    EXPECT_EQ(dialog->controlText(kFrequencyStop), "24000.000");
}

}  // namespace
