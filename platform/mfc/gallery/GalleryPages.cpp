// The gallery program's list of pages: the window classes' pages first, then each library's own.
#include "controls/gallery/ControlsGallery.h"
#include "platform/mfc/gallery/Gallery.h"

namespace gallery {

std::vector<PageKind> galleryPages() {
    std::vector<PageKind> pages = windowClassPages();
    for (std::vector<PageKind> more : {ctrlgallery::ControlLibraryPages()})
        pages.insert(pages.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    return pages;
}

} // namespace gallery
