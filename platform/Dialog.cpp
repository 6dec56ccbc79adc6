/*
 * Turns dialog templates into Qt widgets and routes what happens to them into a few virtual
 * handlers. A dialog only stores its template at construction; the first create or doModal builds
 * the controls and connects them, and onInitDialog runs after that, when lookups by id can
 * succeed. Clicks, combo choices and lost focus arrive in onCommand, while Enter, Escape and the
 * close box end in onOK, onCancel or onClose, whose defaults lead to endDialog. Handlers may run
 * nested event loops that delete the dialog, so code that continues after one checks a QPointer
 * first.
 */
#include "platform/Dialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QThread>

namespace platform {
namespace {

// Height of a closed drop-down list; the template's height is that of the
// open list.
constexpr int kComboHeight = 21;

const char* kIdProperty = "trwriterControlId";

// The view need not end in a null byte, so its length is passed along.
QString qs(std::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// The caller owns nothing: parent takes the widget, which carries its id twice, as the object name
// findControl searches for and as the property controlId reads.
QWidget* makeControl(QWidget* parent, const ControlTemplate& c, const QFont& font) {
    QWidget* w = nullptr;
    const QString text = qs(c.text ? c.text : "");
    switch (c.kind) {
        case ControlKind::Button:
            if ((c.style & 0xF) == kBsAutoCheckBox) {
                w = new QCheckBox(text, parent);
            } else {
                auto* b = new QPushButton(text, parent);
                // A push button inside a QDialog is auto-default unless told otherwise, and Enter
                // would then click it. With this off, Enter gets through to Dialog::keyPressEvent.
                b->setAutoDefault(false);
                b->setDefault(false);
                w = b;
            }
            break;
        case ControlKind::Edit: {
            auto* e = new QLineEdit(text, parent);
            if (c.style & kEsNumber)
                e->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), e));
            if (c.style & kEsRight) e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            w = e;
            break;
        }
        case ControlKind::Static: {
            auto* l = new QLabel(text, parent);
            l->setAlignment(((c.style & 0x3) == kSsCenter ? Qt::AlignHCenter : Qt::AlignLeft) |
                            Qt::AlignVCenter);
            if (c.style & kWsBorder) l->setFrameStyle(QFrame::Box | QFrame::Plain);
            w = l;
            break;
        }
        case ControlKind::ComboBox: {
            auto* cb = new QComboBox(parent);
            cb->setEditable(false);
            w = cb;
            break;
        }
        case ControlKind::ProgressBar: {
            auto* p = new QProgressBar(parent);
            p->setTextVisible(false);
            p->setRange(0, 100);
            p->setValue(0);
            w = p;
            break;
        }
    }
    w->setObjectName(QString::number(c.id));
    w->setProperty(kIdProperty, c.id);
    // Must come before sizeHint is asked below, since the width needed depends on the font.
    w->setFont(font);
    int height = c.kind == ControlKind::ComboBox ? kComboHeight : duToPixelsY(c.cy);
    w->setGeometry(duToPixelsX(c.x), duToPixelsY(c.y), duToPixelsX(c.cx), height);
    // The substitute face runs a little wider than the system's: a label
    // or check box grows to show its whole text rather than clip it.
    if ((c.kind == ControlKind::Static || qobject_cast<QCheckBox*>(w)) && !text.isEmpty()) {
        const int needed = w->sizeHint().width();
        if (needed > w->width()) {
            QRect g = w->geometry();
            // Half of the growth goes to the left so that the text stays centred. With x 100,
            // width 40 and 60 needed, the left edge moves to 90 and setWidth then makes it 90 to
            // 150, still centred on 120.
            if ((c.style & 0x3) == kSsCenter) g.adjust(-(needed - g.width()) / 2, 0, 0, 0);
            g.setWidth(needed);
            w->setGeometry(g);
        }
    }
    w->setEnabled(!(c.style & kWsDisabled));
    w->setVisible(c.style & kWsVisible);
    return w;
}

// Gives 0 for a null object and for a widget not made by makeControl, so callers can pass
// focusWidget() unchecked and read 0 as no control.
int controlId(const QObject* o) {
    QVariant v = o ? o->property(kIdProperty) : QVariant();
    return v.isValid() ? v.toInt() : 0;
}

}  // namespace

// The system's dialog faces are not installed here; Arial's metric twin
// keeps the texts within the template's rectangles.
void substituteSystemFaces() {
    static bool done = false;
    if (done) return;
    done = true;
    for (const char* face : {"MS Sans Serif", "MS Shell Dlg", "MS Shell Dlg 2"})
        QFont::insertSubstitutions(face, {"Arial", "Liberation Sans"});
}

