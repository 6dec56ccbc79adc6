// Files dropped on the editor, and the window's title naming the file
// shown.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Answers.h"
#include "resources/ResourceIds.h"
#include "tests/editor/ShownFile.h"

namespace {

// A stereo block of play-buffer doubles.
struct StereoBlock {
    std::vector<double> left, right;
    PinBuffer pins[2]{};
    PinBuffer* ptrs[2]{&pins[0], &pins[1]};
    explicit StereoBlock(int frames) : left(size_t(frames), 100.0), right(size_t(frames), -100.0) {
        pins[0] = PinBuffer{left.data(), kPinPlayBuffer, 0, 44100, frames, {}};
        pins[1] = PinBuffer{right.data(), kPinPlayBuffer, 0, 44100, frames, {}};
    }
};

class DropAndTitle : public ShownFile {
protected:
    void SetUp() override {
        ShownFile::SetUp();
        platform::setResponder([this](const platform::Prompt& p) {
            boxes.push_back(p.caption + ": " + p.text);
            return platform::Answer{answer};
        });
    }
    void TearDown() override {
        platform::setResponder(nullptr);
        ShownFile::TearDown();
    }
    std::string title() const { return dialog->windowTitle().toStdString(); }
    std::string shownPath() const {
        return coordinator->fileState() == trw::kViewing ? coordinator->record().path : "";
    }
    // A drag over the editor, then its drop, as a file manager's arrive;
    // true when the editor took the drag.
    bool drop(const QList<QUrl>& urls) {
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(400, 300), Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(dialog, &enter);
        const bool taken = enter.isAccepted();
        QDropEvent e(QPointF(400, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(dialog, &e);
        // The open runs once the drop has returned.
        QCoreApplication::processEvents();
        return taken;
    }
    bool drop(const std::string& path) { return drop({QUrl::fromLocalFile(path.c_str())}); }

    std::vector<std::string> boxes;
    platform::Answer::Kind answer = platform::Answer::Ok;
};

TEST_F(DropAndTitle, TheTitleNamesTheFileShownAndTheCaptionStaysTheDialogs) {
    EXPECT_EQ(title(), "TRWriter");
    EXPECT_STREQ(dialog->dialogTemplate().caption, "Finestra di dialogo");
    showFile(2, 3000);
    EXPECT_EQ(title(), "shown.wav — TRWriter");
    // Another file asked for and refused: the one shown is closed with it.
    EXPECT_EQ(plugIn->openFile(0, dir.file("missing.wav").c_str(), 0), 0);
    EXPECT_EQ(shownPath(), "");
    EXPECT_EQ(title(), "TRWriter");
    // A name as the file system has it, spaces and all.
    const std::string odd = dir.file("Take 2 été.wav");
    fixtures::writeWav16(odd, 1, 44100, 500, [](int, int k) { return int16_t(k); });
    ASSERT_NE(plugIn->openFile(0, odd.c_str(), 0), 0);
    EXPECT_EQ(title(), "Take 2 été.wav — TRWriter");
    EXPECT_STREQ(dialog->dialogTemplate().caption, "Finestra di dialogo");
}

TEST_F(DropAndTitle, TheTitleNamesATakeWhileItIsRecordedAndAfter) {
    const std::string take = dir.file("take.wav");
    host.storeSettings(take, 2, 1024, 50, false);
    plugIn.reset();
    plugIn = host.makePlugIn();
    dialog = &plugIn->editorDialog();
    coordinator = dialog->coordinator();
    plugIn->loadSettings();
    for (int i = 0; i < host.inputs; ++i) plugIn->setPinConnected(0, i, 1);
    plugIn->start();
    ASSERT_TRUE(plugIn->isRecording());
    EXPECT_EQ(title(), "take.wav — TRWriter");
    // While recording Save File is greyed: a drop is not taken, and a file
    // dropped all the same opens nothing.
    const std::string other = dir.file("other.wav");
    fixtures::writeWav16(other, 2, 44100, 500, [](int, int k) { return int16_t(k); });
    EXPECT_FALSE(drop(other));
    EXPECT_TRUE(plugIn->isRecording());
    EXPECT_TRUE(boxes.empty());
    StereoBlock block(512);
    plugIn->process(block.ptrs, 0, 0);
    plugIn->stop();
    EXPECT_EQ(shownPath(), take);
    EXPECT_EQ(title(), "take.wav — TRWriter");
    // Stopped, Save File takes files again, and so does a drop.
    EXPECT_TRUE(drop(other));
    EXPECT_EQ(shownPath(), other);
    EXPECT_EQ(title(), "other.wav — TRWriter");
}

// A dropped file opens as Save File's dialog would open it; one that cannot
// be shown is refused in a box naming why, and the file shown stays.
TEST_F(DropAndTitle, ADroppedFileOpensOrIsRefusedWithItsReason) {
    const std::string good = dir.file("good.wav");
    fixtures::writeWav16(good, 3, 48000, 2000, [](int c, int k) { return int16_t(k - c); });
    const std::string raw = dir.file("plain.i16");
    fixtures::writeRaw<int16_t>(raw, 1, 700, [](int, int k) { return int16_t(k); });
    const std::string broken = dir.file("broken.wav");
    {
        FILE* f = std::fopen(broken.c_str(), "wb");
        std::fputs("RIFF\x10\x00\x00\x00WAVEjunk and more junk", f);
        std::fclose(f);
    }
    const std::string folder = dir.file("folder.wav");
    std::filesystem::create_directory(folder);
    const std::string text = dir.file("notes.txt");
    {
        FILE* f = std::fopen(text.c_str(), "wb");
        std::fputs("not sound", f);
        std::fclose(f);
    }
    struct Case {
        const char* name;
        std::string path;
        bool opens;
        int channels;             // shown, when it opens
        std::string boxIncludes;  // the box's text, when it is refused
    } cases[] = {
        {"a WAV file opens with its own channels", good, true, 3, ""},
        // The channel list of Save File's dialog offers the count chosen
        // last, the WAV file's 3 here.
        {"a headerless file opens with the channels the dialog offers", raw, true, 3, ""},
        {"a missing file", dir.file("missing.wav"), false, 0,
         dir.file("missing.wav") + ": No such file or directory"},
        {"a folder", folder, false, 0, folder + " is not a regular file (a folder)"},
        {"a broken file", broken, false, 0, broken + " is not a readable WAV file"},
        {"a name of no sample type", text, false, 0, text + ": the extension must be one of .wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        showFile(2, 3000);
        const std::string before = shownPath();
        boxes.clear();
        EXPECT_TRUE(drop(c.path)) << "the drag is taken";
        if (c.opens) {
            EXPECT_TRUE(boxes.empty()) << boxes.front();
            EXPECT_EQ(shownPath(), c.path);
            EXPECT_EQ(coordinator->channelCount(), c.channels);
            EXPECT_EQ(dialog->controlText(res::kFileTitle), c.path.substr(c.path.rfind('/') + 1));
            EXPECT_EQ(title(), c.path.substr(c.path.rfind('/') + 1) + " — TRWriter");
            // The host's inputs follow, as after Save File.
            EXPECT_EQ(plugIn->editorDialog().owner()->inputCount(), c.channels);
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].rfind("Warning!: ", 0), 0u) << boxes[0];
            EXPECT_NE(boxes[0].find(c.boxIncludes), std::string::npos) << boxes[0];
            EXPECT_EQ(boxes[0].find('\n'), std::string::npos) << "one line: " << boxes[0];
            EXPECT_EQ(shownPath(), before) << "the file shown stays";
            EXPECT_EQ(title(), "shown.wav — TRWriter");
            EXPECT_FALSE(std::filesystem::exists(dir.file("missing.wav")))
                << "nothing is created for a refused drop";
        }
    }
}

TEST_F(DropAndTitle, SeveralFilesOrOneElsewhereAreRefusedInOneLine) {
    showFile(2, 3000);
    const std::string a = dir.file("a.wav"), b = dir.file("b.wav");
    for (const std::string& p : {a, b})
        fixtures::writeWav16(p, 1, 44100, 500, [](int, int k) { return int16_t(k); });
    struct Case {
        const char* name;
        QList<QUrl> urls;
        std::string box;
    } cases[] = {
        {"two files",
         {QUrl::fromLocalFile(a.c_str()), QUrl::fromLocalFile(b.c_str())},
         "Warning!: Drop one file at a time: 2 were dropped"},
        {"a file of another machine",
         {QUrl("http://example.org/take.wav")},
         "Warning!: http://example.org/take.wav cannot be shown: not a local file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        drop(c.urls);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0], c.box);
        EXPECT_EQ(shownPath(), dir.file("shown.wav"));
    }
}

// The checks of Save File come with a drop: a file someone else holds open
// is offered as a copy, as the button's dialog offers it.
TEST_F(DropAndTitle, ADroppedFileInUseAsksAsSaveFileAsks) {
    showFile(2, 3000);
    const std::string held = dir.file("held.wav");
    fixtures::writeWav16(held, 1, 44100, 500, [](int, int k) { return int16_t(k); });
    const int fd = ::open(held.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_SH), 0);
    answer = platform::Answer::No;
    drop(held);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind("Warning: File already Open:", 0), 0u) << boxes[0];
    EXPECT_EQ(shownPath(), dir.file("shown.wav"));
    answer = platform::Answer::Yes;
    boxes.clear();
    drop(held);
    EXPECT_EQ(shownPath(), dir.file("held_000.wav"));
    ::close(fd);
}

}  // namespace
