// Decode and encode of a 6000 x 4000 JPEG and a 16-bit TIFF through the image-file layer, beside
// the same work done directly with libjpeg-turbo and libtiff (file in, pixels out; pixels in, file
// out). The ratio of the two times is the layer's overhead.
#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/system/XFileUtils.h"
#include "imagefile/IFConfigs.h"
#include "imagefile/ImageSaving.h"
#include "imagefile/WicDecoding.h"
#include "imagefile/codec/Codec.h"
#include "imagefile/codec/JpegBands.h"
#include "imagefile/codec/jpeg_pvt.h"

using namespace ImageFile;

namespace {
// The benchmarks time JPEG and TIFF work at up to three levels: whole-file load and save calls,
// the codec calls beneath them, and the bare libraries. They share one Fixture, which on first use
// draws an 8-bit and a 16-bit picture and saves the input files into a temporary folder; encode
// results go to the same folder, which is deleted at program exit. The marker-less JPEG is
// likewise built once and shared by the reader and skip benchmarks. Setup is fetched before each
// timed loop, so its cost stays out of the figures.
constexpr int64_t kW = 6000, kH = 4000;

struct Fixture {
    std::string folder;
    XImage image8, image16;
    std::string jpeg, tiff;
    Fixture() {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/lumiderma-bench-XXXXXX";
        folder = mkdtemp(pattern);
        std::u16string f(XString::fromUTF8(folder).view());
        Init("bench", f.c_str(), nullptr, false);
        image8 = XImage(__XSizeI{kW, kH}, XPixelFormats::BGR8);
        image16 = XImage(__XSizeI{kW, kH}, XPixelFormats::BGR16);
        // Smooth content with some texture, like a photograph rather than noise.
        for (int64_t y = 0; y < kH; ++y) {
            uint8_t* p8 = image8.pixelAddress(0, y);
            auto* p16 = reinterpret_cast<uint16_t*>(image16.pixelAddress(0, y));
            for (int64_t x = 0; x < kW; ++x)
                for (int c = 0; c < 3; ++c) {
                    // For x = 245, y = 160, c = 0 the terms are 10 + 10 + 3, so v is 23. The 8-bit
                    // sample is then 23 and the 16-bit one 23 * 257 + 5 = 5916. The mask makes the
                    // gradient start again at 0 after 255.
                    uint32_t v =
                        static_cast<uint32_t>((x * (c + 1) / 24 + y / 16 + ((x * 7 + y * 13) & 7)) & 0xFF);
                    p8[3 * x + c] = static_cast<uint8_t>(v);
                    p16[3 * x + c] = static_cast<uint16_t>(v * 257 + (x & 15));
                }
        }
        jpeg = folder + "/in.jpg";
        tiff = folder + "/in.tif";
        // One options object serves both saves: the quality and thumbnail settings made for the
        // JPEG stay in force for the TIFF, and only the fields set in between change.
        SAVE_OPTIONS o;
        o.quality = 90;
        o.embedThumbnail = false;
        SaveImageFile(image8, METADATA{}, o, XString::fromUTF8(jpeg), XString());
        o.containerFormat = GUID_ContainerFormatTiff;
        o.use16Bit = true;
        o.tiffCompression = 0;
        SaveImageFile(image16, METADATA{}, o, XString::fromUTF8(tiff), XString());
    }
    ~Fixture() { deleteTree(); }
    // The folder name reaches the shell unquoted, so the mkdtemp template has to stay free of
    // spaces and shell characters.
    void deleteTree() { std::system(("rm -rf " + folder).c_str()); }
};
Fixture& fixture() {
    // Destroyed at normal program exit, which is when the temporary folder goes; until then the
    // benchmarks can rely on the input files.
    static Fixture f;
    return f;
}

void BM_JpegDecode_Layer(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        // Record and image are new in each iteration, so allocating and freeing the pixels is part
        // of the time, as it is for the vector in BM_JpegDecode_Bare.
        IMAGE_FILE_DATA record;
        XImage image;
        if (LoadWicImage(record, image, XString::fromUTF8(f.jpeg), 1) != kSuccess)
            state.SkipWithError("load");
        benchmark::DoNotOptimize(image.pixels());
    }
}

