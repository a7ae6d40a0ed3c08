// Writes off-screen snapshots of every gallery page at 100 %, 150 % and 200 % on a 1920 x 1080 screen
// into a folder:
//   mfc_gallery <folder> [part]   ->   <folder>/<page>_100.png, <folder>/<page>_150.png,
//                                      <folder>/<page>_200.png (pages that scale);
// with a part, only the pages whose names hold it.
#include <cairo.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "windowsystem/mfc/gallery/Gallery.h"

// Takes each page from galleryPages whose name holds the part, shoots it at the scales it supports
// and hands the pixels to cairo to write as PNG. A page that yields no pixels or cannot be written
// is counted and the run goes on, so one failure does not cost the others. The exit code is 2 for
// wrong arguments, 1 when the folder cannot be made or a snapshot failed, and 0 otherwise.
int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: mfc_gallery <folder> [part of page names]\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    // With no part given this stays empty, and finding an empty string succeeds at position 0, so
    // the name filter lets each page through.
    const std::string part = argc == 3 ? argv[2] : "";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // The error code is tested, not the returned bool, because create_directories also returns
    // false when the folder exists already.
    if (ec) {
        std::fprintf(stderr, "mfc_gallery: cannot make %s: %s\n", folder.c_str(), ec.message().c_str());
        return 1;
    }
    AfxRegisterControlClasses();
    gallery::fixedScreenPixels() = true;
    int failures = 0;
    for (const gallery::PageKind& kind : gallery::galleryPages()) {
        if (kind.name.find(part) == std::string::npos)
            continue;
        for (const int percent : {100, 150, 200}) {
            if (percent != 100 && !kind.scales)
                continue;
            gallery::Snapshot shot = kind.shoot(percent / 100.0);
            const std::filesystem::path file = folder / (kind.name + "_" + std::to_string(percent) + ".png");
            if (shot.pixels.empty()) {
                std::fprintf(stderr, "mfc_gallery: %s has no pixels\n", kind.name.c_str());
                ++failures;
                continue;
            }
            // Cairo draws from the snapshot's own buffer without copying it, so the surface has to
            // be destroyed before shot goes out of scope.
            cairo_surface_t* s = cairo_image_surface_create_for_data(shot.pixels.data(), CAIRO_FORMAT_ARGB32,
                                                                     shot.width, shot.height, shot.stride);
            const cairo_status_t status = cairo_surface_write_to_png(s, file.c_str());
            cairo_surface_destroy(s);
            if (status != CAIRO_STATUS_SUCCESS) {
                std::fprintf(stderr, "mfc_gallery: cannot write %s\n", file.c_str());
                ++failures;
                continue;
            }
            std::printf("%s\n", file.c_str());
        }
    }
    return failures ? 1 : 0;
}
