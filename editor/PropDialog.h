// The plug-in's editor window, built from dialog template kDialogEditor: the
// recording controls, the analysis settings, the position fields and the
// area in which the coordinator places the views.
//
// Owner: the PlugIn that contains it; it owns its WaveManager.
// Threads: the Qt event loop's thread.
//
// Modal steps (the loading and scanning dialogs, boxes, file dialogs) run
// nested loops in which the host may delete the plug-in. destroy() then
// first deletes the dialogs still running (a progress dialog stops and
// joins its worker), then tears the coordinator down. Every frame that ran
// such a loop checks a QPointer to the editor (or its own token) when the
// loop returns, and returns at once when it is gone; the calls below that
// may run one say so.
#pragma once

#include <QList>
#include <QUrl>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "abi/VXEffect.h"
#include "platform/Dialog.h"
#include "recording/SampleFormat.h"
#include "resources/MessagePayloads.h"
#include "support/Geometry.h"

class QDragEnterEvent;
class QDropEvent;
class QKeyEvent;
class QTimer;

namespace trw {

class EditorOwner;
class WaveManager;

// The printf format a frequency row is written in, from the text of the
// field committed: its decimals, at least two.
std::string frequencyFormat(const std::string& typed);

class PropDialog : public platform::Dialog {
public:
    explicit PropDialog(EditorOwner* owner);
    ~PropDialog() override;

    // Creates the modeless window without a parent, hidden, and initialises it.
    bool create();
    // Ends the modal dialogs still running, then tears the coordinator
    // down; the window goes with the object.
    void destroy();

    EditorOwner* owner() const { return owner_; }
    WaveManager* coordinator() const { return coordinator_.get(); }

    // Sets the file title label to the name of path without its folder.
    void showFileTitle(const std::string& path);
    // Runs a modal step: the parent window is disabled and the host told
    // (kOpModal) for its duration. False when the host deleted the
    // plug-in during the step (nothing more is sent to it then).
    bool modalStep(const std::function<void()>& step);

    // The position fields' commits; with apply false they only rewrite their
    // row from the coordinator.
    void commitViewStart(bool apply);
    void commitViewStop(bool apply);
    void commitViewLength(bool apply);
    void commitSelectionStart(bool apply);
    void commitSelectionStop(bool apply);
    void commitSelectionLength(bool apply);
    void commitFrequencyStart(bool apply);
    void commitFrequencyStop(bool apply);
    void commitFrequencyLength(bool apply);
    // Redraws the dialog now and rewrites the View, Selection and Frequency
    // rows; the Selection row may start an automatic scan. False when the
    // host deleted the plug-in during it.
    bool refreshFields();

    // Sends the pin format of the kind and type controls to the host.
    void updateInputFormat();

    // The analysis lists' item values (overlap in percent).
    struct AnalysisSettings {
        int window;
        int fftSize;
        int overlapPercent;
        double overlap() const { return overlapPercent / 100.0; }
    };
    AnalysisSettings analysisSettings() const;
    bool appendChecked() const;
    // Selects in each list the first item of the stored value (item 0 when
    // none has it) and sets the append box.
    void restoreSettings(int window, int fftSize, int overlapPercent, bool append);
    // The pin kind, sample type and length controls from the host's format.
    void restorePinControls(const PinBuffer& format);

    // Which controls a step of the host's run leaves enabled.
    enum class RunPhase {
        kHostStarted,         // start: the recording controls are locked
        kBeganWithoutInputs,  // nothing to record
        kBeganRecording,      // recording, with a coordinator
        kStoppedAfterRecording,
        kStoppedWithoutCoordinator,
        kStoppedIdle,   // the run recorded nothing
        kOpenedByHost,  // the host opened a file by name
    };
    void setRecordingControls(RunPhase phase);
    // The start of recording as a posted message (from the host's thread),
    // and the removal of one still waiting. Beginning a recording closes the
    // file shown, which a modal step of the editor may be working on (a
    // file loading, a scan, a box about it): a start that arrives while one
    // runs waits until it has ended.
    void requestStart();
    void dropStartRequest();
    // True while a modal dialog, box or menu of this editor runs its loop.
    bool runsModalStep() const;

    // Why the plug-in refused the last file asked of it (one line naming
    // it), for a host that asks (editor_messages::kLastRefusal); empty when
    // the file was taken. Line breaks become spaces.
    void setLastRefusal(const std::string& text);
    const std::string& lastRefusal() const { return lastRefusal_; }

