#pragma once
// The skin-mask panel's colour logic without its window: colour picks that set, expand or exclude the
// skin-colour box, the range selectors' drags, the automatic/custom choice and the two check boxes, all
// on the adjustment road's bracket.

#include <cstdint>

#include "display/tools/ColorPicker.h"
#include "editor/panels/AdjustmentRoad.h"
#include "retouch/skin/SkinColorMask.h"

/// The box of the samples of a pick: each raw sample linearised (through `decodeTable`, 65,536 entries,
/// unless the picture carries a RAW exposure record or there is no table), converted to L*, c, d and
/// widened to [L - 4, L + 4] x [c - 1, c + 1] x [d - 1, d + 1]; the boxes joined in expand mode. All
/// zero without samples.
SkinColorBox PickSampleBox(const COLORPICK_DATA& data, bool rawExposure, const uint16_t* decodeTable);
/// True when the sample box lies wholly outside the selectors' ranges (L 5..98, c -50..50, d -10..80).
bool IsPickRejected(const SkinColorBox& sample);
/// The box a pick gives in a mode: set the sample box; expand the base box grown to take it in; exclude
/// the base box cut by the sample box widened by the tolerance (0 .. 100).
SkinColorBox PickCandidateBox(int32_t mode, const SkinColorBox& base, const SkinColorBox& sample,
                              int32_t tolerance);
/// Clamps a box into the selectable ranges with the width limits (L 8..75, c and d 2..60).
SkinColorBox ClampPickedBox(SkinColorBox box);

/// The skin box of a section as six values.
SkinColorBox BoxOf(const SkinMaskParams& mask);
/// Writes six values into a section's box.
void SetBox(SkinMaskParams& mask, const SkinColorBox& box);

/// What the skin-mask panel asks beyond the road.
class ISkinMaskHost : public IAdjustmentHost {
public:
    /// Attach the two picker tools to the before and after windows, or take them off.
    virtual void AddPickerTools() {}
    virtual void RemovePickerTools() {}
    /// Sets both picker tools' configured mode.
    virtual void SetPickerMode(int32_t /*mode*/) {}
    /// The main image window holds a RAW exposure record.
    virtual bool HasRawExposure() { return false; }
    /// The data pack's 16-bit decoding table (null: samples are taken as they are).
    virtual const uint16_t* DecodeTable() { return nullptr; }
    /// The mask display of the main image window: shown (0 or 1) and its colour (0 black, 1 white,
    /// 2 green, 3 blue); the application's state, which the mask-display command shares.
    virtual void GetMaskDisplay(int32_t& show, int32_t& colour) {
        show = 0;
        colour = 0;
    }
    virtual void SetMaskDisplay(int32_t /*show*/, int32_t /*colour*/) {}
    /// Runs an application command (210 enters the mask-refine mode).
    virtual void OnAppCommand(int /*command*/) {}
};

/// Senders of the selector messages.
enum SKINCOLOR_SELECTOR : int { SELECTOR_CHROMA_PLANE = 1007, SELECTOR_LIGHTNESS_STRIP = 1008 };

/// The skin-mask panel's model: section bit 1 with the colour picking, the selectors and the switches.
class CSkinMaskRoad : public CAdjustmentRoad {
public:
    CSkinMaskRoad(LumidermaParam* record, ISkinMaskHost* host);

    /// Copies the record into the controls: the sliders, the selectors' box, auto/custom, the check boxes.
    void UpdateControls() override;

    /// Picker buttons 1009 (set), 1010 (expand), 1011 (exclude): toggles that button, the others off.
    void OnColorPickerCommand(int buttonId);
    /// Command 207: picking on in set mode, or off.
    void ToggleColorPicker();
    /// A picker tool's notification (100 .. 105); `data` for 102, 103 and 104.
    void OnToolNotify(int code, const COLORPICK_DATA* data);

    /// A selector drag began (1055), changed (1056) with the sender's new selection, ended (1057).
    void OnColorDragBegin();
    void OnColorDrag(int sender, double low1, double high1, double low2 = 0, double high2 = 0);
    void OnColorDragEnd();

    /// 1005 automatic, 1006 custom.
    void OnSkinColorMode(int buttonId);
    /// The check boxes 1012 (limit to body) and 1013 (exclude features).
    void OnCheckBox(int buttonId, bool checked);

    bool PickerOn() const { return m_pickerOn != 0; }
    /// The selected picker button (1009 .. 1011), 0 for none.
    int SelectedPickerButton() const { return m_pickerButton; }
    /// The box the two selectors show.
    const SkinColorBox& ShownBox() const { return m_shownBox; }
    /// The sample markers of the selectors: shown, and their box.
    bool SampleShown() const { return m_sampleShown; }
    const SkinColorBox& SampleBox() const { return m_sampleBox; }

private:
    ISkinMaskHost* SkinHost() const { return static_cast<ISkinMaskHost*>(m_host); }
    void OpenColorBracket();
    void SetPickerButtons(int buttonId);

    int32_t m_pickerOn = 0;
    int m_pickerButton = 0;
    SkinColorBox m_savedBox{};
    SkinColorBox m_shownBox{};
    SkinColorBox m_sampleBox{};
    bool m_sampleShown = false;
};
