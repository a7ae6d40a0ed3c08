// The time from a change of the view to the presented frame in the image window, on a 24 MP 16-bit
// photo in a 1920 x 1080 window (off-screen), with the render callback stubbed by a copy of the
// source region: panning by 100 px and zoom steps at and above one to one (the frame is drawn at
// once, then the visible part is rendered through the callback and drawn again) and below it (the
// preview from the small copies at once; the copies at the display scale prepared in the background,
// then a render). Beside it, in the same run, a plain Cairo paint of the same view scaled from the
// whole photo. Each figure is the median of the trials, with the process's CPU seconds per trial and
// the machine's load.
#include "bench/BenchMeasures.h"
#include "bench/BenchMonitor.h"
#include <cairo.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "controls/window/BaseWnd.h"
#include "display/imagewnd/ImageWnd.h"
#include "render/RenderContext.h"
#include "windowsystem/window/InputFeed.h"
#include "windowsystem/window/Presenter.h"
#include "windowsystem/window/WinApi.h"

using namespace PECTRL;

namespace {

constexpr int kPhotoW = 6000, kPhotoH = 4000, kViewW = 1920, kViewH = 1080, kTrials = 15;

double nowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

/// The photo: 16-bit B, G, R, smooth gradients with noise.
void fillPhoto(CImageDataInfo& photo) {
    std::mt19937 rng(1);
    for (int y = 0; y < kPhotoH; ++y) {
        auto* row =
            reinterpret_cast<uint16_t*>(const_cast<uint8_t*>(photo.image().pixels()) + photo.stride() * y);
        for (int x = 0; x < kPhotoW; ++x)
            for (int c = 0; c < 3; ++c) {
                const double base = 32768 + 20000 * std::sin(x * 0.003 * (c + 1)) * std::cos(y * 0.002);
                row[x * 3 + c] =
                    static_cast<uint16_t>(std::clamp<double>(base + (rng() % 2048) - 1024.0, 0, 65535));
            }
    }
}

/// The retouch's render callback stubbed by a copy of the source region.
int copyRender(CImageWnd*, CImageDataInfo* dst, const CImageDataInfo* src, double, int x, int y,
               const CImageDataInfo*) {
    src->copyRect(*dst, 0, 0, x, y, static_cast<int32_t>(dst->width()), static_cast<int32_t>(dst->height()));
    return 0;
}

struct Figure {
    double medianMs = 0, bestMs = 0, cpuPerTrial = 0, load = 0;
};

/// Runs `prepare` (untimed) then `timed` kTrials times.
Figure measure(const std::function<void(int)>& prepare, const std::function<void(int)>& timed) {
    std::vector<double> times;
    double cpu = 0;
    for (int i = 0; i < kTrials; ++i) {
        prepare(i);
        const double c0 = benchCpuSeconds(), t0 = nowMs();
        timed(i);
        times.push_back(nowMs() - t0);
        cpu += benchCpuSeconds() - c0;
    }
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.front(), cpu / kTrials, benchLoad1()};
}

void print(const char* name, const Figure& ours, const Figure& cairo) {
    std::printf(
        "%-44s %8.2f ms (best %7.2f, cpu %6.3f s, load %5.2f) | cairo %7.2f ms (cpu %6.3f s) | ratio %5.2f\n",
        name, ours.medianMs, ours.bestMs, ours.cpuPerTrial, ours.load, cairo.medianMs, cairo.cpuPerTrial,
        ours.medianMs / cairo.medianMs);
}

/// A plain Cairo paint of the window's view: the whole photo (8-bit) scaled onto a surface of the
/// window's size with nearest sampling at and above one to one, bilinear below.
struct CairoPeer {
    cairo_surface_t* photo = nullptr;
    cairo_surface_t* target = nullptr;
    explicit CairoPeer(const CImageDataInfo& image) {
        photo = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kPhotoW, kPhotoH);
        uint8_t* d = cairo_image_surface_get_data(photo);
        const int stride = cairo_image_surface_get_stride(photo);
        for (int y = 0; y < kPhotoH; ++y) {
            const auto* s = reinterpret_cast<const uint16_t*>(image.image().pixels() + image.stride() * y);
            uint8_t* p = d + static_cast<size_t>(stride) * y;
            for (int x = 0; x < kPhotoW; ++x) {
                p[4 * x] = static_cast<uint8_t>(s[3 * x] >> 8);
                p[4 * x + 1] = static_cast<uint8_t>(s[3 * x + 1] >> 8);
                p[4 * x + 2] = static_cast<uint8_t>(s[3 * x + 2] >> 8);
                p[4 * x + 3] = 255;
            }
        }
        cairo_surface_mark_dirty(photo);
        target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kViewW, kViewH);
    }
    ~CairoPeer() {
        cairo_surface_destroy(target);
        cairo_surface_destroy(photo);
    }
    void paint(double scale, double originX, double originY) {
        cairo_t* cr = cairo_create(target);
        cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
        cairo_paint(cr);
        cairo_scale(cr, scale, scale);
        cairo_set_source_surface(cr, photo, -originX, -originY);
        cairo_pattern_set_filter(cairo_get_source(cr),
                                 scale >= 1 ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_flush(target);
    }
};

} // namespace

