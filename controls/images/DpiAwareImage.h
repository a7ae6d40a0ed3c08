#pragma once
// DPI-aware image sets: up to seven decoded versions of one picture (96, 120, 144, 168, 192, 240
// and 288 DPI) loaded on first use from the PNG resources "name[dpi]", kept in the skin and icon
// caches the application installs, and the version for a window's DPI picked by drawing code.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "controls/images/ResourceTable.h"
#include "image/model/CImageDataInfo.h"
#include "image/model/XImage.h"
#include "windowsystem/draw/Gdi.h"
#include "windowsystem/window/WinTypes.h"

namespace PECTRL {

/// The DPIs image versions are made for, in the order they are looked for.
constexpr uint32_t kImageDpis[7] = {96, 120, 144, 168, 192, 240, 288};

/// One decoded version of an image: premultiplied BGRA pixels (pixel-format word 0x81240408), its
/// size, a GDI bitmap over the same pixels and an image view of them.
struct __DPIAWAREBITMAP {
    /// The decoded pixels, owned.
    XImage pixels;
    /// Pixel size.
    SIZE size;
    /// GDI form over the same pixels (no copy).
    draw::Ref<draw::GdiBitmap> gdiBitmap;
    /// Image view over the same pixels.
    XImageInfo imageInfo;

    /// Makes the GDI bitmap and the image view; FALSE without pixels or for a layout other than
    /// 8-bit BGR or BGRA.
    BOOL CreateViews();
};

/// An ordered map from DPI to an owned resource; replacing an entry deletes the old one.
template <typename T> class CDpiAwareRes {
public:
    CDpiAwareRes() = default;
    CDpiAwareRes(const CDpiAwareRes&) = delete;
    CDpiAwareRes& operator=(const CDpiAwareRes&) = delete;
    virtual ~CDpiAwareRes() = default;

    /// Makes `resource` the entry of `dpi` (null removes it).
    void Set(uint32_t dpi, std::unique_ptr<T> resource) {
        if (resource)
            _entries[dpi] = std::move(resource);
        else
            _entries.erase(dpi);
    }
    bool IsEmpty() const { return _entries.empty(); }
    size_t Count() const { return _entries.size(); }
    /// The entry of exactly `dpi`, or null.
    T* Get(uint32_t dpi) const {
        auto it = _entries.find(dpi);
        return it == _entries.end() ? nullptr : it->second.get();
    }
    /// Entries in ascending DPI order.
    const std::map<uint32_t, std::unique_ptr<T>>& Entries() const { return _entries; }

    /// The entry for a DPI: the lowest below or at the lowest DPI, the highest at or above the
    /// highest; between two, the lower one with roundDown, else the higher one (an exact match
    /// always wins). Null without entries.
    T* FindForDpi(uint32_t dpi, BOOL roundDown) const {
        if (_entries.empty())
            return nullptr;
        if (dpi <= _entries.begin()->first)
            return _entries.begin()->second.get();
        if (dpi >= _entries.rbegin()->first)
            return _entries.rbegin()->second.get();
        auto upper = _entries.upper_bound(dpi); // first entry above dpi
        auto lower = std::prev(upper);
        if (lower->first == dpi || roundDown)
            return lower->second.get();
        return upper->second.get();
    }

private:
    std::map<uint32_t, std::unique_ptr<T>> _entries;
};

/// A DPI-aware image: its decoded versions by DPI.
class CDpiAwareImage : public CDpiAwareRes<__DPIAWAREBITMAP> {
public:
    /// The image view of FindForDpi(dpi, TRUE); empty when the set has no 96-DPI version.
    XImageInfo GetImageInfo(uint32_t dpi) const;
    /// The version of FindForDpi(dpi, TRUE) and, when asked, its pixel size; null when the set has
    /// no 96-DPI version.
    __DPIAWAREBITMAP* GetBitmap(uint32_t dpi, SIZE* size = nullptr) const;
    /// The pixel size of the lowest-DPI version scaled to `dpi` (round(v × dpi / 96)); 0 × 0 when empty.
    SIZE GetScaledSize(uint32_t dpi) const;
};

/// A cache of image sets by lower-case name; owns the sets.
class DpiImageCache {
public:
    CDpiAwareImage* Find(const std::u16string& name) const;
    /// Adds a set under a name (replacing one of that name) and returns it.
    CDpiAwareImage* Insert(const std::u16string& name, std::unique_ptr<CDpiAwareImage> image);
    /// Deletes every set.
    void Clear();
    size_t Count() const { return _images.size(); }

private:
    std::map<std::u16string, std::unique_ptr<CDpiAwareImage>> _images;
};

/// Installs (null: removes) the skin-image and icon caches; install them before the first lookup.
void SetSkinImageCache(DpiImageCache* cache);
void SetIconImageCache(DpiImageCache* cache);
DpiImageCache* GetSkinImageCache();
DpiImageCache* GetIconImageCache();

/// Decodes the PNG resource `name` of a module into a version (32-bit premultiplied BGRA with its
/// views); null when the resource is missing or not a decodable image.
std::unique_ptr<__DPIAWAREBITMAP> LoadResourceBitmap(const CResourceModule* module, LPCWSTR name);

/// The set of a name from a cache: the cached set (the key is the name in lower case), else a new
/// set of the program's resources "name[dpi]" for the seven DPIs, cached when it has any version.
/// Null when no version exists (then nothing is cached) or without a cache.
CDpiAwareImage* GetDpiAwareImage(DpiImageCache* cache, LPCWSTR name);
/// The same from a module of the caller's.
CDpiAwareImage* GetDpiAwareImage(DpiImageCache* cache, const CResourceModule* module, LPCWSTR name);
/// "skin_" + name from the skin cache.
CDpiAwareImage* GetSkinImage(LPCWSTR name);
/// "icon_" + name from the icon cache.
CDpiAwareImage* GetIconImage(LPCWSTR name);
/// The icons "btn_" + name and "btn_" + name + "_hot".
void GetButtonImages(LPCWSTR name, CDpiAwareImage** normal, CDpiAwareImage** hot);
/// Makes every version of an image set a picture of a top-level window's icon (the desktop picks the
/// size it shows); FALSE without a set, without versions or for a window that takes no icon.
BOOL SetWindowIconImages(HWND hwnd, const CDpiAwareImage* image);

/// Loads the bitmap resource `id` into an image of 1 (grey), 3 (BGR) or 4 (BGRA) 8-bit channels,
/// rows in the order of a bottom-up bitmap (the picture upside down), and returns its pixels; null
/// when the resource is missing or cannot be decoded. A bitmap of another depth throws
/// std::invalid_argument("channels").
uint8_t* LoadResourceToImageData(CImageDataInfo* image, const CResourceModule* module, UINT id);

} // namespace PECTRL
