// The removal filters of the saved copy and the exiftool transfer list.

#include "metadata/writeback/MetadataWriteBack.h"

#include "imagefile/IFConfigs.h"
#include "imagefile/ImageSaving.h"
#include "imagefile/MetadataFilter.h"
#include "metadata/exiftool/ExifTool.h"

namespace ImageFile {

void FilterMetadataItems(int32_t bits, const METADATA& source, METADATA& target) {
    WriteMetadataItems(bits, source, target);
}

// An empty list means there is nothing to transfer: a path is missing, everything is to be
// removed, or the source has neither XMP nor a maker note that may be kept. Otherwise the
// arguments copy tags from the source file and leave out what bits names, a leading double dash
// being exiftool's way to exclude a tag. With bits 12 and XMP present, -XMP:all is followed by the
// exclusions for creator and location.
std::vector<std::string> BuildMetadataTransferArguments(const METADATA& source, int32_t bits, bool removeAll,
                                                        const std::u16string& sourcePath,
                                                        const std::u16string& savedPath) {
    const bool makerNote = source.hasMakerNote() && !(bits & 2);
    if (sourcePath.empty() || savedPath.empty() || removeAll || !(source.hasXmp() || makerNote))
        return {};
    std::vector<std::string> a{"-overwrite_original", "-tagsFromFile", ExifToolPathArgument(sourcePath)};
    if (makerNote)
        a.insert(a.end(), {"-EXIF:Make", "-EXIF:Model", "-MakerNotes"});
    if (source.hasXmp())
        a.push_back("-XMP:all");
    a.push_back("--photoshop:all");
    if (bits & 2)
        a.push_back("--XMP-photoshop:DateCreated");
    if (bits & 4)
        a.insert(a.end(), {"--XMP-dc:Creator", "--XMP-photoshop:AuthorsPosition", "--XMP-photoshop:Credit",
                           "--XMP-dc:Rights", "--XMP-photoshop:CaptionWriter", "--XMP-iptcCore:Creator*",
                           "--XMP-xmpRights:UsageTerms", "--XMP-xmpRights:WebStatement"});
    if (bits & 8)
        a.insert(a.end(), {"--XMP-photoshop:Country", "--XMP-iptcCore:CountryCode", "--XMP-photoshop:State",
                           "--XMP-photoshop:City", "--XMP-iptcCore:Location"});
    // The saved file comes last, as the file exiftool writes to; the source is only read.
    a.push_back(ExifToolPathArgument(savedPath));
    return a;
}

void InitMetadataLayer(bool preload) {
    SetExifToolRunner([](const std::vector<std::string>& arguments, std::string& answer) {
        return ExifToolRun(arguments, &answer);
    });
    // Runner and hooks are in place before a preload can start exiftool.
    SetExifToolHooks({[] { return InitExifTool(); }, [] { UninitExifTool(); }});
    if (preload)
        InitExifTool();
}

void UninitMetadataLayer() {
    // The runner is replaced by an empty one first, so the old one is no longer set while exiftool
    // is shut down.
    SetExifToolRunner(ExifToolRunner());
    UninitExifTool();
}

} // namespace ImageFile
