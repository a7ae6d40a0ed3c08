/*
 * Wraps a derived record's XML in a versioned "filter_param" element and unwraps it again. Writing
 * builds the tree in toXmlElement, which the text and file forms then serialise. Reading parses
 * text or a file, locates the element and ends in fromXmlElement, which settles the version before
 * the derived readXml sees any values. None of these paths takes the record's mutex, so callers
 * sharing a record must hold it.
 */
#include "retouch/param/PSFilterParam.h"

#include <tinyxml.h>

#include <cstring>
#include <memory>
#include <string>

#include "foundation/data/XXml.h"
#include "foundation/log/XLog.h"
#include "retouch/param/ParamXml.h"

PSFilterParam::~PSFilterParam() {
    // unlock() throws on a handle that does not own the mutex, hence the test.
    if (lockHandle.owns_lock())
        lockHandle.unlock();
}

TiXmlElement* PSFilterParam::toXmlElement() const {
    auto* root = new TiXmlElement("filter_param");
    // LinkEndChild hands the child to root, so deleting the returned element frees the whole tree.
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
    // The default 0 makes an absent version fail the test below, while a text such as "abc" sets
    // `failed`.
    int64_t docVersion = versionReader.readInt64(element, "version", 0);
    if (versionReader.failed || docVersion <= 0) {
        logMessage(XLogLevel::error, "", "parameter XML: missing or invalid \"version\"");
        return false;
    }
    // A newer document is read as the newest version known here, and said so like a value out of range:
    // what it has that this version does not know is left out.
    if (version > 0 && docVersion > version) {
        logMessage(XLogLevel::warning, "",
                   "parameter XML: \"version\" holds \"%lld\", newer than this program's %d; read as "
                   "version %d, values it does not know are left out",
                   static_cast<long long>(docVersion), version, version);
        // With version 3, a document marked 5 is read as 3; one marked 2 stays 2, so the derived
        // reader can still apply its rules for older documents.
        docVersion = version;
    }
    // Nothing is rolled back on failure: fields that were read keep their new values.
    if (!readXml(element, docVersion)) {
        logMessage(XLogLevel::error, "",
                   "parameter XML: some values could not be read and kept their defaults");
        return false;
    }
    return true;
}

namespace {

/// The "filter_param" element of a document: the root itself or its first child of that name.
const TiXmlElement* filterParamElement(const TiXmlElement* root) {
    if (!root)
        return nullptr;
    if (std::strcmp(root->Value(), "filter_param") == 0)
        return root;
    return root->FirstChildElement("filter_param");
}

} // namespace

std::string PSFilterParam::toXmlText() const {
    std::unique_ptr<TiXmlElement> element(toXmlElement());
    return xmlDocumentText(element.get(), "    ");
}

bool PSFilterParam::fromXmlText(std::string_view text) {
    // Checked before parsing, so an oversized text never costs a tree.
    if (text.size() > kXmlPresetMaxBytes) {
        logMessage(XLogLevel::error, "", "parameter XML: %zu bytes, more than the %zu a record may have",
                   text.size(), kXmlPresetMaxBytes);
        return false;
    }
    std::unique_ptr<TiXmlElement> root(parseXmlText(text));
    if (!root) {
        logMessage(XLogLevel::error, "", "parameter XML: the text is no XML document");
        return false;
    }
    // A null result needs no test here, since fromXmlElement reports and rejects it. `root` owns
    // the tree and must live until the read ends.
    return fromXmlElement(filterParamElement(root.get()));
}

bool PSFilterParam::saveToFile(const XString& path) const {
    std::unique_ptr<TiXmlElement> element(toXmlElement());
    return saveXmlDocument(element.get(), path);
}

bool PSFilterParam::loadFromFile(const XString& path) {
    std::unique_ptr<TiXmlElement> root(loadXmlDocument(path, kXmlPresetMaxBytes));
    if (!root)
        return false;
    return fromXmlElement(filterParamElement(root.get()));
}

TiXmlElement* newXmlIntElement(int value, const char* name) {
    return newXmlTextElementFromChars(std::to_string(value).c_str(), name);
}
