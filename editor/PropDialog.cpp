/*
 * Drives the editor window: a spectrum area on top, waveform strips below it and a band of
 * controls at the bottom. Control events arrive through onCommand and messages from the views and
 * the host through onMessage, which looks the id up in a table; both mostly act on the WaveManager
 * in coordinator_, which is null before onInitDialog creates it and after destroy. Both areas
 * derive from splitY_, and the controls are placed from waveArea_.bottom. Host calls and modal
 * loops can delete the dialog while its own methods are on the stack, so several of them hold a
 * QPointer to it and return at once when it is gone.
 */
#include "editor/PropDialog.h"

#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHideEvent>
#include <QIcon>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QResizeEvent>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "abi/EditorMessages.h"
#include "editor/EditorOwner.h"
#include "editor/PlayQueries.h"
#include "editor/WaveManager.h"
#include "resources/Resources.h"
#include "support/Clock.h"
#include "support/Trace.h"

using namespace res;

namespace trw {

namespace {

// How often a start that waits for a modal step asks again.
constexpr int kStartWaitMs = 20;

// The value in data is stored with the row, and selections are read and restored by it; text is
// only shown.
struct Item {
    const char* text;
    int data;
};
// Every list's items (text, item value), in order.
constexpr Item kPinKinds[] = {
    {"Scalar", kPinScalar}, {"Vector", kPinVector}, {"Play Buffer", kPinPlayBuffer}};
// The order matters twice: restorePinControls selects row 0 for a play buffer, and where a
// format's flags match several entries, the last match in this list wins.
constexpr Item kSampleTypes[] = {{"Integer 32bit", kSampleInt32},
                                 {"Integer 16bit", kSampleInt16},
                                 {"Float 32bit", kSampleFloat32},
                                 {"Double 64bit", kSampleFloat64},
                                 {"Integer 8bit", kSampleUInt8}};
constexpr Item kWindows[] = {
    {"None", 0}, {"Hamming", 1}, {"Hann", 2}, {"Bartlett", 3}, {"Blackman", 4}};
constexpr Item kOverlaps[] = {{"25%", 25}, {"50%", 50}, {"75%", 75}};
// Doubling from 64 to 32768 gives ten sizes. The default has to be one of them, because selectData
// falls back to the first row, here 64, for a value it cannot find.
constexpr int kFftSizeFirst = 64, kFftSizeLast = 32768, kFftSizeDefault = 4096;

// The split and its limits (pixels): the spectrum area starts 5 below the
// client top and ends splitY below it; the strips start 5 below that and end
// above the 95-pixel band of controls.
constexpr int kDefaultSplit = 150;
// Smallest heights of the two areas while a strip is expanded. With the default split the strips
// start at 155, so a client height of 570 is the least that passes: 570 - 95 - 155 = 320.
constexpr int kMinWaveHeight = 320;
constexpr int kMinSpectrumHeight = 140;
// Tested by onSize only; moving the split does not change the width.
constexpr int kMinClientWidth = 800;
// Height kept free below the wave area. layoutControls puts the file title 79 pixels below that
// area, which leaves it 16 pixels of the band.
constexpr int kControlBand = 95;

template <size_t N>
void fill(QComboBox* combo, const Item (&items)[N]) {
    for (const Item& i : items) platform::comboAdd(combo, i.text, i.data);
}

// Selects the row whose stored value equals value, or row 0 when no row has it. A restored overlap
// of 60, for example, is not in the list and selects 25%.
void selectData(QComboBox* combo, int value) {
    const int at = platform::comboFindData(combo, value);
    platform::comboSelect(combo, at < 0 ? 0 : at);
}

}  // namespace

// The owner is kept as a plain pointer and may be null; the methods here test it before each use.
// The timer is a child of the dialog, so Qt deletes it along with the dialog.
PropDialog::PropDialog(EditorOwner* owner)
    : platform::Dialog(*res::dialogTemplate(kDialogEditor)),
      owner_(owner),
      startWait_(new QTimer(this)) {
    // Single shot: each expiry asks once, and startWhenNoModalStep arms the timer again only if
    // the dialog is still busy.
    startWait_->setSingleShot(true);
    startWait_->setInterval(kStartWaitMs);
    connect(startWait_, &QTimer::timeout, this, [this] { startWhenNoModalStep(); });
}

PropDialog::~PropDialog() {
    destroy();
}

bool PropDialog::create() {
    return platform::Dialog::create(nullptr);
}

// Can be called before the destructor, which calls it again: by then coordinator_ is null and the
// second pass has nothing left to tear down.
void PropDialog::destroy() {
    // The dialogs of a modal step still running (the host deletes the
    // plug-in from an event their loop handles) go first: the workers of
    // the progress dialogs read what the teardown frees. Their callers see
    // them gone.
    QList<QPointer<QDialog>> running;
    // Deleting one dialog also deletes the dialogs nested in it, which may be in this list too.
    // Their QPointers then turn null, and deleting null does nothing, so no dialog is deleted
    // twice.
    for (QDialog* d : findChildren<QDialog*>()) running.append(d);
    for (const QPointer<QDialog>& d : running) delete d.data();
    // The teardown runs while coordinator_ still points at the object, so code reached from it can
    // still find the coordinator; only then is the pointer cleared.
    if (coordinator_) coordinator_->teardown();
    coordinator_.reset();
}

// Fills the lists and picks the defaults, builds the added controls, lays everything out and only
// then creates the coordinator, which needs both areas at construction. The check box for the log
// scale comes last because its state is read from the coordinator's view.
bool PropDialog::onInitDialog() {
    QImage icon = res::iconImage(kIconMain, 32);
    if (!icon.isNull()) setWindowIcon(QIcon(QPixmap::fromImage(icon)));

    auto* kind = controlAs<QComboBox>(kPinKindCombo);
    fill(kind, kPinKinds);
    auto* type = controlAs<QComboBox>(kSampleTypeCombo);
    fill(type, kSampleTypes);
    selectData(kind, kPinPlayBuffer);
    selectData(type, kSampleInt32);

    // These two states go with the play buffer kind selected above; updateInputFormat switches
    // them when the user picks another kind.
    enableControl(kSampleTypeCombo, false);
    enableControl(kVectorLength, false);
    if (auto* length = controlAs<QLineEdit>(kVectorLength)) {
        // Seven characters keep the number at 9999999 or less, which fits the int32_t length that
        // updateInputFormat sends to the host.
        length->setMaxLength(7);
        length->clear();
        length->setText("16");
    }

    auto* window = controlAs<QComboBox>(kWindowCombo);
    fill(window, kWindows);
    auto* fft = controlAs<QComboBox>(kFftSizeCombo);
    for (int n = kFftSizeFirst; n <= kFftSizeLast; n *= 2)
        platform::comboAdd(fft, std::to_string(n), n);
    auto* overlap = controlAs<QComboBox>(kOverlapCombo);
    fill(overlap, kOverlaps);
    selectData(overlap, 50);
    selectData(fft, kFftSizeDefault);
    selectData(window, 0);

    platform::buildControls(this, res::editorAddedControls());
    if (auto* toggle = controlAs<QCheckBox>(kSpectrogramToggle))
        connect(toggle, &QCheckBox::clicked, this,
                [this] { onCommand(kSpectrogramToggle, platform::kBnClicked); });

    // At this size and the default split, areasFor gives a spectrum area from (10, 5) to (810,
    // 150) and a wave area from (10, 155) to (810, 545), so heights of 145 and 390, both above
    // their minimum.
    resize(820, 640);
    splitY_ = kDefaultSplit;
    areasFor(rect(), splitY_, &waveArea_, &spectrumArea_);
    layoutControls(true);

    coordinator_ = std::make_unique<WaveManager>(this, waveArea_, spectrumArea_);
    // There may be no spectrum view yet; the box is then left unchecked.
    const FFTNav* view = coordinator_->viewedSpectrum();
    setChecked(kLogScale, view && view->logScale());
    setChecked(kAppendData, false);
    // A file dropped anywhere on the window opens, the fields included
    // (they take no dropped text).
    setAcceptDrops(true);
    for (QLineEdit* field : findChildren<QLineEdit*>()) field->setAcceptDrops(false);
    updateWindowTitle();
    return true;
}

void PropDialog::areasFor(const QRect& c, int split, platform::Rect* wave,
                          platform::Rect* spectrum) const {
    // QRect's right() and bottom() name the last pixel inside, while these areas are computed with
    // ends one past it, hence the added 1: a client 820 wide has right() 819 and gives r = 820.
    const int l = c.left(), t = c.top(), r = c.right() + 1, b = c.bottom() + 1;
    *spectrum = {l + 10, t + 5, r - 10, t + split};
    *wave = {l + 10, t + split + 5, r - 10, b - kControlBand};
}

// Goes back to the default split for the present client size. It may run before the coordinator
// exists; the areas are then stored and nothing is arranged.
void PropDialog::resetSplit() {
    splitY_ = kDefaultSplit;
    areasFor(rect(), splitY_, &waveArea_, &spectrumArea_);
    if (coordinator_) coordinator_->arrange(waveArea_, spectrumArea_, false);
}

// Qt clips sibling widgets always, so the first layout needs no style of its
// own.
void PropDialog::layoutControls(bool) {
    // Every control hangs from the bottom of the wave area; the columns
    // follow the width of "Save File".
    const int B = waveArea_.bottom;
    // Without the button both sizes count as 0 and the remaining controls still get a place.
    QWidget* save = control(kSaveFile);
    const int S = save ? save->width() : 0;
    const int H = save ? save->height() : 0;
    // The button starts at x 110, so this column begins 12 pixels right of its end. With a button
    // 80 wide X is 202, and the analysis lists start at 248.
    const int X = S + 122;
    struct Place {
        int id, x, y;
    } const places[] = {
        {kSaveFile, 110, B + 10},
        {kAddFile, 110, B + H + 20},
        {kAppendData, 110, B + H + 20},
        {kPinKindCombo, 10, B + 10},
        {kSampleTypeCombo, 10, B + 33},
        {kVectorLength, 47, B + 56},
        {kLengthLabel, 10, B + 59},
        {kFileTitle, 10, B + 79},
        {kWindowLabel, X, B + 22},
        {kFftSizeLabel, X, B + 47},
        {kOverlapLabel, X, B + 72},
        {kWindowCombo, X + 46, B + 19},
        {kFftSizeCombo, X + 46, B + 44},
        {kOverlapCombo, X + 46, B + 69},
        {kSelectionLabel, X + 123, B + 23},
        {kViewLabel, X + 123, B + 47},
        {kFrequencyLabel, X + 123, B + 71},
        {kStartHead, X + 218, B + 5},
        {kStopHead, X + 321, B + 5},
        {kLengthHead, X + 421, B + 5},
        {kSelectionStart, X + 183, B + 20},
        {kSelectionStop, X + 286, B + 20},
        {kSelectionLength, X + 389, B + 20},
        {kViewStart, X + 183, B + 43},
        {kViewStop, X + 286, B + 43},
        {kViewLength, X + 389, B + 43},
        {kFrequencyStart, X + 183, B + 66},
        {kFrequencyStop, X + 286, B + 66},
        {kFrequencyLength, X + 389, B + 66},
        {kSelectionUnit, X + 499, B + 25},
        {kViewUnit, X + 499, B + 49},
        {kFrequencyUnit, X + 499, B + 71},
        {kLogScale, X + 516, B + 71},
        {kSpectrogramToggle, X + 499, B + 4},
    };
    for (const Place& p : places) moveControl(p.id, p.x, p.y);
}

void PropDialog::showFileTitle(const std::string& path) {
    // Keeps what follows the last slash. Without a slash find_last_of returns npos, and npos + 1
    // wraps to 0, so the whole path is shown.
    std::string title = path.substr(path.find_last_of('/') + 1);
    if (title.size() > 261) title.resize(261);
    setControlText(kFileTitle, title);
}

// Runs step with the parent window disabled and the host told through kOpModal, 0 before and 1
// after. Returns false when the dialog was deleted during step; the caller must then return
// without touching any member.
bool PropDialog::modalStep(const std::function<void()>& step) {
    // Both pointers are taken before the step, because the dialog and its parent can each
    // disappear while its loop runs, and a QPointer turns null when that happens.
    const QPointer<PropDialog> alive(this);
    const QPointer<QWidget> parent = parentWidget();
    if (parent) parent->setEnabled(false);
    if (owner_) owner_->callHost(kOpModal, 0, 0);
    step();
    // owner_ is a member of the deleted object, so it cannot be read any more and the closing host
    // call is left out.
    if (!alive) return false;
    if (owner_) owner_->callHost(kOpModal, 1, 0);
    if (parent) parent->setEnabled(true);
    return true;
}

// Repaints and commits the three rows again. Returns false when the dialog was deleted on the way,
// which can happen in the selection commit; the frequency row is then not reached.
bool PropDialog::refreshFields() {
    const QPointer<PropDialog> alive(this);
    update();
    repaint();
    commitViewLength(false);
    commitSelectionStart(false);
    if (!alive) return false;
    commitFrequencyLength(false);
    return true;
}

// Does not end the dialog, so Enter leaves the window open. It also clears a pending close
// request.
void PropDialog::onOK() {
    closeRequested_ = false;
}

// Ends the dialog only when onClose has set closeRequested_ just before. Escape arrives here
// without the flag, so it leaves the window open.
void PropDialog::onCancel() {
    if (closeRequested_) endDialog(platform::kIdCancel);
    closeRequested_ = false;
}

void PropDialog::onClose() {
    closeRequested_ = true;
    onCancel();
}

// Each control reacts to one kind of notification only: lists to a changed selection, buttons and
// boxes to a click, text fields to losing the focus. Ids without a case of their own are treated
// as position fields.
void PropDialog::onCommand(int id, int notification) {
    switch (id) {
        case kPinKindCombo:
        case kSampleTypeCombo:
            if (notification == platform::kCbnSelChange) updateInputFormat();
            break;
        case kVectorLength:
            if (notification == platform::kEnKillFocus) updateInputFormat();
            break;
        case kSaveFile:
            if (notification == platform::kBnClicked) saveFileCommand();
            break;
        case kAddFile:
            if (notification == platform::kBnClicked) addFileCommand();
            break;
        case kLogScale:
            if (notification == platform::kBnClicked) analysisCommand(id);
            break;
        case kSpectrogramToggle:
            if (notification == platform::kBnClicked)
                coordinator_->showSpectrogram(isChecked(kSpectrogramToggle));
            break;
        case kWindowCombo:
        case kFftSizeCombo:
        case kOverlapCombo:
            if (notification == platform::kCbnSelChange) analysisCommand(id);
            break;
        default:
            if (notification == platform::kEnKillFocus) fieldLostFocus(id);
            break;
    }
}

// Enter commits the field that has the focus; the dialog's OK then keeps it
// open.
void PropDialog::onEnter(int focusedId) {
    if (focusedId == kVectorLength)
        updateInputFormat();
    else
        commitField(focusedId, true);
}

// Escape in a position field puts back the text it showed and applies
// nothing; the dialog's Cancel then keeps it open.
void PropDialog::onEscape(int focusedId) {
    restoreField(focusedId);
}

// Turns the pin controls into a format, sets which of them are enabled to match, and sends that
// format to every input of the owner. A play buffer takes its length from the host's kOpSampleRate
// answer, a vector from the typed field, and a scalar has length 1.
void PropDialog::updateInputFormat() {
    auto* kindCombo = controlAs<QComboBox>(kPinKindCombo);
    int32_t kind = int32_t(platform::comboSelectedData(kindCombo, 0));
    int32_t length = 1;
    if (kind & kPinPlayBuffer) {
        enableControl(kSampleTypeCombo, false);
        enableControl(kVectorLength, false);
        length = owner_ ? owner_->callHost(kOpSampleRate, 0, 1) : 0;
    } else {
        enableControl(kSampleTypeCombo, true);
        if (kind & kPinVector) {
            enableControl(kVectorLength, true);
            // atoi gives 0 for empty text or text that does not start with a number, so that falls
            // under the minimum of 2 as well. Typing 1 or nothing yields 2, and the field is
            // rewritten to show the length in use.
            const int typed = std::atoi(controlText(kVectorLength, 15).c_str());
            if (typed >= 2) {
                length = typed;
            } else {
                length = 2;
                setControlText(kVectorLength, "2");
            }
        } else {
            enableControl(kVectorLength, false);
        }
        // The sample type is added to the flags only for scalars and vectors; a play buffer is
        // sent without one.
        kind |= int32_t(platform::comboSelectedData(controlAs<QComboBox>(kSampleTypeCombo), 0));
    }
    // Leaves before the lock is taken, so each kOpEnterLock below is matched by its kOpLeaveLock.
    if (kind < 1 || !owner_) return;
    // This lives on the stack and the host gets its address as an integer, so the pointer is valid
    // only during the calls below.
    PinBuffer format{};
    format.flags = kind;
    format.length = length;
    format.frames = length;
    owner_->callHost(kOpEnterLock, 0, 0);
    for (int i = 0; i < owner_->inputCount(); ++i)
        owner_->callHost(kOpSetPinFormat, i, reinterpret_cast<intptr_t>(&format));
    owner_->callHost(kOpLeaveLock, 0, 0);
}

// Line breaks become blanks one for one, so the text reads as a single line and keeps its length.
// The kLastRefusal message hands it out.
void PropDialog::setLastRefusal(const std::string& text) {
    lastRefusal_ = text;
    for (char& c : lastRefusal_)
        if (c == '\n' || c == '\r') c = ' ';
}

// A message as a handler gets it: the dialog, its views, and the two
// parameters, read through the message's payload.
struct PropDialog::MessageCall {
    PropDialog& dialog;
    // Null while there is no coordinator; handlers whose needsViews is false can meet that.
    WaveManager* views;
    intptr_t w;
    intptr_t l;
    template <class Payload>
    auto payload() const {
        return Payload::from(w, l);
    }
};

// A message the dialog takes: its id, whether it acts on the views (and is
// left alone before there are any), and what it does: act, answered with
// 0, or answer.
struct PropDialog::MessageHandler {
    unsigned id;
    bool needsViews;
    void (*act)(const MessageCall& m);
    // When set, it is used instead of act. Entries that give only act leave it null through this
    // default.
    intptr_t (*answer)(const MessageCall& m) = nullptr;
};

// Finds the handler for an id, or null for an id the dialog does not take. The table is searched
// from the top and the first match is used, so a second entry with the same id would never run.
const PropDialog::MessageHandler* PropDialog::messageHandler(unsigned id) {
    using M = const MessageCall&;
    static constexpr MessageHandler kHandlers[] = {
        {kMsgStartRecording, false, [](M m) { m.dialog.startWhenNoModalStep(); }},
        {kMsgResetSplit, false, [](M m) { m.dialog.resetSplit(); }},
        // The host's buffer and its size; the text is cut to fit. The answer
        // is the whole text's length.
        {editor_messages::kLastRefusal, false, nullptr,
         [](M m) -> intptr_t {
             const std::string& text = m.dialog.lastRefusal_;
             const auto b = m.payload<msg::TextBuffer>();
             if (b.out && b.size > 0) {
                 // One byte is kept for the terminator. With 10 characters and a buffer of 8, n is
                 // 7, the zero goes to index 7 and the answer is 10, so a sender can tell that the
                 // text was cut when the answer is not below its size.
                 const size_t n = std::min(text.size(), size_t(b.size) - 1);
                 std::memcpy(b.out, text.data(), n);
                 b.out[n] = 0;
             }
             return intptr_t(text.size());
         }},
        // What a host needs to play the shown file, and its play line.
        {editor_messages::kShownFile, false, nullptr,
         [](M m) -> intptr_t {
             const auto b = m.payload<msg::TextBuffer>();
             return answerShownFile(m.views, b.out, b.size);
         }},
        {editor_messages::kShownFormat, false, nullptr,
         [](M m) -> intptr_t {
             return answerShownFormat(m.views, reinterpret_cast<editor_messages::ShownFormat*>(m.w),
                                      m.l);
         }},
        {editor_messages::kCursor, false, nullptr,
         [](M m) -> intptr_t { return answerCursor(m.views); }},
        {editor_messages::kSelection, false, nullptr,
         [](M m) -> intptr_t { return answerSelection(m.views, reinterpret_cast<int64_t*>(m.w)); }},
        {editor_messages::kSetPlayPosition, true, nullptr,
         [](M m) -> intptr_t {
             // Set by the call when showing the position paged the view; only then does the View
             // row need a new commit.
             bool paged = false;
             const intptr_t drawn = showPlayPosition(m.views, int64_t(m.w), &paged);
             if (paged) m.dialog.commitViewLength(false);
             return drawn;
         }},
        {msg::PanOthers::kId, true,
         [](M m) {
             // An empty payload turns the message into a no-op.
             if (const auto p = m.payload<msg::PanOthers>())
                 m.views->panOthers(p->stripIndex, p->dx, p->shift);
         }},
        {kMsgPanEnd, true, [](M m) { m.dialog.commitViewLength(false); }},
        {msg::DragCursor::kId, true,
         [](M m) {
             const auto p = m.payload<msg::DragCursor>();
             m.views->setCursor(p.frame, p.collapse);
         }},
        {msg::SetCursor::kId, true,
         [](M m) {
             m.views->setCursor(m.payload<msg::SetCursor>().frame, true);
             m.dialog.commitSelectionStart(false);
         }},
        {msg::SelectionDrag::kId, true,
         [](M m) {
             // During the drag only the views change. The row is committed once, by
             // kMsgSelectionEnd, because that commit can start an automatic scan, which should not
             // run for each mouse step.
             const auto p = m.payload<msg::SelectionDrag>();
             m.views->setSelection(p.start, p.end);
         }},
        {kMsgSelectionEnd, true, [](M m) { m.dialog.commitSelectionLength(false); }},
        // Senders outside the views learn whether the views show it now.
        {msg::SetTimeRange::kId, true, nullptr,
         [](M m) -> intptr_t {
             const auto p = m.payload<msg::SetTimeRange>();
             m.views->setTimeRange(p.start, p.end, true);
             m.dialog.commitViewLength(false);
             // Compares what the views took with what was asked for, so a range they adjusted is
             // answered with 0 even though the view may have moved.
             return m.views->viewStart() == p.start && m.views->viewEnd() == p.end ? 1 : 0;
         }},
        {msg::AmplitudeBand::kId, true,
         [](M m) {
             if (const auto p = m.payload<msg::AmplitudeBand>())
                 m.views->setAmplitudeRangeFromBand(p->low, p->high, true);
         }},
        {kMsgTimeZoomOut, true,
         [](M m) {
             m.views->zoomTimeOut(true);
             m.dialog.commitViewLength(false);
         }},
        {kMsgTimeZoomIn, true,
         [](M m) {
             m.views->zoomTimeIn(true);
             m.dialog.commitViewLength(false);
         }},
        {kMsgAmpZoomOut, true, [](M m) { m.views->zoomAmplitudeOut(true); }},
        {kMsgAmpZoomIn, true, [](M m) { m.views->zoomAmplitudeIn(true); }},
        {msg::ShowAmplitudeBand::kId, true,
         [](M m) {
             if (const auto p = m.payload<msg::ShowAmplitudeBand>())
                 m.views->showAmplitudeBand(p->low, p->high, true);
         }},
        {kMsgAmpFit, true, [](M m) { m.views->amplitudeFit(true); }},
        {kMsgTimeZoomFull, true,
         [](M m) {
             m.views->zoomTimeFull(true);
             m.dialog.commitViewLength(false);
         }},
        {msg::TimeScale::kId, true,
         [](M m) { m.views->setTimeScale(m.payload<msg::TimeScale>().scale); }},
        // The row may start an automatic scan, in which the host may delete
        // the plug-in. Senders outside the views learn whether the views
        // show the selection now.
        {msg::SetSelection::kId, true, nullptr,
         [](M m) -> intptr_t {
             const auto p = m.payload<msg::SetSelection>();
             // Copied out for the comparison below. The views go with the dialog, so this pointer
             // may be used again only after the alive test.
             WaveManager* views = m.views;
             views->setSelection(p.start, p.end);
             const QPointer<PropDialog> alive(&m.dialog);
             m.dialog.commitSelectionLength(false);
             if (!alive) return 0;
             return views->selectionStart() == p.start && views->selectionEnd() == p.end ? 1 : 0;
         }},
        // Senders outside the views learn whether a scan ran, and may ask why
        // one had no mean.
        {msg::Scan::kId, true, nullptr,
         [](M m) -> intptr_t {
             const auto p = m.payload<msg::Scan>();
             WaveManager* views = m.views;
             const QPointer<PropDialog> alive(&m.dialog);
             // A scan can let the host delete the plug-in, so the spectrum view is fetched only
             // after the alive test, not before the scan.
             const bool ran = views->scan(p.start, p.end, 0);
             if (!alive) return 0;
             const FFTNav* view = views->spectrum();
             // The reason is stored only when the scan did not run and the view gives one;
             // otherwise an earlier refusal stays in place.
             if (!ran && view && !view->scanFailure().empty())
                 m.dialog.setLastRefusal(view->scanFailure());
             return ran ? 1 : 0;
         }},
        {msg::StripButton::kId, true,
         [](M m) {
             const auto p = m.payload<msg::StripButton>();
             m.views->stripButton(p.first, p.action);
         }},
        {msg::AmplitudeScale::kId, true,
         [](M m) { m.views->setAmplitudeScale(m.payload<msg::AmplitudeScale>().scale); }},
        {msg::ColourScheme::kId, true,
         [](M m) { m.views->setColourScheme(m.payload<msg::ColourScheme>().dark); }},
        {kMsgToggleAutoScan, true, [](M m) { m.views->setAutoScan(!m.views->isAutoScan()); }},
        // The host may delete the plug-in while the dialog runs: nothing
        // after it.
        {kMsgStatistics, true, [](M m) { m.views->statistics(int64_t(m.w), int64_t(m.l)); }},
        // Answered, and not passed on.
        {kMsgQueryAutoScan, true, nullptr,
         [](M m) -> intptr_t { return m.views->isAutoScan() ? 1 : 0; }},
        {kMsgFreqPanEnd, true, [](M m) { m.dialog.commitFrequencyLength(false); }},
        // The spectrum view's menu switched its spectrogram: the toggle and
        // the strips' view follow.
        {kMsgSpectrogramShown, true,
         [](M m) {
             m.dialog.setChecked(kSpectrogramToggle, m.w != 0);
             m.views->showSpectrogram(m.w != 0);
         }},
        {msg::FreqSetScale::kId, true,
         [](M m) {
             const intptr_t scale = m.payload<msg::FreqSetScale>().scale;
             if (scale == 1) m.dialog.setChecked(kLogScale, true);
             if (scale == 0) m.dialog.setChecked(kLogScale, false);
             if (FFTNav* view = m.views->viewedSpectrum()) view->setScale(scale != 0);
             m.dialog.commitFrequencyLength(false);
         }},
        {kMsgFreqZoomFull, true,
         [](M m) {
             if (FFTNav* view = m.views->viewedSpectrum()) view->frequencyZoomFull();
             m.dialog.commitFrequencyLength(false);
         }},
        {kMsgFreqZoomIn, true,
         [](M m) {
             if (FFTNav* view = m.views->viewedSpectrum()) view->frequencyZoomIn();
             m.dialog.commitFrequencyLength(false);
         }},
        {kMsgFreqZoomOut, true,
         [](M m) {
             if (FFTNav* view = m.views->viewedSpectrum()) view->frequencyZoomOut();
             m.dialog.commitFrequencyLength(false);
         }},
        {msg::FreqSetRange::kId, true,
         [](M m) {
             // Only the range depends on the payload; the frequency row is committed even when it
             // is empty.
             if (const auto p = m.payload<msg::FreqSetRange>())
                 if (FFTNav* view = m.views->viewedSpectrum())
                     view->setFrequencyRange(p->low, p->high);
             m.dialog.commitFrequencyLength(false);
         }},
        {msg::SetViewRange::kId, true,
         [](M m) {
             if (const auto p = m.payload<msg::SetViewRange>()) {
                 const ViewRangeRecord& r = p->range;
                 m.views->setViewRange(r.start, r.end, r.bottom, r.top, true);
             }
         }},
        {kMsgRefreshViewFields, true, [](M m) { m.dialog.commitViewLength(false); }},
    };
    for (const MessageHandler& h : kHandlers)
        if (h.id == id) return &h;
    return nullptr;
}

intptr_t PropDialog::onMessage(unsigned id, intptr_t w, intptr_t l) {
    const MessageHandler* h = messageHandler(id);
    // An unknown id and a message that needs the views before they exist both get 0, the same
    // answer a completed act gives, so a sender cannot tell these apart.
    if (!h || (h->needsViews && !coordinator_)) return 0;
    const MessageCall m{*this, coordinator_.get(), w, l};
    // The handler may delete the dialog. The entry is in a static table and m is on this stack, so
    // nothing after the call reads a member.
    if (h->answer) return h->answer(m);
    h->act(m);
    return 0;
}

void PropDialog::onTimer(unsigned timerId) {
    if (timerId != kTimerLive) return;
    // The timer is stopped for the length of the update and set again at the end, so each tick
    // orders the next one. Once the recorder is no longer live, it is simply not set again.
    killWindowTimer(kTimerLive);
    if (!coordinator_ || !coordinator_->recorderState().isLive()) return;
    const QPointer<PropDialog> alive(this);
    // Kept from before the poll, so the View row is rewritten only when the strips have really
    // moved.
    const int64_t start = coordinator_->viewStart(), end = coordinator_->viewEnd();
    coordinator_->pollRecording(true);  // may show a box
    if (!alive) return;
    // The strips follow the recording, and the View row follows them.
    if (coordinator_->viewStart() != start || coordinator_->viewEnd() != end)
        writeViewRow(true, true);
    // Ticks never pile up while an update is slow.
    if (!timerTickWaiting(kTimerLive) && coordinator_->recorderState().isLive())
        setWindowTimer(kTimerLive, trw::kLivePeriodMs);
}

void PropDialog::resizeEvent(QResizeEvent* e) {
    platform::Dialog::resizeEvent(e);
    // Until a file is shown or recorded the window keeps its size: the
    // proposal is replaced by the size it had.
    const bool locked = !coordinator_ || coordinator_->fileState() == trw::kIdle;
    // The first resize has no valid old size and is accepted. resizingBack_ marks the event that
    // the resize below causes: without it that event would look like a new proposal and be turned
    // back in its turn, so it goes on to onSize instead.
    if (locked && !resizingBack_ && e->oldSize().isValid() && e->oldSize() != e->size()) {
        resizingBack_ = true;
        resize(e->oldSize());
        resizingBack_ = false;
        return;
    }
    onSize(e->size().width(), e->size().height());
}

void PropDialog::hideEvent(QHideEvent* e) {
    platform::Dialog::hideEvent(e);
    // Shown again, the window comes back where it was (wherever the user
    // moved it), not centred anew as a dialog shown the first time.
    setAttribute(Qt::WA_Moved, true);
}

// Tries the new client size on copies of the areas and adopts them only if they fit. A size that
// fails leaves areas, strips and controls as they were.
void PropDialog::onSize(int cx, int cy) {
    const double t0 = clockMicros();
    if (coordinator_) {
        platform::Rect wave = waveArea_, spectrum = spectrumArea_;
        // In other states the areas keep their present values and are only checked against the new
        // size.
        const int state = coordinator_->fileState();
        if (state == trw::kViewing || state == trw::kRecording)
            areasFor(QRect(0, 0, cx, cy), splitY_, &wave, &spectrum);
        const bool fits =
            !coordinator_->anyExpanded()
                ? spectrum.bottom + coordinator_->stripsHeight() + 5 <= cy - kControlBand
                : wave.height() >= kMinWaveHeight && spectrum.height() >= kMinSpectrumHeight;
        if (fits && cx >= kMinClientWidth) {
            // waveArea_ has to be stored before layoutControls runs, because the controls are
            // placed from its bottom.
            waveArea_ = wave;
            spectrumArea_ = spectrum;
            coordinator_->arrange(waveArea_, spectrumArea_, true);
            layoutControls(false);
        }
    }
    trace("OnSize Trace Cx: %d Cy: %d  -  Time: %g\n", cx, cy, (clockMicros() - t0) / 1000.0);
}

void PropDialog::showArrowCursor() {
    if (platform::currentCursorKind() != platform::CursorKind::Arrow)
        showCursor(platform::CursorKind::Arrow);
}

// Without a drag it only picks the cursor. During a drag it moves the split by the distance from
// dragY_, tests the result, and either arranges the strips or puts the old values back.
void PropDialog::onMouseMove(const platform::MouseEvent& e) {
    if (!splitterDragging_) {
        if (coordinator_ && coordinator_->splitterHit(e.x, e.y))
            showCursor(platform::CursorKind::SizeNS);
        else
            showArrowCursor();
        return;
    }
    if (e.y == dragY_ || !coordinator_) return;
    const double t0 = clockMicros();
    const platform::Rect oldWave = waveArea_, oldSpectrum = spectrumArea_;
    const int oldSplit = splitY_;
    const QRect c = rect();
    splitY_ += e.y - dragY_;
    spectrumArea_.bottom = c.top() + splitY_;
    waveArea_ = {c.left() + 10, spectrumArea_.bottom + 5, c.right() + 1 - 10,
                 c.bottom() + 1 - kControlBand};
    // In a client 640 high, a split of 170 leaves the strips 545 - 175 = 370 pixels and is
    // accepted, while 230 leaves 310 and is refused. The spectrum's minimum of 140 holds in both
    // alternatives and makes 145 the smallest split.
    const bool fits =
        (waveArea_.height() >= kMinWaveHeight && spectrumArea_.height() >= kMinSpectrumHeight) ||
        (!coordinator_->anyExpanded() && spectrumArea_.height() >= kMinSpectrumHeight &&
         spectrumArea_.bottom + 5 <= waveArea_.bottom - coordinator_->stripsHeight());
    if (fits) {
        coordinator_->arrange(waveArea_, spectrumArea_, false);
        dragY_ = e.y;
    } else {
        // The next move is measured from the last accepted point.
        waveArea_ = oldWave;
        spectrumArea_ = oldSpectrum;
        splitY_ = oldSplit;
    }
    trace("Ridimensionamento in corso: Height: %d  Time: %g\n", splitY_,
          (clockMicros() - t0) / 1000.0);
}

void PropDialog::onLeftDown(const platform::MouseEvent& e) {
    // With every strip collapsed there is no split to move.
    if (!coordinator_ || !coordinator_->splitterHit(e.x, e.y) || !coordinator_->anyExpanded())
        return;
    // Distances are measured from here. The mouse is captured so that the drag goes on, and its
    // release is noticed, outside the window.
    dragY_ = e.y;
    captureMouse();
    splitterDragging_ = true;
    showCursor(platform::CursorKind::SizeNS);
    trace("Inizio Redim interno !!!!!!!!\n");
}

void PropDialog::onLeftUp(const platform::MouseEvent&) {
    if (splitterDragging_) {
        splitterDragging_ = false;
        releaseCapture();
        trace("Fine Redim interno !!!!!!!!\n");
    }
    showArrowCursor();
}

// Reads the stored values of the three lists, not their rows. Their order in the returned braces
// must follow the fields of AnalysisSettings.
PropDialog::AnalysisSettings PropDialog::analysisSettings() const {
    auto data = [&](int id) {
        return int(platform::comboSelectedData(controlAs<QComboBox>(id), 0));
    };
    return {data(kWindowCombo), data(kFftSizeCombo), data(kOverlapCombo)};
}

bool PropDialog::appendChecked() const {
    return isChecked(kAppendData);
}

// A value that is not in its list selects that list's first row, so an unknown FFT size becomes
// 64.
void PropDialog::restoreSettings(int window, int fftSize, int overlapPercent, bool append) {
    selectData(controlAs<QComboBox>(kWindowCombo), window);
    selectData(controlAs<QComboBox>(kFftSizeCombo), fftSize);
    selectData(controlAs<QComboBox>(kOverlapCombo), overlapPercent);
    setChecked(kAppendData, append);
}

// The reverse of updateInputFormat: sets the controls from a format without sending anything to
// the host itself. The play buffer flag is tested first, then vector, then scalar, so the first of
// them that is set decides the kind.
void PropDialog::restorePinControls(const PinBuffer& format) {
    auto* kind = controlAs<QComboBox>(kPinKindCombo);
    auto* type = controlAs<QComboBox>(kSampleTypeCombo);
    if (format.flags & kPinPlayBuffer) {
        selectData(kind, kPinPlayBuffer);
        platform::comboSelect(type, 0);
        enableControl(kSampleTypeCombo, false);
        enableControl(kVectorLength, false);
        return;
    }
    if (format.flags & kPinVector) {
        enableControl(kSampleTypeCombo, true);
        selectData(kind, kPinVector);
        enableControl(kVectorLength, true);
        setControlText(kVectorLength, std::to_string(format.length));
    } else if (format.flags & kPinScalar) {
        enableControl(kSampleTypeCombo, true);
        selectData(kind, kPinScalar);
        enableControl(kVectorLength, false);
    }
    // In the list's order, a later match overriding an earlier one.
    for (const Item& t : kSampleTypes)
        if (format.flags & t.data) selectData(type, t.data);
}

// Each phase touches only the controls it names and leaves the others as the phase before left
// them. kStoppedAfterRecording, for instance, does not mention the analysis lists, because
// kBeganRecording has already enabled them.
void PropDialog::setRecordingControls(RunPhase phase) {
    auto analysis = [&](bool on) {
        enableControl(kWindowCombo, on);
        enableControl(kFftSizeCombo, on);
        enableControl(kOverlapCombo, on);
    };
    switch (phase) {
        case RunPhase::kHostStarted:
            enableControl(kAppendData, false);
            enableControl(kSaveFile, false);
            enableControl(kLogScale, false);
            analysis(false);
            break;
        case RunPhase::kBeganWithoutInputs:
            enableControl(kAppendData, false);
            enableControl(kSaveFile, false);
            analysis(false);
            break;
        case RunPhase::kBeganRecording:
            enableControl(kAppendData, false);
            enableControl(kSaveFile, false);
            enableControl(kLogScale, false);
            analysis(true);
            break;
        case RunPhase::kStoppedAfterRecording:
            enableControl(kAppendData, true);
            enableControl(kLogScale, true);
            enableControl(kSaveFile, true);
            break;
        case RunPhase::kStoppedWithoutCoordinator:
            enableControl(kAppendData, true);
            enableControl(kLogScale, true);
            break;
        case RunPhase::kStoppedIdle:
            enableControl(kAppendData, true);
            enableControl(kLogScale, true);
            enableControl(kSaveFile, true);
            analysis(true);
            break;
        case RunPhase::kOpenedByHost:
            enableControl(kAddFile, true);
            break;
    }
}

// Posted rather than called, so the start runs later from the message queue through onMessage and
// not inside the caller.
void PropDialog::requestStart() {
    postMessage(kMsgStartRecording, 0, 0);
}

// A request can wait in two places, in the timer while a modal step runs or as a message still in
// the queue, so both are cleared.
void PropDialog::dropStartRequest() {
    startWait_->stop();
    removeMessages(kMsgStartRecording, 1);
}

bool PropDialog::runsModalStep() const {
    // A dialog, box or menu is a window of its own: its owners are followed
    // past the window boundary.
    for (const QWidget* w : {QApplication::activeModalWidget(), QApplication::activePopupWidget()})
        for (; w; w = w->parentWidget())
            if (w == this) return true;
    // A dialog whose loop has ended while its worker has not.
    return platform::dialogRunsWithin(this);
}

// Starts through the owner, or arms the 20 ms timer and asks again while a modal step runs.
// Starting a running timer only restarts it, so several requests made during one step share a
// single wait.
void PropDialog::startWhenNoModalStep() {
    if (runsModalStep()) {
        startWait_->start();
        return;
    }
    if (owner_) owner_->startRequested();
}

}  // namespace trw
