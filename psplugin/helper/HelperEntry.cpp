// The exported entry of LumidermaHelper.8bi.
#include "psplugin/helper/PSAutoHelper.h"

// Hands the host's three arguments to helperPluginMain unchanged and returns its result, adding no
// checks here.
extern "C" __attribute__((visibility("default"))) SPErr PluginMain(const char* caller, const char* selector,
                                                                   void* message) {
    return psplugin::helperPluginMain(caller, selector, message);
}
