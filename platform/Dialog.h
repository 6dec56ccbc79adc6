// Dialogs built from templates, modeless or modal, with their controls.
//
// Every control is a Qt widget whose objectName is its numeric id ("1016"),
// placed at its template rectangle converted from dialog units:
//   Button + kBsAutoCheckBox -> QCheckBox, other buttons -> QPushButton,
//   Edit -> QLineEdit (kEsNumber: digits only, kEsRight: right-aligned),
//   Static -> QLabel (kSsCenter centred, kWsBorder framed),
//   ComboBox -> QComboBox (a drop-down list; item data under Qt::UserRole),
//   ProgressBar -> QProgressBar.
//
// Notifications reach onCommand(id, code): kBnClicked when a button or check
// box is clicked, kCbnSelChange when the user chooses a combo item (mouse or
// keyboard; never when the code selects one), kEnKillFocus when an edit loses
// the focus. Enter calls onEnter(id of the focused control) and then onOK;
// Escape calls onEscape(id of the focused control) and then onCancel; the
// close box calls onClose, which by default calls onCancel. endDialog ends a
// modal loop, or hides a modeless dialog.
//
// A modal dialog may be deleted while it runs (the host deletes the plug-in
// from an event its loop handles, and the dialog goes with its parent):
// doModal then returns kIdDestroyed, and its caller must touch nothing of
// the dialog. A modal dialog is therefore made on the heap and held by a
// QPointer, never a stack object with a parent.
//
// Threads: the window's thread only (messages: see platform/Window.h).
#pragma once

#include <QDialog>
#include <functional>
#include <string>
#include <string_view>

#include "platform/Template.h"
#include "platform/Window.h"

class QComboBox;
class QWidget;

namespace platform {

enum DialogResult : int {
    kIdDestroyed = -1,  // the dialog was deleted while it ran
    kIdOk = 1,
    kIdCancel = 2,
    kIdYes = 6,
    kIdNo = 7,
};

enum Notification : int {
    kBnClicked = 0,
    kCbnSelChange = 1,
    kEnKillFocus = 0x200,
};

// Builds the controls of a template into parent (a dialog or a panel).
void buildControls(QWidget* parent, const DialogTemplate& t);
// The control with this id below root, or null.
QWidget* findControl(const QWidget* root, int id);
template <class T>
T* findControlAs(const QWidget* root, int id) {
    return qobject_cast<T*>(findControl(root, id));
}
// Whether a dialog below root (root itself included) is running modally.
bool dialogRunsWithin(const QWidget* root);
// A font of the template's face and point size (96 pixels per inch).
QFont templateFont(const DialogTemplate& t);

// Combo helpers; positions are 0-based, -1 for none.
int comboAdd(QComboBox* c, std::string_view text, intptr_t data);
int comboInsert(QComboBox* c, int position, std::string_view text, intptr_t data);
intptr_t comboItemData(const QComboBox* c, int position);
intptr_t comboSelectedData(const QComboBox* c, intptr_t fallback = -1);
int comboFindData(const QComboBox* c, intptr_t data);
void comboSelect(QComboBox* c, int position);  // selects without notification

class Dialog : public WindowT<QDialog> {
public:
    explicit Dialog(const DialogTemplate& t, QWidget* parent = nullptr);
    ~Dialog() override;

    // Builds the window and its controls, hidden, and runs onInitDialog.
    bool create(QWidget* parent = nullptr);
    // Builds, initialises and runs the dialog in a nested loop until
    // endDialog; returns the code given to endDialog, or kIdDestroyed.
    int doModal();
    // doModal for a dialog with a worker: once the loop has ended, events
    // are handled until workerEnded() is true, since the worker may still be
    // sending or posting. The dialog counts as running until then.
    int doModalUntil(const std::function<bool()>& workerEnded);
    // From doModal's start until its return (doModalUntil's, with the wait
    // for the worker).
    bool running() const { return running_; }
    void endDialog(int code);
    bool isModal() const { return modal_; }
    const DialogTemplate& dialogTemplate() const { return template_; }

    // Control access by id.
    QWidget* control(int id) const { return findControl(this, id); }
    template <class T>
    T* controlAs(int id) const {
        return findControlAs<T>(this, id);
    }
    void enableControl(int id, bool enabled);
    bool controlEnabled(int id) const;
    void showControl(int id, bool shown);
    void setControlText(int id, std::string_view text);
    std::string controlText(int id, int maxChars = 500) const;
    void setChecked(int id, bool checked);
    bool isChecked(int id) const;
    // Moves a control without changing its size.
    void moveControl(int id, int x, int y);

protected:
    virtual bool onInitDialog() { return true; }
    virtual void onCommand(int id, int notification) {}
    virtual void onEnter(int focusedId) {}
    virtual void onEscape(int focusedId) {}
    virtual void onOK() { endDialog(kIdOk); }
    virtual void onCancel() { endDialog(kIdCancel); }
    virtual void onClose() { onCancel(); }

    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void reject() override;
    void accept() override;

private:
    void build(QWidget* parent);

    const DialogTemplate& template_;
    bool built_ = false;
    bool modal_ = false;
    bool running_ = false;
};

}  // namespace platform
