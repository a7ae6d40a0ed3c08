/*
 * Builds argument lists for exiftool, hands them to the installed runner and judges the outcome by
 * the text that comes back. The copy call looks for the success message, the read call cuts out
 * one JSON object, and isAdobeRgbAnswer interprets an object of that shape.
 */
#include "imagefile/ExifToolCalls.h"

#include <rapidjson/document.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "imagefile/ImageSaving.h"

namespace ImageFile {

namespace {
/// A relative path that begins with "-" would be read by exiftool as an option: "./" keeps it a path.
std::string pathArgument(const XString& path) {
    std::string p = path.utf8();
    return (!p.empty() && p[0] == '-') ? "./" + p : p;
}
} // namespace

bool ExifToolCopyTags(const XString& source, const XString& destination, const char* const* arguments,
                      size_t count) {
    if (source.length() == 0 || destination.length() == 0)
        return false;
    const std::string src = pathArgument(source), dst = pathArgument(destination);
    if (access(src.c_str(), R_OK) != 0 || access(dst.c_str(), R_OK | W_OK) != 0)
        return false;
    ExifToolRunner runner = GetExifToolRunner();
    if (!runner)
        return false;
    std::vector<std::string> args = {"-overwrite_original", "-tagsFromFile", src};
    size_t added = 0;
    for (size_t i = 0; i < count; ++i)
        if (arguments && arguments[i] && *arguments[i]) {
            args.emplace_back(arguments[i]);
            ++added;
        }
    // Null and empty arguments were not counted, so a list holding nothing else also ends up
    // copying all tags.
    if (!added)
        args.emplace_back("-all");
    args.push_back(dst);
    std::string answer;
    // The runner's own success is not enough: an answer reporting 0 updated files still counts as
    // a failure.
    if (runner(args, answer) && answer.find("1 image files updated") != std::string::npos)
        return true;
    const std::string original = dst + "_original";
    // The rename replaces the destination with the kept copy. The result stays false, because the
    // tags were not copied.
    if (access(original.c_str(), F_OK) == 0)
        std::rename(original.c_str(), dst.c_str());
    return false;
}

bool ExifToolReadTags(const XString& path, const char* const* tags, size_t count, std::string& json) {
    json.clear();
    ExifToolRunner runner = GetExifToolRunner();
    if (!runner || path.length() == 0)
        return false;
    // The separator makes exiftool join the items of a list tag into one string.
    std::vector<std::string> args = {"-S", "-j", "-sep", ", "};
    for (size_t i = 0; i < count; ++i)
        if (tags && tags[i])
            args.push_back(std::string("-") + tags[i]);
    args.push_back(pathArgument(path));
    std::string answer;
    if (!runner(args, answer))
        return false;
    // exiftool prints an array with one object per file; the object is the answer.
    size_t open = answer.find('{'), close = answer.rfind('}');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return false;
    // Drops the array brackets: in [{"A":1}] the braces sit at 1 and 7, so seven characters from
    // position 1 are kept.
    json = answer.substr(open, close - open + 1);
    return true;
}

bool isAdobeRgbAnswer(const std::string& json) {
    rapidjson::Document doc;
    doc.Parse(json.c_str(), json.size());
    if (doc.HasParseError() || !doc.IsObject())
        return false;
    // Presence and type are tested first, because rapidjson's lookup and GetString require an
    // existing member that is a string.
    if (!doc.HasMember("ColorSpace") || !doc["ColorSpace"].IsString())
        return false;
    std::string space = doc["ColorSpace"].GetString();
    if (space == "Adobe RGB")
        return true;
    if (space != "Uncalibrated")
        return false;
    if (!doc.HasMember("InteropIndex") || !doc["InteropIndex"].IsString())
        return false;
    std::string index = doc["InteropIndex"].GetString();
    // Only the first three characters count, so a longer description beginning with R03 is
    // accepted.
    return index.size() >= 3 && index.compare(0, 3, "R03") == 0;
}

} // namespace ImageFile