    // The file commands (editor/FileCommands.cpp).
    void saveFileCommand();
    void addFileCommand();
    // A file the Save File dialog gave (type: its format code, -1 without
    // an extension, -2 for one of no type), opened as the button opens it:
    // the in-use and channel checks, then shown when the viewer can show
    // it, else prepared for the next recording; with viewOnly a file that
    // cannot be shown is refused in a box naming why. True when it is
    // shown or prepared. May run modal steps (false when the host deleted
    // the plug-in meanwhile).
    bool openChosenFile(std::string path, int type, trw::FileSpec spec, bool viewOnly);
    // A file dropped on the editor: opened as Save File's dialog would open
    // it (its channels, for a headerless file, those the dialog would
    // offer), or refused in a box that says why; nothing while Save File is
    // greyed. True when it is shown.
    bool openDroppedFile(const std::string& path);
    // Whether path is a file to show through the decode cache: a file there
    // of a name of no sample type, or a WAV file its reader does not take
    // that libsndfile decodes.
    bool decodable(const std::string& path, int type, const trw::FileSpec& spec);
    // What was dropped (editor/EditorInput.cpp): one local file is opened;
    // anything else is refused in one line.
    void openDropped(const QList<QUrl>& urls);

    // The window's title: "NAME — TRWriter" for the file shown or recorded,
    // "TRWriter" without one (the template's caption is the dialog's own).
    void updateWindowTitle();
    // True when the file can be opened for reading.
    static bool fileExists(const std::string& path);
    // True = give up; may replace path by the path of a numbered copy. Asks
    // in a box: also true when the host deleted the plug-in meanwhile.
    bool checkFileInUse(std::string& path);
    // False = give up; may empty the file after the user agreed. Asks in a
    // box: also false when the host deleted the plug-in meanwhile.
    bool checkChannelCount(int type, int channels, const std::string& path);
    // The first free numbered name beside path ("take_000.wav"): the full
    // path and the name alone; both empty when path has no extension.
    static void makeCopyName(const std::string& path, std::string* full, std::string* shortName);
    int lastChosenFileType() const { return lastFileType_; }
    int lastChosenChannelCount() const { return lastChannelCount_; }

    const platform::Rect& waveAreaRect() const { return waveArea_; }
    const platform::Rect& spectrumAreaRect() const { return spectrumArea_; }

    // Places every control below the wave area.
    void layoutControls(bool first);
    // The default split: the spectrum area 150 pixels from the top.
    void resetSplit();
    int splitPosition() const { return splitY_; }
    bool draggingSplitter() const { return splitterDragging_; }

protected:
    bool onInitDialog() override;
    void onCommand(int id, int notification) override;
    void onEnter(int focusedId) override;
    void onEscape(int focusedId) override;
    void onOK() override;
    void onCancel() override;
    void onClose() override;
    intptr_t onMessage(unsigned id, intptr_t wParam, intptr_t lParam) override;
    void onTimer(unsigned timerId) override;
    void onMouseMove(const platform::MouseEvent& e) override;
    void onLeftDown(const platform::MouseEvent& e) override;
    void onLeftUp(const platform::MouseEvent& e) override;
    void resizeEvent(QResizeEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    // The editor's keys while the views have the focus (EditorInput.cpp);
    // the fields and other controls keep theirs.
    void keyPressEvent(QKeyEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    // The size handling: new areas for the views when they fit.
    void onSize(int cx, int cy);
    // The two areas for a client rectangle and a split.
    void areasFor(const QRect& client, int split, platform::Rect* wave,
                  platform::Rect* spectrum) const;
    void showArrowCursor();
    // A position field's lost focus or Enter; false for other controls.
    bool fieldLostFocus(int id);
    // Escape in a position field: the field shows again what it showed
    // last; false for other controls.
    bool restoreField(int id);
    bool commitField(int id, bool apply);
    void analysisCommand(int id);
    void writeViewRow(bool start, bool stop);
    void writeSelectionRow();
    void writeFrequencyRow(const std::string& format);
    // Writes a position field; the text is the one Escape puts back.
    void showField(int id, const std::string& text);
    // The start of recording, now or once no modal step runs.
    void startWhenNoModalStep();
    // True when the keyboard focus is on a view (a strip or the spectrum)
    // or on no control.
    bool viewsHaveFocus() const;
    // One of the editor's keys; false for a key it leaves to the dialog.
    bool viewKey(const QKeyEvent& e);
    // The private messages the dialog takes, from a table; null for others.
    struct MessageCall;
    struct MessageHandler;
    static const MessageHandler* messageHandler(unsigned id);

    std::unique_ptr<WaveManager> coordinator_;
    EditorOwner* owner_;
    std::string lastRefusal_;
    std::map<int, std::string> fieldTexts_;  // what each position field showed last
    bool closeRequested_ = false;
    int lastFileType_ = -1;
    int lastChannelCount_ = -1;
    platform::Rect waveArea_;
    platform::Rect spectrumArea_;
    int splitY_ = 0;
    bool splitterDragging_ = false;
    int dragY_ = 0;
    bool resizingBack_ = false;
    QTimer* startWait_;  // asks again while a start waits for a modal step
};

}  // namespace trw
