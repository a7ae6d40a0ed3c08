/*
 * Keeps the process-wide feature mask in an atomic and converts between a photo's full path and
 * its parts.
 */
#include "batch/records/BatchRecords.h"

#include <atomic>

namespace PECTRL {

namespace {
std::atomic<int> g_featureMask{0};
} // namespace

void setBatchFeatureMask(int mask) {
    // Setting 12 stores 4, as only the three lowest bits are kept.
    g_featureMask.store(mask & 7);
}

int getBatchFeatureMask() {
    return g_featureMask.load();
}

std::u16string batchItemPath(const std::u16string& folder, const std::u16string& name,
                             const std::u16string& extension) {
    return folder + u"/" + name + extension;
}

void splitBatchInputPath(const std::u16string& path, BATCH_INPUT_ITEM& item) {
    item.path = path;
    const size_t slash = path.find_last_of(u'/');
    item.folder = slash == std::u16string::npos ? std::u16string() : path.substr(0, slash);
    const std::u16string file = slash == std::u16string::npos ? path : path.substr(slash + 1);
    // The dot is searched in the file name alone, so "/v1.2/photo" has no extension.
    const size_t dot = file.find_last_of(u'.');
    item.name = dot == std::u16string::npos ? file : file.substr(0, dot);
    item.extension = dot == std::u16string::npos ? std::u16string() : file.substr(dot);
    // Only A to Z are lowered; item.path keeps the case it was given.
    for (char16_t& c : item.extension)
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c - u'A' + u'a');
}

} // namespace PECTRL
