// trhost's transport window, headless, with the plug-in loaded in this
// process: what it shows and how it follows the host, Record and Stop,
// Space, the editor, the project's Open and Save with the recent list, and
// closing while recording.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>
#include <QToolButton>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "abi/EditorMessages.h"
#include "host/Host.h"
#include "host/HostOptions.h"
#include "host/InputSource.h"
#include "host/Playback.h"
#include "host/Project.h"
#include "host/TransportWindow.h"
#include "platform/WindowMessage.h"
#include "plugin/SettingsStream.h"
#include "support/Trace.h"
#include "tests/FileFixtures.h"
#include "tests/TestSupport.h"

#ifdef TRHOST_HAVE_ALSA
#include <alsa/asoundlib.h>
#endif

using testing_support::pumpFor;
using testing_support::pumpUntil;
using testing_support::ScopedEnv;
using testing_support::TempDir;

namespace {

// QSettings finds its folder once per process: a folder of the tests' own
// before anything asks.
struct ConfigFolder {
    ConfigFolder() {
        setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
        QCoreApplication::setOrganizationName("TRWriter");
        QCoreApplication::setApplicationName("trhost-test");
    }
    TempDir dir;
};
ConfigFolder& configFolder() {
    static ConfigFolder folder;
    return folder;
}
const bool configured = (configFolder(), true);

// What a fake take was asked; it writes its file at start as a recording
// would, and never feeds the plug-in.
struct TakeLog {
    std::vector<std::string> events;
    HostOptions options;
    std::string startError;  // non-empty: start fails with it
    bool ended = false;      // sourceEnded()
    double peak = 0.1;       // every input's level, unless levels names it
    std::vector<double> levels;
};

class FakeTake : public TransportRecording {
public:
    FakeTake(TakeLog& log, const HostOptions& o) : log_(log) { log_.options = o; }
    bool start(std::string* error) override {
        log_.events.push_back("start");
        if (!log_.startError.empty()) {
            *error = log_.startError;
            return false;
        }
        fixtures::writeWav16(log_.options.recordPath, log_.options.inputs, 8000, 10,
                             [](int, int) { return int16_t(1); });
        running_ = true;
        return true;
    }
    bool running() const override { return running_; }
    bool sourceEnded() const override { return log_.ended; }
    bool stop(std::string*) override {
        log_.events.push_back("stop");
        running_ = false;
        return true;
    }
    int inputs() const override { return log_.options.inputs; }
    double elapsedSeconds() const override { return 1.25; }
    double takeLevel(int input) override {
        return size_t(input) < log_.levels.size() ? log_.levels[size_t(input)] : log_.peak;
    }

private:
    TakeLog& log_;
    bool running_ = false;
};

class TransportWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.path());
        QSettings().clear();
        options_.pluginPath = TRWRITER_PLUGIN_PATH;
        options_.inputs = 2;
        options_.sampleRate = 8000;
        options_.blockFrames = 256;
    }
    void TearDown() override {
        window_.reset();
        if (host_ && host_->editor()) host_->editor()->hide();
        host_.reset();
        std::filesystem::current_path(old_);
    }

    TransportWindow& open(const std::string& projectPath = {}) {
        host_ = std::make_unique<Host>(options_);
        std::string error;
        EXPECT_TRUE(host_->load(&error)) << error;
        TransportWindow::Prompts prompts;
        prompts.openFile = [this](QWidget*, const QString&, const QString&, const QString& filter) {
            filters_.push_back(filter);
            return take(answers_);
        };
        prompts.saveFile = prompts.openFile;
        prompts.confirm = [this](QWidget*, const QString& text) {
            questions_.push_back(text.toStdString());
            return take(answers_) == "yes";
        };
        prompts.warn = [this](QWidget*, const QString& text) {
            warnings_.push_back(text.toStdString());
        };
        window_ = std::make_unique<TransportWindow>(
            *host_, options_, projectPath,
            [this](Host&, const HostOptions& o) { return std::make_unique<FakeTake>(log_, o); },
            prompts);
        window_->show();
        return *window_;
    }
    static QString take(std::vector<QString>& answers) {
        if (answers.empty()) return {};
        QString a = answers.front();
        answers.erase(answers.begin());
        return a;
    }
    template <class T>
    T* child(const char* name) {
        T* w = window_->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QString text(const char* name) {
        if (auto* list = window_->findChild<QComboBox*>(name)) return list->currentText();
        return child<QLabel>(name)->text();
    }
    void click(const char* name) {
        auto* b = child<QAbstractButton>(name);
        ASSERT_TRUE(b->isEnabled()) << name;
        b->click();
    }
    QWidget* editor() { return host_->editor(); }

    TempDir dir_;
    std::filesystem::path old_;
    HostOptions options_;
    std::unique_ptr<Host> host_;
    std::unique_ptr<TransportWindow> window_;
    TakeLog log_;
    std::vector<QString> answers_;
    std::vector<QString> filters_;
    std::vector<std::string> questions_, warnings_;
};

