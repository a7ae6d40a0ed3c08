// Kept apart from the other record operations: it needs the scaling operator.
#include "image/model/CImageDataInfo.h"

bool CImageDataInfo::resizeTo(CImageDataInfo& destination, int32_t width, int32_t height,
                              int32_t quality) const {
    if (!hasImage())
        return false;
    // The destination takes this record's own format word, so channel order survives the resize.
    if (!destination.allocate(__XSizeI{width, height}, _format, false))
        return false;
    return _image.scaleTo(destination.image(), scalingMethodForQuality(quality));
}
