// The dialog templates: the editor (16000), the two progress dialogs (16001,
// 16002) and the file-dialog extension (16003). Positions in dialog units.
#include <array>

#include "resources/Resources.h"

namespace res {
namespace {

using platform::ControlKind;
using platform::ControlTemplate;
using platform::DialogTemplate;
using namespace platform;  // style constants

// Styles shared by the visible controls. Two rows spell their styles out instead, because kVis
// would make them visible: kAddFile, which also starts disabled, and kExtensionStandardArea.
constexpr uint32_t kVis = kWsVisible | kWsChild;
constexpr uint32_t kEdit = kVis | kWsBorder | kWsTabStop | kEsAutoHScroll;
// The height in a kList row is that of the box with its list dropped down, as in Windows dialog
// templates: kPinKindCombo at 319 with height 137 reaches 456, far below the editor's 374.
constexpr uint32_t kList = kVis | kWsTabStop | kWsVScroll | kCbsDropDownList;
constexpr uint32_t kPush = kVis | kWsTabStop | kBsPushButton;
constexpr uint32_t kCheck = kVis | kWsTabStop | kBsAutoCheckBox;
// Labels take no kWsTabStop, so the Tab key passes over them.
constexpr uint32_t kLabel = kVis | kSsLeft;
constexpr uint32_t kCentred = kVis | kSsCenter;

constexpr auto B = ControlKind::Button;
constexpr auto E = ControlKind::Edit;
constexpr auto S = ControlKind::Static;
constexpr auto C = ControlKind::ComboBox;
constexpr auto P = ControlKind::ProgressBar;

// A row holds id, kind, text, x, y, width, height and style. The array's size is deduced from its
// rows, so a control can be added without changing a count.
const std::array kEditorControls = {
    ControlTemplate{kSaveFile, B, "Save File", 76, 317, 71, 18, kPush},
    ControlTemplate{kAddFile, B, "Add File", 85, 292, 57, 18,
                    kWsChild | kWsTabStop | kWsDisabled | kBsPushButton},
    ControlTemplate{kAppendData, B, "Append Data", 77, 338, 69, 13, kCheck},
    ControlTemplate{kFileTitle, S, "   -- No File Selected --", 7, 362, 137, 10,
                    kLabel | kWsBorder},
    ControlTemplate{kPinKindCombo, C, "", 7, 319, 59, 137, kList},
    ControlTemplate{kSampleTypeCombo, C, "", 7, 333, 59, 96, kList},
    ControlTemplate{kLengthLabel, S, "Length:", 7, 350, 23, 8, kLabel},
    ControlTemplate{kVectorLength, E, "", 33, 348, 33, 12, kEdit | kEsNumber | kEsRight},
    ControlTemplate{kWindowLabel, S, "Window:", 215, 326, 30, 9, kLabel},
    ControlTemplate{kFftSizeLabel, S, "FFT Size:", 215, 342, 30, 9, kLabel},
    ControlTemplate{kOverlapLabel, S, "Overlap:", 215, 358, 30, 9, kLabel},
    ControlTemplate{kWindowCombo, C, "", 249, 323, 51, 121, kList},
    ControlTemplate{kFftSizeCombo, C, "", 249, 339, 51, 103, kList},
    ControlTemplate{kOverlapCombo, C, "", 249, 355, 51, 103, kList},
    ControlTemplate{kStartHead, S, "Start", 405, 315, 24, 9, kCentred},
    ControlTemplate{kStopHead, S, "Stop", 477, 315, 24, 9, kCentred},
    ControlTemplate{kLengthHead, S, "Length", 549, 315, 25, 9, kCentred},
    ControlTemplate{kSelectionLabel, S, "Selection", 349, 330, 34, 8, kCentred},
    ControlTemplate{kViewLabel, S, "View", 349, 343, 34, 8, kCentred},
    ControlTemplate{kFrequencyLabel, S, "Frequency", 349, 356, 34, 8, kCentred},
    ControlTemplate{kSelectionStart, E, "", 387, 327, 68, 13, kEdit},
    ControlTemplate{kSelectionStop, E, "", 457, 327, 68, 13, kEdit},
    ControlTemplate{kSelectionLength, E, "", 529, 327, 68, 13, kEdit},
    ControlTemplate{kViewStart, E, "", 387, 340, 68, 13, kEdit},
    ControlTemplate{kViewStop, E, "", 457, 340, 68, 13, kEdit},
    ControlTemplate{kViewLength, E, "", 529, 340, 68, 13, kEdit},
    ControlTemplate{kFrequencyStart, E, "", 387, 353, 68, 13, kEdit},
    ControlTemplate{kFrequencyStop, E, "", 457, 353, 68, 13, kEdit},
    ControlTemplate{kFrequencyLength, E, "", 529, 353, 68, 13, kEdit},
    ControlTemplate{kSelectionUnit, S, "Samples", 601, 329, 27, 8, kLabel},
    ControlTemplate{kViewUnit, S, "Samples", 601, 342, 27, 8, kLabel},
    ControlTemplate{kFrequencyUnit, S, "Hz", 601, 355, 9, 8, kLabel},
    ControlTemplate{kLogScale, B, "LogScale", 613, 354, 44, 10, kCheck},
};

// Controls the editor adds to its template's own: the spectrogram's toggle.
const std::array kEditorAddedControls = {
    ControlTemplate{kSpectrogramToggle, B, "Spectrogram", 588, 315, 72, 10, kCheck},
};

// The Stop button ends where the bar ends: 130 + 50 and 7 + 173 both give 180. DlgScan finds the
// bar by kProgressBar, so that id must stay in this table.
const std::array kScanControls = {
    ControlTemplate{kStaticId, S, "Total:", 7, 7, 29, 8, kLabel},
    ControlTemplate{kProgressBar, P, "", 7, 17, 173, 12, kVis | kWsBorder | kPbsSmooth},
    ControlTemplate{kStopButton, B, "Stop", 130, 36, 50, 14, kPush},
};

// Same bar and button as the scan dialog, under the same ids, so an id is unique within one dialog
// but not across them. The label has an id of its own and is 120 units wide instead of 29.
const std::array kLoadControls = {
    ControlTemplate{kProgressText, S, "Total: ", 7, 7, 120, 8, kLabel},
    ControlTemplate{kProgressBar, P, "", 7, 17, 173, 12, kVis | kWsBorder | kPbsSmooth},
    ControlTemplate{kStopButton, B, "Stop", 130, 36, 50, 14, kPush},
};

// 1119 only marks where the standard controls go; it is never shown.
const std::array kExtensionControls = {
    ControlTemplate{kExtensionStandardArea, S, "", 0, 9, 118, 122, kWsChild | kSsLeft},
    ControlTemplate{kChannelLabel, S, "Channel Number:", 7, 139, 56, 10, kLabel},
    ControlTemplate{kChannelList, C, "", 69, 136, 49, 196, kList},
};

// kWsThickFrame gives the editor a border it can be resized by. kDsSetFont says that the template
// names its font, which the dialog units are measured from.
constexpr uint32_t kEditorStyle = kWsPopup | kWsCaption | kWsSysMenu | kWsThickFrame |
                                  kWsClipChildren | kWsClipSiblings | kDsSetFont;
// A modal frame instead of the thick one: the progress dialogs keep their size.
constexpr uint32_t kProgressStyle = kWsPopup | kWsCaption | kWsSysMenu | kDsModalFrame | kDsSetFont;

// The control tables must stay above this array. Statics of one file are initialised in the order
// they are defined, so the tables are ready when these entries take them.
const DialogTemplate kTemplates[] = {
    {kDialogEditor, "Finestra di dialogo", "MS Sans Serif", 8, 668, 374, kEditorStyle,
     kEditorControls},
    {kDialogScan, "Scanning ...", "MS Shell Dlg", 8, 187, 58, kProgressStyle, kScanControls},
    {kDialogLoad, "Loading File ...", "MS Shell Dlg", 8, 187, 58, kProgressStyle, kLoadControls},
    {kDialogFileExtension, "", "MS Shell Dlg", 8, 133, 166,
     kWsChild | kWsVisible | kWsClipSiblings | kDsSetFont, kExtensionControls},
};

}  // namespace

// Carries controls, not a dialog: caption, size and style are empty. The id and font repeat the
// editor's, so that positions in dialog units come out at the same scale as those of its own
// template.
const platform::DialogTemplate& editorAddedControls() {
    // Built at the first call and kept until the program ends, so the reference may be held.
    static const DialogTemplate t{kDialogEditor,       "", "MS Sans Serif", 8, 0, 0, 0,
                                  kEditorAddedControls};
    return t;
}

// Searches the table by id; the caller does not own the result. DlgScan dereferences it without a
// test, so the kDialogScan entry must exist.
const platform::DialogTemplate* dialogTemplate(int id) {
    // The loop variable is a reference, so the address returned is that of the table's entry and
    // not of a copy that ends with the loop.
    for (const DialogTemplate& t : kTemplates)
        if (t.id == id) return &t;
    return nullptr;
}

}  // namespace res