TEST_F(TransportWindowTest, ShowsTheHostsSettingsAndFollowsThePlugInsInputCount) {
    options_.pinFlags = kPinVector | kSampleInt16;
    options_.pinLength = 64;
    options_.source = HostOptions::Source::kTone;
    TransportWindow& w = open();
    EXPECT_EQ(text("source"), "tone");
    EXPECT_EQ(text("inputs"), "2");
    EXPECT_EQ(text("rate"), "8000 Hz");
    EXPECT_EQ(text("block"), "256 frames");
    EXPECT_EQ(text("pinFormat"), "vector:i16:64");
    EXPECT_EQ(w.findChildren<QProgressBar*>().size(), 2);
    EXPECT_EQ(w.windowTitle(), "trhost");

    // The user opens a 4-channel headerless file through the editor's Save
    // File: the plug-in asks the host for 4 input pins.
    const std::string four = dir_.file("four.f32");
    fixtures::writeRaw<float>(four, 4, 300, [](int c, int k) { return float(c) + k * 1e-3f; });
    ScopedEnv answers("TRWRITER_ANSWERS", "save:" + four + ":7:4");
    auto* saveFile = editor()->findChild<QPushButton*>(QString::number(editor_controls::kSaveFile));
    ASSERT_NE(saveFile, nullptr);
    saveFile->click();
    ASSERT_EQ(host_->inputCount(), 4);
    EXPECT_TRUE(pumpUntil([&] { return text("inputs") == "4"; })) << text("inputs").toStdString();
    EXPECT_EQ(w.findChildren<QProgressBar*>().size(), 4);
}

TEST_F(TransportWindowTest, RecordAndStopDriveOneTakeIntoTheChosenFile) {
    TransportWindow& w = open();
    const std::string first = (dir_.path() / "take.wav").string();
    EXPECT_EQ(w.recordTarget().toStdString(), first);
    EXPECT_FALSE(child<QPushButton>("stop")->isEnabled());
    click("record");
    ASSERT_TRUE(w.recording());
    EXPECT_EQ(log_.options.recordPath, first);
    EXPECT_EQ(log_.options.seconds, 0) << "until Stop";
    EXPECT_EQ(log_.options.inputs, 2);
    EXPECT_EQ(log_.options.sampleRate, 8000);
    EXPECT_FALSE(child<QPushButton>("record")->isEnabled());
    EXPECT_FALSE(child<QPushButton>("open")->isEnabled());
    EXPECT_FALSE(child<QLineEdit>("target")->isEnabled());
    // The meters and the time follow the take.
    EXPECT_TRUE(pumpUntil([&] { return child<QProgressBar>("meter1")->value() > 0; }));
    EXPECT_EQ(child<QProgressBar>("meter0")->value(), 400) << "-20 dB of a 60 dB scale";
    EXPECT_EQ(text("elapsed"), "0:01.2");
    click("stop");
    EXPECT_FALSE(w.recording());
    EXPECT_EQ(log_.events, (std::vector<std::string>{"start", "stop"}));
    // The next take goes to a new name; the old one is never reused unasked.
    EXPECT_EQ(w.recordTarget().toStdString(), (dir_.path() / "take-2.wav").string());
    EXPECT_NE(text("status").indexOf("Recorded"), -1) << text("status").toStdString();
}

// The meters show each input's true peak, past full scale too, mark an
// input that reached full scale until the next take, and fall back after
// Stop.
TEST_F(TransportWindowTest, MetersReadTheTruePeakMarkClippingAndFallBackAfterStop) {
    struct Case {
        double level;
        int value;  // of the bar's 600 (-60 to 0 dB)
        const char* text;
        bool clipped;
    } cases[] = {
        {0.0, 0, "In[0]   -inf dB", false},
        {0.1, 400, "In[1]  -20.0 dB", false},
        {0.5, 540, "In[2]   -6.0 dB", false},
        {32766.0 / 32768, 600, "In[3]   -0.0 dB", false},
        {32767.0 / 32768, 600, "In[4]   -0.0 dB  CLIP", true},  // where a source is held
        {1.0, 600, "In[5]    0.0 dB  CLIP", true},
        {100000.75 / 32768, 600, "In[6]   +9.7 dB  CLIP", true},
        {1e-9, 0, "In[7] -180.0 dB", false},
    };
    options_.inputs = 8;
    TransportWindow& w = open();
    for (const Case& c : cases) log_.levels.push_back(c.level);
    ASSERT_TRUE(w.record());
    auto meter = [&](size_t i) {
        return child<QProgressBar>(("meter" + std::to_string(i)).c_str());
    };
    // A bar's colour where the bar is filled: its chunk's middle row.
    auto barColour = [&](size_t i) {
        QProgressBar* m = meter(i);
        m->resize(300, 24);
        const QImage image = m->grab().toImage();
        return QColor(image.pixel(20, image.height() / 2));
    };
    ASSERT_TRUE(pumpUntil([&] { return meter(6)->value() == 600; }));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.text);
        EXPECT_EQ(meter(i)->value(), c.value);
        EXPECT_EQ(meter(i)->text().toStdString(), c.text);
        if (c.value > 0) {
            const QColor colour = barColour(i);
            EXPECT_EQ(colour.red() > 150 && colour.green() < 80 && colour.blue() < 80, c.clipped)
                << colour.name().toStdString();
        }
    }
    // Silence: the levels fall, the marks stay for the take.
    log_.levels.assign(8, 0.0);
    ASSERT_TRUE(pumpUntil([&] { return meter(6)->value() == 0; }));
    EXPECT_EQ(meter(6)->text(), "In[6]   -inf dB  CLIP");
    log_.levels.assign(8, 0.5);
    ASSERT_TRUE(pumpUntil([&] { return meter(0)->value() == 540; }));
    ASSERT_TRUE(w.stop());
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(meter(i)->value(), 0) << "fallen back after Stop";
        EXPECT_EQ(meter(i)->text().endsWith("CLIP"), cases[i].clipped);
    }
    // The next take starts unmarked.
    ASSERT_TRUE(w.record());
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_FALSE(meter(i)->text().endsWith("CLIP"));
    w.stop();
}

