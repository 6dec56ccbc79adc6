/*
 * Runs the transport window: it records takes from the host's input source, shows their meters,
 * opens and saves projects and sound files, and keeps itself above the plug-in's editor. take_ is
 * the state the rest turns on: it is set from record() until endTake(), and while it is set a
 * change of source, opening, saving and playback are refused. A timer drives tick() during a take,
 * which also ends it when the source does. The host holds the settings; commands change them there
 * and then call refresh(), which brings the labels, meters and buttons back in line.
 */
#include "host/TransportWindow.h"

#include <unistd.h>

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/Host.h"
#include "host/InputSource.h"
#include "host/PinValues.h"
#include "host/Playback.h"
#include "host/Project.h"
#include "host/RecordingSession.h"
#include "support/FileAccess.h"

namespace {

constexpr int kMeterFloorDb = -60;  // the meters' left end
constexpr int kTickMs = 100;
constexpr QRgb kClipColour = qRgb(220, 30, 30);  // a clipped input's bar

const char* const kSampleFilter =
    "Sample files (*.wav *.raw *.sq *.i08 *.i16 *.i32 *.f32 *.f64);;All files (*)";
const char* const kProjectFilter = "trhost projects (*.trh);;All files (*)";
// What Open… offers: both kinds, each kind, anything.
const char* const kOpenFilter =
    "Sound files and projects (*.wav *.raw *.sq *.i08 *.i16 *.i32 *.f32 *.f64 *.trh);;"
    "Sound files (*.wav *.raw *.sq *.i08 *.i16 *.i32 *.f32 *.f64);;"
    "trhost projects (*.trh);;All files (*)";

// Tenths are cut, not rounded: 75.38 s becomes 753 tenths, then 753 / 600 = 1 minute, 75 % 60 = 15
// seconds and 3 tenths, "1:15.3". Minutes run on past 59, so an hour reads "60:00.0". The negated
// test also turns NaN into 0.
QString elapsedText(double seconds) {
    if (!(seconds > 0)) seconds = 0;
    const int tenths = int(seconds * 10);
    return QString("%1:%2.%3")
        .arg(tenths / 600)
        .arg(tenths / 10 % 60, 2, 10, QChar('0'))
        .arg(tenths % 10);
}

QString pinText(const PinBuffer& pin, int blockFrames) {
    const std::string text = pinFormatText(pin.flags, pin.length, blockFrames);
    return text.empty() ? QString("flags 0x%1").arg(pin.flags, 0, 16)
                        : QString::fromStdString(text);
}

}  // namespace

TransportWindow::TransportWindow(Host& host, const HostOptions& options,
                                 const std::string& projectPath, RecordingFactory recordings,
                                 Prompts prompts)
    : host_(host),
      options_(options),
      projectPath_(projectPath),
      recordings_(std::move(recordings)),
      prompts_(std::move(prompts)) {
    // A window of the dialog kind: only for that kind does X learn which
    // window it belongs to (WM_TRANSIENT_FOR), and so keeps it above it.
    setWindowFlags(Qt::Dialog);
    build();
    setRecordTarget(nextFreeName(QDir::current().filePath("take.wav")));
    // The plug-in changes the pins from inside its own steps: the labels
    // follow once it is done.
    host_.setPinsChanged([this] { QTimer::singleShot(0, this, [this] { refresh(); }); });
    host_.setHostWindow(this);
    // The editor's Show and Hide events reach eventFilter() this way.
    if (QWidget* editor = host_.editor()) editor->installEventFilter(this);
    // A project file that is missing or still empty has size 0 and stays off the recent files.
    if (!projectPath_.empty() && QFileInfo(QString::fromStdString(projectPath_)).size() > 0)
        rememberRecent(projectPath_);
    refresh();
}

// Playback goes first, because its callbacks point into this window. A running take is then
// stopped before it is destroyed; its error is not shown. The host keeps a pointer and a callback
// to this object, so both are withdrawn at the end.
TransportWindow::~TransportWindow() {
    playback_.reset();
    if (editorSpaceOwner_) delete editorSpace_;
    if (take_) {
        std::string error;
        take_->stop(&error);
        take_.reset();
    }
    if (QWidget* editor = host_.editor()) editor->removeEventFilter(this);
    host_.setHostWindow(nullptr);
    host_.setPinsChanged(nullptr);
}

