// The editor window's habits beyond its dialog: its title naming the file
// shown, the keys of the views, and a file dropped on it.
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QTimer>
#include <optional>

#include "editor/PropDialog.h"
#include "editor/WaveManager.h"
#include "platform/Answers.h"
#include "resources/Resources.h"
#include "spectrum/FFTNav.h"
#include "support/Trace.h"
#include "wavenav/ViewSteps.h"
#include "wavenav/WaveNav.h"

using namespace res;

namespace trw {

void PropDialog::updateWindowTitle() {
    static const QString kName = QStringLiteral("TRWriter");
    QString title = kName;
    // The file the strips show, while they show one (a take from its
    // first block on).
    const WaveNav* strip = coordinator_ ? coordinator_->strip(0) : nullptr;
    if (strip && strip->viewMode() != kViewEmpty) {
        const std::string path = coordinator_->record().path;
        if (!path.empty())
            title = QFile::decodeName(path.substr(path.find_last_of('/') + 1).c_str()) +
                    QStringLiteral(" — ") + kName;
    }
    if (windowTitle() != title) setWindowTitle(title);
}

// --- Keys -------------------------------------------------------------------

bool PropDialog::viewsHaveFocus() const {
    const QWidget* f = focusWidget();
    return !f || f == this || dynamic_cast<const WaveNav*>(f) || dynamic_cast<const FFTNav*>(f);
}

// Home and End show the file's start and end, Left and Right pan by a tenth
// of the view, Ctrl++ and Ctrl+- zoom around the cursor: each a new range
// for every strip, as a time-axis drag gives one. Ctrl+A, Escape, F and Z
// are the menu items Select All File, Deselect, Zoom Full and Zoom
// Selection, sent as those items send them.
bool PropDialog::viewKey(const QKeyEvent& e) {
    if (!coordinator_) return false;
    WaveNav* strip = coordinator_->strip(0);
    if (auto* focused = dynamic_cast<WaveNav*>(focusWidget())) strip = focused;
    if (!strip) return false;
    const Qt::KeyboardModifiers mods = e.modifiers() & ~Qt::KeypadModifier;
    const bool plain = mods == Qt::NoModifier;
    const bool control = (mods & ~Qt::ShiftModifier) == Qt::ControlModifier;
    const ChannelRecord& r = strip->record();
    std::optional<ViewSpan> span;
    int menu = WaveNav::kMenuNone, command = 0;
    switch (e.key()) {
        case Qt::Key_Home:
            if (plain) span = spanAtStart(r);
            break;
        case Qt::Key_End:
            if (plain) span = spanAtEnd(r);
            break;
        case Qt::Key_Left:
            if (plain) span = panSpan(r, -tenthOfView(r));
            break;
        case Qt::Key_Right:
            if (plain) span = panSpan(r, tenthOfView(r));
            break;
        case Qt::Key_Plus:
        case Qt::Key_Equal:  // the plus key unshifted
            if (control) span = zoomAroundFrame(r, r.position, 1);
            break;
        case Qt::Key_Minus:
            if (control) span = zoomAroundFrame(r, r.position, -1);
            break;
        case Qt::Key_A:
            if (mods == Qt::ControlModifier) {
                menu = WaveNav::kMenuWorkArea;
                command = kCmdSelectAllFile;
            }
            break;
        case Qt::Key_Escape:
            if (plain) {
                menu = WaveNav::kMenuWorkArea;
                command = kCmdDeselect;
            }
            break;
        case Qt::Key_F:
            if (plain) {
                menu = WaveNav::kMenuTimeAxis;
                command = kCmdTimeZoomFull;
            }
            break;
        case Qt::Key_Z:
            if (plain) {
                menu = WaveNav::kMenuWorkArea;
                command = kCmdZoomSelection;
            }
            break;
        default:
            break;
    }
    if (command != 0) {
        strip->keyCommand(WaveNav::MenuKind(menu), command);
        return true;
    }
    if (!span) return false;
    // The ranges move a file shown, as the wheel over the work area does.
    if (strip->viewMode() == kViewFile && *span != shownSpan(r)) {
        const msg::Packed m = msg::SetTimeRange{span->start, span->end}.packed();
        sendMessage(m.id, m.w, m.l);
    }
    return true;
}

void PropDialog::keyPressEvent(QKeyEvent* e) {
    if (viewsHaveFocus() && viewKey(*e)) {
        e->accept();
        return;
    }
    platform::Dialog::keyPressEvent(e);
}

// --- Dropped files ----------------------------------------------------------

void PropDialog::dragEnterEvent(QDragEnterEvent* e) {
    // Files only, and only while Save File takes one.
    if (e->mimeData() && e->mimeData()->hasUrls() && controlEnabled(kSaveFile) && coordinator_)
        e->acceptProposedAction();
    else
        e->ignore();
}

void PropDialog::dropEvent(QDropEvent* e) {
    if (!e->mimeData() || !e->mimeData()->hasUrls()) {
        e->ignore();
        return;
    }
    e->acceptProposedAction();
    // The drop ends before the file loads: the loading dialog's loop does
    // not run inside the drag's.
    const QList<QUrl> urls = e->mimeData()->urls();
    const QPointer<PropDialog> self(this);
    QTimer::singleShot(0, this, [self, urls] {
        if (self) self->openDropped(urls);
    });
}

void PropDialog::openDropped(const QList<QUrl>& urls) {
    // A step of the editor that began meanwhile (a box, a load, a start)
    // has the file: the drop is let go, as the window took no input then.
    if (runsModalStep()) {
        trace("Drop let go: a modal step runs\n");
        return;
    }
    std::string why;
    if (urls.size() != 1) {
        why = "Drop one file at a time: " + std::to_string(urls.size()) + " were dropped";
    } else if (!urls.front().isLocalFile()) {
        why = urls.front().toDisplayString().toStdString() + " cannot be shown: not a local file";
    } else {
        openDroppedFile(QFile::encodeName(urls.front().toLocalFile()).toStdString());
        return;
    }
    if (!controlEnabled(kSaveFile)) return;
    trace("Drop refused: %.400s\n", why.c_str());
    modalStep([&] {
        platform::messageBox(this, why, "Warning!",
                             platform::kBoxOk | platform::kBoxIconInformation);
    });
}

}  // namespace trw
