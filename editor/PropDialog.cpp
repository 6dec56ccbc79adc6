#include "editor/PropDialog.h"

#include <QIcon>
#include <QPixmap>

#include "resources/Resources.h"

PropDialog::PropDialog(PlugIn* owner)
    : platform::Dialog(*res::dialogTemplate(res::kDialogEditor)), owner_(owner) {}

PropDialog::~PropDialog() = default;

bool PropDialog::create() { return platform::Dialog::create(nullptr); }

bool PropDialog::onInitDialog() {
    QImage icon = res::iconImage(res::kIconMain, 32);
    if (!icon.isNull()) setWindowIcon(QIcon(QPixmap::fromImage(icon)));
    resize(820, 640);
    return true;
}
