#pragma once
// exiftool's own tag table ("-listx") as the tests walk it: every tag with the attributes it sets, and
// those of its table where it sets none.

#include <tinyxml.h>

#include <string>
#include <vector>

#include "exiftool/ExifTool.h"

namespace iftest {

/// One tag of the table.
struct TableTag {
    const TiXmlElement *table, *tag;
    /// The tag's attribute, else its table's ("g0", "g1", "name", "type", "writable", "flags", "id").
    std::string attribute(const char* name) const {
        const char* value = tag->Attribute(name);
        if (!value)
            value = table->Attribute(name);
        return value ? value : "";
    }
    /// The table's name ("Exif::Main").
    std::string tableName() const { return table->Attribute("name") ? table->Attribute("name") : ""; }
};

/// Asks exiftool for its tag table ("-listx" and `options`, such as "-XMP:All") and calls `visit` with
/// each tag; false when the answer holds no table.
template <typename Visit> bool forEachTableTag(const std::vector<std::string>& options, Visit visit) {
    std::vector<std::string> args{"-listx"};
    args.insert(args.end(), options.begin(), options.end());
    std::string answer;
    if (!ImageFile::ExifToolRun(args, &answer))
        return false;
    TiXmlDocument doc;
    doc.Parse(answer.c_str());
    const TiXmlElement* root = doc.FirstChildElement("taginfo");
    if (!root)
        return false;
    for (const TiXmlElement* table = root->FirstChildElement("table"); table;
         table = table->NextSiblingElement("table"))
        for (const TiXmlElement* t = table->FirstChildElement("tag"); t; t = t->NextSiblingElement("tag"))
            visit(TableTag{table, t});
    return true;
}

} // namespace iftest
