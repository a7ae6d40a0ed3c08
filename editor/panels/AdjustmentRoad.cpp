/*
 * Connects slider and value box events to fields of the adjustment record through one constant
 * table per section. An edit runs as Begin, any number of Change calls, then End: Begin notes the
 * starting value and starts the render thread, Change writes the record and requests a render, and
 * End stops the thread and reports a step if the value differs. m_active marks an edit in progress
 * and is shared by scrolling, stepping and the value boxes. Slider positions are kept in a map
 * that UpdateControls refills from the shown record.
 */
#include "editor/panels/AdjustmentRoad.h"

#include <mutex>
#include <string>

#include "controls/text/UiText.h"

namespace {

// Expands to two initialisers, a reader and a writer for the same field, so the pair cannot name
// different fields.
#define SLIDER_FIELD(section, field)                                                                         \
    [](const LumidermaParam& p) { return static_cast<int>(p.section.field); },                               \
        [](LumidermaParam& p, int v) { p.section.field = v; }

// Each entry gives id, minimum, maximum, default position, history operation, reader and writer.
// Slider ids go up in twos because a slider's value box has the next id: 1015 is the slider and
// 1016 its box, as OnNotify assumes.
constexpr SliderBinding kSkinMaskSliders[] = {
    {1015, 0, 100, 30, 6, SLIDER_FIELD(skinMask, tolerance)},
    {1017, 0, 100, 50, 7, SLIDER_FIELD(skinMask, feather)},
    {1019, 0, 100, 100, 8, SLIDER_FIELD(skinMask, opacity)},
};

constexpr SliderBinding kSkinDetailsSliders[] = {
    {1002, 0, 100, 0, 12, SLIDER_FIELD(skinDetails, smooth_amount)},
    {1004, -100, 100, 0, 13, SLIDER_FIELD(skinDetails, smooth_fine)},
    // The slider's own default is 0 although the record's is 50.
    {1006, -100, 100, 0, 14, SLIDER_FIELD(skinDetails, smooth_medium)},
    {1008, -100, 100, 0, 15, SLIDER_FIELD(skinDetails, smooth_coarse)},
    {1010, -100, 100, 0, 16, SLIDER_FIELD(skinDetails, smooth_balance)},
    {1012, 10, 100, 50, 17, [](const LumidermaParam& p) { return p.skinDetails.portrait_size; },
     [](LumidermaParam& p, int v) {
         // Setting a size by slider also leaves the automatic mode; otherwise Reset and the panel
         // would still treat the size as automatic.
         p.skinDetails.portrait_size = v;
         p.skinDetails.auto_portrait_size = false;
     }},
};

constexpr SliderBinding kSkinImperfectSliders[] = {
    {1000, 0, 100, 0, 19, SLIDER_FIELD(skinImperfect, eyebags)},
    {1002, 0, 100, 0, 20, SLIDER_FIELD(skinImperfect, amountRY)},
    {1004, 0, 100, 0, 21, SLIDER_FIELD(skinImperfect, redness)},
    {1006, 0, 100, 0, 22, SLIDER_FIELD(skinImperfect, red_bright)},
    {1008, 0, 100, 0, 23, SLIDER_FIELD(skinImperfect, yellow)},
    {1010, 0, 100, 0, 24, SLIDER_FIELD(skinImperfect, yellow_bright)},
    {1012, -100, 100, 0, 25, SLIDER_FIELD(skinImperfect, balance)},
};

constexpr SliderBinding kSkinToneSliders[] = {
    {1001, -100, 100, 0, 28, SLIDER_FIELD(skinTone, hue)},
    {1003, -100, 100, 0, 29, SLIDER_FIELD(skinTone, saturation)},
    {1005, -100, 100, 0, 30, SLIDER_FIELD(skinTone, brightness)},
    {1007, -100, 100, 0, 31, SLIDER_FIELD(skinTone, contrast)},
    {1009, -100, 100, 0, 32, SLIDER_FIELD(skinTone, shadow)},
    {1011, -100, 100, 0, 33, SLIDER_FIELD(skinTone, highlight)},
};

#undef SLIDER_FIELD

} // namespace

std::span<const SliderBinding> SlidersOfSection(int sectionBit) {
    // Expects exactly one section bit; a combination of bits matches no case and gives an empty
    // span. The spans refer to constant tables that live as long as the program.
    switch (sectionBit) {
    case LumidermaParam::kSkinMask:
        return kSkinMaskSliders;
    case LumidermaParam::kSkinDetails:
        return kSkinDetailsSliders;
    case LumidermaParam::kSkinImperfect:
        return kSkinImperfectSliders;
    case LumidermaParam::kSkinTone:
        return kSkinToneSliders;
    default:
        return {};
    }
}