TEST_F(TransportWindowTest, ATakeThatEndsByItselfIsStoppedAndAFailedStartIsShown) {
    TransportWindow& w = open();
    log_.startError = "cannot create /nowhere/take.wav: No such file or directory";
    click("record");
    EXPECT_FALSE(w.recording());
    ASSERT_EQ(warnings_.size(), 1u);
    EXPECT_EQ(warnings_[0], log_.startError);
    log_.startError.clear();
    click("record");
    ASSERT_TRUE(w.recording());
    log_.ended = true;  // the source ran out
    EXPECT_TRUE(pumpUntil([&] { return !w.recording(); }));
    EXPECT_EQ(log_.events.back(), "stop");
}

TEST_F(TransportWindowTest, AFileThatHoldsDataIsRecordedOverOnlyWhenTheUserSaysSo) {
    TransportWindow& w = open();
    const std::string old = dir_.file("old.wav");
    fixtures::writeWav16(old, 2, 8000, 100, [](int, int k) { return int16_t(k); });
    const auto before = fixtures::readFile(old);
    w.setRecordTarget(QString::fromStdString(old));
    answers_ = {"no"};
    EXPECT_FALSE(w.record());
    ASSERT_EQ(questions_.size(), 1u);
    EXPECT_NE(questions_[0].find(old), std::string::npos);
    EXPECT_TRUE(log_.events.empty());
    EXPECT_EQ(fixtures::readFile(old), before);
    answers_ = {"yes"};
    EXPECT_TRUE(w.record());
    w.stop();
    // "Record to…" picks the file; an empty field records nothing.
    answers_ = {QString::fromStdString(dir_.file("picked.f32"))};
    click("chooseTarget");
    EXPECT_EQ(w.recordTarget().toStdString(), dir_.file("picked.f32"));
    w.setRecordTarget("  ");
    EXPECT_FALSE(w.record());
    EXPECT_EQ(warnings_.size(), 1u);
}

TEST_F(TransportWindowTest, SpaceStartsAndStopsButTypesIntoTheFileField) {
    TransportWindow& w = open();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    // A window just opened: Space records, it types nothing into the field.
    EXPECT_NE(w.focusWidget(), child<QLineEdit>("target"));
    QTest::keyClick(&w, Qt::Key_Space);
    EXPECT_TRUE(w.recording());
    EXPECT_EQ(child<QLineEdit>("target")->text(), w.recordTarget());
    QTest::keyClick(&w, Qt::Key_Space);
    EXPECT_FALSE(w.recording());
    EXPECT_EQ(log_.events, (std::vector<std::string>{"start", "stop"}));
    auto* field = child<QLineEdit>("target");
    field->setFocus();
    field->setText("my");
    QTest::keyClick(field, Qt::Key_Space);
    EXPECT_EQ(field->text(), "my ");
    EXPECT_FALSE(w.recording());
}

TEST_F(TransportWindowTest, ClosingWhileRecordingStopsTheTakeFirst) {
    TransportWindow& w = open();
    w.showEditor();
    std::vector<std::string> order;
    w.setOnClosed([&] { order = log_.events; });
    ASSERT_TRUE(w.record());
    EXPECT_TRUE(w.close());
    EXPECT_EQ(order, (std::vector<std::string>{"start", "stop"})) << "stopped before trhost quits";
    EXPECT_FALSE(editor()->isVisible());
}

// Counts the times a widget is shown (mapped).
struct ShowCount : QObject {
    explicit ShowCount(QWidget* w) { w->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Show) ++shows;
        return false;
    }
    int shows = 0;
};

TEST_F(TransportWindowTest, TheEditorOpensAndTheWindowStaysAboveIt) {
    TransportWindow& w = open();
    ASSERT_NE(w.windowHandle(), nullptr);
    // X names a transient (WM_TRANSIENT_FOR) only for a window of the
    // dialog kind; a plain window is stacked like any other.
    EXPECT_EQ(w.windowHandle()->type(), Qt::Dialog);
    EXPECT_FALSE(editor()->isVisible());
    click("editor");
    EXPECT_TRUE(editor()->isVisible());
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.windowHandle()->transientParent(), editor()->windowHandle());
    // The editor's close box hides the editor only.
    editor()->close();
    EXPECT_TRUE(pumpUntil([&] { return !editor()->isVisible(); }));
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.windowHandle()->transientParent(), nullptr);

    // The window manager forgot the relation with the editor unmapped: shown
    // again, the editor has the window mapped again after it, where it was,
    // and the editor is the window to work in.
    const QPoint at = w.geometry().topLeft();
    ShowCount mapped(&w);
    click("editor");
    EXPECT_TRUE(pumpUntil([&] { return mapped.shows == 1; })) << "mapped " << mapped.shows;
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.windowHandle()->transientParent(), editor()->windowHandle());
    EXPECT_EQ(w.geometry().topLeft(), at);
    EXPECT_TRUE(pumpUntil([&] { return QApplication::activeWindow() == editor(); }));
    // Shown while it still shows, the editor needs nothing of the kind.
    click("editor");
    pumpFor(std::chrono::milliseconds(50));
    EXPECT_EQ(mapped.shows, 1);
}

