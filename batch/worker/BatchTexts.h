#pragma once
// The texts of the batch: dictionary texts by key (the key itself when the dictionary has none) and the
// messages of the file layer's result codes.

#include <string>

namespace PECTRL {

/// The dictionary's text of the key; the key itself when it has no entry.
std::u16string batchText(const char16_t* key);
/// The message of an image-file result code: empty for 0; code 2 names reading or writing.
std::u16string batchImageErrorText(int code, bool reading);

} // namespace PECTRL
