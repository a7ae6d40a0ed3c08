// The metadata modifications writer: kept fields, value arguments, the two
// exiftool runs and the temporary copy.

#include "metadata/mods/MetadataModsWriter.h"

#include <cstdio>
#include <filesystem>
#include <unistd.h>

#include "exiftool/ExifTool.h"
#include "foundation/log/XLog.h"
#include "foundation/text/XStringConversion.h"
#include "imagefile/FileHelpers.h"
#include "imagefile/IFConfigs.h"
#include "imagefile/ImageFileData.h"
#include "metadata/display/MetadataDisplay.h"

namespace ImageFile {

namespace {
// Writes metadata changes into a photo with two exiftool runs, on the photo itself or on a
// temporary copy. If text items change, the first run removes all IPTC and XMP and copies the tags
// listed here back from the same file; the second run sets the new values. The order matters, as
// the first run would wipe values written before it. The argument builders only assemble strings,
// while WriteMetadataMods checks the photo, works out the capture time, runs exiftool, reports
// progress and finally copies the result back.
const char* const kKeptAlways[] = {"-IPTC:ObjectName",        "-IPTC:Keywords",     "-IPTC:Headline",
                                   "-IPTC:Caption-Abstract",  "-XMP-dc:Title",      "-XMP-dc:Subject",
                                   "-XMP-photoshop:Headline", "-XMP-dc:Description"};
// Left out of the copying when kRemoveLocation is set, so these tags vanish with the stripped IPTC
// and XMP.
const char* const kKeptLocation[] = {"-IPTC:City",           "-IPTC:Sub-location",
                                     "-IPTC:Province-State", "-IPTC:Country-PrimaryLocationName",
                                     "-XMP-photoshop:City",  "-XMP-iptcCore:Location",
                                     "-XMP-photoshop:State", "-XMP-photoshop:Country"};
// The same for kRemoveCreatorCopyright.
const char* const kKeptCreator[] = {"-IPTC:By-line", "-IPTC:CopyrightNotice", "-XMP-dc:Creator",
                                    "-XMP-dc:Rights"};

// The tags each text item writes, by item index (index 0, the capture time, has its own lines).
const std::vector<std::vector<const char*>> kValueTags = {
    {},
    {"-EXIF:XPAuthor", "-EXIF:Artist", "-IPTC:By-line", "-XMP-dc:Creator"},
    {"-EXIF:Copyright", "-IPTC:CopyrightNotice", "-XMP-dc:Rights"},
    {"-EXIF:XPTitle", "-EXIF:DocumentName", "-IPTC:ObjectName", "-XMP-dc:Title"},
    {"-IPTC:Headline", "-XMP-photoshop:Headline"},
    {"-EXIF:XPSubject", "-EXIF:ImageDescription", "-IPTC:Caption-Abstract", "-XMP-dc:Description"},
    {"-IPTC:Country-PrimaryLocationName", "-XMP-photoshop:Country"},
    {"-IPTC:Province-State", "-XMP-photoshop:State"},
    {"-IPTC:City", "-XMP-photoshop:City"},
    {"-IPTC:Sub-location", "-XMP-iptcCore:Location"},
    {"-EXIF:XPKeywords", "-IPTC:Keywords", "-XMP-dc:Subject"},
    {"-EXIF:XPComment", "-EXIF:UserComment"},
};

// Removes the temporary copy on every way out.
struct TempFile {
    // Empty until a copy exists, so nothing is deleted when the photo is edited directly.
    std::string path;
    ~TempFile() {
        if (!path.empty())
            unlink(path.c_str());
    }
};
} // namespace

std::vector<std::string> MetadataModsFirstRunArguments(bool stripping, int removalFlags) {
    // Without this option exiftool would leave a backup file beside the one it changes.
    std::vector<std::string> args{"-overwrite_original"};
    if (!stripping)
        return args;
    // "-tagsFromFile @" names the file being edited as the source, and the tags listed after it
    // are the ones copied. Exiftool takes their values from the file as it was before the run, so
    // deleting and restoring work in one command. EXIF is not removed.
    args.insert(args.end(), {"-IPTC:all=", "-CodedCharacterSet=UTF8", "-XMP:all=", "-tagsFromFile", "@"});
    args.insert(args.end(), std::begin(kKeptAlways), std::end(kKeptAlways));
    if (!(removalFlags & kRemoveLocation))
        args.insert(args.end(), std::begin(kKeptLocation), std::end(kKeptLocation));
    if (!(removalFlags & kRemoveCreatorCopyright))
        args.insert(args.end(), std::begin(kKeptCreator), std::end(kKeptCreator));
    return args;
}

std::vector<std::string> MetadataModsCaptureTimeArguments(const CAPTURE_TIME& time, bool clockSet) {
    char d[32];
    char t[32];
    // The precision pads with zeros: 7 March 2024 gives "2024:03:07".
    snprintf(d, sizeof d, "%.4d:%.2d:%.2d", time.st.year, time.st.month, time.st.day);
    snprintf(t, sizeof t, "%.2d:%.2d:%.2d", time.st.hour, time.st.minute, time.st.second);
    const std::string zone = time.hasZone ? FormatZoneOffset(time.zoneMinutes) : std::string();
    std::vector<std::string> args;
    args.push_back(std::string("-EXIF:DateTimeOriginal=") + d + " " + t);
    // The EXIF date text has no place for a zone, so the offset goes into a tag of its own.
    if (time.hasZone)
        args.push_back("-EXIF:OffsetTimeOriginal=" + zone);
    // An empty assignment deletes the tag. Otherwise the old fraction of a second would stay
    // attached to the newly set time.
    if (clockSet)
        args.push_back("-EXIF:SubSecTimeOriginal=");
    args.push_back("-XMP-photoshop:DateCreated=" + time.toIsoText());
    // IPTC keeps date and time in separate datasets. The time carries the zone, or nothing after
    // the seconds when the zone is unknown.
    args.push_back(std::string("-IPTC:DateCreated=") + d);
    args.push_back(std::string("-IPTC:TimeCreated=") + t + zone);
    return args;
}

std::vector<std::string>
MetadataModsSecondRunArguments(const MetadataModifications& mods, int removalFlags,
                               const std::vector<std::string>& captureTimeArguments) {
    // "-sep" makes exiftool split the values of list tags at ", ", the separator that names and
    // keywords are joined with. "Anna, Ben" thus becomes two creators instead of one.
    std::vector<std::string> args{"-overwrite_original", "-sep", ", "};
    args.insert(args.end(), captureTimeArguments.begin(), captureTimeArguments.end());
    for (int i = 1; i < kMetadataModCount; ++i) {
        const MetadataModifyString* item = mods.text(i);
        if (!item || !item->isApplicable())
            continue;
        // Items 6 to 9 are country, state, city and location. Writing them would bring back the
        // kind of data the first run was told to drop.
        if ((removalFlags & kRemoveLocation) && i >= 6 && i <= 9)
            continue;
        if ((removalFlags & kRemoveCreatorCopyright) && (i == 1 || i == 2))
            continue;
        std::string value;
        // For a deletion the value stays empty, and an argument such as "-IPTC:City=" removes the
        // tag.
        if (!item->deleteTag)
            utf16_to_cstring(item->value->text.data(), item->value->text.size(), XStringEncoding::utf8,
                             value);
        // City "Oslo" gives "-IPTC:City=Oslo" and "-XMP-photoshop:City=Oslo", which keeps the
        // different metadata blocks in agreement.
        for (const char* tag : kValueTags[size_t(i)])
            args.push_back(std::string(tag) + "=" + value);
    }
    return args;
}

int WriteMetadataMods(const IMAGE_FILE_DATA& file, const METADATA_DISPLAY& display,
                      const MetadataModifications& mods, int removalFlags, bool useTempCopy,
                      const MetadataModsProgress& progress) {
    const std::string photo = file.filePath.isNull() ? std::string() : std::string(file.filePath.utf8());
    // Write access is required even with a temporary copy, because the result is copied over the
    // photo at the end. This test comes first, so a read-only photo is reported even when no
    // change applies.
    if (photo.empty() || access(photo.c_str(), F_OK) != 0 || access(photo.c_str(), R_OK | W_OK) != 0)
        return kMetaModsNotWritable;
    if (!mods.isEnabled())
        return kMetaModsDone;

    unsigned step = 0;
    unsigned total = useTempCopy ? 6 : 4;
    auto report = [&]() {
        ++step;
        if (progress)
            progress(step, total);
    };

    // Declared ahead of the later returns so that each of them removes the copy.
    TempFile temp;
    XString target = file.filePath;
    if (useTempCopy) {
        XString copy;
        const std::string ext = std::filesystem::path(photo).extension().string();
        const std::u16string ext16(ext.begin(), ext.end());
        if (!makeUniqueFileName(copy, GetTempFolder(), ext16.c_str()) ||
            !copyFileChunked(file.filePath, copy, 1)) {
            logMessage(XLogLevel::error, "", "metadata writer: no temporary copy of %s", photo.c_str());
            // The file may already exist although copying failed. temp does not know its path yet,
            // so it is removed by hand.
            if (!copy.isNull())
                unlink(copy.utf8());
            return kMetaModsUnknown;
        }
        temp.path = copy.utf8();
        // From here on exiftool works on the copy, and the photo stays unchanged until the final
        // copy back.
        target = copy;
        report();
    }
    // A path that starts with "-" gets "./" in front, or exiftool would read it as an option.
    const std::string fileArgument = ExifToolPathArgument(std::u16string(target.view()));

    std::vector<std::string> timeArgs;
    const MetadataModifyCapTime* capTime = mods.capTime();
    // Worked out before the first run, so a photo without a usable capture time is given up before
    // exiftool changes anything.
    if (capTime && capTime->isApplicable()) {
        CAPTURE_TIME time;
        if (!GetCaptureTime(time, file, display))
            return kMetaModsNoCaptureTime;
        if (!time.applyModify(capTime->settings))
            return kMetaModsUnknown;
        const bool clockSet = (capTime->settings.flags & 2) && capTime->settings.timeMode == 1;
        timeArgs = MetadataModsCaptureTimeArguments(time, clockSet);
    }
    // Reported even when no capture time is set, so the number of steps does not depend on the
    // chosen items.
    report();

    // A change of the capture time alone strips nothing, and the other IPTC and XMP tags stay.
    std::vector<std::string> first = MetadataModsFirstRunArguments(mods.hasTextItems(), removalFlags);
    // That run copies the kept tags from the file into itself, and exiftool reads only the first 1,000
    // items of a list it copies unless minor errors are ignored: a file with a longer list is stripped
    // with them ignored, so that no list is cut.
    if (mods.hasTextItems()) {
        std::string warnings;
        // "-a" also lists repeated tags, so a warning about a cut list is not hidden behind
        // another warning.
        if (!ExifToolRun({"-a", "-Warning", fileArgument}, &warnings)) {
            logMessage(XLogLevel::error, "", "metadata writer: exiftool could not read %s", photo.c_str());
            return kMetaModsExifToolFailed;
        }
        if (ExifToolListCut(warnings))
            first.insert(first.begin(), "-m");
    }
    first.push_back(fileArgument);
    if (!ExifToolRun(first, nullptr)) {
        logMessage(XLogLevel::error, "", "metadata writer: exiftool could not prepare %s", photo.c_str());
        return kMetaModsExifToolFailed;
    }
    report();

    std::vector<std::string> second = MetadataModsSecondRunArguments(mods, removalFlags, timeArgs);
    second.push_back(fileArgument);
    if (!ExifToolRun(second, nullptr)) {
        logMessage(XLogLevel::error, "", "metadata writer: exiftool could not write %s", photo.c_str());
        return kMetaModsExifToolFailed;
    }
    report();

    if (useTempCopy) {
        // Reached only after both runs succeeded. The photo's contents are replaced from the copy,
        // which temp deletes on return.
        if (!copyFileChunked(target, file.filePath, 1)) {
            logMessage(XLogLevel::error, "", "metadata writer: the result could not be copied to %s",
                       photo.c_str());
            return kMetaModsNotWritable;
        }
        report();
    }
    return kMetaModsDone;
}

} // namespace ImageFile