TEST_F(TransportWindowTest, AProjectSavedAndOpenedAgainGivesThePlugInTheSameStream) {
    const std::string wav = dir_.file("song.wav");
    fixtures::writeWav16(wav, 2, 8000, 4000, [](int c, int k) { return int16_t(k * 31 + c); });
    TransportWindow& w = open();
    ASSERT_EQ(host_->effect()->openFile(0, wav.c_str(), 0), 1);
    auto* fft = editor()->findChild<QComboBox*>("1017");
    ASSERT_NE(fft, nullptr);
    fft->setCurrentIndex(fft->findData(1024));

    // Ctrl+S without a project asks for its name.
    const std::string path = dir_.file("session.trh");
    answers_ = {QString::fromStdString(dir_.file("session"))};
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    QTest::keyClick(&w, Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(w.projectPath(), path) << "the .trh suffix is added";
    EXPECT_EQ(w.windowTitle(), "trhost — session.trh");
    project::Contents saved;
    std::string error;
    ASSERT_TRUE(project::read(path, &saved, &error)) << error;
    host_->saveSettings();
    const std::vector<uint8_t> stream = host_->settings();
    EXPECT_EQ(saved.settings, stream);
    EXPECT_EQ(saved.host.sampleRate, 8000);

    // Changed, then the project opened again (Ctrl+O): the plug-in gets the
    // saved bytes and shows what it showed.
    fft->setCurrentIndex(fft->findData(8192));
    const std::string other = dir_.file("other.wav");
    fixtures::writeWav16(other, 2, 8000, 500, [](int, int k) { return int16_t(k); });
    host_->effect()->openFile(0, other.c_str(), 0);
    answers_ = {QString::fromStdString(path)};
    // Opening the project in use again goes back to what was saved.
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    QTest::keyClick(&w, Qt::Key_O, Qt::ControlModifier);
    EXPECT_NE(text("status").indexOf("Opened"), -1) << text("status").toStdString();
    EXPECT_EQ(host_->settings(), saved.settings);
    EXPECT_EQ(fft->currentData().toInt(), 1024);
    host_->saveSettings();
    EXPECT_EQ(host_->settings(), stream);

    // The recent list has it, once.
    EXPECT_EQ(w.recentProjects(), QStringList{QString::fromStdString(path)});
}

TEST_F(TransportWindowTest, OpeningAnotherProjectKeepsTheOneInUseAndRestoresTheOthersHost) {
    const std::string a = dir_.file("a.trh");
    const std::string b = dir_.file("b.trh");
    project::Contents other;
    other.hasHost = true;
    other.host.inputs = 3;
    other.host.sampleRate = 16000;
    other.host.blockFrames = 128;
    other.host.pinFlags = kPinScalar | kSampleFloat32;
    std::string error;
    ASSERT_TRUE(project::write(b, other, &error)) << error;
    options_.given = {"--rate"};  // a command line's: not for projects opened here
    TransportWindow& w = open(a);
    EXPECT_EQ(w.windowTitle(), "trhost — a.trh");
    ASSERT_TRUE(w.openProject(QString::fromStdString(b)));
    EXPECT_TRUE(std::filesystem::exists(a)) << "the project in use was written first";
    EXPECT_EQ(text("inputs"), "3");
    EXPECT_EQ(text("rate"), "16000 Hz");
    EXPECT_EQ(text("block"), "128 frames");
    EXPECT_EQ(text("pinFormat"), "scalar:f32");
    EXPECT_EQ(host_->inputCount(), 3);
    EXPECT_EQ(w.windowTitle(), "trhost — b.trh");
    EXPECT_EQ(w.recentProjects(),
              (QStringList{QString::fromStdString(b), QString::fromStdString(a)}));

    // A file that is no project is refused and left alone; the project in
    // use stays.
    const std::string wav = dir_.file("x.wav");
    fixtures::writeWav16(wav, 1, 8000, 10, [](int, int k) { return int16_t(k); });
    const auto before = fixtures::readFile(wav);
    EXPECT_FALSE(w.openProject(QString::fromStdString(wav)));
    ASSERT_EQ(warnings_.size(), 1u);
    EXPECT_NE(warnings_[0].find("is not a trhost project file"), std::string::npos);
    EXPECT_EQ(w.projectPath(), b);
    EXPECT_EQ(fixtures::readFile(wav), before);
    // Nor is one written over by Save As.
    answers_ = {QString::fromStdString(wav)};
    EXPECT_FALSE(w.saveProjectAs());
    EXPECT_EQ(fixtures::readFile(wav), before);
    EXPECT_EQ(w.projectPath(), b);

    // A recent project that is gone is taken off the list.
    std::filesystem::remove(a);
    QMenu* menu = child<QToolButton>("recent")->menu();
    ASSERT_EQ(menu->actions().size(), 2);
    menu->actions()[1]->trigger();
    EXPECT_EQ(w.recentProjects(), QStringList{QString::fromStdString(b)});
    EXPECT_EQ(w.projectPath(), b);
}

TEST_F(TransportWindowTest, AProjectWhoseFileThePlugInRefusesOpensAndSaysWhy) {
    // A WAV of rate 0 that the plug-in cannot show: nobody answers its
    // question, so it is refused and left as it is.
    const std::string wav = dir_.file("rate0.wav");
    fixtures::WavLayout layout;
    layout.rate = 0;
    layout.data.assign(400, 5);
    fixtures::writeWavLayout(wav, layout);
    const auto before = fixtures::readFile(wav);
    project::Contents p;
    p.hasHost = true;
    p.settings.assign(settings_stream::kBytes, 0);
    std::memcpy(p.settings.data(), wav.data(), wav.size());
    const std::string path = dir_.file("p.trh");
    std::string error;
    ASSERT_TRUE(project::write(path, p, &error)) << error;
    TransportWindow& w = open();
    ASSERT_TRUE(w.openProject(QString::fromStdString(path)));
    ASSERT_EQ(warnings_.size(), 1u);
    EXPECT_EQ(warnings_[0], "Opened " + path +
                                ", but the plug-in refused the file it names: " + wav +
                                " has no usable sample rate (0 Hz); recording over it was "
                                "not agreed to");
    EXPECT_EQ(text("status").toStdString(), warnings_[0]);
    EXPECT_EQ(host_->inputCount(), 2) << "the host keeps its inputs";
    EXPECT_EQ(fixtures::readFile(wav), before);
}

// Open… tells a project from a sound file by its first bytes, else by a
// .trh name; nothing else is read, and a FIFO never blocks.
TEST_F(TransportWindowTest, OpenTellsAProjectFromASoundFile) {
    using Kind = TransportWindow::OpenKind;
    const std::string project = dir_.file("session.trh");
    std::string error;
    ASSERT_TRUE(project::write(project, project::Contents{}, &error)) << error;
    std::filesystem::copy_file(project, dir_.file("project-named.wav"));
    fixtures::writeWav16(dir_.file("take.wav"), 1, 8000, 10, [](int, int k) { return int16_t(k); });
    fixtures::writeWav16(dir_.file("take-named.trh"), 1, 8000, 10,
                         [](int, int k) { return int16_t(k); });
    fixtures::writeRaw<int16_t>(dir_.file("take.raw"), 1, 10,
                                [](int, int k) { return int16_t(k); });
    std::filesystem::create_directory(dir_.file("folder.trh"));
    ASSERT_EQ(mkfifo(dir_.file("pipe.wav").c_str(), 0644), 0);
    ASSERT_EQ(mkfifo(dir_.file("pipe.trh").c_str(), 0644), 0);
    { std::ofstream(dir_.file("empty.trh")); }
    const struct {
        const char* name;
        Kind kind;
    } cases[] = {
        {"session.trh", Kind::kProject},    {"project-named.wav", Kind::kProject},
        {"take.wav", Kind::kSoundFile},     {"take.raw", Kind::kSoundFile},
        {"take-named.trh", Kind::kProject}, {"empty.trh", Kind::kProject},
        {"new.trh", Kind::kProject},        {"missing.wav", Kind::kSoundFile},
        {"folder.trh", Kind::kProject},     {"pipe.wav", Kind::kSoundFile},
        {"pipe.trh", Kind::kProject},       {"SESSION.TRH", Kind::kProject},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TransportWindow::openKindOf(QString::fromStdString(dir_.file(c.name))), c.kind)
            << c.name;
}

// Open… shows a sound file in the editor as well as it opens a project;
// the recent list holds both and opens each as what it is.
TEST_F(TransportWindowTest, OpenShowsASoundFileAndTheRecentListOpensBothKinds) {
    const std::string song = dir_.file("song.wav"), other = dir_.file("other.wav");
    fixtures::writeWav16(song, 2, 8000, 4000, [](int c, int k) { return int16_t(k * 31 + c); });
    fixtures::writeWav16(other, 1, 8000, 3000, [](int, int k) { return int16_t(k); });
    const std::string session = dir_.file("session.trh");
    TransportWindow& w = open();
    answers_ = {QString::fromStdString(session)};
    ASSERT_TRUE(w.saveProjectAs());
    filters_.clear();

    answers_ = {QString::fromStdString(song)};
    click("open");
    ASSERT_EQ(filters_.size(), 1u);
    const QStringList offered = filters_[0].split(";;");
    EXPECT_TRUE(offered.filter(QRegularExpression("^Sound files \\(.*\\*\\.wav.*\\)$")).size() == 1)
        << filters_[0].toStdString();
    EXPECT_TRUE(offered.contains("trhost projects (*.trh)")) << filters_[0].toStdString();
    EXPECT_TRUE(offered.contains("All files (*)"));
    EXPECT_EQ(editor()->windowTitle(), "song.wav — TRWriter");
    EXPECT_TRUE(editor()->isVisible());
    EXPECT_EQ(host_->inputCount(), 2) << "the inputs follow the file shown";
    EXPECT_EQ(text("status").toStdString(), "Opened " + song);
    EXPECT_EQ(w.projectPath(), session) << "a sound file leaves the project in use";
    EXPECT_EQ(w.recentProjects(),
              (QStringList{QString::fromStdString(song), QString::fromStdString(session)}));

    ASSERT_TRUE(w.openSoundFile(QString::fromStdString(other)));
    EXPECT_EQ(editor()->windowTitle(), "other.wav — TRWriter");
    // The recent list's entries: other, song, session.
    QMenu* menu = child<QToolButton>("recent")->menu();
    ASSERT_EQ(menu->actions().size(), 3);
    menu->actions()[1]->trigger();
    EXPECT_EQ(editor()->windowTitle(), "song.wav — TRWriter");
    EXPECT_EQ(w.projectPath(), session);
    menu = child<QToolButton>("recent")->menu();
    ASSERT_EQ(menu->actions().size(), 3);
    EXPECT_EQ(menu->actions()[2]->data().toString().toStdString(), session);
    menu->actions()[2]->trigger();
    EXPECT_EQ(text("status").toStdString(), "Opened " + session);
    EXPECT_TRUE(warnings_.empty()) << warnings_.front();
}

// A sound file the plug-in cannot show is refused with its reason and
// stays off the recent list.
TEST_F(TransportWindowTest, ASoundFileThePlugInRefusesIsToldWithItsReason) {
    const std::string text = dir_.file("text.wav");
    { std::ofstream(text) << "hello\n"; }
    TransportWindow& w = open();
    answers_ = {QString::fromStdString(text)};
    EXPECT_FALSE(w.openFile());
    ASSERT_EQ(warnings_.size(), 1u);
    EXPECT_EQ(warnings_[0], text + " is not a readable WAV file: shorter than a header");
    EXPECT_TRUE(w.recentProjects().isEmpty());
    answers_ = {QString::fromStdString(dir_.file("gone.wav"))};
    EXPECT_FALSE(w.openFile());
    ASSERT_EQ(warnings_.size(), 2u);
    EXPECT_NE(warnings_[1].find("No such file or directory"), std::string::npos) << warnings_[1];
}

TEST(TransportWindowNames, NextFreeNameCountsOnFromTheNamePattern) {
    TempDir dir;
    auto touch = [&](const char* name) {
        fixtures::writeRaw<float>(dir.file(name), 1, 1, [](int, int) { return 0.f; });
    };
    auto next = [&](const char* name) {
        return std::filesystem::path(
                   TransportWindow::nextFreeName(QString::fromStdString(dir.file(name)))
                       .toStdString())
            .filename()
            .string();
    };
    EXPECT_EQ(next("take.wav"), "take.wav");
    touch("take.wav");
    EXPECT_EQ(next("take.wav"), "take-2.wav");
    touch("take-2.wav");
    EXPECT_EQ(next("take-2.wav"), "take-3.wav");
    EXPECT_EQ(next("-7.f32"), "-7.f32");
    touch("a-b.wav");
    EXPECT_EQ(next("a-b.wav"), "a-b-2.wav");
}

}  // namespace

