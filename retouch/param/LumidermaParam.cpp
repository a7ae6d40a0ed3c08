/*
 * Holds the settings of a skin filter in four sections and moves them to and from XML.
 * LumidermaParam keeps one parameter record per section and a flag word with an enable bit for
 * each; resetting, comparing, writing and reading are passed on to the records' methods of the
 * same name. The document version travels along when reading, because older documents describe
 * skin by hue, saturation and lightness and need the combined redness and yellow amount derived. A
 * section missing from a document keeps the values the record had.
 */
#include "retouch/param/LumidermaParam.h"

#include <tinyxml.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "retouch/param/ParamXml.h"
#include "retouch/skin/LcdColor.h"

using paramxml::FieldReader;
using paramxml::newXmlBoolElement;

namespace {

// The lower limit is applied last and so wins when the limits cross: clampMinMax(5, 10, 8) is 10.
double clampMinMax(double v, double lo, double hi) {
    return std::max(std::min(hi, v), lo);
}

// Documents of version 1 described skin as a hue/saturation/lightness box on the working-space
// colours. Its eight corners, turned into L, C, D, span the box that replaces it.
void readOldHslBox(SkinMaskParams& p, const TiXmlElement* element, FieldReader& r) {
    // Each lower bound is read before its upper bound, which uses it as the smallest allowed
    // value. The fallbacks are fixed numbers, not the record's present values.
    const double hueL = r.readDouble(element, "hue_l", -10, -60, 60);
    const double hueH = r.readDouble(element, "hue_h", 45, hueL, 60);
    const double satL = r.readDouble(element, "sat_l", 0.05, 0, 0.8);
    const double satH = r.readDouble(element, "sat_h", 0.5, satL, 0.8);
    const double lumL = r.readDouble(element, "lum_l", 0.2, 0.1, 0.9);
    const double lumH = r.readDouble(element, "lum_h", 0.8, lumL, 0.9);
    // The hue span is held to 90 and ends at 60 at the latest. A box of -60 to 60 becomes -60 to
    // 30, while the default of -10 to 45 passes unchanged.
    const double lower = clampMinMax(hueL, -60, 58);
    const double upper = std::max(std::min({lower + 90, 60.0, hueH}), lower);

    // The box starts inside out, lower bounds high and upper bounds low, so that the corners below
    // set both ends by minimum and maximum. The previous box is lost even when the element has
    // none of the old fields.
    p.lcd_ll = 100;
    p.lcd_lh = 0;
    p.lcd_cl = 200;
    p.lcd_ch = -200;
    p.lcd_dl = 200;
    p.lcd_dh = -200;
    for (double hue : {lower, upper}) {
        for (double sat : {satL, satH}) {
            for (double lum : {lumL, lumH}) {
                double rr, gg, bb;
                skincolor::workingRGBFromHSL(hue, sat, lum, rr, gg, bb);
                const skincolor::LcdColor c = skincolor::lcdFromWorkingRGB(rr, gg, bb);
                p.lcd_ll = std::min(p.lcd_ll, c.L);
                p.lcd_lh = std::max(p.lcd_lh, c.L);
                p.lcd_cl = std::min(p.lcd_cl, c.C);
                p.lcd_ch = std::max(p.lcd_ch, c.C);
                p.lcd_dl = std::min(p.lcd_dl, c.D);
                p.lcd_dh = std::max(p.lcd_dh, c.D);
            }
        }
    }
}

} // namespace

// ---- SkinMaskParams ----------------------------------------------------------------------------

void SkinMaskParams::reset() {
    *this = SkinMaskParams{};
}

// The box counts only when auto_ is off: two records on auto with different boxes are equal.
// Because the flags are compared first, testing this record's flag is enough for both.
bool SkinMaskParams::equals(const SkinMaskParams& o) const {
    if (auto_ != o.auto_)
        return false;
    if (!auto_ && (lcd_ll != o.lcd_ll || lcd_lh != o.lcd_lh || lcd_cl != o.lcd_cl || lcd_ch != o.lcd_ch ||
                   lcd_dl != o.lcd_dl || lcd_dh != o.lcd_dh))
        return false;
    return exclude_features == o.exclude_features && restrict_to_body == o.restrict_to_body &&
           tolerance == o.tolerance && feather == o.feather && opacity == o.opacity;
}

