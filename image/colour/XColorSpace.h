#pragma once
// Colour-profile handles over Little CMS 2: RGB and grey ICC profiles, the
// seven built-in profiles, the working RGB space and the installed display
// profiles.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/text/XString.h"

struct __XColorSpaceObj;

/// Handle of one colour profile (RGB or grey); copies share the body, an empty handle means no space.
class XColorSpace {
public:
    /// Number of built-in profiles.
    static constexpr size_t kBuiltInCount = 7;

    /// An empty handle.
    XColorSpace();
    explicit XColorSpace(std::shared_ptr<__XColorSpaceObj> body);

    bool isEmpty() const { return !_obj; }
    explicit operator bool() const { return static_cast<bool>(_obj); }

    /// The cached handle of built-in profile 0..6 ("sRGB IEC61966-2.1" first); created on first use.
    /// An index outside 0..6 gives a reference to an empty handle.
    static const XColorSpace& builtIn(size_t index);
    /// The cached working RGB space (description "WorkingRGB"); created once, thread-safe.
    static const XColorSpace& workingSpace();
    /// Fills `bytes` with the ICC data of the working RGB profile (the linear variant when asked);
    /// leaves it untouched when the profile cannot be built or serialised.
    static void buildWorkingProfile(std::vector<uint8_t>& bytes, bool linear);
    /// Opens ICC bytes; empty when unreadable or neither RGB nor grey. A standard sRGB profile (see
    /// isStandardSRGB) gives the built-in sRGB handle itself.
    static XColorSpace fromICCData(const void* data, size_t length);
    /// True for the built-in sRGB and for any RGB profile described as sRGB whose colours are those of
    /// the built-in (the many byte forms of "sRGB IEC61966-2.1" that photos carry).
    static bool isStandardSRGB(const XColorSpace& space);
    /// Opens an ICC file; empty when unreadable or neither RGB nor grey.
    static XColorSpace fromICCFile(const XString& path);
    /// An RGB profile from a white point and primaries (x, y; Y = 1), one gamma curve for all channels,
    /// a description and an optional copyright (null for none); empty on failure.
    static XColorSpace createRGB(const double white[2], const double red[2], const double green[2],
                                 const double blue[2], double gamma, const char* description,
                                 const char* copyright);
    /// The same with a Little CMS parametric curve (type and its parameters) instead of a gamma.
    static XColorSpace createRGB(const double white[2], const double red[2], const double green[2],
                                 const double blue[2], int curveType, const double* curveParameters,
                                 const char* description, const char* copyright);
    /// Wraps a Little CMS profile (a cmsHPROFILE), taking ownership; empty (profile closed) when the
    /// profile is null, neither RGB nor grey, or cannot be serialised.
    static XColorSpace make(void* profile);

    /// True for the same body or profile, or when description, copyright, ICC length and the digest
    /// of the ICC data agree; false when the other handle is empty.
    bool isEqual(const XColorSpace& other) const;
    /// The description as wide text (empty for an empty handle).
    XString description() const;
    /// The name the user is shown (UTF-8): the description, but "ROMM RGB" for a profile carrying the
    /// description older versions gave built-in 3 ("ProZazir RGB").
    std::string shownName() const;
    /// Description and copyright as read from the profile (at most 255 bytes each).
    const std::string& descriptionText() const;
    const std::string& copyrightText() const;
    /// Data colour space: 0x52474220 ('RGB ') or 0x47524159 ('GRAY'); 0 when empty.
    uint32_t colorSpaceSignature() const;
    /// The ICC bytes the profile serialises to.
    const std::vector<uint8_t>& iccData() const;
    /// The Little CMS profile (cmsHPROFILE); null when empty. Owned by the body.
    void* profile() const;

    /// The shared body.
    const std::shared_ptr<__XColorSpaceObj>& _body() const { return _obj; }

private:
    std::shared_ptr<__XColorSpaceObj> _obj;
};

/// Resizes the list to seven entries holding built-ins 0..6 in order; returns 7.
size_t getBuiltInColorSpaces(std::vector<XColorSpace>& list);

/// Replaces the list with the installed display profiles (those in /usr/share/color/icc and
/// ~/.local/share/icc, built-in descriptions left out) and returns their number. The profiles are
/// read once per process; UI thread only.
size_t enumerateSystemColorSpaces(std::vector<XColorSpace>& list);

/// The display-class RGB and grey profiles found below the folders (searched in order, files sorted
/// by path, sub-folders included), without those described like a built-in.
std::vector<XColorSpace> findDisplayProfilesIn(const std::vector<std::string>& folders);

/// The first entry whose description or shown name equals the name ignoring ASCII case; the former
/// description of ROMM RGB ("ProZazir RGB") finds it too. Empty when none.
XColorSpace findColorSpaceByName(const std::vector<XColorSpace>& list, const char* name);
/// The same with a wide name.
XColorSpace findColorSpaceByName(const std::vector<XColorSpace>& list, const XString& name);

/// Silences Little CMS's error reports for the whole process.
void disableColorEngineLog();
