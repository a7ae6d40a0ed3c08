// The Start selector: the document's pixels, masks, names, profile and parameters into the session's
// blocks, the editor's run, and the result back into the host's output buffer. Every size and pointer
// the host gives is checked before it is used; a record that does not fit ends the run with a code.
#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/log/XLog.h"
#include "psplugin/filter/FilterPlugin.h"

namespace NS_PSFILTER {

namespace {

// Values beyond 16 bits stop at the limit: 40000 becomes 32767, where a plain cast would wrap to
// -25536 and turn the rectangle inside out.
int16_t saturate16(int32_t v) {
    return int16_t(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX));
}

Rect16 toRect16(int32_t top, int32_t left, int32_t bottom, int32_t right) {
    return {saturate16(top), saturate16(left), saturate16(bottom), saturate16(right)};
}

bool isGreyMode(int16_t mode) {
    return mode == pi::plugInModeGrayScale || mode == pi::plugInModeGray16;
}

} // namespace

// ---- requests ----

void FilterPlugin::setInRect(const Rect32& r) {
    // The request goes into both the 16-bit and the 32-bit field. For documents larger than 32767
    // pixels the first is cut off, and the exact one counts because start() tells the host that
    // 32-bit coordinates are in use. The output and mask setters work the same way.
    _filterRecord->inRect = toRect16(r.top, r.left, r.bottom, r.right);
    if (BigDocumentStruct* big = _filterRecord->bigDocumentData)
        big->inRect32 = {r.top, r.left, r.bottom, r.right};
}

void FilterPlugin::setOutRect(const Rect32& r) {
    _filterRecord->outRect = toRect16(r.top, r.left, r.bottom, r.right);
    if (BigDocumentStruct* big = _filterRecord->bigDocumentData)
        big->outRect32 = {r.top, r.left, r.bottom, r.right};
}

void FilterPlugin::setMaskRect(const Rect32& r) {
    _filterRecord->maskRect = toRect16(r.top, r.left, r.bottom, r.right);
    if (BigDocumentStruct* big = _filterRecord->bigDocumentData)
        big->maskRect32 = {r.top, r.left, r.bottom, r.right};
}

// Hands the current rectangles and planes to the host, which then fills in the data pointers and
// row sizes. A pointer from an earlier request must not be used after this call.
int16_t FilterPlugin::advance() {
    FilterRecord* r = _filterRecord;
    return r->advanceState ? r->advanceState() : int16_t(kResultFetchData);
}

// Asks for nothing: all three rectangles are made empty, the plane ranges are put back to the
// whole layer, and the host is told through advance(). Its code is ignored because there is no
// data to wait for. Data pointers obtained before are finished with after this.
void FilterPlugin::clearRequests() {
    FilterRecord* r = _filterRecord;
    if (!r)
        return;
    setInRect({});
    setOutRect({});
    setMaskRect({});
    // Plane numbers start at 0, so three planes give 2 as the last one; a count of 0 would give -1
    // and is held at 0.
    const int16_t last = int16_t(std::max<int32_t>(r->planes - 1, 0));
    r->inLoPlane = 0;
    r->inHiPlane = last;
    r->outLoPlane = 0;
    r->outHiPlane = last;
    advance();
}

int16_t FilterPlugin::checkBuffer(const void* data, int32_t rowBytes, int64_t neededRowBytes) const {
    // The pointer is judged first, so that missing data and rows that are too short end in
    // different codes. Rows longer than needed are fine, as padding; a negative row size fails the
    // comparison.
    if (!data)
        return kResultFetchData;
    return int64_t(rowBytes) >= neededRowBytes ? int16_t(kResultSuccess) : int16_t(kResultTransferAppData);
}

// ---- names and profile ----

std::u16string FilterPlugin::textProperty(uint32_t key, int32_t index) const {
    // The text arrives in a handle that this method has to dispose of, whether or not it could be
    // read. An absent property, a failed lock and an empty name all come back as an empty string,
    // so callers need a single test.
    const FilterRecord* r = _filterRecord;
    const HandleProcs* hp = r->handleProcs;
    Handle handle = nullptr;
    intptr_t simple = 0;
    if (!r->getProperty || r->getProperty(pi::kHostSignature, key, index, &simple, &handle) != 0 || !handle)
        return {};
    std::u16string text;
    if (hp && hp->getSizeProc && hp->lockProc && hp->unlockProc) {
        const int32_t size = hp->getSizeProc(handle);
        const char* bytes = size >= 2 ? hp->lockProc(handle, 0) : nullptr;
        if (bytes) {
            // The size is in bytes and the text in 16-bit units: a handle of 7 bytes gives 3
            // units, and the odd byte is dropped.
            text.resize(size_t(size) / 2);
            std::memcpy(text.data(), bytes, text.size() * 2);
            hp->unlockProc(handle);
            if (!text.empty() && text.back() == 0)
                text.pop_back();
            // A first NUL ends the name; an empty first character means no name.
            text.resize(std::char_traits<char16_t>::length(text.c_str()));
        }
    }
    if (hp && hp->disposeProc)
        hp->disposeProc(handle);
    return text;
}

