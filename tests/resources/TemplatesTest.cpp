/*
 * Checks the dialog templates against literal tables of captions, fonts, sizes, control texts,
 * rectangles and style bits. Each test gets a template from res::dialogTemplate by its number, and
 * those that look at single controls pick them out with find(). The templates are read as data and
 * no dialog is opened. Ids are written as plain numbers, so a changed constant in the resources
 * shows up here as a failure.
 */
#include <gtest/gtest.h>

#include <string>

#include "resources/Resources.h"

using namespace platform;

namespace {

// Returns the first control with this id, or null when the template has none. The pointer refers
// into the template's own list, so it is good only as long as that list is. Ids are looked up per
// template: 1014 is a button in dialog 16000 and a progress bar in 16001.
const ControlTemplate* find(const DialogTemplate& t, int id) {
    for (const ControlTemplate& c : t.controls)
        if (c.id == id) return &c;
    return nullptr;
}

TEST(Templates, TheFourDialogsAndTheirFrames) {
    struct Case {
        int id;
        const char* caption;
        const char* font;
        int cx, cy;
        size_t controls;
    } cases[] = {{16000, "Finestra di dialogo", "MS Sans Serif", 668, 374, 33},
                 {16001, "Scanning ...", "MS Shell Dlg", 187, 58, 3},
                 {16002, "Loading File ...", "MS Shell Dlg", 187, 58, 3},
                 {16003, "", "MS Shell Dlg", 133, 166, 3}};
    // The control count catches an added or dropped control that the tests of single controls
    // below do not list.
    for (const Case& c : cases) {
        const DialogTemplate* t = res::dialogTemplate(c.id);
        ASSERT_NE(t, nullptr) << c.id;
        // Compares characters, not pointers. For 16003 the caption must be an empty string, as a
        // null pointer does not equal "" here.
        EXPECT_STREQ(t->caption, c.caption);
        EXPECT_STREQ(t->fontFace, c.font);
        EXPECT_EQ(t->fontPoints, 8);
        EXPECT_EQ(t->cx, c.cx);
        EXPECT_EQ(t->cy, c.cy);
        EXPECT_EQ(t->controls.size(), c.controls) << c.id;
    }
    // The number just below the first dialog must give null, not the nearest template.
    EXPECT_EQ(res::dialogTemplate(15999), nullptr);
    const DialogTemplate* editor = res::dialogTemplate(16000);
    EXPECT_TRUE(editor->style & kWsThickFrame) << "the editor is resizable";
    EXPECT_FALSE(res::dialogTemplate(16001)->style & kWsThickFrame);
}

TEST(Templates, EditorControlsKeepTheirIdsTextsRectanglesAndStyles) {
    const DialogTemplate& t = *res::dialogTemplate(16000);
    struct Case {
        int id;
        ControlKind kind;
        const char* text;
        int x, y, cx, cy;
        // Style bits that must all be set and bits that must all be clear; bits in neither mask
        // are not checked. Control 1014, for instance, must be disabled and not visible.
        uint32_t mustHave, mustLack;
    } cases[] = {
        {16000, ControlKind::Button, "Save File", 76, 317, 71, 18, kWsVisible, 0},
        {1014, ControlKind::Button, "Add File", 85, 292, 57, 18, kWsDisabled, kWsVisible},
        {16002, ControlKind::Button, "Append Data", 77, 338, 69, 13, kBsAutoCheckBox, 0},
        {7006, ControlKind::Static, "   -- No File Selected --", 7, 362, 137, 10, kWsBorder, 0},
        {4002, ControlKind::ComboBox, "", 7, 319, 59, 137, kCbsDropDownList, 0},
        {4004, ControlKind::Edit, "", 33, 348, 33, 12, kEsNumber | kEsRight, 0},
        {1022, ControlKind::Static, "Overlap:", 215, 358, 30, 9, 0, 0},
        {1018, ControlKind::ComboBox, "", 249, 355, 51, 103, kCbsDropDownList, 0},
        {1025, ControlKind::Static, "Length", 549, 315, 25, 9, kSsCenter, 0},
        {1012, ControlKind::Static, "Frequency", 349, 356, 34, 8, kSsCenter, 0},
        {1008, ControlKind::Edit, "", 529, 327, 68, 13, 0, kEsNumber},
        {1003, ControlKind::Edit, "", 457, 340, 68, 13, 0, 0},
        {1011, ControlKind::Edit, "", 529, 353, 68, 13, 0, 0},
        {1028, ControlKind::Static, "Hz", 601, 355, 9, 8, 0, 0},
        {1013, ControlKind::Button, "LogScale", 613, 354, 44, 10, kBsAutoCheckBox, 0},
    };
    for (const Case& c : cases) {
        // Control ids may equal dialog ids: 16000 and 16002 here are buttons inside the editor,
        // not the dialogs of those numbers.
        const ControlTemplate* ct = find(t, c.id);
        ASSERT_NE(ct, nullptr) << c.id;
        EXPECT_EQ(ct->kind, c.kind) << c.id;
        EXPECT_STREQ(ct->text, c.text) << c.id;
        EXPECT_EQ(ct->x, c.x) << c.id;
        EXPECT_EQ(ct->y, c.y) << c.id;
        EXPECT_EQ(ct->cx, c.cx) << c.id;
        EXPECT_EQ(ct->cy, c.cy) << c.id;
        // Comparing with the whole mask asks for every bit: for kEsNumber | kEsRight, one of the
        // two alone fails. A zero mask passes for any style.
        EXPECT_EQ(ct->style & c.mustHave, c.mustHave) << c.id;
        EXPECT_EQ(ct->style & c.mustLack, 0u) << c.id;
    }
}

TEST(Templates, ProgressAndExtensionControls) {
    const DialogTemplate& scan = *res::dialogTemplate(16001);
    // Fatal, because the next lines read through the pointer.
    ASSERT_NE(find(scan, 1014), nullptr);
    EXPECT_EQ(find(scan, 1014)->kind, ControlKind::ProgressBar);
    EXPECT_TRUE(find(scan, 1014)->style & kPbsSmooth);
    EXPECT_STREQ(find(scan, 2)->text, "Stop");
    EXPECT_EQ(find(scan, 2)->x, 130);
    const DialogTemplate& load = *res::dialogTemplate(16002);
    EXPECT_STREQ(find(load, 1015)->text, "Total: ");
    const DialogTemplate& ext = *res::dialogTemplate(16003);
    EXPECT_STREQ(find(ext, 1009)->text, "Channel Number:");
    EXPECT_EQ(find(ext, 1005)->kind, ControlKind::ComboBox);
    EXPECT_EQ(find(ext, 1005)->x, 69);
    EXPECT_EQ(find(ext, 1119)->cx, 118);
}

}  // namespace
