// Fuzz target over the shared XML loader: each input goes through the guard that measures what
// TinyXML will build and, when the guard lets it through, TinyXML itself; the guard's depth must be
// the depth TinyXML reached (a difference aborts), and every element's text goes through the number
// readers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/data/XXml.h"
#include "foundation/tests/hostile_xml_support.h"

using hostile_xml::builtDepth;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string reason;
    std::unique_ptr<TiXmlElement> root(parseXmlText(text, &reason));
    // Only a document the guard passes is safe to hand TinyXML directly. The guard stops measuring past the
    // deepest level it allows (the loader may name another fault first, bytes that are not UTF-8 say): there
    // it only has to have seen more than that.
    const int measured = xmlTextNestingDepth(text);
    if (reason.find("deeper than") == std::string::npos && reason.find("more than") == std::string::npos) {
        const int built = builtDepth(std::string(text.substr(0, text.find('\0'))));
        if (measured <= kXmlMaxDepth ? measured != built : built <= kXmlMaxDepth)
            std::abort();
    }
    if (!root)
        return 0;
    std::vector<const TiXmlElement*> todo{root.get()};
    while (!todo.empty()) {
        const TiXmlElement* element = todo.back();
        todo.pop_back();
        getXmlElementInteger(element, 0, -100, 100);
        getXmlElementBool(element, false);
        for (const TiXmlElement* child = element->FirstChildElement(); child;
             child = child->NextSiblingElement())
            todo.push_back(child);
    }
    std::string printed = xmlDocumentText(root.get());
    std::unique_ptr<TiXmlElement> again(parseXmlText(printed, &reason));
    return 0;
}