// The window with trhost's own recordings: the plug-in writes the takes.
class TransportWindowSessionTest : public TransportWindowTest {
protected:
    TransportWindow& openWithSessions() {
        host_ = std::make_unique<Host>(options_);
        std::string error;
        EXPECT_TRUE(host_->load(&error)) << error;
        TransportWindow::Prompts prompts;
        prompts.warn = [this](QWidget*, const QString& text) {
            warnings_.push_back(text.toStdString());
        };
        window_ = std::make_unique<TransportWindow>(*host_, options_, std::string(),
                                                    sessionRecordings(), prompts);
        window_->show();
        return *window_;
    }
    // The frames of a 16-bit WAV file, interleaved; channels and rate in
    // the out arguments.
    static std::vector<short> samples(const std::string& path, int* channels, int* rate) {
        SF_INFO info{};
        SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
        if (!f) {
            ADD_FAILURE() << path << ": " << sf_strerror(nullptr);
            return {};
        }
        std::vector<short> s(size_t(info.frames) * size_t(info.channels));
        sf_readf_short(f, s.data(), info.frames);
        sf_close(f);
        *channels = info.channels;
        *rate = info.samplerate;
        return s;
    }
};

TEST_F(TransportWindowSessionTest, SpaceRecordsTheToneInRealTimeAndStopsIt) {
    TransportWindow& w = openWithSessions();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    QTest::keyClick(&w, Qt::Key_Space);
    ASSERT_TRUE(w.recording()) << (warnings_.empty() ? "" : warnings_.back());
    // The meters move with the tone while the plug-in records it.
    EXPECT_TRUE(pumpUntil([&] { return child<QProgressBar>("meter1")->value() > 0; }));
    pumpFor(std::chrono::milliseconds(300));
    QTest::keyClick(&w, Qt::Key_Space);
    ASSERT_FALSE(w.recording());
    EXPECT_TRUE(warnings_.empty()) << warnings_.front();
    int channels = 0, rate = 0;
    const std::vector<short> s = samples((dir_.path() / "take.wav").string(), &channels, &rate);
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(rate, 8000);
    const size_t frames = s.size() / 2;
    EXPECT_GE(frames, 256u * 4) << "at least the time waited";
    EXPECT_EQ(frames % 256, 0u) << "whole blocks";
    EXPECT_NE(std::count(s.begin(), s.end(), short(0)), std::ptrdiff_t(s.size())) << "silence";
    EXPECT_NE(text("status").indexOf("Recorded"), -1) << text("status").toStdString();
}

