// The plug-in's editor window, built from dialog template 16000.
//
// Owner: the PlugIn that contains it. Threads: the Qt event loop's thread.
#pragma once

#include "platform/Dialog.h"

class PlugIn;

class PropDialog : public platform::Dialog {
public:
    explicit PropDialog(PlugIn* owner);
    ~PropDialog() override;

    // Creates the modeless window without a parent, hidden, and initialises it.
    bool create();
    PlugIn* owner() const { return owner_; }

protected:
    bool onInitDialog() override;

private:
    PlugIn* owner_;
};