// Creates the widgets once and wires them to the commands. The order matters at the end:
// rebuildRecentMenu() calls updateButtons(), which touches the buttons, the target field, the
// source box and the playback row, so those must exist by then.
void TransportWindow::build() {
    auto* top = new QVBoxLayout(this);

    auto* facts = new QGridLayout;
    auto fact = [&](int row, int column, const char* caption, const char* name) {
        facts->addWidget(new QLabel(caption), row, column * 2);
        auto* value = new QLabel;
        value->setObjectName(name);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        facts->addWidget(value, row, column * 2 + 1);
        return value;
    };
    facts->addWidget(new QLabel("Source:"), 0, 0);
    source_ = new QComboBox;
    source_->setObjectName("source");
    source_->setFocusPolicy(Qt::TabFocus);
    facts->addWidget(source_, 0, 1);
    // activated comes only from the user's choice, not from setCurrentText(), so refresh() cannot
    // start a change of source.
    connect(source_, &QComboBox::activated, this,
            [this](int i) { chooseSource(source_->itemText(i)); });
    inputs_ = fact(0, 1, "Inputs:", "inputs");
    rate_ = fact(0, 2, "Rate:", "rate");
    block_ = fact(1, 0, "Block:", "block");
    pins_ = fact(1, 1, "Pins:", "pinFormat");
    top->addLayout(facts);

    auto* targetRow = new QHBoxLayout;
    targetRow->addWidget(new QLabel("Record to:"));
    target_ = new QLineEdit;
    target_->setObjectName("target");
    target_->setMinimumWidth(260);
    targetRow->addWidget(target_, 1);
    chooseTarget_ = new QPushButton("Record to…");
    chooseTarget_->setObjectName("chooseTarget");
    targetRow->addWidget(chooseTarget_);
    top->addLayout(targetRow);

    auto* transport = new QHBoxLayout;
    record_ = new QPushButton("Record");
    record_->setObjectName("record");
    stop_ = new QPushButton("Stop");
    stop_->setObjectName("stop");
    elapsed_ = new QLabel(elapsedText(0));
    elapsed_->setObjectName("elapsed");
    QFont big = elapsed_->font();
    big.setPointSize(big.pointSize() * 3 / 2);
    elapsed_->setFont(big);
    transport->addWidget(record_);
    transport->addWidget(stop_);
    transport->addSpacing(12);
    transport->addWidget(elapsed_);
    transport->addStretch(1);
    top->addLayout(transport);
    // Playback's row under the recording's; the project's buttons stay
    // the window's last row.
    buildPlayRow(top);

    meterBox_ = new QVBoxLayout;
    top->addLayout(meterBox_);

    auto* projectRow = new QHBoxLayout;
    editor_ = new QPushButton("Editor");
    editor_->setObjectName("editor");
    open_ = new QPushButton("Open…");
    open_->setObjectName("open");
    save_ = new QPushButton("Save");
    save_->setObjectName("save");
    saveAs_ = new QPushButton("Save As…");
    saveAs_->setObjectName("saveAs");
    recent_ = new QToolButton;
    recent_->setObjectName("recent");
    recent_->setText("Recent");
    recent_->setPopupMode(QToolButton::InstantPopup);
    recent_->setMenu(new QMenu(recent_));
    for (QWidget* w : {static_cast<QWidget*>(editor_), static_cast<QWidget*>(open_),
                       static_cast<QWidget*>(save_), static_cast<QWidget*>(saveAs_),
                       static_cast<QWidget*>(recent_)})
        projectRow->addWidget(w);
    projectRow->addStretch(1);
    top->addLayout(projectRow);

    status_ = new QLabel;
    status_->setObjectName("status");
    status_->setWordWrap(true);
    top->addWidget(status_);

    // Space is a command here, not a click of the button that has the focus
    // (the "Record to" field still takes it as text).
    for (QPushButton* b :
         {record_, stop_, editor_, open_, save_, saveAs_, chooseTarget_, play_, playStop_, loop_})
        b->setFocusPolicy(Qt::TabFocus);
    connect(record_, &QPushButton::clicked, this, [this] { record(); });
    connect(stop_, &QPushButton::clicked, this, [this] { stop(); });
    connect(editor_, &QPushButton::clicked, this, [this] { showEditor(); });
    connect(open_, &QPushButton::clicked, this, [this] { openFile(); });
    connect(save_, &QPushButton::clicked, this, [this] { saveProject(); });
    connect(saveAs_, &QPushButton::clicked, this, [this] { saveProjectAs(); });
    connect(chooseTarget_, &QPushButton::clicked, this, [this] {
        const QString path = chooseFile(true, "Record to", recordTarget(), kSampleFilter);
        if (!path.isEmpty()) setRecordTarget(path);
    });
    connect(new QShortcut(QKeySequence(Qt::Key_Space), this), &QShortcut::activated, this,
            [this] { spaceCommand(); });
    connect(new QShortcut(QKeySequence::Open, this), &QShortcut::activated, this,
            [this] { openFile(); });
    connect(new QShortcut(QKeySequence::Save, this), &QShortcut::activated, this,
            [this] { saveProject(); });
    connect(new QShortcut(QKeySequence("Ctrl+Shift+S"), this), &QShortcut::activated, this,
            [this] { saveProjectAs(); });

    timer_ = new QTimer(this);
    timer_->setInterval(kTickMs);
    connect(timer_, &QTimer::timeout, this, [this] { tick(); });
    rebuildRecentMenu();
    updateTitle();
    updateButtons();
}

