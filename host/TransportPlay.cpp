// The transport window's playback: Play, Stop and Loop, the play's state,
// and Space in the editor.
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include "host/Host.h"
#include "host/Playback.h"
#include "host/TransportWindow.h"

// Makes the Playback and its row of controls. build() calls it before it sets the focus policy of
// play_, playStop_ and loop_ and before updateButtons(), both of which need these widgets. A tick
// and the end of a play both lead to showPlayState().
void TransportWindow::buildPlayRow(QVBoxLayout* top) {
    PlaybackOptions o;
    o.output.connect = options_.playConnect;
    o.output.alsaDevice = options_.playDevice;
    o.channels = options_.playChannels;
    playback_ = std::make_unique<Playback>(o);
    playback_->setOnTick([this] { showPlayState(); });
    playback_->setOnEnded([this] { showPlayState(); });

    auto* row = new QHBoxLayout;
    play_ = new QPushButton("Play");
    play_->setObjectName("play");
    playStop_ = new QPushButton("Stop Play");
    playStop_->setObjectName("playStop");
    loop_ = new QPushButton("Loop");
    loop_->setObjectName("loop");
    loop_->setCheckable(true);
    playState_ = new QLabel;
    playState_->setObjectName("playState");
    row->addWidget(play_);
    row->addWidget(playStop_);
    row->addWidget(loop_);
    row->addSpacing(12);
    row->addWidget(playState_, 1);
    top->addLayout(row);
    connect(play_, &QPushButton::clicked, this, [this] { play(); });
    connect(playStop_, &QPushButton::clicked, this, [this] { stopPlaying(); });
    connect(loop_, &QPushButton::toggled, this, [this](bool on) { setLoop(on); });

    // Space in the editor is this window's Space (a field there that
    // takes text keeps it).
    if (QWidget* editor = host_.editor()) {
        // Being a child of the editor, the shortcut is deleted with it. editorSpaceOwner_ is what
        // the destructor tests before it deletes the shortcut itself.
        editorSpace_ = new QShortcut(QKeySequence(Qt::Key_Space), editor);
        editorSpace_->setContext(Qt::WindowShortcut);
        editorSpaceOwner_ = editor;
        connect(editorSpace_, &QShortcut::activated, this, [this] { spaceCommand(); });
    }
}

// A take and a play exclude each other: record() stops a play first, and a running take refuses
// one here.
bool TransportWindow::play() {
    if (take_ || !playback_) return false;
    std::string error;
    const bool ok = playback_->play(host_.editor(), &error);
    if (!ok) status_->setText(QString::fromStdString(error));
    showPlayState();
    return ok;
}

void TransportWindow::stopPlaying() {
    if (playback_ && playback_->playing()) {
        playback_->stop();
        showPlayState();
    }
}

// setChecked() emits toggled, which calls back in here; by then the button agrees with the
// argument, so the recursion ends after one level.
void TransportWindow::setLoop(bool on) {
    if (loop_->isChecked() != on) loop_->setChecked(on);
    if (playback_) playback_->setLoop(on);
}

bool TransportWindow::playing() const {
    return playback_ && playback_->playing();
}

// One key, tried in order: end a take, stop a play, play what the editor offers, else record. The
// editor is asked here just for a yes or no; the details it fills in are dropped, and play()
// starts from the editor again.
void TransportWindow::spaceCommand() {
    if (take_) {
        stop();
        return;
    }
    if (playing()) {
        stopPlaying();
        return;
    }
    PlaySpec spec;
    int64_t first = 0, last = 0;
    bool selection = false;
    std::string error;
    if (askEditorWhatToPlay(host_.editor(), &spec, &first, &last, &selection, &error)) {
        play();
        return;
    }
    record();
}

// When no play runs, the label changes only if it still begins with "Playing", so a summary
// replaces the running text of the play that ended and nothing else.
void TransportWindow::showPlayState() {
    if (!play_) return;
    const bool on = playing();
    play_->setEnabled(!take_ && !on && host_.editor() != nullptr);
    playStop_->setEnabled(on);
    if (on) {
        QString text = QString("Playing frame %1").arg(playback_->position());
        if (const int64_t u = playback_->underruns()) text += QString(", %1 underruns").arg(u);
        playState_->setText(text);
    } else if (playback_ && !playback_->summary().empty() && playback_->position() < 0 &&
               playState_->text().startsWith("Playing")) {
        // The play that ended says what it played and what it lost.
        playState_->setText(QString::fromStdString(playback_->summary()));
    }
}
