/*
 * Turns numeric image-file result codes into dictionary texts: the code picks a key, and one
 * shared lookup copies its text into a string the caller owns.
 */
#include "batch/worker/BatchTexts.h"

#include "foundation/text/XDictionary.h"

namespace PECTRL {

std::u16string batchText(const char16_t* key) {
    const char16_t* text = localization::dictionary::shared().getString(key);
    // A string built from a null pointer is undefined behaviour, so null becomes an empty text.
    return text ? std::u16string(text) : std::u16string();
}

std::u16string batchImageErrorText(int code, bool reading) {
    switch (code) {
    case 0:
        return std::u16string();
    case 2:
        // Only this code looks at the direction; 5 to 8 have it fixed in their keys.
        return batchText(reading ? u"IDS_MSG_FILE_NOT_EXIST_OR_NOT_READABLE" : u"IDS_MSG_FILE_NOT_WRITABLE");
    case 3:
        return batchText(u"IDS_MSG_FILE_FORMAT_NOT_IDENTIFIED");
    case 4:
        return batchText(u"IDS_MSG_FILE_FORMAT_NOT_SUPPORT");
    case 5:
        return batchText(u"IDS_MSG_READ_IMAGE_DATA_ERROR");
    case 6:
        return batchText(u"IDS_MSG_WRITE_IMAGE_DATA_ERROR");
    case 7:
        return batchText(u"IDS_MSG_READ_IMAGE_METADATA_ERROR");
    case 8:
        return batchText(u"IDS_MSG_WRITE_IMAGE_METADATA_ERROR");
    case 9:
        return batchText(u"IDS_MSG_NOT_ENOUGH_MEMORY");
    default:
        // Code 1, negatives and anything above 9 end here, so a nonzero code still asks for a
        // message.
        return batchText(u"IDS_MSG_UNKNOWN_ERROR");
    }
}

} // namespace PECTRL
