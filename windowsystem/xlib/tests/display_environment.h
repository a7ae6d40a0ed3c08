#pragma once
// The display and its presenter for every test of a display-stage program: the Xlib presenter on
// $DISPLAY, installed before the first window (the tests are skipped without a display).
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "windowsystem/xlib/XlibPresenter.h"

namespace displaytest {

/// The presenter the tests run on (set while the environment is up).
inline std::shared_ptr<XlibPresenter> g_presenter;

class DisplayEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display)
            GTEST_SKIP() << "no X display";
        g_presenter = XlibPresenter::open();
        ASSERT_NE(g_presenter, nullptr) << "the display does not open";
        SetWindowPresenter(g_presenter);
    }
    void TearDown() override {
        SetWindowPresenter(nullptr);
        g_presenter.reset();
    }
};

[[maybe_unused]] inline const auto* g_environment =
    ::testing::AddGlobalTestEnvironment(new DisplayEnvironment);

} // namespace displaytest