// Shows the host's present settings. It is called after a change, and also after a refused one in
// chooseSource(), to put the source box back to what is really in use.
void TransportWindow::refresh() {
    const HostOptions& o = host_.options();
    const QString current = QString::fromStdString(sourceText(o));
    QStringList offered = {"tone"};
#ifdef TRHOST_HAVE_JACK
    offered << "jack";
#endif
#ifdef TRHOST_HAVE_ALSA
    offered << "alsa";
#endif
    // A source outside the built-in names is remembered, so that it can be chosen again after a
    // switch away from it.
    if (!offered.contains(current) && !otherSources_.contains(current)) otherSources_ << current;
    {
        const QSignalBlocker quiet(source_);
        source_->clear();
        source_->addItems(offered + otherSources_);
        source_->setCurrentText(current);
    }
    inputs_->setText(QString::number(host_.inputCount()));
    rate_->setText(QString("%1 Hz").arg(o.sampleRate));
    block_->setText(QString("%1 frames").arg(o.blockFrames));
    pins_->setText(pinText(host_.pinFormat(0), o.blockFrames));
    // While recording the meters are the take's.
    if (!take_) rebuildMeters(host_.inputCount());
    updateButtons();
}

// Works on a copy of the options, and reconfigures the host only after the text has been parsed
// and the source resolved. A refusal therefore leaves the host's options as they were. Choosing
// the source already in use succeeds without a reconfigure.
bool TransportWindow::chooseSource(const QString& text) {
    if (take_) return false;
    HostOptions o = host_.options();
    const std::string chosen = text.toStdString();
    if (chosen == sourceText(o)) return true;
    if (!parseSource(chosen, &o)) {
        warn(QString("%1 is no source trhost knows").arg(text));
        refresh();
        return false;
    }
    // The ports to connect are JACK's alone.
    if (o.source != HostOptions::Source::kJack) o.connectPorts.clear();
    std::string error;
    int exitCode = 0;
    if (!resolveSource(&o, &error, &exitCode)) {
        warn(QString::fromStdString(error));
        refresh();
        return false;
    }
    host_.reconfigure(o);
    refresh();
    status_->setText(QString("Takes come from %1").arg(text));
    return true;
}

// Does nothing when the number is unchanged, so refresh() keeps the clip marks of the last take;
// record() has to clear them itself.
void TransportWindow::rebuildMeters(int count) {
    if (int(meters_.size()) == count) return;
    for (QProgressBar* m : meters_) delete m;
    meters_.clear();
    clipped_.assign(size_t(count), false);
    for (int i = 0; i < count; ++i) {
        auto* m = new QProgressBar;
        m->setObjectName(QString("meter%1").arg(i));
        // The bar counts tenths of a decibel above the floor: -60 dB is 0, -20 dB is 400 and 0 dB
        // is 600.
        m->setRange(0, -kMeterFloorDb * 10);
        m->setTextVisible(true);
        meterBox_->addWidget(m);
        meters_.push_back(m);
        showLevel(size_t(i), 0);
    }
}

