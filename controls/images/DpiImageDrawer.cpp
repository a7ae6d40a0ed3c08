/*
 * Draws image versions through a renderer that must be bound first, handing it a new source only
 * when the version pointer changes.
 */
#include "controls/images/DpiImageDrawer.h"

#include "controls/dpi/MonitorContext.h"

namespace PECTRL {

draw::HResult CDpiImageDrawer::Bind(const draw::Ref<draw::DeviceContext>& deviceContext) {
    // A newly bound renderer needs its source again, so the next Draw must not take the version as
    // already set.
    m_pVersion = nullptr;
    return m_renderer.Bind(deviceContext);
}

void CDpiImageDrawer::Reset() {
    m_renderer.Reset();
    m_pVersion = nullptr;
}

void CDpiImageDrawer::SetMonitor(const MONITOR_CONTEXT* monitor) {
    m_renderer.SetColorProfiles(monitor ? monitor->colorSpace : XColorSpace(), XColorSpace());
}

bool CDpiImageDrawer::Draw(draw::DeviceContext& dc, const __DPIAWAREBITMAP* version, SIZE size, POINT at,
                           const draw::RectF* part) {
    if (!version || size.cx <= 0 || size.cy <= 0)
        return false;
    if (version != m_pVersion) {
        if (draw::failed(m_renderer.SetSource(version->imageInfo)))
            return false;
        // Remembered only after SetSource succeeded, so a failed version is tried again. The
        // pointer is compared but not owned; call Reset before its image is deleted.
        m_pVersion = version;
    }
    m_renderer.ScaleToSize(static_cast<float>(size.cx), static_cast<float>(size.cy));
    const draw::Ref<draw::Image> output = m_renderer.GetOutput();
    if (!output)
        return false;
    const draw::PointF point{static_cast<float>(at.x), static_cast<float>(at.y)};
    dc.drawImage(*output, &point, part, draw::InterpolationMode::linear);
    return true;
}

} // namespace PECTRL
