#pragma once
// The graphics adapters on which a model could run through DirectML, ranked
// best first. This system runs on Linux, where DirectML does not exist: the
// list is always empty and every session runs on the CPU.

#include <cstdint>
#include <vector>

#include "foundation/text/XString.h"

namespace Sibyls {

/// One usable adapter.
struct DMLAdapter {
    /// Position in the system's adapter enumeration; the device index handed to the runtime.
    uint32_t index = 0;
    /// Locally unique identifier of the adapter.
    uint8_t luid[8] = {};
    /// The adapter's description text.
    XString name;
    uint64_t dedicatedVideoMemory = 0;
    uint64_t sharedSystemMemory = 0;
    /// Returned by the high-performance enumeration.
    bool highPerformance = false;
};

/// The process-wide ranked list, built once on the first call (under its own mutex) and never changed.
const std::vector<DMLAdapter>& getDMLAdapters();

/// Orders adapters best first: high-performance ones first, then more dedicated video memory, then
/// the lower enumeration index.
void rankDMLAdapters(std::vector<DMLAdapter>& adapters);

} // namespace Sibyls