// The level is linear, with 1.0 at 0 dB. A level of 0.5 is -6.02 dB, so the bar stands at (-6.02 +
// 60) * 10, rounded to 540. The clip mark is sticky: it stays until a new take or new meters clear
// it.
void TransportWindow::showLevel(size_t i, double level) {
    QProgressBar* m = meters_[i];
    if (level >= pinvalues::kClipLevel) clipped_[i] = true;
    // The logarithm of 0 is minus infinity; a huge negative number takes its place and clamps to
    // the left end.
    const double db = level > 0 ? 20.0 * std::log10(level) : -1e9;
    m->setValue(
        int(std::lround(std::clamp((db - kMeterFloorDb) * 10.0, 0.0, -kMeterFloorDb * 10.0))));
    // The text carries the unclamped level, so it goes on below -60 and above 0 dB where the bar
    // cannot.
    QString text =
        level > 0
            ? QString("In[%1] %2 dB").arg(i).arg(QString::asprintf(db > 0 ? "%+6.1f" : "%6.1f", db))
            : QString("In[%1]   -inf dB").arg(i);
    if (clipped_[i]) text += "  CLIP";
    m->setFormat(text);
    // A clipped input's bar turns red; the others keep the window's colour.
    QPalette palette = this->palette();
    if (clipped_[i]) palette.setColor(QPalette::Highlight, QColor(kClipColour));
    // Runs for each meter on each tick, so the palette is set only when the colour really changes.
    if (m->palette().color(QPalette::Highlight) != palette.color(QPalette::Highlight))
        m->setPalette(palette);
}

void TransportWindow::updateTitle() {
    QString title = "trhost";
    if (!projectPath_.empty())
        title += QString(" — %1").arg(QFileInfo(QString::fromStdString(projectPath_)).fileName());
    setWindowTitle(title);
}

void TransportWindow::updateButtons() {
    const bool busy = take_ != nullptr;
    record_->setEnabled(!busy && recordings_ && host_.inputCount() > 0);
    stop_->setEnabled(busy);
    target_->setEnabled(!busy);
    chooseTarget_->setEnabled(!busy);
    source_->setEnabled(!busy);
    // The plug-in's settings are not read or replaced under a recording.
    open_->setEnabled(!busy);
    save_->setEnabled(!busy);
    saveAs_->setEnabled(!busy);
    recent_->setEnabled(!busy && !recent_->menu()->isEmpty());
    editor_->setEnabled(host_.editor() != nullptr);
    showPlayState();
    // Space must reach the shortcut, not the "Record to" field: the focus
    // starts on Record, follows the take between Record and Stop, and
    // leaves a control the take disabled; the user may still click into
    // the field.
    QWidget* focus = focusWidget();
    if (!focus || !focus->isEnabled() || focus == record_ || focus == stop_) {
        QPushButton* rest = busy ? stop_ : record_;
        // Record may itself be disabled, for example with no inputs; the focus is then left as it
        // is.
        if (rest->isEnabled()) rest->setFocus(Qt::OtherFocusReason);
    }
}

QString TransportWindow::recordTarget() const {
    return target_->text().trimmed();
}

void TransportWindow::setRecordTarget(const QString& path) {
    target_->setText(path);
}

bool TransportWindow::recording() const {
    return take_ != nullptr;
}

// A number at the end is taken off before the search. From take-2.wav the stem is "take", and
// take.wav, take-2.wav, take-3.wav and so on are tried until one does not exist. A dot inside the
// name stays: "a.b.wav" has the stem "a.b". If all 9999 names are taken the path comes back
// unchanged, and record() asks before it records over a file with content.
QString TransportWindow::nextFreeName(const QString& path) {
    const QFileInfo info(path);
    const QString folder = info.path();
    QString stem = info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QString() : "." + info.suffix();
    static const QRegularExpression numbered("^(.*)-(\\d+)$");
    if (const auto m = numbered.match(stem); m.hasMatch() && !m.captured(1).isEmpty())
        stem = m.captured(1);
    for (int n = 1; n < 10000; ++n) {
        const QString name =
            n == 1 ? stem + suffix : QString("%1-%2%3").arg(stem).arg(n).arg(suffix);
        const QString candidate = QDir(folder).filePath(name);
        if (!QFileInfo::exists(candidate)) return candidate;
    }
    return path;
}

