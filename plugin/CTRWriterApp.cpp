#include "plugin/CTRWriterApp.h"

namespace trw {

CTRWriterApp::CTRWriterApp() {
    initInstance();
}

bool CTRWriterApp::initInstance() {
    initialised_ = true;
    return true;
}

CTRWriterApp& theApp() {
    static CTRWriterApp app;
    return app;
}

namespace {
// Created at library load, like the framework's application object.
[[maybe_unused]] const CTRWriterApp& loadTimeApp = theApp();
}  // namespace

}  // namespace trw
