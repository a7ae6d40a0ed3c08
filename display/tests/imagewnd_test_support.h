#pragma once
// Shared set-up of the image window's tests: a simulated 96-DPI monitor, a top-level host window
// with an image window of a given client size inside, pictures of known pixels, and pumping.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

#include "controls/tests/controls_test_support.h"
#include "controls/window/BaseWnd.h"
#include "display/imagewnd/ImageWnd.h"
#include "render/RenderContext.h"
#include "windowsystem/window/WinApi.h"

namespace imgtest {

/// A 16-bit B, G, R image whose pixel (x, y) is (x, y, x + y) modulo 65536 (or a constant when given).
inline std::unique_ptr<CImageDataInfo> makeImage(int w, int h, int constant = -1, uint32_t channels = 3,
                                                 uint32_t depth = 2) {
    auto image = std::make_unique<CImageDataInfo>(w, h, channels, depth);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = const_cast<uint8_t*>(image->image().pixels()) + image->stride() * y;
        for (int x = 0; x < w; ++x)
            for (uint32_t c = 0; c < channels; ++c) {
                const int v = constant >= 0 ? constant : (c == 0 ? x : c == 1 ? y : x + y);
                if (depth == 1)
                    row[x * channels + c] = static_cast<uint8_t>(v);
                else {
                    const uint16_t s = static_cast<uint16_t>(v);
                    std::memcpy(row + (x * channels + c) * 2, &s, 2);
                }
            }
    }
    return image;
}

/// The first 16-bit channel of pixel (x, y).
inline uint16_t channel0(const CImageDataInfo& image, int x, int y) {
    uint16_t v;
    std::memcpy(&v, image.image().pixels() + image.stride() * y + x * image.channelCount() * 2, 2);
    return v;
}

/// Handles every waiting message.
inline void pump() {
    PumpWaitingMessages();
}

/// Pumps until `done` or a few seconds passed; false on time-out.
inline bool pumpUntil(const std::function<bool()>& done, int ms = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        PumpWaitingMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

/// The parent of the window under test: records the WM_NOTIFY codes it receives.
class Host : public PECTRL::CBaseWnd {
public:
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
        if (message == WM_NOTIFY && lParam) {
            const auto* nm = reinterpret_cast<const NMHDR*>(lParam);
            codes.push_back(nm->code);
            if (nm->code == PECTRL::NC_IMAGE_LBUTTONUP || nm->code == PECTRL::NC_IMAGE_RBUTTONUP) {
                const auto* p = reinterpret_cast<const PECTRL::NMIMGWND_POINT*>(lParam);
                points.push_back({p->x, p->y});
            }
            if (onNotify)
                onNotify(nm);
        }
        return PECTRL::CBaseWnd::OnWndMsg(message, wParam, lParam, result);
    }
    int count(UINT code) const { return static_cast<int>(std::count(codes.begin(), codes.end(), code)); }
    std::vector<UINT> codes;
    std::vector<POINT> points;
    std::function<void(const NMHDR*)> onNotify;
};

/// A host window at the screen's top-left with an image window filling a client of cx x cy.
class ImageWndFixture : public ::testing::Test {
protected:
    void SetUp() override { ReleaseAllRenderContexts(); }
    void TearDown() override {
        wnd.reset();
        host.reset();
        pump();
        ReleaseAllRenderContexts();
    }
    void make(int cx, int cy, int priority = 1) {
        host = std::make_unique<Host>();
        ASSERT_TRUE(host->CreateEx(WS_POPUP | WS_VISIBLE, 0, CRect(0, 0, cx, cy), u"host", nullptr, 0));
        wnd = std::make_unique<PECTRL::CImageWnd>(priority);
        ASSERT_TRUE(wnd->Create(CRect(0, 0, cx, cy), host.get(), 1001));
        pump();
    }
    ctrltest::SimulatedMonitors monitors{96};
    std::unique_ptr<Host> host;
    std::unique_ptr<PECTRL::CImageWnd> wnd;
};

} // namespace imgtest
