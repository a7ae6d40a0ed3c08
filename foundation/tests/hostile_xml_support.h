#pragma once
// Hostile XML files of each class the shared loader refuses unparsed, for the tests of its readers.

#include <filesystem>
#include <fstream>
#include <string>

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

} // namespace hostile_xml