bool FilterPlugin::createTextBlock(ExchangeObject& block, const char* purposeWord,
                                   const std::u16string& text) {
    // The size covers the closing zero: three characters need 2 * (3 + 1) = 8 bytes, six for the
    // text at offset 0 and two for the zero at offset 6.
    const uint64_t bytes = 2 * (uint64_t(text.size()) + 1);
    if (!block.create(name(purposeWord), bytes, false, true))
        return false;
    const char16_t zero = 0;
    return block.writePayload(0, text.data(), bytes - 2) && block.writePayload(bytes - 2, &zero, 2);
}

// Names are optional, so nothing here can end the run. The layer's name is exported after the
// document's has been written, and not without it.
void FilterPlugin::exportNames() {
    const FilterRecord* r = _filterRecord;
    if (!r->getProperty)
        return;
    const std::u16string document = textProperty(fourCC("unnm"), 0);
    if (document.empty() || !createTextBlock(_doc, purpose::doc, document))
        return;
    // The start value of -1 makes a host that reports success without filling in the number count
    // as having no target layer. The upper limit is needed because the index is narrowed to 32
    // bits below.
    intptr_t target = -1;
    if (r->getProperty(pi::kHostSignature, fourCC("tgly"), 0, &target, nullptr) != 0 || target < 0 ||
        target > INT32_MAX)
        return;
    const std::u16string layer = textProperty(fourCC("lynu"), int32_t(target));
    if (!layer.empty())
        createTextBlock(_layer, purpose::layer, layer);
}

int16_t FilterPlugin::exportColorProfile() {
    const FilterRecord* r = _filterRecord;
    // No profile is a normal case and not an error. Once the record claims one, failing to hand it
    // over ends the run, as the last line decides.
    if (!r->canUseICCProfiles || r->iCCprofileSize <= 0 || !r->iCCprofileData)
        return kResultSuccess;
    if (handleProcsUsable()) {
        const HandleProcs* hp = r->handleProcs;
        // The handle must hold the bytes the record says the profile has.
        if (hp->getSizeProc(r->iCCprofileData) >= r->iCCprofileSize) {
            if (const char* bytes = hp->lockProc(r->iCCprofileData, 0)) {
                if (_colorProfile.create(name(purpose::colorProfile), uint64_t(r->iCCprofileSize), false,
                                         true))
                    _colorProfile.writePayload(0, bytes, uint64_t(r->iCCprofileSize));
                hp->unlockProc(r->iCCprofileData);
            }
        }
    }
    // The block being open stands for all the nested conditions above: usable handle routines, a
    // large enough handle, a successful lock and a created block.
    return _colorProfile.isOpen() ? int16_t(kResultSuccess) : int16_t(kResultTransferAppData);
}

// ---- pixels and masks ----

int16_t FilterPlugin::requestDocument(bool output, const uint8_t*& rows, int32_t& rowBytes) {
    // Asks for the whole document in its colour planes, as input or as output. On success rows
    // points into the host's buffer and stays usable until the next request, so callers copy from
    // it before calling clearRequests().
    FilterRecord* r = _filterRecord;
    clearRequests();
    const Rect32 whole{0, 0, _height, _width};
    if (output) {
        setOutRect(whole);
        r->outLoPlane = 0;
        r->outHiPlane = int16_t(_channels - 1);
    } else {
        setInRect(whole);
        r->inLoPlane = 0;
        r->inHiPlane = int16_t(_channels - 1);
    }
    if (const int16_t code = advance())
        return code;
    // Read after advance(), because the host sets these fields during that call.
    rows = static_cast<const uint8_t*>(output ? r->outData : r->inData);
    rowBytes = output ? r->outRowBytes : r->inRowBytes;
    // A row must hold all colour samples of the width: 3 channels, 1000 pixels and 16 bits need 3
    // * 1000 * 2 = 6000 bytes. The product is formed in 64 bits.
    return checkBuffer(rows, rowBytes, int64_t(_channels) * _width * (r->depth / 8));
}

