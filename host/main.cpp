// trhost: the substitute host. Loads the plug-in, answers its requests,
// shows its editor or writes a picture of it.
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "abi/EditorMessages.h"
#include "host/CacheCommand.h"
#include "host/FileInfo.h"
#include "host/Host.h"
#include "host/HostOptions.h"
#include "host/InputSource.h"
#include "host/Playback.h"
#include "host/Project.h"
#include "host/Recording.h"
#include "host/RecordingChecks.h"
#include "host/SpectrogramExport.h"
#include "host/SpectrumExport.h"
#include "host/StatsExport.h"
#include "host/StopSignals.h"
#include "host/TransportWindow.h"
#include "platform/WindowMessage.h"
#include "plugin/SettingsStream.h"
#include "recording/SampleFormat.h"
#include "support/FileAccess.h"

namespace {

// The longest name the plug-in's file dialogs take.
constexpr size_t kMaxDialogName = 254;

bool haveDisplay() {
    const char* d = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return (d && *d) || (w && *w);
}

bool writeScreenshot(QWidget* editor, const std::string& path) {
    editor->show();
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    QImage image = editor->grab().toImage();
    if (image.isNull() || !image.save(QString::fromStdString(path), "PNG")) {
        std::fprintf(stderr, "trhost: cannot write %s\n", path.c_str());
        return false;
    }
    std::fprintf(stderr, "trhost: wrote %s (%dx%d)\n", path.c_str(), image.width(), image.height());
    return true;
}

// Quits the event loop when the editor is hidden by its close box.
class EditorWatcher : public QObject {
public:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Hide) QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        return QObject::eventFilter(o, e);
    }
};

// Why a file given to --open cannot be opened at all (missing, unreadable,
// a folder, a FIFO); empty when it can. Never blocks on a FIFO.
std::string unopenable(const std::string& path) {
    trw::FileStatus status;
    const int fd = trw::openRegular(path, trw::OpenMode::kRead, false, &status);
    if (fd < 0) return trw::describeFileStatus(status, path);
    ::close(fd);
    return {};
}

// What the core can tell about a regular file the plug-in would not show;
// empty when it sees nothing wrong.
std::string knownProblem(const std::string& path) {
    const int format = trw::formatFromName(path);
    if (format < 1) return "the extension must be one of .wav .raw .sq .i08 .i16 .i32 .f32 .f64";
    trw::FileStatus status;
    FILE* f = trw::openRegularStream(path, trw::OpenMode::kRead, false, &status);
    if (!f) return trw::describeFileStatus(status, path);
    const int64_t length = trw::fileLength(f);
    std::string why;
    if (format == trw::kFormatWav) {
        trw::WavInfo info{};
        if (trw::readWavHeader(f, &info) != 1)
            why = "not a readable WAV file";
        else if (int64_t(info.dataOffset) >= length || info.dataSize == 0)
            why = "its \"data\" chunk holds no samples";
        else if (info.channels == 0 || info.blockAlign == 0)
            why = "its header names no channels";
    } else if (length == 0) {
        why = "it is empty";
    }
    std::fclose(f);
    return why;
}

// Asks the editor for --view and --select, as its strips ask for a time
// range and a selection; false, with one line, when it takes neither.
bool showRange(const Host& host, QWidget* editor, const HostOptions& o) {
    auto send = [&](unsigned id, int64_t a, int64_t b) {
        return platform::sendWindowMessage(editor, id, intptr_t(a), intptr_t(b)) != 0;
    };
    if (o.viewStart >= 0 && !send(editor_messages::kSetTimeRange, o.viewStart, o.viewEnd)) {
        std::fprintf(stderr,
                     "trhost: --view %lld:%lld refused: a view spans at least 25 frames, all "
                     "within the file\n",
                     static_cast<long long>(o.viewStart), static_cast<long long>(o.viewEnd));
        return false;
    }
    if (o.selectStart >= 0 && !send(editor_messages::kSetSelection, o.selectStart, o.selectEnd)) {
        std::fprintf(stderr,
                     "trhost: --select %lld:%lld refused: a selection lies within the file\n",
                     static_cast<long long>(o.selectStart), static_cast<long long>(o.selectEnd));
        return false;
    }
    if (o.scan && !send(editor_messages::kScan, o.selectStart, o.selectEnd)) {
        if (const std::string why = host.lastRefusal(); !why.empty()) {
            std::fprintf(stderr, "trhost: --scan of frames %lld:%lld failed: %s\n",
                         static_cast<long long>(o.selectStart), static_cast<long long>(o.selectEnd),
                         why.c_str());
            return false;
        }
        std::fprintf(stderr,
                     "trhost: --scan of frames %lld:%lld did not run: a scan needs a selection of "
                     "two frames or more\n",
                     static_cast<long long>(o.selectStart), static_cast<long long>(o.selectEnd));
        return false;
    }
    return true;
}

