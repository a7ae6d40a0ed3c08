// The save options dialog.
#include "app/savedialog/SaveOptionsDlgEx.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "controls/dpi/DpiMetrics.h"
#include "controls/dpi/MonitorContext.h"
#include "controls/text/UiText.h"
#include "controls/window/MessageBox.h"
#include "controls/window/WindowFitting.h"
#include "foundation/text/XString.h"
#include "foundation/text/XStringConversion.h"

namespace PECTRL {

namespace {

// Passed to the Update functions when no control caused the refresh, as at start-up, so no field
// is left out of the rewrite.
constexpr UINT kNoTrigger = 0;

// The number parsers and the colour space lookup work on UTF-8 strings, so edit text passes
// through here first.
std::string narrow(const CString& text) {
    return utf16ToUTF8(text.str());
}

/// A decimal integer above 0 without overflow.
bool parsePositiveInt(const CString& text, int& value) {
    // On failure `value` stays untouched, so callers can drop the input and keep their last good
    // number.
    const std::string t = narrow(text);
    if (t.empty())
        return false;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
    // otherwise reject a good number.
    errno = 0;
    const long v = std::strtol(t.c_str(), &end, 10);
    // `*end` must be the terminator: "12px" stops at the "p" and is refused rather than read as
    // 12. The INT_MAX test matters where long is wider than int; without it the cast below would
    // cut the value.
    if (errno == ERANGE || !end || *end || v <= 0 || v > INT_MAX)
        return false;
    value = int(v);
    return true;
}

/// A decimal number (point as separator) above 0 without range error.
bool parsePositiveNumber(const CString& text, double& value) {
    // Same contract as parsePositiveInt: false leaves `value` alone, and trailing text makes the
    // whole input invalid.
    const std::string t = narrow(text);
    if (t.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(t.c_str(), &end);
    // Written as `!(v > 0)` because a NaN fails every comparison and is caught this way, while `v
    // <= 0` would let it through. strtod also accepts "inf", which isfinite turns away.
    if (errno == ERANGE || !end || *end || !(v > 0) || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

} // namespace

// The handlers for format, quality, compression, sizes and resolution read their control, store
// the result in m_options and then call UpdateFormatControls or UpdateSizeControls with their own
// control ID. The refresh brings the other controls in line and leaves the one in use alone, so
// typing is not overwritten. The two range entries need consecutive IDs: the three single removal
// boxes, and the two save buttons that share OnClose.
BEGIN_MESSAGE_MAP(CSaveOptionsDlgEx, CBaseDialog)
afx::onControl(CBN_SELCHANGE, IDC_SAVE_FORMAT, &CSaveOptionsDlgEx::OnFormat),
    afx::onControl(EN_CHANGE, IDC_SAVE_QUALITY, &CSaveOptionsDlgEx::OnQualityEdit),
    afx::onControl(CBN_SELCHANGE, IDC_SAVE_COMPRESSION, &CSaveOptionsDlgEx::OnCompression),
    afx::onControl(CBN_SELCHANGE, IDC_SAVE_COLORSPACE, &CSaveOptionsDlgEx::OnColorSpace),
    afx::onControl(CBN_SELCHANGE, IDC_SAVE_BITDEPTH, &CSaveOptionsDlgEx::OnBitDepth),
    afx::onControl(EN_CHANGE, IDC_SAVE_PREFIX, &CSaveOptionsDlgEx::OnPrefix),
    afx::onControl(EN_CHANGE, IDC_SAVE_SUFFIX, &CSaveOptionsDlgEx::OnSuffix),
    afx::onControl(EN_CHANGE, IDC_SAVE_WIDTH, &CSaveOptionsDlgEx::OnWidth),
    afx::onControl(EN_CHANGE, IDC_SAVE_HEIGHT, &CSaveOptionsDlgEx::OnHeight),
    afx::onControl(CBN_SELCHANGE, IDC_SAVE_SIZE_UNIT, &CSaveOptionsDlgEx::OnSizeUnit),
    afx::onControl(EN_CHANGE, IDC_SAVE_RESOLUTION, &CSaveOptionsDlgEx::OnResolution),
    afx::onControl(CBN_SELCHANGE, IDC_SAVE_RES_UNIT, &CSaveOptionsDlgEx::OnResolutionUnit),
    afx::onCommand(IDC_SAVE_KEEP_ASPECT, &CSaveOptionsDlgEx::OnKeepAspect),
    afx::onCommandRange(IDC_SAVE_REMOVE_CAMERA, IDC_SAVE_REMOVE_LOCATION, &CSaveOptionsDlgEx::OnRemoveBit),
    afx::onCommand(IDC_SAVE_REMOVE_ALL, &CSaveOptionsDlgEx::OnRemoveAll),
    afx::onCommandRange(IDC_SAVE_SAVE, IDC_SAVE_SAVE_AS_COPY, &CSaveOptionsDlgEx::OnClose),
    afx::onMessage(WM_HSCROLL, &CSaveOptionsDlgEx::OnMsgHScroll),
    END_MESSAGE_MAP()

        CSaveOptionsDlgEx::CSaveOptionsDlgEx(CWnd* parent)
    : CBaseDialog(IDD_BASE_DIALOG, parent) {}

// Belongs before the dialog is shown, since OnInitDialog fills the controls from m_options. The
// size given here is also kept as the source size: it sets the aspect ratio, decides whether plain
// Save is offered and is what ticking "keep aspect" returns to. The lengths are held in inches as
// doubles, so switching the display unit loses nothing to rounding; 3000 pixels at 300 per inch
// are kept as 10.
void CSaveOptionsDlgEx::SetOptions(const SAVE_OPTIONS_EX& options) {
    m_options = options;
    normalizeSaveOptions(m_options);
    m_sourceWidth = m_options.width;
    m_sourceHeight = m_options.height;
    m_widthInches = inchesOfPixels(m_options.width, m_options.resolution, m_options.resolutionUnit);
    m_heightInches = inchesOfPixels(m_options.height, m_options.resolution, m_options.resolutionUnit);
}

int CSaveOptionsDlgEx::FormatIndex() const {
    // A negative index, for a container format without a list entry, falls back to 0, which is
    // JPEG.
    return std::max(0, saveFormatIndex(m_options.containerFormat));
}

// Works in a fixed order: create the controls, set the fonts, fill the lists, lay out and centre,
// and only then write the option values. The lists must be filled before an entry can be selected,
// and the window needs its final size before it is centred.
BOOL CSaveOptionsDlgEx::OnInitDialog() {
    CBaseDialog::OnInitDialog();
    SetWindowText(GetLangString(u"IDS_SAVEOPTIONSDLG_TITLE"));
    // Placeholder rectangles; LayoutControls gives each control its real place. Combo boxes get a
    // taller one because their height includes the dropped list.
    const CRect start(0, 0, 1, 1), dropStart(0, 0, 1, 200);
    const DWORD label = kPlainChildStyle | SS_RIGHT | SS_CENTERIMAGE | SS_ENDELLIPSIS;
    const DWORD list = kPlainChildStyle | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST;
    const DWORD edit = kPlainChildStyle | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
    // Creation order is also the Tab order, so a new control belongs at the place where the user
    // should reach it.
    m_formatLabel.Create(GetLangString(u"IDS_FORMAT"), label, start, this);
    m_format.Create(list, dropStart, this, IDC_SAVE_FORMAT);
    m_qualityLabel.Create(GetLangString(u"IDS_QUALITY"), label, start, this);
    m_quality.CreateEx(0, WC_EDIT, u"", edit | ES_NUMBER, start, this, IDC_SAVE_QUALITY);
    m_slider.Create(kPlainChildStyle | WS_TABSTOP | TBS_NOTICKS, start, this, IDC_SAVE_QUALITY_SLIDER);
    m_compressionLabel.Create(GetLangString(u"IDS_COMPRESSION"), label, start, this);
    m_compression.Create(list, dropStart, this, IDC_SAVE_COMPRESSION);
    m_colorSpaceLabel.Create(GetLangString(u"IDS_COLORSPACE"), label, start, this);
    m_colorSpace.Create(list, dropStart, this, IDC_SAVE_COLORSPACE);
    m_bitDepthLabel.Create(GetLangString(u"IDS_BITDEPTH"), label, start, this);
    m_bitDepth.Create(list, dropStart, this, IDC_SAVE_BITDEPTH);
    m_prefixLabel.Create(GetLangString(u"IDS_SAVEOPTIONSDLG_PREFIX"), label, start, this);
    m_prefix.CreateEx(0, WC_EDIT, u"", edit, start, this, IDC_SAVE_PREFIX);
    m_suffixLabel.Create(GetLangString(u"IDS_SAVEOPTIONSDLG_SUFFIX"), label, start, this);
    m_suffix.CreateEx(0, WC_EDIT, u"", edit, start, this, IDC_SAVE_SUFFIX);
    m_exampleLabel.Create(GetLangString(u"IDS_EXAMPLE"), label, start, this);
    m_example.Create(u"", kPlainChildStyle | WS_BORDER | SS_LEFT | SS_CENTERIMAGE | SS_PATHELLIPSIS, start,
                     this);
    m_sizeLabel.Create(GetLangString(u"IDS_SAVEOPTIONSDLG_SIZE"), label, start, this);
    m_width.CreateEx(0, WC_EDIT, u"", edit, start, this, IDC_SAVE_WIDTH);
    m_times.Create(u"×", kPlainChildStyle | SS_CENTER | SS_CENTERIMAGE, start, this);
    m_height.CreateEx(0, WC_EDIT, u"", edit, start, this, IDC_SAVE_HEIGHT);
    m_sizeUnitList.Create(list, dropStart, this, IDC_SAVE_SIZE_UNIT);
    m_resolutionLabel.Create(GetLangString(u"IDS_SAVEOPTIONSDLG_RESOLUTION"), label, start, this);
    m_resolution.CreateEx(0, WC_EDIT, u"", edit, start, this, IDC_SAVE_RESOLUTION);
    m_resUnit.Create(list, dropStart, this, IDC_SAVE_RES_UNIT);
    m_keepAspectBox.Create(GetLangString(u"IDS_SAVEOPTIONSDLG_KEEP_ASPECT_RATIO"),
                           kPlainChildStyle | WS_TABSTOP | BS_AUTOCHECKBOX, start, this,
                           IDC_SAVE_KEEP_ASPECT);
    // The index ties together the caption key, the control ID and, in OnRemoveBit, the flag bit,
    // so the three tables and the IDs must keep the same order.
    for (int i = 0; i < 3; ++i) {
        CString text;
        text.Format(GetLangString(u"IDS_SAVEOPTIONSDLG_REMOVE_INFORMATION"),
                    GetLangString(kSaveRemoveNameKeys[i]));
        m_remove[i].Create(text, kPlainChildStyle | WS_TABSTOP | BS_AUTOCHECKBOX, start, this,
                           UINT(IDC_SAVE_REMOVE_CAMERA + i));
    }
    m_removeAll.Create(GetLangString(u"IDS_SAVEOPTIONSDLG_REMOVE_ALL"),
                       kPlainChildStyle | WS_TABSTOP | BS_AUTOCHECKBOX, start, this, IDC_SAVE_REMOVE_ALL);
    m_save.Create(GetLangString(u"IDS_SAVE"), kPlainChildStyle | WS_TABSTOP | BS_DEFPUSHBUTTON, start, this,
                  IDC_SAVE_SAVE);
    m_saveCopy.Create(GetLangString(u"IDS_SAVEOPTIONSDLG_SAVE_AS_COPY"), kPlainChildStyle | WS_TABSTOP, start,
                      this, IDC_SAVE_SAVE_AS_COPY);
    m_cancel.Create(GetLangString(u"IDS_CANCEL"), kPlainChildStyle | WS_TABSTOP, start, this, IDCANCEL);
    m_formatGroup.Create(GetLangString(u"IDS_FORMAT"), kPlainChildStyle | BS_GROUPBOX, start, this, 0xFFFF);
    CString names;
    // The doubled ampersand shows as one; a single "&" in a caption would mark an access key
    // instead.
    names.Format(u"%s && %s", GetLangString(u"IDS_SAVEOPTIONSDLG_PREFIX"),
                 GetLangString(u"IDS_SAVEOPTIONSDLG_SUFFIX"));
    m_nameGroup.Create(names, kPlainChildStyle | BS_GROUPBOX, start, this, 0xFFFF);
    // The caption stays empty here because it contains the sizes, which UpdateSizeControls writes.
    m_sizeGroup.Create(u"", kPlainChildStyle | BS_GROUPBOX, start, this, 0xFFFF);
    // LayoutControls takes this window's existence as the sign that all controls are there, so it
    // has to remain the last one created.
    m_metadataGroup.Create(GetLangString(u"IDS_SAVEOPTIONSDLG_GROUP_METADATA"),
                           kPlainChildStyle | BS_GROUPBOX, start, this, 0xFFFF);
    SendMessage(DM_SETDEFID, IDC_SAVE_SAVE, 0);
    ApplyDpiFonts(this, 0);

    COLOR_SPACE_LISTS& lists = sharedColorSpaceLists();
    // The positions are the format indexes used throughout: 0 JPEG, 1 TIFF, 2 PNG, 3 Bitmap. The
    // list style has no sorting, so the entries stay in this order.
    for (const char16_t* f : {u"JPEG", u"TIFF", u"PNG", u"Bitmap"})
        m_format.AddString(f);
    // The position in this list is stored directly as tiffCompression: 0 none, 1 LZW, 2 ZIP.
    m_compression.AddString(GetLangString(u"IDS_NONE"));
    m_compression.AddString(u"LZW");
    m_compression.AddString(u"ZIP");
    CString bits;
    bits.Format(u"8 %s", GetLangString(u"IDS_BIT_CHANNEL"));
    m_bitDepth.AddString(bits);
    bits.Format(u"16 %s", GetLangString(u"IDS_BIT_CHANNEL"));
    m_bitDepth.AddString(bits);
    m_slider.SetRange(1, 100);
    for (const std::vector<XColorSpace>* l : {&lists.builtIn, &lists.installed})
        for (const XColorSpace& space : *l)
            m_colorSpace.AddString(utf8ToUTF16(space.shownName()).c_str());
    // m_colorSpaceName is not reset by SetOptions, so a dialog object opened again passes the name
    // last resolved or picked into this choice. The result is written back to both members before
    // the list entry is selected.
    m_options.colorSpace = resolveSaveColorSpace(m_options, m_colorSpaceName, lists);
    m_colorSpaceName = m_options.colorSpace.descriptionText();
    m_colorSpace.SelectString(-1, utf8ToUTF16(m_options.colorSpace.shownName()).c_str());
    m_bitDepth.SetCurSel(m_options.use16Bit ? 1 : 0);
    // OnSizeUnit computes the unit from the position in this list, so the order pixels, inches,
    // centimetres is fixed.
    for (const char16_t* key : {u"IDS_UNIT_PIXELS", u"IDS_UNIT_INCH_SHORT", u"IDS_UNIT_CM_SHORT"})
        m_sizeUnitList.AddString(GetLangString(key));
    CString res;
    res.Format(u"%s / %s", GetLangString(u"IDS_UNIT_PIXELS"), GetLangString(u"IDS_UNIT_INCH"));
    m_resUnit.AddString(res);
    res.Format(u"%s / %s", GetLangString(u"IDS_UNIT_PIXELS"), GetLangString(u"IDS_UNIT_CM"));
    m_resUnit.AddString(res);
    // The size unit and the aspect lock are not part of the options; each opening starts with
    // pixels and a locked ratio.
    m_sizeUnit = kSizeUnitPixel;
    m_sizeUnitList.SetCurSel(0);
    m_resUnit.SetCurSel(0);
    m_keepAspect = true;
    m_keepAspectBox.SetCheck(BST_CHECKED);
    // The drop width depends on the entries, so this comes after the lists are filled.
    for (CComboBox* c : {&m_format, &m_compression, &m_colorSpace, &m_bitDepth, &m_sizeUnitList, &m_resUnit})
        FitComboDropWidth(c);
    UpdateLayout();
    CenterWindow(GetParent());

    UpdateFormatControls(kNoTrigger);
    // SetWindowText raises EN_CHANGE. The guards keep OnPrefix and OnSuffix from answering while
    // text flows from the options to the edits, which is why the example is refreshed by hand
    // here.
    m_prefixGuard = m_suffixGuard = true;
    m_prefix.SetWindowText(m_options.prefix.c_str());
    UpdateExample();
    m_suffix.SetWindowText(m_options.suffix.c_str());
    UpdateExample();
    m_prefixGuard = m_suffixGuard = false;
    UpdateSizeControls(kNoTrigger);
    UpdateMetadataControls();
    // A nonzero result leaves setting the initial focus to the system.
    return 1;
}

// Brings the format group and the removal boxes in line with m_options. `trigger` is the ID of the
// control the user is working in, and that control is not written back. m_guard is shared with
// UpdateSizeControls: notifications raised by the writes below reach handlers that see it set and
// return, so a refresh cannot start another one.
void CSaveOptionsDlgEx::UpdateFormatControls(UINT trigger) {
    if (m_guard)
        return;
    m_guard = true;
    const int format = FormatIndex();
    if (trigger != IDC_SAVE_FORMAT)
        m_format.SetCurSel(format);
    m_options.quality = clampSaveQuality(m_options.quality);
    if (trigger != IDC_SAVE_QUALITY_SLIDER)
        m_slider.SetPos(m_options.quality);
    // Rewriting the edit during typing would undo the user's half-finished text and move the
    // caret.
    if (trigger != IDC_SAVE_QUALITY) {
        CString q;
        q.Format(u"%d", m_options.quality);
        m_quality.SetWindowText(q);
    }
    m_options.tiffCompression = clampSaveCompression(m_options.tiffCompression);
    if (trigger != IDC_SAVE_COMPRESSION)
        m_compression.SetCurSel(m_options.tiffCompression);
    // Only Bitmap, index 3, takes no colour space choice.
    if (trigger != IDC_SAVE_COLORSPACE)
        m_colorSpace.EnableWindow(format != 3);
    // TIFF and PNG offer 16 bits. OnClose reads this enabled state to decide whether the 16-bit
    // choice counts.
    if (trigger != IDC_SAVE_BITDEPTH)
        m_bitDepth.EnableWindow(format == 1 || format == 2);
    // Of the changes handled here, only a new format alters the example, through its extension.
    if (trigger == IDC_SAVE_FORMAT)
        UpdateExample();
    // The single removal boxes have no say while "remove all" is ticked.
    const BOOL singles = m_options.removeAllMetadata ? 0 : 1;
    switch (format) {
    case 0:
    case 1: {
        const bool jpeg = format == 0;
        // Quality and compression occupy the same row of the layout, so JPEG shows the one and
        // TIFF the other. Hidden controls are disabled too, which keeps them from taking input.
        for (CWnd* w : std::initializer_list<CWnd*>{&m_qualityLabel, &m_slider, &m_quality}) {
            w->ShowWindow(jpeg ? SW_SHOW : SW_HIDE);
            w->EnableWindow(jpeg);
        }
        for (CWnd* w : std::initializer_list<CWnd*>{&m_compressionLabel, &m_compression}) {
            w->ShowWindow(jpeg ? SW_HIDE : SW_SHOW);
            w->EnableWindow(!jpeg);
        }
        m_removeAll.EnableWindow(1);
        for (CButton& b : m_remove)
            b.EnableWindow(singles);
        break;
    }
    default:
        // PNG and Bitmap get no quality, compression or metadata choices. UpdateMetadataControls
        // respects this by enabling the single boxes for indexes 0 and 1 only.
        for (CWnd* w : std::initializer_list<CWnd*>{&m_slider, &m_quality, &m_compression, &m_removeAll})
            w->EnableWindow(0);
        for (CButton& b : m_remove)
            b.EnableWindow(0);
        break;
    }
    m_guard = false;
}

// Redraws the sizing group from m_options and the two inch lengths, leaving out the control named
// by `trigger`. It also decides which save button is available and default, so a change of the
// output size has to end here.
void CSaveOptionsDlgEx::UpdateSizeControls(UINT trigger) {
    if (m_guard)
        return;
    m_guard = true;
    CString title, source, output;
    source.Format(u"[%d×%d]", m_sourceWidth, m_sourceHeight);
    output.Format(u"[%d×%d]", m_options.width, m_options.height);
    title.Format(GetLangString(u"IDS_SAVEOPTIONSDLG_GROUP_SIZING"), source.GetString(), output.GetString());
    m_sizeGroup.SetWindowText(title);
    if (trigger != IDC_SAVE_SIZE_UNIT)
        m_sizeUnitList.SetCurSel(m_sizeUnit == kSizeUnitPixel ? 0 : m_sizeUnit == kSizeUnitInch ? 1 : 2);
    const double ppi = Ppi();
    // Writes one length in the current unit. Pixel mode restricts the edit to digits; inches and
    // centimetres need the decimal point, so the style is taken off again. A length of 10 inches
    // at 300 per inch shows as 3000 pixels or 25.4 cm.
    auto show = [&](CEdit& edit, UINT id, double inches) {
        if (trigger == id)
            return;
        if (m_sizeUnit == kSizeUnitPixel)
            edit.ModifyStyle(0, ES_NUMBER);
        else
            edit.ModifyStyle(ES_NUMBER, 0);
        CString text;
        if (m_sizeUnit == kSizeUnitPixel)
            text.Format(u"%d", pixelCountOfInches(inches, ppi));
        else
            text = formatSaveDecimal(m_sizeUnit == kSizeUnitInch ? inches : inches * 2.54).c_str();
        edit.SetWindowText(text);
    };
    show(m_width, IDC_SAVE_WIDTH, m_widthInches);
    show(m_height, IDC_SAVE_HEIGHT, m_heightInches);
    if (trigger != IDC_SAVE_RESOLUTION)
        m_resolution.SetWindowText(formatSaveDecimal(m_options.resolution).c_str());
    if (trigger != IDC_SAVE_RES_UNIT) {
        // 7 is pixels per inch and 3 pixels per centimetre, matching OnResolutionUnit. Another
        // value leaves the selection as it is.
        if (m_options.resolutionUnit == 7)
            m_resUnit.SetCurSel(0);
        else if (m_options.resolutionUnit == 3)
            m_resUnit.SetCurSel(1);
    }
    if (trigger != IDC_SAVE_KEEP_ASPECT)
        m_keepAspectBox.SetCheck(m_keepAspect ? BST_CHECKED : BST_UNCHECKED);
    // Plain Save is offered only while the output has the source's size. Once it differs, "save as
    // copy" becomes the default button, and OnOK follows the same enabled state.
    const bool ownSize = m_options.width == m_sourceWidth && m_options.height == m_sourceHeight;
    m_save.EnableWindow(ownSize);
    // The default ID decides what Enter presses, the button styles which button is drawn as
    // default; both have to change together.
    SendMessage(DM_SETDEFID, ownSize ? IDC_SAVE_SAVE : IDC_SAVE_SAVE_AS_COPY, 0);
    m_save.SetButtonStyle(ownSize ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
    m_saveCopy.SetButtonStyle(ownSize ? BS_PUSHBUTTON : BS_DEFPUSHBUTTON);
    m_guard = false;
}

void CSaveOptionsDlgEx::UpdateMetadataControls() {
    // While this is set, OnRemoveBit and OnRemoveAll ignore notifications, so showing the flags
    // cannot change them.
    m_metadataGuard = true;
    m_removeAll.SetCheck(m_options.removeAllMetadata ? BST_CHECKED : BST_UNCHECKED);
    const int format = FormatIndex();
    if (format == 0 || format == 1)
        for (CButton& b : m_remove)
            b.EnableWindow(!m_options.removeAllMetadata);
    // The single ticks are shown from removeFlags even when "remove all" disables the boxes, so
    // the user's separate choices stay visible.
    for (int i = 0; i < 3; ++i)
        m_remove[i].SetCheck(m_options.removeFlags & kSaveRemoveBits[i] ? BST_CHECKED : BST_UNCHECKED);
    m_metadataGuard = false;
}

// Builds the name with a bracketed placeholder instead of a real file name. The extension comes
// from the list's selection once the combo box exists, and from the options before that.
CString CSaveOptionsDlgEx::ExampleText() const {
    CString name;
    name.Format(u"[%s]", GetLangString(u"IDS_SAVEOPTIONSDLG_FILENAME"));
    CString text = proposedSaveFileName(m_options.prefix, name.str(), m_options.suffix).c_str();
    text += u".";
    text += saveFormatExtension(m_format.m_hWnd ? std::max(0, m_format.GetCurSel()) : FormatIndex());
    return text;
}

void CSaveOptionsDlgEx::UpdateExample() {
    if (m_example.m_hWnd)
        m_example.SetWindowText(ExampleText());
}

// ---- handlers ----

void CSaveOptionsDlgEx::OnFormat() {
    if (m_guard)
        return;
    // Stored first, because both refreshes below derive the format from m_options through
    // FormatIndex.
    m_options.containerFormat = saveFormatContainer(std::max(0, m_format.GetCurSel()));
    UpdateFormatControls(IDC_SAVE_FORMAT);
    UpdateMetadataControls();
}

// The message parameters are not needed, since the position is read from the slider itself. The
// quality edit is then rewritten, and its EN_CHANGE stops at m_guard.
LRESULT CSaveOptionsDlgEx::OnMsgHScroll(WPARAM, LPARAM) {
    if (m_guard)
        return 0;
    m_options.quality = m_slider.GetPos();
    UpdateFormatControls(IDC_SAVE_QUALITY_SLIDER);
    return 0;
}

void CSaveOptionsDlgEx::OnQualityEdit() {
    if (m_guard)
        return;
    CString text;
    m_quality.GetWindowText(text);
    int value = 0;
    // Empty or out-of-range text is left standing in the field while the last valid quality stays
    // in force: with 85 stored, typing 150 keeps 85 and the slider does not move.
    if (parsePositiveInt(text, value) && value >= 1 && value <= 100)
        m_options.quality = value;
    UpdateFormatControls(IDC_SAVE_QUALITY);
}

void CSaveOptionsDlgEx::OnCompression() {
    if (m_guard)
        return;
    // The list position is the stored value; no selection (-1) counts as 0, no compression.
    m_options.tiffCompression = std::max(0, m_compression.GetCurSel());
    UpdateFormatControls(IDC_SAVE_COMPRESSION);
}

void CSaveOptionsDlgEx::OnColorSpace() {
    CString text;
    m_colorSpace.GetWindowText(text);
    // The entry is found again by its shown text. Without a match the previous colour space stays
    // chosen.
    const XColorSpace found = findListedColorSpace(sharedColorSpaceLists(), narrow(text));
    if (found.isEmpty())
        return;
    m_options.colorSpace = found;
    m_colorSpaceName = found.descriptionText();
}

void CSaveOptionsDlgEx::OnBitDepth() {
    // Position 1 is the 16-bit entry. The choice survives a change to a format without 16 bits and
    // is only dropped in OnClose.
    m_options.use16Bit = m_bitDepth.GetCurSel() == 1;
}

void CSaveOptionsDlgEx::OnPrefix() {
    // Text is taken over as typed, even with characters a file name cannot have; CheckNameParts
    // looks for those when the dialog closes.
    if (m_prefixGuard)
        return;
    m_prefixGuard = true;
    CString text;
    m_prefix.GetWindowText(text);
    m_options.prefix = text.str();
    UpdateExample();
    m_prefixGuard = false;
}

void CSaveOptionsDlgEx::OnSuffix() {
    if (m_suffixGuard)
        return;
    m_suffixGuard = true;
    CString text;
    m_suffix.GetWindowText(text);
    m_options.suffix = text.str();
    UpdateExample();
    m_suffixGuard = false;
}

// Shared by both size edits; `width` selects which side was typed and which one follows. The typed
// value updates the pixel count and the inch length together, because later unit and resolution
// changes start from either of them. Invalid or unfinished text returns early and leaves the last
// valid size in place.
void CSaveOptionsDlgEx::SizeEdited(bool width) {
    if (m_guard)
        return;
    CEdit& edit = width ? m_width : m_height;
    CString text;
    edit.GetWindowText(text);
    double& inches = width ? m_widthInches : m_heightInches;
    int32_t& pixels = width ? m_options.width : m_options.height;
    const double before = inches;
    const double ppi = Ppi();
    if (m_sizeUnit == kSizeUnitPixel) {
        int value = 0;
        if (!parsePositiveInt(text, value))
            return;
        // The typed count is stored as it is, not worked back from inches, so rounding cannot
        // alter it.
        pixels = value;
        inches = inchesOfPixels(value, m_options.resolution, m_options.resolutionUnit);
    } else {
        double value = 0;
        if (!parsePositiveNumber(text, value))
            return;
        inches = lengthToInches(value, m_sizeUnit);
        pixels = pixelCountOfInches(inches, ppi);
    }
    // Text can change without changing the length, as when "10" becomes "10."; the rest of the
    // group then needs no refresh.
    if (inches == before)
        return;
    if (m_keepAspect) {
        double& other = width ? m_heightInches : m_widthInches;
        int32_t& otherPixels = width ? m_options.height : m_options.width;
        // The ratio comes from the source size, not from the current fields, so repeated edits do
        // not pile up rounding errors. With a 3000×2000 source at 300 per inch, typing a width of
        // 1500 gives 5 inches, a height of 5 * 2000 / 3000 = 3.33 inches and thus 1000 pixels.
        other = width ? inches * m_sourceHeight / m_sourceWidth : inches * m_sourceWidth / m_sourceHeight;
        otherPixels = pixelCountOfInches(other, ppi);
    }
    UpdateSizeControls(width ? IDC_SAVE_WIDTH : IDC_SAVE_HEIGHT);
}

void CSaveOptionsDlgEx::OnWidth() {
    SizeEdited(true);
}

void CSaveOptionsDlgEx::OnHeight() {
    SizeEdited(false);
}

void CSaveOptionsDlgEx::OnSizeUnit() {
    if (m_guard)
        return;
    // Positions 0, 1 and 2 become 11, 7 and 3, the codes for pixels, inches and centimetres; 7 and
    // 3 are also the codes used for the resolution unit. No selection counts as pixels. The size
    // itself does not change, only how it is shown.
    m_sizeUnit = 11 - 4 * std::max(0, m_sizeUnitList.GetCurSel());
    UpdateSizeControls(IDC_SAVE_SIZE_UNIT);
}

// Take 3000 pixels at 300 per inch, so 10 inches, and a new resolution of 150. In pixel mode the
// width stays 3000 and becomes 20 inches; in inch mode it stays 10 inches and becomes 1500 pixels,
// which also disables plain Save.
void CSaveOptionsDlgEx::ResolutionChanged(UINT trigger) {
    // In a physical unit the lengths stay and the pixel counts follow; in pixels the reverse.
    if (m_sizeUnit == kSizeUnitPixel) {
        m_widthInches = inchesOfPixels(m_options.width, m_options.resolution, m_options.resolutionUnit);
        m_heightInches = inchesOfPixels(m_options.height, m_options.resolution, m_options.resolutionUnit);
    } else {
        m_options.width = pixelCountOfInches(m_widthInches, Ppi());
        m_options.height = pixelCountOfInches(m_heightInches, Ppi());
    }
    UpdateSizeControls(trigger);
}

void CSaveOptionsDlgEx::OnResolution() {
    if (m_guard)
        return;
    CString text;
    m_resolution.GetWindowText(text);
    double value = 0;
    // An equal value, as after typing "300." over "300", is no change and must not trigger a
    // recalculation.
    if (!parsePositiveNumber(text, value) || value == m_options.resolution)
        return;
    m_options.resolution = value;
    ResolutionChanged(IDC_SAVE_RESOLUTION);
}

void CSaveOptionsDlgEx::OnResolutionUnit() {
    if (m_guard)
        return;
    // The number is kept and only its meaning changes: 300 per inch becomes 300 per centimetre, so
    // in pixel mode 3000 pixels go from 10 inches to 10 centimetres.
    m_options.resolutionUnit = m_resUnit.GetCurSel() == 1 ? 3 : 7;
    ResolutionChanged(IDC_SAVE_RES_UNIT);
}

void CSaveOptionsDlgEx::OnKeepAspect() {
    if (m_guard)
        return;
    // Unticking just releases the two fields from each other; the current size stays.
    if (m_keepAspectBox.GetCheck() != BST_CHECKED) {
        m_keepAspect = false;
        return;
    }
    m_keepAspect = true;
    // Ticking the box discards the edited size and returns to the source's, since two freely
    // chosen lengths may not fit its ratio. The resolution is kept, so the inch lengths are
    // computed with the current one, and plain Save becomes available again.
    m_options.width = m_sourceWidth;
    m_options.height = m_sourceHeight;
    m_widthInches = inchesOfPixels(m_sourceWidth, m_options.resolution, m_options.resolutionUnit);
    m_heightInches = inchesOfPixels(m_sourceHeight, m_options.resolution, m_options.resolutionUnit);
    UpdateSizeControls(IDC_SAVE_KEEP_ASPECT);
}

void CSaveOptionsDlgEx::OnRemoveBit(UINT id) {
    if (m_metadataGuard)
        return;
    // The offset from the first ID is the index into the tables, so the three IDs must be
    // consecutive. Only the clicked box's bit changes; the others are preserved.
    const int bit = kSaveRemoveBits[id - IDC_SAVE_REMOVE_CAMERA];
    if (m_remove[id - IDC_SAVE_REMOVE_CAMERA].GetCheck() == BST_CHECKED)
        m_options.removeFlags |= bit;
    else
        m_options.removeFlags &= ~bit;
}

void CSaveOptionsDlgEx::OnRemoveAll() {
    if (m_metadataGuard)
        return;
    // removeFlags is left alone, so unticking "remove all" brings the earlier single choices back
    // into effect.
    m_options.removeAllMetadata = m_removeAll.GetCheck() == BST_CHECKED;
    for (CButton& b : m_remove)
        b.EnableWindow(!m_options.removeAllMetadata);
}

// Checks prefix before suffix and stops at the first one with a forbidden character: the user gets
// one message, the focus goes to that field and the result is false.
bool CSaveOptionsDlgEx::CheckNameParts() {
    struct Part {
        CEdit* edit;
        const char16_t* nameKey;
    };
    for (const Part part :
         {Part{&m_prefix, u"IDS_SAVEOPTIONSDLG_PREFIX"}, Part{&m_suffix, u"IDS_SAVEOPTIONSDLG_SUFFIX"}}) {
        CString text;
        part.edit->GetWindowText(text);
        // A result of 0 means that no forbidden character was found.
        if (firstForbiddenNameCharacter(text.str()) == 0)
            continue;
        CString message;
        // The characters listed here are only text for the message; firstForbiddenNameCharacter
        // does the test, so the two have to agree.
        message.Format(GetLangString(u"IDS_MSG_ILLEGAL_CHARS"), GetLangString(part.nameKey), u"\\/:*?\"<>|");
        ShowMessageBox(message, MB_ICONINFORMATION | MB_OK, nullptr);
        part.edit->SetFocus();
        return false;
    }
    return true;
}

void CSaveOptionsDlgEx::OnClose(UINT id) {
    // A disabled bit depth list means a format without 16 bits, so a tick left over from TIFF or
    // PNG must not reach the saved options.
    if (!m_bitDepth.IsWindowEnabled())
        m_options.use16Bit = false;
    if (!CheckNameParts())
        return;
    // The button's ID becomes the dialog's result, which tells the caller whether to save or to
    // save a copy.
    EndDialog(int(id));
}

void CSaveOptionsDlgEx::OnOK() {
    // Enter takes the same path as a click on the button that UpdateSizeControls made the default.
    OnClose(m_save.IsWindowEnabled() ? IDC_SAVE_SAVE : IDC_SAVE_SAVE_AS_COPY);
}

// ---- layout ----

void CSaveOptionsDlgEx::LayoutControls(int cx, int cy, DPI_METRICS* m) {
    // A layout call can arrive while OnInitDialog is still creating controls; nothing is placed
    // until the last one exists.
    if (!m_metadataGroup.m_hWnd)
        return;
    // New fonts come first, because the widths measured below depend on them.
    if (m_bDpiChanging) {
        ApplyDpiFonts(this, 0);
        for (CComboBox* c :
             {&m_format, &m_compression, &m_colorSpace, &m_bitDepth, &m_sizeUnitList, &m_resUnit})
            FitComboDropWidth(c);
    }
    const int G = m->Size(DPI_SIZE_GAP), M = m->Size(DPI_SIZE_MARGIN), R = m->Size(DPI_SIZE_COMBO_HEIGHT),
              CR = m->Size(DPI_SIZE_ROW_HEIGHT), B = m->Size(DPI_SIZE_14),
              pad = m->Size(DPI_SIZE_TEXT_PADDING);
    // Ten digits set the width of a number field, and the column width is built from it.
    const int value = CalcTextWidth(&m_width, u"0000000000", nullptr, 0);
    int labelWidth = 0;
    // One width for all labels, the widest, lines up the fields in both columns.
    for (CStatic* s :
         {&m_formatLabel, &m_qualityLabel, &m_compressionLabel, &m_colorSpaceLabel, &m_bitDepthLabel,
          &m_prefixLabel, &m_suffixLabel, &m_exampleLabel, &m_sizeLabel, &m_resolutionLabel})
        labelWidth = std::max(labelWidth, CalcTextWidth(s, nullptr, nullptr, 0));
    const int C = m->Size(DPI_SIZE_ITEM_HEIGHT), drop = 8 * R;
    const int column = 3 * value + labelWidth + 3 * M + 2 * G;
    // Two groups a column: the format group (four rows) over the name group (three); the sizing group
    // (two rows and the check box) over the metadata group (four check boxes).
    const int leftHeight = 2 * (C + G + M) + 7 * R + 5 * G + G;
    // These sums must equal the steps that `y` takes below. A new row has to be added in both
    // places, or the groups run into the command row.
    const int rightHeight = 2 * (C + G + M) + 2 * R + 2 * G + CR + G + 4 * CR + 3 * G;
    const int wantX = 2 * column + 3 * M, wantY = R + 3 * M + std::max(leftHeight, rightHeight);
    // With the wrong client size this call only asks for the right one and places nothing; the
    // controls are placed in a call that arrives with the wanted size.
    if (cx != wantX || cy != wantY) {
        SetDialogClientSizeOnMonitor(m_hWnd, wantX, wantY);
        return;
    }
    // Places a label and returns where its field begins, so the fields of a column share a left
    // edge.
    auto row = [&](int groupX, int y, CStatic& label) {
        label.MoveWindow(groupX + M, y, labelWidth, R, 1);
        return groupX + M + labelWidth + G; // the field's left edge
    };
    // Left column.
    const int lx = M, fieldRight = lx + column - M;
    int y = M;
    const int formatTop = y;
    y += C + G;
    int fx = row(lx, y, m_formatLabel);
    m_format.MoveWindow(fx, y, fieldRight - fx, drop, 1);
    y += R + G;
    fx = row(lx, y, m_qualityLabel);
    // Same place as the quality label; UpdateFormatControls shows the one that fits the format.
    m_compressionLabel.MoveWindow(lx + M, y, labelWidth, R, 1);
    m_quality.MoveWindow(fieldRight - value, y, value, R, 1);
    m_slider.MoveWindow(fx, y, fieldRight - value - G - fx, R, 1);
    m_compression.MoveWindow(fx, y, value, drop, 1);
    y += R + G;
    fx = row(lx, y, m_colorSpaceLabel);
    m_colorSpace.MoveWindow(fx, y, fieldRight - fx, drop, 1);
    y += R + G;
    fx = row(lx, y, m_bitDepthLabel);
    m_bitDepth.MoveWindow(fx, y, fieldRight - fx, drop, 1);
    y += R + M;
    // The group box is placed after its rows, when `y` has reached its bottom edge.
    m_formatGroup.MoveWindow(lx, formatTop, column, y - formatTop, 1);
    y += G;
    const int nameTop = y;
    y += C + G;
    fx = row(lx, y, m_prefixLabel);
    m_prefix.MoveWindow(fx, y, fieldRight - fx, R, 1);
    y += R + G;
    fx = row(lx, y, m_suffixLabel);
    m_suffix.MoveWindow(fx, y, fieldRight - fx, R, 1);
    y += R + G;
    fx = row(lx, y, m_exampleLabel);
    m_example.MoveWindow(fx, y, fieldRight - fx, R, 1);
    y += R + M;
    m_nameGroup.MoveWindow(lx, nameTop, column, y - nameTop, 1);
    // Kept because `y` starts again at the top for the right column, and the command row needs the
    // lower of the two ends.
    const int leftBottom = y;

    // Right column.
    const int rx = 2 * M + column, rRight = rx + column - M;
    y = M;
    const int sizeTop = y;
    y += C + G;
    fx = row(rx, y, m_sizeLabel);
    const int timesWidth = CalcTextWidth(&m_times, nullptr, nullptr, 0) + G;
    // The unit list takes what the row has left. Given the column formula that is value + M -
    // timesWidth: with 80, 10 and 14 it is 76.
    const int unitWidth = rRight - (fx + 2 * value + timesWidth + G);
    m_width.MoveWindow(fx, y, value, R, 1);
    m_times.MoveWindow(fx + value, y, timesWidth, R, 1);
    m_height.MoveWindow(fx + value + timesWidth, y, value, R, 1);
    m_sizeUnitList.MoveWindow(rRight - unitWidth, y, unitWidth, drop, 1);
    y += R + G;
    fx = row(rx, y, m_resolutionLabel);
    m_resolution.MoveWindow(fx, y, value, R, 1);
    m_resUnit.MoveWindow(fx + value + G, y, rRight - fx - value - G, drop, 1);
    y += R + G;
    m_keepAspectBox.MoveWindow(rx + M, y, column - 2 * M, CR, 1);
    y += CR + M;
    m_sizeGroup.MoveWindow(rx, sizeTop, column, y - sizeTop, 1);
    y += G;
    const int metaTop = y;
    y += C + G;
    for (CButton* b : {&m_remove[0], &m_remove[1], &m_remove[2], &m_removeAll}) {
        b->MoveWindow(rx + M, y, column - 2 * M, CR, 1);
        y += CR + G;
    }
    // The loop added a gap after the last box as well; this swaps it for the group's bottom
    // margin.
    y += M - G;
    m_metadataGroup.MoveWindow(rx, metaTop, column, y - metaTop, 1);

    // The command row.
    int bw = B;
    // All three buttons share the width of the widest caption, with B as the lower limit.
    for (CButton* b : {&m_save, &m_saveCopy, &m_cancel})
        bw = std::max(bw, CalcTextWidth(b, nullptr, nullptr, pad));
    const int by = std::max(leftBottom, y) + M;
    const int right = wantX - M;
    // Placed from the right edge inwards. With right = 600, bw = 80 and G = 8, Cancel starts at
    // 520, "save as copy" at 432 and Save at 344.
    m_cancel.MoveWindow(right - bw, by, bw, R, 1);
    m_saveCopy.MoveWindow(right - 2 * bw - G, by, bw, R, 1);
    m_save.MoveWindow(right - 3 * bw - 2 * G, by, bw, R, 1);
}

} // namespace PECTRL
