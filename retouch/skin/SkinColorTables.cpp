#include "retouch/skin/SkinColorTables.h"

namespace skincolor {

LabTables makeLabTables(const float* labF, const uint16_t* linearToWorking, const uint16_t* workingToLinear,
                        const uint16_t* membership) {
    // The working space (D50): the same constants as the process-wide RGB/Lab converter.
    LabTables t{{{0.7976404f, 0.1351941f, 0.0313506f},
                 {0.2880278f, 0.7118866f, 0.0000857f},
                 {0.0f, 0.0f, 0.8251374f}},
                {{1.3460015f, -0.2556186f, -0.0511140f},
                 {-0.5445893f, 1.5081409f, 0.0205348f},
                 {0.0f, 0.0f, 1.2119194f}},
                {0.9641851f, 1.0f, 0.8251374f},
                {1.0f / 0.9641851f, 1.0f, 1.0f / 0.8251374f},
                labF,
                linearToWorking,
                workingToLinear,
                membership};
    return t;
}

} // namespace skincolor