// Lower bounds go first because the limits of each upper bound are built on them. L ends up 8 to
// 75 wide, C and D 2 to 60; the caps 90, 48 and 78 leave room for the least width below 98, 50 and
// 80. So lcd_ll = 95 becomes 90 and forces lcd_lh to 98, and a C box of -50 to 50 shrinks to -50
// to 10.
void SkinMaskParams::applyBoxRules() {
    lcd_ll = clampMinMax(lcd_ll, 5, 90);
    lcd_lh = clampMinMax(lcd_lh, lcd_ll + 8, std::min(lcd_ll + 75, 98.0));
    lcd_cl = clampMinMax(lcd_cl, -50, 48);
    lcd_ch = clampMinMax(lcd_ch, lcd_cl + 2, std::min(lcd_cl + 60, 50.0));
    lcd_dl = clampMinMax(lcd_dl, -10, 78);
    lcd_dh = clampMinMax(lcd_dh, lcd_dl + 2, std::min(lcd_dl + 60, 80.0));
}

// Outside the box, an absent field falls back to what the record holds. Failures collect in the
// reader and are reported at the end, so fields after a failed one are still read and the record
// may be changed although the result is false.
bool SkinMaskParams::readXml(const TiXmlElement* e, int64_t version) {
    FieldReader r;
    auto_ = r.readBool(e, "auto", auto_);
    exclude_features = r.readBool(e, "exclude_features", exclude_features);
    restrict_to_body = r.readBool(e, "restrict_to_body", restrict_to_body);
    if (version > 1) {
        // An absent upper bound takes the lower bound just read; the box rules then widen it.
        lcd_ll = r.readDouble(e, "lcd_ll", lcd_ll, 5, 98);
        lcd_lh = r.readDouble(e, "lcd_lh", lcd_ll, lcd_ll, 98);
        lcd_cl = r.readDouble(e, "lcd_cl", lcd_cl, -50, 50);
        lcd_ch = r.readDouble(e, "lcd_ch", lcd_cl, lcd_cl, 50);
        lcd_dl = r.readDouble(e, "lcd_dl", lcd_dl, -10, 80);
        lcd_dh = r.readDouble(e, "lcd_dh", lcd_dl, lcd_dl, 80);
    } else {
        readOldHslBox(*this, e, r);
    }
    // Needed on both paths, since the bounds read so far are ordered but not spaced. A document
    // with lcd_ll = 40 and no lcd_lh arrives here as 40 to 40 and leaves as 40 to 48.
    applyBoxRules();
    tolerance = r.readInt(e, "tolerance", tolerance, 0, 100);
    feather = r.readInt(e, "feather", feather, 0, 100);
    opacity = r.readInt(e, "opacity", opacity, 0, 100);
    return !r.failed;
}

// The box is written on auto as well, so it survives saving even though equals ignores it then.
// The names have to match those in readXml, or the value is not found again.
void SkinMaskParams::writeXml(TiXmlElement* e) const {
    e->LinkEndChild(newXmlBoolElement(auto_, "auto"));
    e->LinkEndChild(newXmlBoolElement(exclude_features, "exclude_features"));
    e->LinkEndChild(newXmlBoolElement(restrict_to_body, "restrict_to_body"));
    e->LinkEndChild(newXmlDoubleElement(lcd_ll, "lcd_ll"));
    e->LinkEndChild(newXmlDoubleElement(lcd_lh, "lcd_lh"));
    e->LinkEndChild(newXmlDoubleElement(lcd_cl, "lcd_cl"));
    e->LinkEndChild(newXmlDoubleElement(lcd_ch, "lcd_ch"));
    e->LinkEndChild(newXmlDoubleElement(lcd_dl, "lcd_dl"));
    e->LinkEndChild(newXmlDoubleElement(lcd_dh, "lcd_dh"));
    e->LinkEndChild(newXmlIntElement(tolerance, "tolerance"));
    e->LinkEndChild(newXmlIntElement(feather, "feather"));
    e->LinkEndChild(newXmlIntElement(opacity, "opacity"));
}