QFont templateFont(const DialogTemplate& t) {
    substituteSystemFaces();
    QFont f(QString::fromUtf8(t.fontFace ? t.fontFace : "MS Sans Serif"));
    // Points to pixels at 96 per inch, rounded to nearest by the added 36 (half of 72): 8 points
    // give 804 / 72 = 11 pixels. A pixel size keeps the text independent of the screen's own
    // resolution.
    f.setPixelSize((t.fontPoints * 96 + 36) / 72);
    return f;
}

void buildControls(QWidget* parent, const DialogTemplate& t) {
    QFont font = templateFont(t);
    for (const ControlTemplate& c : t.controls) makeControl(parent, c, font);
}

QWidget* findControl(const QWidget* root, int id) {
    if (!root) return nullptr;
    return root->findChild<QWidget*>(QString::number(id));
}

int comboAdd(QComboBox* c, std::string_view text, intptr_t data) {
    if (!c) return -1;
    c->addItem(qs(text), QVariant::fromValue<qlonglong>(data));
    return c->count() - 1;
}

int comboInsert(QComboBox* c, int position, std::string_view text, intptr_t data) {
    if (!c) return -1;
    // A position outside the list appends instead; the returned value tells where the item really
    // went.
    if (position < 0 || position > c->count()) position = c->count();
    c->insertItem(position, qs(text), QVariant::fromValue<qlonglong>(data));
    return position;
}

// A return of -1 can mean no such item or an item whose data is -1; check the position where that
// matters.
intptr_t comboItemData(const QComboBox* c, int position) {
    if (!c || position < 0 || position >= c->count()) return -1;
    return intptr_t(c->itemData(position, Qt::UserRole).toLongLong());
}

intptr_t comboSelectedData(const QComboBox* c, intptr_t fallback) {
    if (!c || c->currentIndex() < 0) return fallback;
    return comboItemData(c, c->currentIndex());
}

int comboFindData(const QComboBox* c, intptr_t data) {
    if (!c) return -1;
    for (int i = 0; i < c->count(); ++i)
        if (comboItemData(c, i) == data) return i;
    return -1;
}

void comboSelect(QComboBox* c, int position) {
    if (!c) return;
    // activated is the user's signal only, so selecting here notifies nobody.
    c->setCurrentIndex(position < c->count() ? position : -1);
}

// Only a reference to the template is kept, and build reads it later, so the template must outlive
// the dialog.
Dialog::Dialog(const DialogTemplate& t, QWidget* parent) : WindowT<QDialog>(parent), template_(t) {
    setObjectName(QString::number(t.id));
}

Dialog::~Dialog() = default;

void Dialog::build(QWidget* parent) {
    // Runs once per dialog. A later create or doModal reuses the controls with whatever they hold,
    // though onInitDialog runs again.
    if (built_) return;
    built_ = true;
    // Passing the flags matters: setParent with the parent alone resets them and would turn the
    // dialog into a plain child widget.
    if (parent && parent != parentWidget()) setParent(parent, windowFlags());
    setWindowTitle(QString::fromUtf8(template_.caption ? template_.caption : ""));
    setFont(templateFont(template_));
    // CustomizeWindowHint turns off the default title bar hints, so a close box appears only when
    // the template has kWsSysMenu.
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (template_.style & kWsSysMenu) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    setWindowFlags(flags);
    setSizeGripEnabled(false);
    resize(duToPixelsX(template_.cx), duToPixelsY(template_.cy));
    buildControls(this, template_);
    for (QWidget* w : findChildren<QWidget*>()) {
        int id = controlId(w);
        // Skips the widgets Qt creates inside its own controls, which carry no id property. A
        // control with id 0 is skipped too and sends no notifications.
        if (!id) continue;
        if (auto* b = qobject_cast<QPushButton*>(w)) {
            connect(b, &QPushButton::clicked, this, [this, id] { onCommand(id, kBnClicked); });
        } else if (auto* cb = qobject_cast<QCheckBox*>(w)) {
            connect(cb, &QCheckBox::clicked, this, [this, id] { onCommand(id, kBnClicked); });
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            connect(combo, &QComboBox::activated, this,
                    [this, id] { onCommand(id, kCbnSelChange); });
        } else if (qobject_cast<QLineEdit*>(w)) {
            // Losing the focus is an event, so edits are watched through eventFilter rather than
            // by a connection.
            w->installEventFilter(this);
        }
    }
}

bool Dialog::create(QWidget* parent) {
    build(parent);
    modal_ = false;
    return onInitDialog();
}

int Dialog::doModal() {
    // The condition holds at once, so the wait after the loop is never entered.
    return doModalUntil([] { return true; });
}

int Dialog::doModalUntil(const std::function<bool()>& workerEnded) {
    build(parentWidget());
    // Set before onInitDialog, so that the handlers already see the dialog as modal and running.
    modal_ = true;
    running_ = true;
    const QPointer<Dialog> alive(this);
    // The result is ignored here; only create passes it on.
    onInitDialog();
    const int code = exec();
    if (!alive) return kIdDestroyed;
    // The loop is over, so an endDialog during the wait below takes the modeless path: it hides
    // the dialog and cannot change the code already saved.
    modal_ = false;
    while (!workerEnded()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!alive) return kIdDestroyed;
        // Handling events returns at once when none are pending; the short sleep keeps the wait
        // from using a whole processor.
        QThread::usleep(200);
    }
    running_ = false;
    return code;
}