int16_t FilterPlugin::createInput() {
    const uint8_t* rows = nullptr;
    int32_t rowBytes = 0;
    if (const int16_t code = requestDocument(false, rows, rowBytes))
        return code;
    if (!_imgIn.createImage(name(purpose::imgIn), _width, _height, _channels, _filterRecord->depth / 8,
                            rowBytes, rows))
        return kResultTransferAppData;
    // The rows have been copied into the block by now; giving the buffer back earlier would leave
    // the copy reading freed data.
    clearRequests();
    // The swap changes the block's copy, not the host's pixels. For a grey document it returns
    // false, which is no error here.
    swapRedBlue(_imgIn);
    return kResultSuccess;
}

int16_t FilterPlugin::exportTransparencyMask() {
    // The mask comes from one of two places: the layer's transparency plane, or the host's mask
    // when the filter case says that it describes transparency. With neither there is nothing to
    // export, and the run goes on without the block.
    FilterRecord* r = _filterRecord;
    const int16_t fc = r->filterCase;
    const uint8_t* rows = nullptr;
    int32_t rowBytes = 0;
    Rect32 place{0, 0, _height, _width};
    if (r->inTransparencyMask) {
        // The transparency is the plane after the colour planes; a host without it gave a bad record.
        if (r->planes <= _channels)
            return kResultTransferAppData;
        clearRequests();
        setInRect(place);
        // Planes count from 0, so the colour planes of an RGB layer are 0 to 2 and the
        // transparency is plane 3, equal to the channel count.
        r->inLoPlane = r->inHiPlane = int16_t(_channels);
        if (const int16_t code = advance())
            return code;
        const int32_t bytes = r->depth / 8;
        if (const int16_t code = checkBuffer(r->inData, r->inRowBytes, int64_t(_width) * bytes))
            return code;
        if (bytes == 2) {
            // 16-bit rows travel as the host gave them (a stride of two bytes per pixel or more).
            const bool made =
                _maskTransparency.create(name(purpose::maskTransparency), false, true, 0, 0, _width, _height,
                                         r->inRowBytes, static_cast<const uint8_t*>(r->inData));
            clearRequests();
            return made ? int16_t(kResultSuccess) : int16_t(kResultTransferAppData);
        }
        rows = static_cast<const uint8_t*>(r->inData);
        rowBytes = r->inRowBytes;
    } else if ((fc == pi::filterCaseFloatingSelection ||
                fc == pi::filterCaseEditableTransparencyNoSelection ||
                fc == pi::filterCaseProtectedTransparencyNoSelection) &&
               r->haveMask) {
        clearRequests();
        // The mask is requested for the filter rectangle, so the host's first row and column
        // belong to that rectangle's top left corner and not to the document's.
        setMaskRect(_filterRect);
        if (const int16_t code = advance())
            return code;
        place = _filterRect;
        if (const int16_t code = checkBuffer(r->maskData, r->maskRowBytes, int64_t(place.right) - place.left))
            return code;
        rows = static_cast<const uint8_t*>(r->maskData);
        rowBytes = r->maskRowBytes;
    } else {
        return kResultSuccess;
    }
    // 8-bit samples travel in rows of exactly the document's width: a reader tells 16-bit rows by a
    // stride of two bytes per pixel, which padded 8-bit rows could reach. The host's rows cover `place`;
    // the rest of the document is transparent.
    std::vector<uint8_t> packed(size_t(int64_t(_width) * _height), 0);
    // Mask samples are one byte here, so the width in pixels is also the number of bytes to copy.
    // With a document 10 wide and a place starting at left 2, top 1, the first row goes to offset
    // 1 * 10 + 2 = 12. The writes stay inside the buffer because start() has refused filter
    // rectangles that reach outside the document.
    const int32_t w = place.right - place.left;
    for (int32_t y = 0; y < place.bottom - place.top; ++y)
        std::memcpy(packed.data() + int64_t(place.top + y) * _width + place.left,
                    rows + int64_t(y) * rowBytes, size_t(w));
    const bool made = _maskTransparency.create(name(purpose::maskTransparency), false, true, 0, 0, _width,
                                               _height, _width, packed.data());
    clearRequests();
    return made ? int16_t(kResultSuccess) : int16_t(kResultTransferAppData);
}

