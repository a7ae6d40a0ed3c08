#include "retouch/param/PSFilterParam.h"

#include <tinyxml.h>

#include <cstring>
#include <string>

#include "foundation/data/XXml.h"
#include "foundation/log/XLog.h"
#include "retouch/param/ParamXml.h"

PSFilterParam::~PSFilterParam() {
    if (lockHandle.owns_lock())
        lockHandle.unlock();
}

TiXmlElement* PSFilterParam::toXmlElement() const {
    auto* root = new TiXmlElement("filter_param");
    root->LinkEndChild(newXmlIntElement(version, "version"));
    writeXml(root);
    return root;
}

bool PSFilterParam::fromXmlElement(const TiXmlElement* element) {
    if (!element || std::strcmp(element->Value(), "filter_param") != 0) {
        logMessage(XLogLevel::error, "", "parameter XML: no \"filter_param\" element");
        return false;
    }
    paramxml::FieldReader versionReader;
    const int64_t docVersion = versionReader.readInt64(element, "version", 0);
    if (versionReader.failed || docVersion <= 0) {
        logMessage(XLogLevel::error, "", "parameter XML: missing or invalid \"version\"");
        return false;
    }
    if (!readXml(element, docVersion)) {
        logMessage(XLogLevel::error, "",
                   "parameter XML: some values could not be read and kept their defaults");
        return false;
    }
    return true;
}

TiXmlElement* newXmlIntElement(int value, const char* name) {
    return newXmlTextElementFromChars(std::to_string(value).c_str(), name);
}
