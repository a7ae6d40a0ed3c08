#pragma once
// Helpers of the exiftool bridge's tests and of the metadata layer's above it: a private scratch
// folder, a minimal JPEG written with libjpeg and a whole text file read back.

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <jpeglib.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace exiftool_test {

/// A scratch folder removed with its contents at the end of the scope.
struct ScratchFolder {
    std::filesystem::path path;
    ScratchFolder() {
        char tmpl[] = "/tmp/lumiderma-meta-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~ScratchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string file(const std::string& name) const { return (path / name).string(); }
};

/// Writes a small grey-gradient JPEG of w x h pixels; false when the file cannot be made.
inline bool writeMinimalJpeg(const std::string& path, int w = 16, int h = 16) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = static_cast<JDIMENSION>(w);
    cinfo.image_height = static_cast<JDIMENSION>(h);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<unsigned char> row(static_cast<size_t>(w) * 3);
    while (cinfo.next_scanline < cinfo.image_height) {
        for (int x = 0; x < w; ++x)
            row[x * 3] = row[x * 3 + 1] = row[x * 3 + 2] =
                static_cast<unsigned char>((x * 255) / (w > 1 ? w - 1 : 1));
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    fclose(f);
    return true;
}

/// Writes a stand-in for exiftool at `path`: Perl that runs `prelude` and then the real exiftool in the same
/// process (after the prelude's own changes to exiftool's library, which exiftool then finds loaded, and
/// with the processor time the prelude used counted with exiftool's); false when it cannot be written.
inline bool writeStandIn(const std::string& path, const std::string& prelude) {
    FILE* f = fopen(path.c_str(), "w");
    if (!f)
        return false;
    const bool written =
        std::fprintf(f, "#!/usr/bin/perl\n%s\ndo '/usr/bin/exiftool'; die $@ if $@;\n", prelude.c_str()) > 0;
    return std::fclose(f) == 0 && written && chmod(path.c_str(), 0700) == 0;
}
/// Preludes of stand-ins: a start that keeps Perl busy for 1.5 s of processor time; a start that hangs
/// (sleeps, using no processor time); every write hanging while reads answer; every write hanging once it
/// has written its "<file>_exiftool_tmp" (before that takes the file's place).
inline constexpr const char* kSlowStart = "my $t=(times)[0]+1.5; 1 while (times)[0]<$t;";
inline constexpr const char* kStartHangs = "select(undef,undef,undef,600);";
inline constexpr const char* kWritesHang =
    "use Image::ExifTool; require 'Image/ExifTool/Writer.pl'; no warnings;\n"
    "*Image::ExifTool::WriteInfo = sub { select(undef,undef,undef,600); 0 };";
inline constexpr const char* kHangsAfterWrite =
    "use Image::ExifTool; require 'Image/ExifTool/Writer.pl'; no warnings;\n"
    "my $write = \\&Image::ExifTool::WriteInfo;\n"
    "*Image::ExifTool::WriteInfo = sub { my $r = $write->(@_); select(undef,undef,undef,600); $r };";

/// Reads a whole text file.
inline std::string readText(const std::string& path) {
    std::string out;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    fclose(f);
    return out;
}

} // namespace exiftool_test
