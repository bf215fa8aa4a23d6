// The program brought up as its entry does, without a display or a sound
// server: Qt draws off screen, and the sound device writes down what it gets.
#pragma once

#include "recorder.h"

#include "MainUnit.h"
#include "vcl/Application.h"

#include <gtest/gtest.h>

#include <memory>

class QWidget;

// The Qt widget behind a control, through the binding's test helper.
QWidget* widgetOf(const vcl::TControl* control);

class QImage;
// An embedded picture as Qt's own image readers decode it.
QImage qtDecoded(const char* type, const char* name);

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The run step of the entry: shows the main window.
    void ShowMainWindow();
    // A double click as a person makes it, at a point of the main window's
    // client area; it reaches whichever portrait is on top there.
    void DoubleClickAt(int x, int y);

    EffectLog log;
    std::unique_ptr<WindowWatcher> watcher;
};