// Closing the window ends trhost: the take is finished, complete, and the
// plug-in goes with it instead of loading the take for a view nobody sees
// (the load's timer and worker are what trhost waited for).
TEST_F(TransportWindowSessionTest, ClosingDuringATakeEndsItWithoutLoadingItForViewing) {
    TransportWindow& w = openWithSessions();
    w.showEditor();
    ASSERT_TRUE(w.record()) << (warnings_.empty() ? "" : warnings_.back());
    EXPECT_TRUE(pumpUntil([&] { return child<QProgressBar>("meter1")->value() > 0; }));
    std::vector<std::string> traced;
    trw::setTraceSink([&](std::string_view l) { traced.emplace_back(l); });
    bool closed = false;
    w.setOnClosed([&] { closed = true; });
    EXPECT_TRUE(w.close());
    trw::setTraceSink(nullptr);
    EXPECT_TRUE(closed);
    EXPECT_FALSE(w.recording());
    EXPECT_TRUE(warnings_.empty()) << warnings_.front();
    for (const std::string& l : traced)
        EXPECT_EQ(l.find("Progress Load"), std::string::npos) << "the take was loaded: " << l;
    EXPECT_EQ(host_->effect(), nullptr) << "the plug-in went with the take";
    int channels = 0, rate = 0;
    const std::vector<short> s = samples((dir_.path() / "take.wav").string(), &channels, &rate);
    EXPECT_EQ(channels, 2);
    EXPECT_GT(s.size(), 0u);
    EXPECT_EQ(s.size() / 2 % 256, 0u) << "whole blocks";
    // The project trhost writes then keeps the plug-in's settings.
    const project::Contents kept = project::capture(*host_);
    ASSERT_GE(kept.settings.size(), 275u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(kept.settings.data())),
              (dir_.path() / "take.wav").string());
}