/// libjpeg's decode of the bytes started for B,G,R output, as a program using it directly starts it.
void startBareDecode(jpeg_decompress_struct& c, jpeg_error_mgr& e, const std::vector<uint8_t>& bytes) {
    // The error manager must be in place before jpeg_create_decompress, which may already report
    // through it. The standard one ends the process on a fatal error, so no return codes are
    // checked here.
    c.err = jpeg_std_error(&e);
    jpeg_create_decompress(&c);
    // libjpeg keeps a pointer to the bytes and makes no copy; the caller's vector must stay alive
    // and unchanged until the decoder is destroyed.
    jpeg_mem_src(&c, bytes.data(), bytes.size());
    jpeg_read_header(&c, TRUE);
    // Has to sit between these two calls: jpeg_read_header sets a default output colour space, and
    // jpeg_start_decompress fixes the choice along with the output size.
    c.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&c);
}

void BM_JpegDecode_Bare(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        // The file is read inside the loop because the layer's figure includes reading it too.
        std::vector<uint8_t> bytes;
        readFileData(XString::fromUTF8(f.jpeg), bytes);
        jpeg_decompress_struct c{};
        jpeg_error_mgr e{};
        startBareDecode(c, e, bytes);
        std::vector<uint8_t> pixels(size_t(c.output_width) * c.output_height * 3);
        while (c.output_scanline < c.output_height) {
            // jpeg_read_scanlines advances output_scanline, which both ends the loop and places
            // the next row. Rows are packed without padding, so row 2 of a 6000-pixel-wide picture
            // starts at byte 36000.
            JSAMPROW row = &pixels[size_t(c.output_scanline) * c.output_width * 3];
            jpeg_read_scanlines(&c, &row, 1);
        }
        jpeg_finish_decompress(&c);
        jpeg_destroy_decompress(&c);
        benchmark::DoNotOptimize(pixels.data());
    }
}

/// A JPEG without restart markers, as cameras and exports write them: the photo JPEG_BANDS_PHOTO names
/// (e.g. the 6000 x 4000 portrait of cl_bench.sh), else the writer's encode of the picture in one piece
/// at quality 95.
const std::vector<uint8_t>& markerlessJpeg() {
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> out;
        // With the variable set, the fixture isn't touched by this function. The choice is made on
        // the first call and holds for the whole process.
        if (const char* photo = std::getenv("JPEG_BANDS_PHOTO")) {
            readFileData(XString::fromUTF8(photo), out);
            return out;
        }
        Codec::EncodeOptions o;
        o.container = GUID_ContainerFormatJpeg;
        o.quality = 95;
        Codec::jpeg_pvt::encodeInStrips(fixture().image8, o, Codec::jpeg_pvt::kOnePiece, out);
        return out;
    }();
    return bytes;
}

/// The reader's decode of the marker-less file: in one piece (0) or in bands (1).
void BM_JpegMarkerless_Reader(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = markerlessJpeg();
    // Lives until the function returns, so it spans all iterations. It is created after
    // markerlessJpeg() has returned, so the encode that may happen there runs before it.
    const Codec::ScopedJpegBands bands(state.range(0) != 0);
    for (auto _ : state) {
        std::unique_ptr<Codec::Decoder> decoder = Codec::findDecoder(bytes.data(), bytes.size());
        Codec::Frame frame;
        // The order of the tests matters: a null decoder stops the chain before it is
        // dereferenced, and decode runs only after open has succeeded.
        if (!decoder || decoder->open(bytes.data(), bytes.size()) != kSuccess ||
            decoder->decode(frame, true, 1) != kSuccess)
            state.SkipWithError("decode");
        benchmark::DoNotOptimize(frame.base);
    }
}