// Checks --open and --channels before anything is loaded; prints one line
// and returns the exit code when they cannot work, 0 when they can.
int checkOpen(const HostOptions& o) {
    if (o.channels > 0 && o.openPath.empty()) {
        std::fprintf(stderr, "trhost: --channels needs --open (see trhost --help)\n");
        return 2;
    }
    if (o.openPath.empty()) return 0;
    const std::string why = unopenable(o.openPath);
    if (!why.empty()) {
        std::fprintf(stderr, "trhost: %s\n", why.c_str());
        return 1;
    }
    if (o.channels == 0) return 0;
    const std::string& path = o.openPath;
    const int format = trw::formatFromName(path);
    if (format == trw::kFormatWav) {
        std::fprintf(stderr, "trhost: --channels is for headerless files; %s names its own\n",
                     path.c_str());
        return 2;
    }
    // The path travels in an answers entry, which ':' and ',' split.
    if (path.find_first_of(":,") != std::string::npos) {
        std::fprintf(stderr,
                     "trhost: --channels cannot open %s: the path holds ':' or ',', which the "
                     "Save File answer cannot carry\n",
                     path.c_str());
        return 2;
    }
    if (path.size() > kMaxDialogName) {
        std::fprintf(stderr,
                     "trhost: --channels cannot open %s: the file dialog takes %zu "
                     "characters at most\n",
                     path.c_str(), kMaxDialogName);
        return 2;
    }
    // Save File would prepare a recording into a file it cannot show.
    if (const std::string problem = knownProblem(path); !problem.empty()) {
        std::fprintf(stderr, "trhost: %s: not a usable sample file (%s)\n", path.c_str(),
                     problem.c_str());
        return 1;
    }
    return 0;
}

// Opens the headerless file the way a user gives its channel count: the
// editor's Save File button, its dialog answered with the path, the file
// type and the channel count. False with a line printed when it failed.
bool openThroughSaveFile(Host& host, const HostOptions& o) {
    QWidget* editor = host.editor();
    auto* button =
        editor ? editor->findChild<QPushButton*>(QString::number(editor_controls::kSaveFile))
               : nullptr;
    if (!button || !button->isEnabled()) {
        std::fprintf(stderr, "trhost: cannot open %s: the editor's Save File button is %s\n",
                     o.openPath.c_str(), button ? "disabled" : "missing");
        return false;
    }
    const int requestsBefore = host.inputRequests();
    button->click();
    host.saveSettings();
    const std::vector<uint8_t>& s = host.settings();
    const size_t n = std::min(s.size(), settings_stream::kPathBytes);
    const std::string shown(reinterpret_cast<const char*>(s.data()),
                            strnlen(reinterpret_cast<const char*>(s.data()), n));
    if (shown != o.openPath || host.inputCount() != o.channels) {
        std::fprintf(stderr,
                     "trhost: the plug-in did not open %s as %d channels through Save File (it "
                     "shows %s with %d input pins)\n",
                     o.openPath.c_str(), o.channels, shown.empty() ? "nothing" : shown.c_str(),
                     host.inputCount());
        return false;
    }
    std::string asked;
    if (host.inputRequests() != requestsBefore)
        asked =
            " (the plug-in asked for " + std::to_string(host.lastInputRequest()) + " input pins)";
    std::fprintf(stderr, "trhost: opened %s as %d channels at %d Hz%s\n", o.openPath.c_str(),
                 o.channels, o.sampleRate, asked.c_str());
    return true;
}