bool dialogRunsWithin(const QWidget* root) {
    if (!root) return false;
    // The search below covers descendants only, so root itself is tested here.
    if (const auto* d = dynamic_cast<const Dialog*>(root); d && d->running()) return true;
    for (const Dialog* d : root->findChildren<const Dialog*>())
        if (d->running()) return true;
    return false;
}

void Dialog::endDialog(int code) {
    if (modal_) {
        // Calls done rather than accept or reject, because those are overridden to call onOK and
        // onCancel, which by default come back here.
        done(code);
    } else {
        setResult(code);
        hide();
    }
}

void Dialog::enableControl(int id, bool enabled) {
    if (QWidget* w = control(id)) w->setEnabled(enabled);
}

bool Dialog::controlEnabled(int id) const {
    QWidget* w = control(id);
    return w && w->isEnabled();
}

void Dialog::showControl(int id, bool shown) {
    if (QWidget* w = control(id)) w->setVisible(shown);
}

// An unknown id or another kind of control, such as a combo box, is left alone without notice.
void Dialog::setControlText(int id, std::string_view text) {
    QWidget* w = control(id);
    if (auto* e = qobject_cast<QLineEdit*>(w))
        e->setText(qs(text));
    else if (auto* l = qobject_cast<QLabel*>(w))
        l->setText(qs(text));
    else if (auto* b = qobject_cast<QAbstractButton*>(w))
        b->setText(qs(text));
}

std::string Dialog::controlText(int id, int maxChars) const {
    QWidget* w = control(id);
    QString t;
    if (auto* e = qobject_cast<QLineEdit*>(w))
        t = e->text();
    else if (auto* l = qobject_cast<QLabel*>(w))
        t = l->text();
    else if (auto* b = qobject_cast<QAbstractButton*>(w))
        t = b->text();
    else if (auto* c = qobject_cast<QComboBox*>(w))
        t = c->currentText();
    std::string s = t.toStdString();
    // The limit counts UTF-8 bytes, not characters: a text of four two-byte letters cut at 4 keeps
    // two. A negative limit keeps everything.
    if (maxChars >= 0 && int(s.size()) > maxChars) s.resize(maxChars);
    return s;
}

void Dialog::setChecked(int id, bool checked) {
    // Sends no kBnClicked, since build listens to clicked, which setChecked does not emit.
    if (auto* b = controlAs<QAbstractButton>(id)) b->setChecked(checked);
}

bool Dialog::isChecked(int id) const {
    auto* b = controlAs<QAbstractButton>(id);
    return b && b->isChecked();
}

void Dialog::moveControl(int id, int x, int y) {
    // The position is in pixels relative to the control's parent, not in dialog units.
    if (QWidget* w = control(id)) w->move(x, y);
}

void Dialog::keyPressEvent(QKeyEvent* e) {
    // Shift and the keypad flag, which the keypad's Enter carries, still count as plain keys;
    // combinations with Ctrl, Alt or Meta go to QDialog.
    if (e->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier)) {
        QDialog::keyPressEvent(e);
        return;
    }
    switch (e->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter: {
            // A commit may run a modal step in which the dialog is deleted.
            const QPointer<Dialog> alive(this);
            e->accept();
            onEnter(controlId(focusWidget()));
            if (alive) onOK();
            return;
        }
        case Qt::Key_Escape: {
            const QPointer<Dialog> alive(this);
            e->accept();
            onEscape(controlId(focusWidget()));
            if (alive) onCancel();
            return;
        }
        default:
            QDialog::keyPressEvent(e);
    }
}

void Dialog::closeEvent(QCloseEvent* e) {
    // The close box asks; the dialog decides in onClose whether it ends.
    e->ignore();
    // The base class is not called, as QDialog would reject the dialog by itself. Since the event
    // is already ignored, the window stays up unless onClose ends the dialog.
    onClose();
}

bool Dialog::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::FocusOut) {
        if (int id = controlId(watched)) {
            // The commit may run a modal step in which the dialog and the
            // field are deleted: the event then ends here.
            const QPointer<Dialog> alive(this);
            // Runs before the edit handles the event itself, and for every loss of focus,
            // including a switch to another window.
            onCommand(id, kEnKillFocus);
            if (!alive) return true;
        }
    }
    return WindowT<QDialog>::eventFilter(watched, e);
}

// Qt's own calls to reject and accept take the same path as the keys, so an override of onCancel
// or onOK can keep the dialog open by not calling endDialog.
void Dialog::reject() {
    onCancel();
}
void Dialog::accept() {
    onOK();
}

}  // namespace platform
