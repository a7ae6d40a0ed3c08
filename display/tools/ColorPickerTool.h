#pragma once
// The colour picker as an image-window tool: on hover, on a click and during a drag it asks its window
// for the colours of a small square around the pointer and sends them with the picking mode to its
// notify window (message 11024: 102 hover, 103 picked, 104 finished, 105 the pointer left). Ctrl, Shift
// and Alt choose the mode for the moment while the button is up; the cursor shows the mode. UI thread.

#include "display/imagewnd/ImageWndTool.h"
#include "display/tools/ColorPicker.h"

namespace PECTRL::IMGWND_TOOL {

/// Notification codes of the colour picker.
constexpr WPARAM COLORPICK_NOTIFY_HOVER = 102;
constexpr WPARAM COLORPICK_NOTIFY_PICKED = 103;
constexpr WPARAM COLORPICK_NOTIFY_FINISHED = 104;
constexpr WPARAM COLORPICK_NOTIFY_LEFT = 105;

/// The colour picker ("colorpicker"); several may be attached to one window.
class CColorPicker : public IImageWndTool {
public:
    /// `modifierKeys` non-zero: Ctrl, Shift and Alt choose the effective mode.
    explicit CColorPicker(int modifierKeys);

    /// Sets the configured and the effective mode; a live window shows the mode's cursor at once.
    void SetMode(int mode);
    int GetMode() const { return m_nMode; }
    int GetEffectiveMode() const { return m_nEffectiveMode; }

    BOOL OnSetCursor(POINT point) override;
    BOOL OnLButtonDown(UINT flags, POINT point) override;
    BOOL OnLButtonUp(UINT flags, POINT point) override;
    void OnMouseMove(UINT flags, POINT point) override;
    void OnMouseLeave() override;
    void OnLDragMove(UINT flags, POINT point) override;
    BOOL OnKeyDown(UINT key, UINT repeat, UINT flags) override;
    BOOL OnKeyUp(UINT key, UINT repeat, UINT flags) override;

    int m_nModifierKeys;
    /// Non-zero: samples the window's source image instead of its display image.
    int m_nSampleSource = 0;
    /// Half side of the sampled square (the window keeps it within 0..5).
    int m_nSampleRadius = 0;

private:
    /// Samples at a client point into `data`; false when the window has nothing there.
    bool Sample(POINT point, COLORPICK_DATA& data);
    BOOL OnModifier(UINT key);

    int m_nMode = COLORPICK_SET;
    int m_nEffectiveMode = COLORPICK_SET;
};

} // namespace PECTRL::IMGWND_TOOL
