// An editor on a fake host with a small generated WAV file shown: one strip
// per channel, the position fields filled.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <memory>
#include <string>

#include "editor/PropDialog.h"
#include "editor/WaveManager.h"
#include "tests/FileFixtures.h"
#include "tests/TestSupport.h"
#include "tests/plugin/FakeHost.h"

class ShownFile : public ::testing::Test {
protected:
    // Makes the editor; call show() to put a file on it.
    void SetUp() override {
        plugIn = host.makePlugIn();
        dialog = &plugIn->editorDialog();
        coordinator = dialog->coordinator();
        ASSERT_NE(coordinator, nullptr);
    }
    void TearDown() override { plugIn.reset(); }

    // A file of channels x frames (each sample its frame number less a
    // channel offset), opened as the host opens one by name.
    void showFile(int channels, int frames) {
        const std::string path = dir.file("shown.wav");
        fixtures::writeWav16(path, channels, 48000, frames,
                             [](int c, int k) { return int16_t(k * 10 - 3000 - c * 500); });
        ASSERT_NE(plugIn->openFile(0, path.c_str(), 0), 0);
        ASSERT_EQ(coordinator->stripCount(), channels);
    }

    trw::WaveNav& stripAt(int i) { return *coordinator->strip(i); }

    void mouse(QEvent::Type type, int x, int y, Qt::MouseButton button = Qt::NoButton) {
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton
                                      : type == QEvent::MouseMove && dragging
                                          ? Qt::LeftButton
                                          : Qt::MouseButtons(button);
        QMouseEvent e(type, QPointF(x, y), QPointF(dialog->mapToGlobal(QPoint(x, y))), button, held,
                      Qt::NoModifier);
        QApplication::sendEvent(dialog, &e);
        if (type == QEvent::MouseButtonPress) dragging = true;
        if (type == QEvent::MouseButtonRelease) dragging = false;
    }

    testing_support::TempDir dir;
    FakeHost host;
    std::unique_ptr<trw::PlugIn> plugIn;
    trw::PropDialog* dialog = nullptr;
    trw::WaveManager* coordinator = nullptr;
    bool dragging = false;
};
