// The plug-in's loadSettings on an arbitrary settings stream (275 bytes in
// five transfers: path, window, FFT size, overlap, append), driven through
// its binary interface with a host that answers every request and reads
// zeros past the stream's end. Runs headless; the working folder is the
// scratch folder, and every '/' of the path is read as '_', so the files the
// plug-in opens or creates stay inside it.
#include <unistd.h>

#include <QApplication>
#include <cstdlib>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "plugin/SettingsStream.h"
#include "plugin/VXEffect.h"
#include "tests/plugin/FakeHost.h"

namespace {
QApplication* app = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (::chdir(fuzz_support::scratch().c_str()) != 0) std::abort();
    app = new QApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        FakeHost host;
        host.settings.assign(data, data + size);
        const size_t pathBytes = std::min(size, settings_stream::kPathBytes);
        for (size_t i = 0; i < pathBytes; ++i)
            if (host.settings[i] == '/') host.settings[i] = '_';
        std::unique_ptr<trw::PlugIn> plugIn = host.makePlugIn();
        VXEffect* effect = plugIn.get();
        effect->loadSettings();
        QCoreApplication::processEvents();
        effect->saveSettings();
    }
    QCoreApplication::processEvents();
    fuzz_support::clearScratch();
    return 0;
}