int16_t FilterPlugin::exportSelectionMask() {
    // Filter cases without a selection leave no block. With a selection but no mask the selection
    // is the filter rectangle itself, sent as a header with stride 0 and no rows; otherwise the
    // host's mask rows are copied with their own stride.
    FilterRecord* r = _filterRecord;
    const int16_t fc = r->filterCase;
    if (fc != pi::filterCaseFlatImageWithSelection && fc != pi::filterCaseEditableTransparencyWithSelection &&
        fc != pi::filterCaseProtectedTransparencyWithSelection)
        return kResultSuccess;
    const Rect32& f = _filterRect;
    const int32_t fw = f.right - f.left, fh = f.bottom - f.top;
    if (!r->haveMask) {
        if (fw <= 0 || fh <= 0 ||
            !_maskSelection.create(name(purpose::maskSelection), false, true, f.left, f.top, fw, fh, 0,
                                   nullptr))
            return kResultTransferAppData;
        return kResultSuccess;
    }
    clearRequests();
    setMaskRect(f);
    if (const int16_t code = advance())
        return code;
    // The selection mask has one byte per pixel, so a row needs as many bytes as the filter
    // rectangle is wide.
    if (const int16_t code = checkBuffer(r->maskData, r->maskRowBytes, fw))
        return code;
    const bool made = _maskSelection.create(name(purpose::maskSelection), false, true, f.left, f.top, fw, fh,
                                            r->maskRowBytes, static_cast<const uint8_t*>(r->maskData));
    clearRequests();
    return made ? int16_t(kResultSuccess) : int16_t(kResultTransferAppData);
}

int16_t FilterPlugin::exportImageData() {
    // The steps use the host's single set of request fields in turn, each one clearing its own
    // request when it has succeeded. The first failure skips the rest and closes all three blocks,
    // so that no half of an image stays behind under the session's names.
    int16_t code = createInput();
    if (code == kResultSuccess)
        code = exportTransparencyMask();
    if (code == kResultSuccess)
        code = exportSelectionMask();
    if (code != kResultSuccess) {
        _imgIn.close();
        _maskTransparency.close();
        _maskSelection.close();
    }
    return code;
}

int16_t FilterPlugin::createOutput() {
    // The output request stays active until the run ends: the result goes into this buffer.
    const uint8_t* rows = nullptr;
    int32_t rowBytes = 0;
    if (const int16_t code = requestDocument(true, rows, rowBytes))
        return code;
    if (!_imgOut.createImage(name(purpose::imgOut), _width, _height, _channels, _filterRecord->depth / 8,
                             rowBytes, rows))
        return kResultTransferAppData;
    return kResultSuccess;
}

int16_t FilterPlugin::exportParameters() {
    // The text travels with its closing NUL, hence size() + 1 in both the block's size and the
    // write.
    if (_param) {
        const std::string text = _param->toXmlText();
        if (!_paramIn.create(name(purpose::paramIn), text.size() + 1, false, true) ||
            !_paramIn.writePayload(0, text.c_str(), text.size() + 1))
            return kResultTransferAppData;
    }
    if (!_optIn.create(name(purpose::optIn), 3, false, true) || !writeOptions(_optIn, _options))
        return kResultTransferAppData;
    // The task type is handed over in silent runs alone; in an interactive run the block does not
    // exist.
    if (!_interactive) {
        const int32_t task = _taskType;
        if (!_taskTypeBlock.create(name(purpose::taskType), 4, false, true) ||
            !_taskTypeBlock.writePayload(0, &task, 4))
            return kResultTransferAppData;
    }
    return kResultSuccess;
}

void FilterPlugin::closeBlocks() {
    // This also runs after failures, when some of the blocks were not created. The casts give the
    // image and mask members the same pointer type as the plain blocks, which the list needs. A
    // block added to the session belongs in this list, or its name outlives the run.
    for (ExchangeObject* block :
         {static_cast<ExchangeObject*>(&_imgIn), static_cast<ExchangeObject*>(&_imgOut),
          static_cast<ExchangeObject*>(&_maskTransparency), static_cast<ExchangeObject*>(&_maskSelection),
          &_doc, &_layer, &_colorProfile, &_paramIn, &_optIn, &_optOut, &_taskTypeBlock, &_result})
        block->close();
}

// ---- the run ----

