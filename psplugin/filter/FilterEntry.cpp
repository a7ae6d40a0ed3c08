// The exported entry of Lumiderma.8bf.
#include "psplugin/filter/FilterPlugin.h"

// C linkage and default visibility let the host find the entry by its plain name in the module.
extern "C" __attribute__((visibility("default"))) void PluginMain(int16_t selector, void* pluginParamBlock,
                                                                  intptr_t* data, int16_t* result) {
    NS_PSFILTER::filterPluginMain(selector, pluginParamBlock, data, result);
}