namespace {

// Adapts RecordingSession to the interface the window uses, so the window's methods depend on that
// interface alone and another factory can supply a different kind of take.
class SessionTake : public TransportRecording {
public:
    SessionTake(Host& host, const HostOptions& options) : session_(host, options) {}
    bool start(std::string* error) override { return session_.start(error); }
    bool running() const override { return session_.running(); }
    bool sourceEnded() const override { return session_.sourceEnded(); }
    bool stop(std::string* error) override { return session_.stop(error); }
    bool stopClosing(std::string* error) override { return session_.stop(error, true); }
    int inputs() const override { return session_.inputs(); }
    double elapsedSeconds() const override { return session_.elapsedSeconds(); }
    double takeLevel(int input) override { return session_.takeLevel(input); }
    int64_t overruns() const override { return session_.overruns(); }
    std::string endReason() const override { return session_.endReason(); }

private:
    RecordingSession session_;
};

}  // namespace

RecordingFactory sessionRecordings() {
    return [](Host& host, const HostOptions& options) -> std::unique_ptr<TransportRecording> {
        return std::make_unique<SessionTake>(host, options);
    };
}

// Starts a take. The checks and the overwrite question come first, and take_ is set only once
// start() has succeeded, so a failure at any step leaves the window without a take. Playback is
// stopped before the target is checked, and stays stopped if the take does not start.
bool TransportWindow::record() {
    if (take_ || !recordings_) return false;
    stopPlaying();
    const QString target = recordTarget();
    if (target.isEmpty()) {
        warn("Choose the file to record to first.");
        return false;
    }
    const QFileInfo info(target);
    const QString path = info.absoluteFilePath();
    // Only a regular file that already has content is asked about; a new or empty file, or a
    // device, goes on without a question.
    if (info.exists() && info.isFile() && info.size() > 0 &&
        !ask(QString("%1 already holds %2 bytes. Record over it?").arg(path).arg(info.size())))
        return false;
    // Starts from the host's present options, so a source chosen in the window applies; the
    // duration and the fast setting come from the options the window was made with.
    HostOptions o = host_.options();
    o.recordPath = path.toStdString();
    o.append = false;
    // A take lasts until Stop unless the command line named a duration.
    o.seconds = options_.gave("--seconds") ? options_.seconds : 0;
    o.fast = options_.fast;
    std::unique_ptr<TransportRecording> take = recordings_(host_, o);
    std::string error;
    if (!take || !take->start(&error)) {
        warn(QString::fromStdString(error.empty() ? "the recording did not start" : error));
        return false;
    }
    take_ = std::move(take);
    // Sized by the take's own input count, as tick() reads one level for each meter.
    rebuildMeters(take_->inputs());
    // A new take: no input has clipped in it yet.
    clipped_.assign(meters_.size(), false);
    for (size_t i = 0; i < meters_.size(); ++i) showLevel(i, 0);
    elapsed_->setText(elapsedText(0));
    status_->setText(QString("Recording %1").arg(path));
    updateButtons();
    timer_->start();
    return true;
}

bool TransportWindow::stop() {
    return endTake(false);
}

// Ends the take and reports it, for Stop, for a source that has ended and for closing. It returns
// whether the take stopped without error, and false when there was none.
bool TransportWindow::endTake(bool closing) {
    if (!take_) return false;
    timer_->stop();
    std::string error;
    const bool ok = closing ? take_->stopClosing(&error) : take_->stop(&error);
    // These are read while the take still exists, as take_.reset() destroys it. The reset must in
    // turn precede refresh(), which rebuilds the meters and enables Record only without a take.
    const double seconds = take_->elapsedSeconds();
    const int64_t overruns = take_->overruns();
    const std::string endReason = take_->endReason();
    take_.reset();
    elapsed_->setText(elapsedText(seconds));
    // Nothing comes in now: the meters fall back, a clip mark stays.
    for (size_t i = 0; i < meters_.size(); ++i) showLevel(i, 0);
    const QString path = QFileInfo(recordTarget()).absoluteFilePath();
    if (ok) {
        QString text = QString("Recorded %1 s into %2").arg(seconds, 0, 'f', 1).arg(path);
        if (overruns > 0) text += QString(" (%1 overruns: blocks lost)").arg(overruns);
        if (!endReason.empty()) text += QString(" (%1)").arg(QString::fromStdString(endReason));
        status_->setText(text);
        // Moves on to a free name, for example from take.wav to take-2.wav, so the next Record
        // does not ask about this take. After a failure the name stays.
        setRecordTarget(nextFreeName(recordTarget()));
    } else {
        status_->setText(QString::fromStdString(error));
        warn(QString::fromStdString(error));
    }
    // The take is shown now: its spectrum takes the LogScale the box shows
    // (the box may have been set while no file was shown).
    if (QWidget* editor = host_.editor())
        project::restoreEditorLogScale(editor, project::editorLogScale(editor));
    refresh();
    return ok;
}