/// What a band's skip costs: libjpeg's jpeg_skip_scanlines from the top to the iMCU row that starts
/// `range(0)` percent down the picture (the entropy decoding without the rest).
void BM_JpegMarkerless_SkipTo(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = markerlessJpeg();
    for (auto _ : state) {
        jpeg_decompress_struct c{};
        jpeg_error_mgr e{};
        startBareDecode(c, e, bytes);
        const JDIMENSION rows = JDIMENSION(8 * c.max_v_samp_factor);
        // The product is formed in 64 bits, so a tall picture times the percentage can't overflow
        // the 32-bit type.
        const JDIMENSION target = JDIMENSION(uint64_t(c.output_height) * uint64_t(state.range(0)) / 100);
        // The target is rounded down to a whole iMCU row and kept at least one such row above the
        // bottom. With 4000 lines and a vertical sampling factor of 2, rows is 16: 50 percent
        // skips 2000 lines, and 100 percent skips 3984, not 4000.
        benchmark::DoNotOptimize(
            jpeg_skip_scanlines(&c, std::min(target, c.output_height - rows) / rows * rows));
        // Abort and not finish: lines are still unread, and jpeg_finish_decompress treats that as
        // a fatal error.
        jpeg_abort_decompress(&c);
        jpeg_destroy_decompress(&c);
    }
}

void BM_JpegEncode_Layer(benchmark::State& state) {
    Fixture& f = fixture();
    SAVE_OPTIONS o;
    o.quality = 90;
    o.embedThumbnail = false;
    // Each iteration saves to this same path, so from the second one on the save replaces an
    // existing file.
    XString out = XString::fromUTF8(f.folder + "/out.jpg");
    for (auto _ : state)
        if (SaveImageFile(f.image8, METADATA{}, o, out, XString()) != kSuccess)
            state.SkipWithError("save");
}

// The codec layer alone: the same encode without the safe replace (temp file, fsync, rename).
void BM_JpegEncode_Codec(benchmark::State& state) {
    Fixture& f = fixture();
    Codec::EncodeOptions o;
    o.container = GUID_ContainerFormatJpeg;
    o.quality = 90;
    // A colour profile is passed along here, while BM_JpegEncode_Bare writes none, so the two
    // files differ in content beyond the picture.
    o.icc = XColorSpace::builtIn(0).iccData();
    std::string out = f.folder + "/codec.jpg";
    for (auto _ : state)
        if (Codec::encodeImage(f.image8, o, out) != kSuccess)
            state.SkipWithError("encode");
}

void BM_JpegEncode_Bare(benchmark::State& state) {
    Fixture& f = fixture();
    std::string out = f.folder + "/bare.jpg";
    for (auto _ : state) {
        FILE* file = fopen(out.c_str(), "wb");
        jpeg_compress_struct c{};
        jpeg_error_mgr e{};
        c.err = jpeg_std_error(&e);
        jpeg_create_compress(&c);
        jpeg_stdio_dest(&c, file);
        // Size, component count and colour space must be known before jpeg_set_defaults, which
        // derives the file's colour space and sampling from in_color_space. The quality comes
        // after it, since the defaults install their own quantisation tables.
        c.image_width = kW;
        c.image_height = kH;
        c.input_components = 3;
        c.in_color_space = JCS_EXT_BGR;
        jpeg_set_defaults(&c);
        jpeg_set_quality(&c, 90, TRUE);
        jpeg_start_compress(&c, TRUE);
        while (c.next_scanline < c.image_height) {
            // The row pointer goes straight into the image; JCS_EXT_BGR matches its byte order, so
            // no copy or swap is needed. jpeg_write_scanlines only reads from it and advances
            // next_scanline.
            JSAMPROW row = f.image8.pixelAddress(0, c.next_scanline);
            jpeg_write_scanlines(&c, &row, 1);
        }
        // Writes out what is still buffered and the end marker, so it has to come before fclose.
        jpeg_finish_compress(&c);
        jpeg_destroy_compress(&c);
        fclose(file);
    }
}

void BM_Tiff16Decode_Layer(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        IMAGE_FILE_DATA record;
        XImage image;
        if (LoadWicImage(record, image, XString::fromUTF8(f.tiff), 1) != kSuccess)
            state.SkipWithError("load");
        benchmark::DoNotOptimize(image.pixels());
    }
}