// ---- SkinDetailsParams -------------------------------------------------------------------------

void SkinDetailsParams::reset() {
    *this = SkinDetailsParams{};
}

// portrait_size matters only when it is not chosen automatically; on auto, records with sizes 20
// and 80 can still be equal.
bool SkinDetailsParams::equals(const SkinDetailsParams& o) const {
    if (auto_portrait_size != o.auto_portrait_size)
        return false;
    if (!auto_portrait_size && portrait_size != o.portrait_size)
        return false;
    return smooth_amount == o.smooth_amount && smooth_fine == o.smooth_fine &&
           smooth_medium == o.smooth_medium && smooth_coarse == o.smooth_coarse &&
           smooth_balance == o.smooth_balance;
}

// The version has no name here because these fields are read the same way from every document.
// Absent ones fall back to the record's present values.
bool SkinDetailsParams::readXml(const TiXmlElement* e, int64_t) {
    FieldReader r;
    auto_portrait_size = r.readBool(e, "auto_portrait_size", auto_portrait_size);
    portrait_size = r.readInt(e, "portrait_size", portrait_size, 10, 100);
    smooth_amount = r.readInt(e, "smooth_amount", smooth_amount, 0, 100);
    smooth_fine = r.readInt(e, "smooth_fine", smooth_fine, -100, 100);
    smooth_medium = r.readInt(e, "smooth_medium", smooth_medium, -100, 100);
    smooth_coarse = r.readInt(e, "smooth_coarse", smooth_coarse, -100, 100);
    smooth_balance = r.readInt(e, "smooth_balance", smooth_balance, -100, 100);
    return !r.failed;
}

// portrait_size is written even on auto, so the manual value is still there after loading when
// auto is switched off.
void SkinDetailsParams::writeXml(TiXmlElement* e) const {
    e->LinkEndChild(newXmlBoolElement(auto_portrait_size, "auto_portrait_size"));
    e->LinkEndChild(newXmlIntElement(portrait_size, "portrait_size"));
    e->LinkEndChild(newXmlIntElement(smooth_amount, "smooth_amount"));
    e->LinkEndChild(newXmlIntElement(smooth_fine, "smooth_fine"));
    e->LinkEndChild(newXmlIntElement(smooth_medium, "smooth_medium"));
    e->LinkEndChild(newXmlIntElement(smooth_coarse, "smooth_coarse"));
    e->LinkEndChild(newXmlIntElement(smooth_balance, "smooth_balance"));
}

// ---- SkinImperfectParams -----------------------------------------------------------------------

void SkinImperfectParams::reset() {
    *this = SkinImperfectParams{};
}

// No field is conditional here: records that differ only in red_bright are unequal.
bool SkinImperfectParams::equals(const SkinImperfectParams& o) const {
    return eyebags == o.eyebags && amountRY == o.amountRY && redness == o.redness &&
           red_bright == o.red_bright && yellow == o.yellow && yellow_bright == o.yellow_bright &&
           balance == o.balance;
}

// For versions up to 2 whatever was read into amountRY is replaced, which has to wait until
// redness and yellow are known: redness 30 and yellow 55 give 55. If the element lacks both, the
// maximum comes from the record's present values.
bool SkinImperfectParams::readXml(const TiXmlElement* e, int64_t version) {
    FieldReader r;
    eyebags = r.readInt(e, "eyebags", eyebags, 0, 100);
    amountRY = r.readInt(e, "amountRY", amountRY, 0, 100);
    redness = r.readInt(e, "redness", redness, 0, 100);
    red_bright = r.readInt(e, "red_bright", red_bright, 0, 100);
    yellow = r.readInt(e, "yellow", yellow, 0, 100);
    yellow_bright = r.readInt(e, "yellow_bright", yellow_bright, 0, 100);
    balance = r.readInt(e, "balance", balance, -100, 100);
    // Before version 3 the two reductions had no combined amount; their larger strength stands for it.
    if (version <= 2)
        amountRY = std::max(redness, yellow);
    return !r.failed;
}

