#pragma once
// The adjustment record of a skin retouch: four sections, each with its enable bit, and their XML.

#include <cstdint>

#include "retouch/param/PSFilterParam.h"

class TiXmlElement;

/// Skin-mask section ("skin_mask"): the L, C, D colour box that selects skin and how the mask is finished.
struct SkinMaskParams {
    bool auto_ = true; ///< XML "auto": the box stands for the image's automatic estimate
    bool exclude_features = true;
    bool restrict_to_body = true;
    double lcd_ll = 20, lcd_lh = 90;
    double lcd_cl = -10, lcd_ch = 10;
    double lcd_dl = 5, lcd_dh = 45;
    int tolerance = 30;
    int feather = 50;
    int opacity = 100;

    /// Back to the defaults.
    void reset();
    /// Equal by the section's rules: the box counts only when `auto` is off in both.
    bool equals(const SkinMaskParams& other) const;
    /// Reads the children of `element`; false when a value was not a number (that value is kept).
    bool readXml(const TiXmlElement* element, int64_t version);
    /// Appends the children to `element`.
    void writeXml(TiXmlElement* element) const;
    /// Applies the box rules (minimum and maximum widths, limits) to the six box values.
    void applyBoxRules();
    /// Every value equal (the box too, whatever `auto` says).
    bool operator==(const SkinMaskParams&) const = default;
};

/// Skin-details section ("skin_details"): portrait size and smoothing amounts.
struct SkinDetailsParams {
    bool auto_portrait_size = true;
    int portrait_size = 50;
    int smooth_amount = 0;
    int smooth_fine = 0;
    int smooth_medium = 50;
    int smooth_coarse = 0;
    int smooth_balance = 0;

    void reset();
    /// Equal; `portrait_size` counts only when the automatic size is off.
    bool equals(const SkinDetailsParams& other) const;
    bool readXml(const TiXmlElement* element, int64_t version);
    void writeXml(TiXmlElement* element) const;
    bool operator==(const SkinDetailsParams&) const = default;
};

/// Skin-imperfections section ("skin_imperfect"): eye bags and the red and yellow reduction.
struct SkinImperfectParams {
    int eyebags = 0;
    int amountRY = 0;
    int redness = 100;
    int red_bright = 50;
    int yellow = 100;
    int yellow_bright = 0;
    int balance = 0;

    void reset();
    bool equals(const SkinImperfectParams& other) const;
    /// Documents before version 3 take `amountRY` as the larger of `redness` and `yellow`.
    bool readXml(const TiXmlElement* element, int64_t version);
    void writeXml(TiXmlElement* element) const;
    bool operator==(const SkinImperfectParams&) const = default;
};

/// Skin-tone section ("skin_tone").
struct SkinToneParams {
    bool use_mask = true;
    int hue = 0;
    int saturation = 0;
    int brightness = 0;
    int contrast = 0;
    int shadow = 0;
    int highlight = 0;

    void reset();
    bool equals(const SkinToneParams& other) const;
    bool readXml(const TiXmlElement* element, int64_t version);
    void writeXml(TiXmlElement* element) const;
    bool operator==(const SkinToneParams&) const = default;
};

/// The whole adjustment record. Whoever writes it holds its `mutex`; readers of a record that another
/// thread may write hold it around the call.
class LumidermaParam : public PSFilterParam {
public:
    /// Bits of `sectionFlags`.
    enum : int { kSkinMask = 1, kSkinDetails = 2, kSkinImperfect = 4, kSkinTone = 8, kAllSections = 15 };
    /// The format version this system writes.
    static constexpr int kCurrentVersion = 3;

    int sectionFlags = kAllSections;
    SkinMaskParams skinMask;
    SkinDetailsParams skinDetails;
    SkinImperfectParams skinImperfect;
    SkinToneParams skinTone;

    /// Version 3, all sections enabled and at their defaults.
    LumidermaParam();
    /// Version 3 and a fresh mutex; copies the flags and sections while holding the new mutex.
    LumidermaParam(const LumidermaParam& other);
    /// Copies the flags and sections while holding this record's mutex (the source's is not taken).
    LumidermaParam& operator=(const LumidermaParam& other);
    ~LumidermaParam() override;

    /// Holding the mutex, sets the four sections to their defaults; `sectionFlags` is kept.
    void reset();
    /// Same flags and all four sections equal by their rules.
    bool equals(const LumidermaParam& other) const;
    /// True when every section named in `sections` (kSkinMask ... kSkinTone bits) equals a fresh record's
    /// by the sections' rules (so the box while `auto` is on and the portrait size while it is automatic
    /// do not count); true for no bits.
    bool IsDefault(int sections) const;

    /// Appends "skin_mask", "skin_details", "skin_imperfect" and "skin_tone" to `element`.
    void writeXml(TiXmlElement* element) const override;
    /// Reads the four sections present in `element`; absent sections and their bits stay as they are.
    bool readXml(const TiXmlElement* element, int64_t docVersion) override;
};
