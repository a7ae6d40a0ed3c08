#pragma once
// The image-processing settings (the "IPConfigs" section of the configuration
// file) and the process-wide pointer the display reads them through.

#include <cstdint>

class TiXmlElement;

/// A section of the application's configuration file.
class IConfigs {
public:
    virtual ~IConfigs();
    /// The element name of the section.
    virtual const char* sectionName() const = 0;
    /// Sets every value to its default.
    virtual void reset() = 0;
    /// Reads the values present under the element; missing or unknown values keep their current value.
    virtual void load(const TiXmlElement* element) = 0;
};

namespace ImageProcess {

/// Video-memory budget of the display devices.
enum IPVramUsage : int32_t { IPVramLow = 0, IPVramMedium = 1, IPVramHigh = 2 };

/// Image-processing settings: hardware acceleration (default on) and the video-memory budget (default
/// medium).
class IPConfigs : public IConfigs {
public:
    IPConfigs();
    /// "IPConfigs".
    const char* sectionName() const override;
    /// hwAccl 1, vramUsage medium.
    void reset() override;
    /// Reads "hwAccl" (an integer, non-zero on) and "vramUsage" ("low", "medium", "high", case-sensitive)
    /// from the element when it is named "IPConfigs", else from its first "IPConfigs" child.
    void load(const TiXmlElement* element) override;

    int32_t hwAccl = 1;
    IPVramUsage vramUsage = IPVramMedium;
};

/// Stores the process-wide settings pointer (not owned); set once at start-up.
void setConfigs(IPConfigs* configs);
/// The stored settings pointer, null before setConfigs.
IPConfigs* getConfigs();

} // namespace ImageProcess
