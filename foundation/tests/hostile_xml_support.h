#pragma once
// Hostile XML files of each class the shared loader refuses unparsed, for the tests of its readers.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "foundation/data/XXml.h"

namespace hostile_xml {

/// Writes into `folder` one file of each class, named "<class><extension>", under the root element
/// `root`: nesting hidden behind a processing instruction (200,000 levels), 60,000 attributes on one
/// element, 250,000 elements, and a file of 100 MB.
inline void writeFiles(const std::filesystem::path& folder, const std::string& root,
                       const std::string& extension) {
    std::string hidden = "<" + root + "><?pi > ?>", attributes = "<" + root, elements = "<" + root + ">";
    for (int i = 0; i < 200000; ++i)
        hidden += "<e>";
    for (int i = 0; i < 60000; ++i)
        attributes += " a" + std::to_string(i) + "=''";
    for (int i = 0; i < 250000; ++i)
        elements += "<e/>";
    std::ofstream(folder / ("hidden nesting" + extension)) << hidden;
    std::ofstream(folder / ("attributes" + extension)) << attributes << "/>";
    std::ofstream(folder / ("elements" + extension)) << elements << "</" << root << ">";
    std::ofstream(folder / ("100 MB" + extension)) << "<" << root << ">";
    std::filesystem::resize_file(folder / ("100 MB" + extension), 100u << 20);
}

/// The deepest element of what TinyXML built from `text`, found without recursion. TinyXML links every
/// node it entered, also when it stops at an error, so this is the deepest level its parser reached.
inline int builtDepth(std::string text) {
    // TinyXML steps past the terminator at an unfinished UTF-8 sequence: it reads terminators there.
    text.append(16, '\0');
    TiXmlDocument document;
    document.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
    int deepest = 0;
    std::vector<std::pair<const TiXmlNode*, int>> todo{{&document, 0}};
    while (!todo.empty()) {
        const auto [node, depth] = todo.back();
        todo.pop_back();
        deepest = std::max(deepest, depth);
        for (const TiXmlNode* child = node->FirstChild(); child; child = child->NextSibling())
            if (child->ToElement())
                todo.emplace_back(child, depth + 1);
    }
    return deepest;
}

} // namespace hostile_xml