TEST_F(TransportWindowSessionTest, AFileSourcePlaysToItsEndAndComesBackSampleForSample) {
    const std::string in = dir_.file("in.wav");
    fixtures::writeWav16(in, 3, 22050, 1000,
                         [](int c, int k) { return int16_t((k * 37 + c * 9001) % 65536 - 32768); });
    ASSERT_TRUE(parseSource("file:" + in, &options_));
    options_.fast = true;
    std::string error;
    int rc = 0;
    ASSERT_TRUE(resolveSource(&options_, &error, &rc)) << error;
    TransportWindow& w = openWithSessions();
    EXPECT_EQ(text("source"), QString::fromStdString("file:" + in));
    EXPECT_EQ(text("inputs"), "3");
    ASSERT_TRUE(w.record()) << (warnings_.empty() ? "" : warnings_.back());
    // The file's end ends the take; the window stops it by itself.
    ASSERT_TRUE(pumpUntil([&] { return !w.recording(); }));
    EXPECT_TRUE(warnings_.empty()) << warnings_.front();
    int channels = 0, rate = 0;
    const std::vector<short> out = samples((dir_.path() / "take.wav").string(), &channels, &rate);
    int inChannels = 0, inRate = 0;
    const std::vector<short> want = samples(in, &inChannels, &inRate);
    EXPECT_EQ(channels, 3);
    EXPECT_EQ(rate, 22050);
    EXPECT_EQ(out, want);
}

#ifdef TRHOST_HAVE_ALSA
// The source list as a user works it: the ALSA device the host started
// with records through the window; another source is taken when it can
// record and refused with a warning when not, the host keeping its own.
TEST_F(TransportWindowSessionTest, TheSourceListSwitchesToAnAlsaDeviceOnlyWhenItCanRecord) {
    const std::string conf = dir_.file("asound.conf");
    // The default device records one channel alone.
    std::ofstream(conf) << "pcm.trw_null { type null }\n"
                           "pcm.!default {\n    type multi\n    slaves.a.pcm \"trw_null\"\n"
                           "    slaves.a.channels 1\n    bindings.0.slave a\n"
                           "    bindings.0.channel 0\n}\n";
    ScopedEnv alsa("ALSA_CONFIG_PATH", std::string(snd_config_topdir()) + "/alsa.conf:" + conf);
    ASSERT_TRUE(parseSource("alsa:trw_null", &options_));
    std::string error;
    int rc = 0;
    ASSERT_TRUE(resolveSource(&options_, &error, &rc)) << error;
    TransportWindow& w = openWithSessions();
    auto* list = child<QComboBox>("source");
    auto choose = [&](const QString& entry) {
        const int i = list->findText(entry);
        ASSERT_GE(i, 0) << entry.toStdString();
        list->setCurrentIndex(i);
        emit list->activated(i);
    };
    EXPECT_EQ(text("source"), "alsa:trw_null");
    EXPECT_NE(list->findText("tone"), -1);
    EXPECT_NE(list->findText("alsa"), -1);

    ASSERT_TRUE(w.record()) << (warnings_.empty() ? "" : warnings_.back());
    EXPECT_FALSE(list->isEnabled()) << "no other source under a take";
    const std::string take = (dir_.path() / "take.wav").string();
    ASSERT_TRUE(pumpUntil([&] {
        std::error_code ec;
        return std::filesystem::file_size(take, ec) > 44 + 4 * 1024 && !ec;
    }));
    ASSERT_TRUE(w.stop());
    EXPECT_TRUE(warnings_.empty()) << warnings_.front();
    int channels = 0, rate = 0;
    const std::vector<short> got = samples(take, &channels, &rate);
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(rate, 8000);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(std::count(got.begin(), got.end(), 0), long(got.size()))
        << "the null device's silence";

    choose("tone");
    EXPECT_EQ(host_->options().source, HostOptions::Source::kTone);
    EXPECT_EQ(text("source"), "tone");
    // Two inputs from a one-channel device: refused, the tone kept.
    choose("alsa");
    ASSERT_EQ(warnings_.size(), 1u);
    EXPECT_EQ(warnings_[0],
              "the ALSA device \"default\" cannot record 2 channels; it offers 1 (--inputs sets "
              "the count)");
    EXPECT_EQ(host_->options().source, HostOptions::Source::kTone);
    EXPECT_EQ(text("source"), "tone");
    // The device the host started with stays offered.
    choose("alsa:trw_null");
    EXPECT_EQ(host_->options().source, HostOptions::Source::kAlsa);
    EXPECT_EQ(host_->options().sourcePath, "trw_null");
    EXPECT_EQ(warnings_.size(), 1u);
}
#endif
// --- playback -------------------------------------------------------------

