/*
 * Builds the one shared record of RGB/Lab constants on first use and hands out a read-only handle
 * to it.
 */
#include "image/colour/RGBLabConverter.h"

#include "foundation/data/IPDataTable.h"

const RGBLabConverter& RGBLabConverter::shared() {
    // Made once, on first use; later calls (some per pixel) only read it.
    static const RGBLabConverter handle = [] {
        auto body = std::make_shared<__RGBLabConverterObj>();
        // Each inner row is a matrix column, so the Y weights are the second entries: 0.28802776 +
        // 0.7118866 + 0.00008565736 gives white's 1.0.
        const __RGBLabConverterObj values{
            {{0.79764044f, 0.28802776f, 0.0f, 0.0f},
             {0.13519406f, 0.7118866f, 0.0f, 0.0f},
             {0.031350594f, 0.00008565736f, 0.8251374f, 0.0f}},
            {{1.3460015f, -0.54458934f, 0.0f, 0.0f},
             {-0.25561857f, 1.5081409f, 0.0f, 0.0f},
             {-0.051113978f, 0.020534782f, 1.2119194f, 0.0f}},
            {0.9641851f, 1.0f, 0.8251374f, 1.0f},
            {1.0371453f, 1.0f, 1.2119194f, 1.0f},
            nullptr,
        };
        *body = values;
        // Replaces the null above; looked up once, so the pointer stays as found.
        body->table = ipDataTable()[IPDataSlot::labF];
        RGBLabConverter made;
        made._obj = std::move(body);
        return made;
    }();
    return handle;
}
