/*
 * Parses one XML document, lends its root element to both sections in turn, then frees it.
 */
#include "cli/AppConfigs.h"

#include <memory>
#include <tinyxml.h>

#include "foundation/data/XXml.h"

bool CLAppConfigs::load(const std::string& path) {
    std::unique_ptr<TiXmlElement> root(loadXmlDocument(XString::fromUTF8(path)));
    if (!root)
        return false;
    ipConfigs.load(root.get());
    ifConfigs.readXml(root.get());
    return true;
}
