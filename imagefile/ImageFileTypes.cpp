/*
 * Tells a file's kind from its name or its first bytes, and puts result codes into words. One
 * helper cuts the extension from a path and lowers its ASCII letters, and the RAW name test relies
 * on that form. The container table instead compares through compareNoCase, so it takes an
 * extension in either case. The functions share no mutable state and can be called in any order.
 */
#include "imagefile/ImageFileTypes.h"

#include <cstdio>

#include "foundation/system/XFileUtils.h"

namespace {
char16_t foldCase(char16_t c) {
    // Ordinal case folding; only ASCII letters matter for extensions, other units compare as they are.
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
}
} // namespace

size_t getFileExtension(const XString& path, std::u16string& extension) {
    extension.clear();
    std::u16string_view text = path.view();
    // The search covers the whole path, so the dot may belong to a folder: "/a.b/photo" leaves the
    // tail "b/photo", whose slash makes the result 0.
    size_t dot = text.rfind(u'.');
    if (dot == std::u16string_view::npos)
        return 0;
    std::u16string_view tail = text.substr(dot + 1);
    if (tail.find_first_of(u"\\/:*?\"<>|") != std::u16string_view::npos)
        return 0;
    for (char16_t c : tail)
        extension.push_back(foldCase(c));
    return extension.size();
}

bool isRawFileName(const XString& path) {
    if (path.isNull() || path.length() == 0)
        return false;
    std::u16string ext;
    // With at least three characters and no dot in it, an extension can only match a whole
    // three-letter entry of the list below. A shorter one such as "r2" would be found inside
    // "cr2". Entries of another length would break this.
    if (getFileExtension(path, ext) < 3)
        return false;
    static constexpr std::u16string_view kRaw =
        u".3fr.arw.cr2.cr3.crw.dcr.dng.erf.kdc.mef.mos.mrw.nef.nrw.orf.pef.raf.raw.rw2.sr2.srw";
    return kRaw.find(ext) != std::u16string_view::npos;
}

ImageFile::XGUID containerFormatFromExtension(std::u16string_view extension) {
    using namespace ImageFile;
    struct Entry {
        std::u16string_view ext;
        XGUID container;
    };
    static const Entry kTable[] = {
        {u"bmp", GUID_ContainerFormatBmp},   {u"dib", GUID_ContainerFormatBmp},
        {u"jpg", GUID_ContainerFormatJpeg},  {u"jpeg", GUID_ContainerFormatJpeg},
        {u"jpe", GUID_ContainerFormatJpeg},  {u"jfif", GUID_ContainerFormatJpeg},
        {u"png", GUID_ContainerFormatPng},   {u"webp", GUID_ContainerFormatWebp},
        {u"tif", GUID_ContainerFormatTiff},  {u"tiff", GUID_ContainerFormatTiff},
        {u"heic", GUID_ContainerFormatHeif}, {u"heics", GUID_ContainerFormatHeif},
        {u"heif", GUID_ContainerFormatHeif}, {u"heifs", GUID_ContainerFormatHeif},
        {u"hif", GUID_ContainerFormatHeif},
    };
    for (const Entry& e : kTable)
        if (compareNoCase(e.ext, extension) == 0)
            return e.container;
    // An empty extension ends here too, since compareNoCase never calls it equal to a non-empty
    // entry.
    return GUID_NULL;
}

bool isSupportedContainerFormat(const ImageFile::XGUID& container) {
    // Compares all 16 bytes of the id; GUID_NULL and the RAW and PPM ids are not in the list and
    // give false.
    for (const auto& c : ImageFile::kSupportedContainers)
        if (c == container)
            return true;
    return false;
}

bool isPpmFile(const XString& path) {
    XFILE f = openXFILE(path, "rb");
    if (!f)
        return false;
    char magic[2] = {};
    // A file shorter than two bytes fails the count test, so the magic is compared only when both
    // bytes were read.
    return fread(magic, 1, 2, f.get()) == 2 && magic[0] == 'P' && magic[1] == '6';
}

int compareNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.empty() || b.empty())
        return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // Units are ordered by their folded value, so "_" (0x5F) comes before "Z", which is
        // compared as "z" (0x7A).
        char16_t x = foldCase(a[i]), y = foldCase(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    // The common part is equal here, so length decides: "tif" against "tiff" gives -1.
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

namespace ImageFile {

const char* ResultCodeText(int32_t code) {
    switch (code) {
    case kSuccess:
        return "no error";
    case kBadArgument:
        return "empty path or an image that cannot be saved";
    case kNotAccessible:
        return "the file cannot be read or written";
    case kNoDecoder:
        return "not a photo in a format that can be read";
    case kUnsupported:
        return "a kind of photo that is not supported";
    case kDecodeFailed:
        return "the photo is damaged or cut short";
    case kWriteFailed:
        return "writing the file failed (is the disk full?)";
    case kFrameInfoFailed:
        return "the colour profile or metadata cannot be read";
    case kMetadataFailed:
        return "the metadata cannot be written";
    case kOutOfMemory:
        return "the photo is too large (beyond the pixel limit or the memory)";
    case kStopped:
        return "the save was stopped before it replaced the file";
    // kInternalFailure has no case of its own and gets this text, as does a number outside the
    // enum.
    default:
        return "an unexpected failure";
    }
}

} // namespace ImageFile
