// The library's two exports.
#include <QApplication>
#include <QThread>
#include <new>

#include "plugin/CTRWriterApp.h"
#include "plugin/PlugIn.h"
#include "support/Trace.h"

using trw::copyPlugInName;
using trw::PlugIn;
using trw::theApp;

// Hands the host a new plug-in, or null after a trace line. The checks come first because the
// PlugIn constructor already makes the editor, a widget that needs a QApplication and its thread.
extern "C" VXEffect* LoadEffect(HostCallback callback, int factoryArg2, int factoryArg3) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        trw::trace("LoadEffect: no QApplication exists; the host must create one first\n");
        return nullptr;
    }
    if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
        trw::trace("LoadEffect: called off the Qt event loop's thread\n");
        return nullptr;
    }
    if (!theApp().initialised()) {
        trw::trace("LoadEffect: the application object did not initialise\n");
        return nullptr;
    }
    try {
        // The nothrow form covers only this allocation; one that fails inside the constructor
        // throws and ends in the catch below.
        PlugIn* p = new (std::nothrow) PlugIn(callback, factoryArg2, factoryArg3);
        if (!p) {
            trw::trace("LoadEffect: out of memory\n");
            return nullptr;
        }
        if (!p->createEditor()) {
            trw::trace("LoadEffect: the editor window could not be created\n");
            delete p;
            return nullptr;
        }
        return p;
    } catch (...) {
        trw::trace("LoadEffect: construction failed\n");
        return nullptr;
    }
}

// Null pointers are skipped. A given name needs room for 12 bytes, which copyPlugInName always
// writes.
extern "C" void GetInfoEffect(char* name, int* value, EffectInfo* info) {
    if (name) copyPlugInName(name);
    if (value) *value = 95;
    if (info) {
        // Only words 0 and 4 are written; the others keep the caller's values.
        info->word[0] = 0;
        info->word[4] = 1;
    }
}
