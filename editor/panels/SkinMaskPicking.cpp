/*
 * Turns colour picks, selector drags and switches into changes of the skin-colour box in the
 * record. A pick's samples become a box, which is rejected or combined with a base box according
 * to the mode, then clamped. A hover hands the result to the navigator as a preview copy, while a
 * pick also writes it to the record under the mutex and requests a render. Picks and drags share
 * one bracket: opening it saves the box and starts the render thread; ending it stops the thread
 * and reports a history step if the box differs from the saved one.
 */
#include "editor/panels/SkinMaskPicking.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "controls/text/UiText.h"
#include "editor/history/History.h"
#include "retouch/skin/LcdColor.h"

namespace {

enum : int { PICKER_SET = 1009, PICKER_EXPAND = 1010, PICKER_EXCLUDE = 1011 };
enum : int {
    TOOL_ATTACHED = 100,
    TOOL_DETACHED = 101,
    TOOL_HOVER = 102,
    TOOL_PICKED = 103,
    TOOL_FINISHED = 104,
    TOOL_LEFT = 105
};

// The clamp keeps the index within 0..65535, so the table must hold 65,536 entries. For example,
// 0.5 gives 32767.5, which rounds to entry 32768.
double linearise(double v, const uint16_t* table) {
    const double index = std::round(std::clamp(v, 0.0, 1.0) * 65535.0); // halves away from zero
    return table[static_cast<size_t>(index)] / 65535.0;
}

const char16_t* dictText(const char16_t* key) {
    return PECTRL::GetLangString(key);
}

} // namespace

// The order is low then high for L, c and d; the index arithmetic in the functions below depends
// on it, and SetBox must mirror it.
SkinColorBox BoxOf(const SkinMaskParams& m) {
    return {m.lcd_ll, m.lcd_lh, m.lcd_cl, m.lcd_ch, m.lcd_dl, m.lcd_dh};
}

void SetBox(SkinMaskParams& m, const SkinColorBox& b) {
    m.lcd_ll = b[0];
    m.lcd_lh = b[1];
    m.lcd_cl = b[2];
    m.lcd_ch = b[3];
    m.lcd_dl = b[4];
    m.lcd_dh = b[5];
}

SkinColorBox PickSampleBox(const COLORPICK_DATA& data, bool rawExposure, const uint16_t* decodeTable) {
    SkinColorBox box{};
    const int count = std::clamp(data.count, 0, COLORPICK_DATA::kMaxSamples);
    for (int i = 0; i < count; ++i) {
        double rgb[3] = {data.raw[i][0], data.raw[i][1], data.raw[i][2]};
        if (!rawExposure && decodeTable)
            for (double& v : rgb)
                v = linearise(v, decodeTable);
        const skincolor::LcdColor c = skincolor::lcdFromLinearRGB(rgb[0], rgb[1], rgb[2]);
        const SkinColorBox own = {c.L - 4, c.L + 4, c.C - 1, c.C + 1, c.D - 1, c.D + 1};
        // The first sample replaces the zero-filled box instead of joining it, otherwise the
        // result would be stretched towards the origin. A sample at L 50 contributes L 46..54.
        box = i == 0 ? own : clampSkinColorRange(box, own, kSkinBoxWidths, true);
    }
    return box;
}

// The comparisons are strict, so a box that just touches a limit is kept: L 1 gives an upper edge
// of 5 and passes, L 0.5 gives 4.5 and is rejected. The all-zero box of a pick without samples is
// rejected too, because its upper L is below 5.
bool IsPickRejected(const SkinColorBox& s) {
    return s[1] < 5 || s[0] > 98 || s[3] < -50 || s[2] > 50 || s[5] < -10 || s[4] > 80;
}

SkinColorBox PickCandidateBox(int32_t mode, const SkinColorBox& base, const SkinColorBox& sample,
                              int32_t tolerance) {
    if (mode == COLORPICK_EXCLUDE) {
        // At tolerance 50, t is 0.5, so L grows by 15 on both sides and c and d by 5: a sample box
        // of L 46..54 cuts out L 31..69.
        const double t = tolerance / 100.0;
        SkinColorBox widened = sample;
        widened[0] = std::clamp(sample[0] - 30 * t, 0.0, 100.0);
        widened[1] = std::clamp(sample[1] + 30 * t, 0.0, 100.0);
        for (int i = 2; i < 6; i += 2) {
            widened[i] = std::clamp(sample[i] - 10 * t, -200.0, 200.0);
            widened[i + 1] = std::clamp(sample[i + 1] + 10 * t, -200.0, 200.0);
        }
        return clampSkinColorRange(base, widened, kSkinBoxWidths, false);
    }
    if (mode == COLORPICK_EXPAND)
        return clampSkinColorRange(base, sample, kSkinBoxWidths, true);
    return sample;
}