// Play, Stop Play, Loop and Space with a file shown: through an ALSA device
// of the test's own (the file plugin over the null device), no JACK server.
class TransportWindowPlayTest : public TransportWindowTest {
protected:
    void SetUp() override {
        TransportWindowTest::SetUp();
        // The system's configuration, which defines the file and null devices.
        if (access("/usr/share/alsa/alsa.conf", R_OK) != 0)
            GTEST_SKIP() << "no /usr/share/alsa/alsa.conf";
        raw_ = dir_.file("played.raw");
        const std::string conf = dir_.file("asound.conf");
        std::ofstream(conf) << "pcm.trw_played { type file slave.pcm null file \"" << raw_
                            << "\" format raw }\n";
        env_.push_back(
            std::make_unique<ScopedEnv>("ALSA_CONFIG_PATH", "/usr/share/alsa/alsa.conf:" + conf));
        env_.push_back(std::make_unique<ScopedEnv>("TRWRITER_ALSA_DEVICE", "trw_played"));
        env_.push_back(std::make_unique<ScopedEnv>("JACK_DEFAULT_SERVER",
                                                   "trw_none_" + std::to_string(getpid())));
        env_.push_back(std::make_unique<ScopedEnv>("JACK_NO_START_SERVER", "1"));
    }
    // A stereo file shown in the editor, with frames 100..199 selected.
    TransportWindow& openShowing() {
        TransportWindow& w = open();
        const std::string wav = dir_.file("shown.wav");
        fixtures::writeWav16(wav, 2, 8000, 4000, [](int c, int k) { return int16_t(k + 1 + c); });
        EXPECT_NE(host_->effect()->openFile(0, wav.c_str(), 0), 0);
        EXPECT_EQ(
            platform::sendWindowMessage(host_->editor(), editor_messages::kSetSelection, 100, 199),
            1);
        return w;
    }
    // The left channel of what reached the device, as 16-bit values.
    std::vector<long> playedLeft() {
        const std::vector<uint8_t> b = fixtures::readFile(raw_);
        std::vector<long> out;
        for (size_t at = 0; at + 8 <= b.size(); at += 8) {
            float v;
            std::memcpy(&v, b.data() + at, 4);
            out.push_back(std::lrint(double(v) * 32768));
        }
        return out;
    }
    std::string raw_;
    std::vector<std::unique_ptr<ScopedEnv>> env_;
};

TEST_F(TransportWindowPlayTest, SpacePlaysTheShownSelectionLoopsItAndStopsIt) {
    TransportWindow& w = openShowing();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    child<QPushButton>("loop")->click();
    EXPECT_TRUE(w.playback()->loop());
    QTest::keyClick(&w, Qt::Key_Space);
    ASSERT_TRUE(w.playing()) << text("status").toStdString();
    EXPECT_FALSE(w.recording());
    EXPECT_FALSE(child<QPushButton>("play")->isEnabled());
    EXPECT_TRUE(child<QPushButton>("playStop")->isEnabled());
    // The loop goes on until stopped.
    pumpFor(std::chrono::milliseconds(60));
    EXPECT_TRUE(w.playing());
    QTest::keyClick(&w, Qt::Key_Space);
    EXPECT_FALSE(w.playing());
    EXPECT_TRUE(log_.events.empty()) << "Space recorded nothing";
    const std::vector<long> left = playedLeft();
    ASSERT_GE(left.size(), 300u);
    for (size_t k = 0; k < 300; ++k) ASSERT_EQ(left[k], long(101 + k % 100)) << k;
    EXPECT_TRUE(text("playState").startsWith("played frames 100:199 of"))
        << text("playState").toStdString();

    // Without Loop the play ends by itself; Play and Stop Play are buttons too.
    child<QPushButton>("loop")->click();
    child<QPushButton>("play")->click();
    ASSERT_TRUE(pumpUntil([&] { return !w.playing(); }));
    EXPECT_NE(text("playState").toStdString().find("0 underruns"), std::string::npos)
        << text("playState").toStdString();
    w.setLoop(true);
    ASSERT_TRUE(w.play());
    child<QPushButton>("playStop")->click();
    EXPECT_FALSE(w.playing());
}

TEST_F(TransportWindowPlayTest, SpaceInTheEditorPlaysAndARecordingStopsThePlay) {
    TransportWindow& w = openShowing();
    w.setLoop(true);
    QWidget* editor = host_->editor();
    editor->show();
    editor->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor));
    // The key goes where the window system sends it: the focused control.
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    QTest::keyClick(focused, Qt::Key_Space);
    ASSERT_TRUE(w.playing()) << focused->metaObject()->className() << " "
                             << focused->objectName().toStdString();
    QTest::keyClick(editor, Qt::Key_Space);
    EXPECT_FALSE(w.playing());
    // A take stops the play, and Space then stops the take.
    ASSERT_TRUE(w.play());
    ASSERT_TRUE(w.record());
    EXPECT_FALSE(w.playing());
    EXPECT_TRUE(w.recording());
    QTest::keyClick(editor, Qt::Key_Space);
    EXPECT_FALSE(w.recording());
    EXPECT_FALSE(w.playing());
    EXPECT_EQ(log_.events, (std::vector<std::string>{"start", "stop"}));
}