int16_t FilterPlugin::start() {
    FilterRecord* r = _filterRecord;
    // The 8 is written back into the record because later steps divide its depth by 8; a depth
    // left at 0 would give samples of no bytes.
    if (r->depth == 0)
        r->depth = 8;
    const int16_t mode = r->imageMode;
    const bool modeOk = mode == pi::plugInModeGrayScale || mode == pi::plugInModeRGBColor ||
                        mode == pi::plugInModeGray16 || mode == pi::plugInModeRGB48;
    const int32_t colourPlanes = isGreyMode(mode) ? 1 : 3;
    // A layer holds the mode's colour planes (and perhaps transparency after them); fewer is no layer of
    // that mode.
    if (!modeOk || (r->depth != 8 && r->depth != 16) || r->planes < colourPlanes)
        return kResultColorMode;

    _width = r->imageSize.h;
    _height = r->imageSize.v;
    _filterRect = {r->filterRect.top, r->filterRect.left, r->filterRect.bottom, r->filterRect.right};
    if (BigDocumentStruct* big = r->bigDocumentData) {
        // The flag must be set before the first request, since it tells the host to read the
        // 32-bit rectangles. The size and filter rectangle are taken from the same set of fields,
        // replacing the 16-bit values that cannot describe a large document.
        big->PluginUsing32BitCoordinates = 1;
        _width = big->imageSize32.h;
        _height = big->imageSize32.v;
        _filterRect = {big->filterRect32.top, big->filterRect32.left, big->filterRect32.bottom,
                       big->filterRect32.right};
    }
    // Sizes and rectangles from the host: a document of no pixels, or a filter rectangle that is empty or
    // reaches outside the document, cannot be handed over.
    if (_width <= 0 || _height <= 0 || _filterRect.left < 0 || _filterRect.top < 0 ||
        _filterRect.right > _width || _filterRect.bottom > _height || _filterRect.left >= _filterRect.right ||
        _filterRect.top >= _filterRect.bottom)
        return kResultTransferAppData;
    // Tested once before any block is made, so that the early returns up to here have nothing to
    // close.
    if (!r->advanceState)
        return kResultFetchData;
    // The colour planes only: a grey layer's second plane is its transparency.
    _channels = colourPlanes;
    // A rate of one asks for unscaled pixels, which the row sizes and copies above count on.
    r->inputRate = pi::kFixedOne;
    r->maskRate = pi::kFixedOne;

    int16_t code = kResultSuccess;
    // The names return no code: the editor can work without them, unlike the profile, pixels and
    // parameters that follow.
    exportNames();
    code = exportColorProfile();
    if (code == kResultSuccess)
        code = exportImageData();
    if (code == kResultSuccess && _parametersSupplied)
        code = exportParameters();
    if (code == kResultSuccess && _interactive) {
        // The block starts with the current options, so an editor that changes nothing hands the
        // same ones back to readOptions() below.
        if (!_optOut.create(name(purpose::optOut), 3, true, true) || !writeOptions(_optOut, _options))
            code = kResultTransferHostData;
    }
    // The output request comes last because the input and mask steps clear all requests, which
    // would take this buffer away again.
    if (code == kResultSuccess)
        code = createOutput();
    // What the host gave for the output; the editor may write the block but not change where it goes.
    const int32_t outRowBytes = r->outRowBytes;
    void* outData = r->outData;
    if (code == kResultSuccess)
        code = int16_t(launchApp());
    if (code == kResultSuccess && _interactive) {
        // Missing parameters cost the record its update but not the result, so this is logged and
        // the run continues.
        if (_param && !_param->loadFromFile(XString::fromUTF8(_paramFilePath)))
            logMessage(XLogLevel::warning, "", "the editor left no parameters in %s", _paramFilePath.c_str());
        readOptions(_optOut, _options);
    }
    if (code == kResultSuccess) {
        // The block's header is compared with the values kept on this side, because the editor can
        // write to all of the block. Equal height and row size make the copy fit both buffers: 600
        // rows of 2400 bytes are 1440000 bytes, padding included. The bytes go over without
        // swapRedBlue(), so the editor has to leave them in the host's channel order.
        if (_imgOut.width() == _width && _imgOut.height() == _height && _imgOut.channels() == _channels &&
            _imgOut.rowBytes() == outRowBytes && outData)
            std::memcpy(outData, _imgOut.rows(), size_t(int64_t(_height) * outRowBytes));
        else
            code = kResultTransferHostData;
    }
    // The blocks close after the copy, which reads from one of them, and the output request ends
    // after that, since the copy writes into its buffer. Both happen for failed runs too.
    closeBlocks();
    clearRequests();
    return code;
}

} // namespace NS_PSFILTER