// The results are the reset entries of HISTORY_OPERATION; -1 means the argument is not a single
// known section.
int ResetOperationOfSection(int sectionBit) {
    switch (sectionBit) {
    case LumidermaParam::kSkinMask:
        return 5;
    case LumidermaParam::kSkinDetails:
        return 11;
    case LumidermaParam::kSkinImperfect:
        return 18;
    case LumidermaParam::kSkinTone:
        return 26;
    default:
        return -1;
    }
}

std::u16string SliderValueText(int value, int minimum) {
    const std::string digits = std::to_string(value);
    std::u16string text(digits.begin(), digits.end());
    // Only ranges that reach below zero show a plus sign: 5 gives "+5" with minimum -100 but "5"
    // with minimum 0. Zero has no sign in either case.
    if (minimum < 0 && value > 0)
        text.insert(text.begin(), u'+');
    return text;
}

CAdjustmentRoad::CAdjustmentRoad(int sectionBit, LumidermaParam* record, IAdjustmentHost* host)
    : m_sectionBit(sectionBit), m_record(record), m_host(host) {
    // These are the sliders' own defaults, not the record's values; UpdateControls replaces them
    // with what the record holds.
    for (const SliderBinding& b : SlidersOfSection(sectionBit))
        m_positions[b.id] = b.defaultPosition;
}

const SliderBinding* CAdjustmentRoad::Binding(int id) const {
    for (const SliderBinding& b : SlidersOfSection(m_sectionBit))
        if (b.id == id)
            return &b;
    return nullptr;
}

int CAdjustmentRoad::SliderPos(int id) const {
    const auto it = m_positions.find(id);
    return it == m_positions.end() ? 0 : it->second;
}

void CAdjustmentRoad::SetSliderPos(int id, int value) {
    // An unknown id is ignored, so the map only ever holds ids of this section. A value past the
    // range is clamped: 130 on a 0 to 100 slider becomes 100.
    if (const SliderBinding* b = Binding(id))
        m_positions[id] = std::clamp(value, b->minimum, b->maximum);
}

std::u16string CAdjustmentRoad::ValueText(int id) const {
    const SliderBinding* b = Binding(id);
    return SliderValueText(SliderPos(id), b ? b->minimum : 0);
}

int CAdjustmentRoad::OperationId(int sliderId) const {
    const SliderBinding* b = Binding(sliderId);
    return b ? b->operation : -1;
}

void CAdjustmentRoad::WriteValue(int sliderId) {
    if (const SliderBinding* b = Binding(sliderId))
        b->write(*m_record, SliderPos(sliderId));
}

void CAdjustmentRoad::Begin(int sliderId) {
    // A second Begin during an edit must not overwrite the starting value or start the render
    // thread again.
    if (m_active)
        return;
    m_startValue = Binding(sliderId) ? SliderPos(sliderId) : 0;
    m_host->StartRenderThread();
    m_active = 1;
}

void CAdjustmentRoad::Change(int sliderId) {
    {
        // The lock covers only the write to the record. It is released before Refresh and the host
        // call, since a std::mutex must not be locked twice by one thread.
        std::lock_guard<std::mutex> hold(m_record->mutex);
        WriteValue(sliderId);
    }
    Refresh();
    m_host->RequestRender();
}

void CAdjustmentRoad::End(int sliderId) {
    if (!m_active)
        return;
    // The render thread is stopped before the step is reported. Value and text are taken before
    // the host is called, so they describe the position at the end of the edit.
    m_host->StopRenderThread();
    const int value = SliderPos(sliderId);
    const std::u16string text = ValueText(sliderId);
    m_active = 0;
    // An edit that ends where it began adds no history step.
    if (value != m_startValue)
        m_host->OnParamChanged(OperationId(sliderId), text.c_str());
    m_host->RefreshNavigator(nullptr);
}

void CAdjustmentRoad::OnHScroll(int code, int sliderId, int position) {
    if (!m_windowReady)
        return;
    SetSliderPos(sliderId, position);
    // The end code closes the edit, the first other message opens it, and later ones write the
    // value. While no edit is active, End returns at once.
    if (code == SCROLL_END) {
        End(sliderId);
    } else if (!m_active) {
        // A slider of another section switches the colour picking off; the skin mask's own do not.
        if (m_sectionBit != LumidermaParam::kSkinMask)
            m_host->RemoveColorPickerTools();
        Begin(sliderId);
    } else {
        Change(sliderId);
    }
}

