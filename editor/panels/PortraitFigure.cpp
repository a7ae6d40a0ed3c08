/*
 * Turns a portrait size into head, body, arm and leg coordinates that all scale from the head
 * diameter, and holds the clamped size value.
 */
#include "editor/panels/PortraitFigure.h"

#include <algorithm>
#include <cmath>

PortraitFigure LayoutPortraitFigure(float W, float H, float p) {
    const float m = std::min(W, H);
    const float d = m * p;
    const float body = 1.1f * d;
    const float bodyHeight = body / 0.75f;
    const float gap = d / 12;
    const float leg = 1.2f * d + 0.5f;
    const float figure = d + gap + bodyHeight + leg;
    float y0;
    // The figure is about 3.75 head diameters tall. With W = H = 100, p = 0.2 gives 75.5, under
    // 80, so it is centred; p = 0.5 starts the head at 10 and lets the legs run out below.
    if (0.8f * m > figure)
        y0 = H / 2 - figure / 2;
    else if (0.8f * m > d)
        y0 = H / 2 - 0.4f * m;
    else
        y0 = H / 2 - d / 2;

    PortraitFigure f{};
    f.headDiameter = d;
    f.headCentreX = W / 2;
    f.headCentreY = y0 + d / 2;
    f.bodyLeft = W / 2 - body / 2;
    f.bodyRight = W / 2 + body / 2;
    f.bodyTop = y0 + d + gap;
    f.bodyBottom = f.bodyTop + bodyHeight;
    const float armStart = f.bodyTop + d / 6;
    // Equal offsets in x and y give a 45 degree arm of length d.
    const float reach = d / std::sqrt(2.0f);
    f.arms[0] = {f.bodyLeft, armStart, f.bodyLeft - reach, armStart + reach, d / 3};
    f.arms[1] = {f.bodyRight, armStart, f.bodyRight + reach, armStart + reach, d / 3};
    const float legWidth = 1.4f * d / 3;
    f.legs[0] = {f.bodyLeft + legWidth / 2, f.bodyBottom - 0.5f, f.bodyLeft + legWidth / 2,
                 f.bodyBottom + 1.2f * d, legWidth};
    f.legs[1] = {f.bodyRight - legWidth / 2, f.bodyBottom - 0.5f, f.bodyRight - legWidth / 2,
                 f.bodyBottom + 1.2f * d, legWidth};
    return f;
}

bool CPortraitSizeValue::SetPortraitSize(double value) {
    value = std::clamp(value, 0.05, 1.0);
    // Compared after clamping, so 1.5 over a stored 1 counts as unchanged.
    if (value == m_value)
        return false;
    m_value = value;
    return true;
}
