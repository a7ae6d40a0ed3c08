// The skin tables bound to the process-wide data pack and RGB/Lab converter.
#include "foundation/data/IPDataTable.h"
#include "retouch/skin/SkinColorTables.h"

namespace skincolor {

const LabTables& processLabTables() {
    static const LabTables tables = makeLabTables(
        RGBLabConverter::shared(), dataPackCurve16(IPDataSlot::linearToWorking),
        dataPackCurve16(IPDataSlot::workingToLinear), dataPackCurve16(IPDataSlot::skinMembership));
    return tables;
}

} // namespace skincolor
