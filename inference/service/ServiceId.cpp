/*
 * Chooses the service id: an environment value counts only when it is set, not empty and a valid
 * socket name, otherwise the default id is used.
 */
#include "inference/service/ServiceId.h"

#include <cstdlib>

#include "platform/ipc/LocalSocket.h"

namespace AppService {

bool isUsableServiceId(const XString& id) {
    return !id.isNull() && localsocket::isValidName(id.utf8());
}

XString serviceId() {
    if (const char* value = std::getenv(kServiceIdVariable); value && *value) {
        XString id = XString::fromUTF8(value);
        if (isUsableServiceId(id))
            return id;
    }
    return XString::fromUTF8(kDefaultServiceId);
}

} // namespace AppService