int main() {
    useBenchMonitor();

    CImageDataInfo display(kPhotoW, kPhotoH, 3, 2), source(kPhotoW, kPhotoH, 3, 2);
    fillPhoto(source);
    display.copyFrom(source);
    CairoPeer cairo(source);

    CBaseWnd host;
    host.CreateEx(WS_POPUP | WS_VISIBLE, 0, CRect(0, 0, kViewW, kViewH), u"bench", nullptr, 0);
    CImageWnd wnd;
    wnd.Create(CRect(0, 0, kViewW, kViewH), &host, 1001);
    wnd.SetRenderCallback(&copyRender);
    wnd.SetZoom(ZOOM_ONE);
    wnd.SetImage(&display, &source, nullptr, nullptr);
    PumpWaitingMessages();
    auto presenter = std::dynamic_pointer_cast<OffscreenPresenter>(GetWindowPresenter());
    const auto presents = [&] { return presenter ? presenter->presentCount(host.m_hWnd) : 0; };
    // Every figure must have presented at least one frame.
    const auto checkPresented = [&](uint64_t before, const char* what) {
        if (presents() <= before)
            std::printf("warning: %s presented no frame\n", what);
    };

    std::printf("24 MP 16-bit photo, 1920 x 1080 window, render callback = copy; %d trials, median\n",
                kTrials);

    // Pan by 100 px at one to one.
    uint64_t p0 = 0;
    Figure pan = measure(
        [&](int) {
            wnd.SetViewOrigin(1000, 1000);
            p0 = presents();
        },
        [&](int) { wnd.SetViewOrigin(1100, 1000); });
    checkPresented(p0, "pan");
    Figure panRender = measure([&](int i) { wnd.SetViewOrigin(1000, 1000 + i); },
                               [&](int i) {
                                   wnd.SetViewOrigin(1100, 1000 + i);
                                   wnd.Rerender();
                               });
    Figure cairoPan = measure([](int) {}, [&](int) { cairo.paint(1.0, 1100, 1000); });
    print("pan 100 px at 1:1 -> frame", pan, cairoPan);
    print("pan 100 px at 1:1 -> rendered frame", panRender, cairoPan);

    // Zoom step in from one to one (to 2:1) about the centre, and the render.
    Figure zoomIn = measure([&](int) { wnd.SetZoom(ZOOM_ONE); }, [&](int) { wnd.ZoomStep(1); });
    Figure zoomInRender = measure([&](int) { wnd.SetZoom(ZOOM_ONE); },
                                  [&](int) {
                                      wnd.ZoomStep(1);
                                      wnd.Rerender();
                                  });
    Figure cairoTwo = measure([](int) {}, [&](int) { cairo.paint(2.0, 2520, 1730); });
    print("zoom step 1:1 -> 2:1 -> frame", zoomIn, cairoTwo);
    print("zoom step 1:1 -> 2:1 -> rendered frame", zoomInRender, cairoTwo);

    // Zoom step out below one to one (1:2 -> 1:3): the preview at once, then prepared and rendered.
    const int half = 6, third = 5;
    Figure zoomOut = measure(
        [&](int) {
            wnd.SetZoom(ZOOM_STEP, &half);
            while (!wnd.IsPreparedCurrent())
                PumpWaitingMessages();
        },
        [&](int) { wnd.ZoomStep(0); });
    Figure zoomOutReady = measure(
        [&](int) {
            wnd.SetZoom(ZOOM_STEP, &half);
            while (!wnd.IsPreparedCurrent())
                PumpWaitingMessages();
        },
        [&](int) {
            wnd.ZoomStep(0);
            while (!wnd.IsPreparedCurrent())
                PumpWaitingMessages();
            wnd.Rerender();
        });
    Figure cairoThird = measure([](int) {}, [&](int) { cairo.paint(1.0 / 3, 0, 0); });
    print("zoom step 1:2 -> 1:3 -> preview frame", zoomOut, cairoThird);
    print("zoom step 1:2 -> 1:3 -> prepared, rendered", zoomOutReady, cairoThird);
    // Pan by 100 px at 1:3 (prepared copies current): frame and render.
    wnd.SetZoom(ZOOM_STEP, &third);
    while (!wnd.IsPreparedCurrent())
        PumpWaitingMessages();
    Figure panThird = measure([&](int) { wnd.SetViewOrigin(0, 0); },
                              [&](int) {
                                  wnd.SetViewOrigin(100, 0);
                                  wnd.Rerender();
                              });
    print("pan 100 px at 1:3 -> rendered frame", panThird, cairoThird);
    std::printf("goal: under 16 ms from a view change to the presented frame\n");
    std::printf("Load (1 min) at the end: %.2f\n", benchLoad1());
    wnd.DestroyWindow();
    host.DestroyWindow();
    ReleaseAllRenderContexts();
    return 0;
}
