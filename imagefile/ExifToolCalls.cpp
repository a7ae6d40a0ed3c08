#include "imagefile/ExifToolCalls.h"

#include <rapidjson/document.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "imagefile/ImageSaving.h"

namespace ImageFile {

namespace {
/// A relative path that begins with "-" would be read by exiftool as an option: "./" keeps it a path.
std::string pathArgument(std::string p) {
    return (!p.empty() && p[0] == '-') ? "./" + p : p;
}
} // namespace

bool ExifToolCopyTagsWith(const ExifToolRunner& run, const std::string& source, const std::string& target,
                          const std::vector<std::string>& tagArguments) {
    if (!run || source.empty() || target.empty())
        return false;
    const std::string from = pathArgument(source), to = pathArgument(target);
    if (access(from.c_str(), R_OK) != 0 || access(to.c_str(), R_OK | W_OK) != 0)
        return false;
    std::vector<std::string> args = {"-overwrite_original", "-tagsFromFile", from};
    for (const std::string& a : tagArguments)
        if (!a.empty())
            args.push_back(a);
    if (args.size() == 3)
        args.emplace_back("-all");
    args.push_back(to);
    std::string answer;
    const bool ok = run(args, answer) && answer.find("1 image files updated") != std::string::npos;
    const std::string original = to + "_original";
    if (access(original.c_str(), F_OK) == 0) {
        if (ok) {
            unlink(original.c_str());
        } else {
            unlink(to.c_str());
            std::rename(original.c_str(), to.c_str());
        }
    }
    return ok;
}

bool ExifToolReadTagsWith(const ExifToolRunner& run, const std::string& path,
                          const std::vector<std::string>& tagNames, std::string& json) {
    json.clear();
    if (!run || path.empty())
        return false;
    const std::string file = pathArgument(path);
    if (access(file.c_str(), F_OK) != 0)
        return false;
    std::vector<std::string> args = {"-S", "-j", "-sep", ", "};
    for (const std::string& name : tagNames)
        if (!name.empty())
            args.push_back("-" + name);
    if (args.size() == 4)
        return false;
    args.push_back(file);
    std::string answer;
    if (!run(args, answer))
        return false;
    // exiftool prints an array with one object per file; the object is the answer.
    size_t open = answer.find('{'), close = answer.rfind('}');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return false;
    json = answer.substr(open, close - open + 1);
    return true;
}

namespace {
std::vector<std::string> argumentList(const char* const* arguments, size_t count) {
    std::vector<std::string> list;
    for (size_t i = 0; i < count; ++i)
        if (arguments && arguments[i])
            list.emplace_back(arguments[i]);
    return list;
}
} // namespace

bool ExifToolCopyTags(const XString& source, const XString& destination, const char* const* arguments,
                      size_t count) {
    return ExifToolCopyTagsWith(GetExifToolRunner(), source.utf8(), destination.utf8(),
                                argumentList(arguments, count));
}

bool ExifToolReadTags(const XString& path, const char* const* tags, size_t count, std::string& json) {
    return ExifToolReadTagsWith(GetExifToolRunner(), path.utf8(), argumentList(tags, count), json);
}

bool isAdobeRgbAnswer(const std::string& json) {
    rapidjson::Document doc;
    doc.Parse(json.c_str(), json.size());
    if (doc.HasParseError() || !doc.IsObject())
        return false;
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
    return index.size() >= 3 && index.compare(0, 3, "R03") == 0;
}

} // namespace ImageFile
