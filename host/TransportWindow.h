// trhost's own window while it shows the plug-in's editor: what the host
// feeds (source, inputs, rate, block, pin format), Record and Stop with the
// elapsed time and a level meter per input, the editor, and the project
// (Open, Save, Save As, recent projects).
//
// Keys: Space records and stops, Ctrl+O opens a project or a sound file,
// Ctrl+S saves the project, Ctrl+Shift+S saves it under another name.
//
// Open… takes a project or a sound file (a filter for each): a file that
// starts as a project does, or is named .trh, opens as the project; any
// other goes to the plug-in, which shows it in the editor or says why not.
// The recent list holds both and opens each the same way.
//
// Play, Stop and Loop play the file the editor shows (host/Playback.h):
// the selection, else from the cursor to the end; Loop repeats a selection
// until stopped. Space, here and in the editor, stops a take while
// recording, stops the play while playing, plays when the editor shows a
// file, and else records. A take started stops the play first.
//
// Record records into the "Record to" file. Its default is take.wav in the
// current folder, or take-2.wav, take-3.wav ... when that exists; after a
// take it moves on to the next free name. A file that already holds data is
// recorded over only when the user says so.
//
// A project opened from this window restores everything it holds; options
// named on the command line win only over the project given with --project.
// Before another project is opened the one in use is written, as at exit;
// opening the one in use again goes back to what it holds.
// A meter shows each input's peak since the last tick in dBFS, past 0 dB
// too; an input that reached full scale during the take is marked clipped
// (the mark stays until the next take), and after Stop the meters fall back
// to their floor.
//
// The source list offers the generated tone, JACK and the ALSA default
// device (those trhost is built with), and the source the host started
// with; a source chosen there is checked as the command line's would be
// (the JACK server's rate, the ALSA device's parameters) and refused with
// a warning when it cannot record, the host keeping the one it had.
//
// The window stays above the editor while the editor is shown (it is the
// editor's transient), so it can always be reached; it follows the host's
// input count when the plug-in changes it. Closing it while recording stops
// the recording first, so the take is complete; the plug-in is then closed
// with it (Host::closePlugIn) rather than left to open the take for
// viewing, which nobody would see.
//
// Owner: trhost's main (or a test); the Host outlives the window.
// Threads: the Qt thread only.
#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/HostOptions.h"

class Host;
class QComboBox;
class Playback;
class QLabel;
class QShortcut;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;
class QToolButton;
class QVBoxLayout;

// What the window needs of one recording through the plug-in (the
// recording session's operations).
class TransportRecording {
public:
    virtual ~TransportRecording() = default;
    virtual bool start(std::string* error) = 0;
    virtual bool running() const = 0;
    // The source or the time ran out: the window stops the take.
    virtual bool sourceEnded() const = 0;
    virtual bool stop(std::string* error) = 0;
    // As stop(), when trhost ends with the window: the take need not be
    // shown again.
    virtual bool stopClosing(std::string* error) { return stop(error); }
    virtual int inputs() const = 0;
    virtual double elapsedSeconds() const = 0;
    // Peak since the last call as a fraction of the pin type's full scale,
    // not held at 1: a value past full scale reads above 1.
    virtual double takeLevel(int input) = 0;
    // Deliveries a live source lost to a full ring during the take.
    virtual int64_t overruns() const { return 0; }
    // Why the source ended the take by itself when that was no normal end
    // (the JACK server went away); after stop().
    virtual std::string endReason() const { return {}; }
};

// Makes the recording of one take; options name the file (recordPath) and
// carry the host's current settings.
using RecordingFactory =
    std::function<std::unique_ptr<TransportRecording>(Host&, const HostOptions&)>;

// Takes through the recording session (host/RecordingSession.h): trhost's
// own recordings.
RecordingFactory sessionRecordings();

class TransportWindow : public QWidget {
public:
    // The questions the window asks; tests answer them in-process. Empty
    // functions use Qt's file dialogs and message boxes.
    struct Prompts {
        // A file to open or to save; empty when cancelled.
        std::function<QString(QWidget*, const QString&caption, const QString&start,
                              const QString&filter)>
            openFile, saveFile;
        // A Yes/No question; true for Yes.
        std::function<bool(QWidget*, const QString& text)> confirm;
        // A problem the user must see.
        std::function<void(QWidget*, const QString& text)> warn;
    };