SkinColorBox ClampPickedBox(SkinColorBox box) {
    // The box passes through a temporary section so that picks obey the same applyBoxRules as the
    // parameters themselves.
    SkinMaskParams m;
    SetBox(m, box);
    m.applyBoxRules();
    return BoxOf(m);
}

CSkinMaskRoad::CSkinMaskRoad(LumidermaParam* record, ISkinMaskHost* host)
    : CAdjustmentRoad(LumidermaParam::kSkinMask, record, host) {
    m_shownBox = BoxOf(record->skinMask);
}

void CSkinMaskRoad::UpdateControls() {
    CAdjustmentRoad::UpdateControls();
    m_shownBox = BoxOf(ShownRecord().skinMask);
    m_host->RefreshNavigator(nullptr);
}

void CSkinMaskRoad::SetPickerButtons(int buttonId) {
    m_pickerButton = buttonId;
}

void CSkinMaskRoad::ToggleColorPicker() {
    if (m_pickerOn) {
        // The state is cleared before the tools go, so a detach notification that arrives during
        // the removal finds m_pickerOn at 0 and leaves the buttons alone.
        m_pickerOn = 0;
        SetPickerButtons(0);
        SkinHost()->RemovePickerTools();
    } else {
        m_pickerOn = 1;
        SetPickerButtons(PICKER_SET);
        SkinHost()->SetPickerMode(COLORPICK_SET);
        SkinHost()->AddPickerTools();
    }
}

void CSkinMaskRoad::OnColorPickerCommand(int buttonId) {
    if (buttonId < PICKER_SET || buttonId > PICKER_EXCLUDE)
        return;
    // Pressing the selected button clears the selection and ends picking; pressing another one
    // moves the selection, so from 1010 a press on 1011 switches modes with picking still on.
    SetPickerButtons(m_pickerButton == buttonId ? 0 : buttonId);
    if (m_pickerButton) {
        m_pickerOn = 1;
        SkinHost()->AddPickerTools();
        // The subtraction needs the COLORPICK_ modes to be numbered from 0 in button order: 1011
        // gives mode 2.
        SkinHost()->SetPickerMode(m_pickerButton - PICKER_SET);
    } else {
        m_pickerOn = 0;
        SkinHost()->RemovePickerTools();
    }
}

void CSkinMaskRoad::OpenColorBracket() {
    m_active = 1;
    m_savedBox = BoxOf(m_record->skinMask);
    m_host->StartRenderThread();
}

void CSkinMaskRoad::OnToolNotify(int code, const COLORPICK_DATA* data) {
    switch (code) {
    case TOOL_ATTACHED:
    case TOOL_DETACHED:
    case TOOL_LEFT:
        // Someone else took the tools away (a slider of another section began a drag).
        if (code == TOOL_DETACHED && m_pickerOn) {
            m_pickerOn = 0;
            SetPickerButtons(0);
        }
        m_host->RefreshNavigator(nullptr);
        m_sampleShown = false;
        return;
    case TOOL_HOVER:
    case TOOL_PICKED:
        break;
    case TOOL_FINISHED: {
        if (!m_active || !data)
            return;
        m_active = 0;
        m_host->StopRenderThread();
        // A pick whose samples were all rejected also opened the bracket but left the box
        // untouched, so it ends here without a history step and without leaving automatic mode.
        if (BoxOf(m_record->skinMask) == m_savedBox)
            return;
        m_record->skinMask.auto_ = false;
        UpdateControls();
        const char16_t* key = data->effectiveMode == COLORPICK_EXPAND    ? u"IDS_SKINMASKPANEL_EXPAND"
                              : data->effectiveMode == COLORPICK_EXCLUDE ? u"IDS_SKINMASKPANEL_EXCLUDE"
                                                                         : u"IDS_SKINMASKPANEL_SET";
        m_host->OnParamChanged(OP_UPDATE_SKIN_COLOR, dictText(key));
        // After a box has been set, further picks expand it.
        if (data->mode == COLORPICK_SET) {
            SkinHost()->SetPickerMode(COLORPICK_EXPAND);
            SetPickerButtons(PICKER_EXPAND);
        }
        return;
    }
    default:
        return;
    }
    if (!data)
        return;
    if (code == TOOL_PICKED && !m_active)
        OpenColorBracket();
    // During a pick the base stays the saved box, so results do not accumulate as the mouse moves.
    // Expanding L 40..60 with a sample at L 70 reaches 74; moving on to L 65 brings the edge back
    // to 69.
    const SkinColorBox base = m_active ? m_savedBox : BoxOf(m_record->skinMask);
    const SkinColorBox sample =
        data->count > 0 ? PickSampleBox(*data, SkinHost()->HasRawExposure(), SkinHost()->DecodeTable())
                        : SkinColorBox{};
    m_sampleShown = true;
    m_sampleBox = sample;
    // The marker fields are already set, so a rejected colour still has its marker, while the box
    // keeps its last accepted value.
    if (IsPickRejected(sample)) {
        m_host->RefreshNavigator(nullptr);
        return;
    }
    const SkinColorBox candidate =
        ClampPickedBox(PickCandidateBox(data->effectiveMode, base, sample, m_record->skinMask.tolerance));
    if (m_active) {
        m_shownBox = candidate;
        {
            // The inner scope releases the mutex before RequestRender, so the request is not made
            // with the lock held.
            std::lock_guard<std::mutex> hold(m_record->mutex);
            SetBox(m_record->skinMask, candidate);
        }
        m_host->RequestRender();
    }
    SkinMaskParams preview = m_record->skinMask;
    SetBox(preview, candidate);
    m_host->RefreshNavigator(&preview);
}

