#pragma once
// A photo shown in the image windows without the retouch: the file loaded as the working images hold
// it (8-bit B, G, R) and a render callback that copies the source. For the gallery's pages and the
// display's snapshot tests.

#include <chrono>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>

#include "display/imagewnd/ImageWnd.h"
#include "image/model/XImage.h"
#include "imagefile/ImageLoading.h"

namespace displaygallery {

/// The photo at `path` as 8-bit B, G, R; null when it cannot be read.
inline std::unique_ptr<CImageDataInfo> loadPhotoFile(const std::string& path) {
    ImageFile::IMAGE_FILE_DATA record;
    XImage image;
    if (ImageFile::LoadImageFile(record, image, XString::fromUTF8(path), 1) != 0)
        return nullptr;
    CImageDataInfo loaded;
    if (!loaded.setImage(image))
        return nullptr;
    auto out = std::make_unique<CImageDataInfo>();
    if (!out->allocate({loaded.width(), loaded.height()}, XPixelFormats::BGR8, false))
        return nullptr;
    if (!loaded.image().convertTo(out->image()))
        return nullptr;
    return out;
}

/// A render callback that shows the source as it is.
inline int copySourceRender(PECTRL::CImageWnd*, CImageDataInfo* destination, const CImageDataInfo* source,
                            double, int x, int y, const CImageDataInfo*) {
    source->copyRect(*destination, 0, 0, x, y, static_cast<int32_t>(destination->width()),
                     static_cast<int32_t>(destination->height()));
    return 0;
}

/// Handles the thread's messages until every window's prepared copies (below one to one) are ready or
/// `ms` passed; false on time-out.
inline bool waitForPreparedCopies(std::initializer_list<PECTRL::CImageWnd*> windows, int ms = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    const auto ready = [&windows] {
        for (PECTRL::CImageWnd* w : windows)
            if (w->IsPreparedMode() && !w->IsPreparedCurrent())
                return false;
        return true;
    };
    while (!ready()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        PumpWaitingMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace displaygallery