    // options: the command line's (--seconds and --fast when named there
    // apply to every take); projectPath: the project in use, "" for none.
    TransportWindow(Host& host, const HostOptions& options, const std::string& projectPath,
                    RecordingFactory recordings, Prompts prompts = {});
    ~TransportWindow() override;

    // The commands of the buttons and keys.
    bool record();
    bool stop();
    void toggleRecording();
    void showEditor();
    // Asks for a project or a sound file and opens it (openAny).
    bool openFile();
    // A project or a sound file, as openKindOf tells them apart.
    bool openAny(const QString& path);
    bool openProject(const QString& path);
    // Shows a sound file in the editor; a refusal is told with the plug-in's
    // reason.
    bool openSoundFile(const QString& path);
    enum class OpenKind { kProject, kSoundFile };
    // A file that starts with the project magic, or a name ending in .trh
    // (a new project among them), is a project; anything else a sound file.
    static OpenKind openKindOf(const QString& path);
    bool saveProject();
    bool saveProjectAs();
    // The source list's choice ("tone", "jack", "alsa", "alsa:hw:1", ...);
    // false with a warning when the source cannot record.
    bool chooseSource(const QString& text);
    // Playback of the shown file.
    bool play();
    void stopPlaying();
    void setLoop(bool on);
    bool playing() const;
    // Space's command, in this window and in the editor.
    void spaceCommand();
    Playback* playback() const { return playback_.get(); }

    bool recording() const;
    const std::string& projectPath() const { return projectPath_; }
    QString recordTarget() const;
    void setRecordTarget(const QString& path);
    // The projects and sound files opened last, the latest first.
    QStringList recentProjects() const;
    // The shown settings, from the host as it is now.
    void refresh();
    // Called after the window was closed (trhost quits then).
    void setOnClosed(std::function<void()> f) { onClosed_ = std::move(f); }

    // The first free name of path's pattern: NAME.EXT, NAME-2.EXT, ...
    static QString nextFreeName(const QString& path);
    // The key under which QSettings keeps the recent files.
    static constexpr const char* kRecentKey = "recentProjects";
    static constexpr int kRecentCount = 8;

protected:
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void build();
    // Stop's work; closing: the window is closing and trhost ends (the
    // take is not shown again).
    bool endTake(bool closing);
    void updateTitle();
    void updateButtons();
    void rebuildMeters(int count);
    // Shows a level (a fraction of full scale, 0: silence) on meter i.
    void showLevel(size_t i, double level);
    void tick();
    void rememberRecent(const std::string& path);
    void rebuildRecentMenu();
    void keepAboveEditor(bool editorShown);
    bool writeProject(const std::string& path);
    void warn(const QString& text);
    bool ask(const QString& text);
    QString chooseFile(bool save, const QString& caption, const QString& start,
                       const QString& filter);

    Host& host_;
    HostOptions options_;
    std::string projectPath_;
    RecordingFactory recordings_;
    Prompts prompts_;
    std::unique_ptr<TransportRecording> take_;
    std::function<void()> onClosed_;
    bool placed_ = false;
    bool remapWithEditor_ = false;  // the editor was hidden while this window showed
    bool activateEditorWhenMapped_ = false;

    QComboBox* source_ = nullptr;
    QStringList otherSources_;  // sources shown that are not among the offered ones
    QLabel* inputs_ = nullptr;
    QLabel* rate_ = nullptr;
    QLabel* block_ = nullptr;
    QLabel* pins_ = nullptr;
    QLineEdit* target_ = nullptr;
    QPushButton* chooseTarget_ = nullptr;
    QPushButton* record_ = nullptr;
    QPushButton* stop_ = nullptr;
    QLabel* elapsed_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* editor_ = nullptr;
    QPushButton* open_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* saveAs_ = nullptr;
    QToolButton* recent_ = nullptr;
    QVBoxLayout* meterBox_ = nullptr;
    std::vector<QProgressBar*> meters_;
    std::vector<bool> clipped_;  // per meter: full scale reached in this take
    QTimer* timer_ = nullptr;

    // Playback.
    void buildPlayRow(QVBoxLayout* top);
    void showPlayState();
    std::unique_ptr<Playback> playback_;
    QPushButton* play_ = nullptr;
    QPushButton* playStop_ = nullptr;
    QPushButton* loop_ = nullptr;
    QLabel* playState_ = nullptr;
    QShortcut* editorSpace_ = nullptr;  // a child of the editor: see editorSpaceOwner_
    QPointer<QWidget> editorSpaceOwner_;
};
