// The plug-in's loadSettings on an arbitrary settings stream (275 bytes in
// five transfers: path, window, FFT size, overlap, append), driven through
// its binary interface with a host that answers every request and reads
// zeros past the stream's end. One plug-in takes every input in turn, as a
// host that loads settings again and again; a new one would cost the
// editor's creation per input. Runs headless; the working folder is the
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
FakeHost* host = nullptr;
trw::PlugIn* plugIn = nullptr;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (::chdir(fuzz_support::scratch().c_str()) != 0) std::abort();
    app = new QApplication(*argc, *argv);
    host = new FakeHost;
    plugIn = host->makePlugIn().release();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Each input is a stream of its own: nothing of the last one is left.
    host->settings.assign(data, data + size);
    host->readPos = 0;
    host->stores.clear();
    host->calls.clear();
    const size_t pathBytes = std::min(size, settings_stream::kPathBytes);
    for (size_t i = 0; i < pathBytes; ++i)
        if (host->settings[i] == '/') host->settings[i] = '_';
    VXEffect* effect = plugIn;
    effect->loadSettings();
    QCoreApplication::processEvents();
    effect->saveSettings();
    QCoreApplication::processEvents();
    fuzz_support::clearScratch();
    return 0;
}
