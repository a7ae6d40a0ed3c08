// The helper's resources in the section a host reads: its property list, terminology and version.
#include "psplugin/resources/PlugInResources.h"

namespace {

using namespace plugin_resources;

constexpr Bytes kTable = resourceTable(helperPIPL(), helperAETE(), versionBlock("LumidermaHelper.8bi"));

[[gnu::used, gnu::section("lmres")]] const std::array<uint8_t, kTable.size> kSection =
    exactBytes<kTable.size>(kTable);

} // namespace
