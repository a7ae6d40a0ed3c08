#pragma once
// Private to the PNG reader and writer: error and warning callbacks that turn
// libpng's fatal errors into a jump back to the codec boundary.

#include <png.h>

namespace ImageFile::Codec::png_pvt {

/// Logs the message and jumps back to the setjmp of the png_struct.
[[noreturn]] void onError(png_structp png, png_const_charp message);
/// Counts warnings; a hostile file cannot make us log without end.
void onWarning(png_structp png, png_const_charp message);

} // namespace ImageFile::Codec::png_pvt