void TransportWindow::toggleRecording() {
    if (take_)
        stop();
    else
        record();
}

void TransportWindow::tick() {
    if (!take_) return;
    elapsed_->setText(elapsedText(take_->elapsedSeconds()));
    for (size_t i = 0; i < meters_.size(); ++i) showLevel(i, take_->takeLevel(int(i)));
    // Last, because stop() destroys the take that the lines above use.
    if (take_->sourceEnded()) stop();
}

void TransportWindow::showEditor() {
    QWidget* editor = host_.editor();
    if (!editor) return;
    editor->show();
    editor->raise();
    editor->activateWindow();
    // An editor that was already visible sends no Show event, so the call is made here too.
    keepAboveEditor(true);
}

// Ties this window to the editor, or unties it when the editor hides. On a show it places itself
// beside the editor once, makes the editor its transient parent and raises itself. After a hide it
// must also be mapped anew, which is what remapWithEditor_ carries from the one call to the next.
void TransportWindow::keepAboveEditor(bool editorShown) {
    QWidget* editor = host_.editor();
    if (!editor) return;
    if (!editorShown) {
        if (windowHandle()) windowHandle()->setTransientParent(nullptr);
        // While the editor is unmapped the window manager forgets that this
        // window belongs to it.
        if (isVisible()) remapWithEditor_ = true;
        return;
    }
    // Beside the editor where the screen has room, the first time.
    if (!placed_ && isVisible()) {
        // Set before the fit is known: placing is tried once, so a position the user chooses later
        // is not overridden.
        placed_ = true;
        const QRect e = editor->frameGeometry();
        const QScreen* screen = editor->screen();
        const QRect room = screen ? screen->availableGeometry() : QRect();
        const QSize me = frameGeometry().size();
        if (room.isValid()) {
            // Right of the editor with a gap of 8, else left, else unmoved. With the editor's
            // right edge at 1000 and this window 400 wide, the room must reach 1408.
            if (e.right() + 8 + me.width() <= room.right())
                move(e.right() + 8, e.top());
            else if (e.left() - 8 - me.width() >= room.left())
                move(e.left() - 8 - me.width(), e.top());
        }
    }
    // A transient stays above the window it belongs to.
    winId();
    // winId() forces the native window into being; before that windowHandle() may be null.
    editor->winId();
    if (windowHandle()) windowHandle()->installEventFilter(this);  // Qt keeps one of repeats
    if (windowHandle() && editor->windowHandle())
        windowHandle()->setTransientParent(editor->windowHandle());
    raise();
    if (remapWithEditor_ && isVisible()) {
        // The window system reads the relation when this window is mapped:
        // map it again once the editor's own map has gone out.
        remapWithEditor_ = false;
        // Queued with the flag already cleared, since show() below comes back into this method
        // through showEvent() and would otherwise queue another remap.
        QTimer::singleShot(0, this, [this] {
            if (!isVisible()) return;
            // Where it was, not where the window manager puts a new transient.
            const QPoint at = geometry().topLeft();
            hide();
            if (windowHandle()) windowHandle()->setPosition(at);
            // The editor was shown to be worked in: it takes the focus back
            // once the window manager has mapped this window again.
            activateEditorWhenMapped_ = true;
            show();
        });
    }
}

// Covers the window that is shown after the editor, when no Show event of the editor will come.
void TransportWindow::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (QWidget* editor = host_.editor(); editor && editor->isVisible()) keepAboveEditor(true);
}

// Watches two objects: this window's handle, whose first exposure after a remap hands the focus to
// the editor, and the editor, whose Show and Hide drive keepAboveEditor(). Its own branches
// observe events and do not swallow them.
bool TransportWindow::eventFilter(QObject* watched, QEvent* e) {
    if (watched == windowHandle() && e->type() == QEvent::Expose && activateEditorWhenMapped_ &&
        windowHandle()->isExposed()) {
        // Cleared at once, so later exposures do not pull the focus away from this window.
        activateEditorWhenMapped_ = false;
        if (QWidget* editor = host_.editor(); editor && editor->isVisible())
            editor->activateWindow();
    }
    if (watched == host_.editor()) {
        if (e->type() == QEvent::Show) keepAboveEditor(true);
        if (e->type() == QEvent::Hide) keepAboveEditor(false);
    }
    return QWidget::eventFilter(watched, e);
}