void BM_Tiff16Decode_Bare(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        TIFF* t = TIFFOpen(f.tiff.c_str(), "r");
        uint32_t w = 0, h = 0;
        TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
        // Assumes three 16-bit samples per pixel, which holds for the file the fixture saves from
        // image16. Samples stay in the file's order, with no swap to B,G,R.
        std::vector<uint16_t> pixels(size_t(w) * h * 3);
        for (uint32_t y = 0; y < h; ++y)
            TIFFReadScanline(t, &pixels[size_t(y) * w * 3], y, 0);
        TIFFClose(t);
        benchmark::DoNotOptimize(pixels.data());
    }
}

void BM_Tiff16Encode_Layer(benchmark::State& state) {
    Fixture& f = fixture();
    SAVE_OPTIONS o;
    o.containerFormat = GUID_ContainerFormatTiff;
    o.use16Bit = true;
    o.tiffCompression = 0;
    o.embedThumbnail = false;
    XString out = XString::fromUTF8(f.folder + "/out.tif");
    for (auto _ : state)
        if (SaveImageFile(f.image16, METADATA{}, o, out, XString()) != kSuccess)
            state.SkipWithError("save");
}

void BM_Tiff16Encode_Codec(benchmark::State& state) {
    Fixture& f = fixture();
    Codec::EncodeOptions o;
    o.container = GUID_ContainerFormatTiff;
    o.tiffCompression = 0;
    o.icc = XColorSpace::builtIn(0).iccData();
    std::string out = f.folder + "/codec.tif";
    for (auto _ : state)
        if (Codec::encodeImage(f.image16, o, out) != kSuccess)
            state.SkipWithError("encode");
}

void BM_Tiff16Encode_Bare(benchmark::State& state) {
    Fixture& f = fixture();
    std::string out = f.folder + "/bare.tif";
    // One row of 18000 samples, allocated once and refilled for each line, so its allocation isn't
    // timed.
    std::vector<uint16_t> row(kW * 3);
    for (auto _ : state) {
        TIFF* t = TIFFOpen(out.c_str(), "w");
        // TIFFSetField is variadic and reads a 32-bit value for the two size tags, so the 64-bit
        // constants need the casts.
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(kW));
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(kH));
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 16);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        // Gives 4000 / 8 = 500 strips. No compression tag is set, which leaves libtiff at its
        // default of uncompressed data.
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 8);
        for (uint32_t y = 0; y < kH; ++y) {
            // The same B,G,R to R,G,B reordering the layer does: both sides start from the system's image.
            auto* src = reinterpret_cast<const uint16_t*>(f.image16.pixelAddress(0, y));
            // i steps by whole pixels: at i = 3, row[3] takes src[5], row[4] takes src[4] and
            // row[5] takes src[3].
            for (int64_t i = 0; i < kW * 3; i += 3) {
                row[i] = src[i + 2];
                row[i + 1] = src[i + 1];
                row[i + 2] = src[i];
            }
            TIFFWriteScanline(t, row.data(), y, 0);
        }
        // Closing flushes the last strip and writes the directory, without which the file couldn't
        // be read, so it belongs inside the timed loop.
        TIFFClose(t);
    }
}
} // namespace

// Real time is used throughout because the default CPU time covers the benchmark's own thread and
// would miss work done on others.
BENCHMARK(BM_JpegDecode_Bare)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_JpegDecode_Layer)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
// The two arguments register two separate runs, one piece and bands, over the same bytes.
BENCHMARK(BM_JpegMarkerless_Reader)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
// The run at 100 shows nearly the full cost of skipping through the picture, the run at 50 that of
// reaching its middle.
BENCHMARK(BM_JpegMarkerless_SkipTo)
    ->Arg(50)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2);
BENCHMARK(BM_JpegEncode_Bare)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_JpegEncode_Codec)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_JpegEncode_Layer)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_Tiff16Decode_Bare)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_Tiff16Decode_Layer)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_Tiff16Encode_Bare)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_Tiff16Encode_Codec)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_Tiff16Encode_Layer)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK_MAIN();