// amountRY is written beside the two strengths it can be derived from; a document of version 3 or
// later gives it back as stored, without taking the maximum.
void SkinImperfectParams::writeXml(TiXmlElement* e) const {
    e->LinkEndChild(newXmlIntElement(eyebags, "eyebags"));
    e->LinkEndChild(newXmlIntElement(amountRY, "amountRY"));
    e->LinkEndChild(newXmlIntElement(redness, "redness"));
    e->LinkEndChild(newXmlIntElement(red_bright, "red_bright"));
    e->LinkEndChild(newXmlIntElement(yellow, "yellow"));
    e->LinkEndChild(newXmlIntElement(yellow_bright, "yellow_bright"));
    e->LinkEndChild(newXmlIntElement(balance, "balance"));
}

// ---- SkinToneParams ----------------------------------------------------------------------------

void SkinToneParams::reset() {
    *this = SkinToneParams{};
}

// The tone values are compared even when use_mask is off, since they do not depend on it here.
bool SkinToneParams::equals(const SkinToneParams& o) const {
    return use_mask == o.use_mask && hue == o.hue && saturation == o.saturation &&
           brightness == o.brightness && contrast == o.contrast && shadow == o.shadow &&
           highlight == o.highlight;
}

// The six numbers share the range -100 to 100 and, like use_mask, keep their present value when
// absent.
bool SkinToneParams::readXml(const TiXmlElement* e, int64_t) {
    FieldReader r;
    use_mask = r.readBool(e, "use_mask", use_mask);
    hue = r.readInt(e, "hue", hue, -100, 100);
    saturation = r.readInt(e, "saturation", saturation, -100, 100);
    brightness = r.readInt(e, "brightness", brightness, -100, 100);
    contrast = r.readInt(e, "contrast", contrast, -100, 100);
    shadow = r.readInt(e, "shadow", shadow, -100, 100);
    highlight = r.readInt(e, "highlight", highlight, -100, 100);
    return !r.failed;
}

void SkinToneParams::writeXml(TiXmlElement* e) const {
    e->LinkEndChild(newXmlBoolElement(use_mask, "use_mask"));
    e->LinkEndChild(newXmlIntElement(hue, "hue"));
    e->LinkEndChild(newXmlIntElement(saturation, "saturation"));
    e->LinkEndChild(newXmlIntElement(brightness, "brightness"));
    e->LinkEndChild(newXmlIntElement(contrast, "contrast"));
    e->LinkEndChild(newXmlIntElement(shadow, "shadow"));
    e->LinkEndChild(newXmlIntElement(highlight, "highlight"));
}

// ---- LumidermaParam ----------------------------------------------------------------------------

LumidermaParam::LumidermaParam() {
    version = kCurrentVersion;
    // Resets the four records only; sectionFlags is not touched by reset.
    reset();
}

// The base part is default-built and version is set to the current one, so neither is taken from
// the other record. The new record has a mutex of its own, as a mutex cannot be copied.
LumidermaParam::LumidermaParam(const LumidermaParam& other) : PSFilterParam() {
    version = kCurrentVersion;
    std::lock_guard<std::mutex> hold(mutex);
    sectionFlags = other.sectionFlags;
    skinMask = other.skinMask;
    skinDetails = other.skinDetails;
    skinImperfect = other.skinImperfect;
    skinTone = other.skinTone;
}

// Leaves version as it is. The mutex rules out a generated copy, so a new field has to be added
// both here and in the copy constructor, or it is silently left behind.
LumidermaParam& LumidermaParam::operator=(const LumidermaParam& other) {
    if (this == &other)
        return *this;
    std::lock_guard<std::mutex> hold(mutex);
    sectionFlags = other.sectionFlags;
    skinMask = other.skinMask;
    skinDetails = other.skinDetails;
    skinImperfect = other.skinImperfect;
    skinTone = other.skinTone;
    return *this;
}

LumidermaParam::~LumidermaParam() = default;