// A callback in prompts_ replaces the dialog when one is set, as in ask() and warn(). The callers
// take an empty string to mean that nothing was chosen.
QString TransportWindow::chooseFile(bool save, const QString& caption, const QString& start,
                                    const QString& filter) {
    const auto& f = save ? prompts_.saveFile : prompts_.openFile;
    if (f) return f(this, caption, start, filter);
    // The recording asks itself before it records over a file.
    if (save)
        return QFileDialog::getSaveFileName(this, caption, start, filter, nullptr,
                                            QFileDialog::DontConfirmOverwrite);
    return QFileDialog::getOpenFileName(this, caption, start, filter);
}

bool TransportWindow::ask(const QString& text) {
    if (prompts_.confirm) return prompts_.confirm(this, text);
    return QMessageBox::question(this, "trhost", text) == QMessageBox::Yes;
}

void TransportWindow::warn(const QString& text) {
    // Set first: the message box blocks until it is dismissed, and the text stays in the window
    // afterwards.
    status_->setText(text);
    if (prompts_.warn)
        prompts_.warn(this, text);
    else
        QMessageBox::warning(this, "trhost", text);
}

bool TransportWindow::openFile() {
    if (take_) return false;
    const QString start =
        projectPath_.empty() ? QDir::currentPath() : QString::fromStdString(projectPath_);
    const QString path = chooseFile(false, "Open project or sound file", start, kOpenFilter);
    return !path.isEmpty() && openAny(path);
}

TransportWindow::OpenKind TransportWindow::openKindOf(const QString& path) {
    const std::string name = QFile::encodeName(path).toStdString();
    // Only a regular file is read (a FIFO would block); the magic decides.
    char head[sizeof project::kMagic] = {};
    const int fd = trw::openRegular(name, trw::OpenMode::kRead, false, nullptr);
    if (fd >= 0) {
        const ssize_t got = ::read(fd, head, sizeof head);
        ::close(fd);
        if (got == ssize_t(sizeof head) && std::memcmp(head, project::kMagic, sizeof head) == 0)
            return OpenKind::kProject;
    }
    return QFileInfo(path).suffix().compare("trh", Qt::CaseInsensitive) == 0 ? OpenKind::kProject
                                                                             : OpenKind::kSoundFile;
}

bool TransportWindow::openAny(const QString& path) {
    return openKindOf(path) == OpenKind::kProject ? openProject(path) : openSoundFile(path);
}

bool TransportWindow::openSoundFile(const QString& chosen) {
    if (take_ || !host_.effect()) return false;
    const std::string path = QFile::encodeName(QFileInfo(chosen).absoluteFilePath()).toStdString();
    if (!host_.effect()->openFile(0, path.c_str(), 0)) {
        const std::string why = host_.lastRefusal();
        warn(QString::fromStdString(
            why.empty() ? path + ": not shown, and the plug-in gave no reason" : why));
        return false;
    }
    rememberRecent(path);
    refresh();
    status_->setText(QString("Opened %1").arg(QFile::decodeName(path.c_str())));
    showEditor();
    return true;
}

// The order protects the project in use. The new file is read first, so an unreadable one changes
// no settings; then the current project is written, and a failure there cancels the opening.
// Opening the same project again skips that write, so its file is not overwritten with the present
// state. Only then are the host's options, the plug-in's settings and the editor's LogScale
// replaced, in that order.
bool TransportWindow::openProject(const QString& chosen) {
    if (take_) return false;
    stopPlaying();
    const std::string path = QFileInfo(chosen).absoluteFilePath().toStdString();
    project::Contents contents;
    std::string error;
    if (!project::read(path, &contents, &error)) {
        warn(QString::fromStdString(error));
        return false;
    }
    // The project in use is kept, as at exit, before another replaces it.
    if (!projectPath_.empty() && projectPath_ != path && !writeProject(projectPath_)) return false;
    if (contents.hasHost) {
        HostOptions o = host_.options();
        o.given.clear();  // chosen here: the project's settings, all of them
        project::apply(contents, &o);
        host_.reconfigure(o);
    }
    // Counted before the settings load; a different count afterwards means the plug-in refused
    // something while loading.
    const int refusals = host_.refusals();
    if (!contents.settings.empty()) {
        host_.setSettings(contents.settings);
        host_.loadSettings();
    }
    if (contents.hasHost) project::restoreEditorLogScale(host_.editor(), contents.host.logScale);
    projectPath_ = path;
    rememberRecent(path);
    updateTitle();
    refresh();
    status_->setText(QString("Opened %1").arg(QString::fromStdString(path)));
    // The project is open without the file it names; the user learns why.
    if (host_.refusals() != refusals) {
        const std::string why = host_.lastRefusal();
        warn(QString("Opened %1, but the plug-in refused the file it names: %2")
                 .arg(QString::fromStdString(path),
                      QString::fromStdString(why.empty() ? "it gave no reason" : why)));
    }
    return true;
}

