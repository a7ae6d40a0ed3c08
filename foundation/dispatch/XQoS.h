#pragma once
// Priority classes of threads, queues and pools.

#include <cstdint>

/// Priority class of a thread, a queue or a pool; the names appear in queue, pool and thread names.
enum class XQoS : int32_t { background = 0, utility = 1, userInitiated = 2, userInteractive = 3 };

/// "background", "utility", "userInitiated" or "userInteractive"; "unknown" for other values.
inline const char* qosName(XQoS qos) {
    switch (qos) {
    case XQoS::background:
        return "background";
    case XQoS::utility:
        return "utility";
    case XQoS::userInitiated:
        return "userInitiated";
    case XQoS::userInteractive:
        return "userInteractive";
    }
    return "unknown";
}
