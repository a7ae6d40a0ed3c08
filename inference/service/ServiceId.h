#pragma once
// The name under which the inference service listens and holds its exclusive-process guard,
// shared by the service program and its clients.

#include "foundation/text/XString.h"

namespace AppService {

/// The fixed service id of all deliverables.
inline constexpr const char* kDefaultServiceId = "com.lumiderma.inference";
/// Environment variable that names another service id (a test installation beside a real one); the
/// client passes its id this way to the service it starts.
inline constexpr const char* kServiceIdVariable = "LUMIDERMA_SERVICE_ID";

/// The service id: the value of LUMIDERMA_SERVICE_ID when it is a usable socket name, else the
/// fixed id.
XString serviceId();
/// Whether a text can serve as a service id (a usable socket name).
bool isUsableServiceId(const XString& id);

} // namespace AppService