// Takes the mutex, which is not recursive, so a caller must not hold it already. Which sections
// are enabled stays as it was.
void LumidermaParam::reset() {
    std::lock_guard<std::mutex> hold(mutex);
    skinMask.reset();
    skinDetails.reset();
    skinImperfect.reset();
    skinTone.reset();
}

// Enable bits count too: records with the same values are unequal when one has a section switched
// off.
bool LumidermaParam::equals(const LumidermaParam& o) const {
    return sectionFlags == o.sectionFlags && skinMask.equals(o.skinMask) &&
           skinDetails.equals(o.skinDetails) && skinImperfect.equals(o.skinImperfect) &&
           skinTone.equals(o.skinTone);
}

// Compares only the sections whose bits are set in the argument with a freshly built record; 0
// asks for none and gives true. Enable bits are not looked at, and what a section's equals ignores
// is ignored here as well.
bool LumidermaParam::IsDefault(int sections) const {
    const LumidermaParam fresh;
    return (!(sections & kSkinMask) || skinMask.equals(fresh.skinMask)) &&
           (!(sections & kSkinDetails) || skinDetails.equals(fresh.skinDetails)) &&
           (!(sections & kSkinImperfect) || skinImperfect.equals(fresh.skinImperfect)) &&
           (!(sections & kSkinTone) || skinTone.equals(fresh.skinTone));
}

namespace {

// The element belongs to the caller until it is linked into a parent.
TiXmlElement* sectionElement(const char* name, bool enabled) {
    auto* e = new TiXmlElement(name);
    e->SetAttribute("enable", enabled ? "true" : "false");
    return e;
}

// The section's bit follows its "enable" attribute: exactly "true" sets it, any other text clears it.
// A section without the attribute keeps its bit as the record had it.
void readEnable(const TiXmlElement* e, int bit, int& flags) {
    const char* enable = e->Attribute("enable");
    if (!enable)
        return;
    if (std::strcmp(enable, "true") == 0)
        flags |= bit;
    else
        flags &= ~bit;
}

} // namespace

// A disabled section is written in full, with only its enable attribute set to false, so its
// values are kept. LinkEndChild passes ownership to the parent, which is why e can be reused for
// the next section.
void LumidermaParam::writeXml(TiXmlElement* element) const {
    TiXmlElement* e = sectionElement("skin_mask", sectionFlags & kSkinMask);
    skinMask.writeXml(e);
    element->LinkEndChild(e);
    e = sectionElement("skin_details", sectionFlags & kSkinDetails);
    skinDetails.writeXml(e);
    element->LinkEndChild(e);
    e = sectionElement("skin_imperfect", sectionFlags & kSkinImperfect);
    skinImperfect.writeXml(e);
    element->LinkEndChild(e);
    e = sectionElement("skin_tone", sectionFlags & kSkinTone);
    skinTone.writeXml(e);
    element->LinkEndChild(e);
}

// Sections are looked up by name, so their order in the document does not matter, and an absent
// one is no failure. On false, sections may already have been changed.
bool LumidermaParam::readXml(const TiXmlElement* element, int64_t docVersion) {
    if (!element)
        return false;
    bool ok = true;
    if (const TiXmlElement* e = element->FirstChildElement("skin_mask")) {
        readEnable(e, kSkinMask, sectionFlags);
        // The call stands left of && so that it runs even after an earlier failure; with the
        // operands swapped, one bad section would keep the later ones from being read.
        ok = skinMask.readXml(e, docVersion) && ok;
    }
    if (const TiXmlElement* e = element->FirstChildElement("skin_details")) {
        readEnable(e, kSkinDetails, sectionFlags);
        ok = skinDetails.readXml(e, docVersion) && ok;
    }
    if (const TiXmlElement* e = element->FirstChildElement("skin_imperfect")) {
        readEnable(e, kSkinImperfect, sectionFlags);
        ok = skinImperfect.readXml(e, docVersion) && ok;
    }
    if (const TiXmlElement* e = element->FirstChildElement("skin_tone")) {
        readEnable(e, kSkinTone, sectionFlags);
        ok = skinTone.readXml(e, docVersion) && ok;
    }
    return ok;
}