void CSkinMaskRoad::OnColorDragBegin() {
    OpenColorBracket();
}

void CSkinMaskRoad::OnColorDrag(int sender, double low1, double high1, double low2, double high2) {
    {
        std::lock_guard<std::mutex> hold(m_record->mutex);
        SkinMaskParams& m = m_record->skinMask;
        // The plane sends its c range first and its d range second; the strip sends L alone,
        // leaving the second pair at its defaults. Another sender returns before anything is
        // rendered.
        if (sender == SELECTOR_CHROMA_PLANE) {
            m.lcd_cl = low1, m.lcd_ch = high1, m.lcd_dl = low2, m.lcd_dh = high2;
        } else if (sender == SELECTOR_LIGHTNESS_STRIP) {
            m.lcd_ll = low1, m.lcd_lh = high1;
        } else {
            return;
        }
    }
    m_shownBox = BoxOf(m_record->skinMask);
    m_host->RequestRender();
    m_host->RefreshNavigator(nullptr);
}

void CSkinMaskRoad::OnColorDragEnd() {
    m_active = 0;
    m_host->StopRenderThread();
    // A press and release without movement leaves the box equal to the saved one and adds no
    // history step.
    if (BoxOf(m_record->skinMask) != m_savedBox) {
        m_record->skinMask.auto_ = false;
        m_host->OnParamChanged(OP_UPDATE_SKIN_COLOR, dictText(u"IDS_CUSTOM"));
        UpdateControls();
    }
    m_host->RefreshNavigator(nullptr);
}

void CSkinMaskRoad::OnSkinColorMode(int buttonId) {
    SkinMaskParams& m = m_record->skinMask;
    // Choosing custom just clears the flag: the box keeps its values, so there is nothing to
    // render or record.
    if (buttonId == 1006) {
        m.auto_ = false;
        return;
    }
    if (buttonId != 1005 || m.auto_)
        return;
    m.auto_ = true;
    SkinColorBox automatic;
    m_host->AutoSkinColorBox(automatic.data());
    // When the automatic box matches the current one, the flag alone changes and no history step
    // is made.
    if (BoxOf(m) == automatic)
        return;
    SetBox(m, automatic);
    UpdateControls();
    m_host->Rerender();
    m_host->OnParamChanged(OP_UPDATE_SKIN_COLOR, dictText(u"IDS_AUTO"));
}

void CSkinMaskRoad::OnCheckBox(int buttonId, bool checked) {
    // This guard must come first, because the conditional expressions below treat every id other
    // than 1012 as 1013.
    if (buttonId != 1012 && buttonId != 1013)
        return;
    {
        std::lock_guard<std::mutex> hold(m_record->mutex);
        (buttonId == 1012 ? m_record->skinMask.restrict_to_body : m_record->skinMask.exclude_features) =
            checked;
    }
    m_host->Rerender();
    m_host->OnParamChanged(buttonId == 1012 ? 9 : 10, dictText(checked ? u"IDS_YES" : u"IDS_NO"));
    m_host->RefreshNavigator(nullptr);
}
