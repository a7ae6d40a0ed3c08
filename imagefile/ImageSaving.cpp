#include "imagefile/ImageSaving.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <string_view>

#include <tinyxml.h>

#include "exiftool/ExifTool.h"
#include "foundation/data/XXml.h"
#include "foundation/log/XLog.h"
#include "foundation/system/XFileUtils.h"
#include "image/operators/XImageOperatorConvertImage.h"
#include "imagefile/FileHelpers.h"
#include "imagefile/IFConfigs.h"
#include "imagefile/codec/Codec.h"
#include "platform/process/AbruptEnd.h"

namespace ImageFile {

namespace {
bool validImage(const XImageInfo& image) {
    if (image.isEmpty() || image.width() <= 0 || image.height() <= 0 || !image.pixels())
        return false;
    uint64_t ch = image.channelCount(), bpc = image.bytesPerChannel();
    if ((ch != 1 && ch != 3 && ch != 4) || bpc == 0)
        return false;
    return static_cast<uint64_t>(std::llabs(image.stride())) >= uint64_t(image.width()) * ch * bpc;
}

XString parentFolder(const XString& path) {
    std::filesystem::path p(path.utf8());
    std::filesystem::path parent = p.parent_path();
    return XString::fromUTF8(parent.empty() ? "." : parent.string());
}

constexpr char16_t kSavePrefix[] = u".lumiderma-save";

} // namespace

ReplacementFile::ReplacementFile(const char16_t* prefix, const XString& target) : _target(target) {
    try {
        _path = makeUniqueTempFilePath(prefix, parentFolder(target));
    } catch (const std::exception&) {
        _path = XString();
    }
    if (_path.length() == 0)
        return;
    const int error = errno;
    _pending = std::make_unique<abruptend::PendingFile>(_path.utf8(), target.utf8());
    _hold = holdTempFile(_path);
    errno = error;
}

ReplacementFile::~ReplacementFile() {
    if (_path.length())
        removeFileAndClear(_path);
    // Given back only once the file is gone: an abrupt end meanwhile removes it.
    _pending.reset();
    if (_hold >= 0)
        close(_hold);
}

void ReplacementFile::holdAgain() {
    if (_hold >= 0)
        close(_hold);
    _hold = _path.length() ? holdTempFile(_path) : -1;
}

int32_t ReplacementFile::replaceTarget(const MayReplace& mayReplace) {
    if (_path.length() == 0)
        return kNotAccessible;
    int fd = open(_path.utf8(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return kNotAccessible;
    // The new file takes the read and write bits of the file it replaces, as an overwrite in place would
    // have kept them; a new one those the umask leaves. Encoders and exiftool may have made it with others.
    bool synced = fchmod(fd, replacementFileMode(_target.utf8())) == 0 && fsync(fd) == 0;
    close(fd);
    if (!synced)
        return kWriteFailed;
    // From here an abrupt end of the program finishes the rename rather than removing the file; one that
    // has begun already removes it.
    if (!_pending->beginCommit())
        return kNotAccessible;
    // The caller's last word comes after the commit began: whatever stops it later (a signal) finds the
    // rename under way and can say the target was written.
    if (mayReplace && !mayReplace()) {
        _pending->endCommit(false);
        return kStopped;
    }
    const bool renamed = rename(_path.utf8(), _target.utf8()) == 0;
    const int error = errno;
    _pending->endCommit(renamed);
    if (!renamed) {
        logMessage(XLogLevel::error, "", "cannot replace %s: %s", _target.utf8(), strerror(error));
        return kNotAccessible;
    }
    _path = XString();
    return kSuccess;
}

double convertLengthUnit(double value, int32_t unitA, int32_t unitB) {
    if (unitB == 11)
        return 1.0;
    static const double kMetres[] = {1e-9,     1e-6,   1e-3,   1e-2,   1.0,     1e3,
                                     9.461e15, 0.0254, 0.3048, 0.9144, 1609.344};
    auto metres = [](int32_t unit) { return unit >= 0 && unit <= 10 ? kMetres[unit] : 1.0; };
    // So many A-units in one B-unit: a density per A becomes a density per B.
    return value * metres(unitB) / metres(unitA);
}

namespace {
// Whether the save hands its tags over through exiftool at all, and whether the maker notes go with them.
bool transfersTags(const METADATA& metadata, const SAVE_OPTIONS& options, const XString& source,
                   bool& makerNote) {
    const bool jpegOrTiff = options.containerFormat == GUID_ContainerFormatJpeg ||
                            options.containerFormat == GUID_ContainerFormatTiff;
    makerNote = metadata.hasMakerNote() && !(options.removeFlags & 2);
    return jpegOrTiff && !source.isNull() && source.length() != 0 && !options.removeAllMetadata &&
           (metadata.hasXmp() || makerNote || metadata.commentOrRights);
}

// Whether an XMP packet holds a field of that local name (under any prefix; photoshop:ICCProfile is
// exiftool's ICCProfileName).
bool xmpHasField(const METADATA& metadata, const char* name) {
    return metadata.xmp && metadata.xmp->find(std::string(":") + name) != std::string::npos;
}

// The XMP places that hold a picture of the photo as it was (the field that names them, and the tag
// exiftool copies them as): the thumbnails photo managers write, the page thumbnails, the original a
// depth-effect photo keeps beside its blurred picture, a stereo pair's other picture. The saved file's
// thumbnail is its EXIF one, made from the saved image.
constexpr const char* kXmpPictures[][2] = {{":Thumbnails", "--XMP-xmp:Thumbnails"},
                                           {":PageInfo", "--XMP-xmp:PageInfo"},
                                           {"GImage:Data", "--XMP-GImage:ImageData"},
                                           {":RightAlbedo", "--XMP-LImage:RightAlbedo"}};

bool nameText(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
    });
}

// A rational "n/d" of decimal terms, one of which passes 2^31 - 1.
bool wideRational(const char* text) {
    if (!text)
        return false;
    const std::string_view v(text);
    const size_t slash = v.find('/');
    if (slash == std::string_view::npos)
        return false;
    bool wide = false;
    for (std::string_view term : {v.substr(0, slash), v.substr(slash + 1)}) {
        if (term.empty() || term.size() > 19 ||
            !std::all_of(term.begin(), term.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return false;
        wide = wide || std::stoull(std::string(term)) > 0x7FFFFFFFull;
    }
    return wide;
}

// The exiftool group of the namespaces whose rationals are copied by their own text (see
// wideXmpRationals), by URI.
const char* rationalGroup(const std::string& uri) {
    static const std::pair<const char*, const char*> kGroups[] = {
        {"http://ns.adobe.com/exif/1.0/", "XMP-exif"},
        {"http://ns.adobe.com/exif/1.0/aux/", "XMP-aux"},
        {"http://cipa.jp/exif/1.0/", "XMP-exifEX"},
        {"http://ns.adobe.com/tiff/1.0/", "XMP-tiff"}};
    for (const auto& [known, group] : kGroups)
        if (uri == known)
            return group;
    return nullptr;
}
} // namespace

std::vector<std::pair<std::string, std::string>> WideXmpRationals(const std::string& packet) {
    std::vector<std::pair<std::string, std::string>> out;
    // Most packets hold no number of ten digits: nothing to parse.
    size_t run = 0;
    bool tenDigits = false;
    for (char c : packet) {
        run = c >= '0' && c <= '9' ? run + 1 : 0;
        if ((tenDigits = run >= 10))
            break;
    }
    if (!tenDigits)
        return out;
    // The packet is the photo's: the shared loader refuses one nested or sized beyond its limits.
    std::string refused;
    const std::unique_ptr<TiXmlElement> top(parseXmlText(packet, &refused));
    if (!top)
        return out;
    // The namespaces declared on an element, added to those around it (prefix to URI).
    using Spaces = std::map<std::string, std::string>;
    auto declared = [](const TiXmlElement* e, Spaces spaces) {
        for (const TiXmlAttribute* a = e->FirstAttribute(); a; a = a->Next())
            if (std::string_view(a->Name()).rfind("xmlns:", 0) == 0)
                spaces[a->Name() + 6] = a->Value();
        return spaces;
    };
    auto take = [&out](const std::string& qualified, const char* value, const Spaces& spaces) {
        const size_t colon = qualified.find(':');
        if (colon == std::string::npos || !wideRational(value))
            return;
        const auto uri = spaces.find(qualified.substr(0, colon));
        const char* group = uri == spaces.end() ? nullptr : rationalGroup(uri->second);
        const std::string name = qualified.substr(colon + 1);
        if (group && nameText(name))
            out.emplace_back(std::string(group) + ":" + name, value);
    };
    // x:xmpmeta > rdf:RDF > rdf:Description, or rdf:RDF at the top.
    const bool bare = std::string_view(top->Value()) == "rdf:RDF";
    const TiXmlElement* rdf = bare ? top.get() : top->FirstChildElement("rdf:RDF");
    if (!rdf)
        return out;
    const Spaces around = declared(rdf, bare ? Spaces{} : declared(top.get(), {}));
    for (const TiXmlElement* d = rdf->FirstChildElement("rdf:Description"); d;
         d = d->NextSiblingElement("rdf:Description")) {
        const Spaces spaces = declared(d, around);
        for (const TiXmlAttribute* a = d->FirstAttribute(); a; a = a->Next())
            take(a->Name(), a->Value(), spaces);
        for (const TiXmlElement* p = d->FirstChildElement(); p; p = p->NextSiblingElement())
            if (!p->FirstChildElement())
                take(p->Value(), p->GetText(), declared(p, spaces));
    }
    return out;
}

std::vector<std::string> buildTagCopyArguments(const METADATA& metadata, const SAVE_OPTIONS& options,
                                               const XString& source, const XString& temp,
                                               const __XSizeI& saved, bool wholeLists) {
    bool makerNote = false;
    if (!transfersTags(metadata, options, source, makerNote))
        return {};
    // The values go over as stored ("-n"): a value that went through its display form and back would
    // come out changed (an exposure bias of 3/2 read "+3/2" and was stored as +3).
    std::vector<std::string> a = {"-overwrite_original", "-n", "-tagsFromFile",
                                  ExifToolFormatPathArgument(source.view())};
    if (wholeLists)
        a.insert(a.begin(), "-m");
    if (makerNote && !wholeLists)
        a.insert(a.end(), {"-EXIF:Make", "-EXIF:Model", "-MakerNotes"});
    // Each XMP tag goes to the namespace it came from: a plain "-XMP:all" would move same-named tags
    // (the owner's name and serial number of the aux and exifEX namespaces) into one, one value over the
    // other.
    if (metadata.hasXmp())
        a.push_back("-XMP:all>all:all");
    a.push_back("--photoshop:all");
    // Of the image resources only the copyright flag and URL go over (named after the exclusion); the
    // JPEG comment into a JPEG.
    if (metadata.commentOrRights) {
        if (!(options.removeFlags & 4))
            a.insert(a.end(), {"-Photoshop:CopyrightFlag", "-Photoshop:URL"});
        if (options.containerFormat == GUID_ContainerFormatJpeg)
            a.push_back("-File:Comment");
    }
    const std::vector<std::string> exclusions = TagCopyExclusions(options.removeFlags);
    a.insert(a.end(), exclusions.begin(), exclusions.end());
    // The XMP copies of the colour space say what the saved file is: sRGB, or uncalibrated with the
    // output profile's name.
    const XColorSpace& profile = options.colorSpace.isEmpty() ? XColorSpace::builtIn(0) : options.colorSpace;
    if (xmpHasField(metadata, "ColorSpace"))
        a.insert(a.end(), {"--XMP-exif:ColorSpace", profile.isEqual(XColorSpace::builtIn(0))
                                                        ? "-XMP-exif:ColorSpace#=1"
                                                        : "-XMP-exif:ColorSpace#=65535"});
    if (xmpHasField(metadata, "ICCProfile"))
        a.insert(a.end(), {"--XMP-photoshop:ICCProfileName",
                           "-XMP-photoshop:ICCProfileName=" + profile.descriptionText()});
    // No picture of the photo as it was goes into the retouched file.
    for (const auto& [field, exclusion] : kXmpPictures)
        if (metadata.xmp && metadata.xmp->find(field) != std::string::npos)
            a.push_back(exclusion);
    // The XMP copies of the orientation and the pixel size say what the saved file is: upright (its
    // pixels were turned so), of its own size.
    if (xmpHasField(metadata, "Orientation"))
        a.insert(a.end(), {"--XMP-tiff:Orientation", "-XMP-tiff:Orientation#=1"});
    const std::pair<const char*, const char*> kSizes[] = {{"ImageWidth", "XMP-tiff:ImageWidth"},
                                                          {"ImageLength", "XMP-tiff:ImageHeight"},
                                                          {"PixelXDimension", "XMP-exif:ExifImageWidth"},
                                                          {"PixelYDimension", "XMP-exif:ExifImageHeight"}};
    for (size_t i = 0; i < std::size(kSizes); ++i)
        if (xmpHasField(metadata, kSizes[i].first))
            a.insert(a.end(), {std::string("--") + kSizes[i].second,
                               std::string("-") + kSizes[i].second +
                                   "#=" + std::to_string(i % 2 ? saved.height : saved.width)});
    // A rational whose term passes 2^31 - 1 goes over as its text (the copy would write 2147483647).
    if (metadata.xmp)
        for (const auto& [tag, value] : WideXmpRationals(*metadata.xmp)) {
            const size_t colon = tag.find(':');
            if (TagKinds("XMP", tag.substr(0, colon), tag.substr(colon + 1)) & options.removeFlags)
                continue;
            a.insert(a.end(), {"--" + tag, "-" + tag + "=" + value});
        }
    a.push_back(ExifToolPathArgument(temp.view()));
    return a;
}

namespace {
// exiftool's listing of the tags a file holds; false when there is none (a file lists its file group).
bool listTags(const XString& path, std::vector<ListedTag>& tags) {
    std::string answer;
    tags.clear();
    if (ExifToolRun({"-j", "-a", "-G0:1", "-e", ExifToolPathArgument(path.view())}, &answer))
        tags = ParseTagListing(answer);
    return !tags.empty();
}

std::string fieldList(const std::vector<std::string>& fields) {
    std::string out;
    for (const std::string& field : fields)
        out += (out.empty() ? "" : ", ") + field;
    return out;
}

// Clears the saved `temp` of every tag of the removed kinds, whatever brought it there (the tag copy, a
// structure or the maker notes it brought whole, a block the encoder wrote): exiftool lists the file's
// tags, deletes those of the kinds (sets maker-note fields to nothing, or to their value that holds
// nothing) and lists the file again. Maker-note fields that still hold something take the maker notes
// with them (logged). False when a tag of the kinds stays anywhere else, or the file cannot be listed or
// cleared: the file then is not to be written.
bool clearRemovedKinds(const SAVE_OPTIONS& options, const XString& temp, const XString& target) {
    const int32_t bits = options.removeFlags;
    std::vector<ListedTag> tags;
    if (!listTags(temp, tags)) {
        logMessage(XLogLevel::error, "", "saving %s: the saved tags could not be listed; not written",
                   target.utf8());
        return false;
    }
    KindsLeft left = FindKindsLeft(tags, bits);
    std::string answer;
    if (left.unnamable.empty() && !left.clearing.empty()) {
        std::vector<std::string> clear = {"-overwrite_original"};
        clear.insert(clear.end(), left.clearing.begin(), left.clearing.end());
        clear.push_back(ExifToolPathArgument(temp.view()));
        if (!ExifToolRun(clear, &answer) || !ExifToolWriteDone(answer) || !listTags(temp, tags)) {
            logMessage(XLogLevel::error, "",
                       "saving %s: the saved tags could not be cleared through exiftool; not written",
                       target.utf8());
            return false;
        }
        left = FindKindsLeft(tags, bits);
    }
    for (const std::string& field : left.setToNone)
        logMessage(XLogLevel::info, "",
                   "saving %s: maker-note field %s cannot be deleted; set to what holds nothing",
                   target.utf8(), field.c_str());
    left.otherFields.insert(left.otherFields.end(), left.unnamable.begin(), left.unnamable.end());
    if (!left.otherFields.empty()) {
        logMessage(XLogLevel::error, "", "saving %s: %s could not be removed; not written", target.utf8(),
                   fieldList(left.otherFields).c_str());
        return false;
    }
    if (left.makerNoteFields.empty())
        return true;
    const std::string fields = fieldList(left.makerNoteFields);
    if (ExifToolRun({"-overwrite_original", "-MakerNotes:all=", ExifToolPathArgument(temp.view())},
                    &answer)) {
        logMessage(XLogLevel::warning, "",
                   "saving %s: the maker notes were left out: %s cannot be deleted or emptied", target.utf8(),
                   fields.c_str());
        return true;
    }
    logMessage(XLogLevel::error, "",
               "saving %s: the maker notes holding %s could not be left out; not written", target.utf8(),
               fields.c_str());
    return false;
}

// Whether the source's maker notes are a block that points at a preview after the picture's end (Samsung's
// "STMN" notes with a preview's place and length): exiftool copies such a block as it is, and empties the
// preview of every maker-note directory it copies.
bool makerNotesPointAtPreview(const METADATA& metadata) {
    if (!metadata.hasMakerNote())
        return false;
    const std::vector<uint8_t>& notes = metadata.exif->at(37500).data;
    return notes.size() >= 16 && std::equal(notes.begin(), notes.begin() + 4, "STMN") &&
           std::any_of(notes.begin() + 8, notes.begin() + 16, [](uint8_t b) { return b != 0; });
}

// A reduced 8-bit copy fitting the thumbnail box; empty when the image already fits or on failure.
XImage makeThumbnail(const XImageInfo& image) {
    const int64_t w = image.width(), h = image.height();
    if (w <= kThumbnailSize[0] && h <= kThumbnailSize[1])
        return XImage();
    double s = std::min(double(kThumbnailSize[0]) / double(w), double(kThumbnailSize[1]) / double(h));
    __XSizeI size{std::max<int64_t>(1, std::llround(double(w) * s)),
                  std::max<int64_t>(1, std::llround(double(h) * s))};
    XImage scaled(size, image.pixelFormat());
    if (scaled.isEmpty() || !image.scaleTo(scaled, XIO_SCALING_BILINEAR_AREA))
        return XImage();
    if (scaled.bytesPerChannel() == 1)
        return scaled;
    XImage narrow(size, XPixelFormats::BGR8);
    if (narrow.isEmpty() || !scaled.convertTo(narrow))
        return XImage();
    return narrow;
}

} // namespace

size_t LongestSavePathBeside(const std::string& target) {
    return std::string(parentFolder(XString::fromUTF8(target)).utf8()).size() + 1 +
           longestUniqueTempFileName(std::size(kSavePrefix) - 1) + std::strlen(kExifToolWriteSuffix);
}

namespace {
/// The save of both SaveImageFile forms; with a conversion the image's samples are made during it.
int32_t saveImage(const XImageInfo& image, const OUTPUT_CONVERSION* conversion, const METADATA& metadata,
                  const SAVE_OPTIONS& options, const XString& target, const XString& source,
                  const MayReplace& mayReplace) {
    if (!HasUsableTempFolder())
        throw "no temp folder";
    if (target.isNull() || target.length() == 0)
        return kBadArgument;
    if (!validImage(image))
        return kBadArgument;
    const XGUID& container = options.containerFormat;
    // Three channels; a fourth (alpha) into the formats that hold one.
    const uint64_t channels = image.channelCount() == 4 && Codec::holdsAlpha(container) ? 4 : 3;
    if (image.channelCount() * image.bytesPerChannel() * 8 != channels * (options.use16Bit ? 16u : 8u))
        return kBadArgument;
    if (!isSupportedContainerFormat(container))
        return kUnsupported;
    if (container == GUID_ContainerFormatWebp || container == GUID_ContainerFormatHeif)
        return kUnsupported;
    if (conversion &&
        (conversion->source.width() != image.width() || conversion->source.height() != image.height()))
        return kBadArgument;
    if (access(target.utf8(), F_OK) == 0 && access(target.utf8(), W_OK) != 0)
        return kNotAccessible;

    ReplacementFile temp(kSavePrefix, target);
    if (temp.path().length() == 0)
        return kNotAccessible;

    const bool jpeg = container == GUID_ContainerFormatJpeg, tiff = container == GUID_ContainerFormatTiff;
    Codec::EncodeOptions enc;
    enc.container = container;
    enc.quality = options.quality;
    enc.tiffCompression =
        (options.tiffCompression == 1 || options.tiffCompression == 2) ? options.tiffCompression : 0;
    enc.dpi = convertLengthUnit(options.resolution, options.resolutionUnit, 7);
    enc.resolutionUnit = options.resolutionUnit == 3 ? 3 : 2;
    enc.resolution = options.resolution;
    const XColorSpace& profile = options.colorSpace.isEmpty() ? XColorSpace::builtIn(0) : options.colorSpace;
    if (container != GUID_ContainerFormatBmp)
        enc.icc = profile.iccData();

    // The thumbnail and the metadata blocks: they read the whole image, so a JPEG whose rows are made
    // during the encode gets them once every row is made.
    bool sourceTagsWritten = false;
    auto addBlocks = [&](Codec::EncodeOptions& blocks) -> int32_t {
        std::vector<uint8_t> thumbnailJpeg;
        if ((jpeg || tiff) && options.embedThumbnail) {
            XImage thumb = makeThumbnail(image);
            if (!thumb.isEmpty()) {
                if (tiff) {
                    blocks.thumbnail = thumb;
                } else {
                    Codec::EncodeOptions t;
                    t.quality = 95;
                    t.dpi = 0;
                    if (Codec::encodeJpegToMemory(thumb, t, thumbnailJpeg) != kSuccess)
                        thumbnailJpeg.clear();
                }
            }
        }

        if ((jpeg || tiff) && !options.removeAllMetadata) {
            try {
                METADATA copy;
                WriteMetadataItems(options.removeFlags, metadata, copy);
                sourceTagsWritten = copy.ifd || copy.exif || copy.gps || copy.iptc;
                MetaItemMap& ifd = copy.ifd ? *copy.ifd : copy.ifd.emplace();
                MetaItemMap& exif = copy.exif ? *copy.exif : copy.exif.emplace();
                const std::string& product = GetProductText();
                if (!product.empty())
                    ifd[305] = MetaItem::makeAscii(product);
                auto res = static_cast<uint32_t>(
                    std::clamp(std::llround(options.resolution * 10000.0), 0LL, 0xFFFFFFFFLL));
                ifd[282] = MetaItem::makeRational(res, 10000);
                ifd[283] = MetaItem::makeRational(res, 10000);
                ifd[296] = MetaItem::makeShort(options.resolutionUnit == 3 ? 3 : 2);
                ifd[274] = MetaItem::makeShort(1);
                exif[40962] = MetaItem::makeLong(static_cast<uint32_t>(image.width()));
                exif[40963] = MetaItem::makeLong(static_cast<uint32_t>(image.height()));
                exif[40961] = MetaItem::makeShort(profile.isEqual(XColorSpace::builtIn(0)) ? 1 : 65535);
                if (jpeg)
                    WriteJpegMetadata(blocks, copy, thumbnailJpeg);
                else
                    WriteTiffMetadata(blocks, copy);
            } catch (const std::exception& e) {
                logMessage(XLogLevel::error, "", "saving %s: the metadata could not be prepared: %s",
                           target.utf8(), e.what());
                return kMetadataFailed;
            }
        }
        return kSuccess;
    };
    if (conversion && jpeg && !options.use16Bit) {
        enc.prepareRows = [&](int64_t first, int64_t end) {
            return convertImageRows(conversion->source, image, conversion->converter, first, end);
        };
        enc.completeHeader = addBlocks;
    } else {
        // Converted whole first, on all cores.
        if (conversion && !conversion->source.convertWithConverter(image, conversion->converter))
            return kWriteFailed;
        if (int32_t code = addBlocks(enc))
            return code;
    }

    int32_t code = Codec::encodeImage(image, enc, temp.path().utf8());
    if (code != kSuccess)
        return code;
    if (tiff && (!enc.tiffExif.empty() || !enc.tiffGps.empty()) &&
        !Codec::restoreTiffRationals(temp.path().utf8(), enc.tiffExif, enc.tiffGps))
        logMessage(XLogLevel::warning, "", "saving %s: the EXIF rationals could not be written exactly",
                   target.utf8());

    // The XMP packet and the maker notes go over through exiftool. A transfer that fails leaves the target
    // as it was: a file written with less than the user kept, or with what a removal should have taken
    // out, would be taken for the photo. A source with nothing exiftool can copy is no failure.
    const std::vector<std::string> arguments =
        buildTagCopyArguments(metadata, options, source, temp.path(), {image.width(), image.height()});
    std::string answer;
    // exiftool writes the file anew: a write that fails there (the pixels fitted, the file with its
    // metadata does not) fails as the encoder's write does.
    auto transferFailure = [&](const char* step) {
        const bool writeFailed = ExifToolWriteFailed(answer);
        logMessage(XLogLevel::error, "", "saving %s: %s through exiftool failed%s; not written",
                   target.utf8(), step, writeFailed ? " (writing the file failed)" : "");
        return writeFailed ? kWriteFailed : kMetadataFailed;
    };
    if (!arguments.empty() && !(ExifToolRun(arguments, &answer) && ExifToolWriteDone(answer)))
        return transferFailure("the metadata transfer");
    // A source list of more than 1,000 items came over cut to 1,000: its XMP is copied again, whole.
    if (!arguments.empty() && ExifToolListCut(answer) &&
        !(ExifToolRun(buildTagCopyArguments(metadata, options, source, temp.path(),
                                            {image.width(), image.height()}, true),
                      &answer) &&
          ExifToolWriteDone(answer) && !ExifToolListCut(answer)))
        return transferFailure("the transfer of the whole lists");
    // Maker notes that point at a preview of the photo outside their block came over with those pointers;
    // the saved file keeps no such preview.
    const bool makerNotesCopied =
        std::find(arguments.begin(), arguments.end(), "-MakerNotes") != arguments.end();
    if (makerNotesCopied && makerNotesPointAtPreview(metadata) &&
        !(ExifToolRun(
              {"-overwrite_original", "-MakerNotes:PreviewImage=", ExifToolPathArgument(temp.path().view())},
              &answer) &&
          ExifToolWriteDone(answer)))
        return transferFailure("emptying the maker notes' preview");
    // Whatever of a removed kind the copy brought (in a structure or the maker notes it brought whole, or
    // under a name no list knows) or the encoder wrote is cleared now.
    const bool clears = (options.removeFlags & 14) && (!arguments.empty() || sourceTagsWritten);
    if (clears && !clearRemovedKinds(options, temp.path(), target))
        return kMetadataFailed;
    // exiftool writes a new file in the temporary file's place: hold that one now.
    if (clears || !arguments.empty())
        temp.holdAgain();

    return temp.replaceTarget(mayReplace);
}

} // namespace

int32_t SaveImageFile(const XImageInfo& image, const METADATA& metadata, const SAVE_OPTIONS& options,
                      const XString& target, const XString& source, const MayReplace& mayReplace) {
    return saveImage(image, nullptr, metadata, options, target, source, mayReplace);
}

int32_t SaveImageFile(const XImageInfo& image, const OUTPUT_CONVERSION& conversion, const METADATA& metadata,
                      const SAVE_OPTIONS& options, const XString& target, const XString& source,
                      const MayReplace& mayReplace) {
    return saveImage(image, &conversion, metadata, options, target, source, mayReplace);
}

int32_t SaveImageFile(const CImageDataInfo& image, const METADATA& metadata, const SAVE_OPTIONS& options,
                      const XString& target, const XString& source) {
    return SaveImageFile(image.image(), metadata, options, target, source);
}

int32_t SaveImageAsTiff(const XImageInfo& image, const XString& path) {
    if (!validImage(image) || path.length() == 0)
        return kBadArgument;
    const uint64_t bpc = image.bytesPerChannel();
    if (image.channelCount() != 3 || (bpc != 1 && bpc != 2))
        return kUnsupported;
    ReplacementFile temp(u".lumiderma-tiff", path);
    if (temp.path().length() == 0)
        return kNotAccessible;
    // The samples go out in their stored order (RAW development's images hold R,G,B), while the
    // encoder reads B,G,R: hand it a copy with the outer channels exchanged.
    XImage swapped(image.size(), image.pixelFormat());
    if (swapped.isEmpty())
        return kOutOfMemory;
    for (int64_t y = 0; y < image.height(); ++y) {
        const uint8_t* s = image.pixelAddress(0, y);
        uint8_t* d = swapped.pixelAddress(0, y);
        for (int64_t x = 0; x < image.width(); ++x, s += 3 * bpc, d += 3 * bpc) {
            memcpy(d, s + 2 * bpc, bpc);
            memcpy(d + bpc, s + bpc, bpc);
            memcpy(d + 2 * bpc, s, bpc);
        }
    }
    Codec::EncodeOptions enc;
    enc.container = GUID_ContainerFormatTiff;
    enc.dpi = 0;
    int32_t code = Codec::encodeImage(swapped, enc, temp.path().utf8());
    if (code != kSuccess)
        return code;
    return temp.replaceTarget();
}

int32_t writePPM(const XString& path, const XImageInfo& image, int32_t channelOrder) {
    if (!validImage(image))
        return kBadArgument;
    if (image.channelCount() != 3 || image.bytesPerChannel() != 1)
        return kUnsupported;
    XFILE file = openXFILE(path, "wb");
    if (!file)
        return kNotAccessible;
    const int64_t w = image.width(), h = image.height();
    fprintf(file.get(), "P6\n%lld %lld\n255\n", static_cast<long long>(w), static_cast<long long>(h));
    std::vector<uint8_t> row(static_cast<size_t>(w) * 3);
    for (int64_t y = 0; y < h; ++y) {
        const uint8_t* s = image.pixelAddress(0, y);
        for (int64_t x = 0; x < w; ++x) {
            row[3 * x] = s[3 * x + (channelOrder == 1 ? 2 : 0)];
            row[3 * x + 1] = s[3 * x + 1];
            row[3 * x + 2] = s[3 * x + (channelOrder == 1 ? 0 : 2)];
        }
        if (fwrite(row.data(), 1, row.size(), file.get()) != row.size())
            return kNotAccessible;
    }
    return fflush(file.get()) == 0 ? kSuccess : kNotAccessible;
}

} // namespace ImageFile
