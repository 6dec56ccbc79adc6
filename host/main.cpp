// trhost: the substitute host. Loads the plug-in, answers its requests,
// shows its editor or writes a picture of it.
#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>
#include <cstdlib>

#include "host/Host.h"
#include "host/HostOptions.h"
#include "host/Recording.h"

namespace {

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

}  // namespace

int main(int argc, char** argv) {
    HostOptions options;
    std::string error;
    if (!parseHostOptions(argc, argv, &options, &error)) {
        std::fprintf(stderr, "trhost: %s\n%s", error.c_str(), hostUsage().c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(hostUsage().c_str(), stdout);
        return 0;
    }
    if (!haveDisplay() && !std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);

    QApplication app(argc, argv);
    Host host(options);
    if (!host.readProject(&error) || !host.load(&error)) {
        std::fprintf(stderr, "trhost: %s\n", error.c_str());
        return 1;
    }
    VXEffect* effect = host.effect();
    if (!options.recordPath.empty()) {
        // With a display the editor shows the take while it is recorded and
        // stays up until its close box is clicked.
        const bool interactive = options.screenshotPath.empty() &&
                                 QGuiApplication::platformName() != "offscreen" && host.editor();
        if (interactive) host.editor()->show();
        int rc = runRecording(host, options);
        if (rc == 0 && !options.screenshotPath.empty() && host.editor())
            rc = writeScreenshot(host.editor(), options.screenshotPath) ? 0 : 1;
        if (interactive && host.editor()->isVisible()) {
            EditorWatcher watcher;
            host.editor()->installEventFilter(&watcher);
            app.exec();
            host.editor()->removeEventFilter(&watcher);
        }
        std::string projectError;
        if (!options.projectPath.empty()) {
            host.saveSettings();
            if (!host.writeProject(&projectError)) {
                std::fprintf(stderr, "trhost: %s\n", projectError.c_str());
                rc = rc ? rc : 1;
            }
        }
        return rc;
    }
    host.loadSettings();
    if (!options.openPath.empty() && !effect->openFile(0, options.openPath.c_str(), 0))
        std::fprintf(stderr, "trhost: the plug-in did not open %s\n", options.openPath.c_str());

    QWidget* editor = host.editor();
    if (!editor) {
        std::fprintf(stderr, "trhost: the plug-in has no editor window\n");
        return 1;
    }

    int rc = 0;
    if (!options.screenshotPath.empty()) {
        rc = writeScreenshot(editor, options.screenshotPath) ? 0 : 1;
    } else {
        QWidget hostWindow;
        hostWindow.setWindowTitle("trhost");
        auto* layout = new QVBoxLayout(&hostWindow);
        layout->addWidget(new QLabel(QString("Plug-in: %1\nInputs: %2   Rate: %3 Hz")
                                         .arg(QString::fromStdString(host.pluginName()))
                                         .arg(options.inputs)
                                         .arg(options.sampleRate)));
        host.setHostWindow(&hostWindow);
        hostWindow.show();
        EditorWatcher watcher;
        editor->installEventFilter(&watcher);
        editor->show();
        app.exec();
        editor->removeEventFilter(&watcher);
        host.setHostWindow(nullptr);
    }

    if (!options.projectPath.empty()) {
        host.saveSettings();
        if (!host.writeProject(&error)) {
            std::fprintf(stderr, "trhost: %s\n", error.c_str());
            rc = 1;
        }
    }
    return rc;
}
