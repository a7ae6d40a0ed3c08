#pragma once
// Where a full-size JPEG decode may take several cores: a photo decoded while the cores wait (the
// command-line program's photo, the editor's open) asks for it; decodes that run beside other work
// (the batch's next photo, thumbnails) keep one core, as the repeated entropy decoding of the bands
// would only take CPU from that work.

namespace ImageFile::Codec {

/// While alive, full-size decodes of large JPEG files without restart markers started on this thread
/// run in bands of rows on the band runner: each band a decoder of its own over the same bytes that
/// skips to its first row and decodes its rows, so the frame gets the samples of the decode in one
/// piece. Scopes nest; the previous choice comes back at the end.
class ScopedJpegBands {
public:
    explicit ScopedJpegBands(bool on = true);
    ~ScopedJpegBands();
    ScopedJpegBands(const ScopedJpegBands&) = delete;
    ScopedJpegBands& operator=(const ScopedJpegBands&) = delete;

private:
    bool _previous;
};

} // namespace ImageFile::Codec
