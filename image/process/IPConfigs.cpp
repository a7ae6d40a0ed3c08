/*
 * Holds the image-processing settings, fills them from an XML element and publishes one instance
 * through an atomic pointer. Loading overwrites only what it finds, so values from the constructor
 * or an earlier load survive unless reset is called first.
 */
#include "image/process/IPConfigs.h"

#include <tinyxml.h>

#include <atomic>
#include <cstring>

#include "foundation/data/XXml.h"

IConfigs::~IConfigs() = default;

namespace ImageProcess {
namespace {
std::atomic<IPConfigs*> gConfigs{nullptr};
} // namespace

IPConfigs::IPConfigs() {
    reset();
}

const char* IPConfigs::sectionName() const {
    return "IPConfigs";
}

void IPConfigs::reset() {
    hwAccl = 1;
    vramUsage = IPVramMedium;
}

void IPConfigs::load(const TiXmlElement* element) {
    if (!element)
        return;
    if (std::strcmp(element->Value(), sectionName()) != 0) {
        element = element->FirstChildElement(sectionName());
        if (!element)
            return;
    }
    if (const TiXmlElement* accl = element->FirstChildElement("hwAccl"))
        hwAccl = getXmlElementBool(accl, true) ? 1 : 0;
    if (const TiXmlElement* vram = element->FirstChildElement("vramUsage")) {
        const char* text = vram->GetText();
        // An empty element has no text, and strcmp must not get null.
        if (text) {
            if (std::strcmp(text, "low") == 0)
                vramUsage = IPVramLow;
            else if (std::strcmp(text, "medium") == 0)
                vramUsage = IPVramMedium;
            else if (std::strcmp(text, "high") == 0)
                vramUsage = IPVramHigh;
        }
    }
}

void setConfigs(IPConfigs* configs) {
    // Release pairs with the acquire in getConfigs: a reader that sees the pointer also sees the
    // fields written before this call, but not necessarily later changes to them.
    gConfigs.store(configs, std::memory_order_release);
}
IPConfigs* getConfigs() {
    return gConfigs.load(std::memory_order_acquire);
}

} // namespace ImageProcess