// Gives the plug-in trhost's own answer to the Save File dialog: the host's
// answers are used before the user's TRWRITER_ANSWERS and print nothing.
void answerSaveFile(const HostOptions& o) {
    const int format = trw::formatFromName(o.openPath);
    const std::string answers =
        "save:" + o.openPath + ":" + std::to_string(format) + ":" + std::to_string(o.channels);
    setenv("TRWRITER_HOST_ANSWERS", answers.c_str(), 1);
}

// --play: plays what the editor shows (the --select range, else from its
// cursor, frame 0, to the end) and waits for the play's end; with a display
// the editor shows the play line. Ctrl+C, SIGTERM or closing the editor
// stop it.
int playToTheEnd(QWidget* editor, const HostOptions& o) {
    PlaybackOptions po;
    po.output.connect = o.playConnect;
    po.output.alsaDevice = o.playDevice;
    po.channels = o.playChannels;
    Playback playback(po);
    if (QGuiApplication::platformName() != "offscreen") editor->show();
    std::string error;
    if (!playback.play(editor, &error)) {
        std::fprintf(stderr, "trhost: %s\n", error.c_str());
        return 1;
    }
    QEventLoop loop;
    playback.setOnEnded([&] { loop.quit(); });
    EditorWatcher watcher;
    if (editor->isVisible()) editor->installEventFilter(&watcher);
    stopsignals::setAction([&](int) { loop.quit(); });
    if (playback.playing()) loop.exec();
    stopsignals::setAction(nullptr);
    editor->removeEventFilter(&watcher);
    const bool ended = !playback.playing();
    playback.stop();
    std::fprintf(stderr, "trhost: %s%s\n", playback.summary().c_str(), ended ? "" : " (stopped)");
    return playback.failure().empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // trhost spectrum ...: the core's scan alone, without plug-in or window.
    if (argc > 1 && std::strcmp(argv[1], "spectrum") == 0)
        return runSpectrumExport(argc - 2, argv + 2);
    // trhost stats FILE ...: the figures of a range, by the core alone.
    if (argc > 1 && std::strcmp(argv[1], "stats") == 0) return runStatsExport(argc - 2, argv + 2);
    // trhost spectrogram ...: the core's spectrogram alone, as a picture or CSV.
    if (argc > 1 && std::strcmp(argv[1], "spectrogram") == 0)
        return runSpectrogramExport(argc - 2, argv + 2);
    // trhost info FILE: what a sample file holds, read by the core alone.
    if (argc > 1 && std::strcmp(argv[1], "info") == 0) return runFileInfo(argc - 2, argv + 2);
    // trhost cache ...: the decode cache's entries and limit.
    if (argc > 1 && std::strcmp(argv[1], "cache") == 0) return runCacheCommand(argc - 2, argv + 2);
    HostOptions options;
    std::string error;
    if (!parseHostOptions(argc, argv, &options, &error)) {
        std::fprintf(stderr, "trhost: %s (see trhost --help)\n", error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(hostUsage().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("trhost %s\n", hostVersion());
        return 0;
    }
    if (options.scan && options.selectStart < 0) {
        std::fprintf(stderr, "trhost: --scan needs --select START:END (see trhost --help)\n");
        return 2;
    }
    if (options.keepOpen && options.recordPath.empty()) {
        std::fprintf(stderr, "trhost: --keep-open needs --record (see trhost --help)\n");
        return 2;
    }
    if (options.play && options.openPath.empty()) {
        std::fprintf(stderr, "trhost: --play needs --open (see trhost --help)\n");
        return 2;
    }
    if (options.play && (!options.recordPath.empty() || !options.screenshotPath.empty())) {
        std::fprintf(stderr, "trhost: --play goes with neither --record nor --screenshot\n");
        return 2;
    }
    if ((options.viewStart >= 0 || options.selectStart >= 0) && options.openPath.empty()) {
        std::fprintf(stderr, "trhost: %s needs --open (see trhost --help)\n",
                     options.viewStart >= 0 ? "--view" : "--select");
        return 2;
    }
    // The project's host settings come first: the checks below see them.
    // Options the command line names win over the project's.
    project::Contents stored;
    if (!options.projectPath.empty()) {
        if (!project::read(options.projectPath, &stored, &error)) {
            std::fprintf(stderr, "trhost: %s\n", error.c_str());
            return 1;
        }
        project::apply(stored, &options);
    }
    const bool recording = !options.recordPath.empty();
    // A file or JACK source sets the rate and the inputs the host runs,
    // for --record and for the transport window's takes alike.
    const bool fromSource =
        options.source != HostOptions::Source::kTone || !options.connectPorts.empty();
    if (recording || (fromSource && options.screenshotPath.empty())) {
        int sourceRc = 0;
        if (!resolveSource(&options, &error, &sourceRc)) {
            std::fprintf(stderr, "trhost: %s\n", error.c_str());
            return sourceRc;
        }
    }
    if (recording) {
        if (const int rc = checkRecording(options)) return rc;
    } else if (const int rc = checkOpen(options)) {
        return rc;
    }
    // The host's own answers are trhost's alone: none come from outside.
    unsetenv("TRWRITER_HOST_ANSWERS");
    if (!recording && options.channels > 0) answerSaveFile(options);
    if (!haveDisplay() && !std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);

    // Qt sees none of trhost's options (it would take -plugin as its own).
    static int qtArgc = 1;
    static char* qtArgv[] = {argv[0], nullptr};
    QApplication app(qtArgc, qtArgv);
    // The names the transport window's recent projects are kept under.
    QCoreApplication::setOrganizationName("TRWriter");
    QCoreApplication::setApplicationName("trhost");
    stopsignals::install();
    Host host(options);
    host.setSettings(stored.settings);
    if (!host.load(&error)) {
        std::fprintf(stderr, "trhost: %s\n", error.c_str());
        return 1;
    }
    VXEffect* effect = host.effect();
    if (recording) {
        // With a display the editor shows the take while it is recorded;
        // trhost ends with the take, unless --keep-open keeps the editor up
        // until its close box is clicked.
        const bool interactive = options.screenshotPath.empty() &&
                                 QGuiApplication::platformName() != "offscreen" && host.editor();
        // A screenshot shows the editor as it was while recording.
        if (host.editor() && (interactive || !options.screenshotPath.empty()))
            host.editor()->show();
        // Without --keep-open nothing is shown after the take: the plug-in
        // goes with it rather than open the take for viewing first.
        const bool closeAtEnd = interactive && !options.keepOpen;
        // Without a display, no screenshot and no project, the take is shown
        // to no one: the plug-in goes with it as well when the file holds
        // every block (the open would only tell of a failed write).
        const bool unseen =
            !interactive && options.screenshotPath.empty() && options.projectPath.empty();
        int rc = runRecording(host, options, closeAtEnd, unseen);
        // The take is shown now: the editor takes the project's LogScale.
        if (stored.hasHost) project::restoreEditorLogScale(host.editor(), stored.host.logScale);
        if (rc == 0 && !options.screenshotPath.empty() && host.editor())
            rc = writeScreenshot(host.editor(), options.screenshotPath) ? 0 : 1;
        if (interactive && options.keepOpen && host.editor()->isVisible() &&
            !stopsignals::received()) {
            EditorWatcher watcher;
            host.editor()->installEventFilter(&watcher);
            app.exec();
            host.editor()->removeEventFilter(&watcher);
        }
        std::string projectError;
        if (!options.projectPath.empty()) {
            project::Contents contents = project::capture(host);
            // Not shown again: the editor never took the project's LogScale.
            if (!host.effect() && stored.hasHost) contents.host.logScale = stored.host.logScale;
            if (!project::write(options.projectPath, contents, &projectError)) {
                std::fprintf(stderr, "trhost: %s\n", projectError.c_str());
                rc = rc ? rc : 1;
            }
        }
        return rc;
    }
    const int refusalsBefore = host.refusals();
    host.loadSettings();
    if (host.refusals() != refusalsBefore) {
        // The run goes on without the file; the user learns why.
        const std::string why = host.lastRefusal();
        std::fprintf(stderr, "trhost: the plug-in refused the file %s names: %s\n",
                     options.projectPath.c_str(), why.empty() ? "it gave no reason" : why.c_str());
    }
    if (!options.openPath.empty()) {
        if (options.channels > 0) {
            if (!openThroughSaveFile(host, options)) return 1;
        } else if (!effect->openFile(0, options.openPath.c_str(), 0)) {
            // The plug-in says why; one that cannot is named as such.
            std::string why = host.lastRefusal();
            if (why.empty())
                why = options.openPath +
                      ": not shown, and the plug-in gave no reason; TRWRITER_TRACE=1 may tell";
            std::fprintf(stderr, "trhost: %s\n", why.c_str());
            return 1;
        }
    }

    QWidget* editor = host.editor();
    if (!editor) {
        std::fprintf(stderr, "trhost: the plug-in has no editor window\n");
        return 1;
    }
    // After the files are shown: the editor ignores LogScale without one.
    if (stored.hasHost) project::restoreEditorLogScale(editor, stored.host.logScale);
    // A SIGINT or SIGTERM while the files loaded reached no event loop of
    // trhost's (the loading dialog's own took it): trhost ends now, as
    // after any stop.
    const bool stopped = stopsignals::received() != 0;
    if (!stopped && !showRange(host, editor, options)) return 1;

    int rc = 0;
    if (stopped) {
        // Nothing more is shown; the project is kept as at any end.
    } else if (!options.screenshotPath.empty()) {
        rc = writeScreenshot(editor, options.screenshotPath) ? 0 : 1;
    } else if (options.play) {
        rc = playToTheEnd(editor, options);
    } else if (options.editorOnly) {
        // One window: closing the editor (or Ctrl+C) ends trhost.
        EditorWatcher watcher;
        editor->installEventFilter(&watcher);
        // Space plays what the editor shows, and stops it.
        PlaybackOptions po;
        po.output.connect = options.playConnect;
        po.output.alsaDevice = options.playDevice;
        po.channels = options.playChannels;
        Playback playback(po);
        auto* space = new QShortcut(QKeySequence(Qt::Key_Space), editor);
        QObject::connect(space, &QShortcut::activated, &playback, [&] {
            std::string why;
            if (playback.playing())
                playback.stop();
            else if (!playback.play(editor, &why))
                std::fprintf(stderr, "trhost: %s\n", why.c_str());
        });
        stopsignals::setAction([&](int) { editor->hide(); });
        editor->show();
        app.exec();
        stopsignals::setAction(nullptr);
        editor->removeEventFilter(&watcher);
    } else {
        // The transport window is trhost's own; closing it ends trhost (a
        // take in progress is finished first), closing the editor hides it.
        TransportWindow window(host, options, options.projectPath, sessionRecordings());
        app.setQuitOnLastWindowClosed(false);
        window.setOnClosed([&] { QTimer::singleShot(0, qApp, &QCoreApplication::quit); });
        stopsignals::setAction([&](int) { window.close(); });
        // The editor first: the window is mapped as its transient.
        window.showEditor();
        window.show();
        app.exec();
        stopsignals::setAction(nullptr);
        // The project in use may be another one now.
        options.projectPath = window.projectPath();
    }

    if (!options.projectPath.empty()) {
        if (!project::write(options.projectPath, project::capture(host), &error)) {
            std::fprintf(stderr, "trhost: %s\n", error.c_str());
            rc = 1;
        }
    }
    return rc;
}