// Captures the host's state and writes it. projectPath_ is left alone, so the callers decide
// whether the file becomes the current project.
bool TransportWindow::writeProject(const std::string& path) {
    std::string error;
    if (!project::write(path, project::capture(host_), &error)) {
        warn(QString::fromStdString(error));
        return false;
    }
    rememberRecent(path);
    return true;
}

bool TransportWindow::saveProject() {
    if (take_) return false;
    if (projectPath_.empty()) return saveProjectAs();
    if (!writeProject(projectPath_)) return false;
    status_->setText(QString("Saved %1").arg(QString::fromStdString(projectPath_)));
    return true;
}

bool TransportWindow::saveProjectAs() {
    if (take_) return false;
    const QString start = projectPath_.empty() ? QDir::current().filePath("project.trh")
                                               : QString::fromStdString(projectPath_);
    QString chosen = chooseFile(true, "Save project", start, kProjectFilter);
    if (chosen.isEmpty()) return false;
    // Only a name without a suffix gets one: "song" becomes song.trh, while "song.v2" stays.
    if (QFileInfo(chosen).suffix().isEmpty()) chosen += ".trh";
    const std::string path = QFileInfo(chosen).absoluteFilePath().toStdString();
    if (!writeProject(path)) return false;
    // Changed only after the write succeeded, so a failed save keeps the old file as the current
    // project.
    projectPath_ = path;
    updateTitle();
    status_->setText(QString("Saved %1").arg(QString::fromStdString(path)));
    return true;
}

// Holds sound files as well as projects, since openSoundFile() adds to the same list.
QStringList TransportWindow::recentProjects() const {
    return QSettings().value(kRecentKey).toStringList();
}

// Removing the path before prepending it moves a known file to the front and keeps it from
// appearing twice; the absolute form lets a relative spelling match.
void TransportWindow::rememberRecent(const std::string& path) {
    const QString p = QFileInfo(QString::fromStdString(path)).absoluteFilePath();
    QStringList list = recentProjects();
    list.removeAll(p);
    list.prepend(p);
    while (list.size() > kRecentCount) list.removeLast();
    QSettings().setValue(kRecentKey, list);
    rebuildRecentMenu();
}

void TransportWindow::rebuildRecentMenu() {
    QMenu* menu = recent_->menu();
    menu->clear();
    for (const QString& p : recentProjects()) {
        QAction* a = menu->addAction(QFileInfo(p).fileName() + "   " + QFileInfo(p).path());
        a->setData(p);
        connect(a, &QAction::triggered, this, [this, p] {
            // Looked at on the click, not when the menu is built, so a vanished file stays listed
            // until it is chosen.
            if (!QFileInfo::exists(p)) {
                warn(QString("%1 no longer exists; it is taken off the recent files").arg(p));
                QStringList list = recentProjects();
                list.removeAll(p);
                QSettings().setValue(kRecentKey, list);
                rebuildRecentMenu();
                return;
            }
            openAny(p);
        });
    }
    // The Recent button is enabled only while the menu has entries, so its state may change with
    // them.
    updateButtons();
}

// Closing is never refused: a play is stopped, a take is ended in its closing form, and even an
// error there lets the window go. onClosed_ runs last, after the take has ended and the editor is
// hidden.
void TransportWindow::closeEvent(QCloseEvent* e) {
    stopPlaying();
    // A take in progress is finished first: the file is complete.
    if (take_) endTake(true);
    if (QWidget* editor = host_.editor()) editor->hide();
    e->accept();
    if (onClosed_) onClosed_();
}
