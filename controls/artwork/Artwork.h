#pragma once
// The program's artwork, drawn in code: button icons (with their hovered forms), the message-box
// icons and the photo-list pictures. Each picture is drawn in a square design space and rendered at
// the DPI steps it ships at.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "windowsystem/draw/DeviceContext.h"

namespace artwork {

/// Draws a picture into a context whose transform maps the design space onto the pixels.
using Painter = std::function<void(draw::DeviceContext& dc, const draw::Ref<draw::Factory>& factory)>;

/// One picture: its resource name (without the DPI), its size at 96 DPI, the DPIs it ships at and
/// its painter (in a design space of `designSize` units).
struct Picture {
    std::string name;
    int size96 = 24;
    float designSize = 24;
    std::vector<int> dpis;
    Painter paint;
};

/// Every picture of the program.
std::vector<Picture> programPictures();

} // namespace artwork