void CAdjustmentRoad::OnStep(int sliderId, int position) {
    if (!m_windowReady || !Binding(sliderId))
        return;
    // A step that arrives during an edit joins it and leaves the closing to that edit's own End;
    // otherwise the step below is a whole edit and gives one history step.
    if (m_active) {
        SetSliderPos(sliderId, position);
        Change(sliderId);
        return;
    }
    if (m_sectionBit != LumidermaParam::kSkinMask)
        m_host->RemoveColorPickerTools();
    Begin(sliderId); // remembers the value before the step
    SetSliderPos(sliderId, position);
    Change(sliderId);
    End(sliderId);
}

void CAdjustmentRoad::OnNotify(int code, int valueBoxId, int position) {
    const int sliderId = valueBoxId - 1;
    // Other codes are dropped before the position is stored, because their position need not be a
    // slider value.
    if (code != NOTIFY_VALUEBOX_FOCUS && code != NOTIFY_VALUEBOX_CHANGED && code != NOTIFY_VALUEBOX_BLUR)
        return;
    SetSliderPos(sliderId, position);
    if (code == NOTIFY_VALUEBOX_FOCUS)
        Begin(sliderId);
    else if (code == NOTIFY_VALUEBOX_CHANGED)
        Change(sliderId);
    else
        End(sliderId);
}

void CAdjustmentRoad::Refresh() {
    // The title is told the section's state from the record's flag, so it also follows changes
    // that did not come from the title itself.
    m_host->ForwardToAccordionTitle((m_record->sectionFlags & m_sectionBit) ? MSG_SECTION_ON
                                                                            : MSG_SECTION_OFF);
    UpdateControls();
}

void CAdjustmentRoad::UpdateControls() {
    // Reads the shown record, which need not be m_record. The values go into the map without the
    // clamping of SetSliderPos.
    const LumidermaParam& shown = ShownRecord();
    for (const SliderBinding& b : SlidersOfSection(m_sectionBit))
        m_positions[b.id] = b.read(shown);
}

bool CAdjustmentRoad::Reset() {
    // False tells OnResetButton that nothing changed, so no empty step is recorded.
    if (m_record->IsDefault(m_sectionBit))
        return false;
    if (m_sectionBit & LumidermaParam::kSkinMask)
        m_record->skinMask.reset();
    if (m_sectionBit & LumidermaParam::kSkinDetails)
        m_record->skinDetails.reset();
    if (m_sectionBit & LumidermaParam::kSkinImperfect)
        m_record->skinImperfect.reset();
    if (m_sectionBit & LumidermaParam::kSkinTone)
        m_record->skinTone.reset();
    // The automatic values depend on the photo, so after the defaults are restored they are
    // fetched from the host again. The mode flag is tested after the reset and is therefore the
    // default one.
    if ((m_sectionBit & LumidermaParam::kSkinDetails) && m_record->skinDetails.auto_portrait_size)
        m_record->skinDetails.portrait_size = m_host->AutoPortraitSize();
    if ((m_sectionBit & LumidermaParam::kSkinMask) && m_record->skinMask.auto_) {
        double box[6];
        m_host->AutoSkinColorBox(box);
        SkinMaskParams& m = m_record->skinMask;
        m.lcd_ll = box[0], m.lcd_lh = box[1], m.lcd_cl = box[2], m.lcd_ch = box[3], m.lcd_dl = box[4],
        m.lcd_dh = box[5];
    }
    return true;
}

void CAdjustmentRoad::OnResetButton() {
    if (!Reset())
        return;
    Refresh();
    m_host->OnParamChanged(ResetOperationOfSection(m_sectionBit), nullptr);
}

void CAdjustmentRoad::OnSectionSwitch(uint32_t message) {
    // Any other message is ignored, so the tests below can treat "not on" as off.
    if (message != MSG_SECTION_ON && message != MSG_SECTION_OFF)
        return;
    m_host->RemoveColorPickerTools();
    {
        std::lock_guard<std::mutex> hold(m_record->mutex);
        // Only this section's bit changes: with flags 14 and section bit 4, switching off leaves
        // 10 and switching on again gives 14.
        if (message == MSG_SECTION_ON)
            m_record->sectionFlags |= m_sectionBit;
        else
            m_record->sectionFlags &= ~m_sectionBit;
    }
    m_host->Rerender();
    m_host->RefreshNavigator(nullptr);
    // The local string keeps the title's characters alive during the call. Operation 2 records
    // switching on and 3 switching off.
    const std::u16string title = m_host->AccordionTitleText();
    m_host->OnParamChanged(message == MSG_SECTION_ON ? 2 : 3, title.c_str());
}
