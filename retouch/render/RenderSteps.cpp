// The retouch steps this build provides to the render core.
#include "retouch/render/RenderCore.h"

const RenderSteps& defaultRenderSteps() {
    static const RenderSteps steps{};
    return steps;
}
