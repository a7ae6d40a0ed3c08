#pragma once
// The road every adjustment takes, run by the adjustment panels' base: a slider drag or a value-box
// edit opens a bracket (render thread started), each change writes the record under its lock and asks
// for a render, and the end of the bracket records one history step when the value changed.

#include <algorithm>
#include <cstdint>
#include <map>
#include <span>
#include <string>

#include "retouch/param/LumidermaParam.h"

/// Private messages and notification codes the road answers.
enum ADJUSTMENT_MESSAGE : uint32_t {
    MSG_SECTION_ON = 1038,  ///< the accordion title switched the section on
    MSG_SECTION_OFF = 1039, ///< ... off
    NOTIFY_VALUEBOX_FOCUS = 111,
    NOTIFY_VALUEBOX_CHANGED = 112,
    NOTIFY_VALUEBOX_BLUR = 113,
    SCROLL_END = 8, ///< SB_ENDSCROLL
    CMD_RESET = 2000,
};

/// One slider row of an adjustment panel: its id (its value box is id + 1), range, default position,
/// history operation and the record field it edits.
struct SliderBinding {
    int32_t id;
    int32_t minimum;
    int32_t maximum;
    int32_t defaultPosition;
    int32_t operation;
    int (*read)(const LumidermaParam&);
    void (*write)(LumidermaParam&, int);
};

/// The slider rows of the panel of a section bit (1 skin mask, 2 skin details, 4 skin imperfections,
/// 8 skin tone); empty for another value.
std::span<const SliderBinding> SlidersOfSection(int sectionBit);
/// The history operation of a section's Reset: 1 -> 5, 2 -> 11, 4 -> 18, 8 -> 26; -1 otherwise.
int ResetOperationOfSection(int sectionBit);
/// The value box's text of a value: the integer, with "+" before positive values when the range reaches
/// below zero.
std::u16string SliderValueText(int value, int minimum);

/// What the road asks of the windows and the application; every default does nothing.
class IAdjustmentHost {
public:
    virtual ~IAdjustmentHost() = default;
    virtual void StartRenderThread() {}
    virtual void StopRenderThread() {}
    virtual void RequestRender() {}
    /// Start the render thread, render once, stop it.
    virtual void Rerender() {}
    /// Records one history step of the current record.
    virtual void OnParamChanged(int /*operation*/, const char16_t* /*text*/) {}
    /// Redraws the navigator's mask preview from `mask`, or from the current record with null.
    virtual void RefreshNavigator(const SkinMaskParams* /*mask*/) {}
    virtual void RemoveColorPickerTools() {}
    /// Sets the section switch of the hosting accordion title (1038 on, 1039 off) without notifying back.
    virtual void ForwardToAccordionTitle(uint32_t /*message*/) {}
    /// The hosting accordion title's text.
    virtual std::u16string AccordionTitleText() { return {}; }
    /// The photo's automatic portrait size and skin-colour box (the values reset and "auto" restore).
    virtual int AutoPortraitSize() { return 50; }
    virtual void AutoSkinColorBox(double box[6]) {
        const SkinMaskParams defaults;
        const double d[6] = {defaults.lcd_ll, defaults.lcd_lh, defaults.lcd_cl,
                             defaults.lcd_ch, defaults.lcd_dl, defaults.lcd_dh};
        std::copy(d, d + 6, box);
    }
};

/// The logic of one adjustment panel without its window: the bracket, the slider positions its controls
/// would show, Reset, the section switch. UI thread only; the record is written under its lock
/// wherever the render thread may read it.
class CAdjustmentRoad {
public:
    /// `record` is the application's current record (not owned; outlives the road).
    CAdjustmentRoad(int sectionBit, LumidermaParam* record, IAdjustmentHost* host);
    virtual ~CAdjustmentRoad() = default;

    int SectionBit() const { return m_sectionBit; }
    /// A bracket is open.
    bool IsActive() const { return m_active != 0; }
    /// The position slider `id` shows (0 for an unknown id).
    int SliderPos(int id) const;
    /// Sets the slider's position as the user's drag or key would, without telling the road.
    void SetSliderPos(int id, int value);
    /// The value box's text of slider `id`.
    std::u16string ValueText(int id) const;
    /// The record the controls show: the current one, with or without a photo (the next photo opens
    /// with it).
    const LumidermaParam& ShownRecord() const { return *m_record; }

    /// Opens a bracket (unless one is open): remembers the slider's value, starts the render thread.
    void Begin(int sliderId);
    /// Writes the slider's value into the record under its lock, refreshes, requests a render.
    void Change(int sliderId);
    /// Closes the bracket: stops the render thread; records a history step when the value changed;
    /// refreshes the navigator.
    void End(int sliderId);

    /// A slider's scroll message, `position` being where the slider now stands. The first one of a drag
    /// only opens the bracket; SB_ENDSCROLL closes it.
    void OnHScroll(int code, int sliderId, int position);
    /// A key or wheel step of a slider, which reports no end of its own: outside a drag it is a whole
    /// action (bracket, write, render, one history step when the value changed); inside a drag it is
    /// one more move of the drag.
    void OnStep(int sliderId, int position);
    /// A value box's notification (111 focus, 112 changed, 113 focus lost); the box's id is its slider's
    /// id + 1 and `position` the value it now holds.
    void OnNotify(int code, int valueBoxId, int position);
    /// The window is complete: scroll messages count from now on.
    void SetWindowReady(bool ready) { m_windowReady = ready; }

    /// Sets the section switch and copies the record into the controls.
    void Refresh();
    /// Copies the record's section into the sliders.
    virtual void UpdateControls();
    /// Resets the section unless it already holds its defaults; true when it did. A reset skin-details
    /// section takes the photo's automatic portrait size, a reset skin mask the automatic box.
    virtual bool Reset();
    /// The Reset button: Reset, then one history step with the section's reset operation.
    void OnResetButton();
    /// The accordion title's switch (1038 on, 1039 off): the enable bit, a render, one history step.
    void OnSectionSwitch(uint32_t message);

protected:
    /// The row of slider `id` in this panel; null for another control.
    const SliderBinding* Binding(int id) const;
    /// Stores the slider's position in its field; the portrait size also leaves its automatic mode.
    virtual void WriteValue(int sliderId);
    /// The slider's history operation; -1 for a control that is not one of the panel's sliders.
    int OperationId(int sliderId) const;

    int m_sectionBit;
    LumidermaParam* m_record;
    IAdjustmentHost* m_host;
    int32_t m_active = 0;
    int32_t m_startValue = 0;
    bool m_windowReady = true;
    std::map<int, int> m_positions;
};
