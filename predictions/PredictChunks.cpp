/*
 * Turns the prediction records into nested chunks and back. The adapters hold a reference to the
 * record they serve, so sizing and writing look straight at the caller's data and reading fills it
 * in place. A photo's chunk contains person chunks and two result lists, a person contains single
 * results and lists, and a list contains results. Sizes add up along the same nesting, so the size
 * methods must follow the field order and the conditions of the write methods. Reading stops at
 * the first failure and keeps what was filled until then.
 */
#include "predictions/PredictChunks.h"

#include "image/model/XImage.h"

namespace Sibyls {
namespace {

// The sum is 1 + 8 + 8 + 4 x 8 + 1 = 50 bytes.
constexpr uint64_t kResultMinimum = 50;     // present, class, score, box, hasMask
constexpr uint64_t kMaskPlacementSize = 48; // source region and source size
constexpr int64_t kMaskRowAlignment = 32;
// An empty result has a one-byte body, so with the 16-byte header it takes 17 bytes. The list
// reader divides by this to bound its count.
constexpr uint64_t kSmallestResultChunk = 1 + kChunkHeaderSize;
// 157 is the body of a person with nothing in it: eight headers of 16 bytes (128), five empty
// results of 1 byte and three empty lists of 8 bytes. With its own header that makes 173.
constexpr uint64_t kSmallestPersonChunk = 157 + kChunkHeaderSize;

// The handle is tested first because reaching the mask through an empty handle would dereference
// null.
bool hasMaskImage(const PredictResult& result) {
    return !result.isEmpty() && !result->mask.isEmpty();
}

/// Sum of a list's entries, each as a whole chunk, after the 8-byte count.
template <typename Entry, typename Chunk, typename Size>
uint64_t listSize(std::vector<Entry>& list, Size size) {
    // For two empty results the total is 8 + 2 x (1 + 16) = 42 bytes; an empty list is just its
    // 8-byte count.
    uint64_t total = 8;
    for (Entry& entry : list)
        total += size(Chunk(entry)) + kChunkHeaderSize;
    return total;
}

/// The eight members of a person as chunks, in member order.
template <typename Visit> bool forEachMember(PREDICTED_PERSON& person, Visit visit) {
    // These adapters live only for this call but refer to the person's own fields, so what a
    // visitor reads through them stays in the person.
    PredictResultChunk detection(person.detection), cropRegion(person.cropRegion),
        single(person.singleFeature), body(person.bodyRegion), excluded(person.excludedRegion);
    PredictResultsChunk reserved(person.reservedResults), paired(person.pairedFeatures),
        eyeBags(person.eyeBagRegions);
    // The order of this array is the order on the wire, for writing and reading alike. Changing
    // it, or adding an entry, changes the format and also the 128 and 157 used for sizes.
    IXSerializable* members[] = {&detection, &cropRegion, &reserved, &paired,
                                 &eyeBags,   &single,     &body,     &excluded};
    for (IXSerializable* member : members)
        if (!visit(*member))
            return false;
    return true;
}

} // namespace

// "SBRT"

uint32_t PredictResultChunk::tag() const {
    return makeChunkTag('S', 'B', 'R', 'T');
}

uint64_t PredictResultChunk::minimumBodySize() const {
    return _result.isEmpty() ? 1 : kResultMinimum;
}

uint64_t PredictResultChunk::bodySize() const {
    if (!hasMaskImage(_result))
        return minimumBodySize();
    // The alignment and the flag must equal those given to serialize in writeBody, or the
    // announced size would differ from the bytes written.
    return kResultMinimum + kMaskPlacementSize + _result->mask.serializedSize(kMaskRowAlignment, true);
}

bool PredictResultChunk::writeBody(XWriteCursor& cursor) const {
    if (_result.isEmpty())
        return cursor.put(uint8_t(0));
    const __PredictResultObj& body = *_result.operator->();
    const bool withMask = !body.mask.isEmpty();
    // The field order fixes the offsets in the chunk: behind the 16-byte header the class is at
    // 17, the score at 25, the box at 33 to 64 and the mask flag at 65.
    if (!cursor.put(uint8_t(1)) || !cursor.put(body.classId) || !cursor.put(body.score) ||
        !cursor.put(body.x) || !cursor.put(body.y) || !cursor.put(body.width) || !cursor.put(body.height) ||
        !cursor.put(uint8_t(withMask ? 1 : 0)))
        return false;
    // Without a mask the source region and source size are not written, so they come back as zeros
    // after a read.
    if (!withMask)
        return true;
    const int64_t placement[6] = {body.sourceRegion.x,      body.sourceRegion.y,   body.sourceRegion.width,
                                  body.sourceRegion.height, body.sourceSize.width, body.sourceSize.height};
    if (!cursor.write(placement, sizeof placement))
        return false;
    // The image block goes directly into the cursor's memory, so the cursor has to be advanced by
    // hand below. A count of 0 is taken as failure.
    const uint64_t written = body.mask.serialize(cursor.data, cursor.remaining, kMaskRowAlignment, true);
    if (written == 0 || written > cursor.remaining)
        return false;
    cursor.data += written;
    cursor.remaining -= written;
    return true;
}

bool PredictResultChunk::readBody(XReadCursor& cursor) {
    uint8_t present = 0;
    if (!cursor.get(present))
        return false;
    if (present == 0) {
        _result = PredictResult();
        return true;
    }
    auto body = std::make_shared<__PredictResultObj>();
    // The handle shares the body from here on, so the fields read below appear in the result at
    // once, and a failed read leaves it with a partly filled body.
    _result = PredictResult(body);
    uint8_t hasMask = 0;
    if (!cursor.get(body->classId) || !cursor.get(body->score) || !cursor.get(body->x) ||
        !cursor.get(body->y) || !cursor.get(body->width) || !cursor.get(body->height) || !cursor.get(hasMask))
        return false;
    if (hasMask == 0)
        return true;
    int64_t placement[6] = {};
    if (!cursor.read(placement, sizeof placement))
        return false;
    body->sourceRegion = {placement[0], placement[1], placement[2], placement[3]};
    body->sourceSize = {placement[4], placement[5]};
    uint64_t used = 0;
    // The image reads from the rest of the cursor and reports its length in `used`; the cursor
    // itself does not move until the skip at the end.
    XImage mask(cursor.data, cursor.remaining, &used);
    // Only the model stage's masks (one 16-bit channel) are of use to the consumers; another
    // format can only come from a foreign writer and is refused.
    if (mask.isEmpty() || mask.pixelFormat() != XPixelFormats::Mask16 || used > cursor.remaining)
        return false;
    body->mask = XImageView(mask, mask.rect());
    if (body->mask.isEmpty())
        return false;
    return cursor.skip(used);
}

// "SBRS"

uint32_t PredictResultsChunk::tag() const {
    return makeChunkTag('S', 'B', 'R', 'S');
}

uint64_t PredictResultsChunk::minimumBodySize() const {
    return listSize<PredictResult, PredictResultChunk>(
        _results, [](const PredictResultChunk& chunk) { return chunk.minimumBodySize(); });
}

uint64_t PredictResultsChunk::bodySize() const {
    return listSize<PredictResult, PredictResultChunk>(
        _results, [](const PredictResultChunk& chunk) { return chunk.bodySize(); });
}

bool PredictResultsChunk::writeBody(XWriteCursor& cursor) const {
    if (!cursor.put(static_cast<uint64_t>(_results.size())))
        return false;
    for (PredictResult& result : _results)
        if (!writeChunk(PredictResultChunk(result), cursor))
            return false;
    return true;
}

bool PredictResultsChunk::readBody(XReadCursor& cursor) {
    _results.clear();
    uint64_t count = 0;
    // Dividing the remaining bytes, rather than multiplying the count, cannot overflow. With 40
    // bytes left, 40 / 17 allows at most 2 results.
    if (!cursor.get(count) || count > cursor.remaining / kSmallestResultChunk)
        return false;
    // All entries are made before reading, so the references held by the chunk adapters stay
    // valid; after a failure the list keeps its full length, with empty handles at the end.
    _results.resize(count);
    for (PredictResult& result : _results) {
        PredictResultChunk chunk(result);
        if (!readChunk(chunk, cursor))
            return false;
    }
    return true;
}

// "ASPP"

uint32_t PredictedPersonChunk::tag() const {
    return makeChunkTag('A', 'S', 'P', 'P');
}

uint64_t PredictedPersonChunk::minimumBodySize() const {
    // The headers of the eight member chunks, 16 bytes each; the members themselves report only
    // their bodies.
    uint64_t total = 128;
    forEachMember(_person, [&](IXSerializable& member) {
        total += member.minimumBodySize();
        return true;
    });
    return total;
}

uint64_t PredictedPersonChunk::bodySize() const {
    uint64_t total = 128;
    forEachMember(_person, [&](IXSerializable& member) {
        total += member.bodySize();
        return true;
    });
    return total;
}

bool PredictedPersonChunk::writeBody(XWriteCursor& cursor) const {
    return forEachMember(_person, [&](IXSerializable& member) { return writeChunk(member, cursor); });
}

bool PredictedPersonChunk::readBody(XReadCursor& cursor) {
    // Starting from a fresh person keeps members of an earlier read from surviving when this one
    // fails halfway.
    _person = PREDICTED_PERSON();
    return forEachMember(_person, [&](IXSerializable& member) { return readChunk(member, cursor); });
}

// "ASPD"

uint32_t PredictedPersonsDataChunk::tag() const {
    return makeChunkTag('A', 'S', 'P', 'D');
}

uint64_t PredictedPersonsDataChunk::minimumBodySize() const {
    uint64_t total = listSize<PREDICTED_PERSON, PredictedPersonChunk>(
        _data.persons, [](const PredictedPersonChunk& chunk) { return chunk.minimumBodySize(); });
    total += PredictResultsChunk(_data.unassignedBody).minimumBodySize() + kChunkHeaderSize;
    total += PredictResultsChunk(_data.unassignedOther).minimumBodySize() + kChunkHeaderSize;
    return total;
}

uint64_t PredictedPersonsDataChunk::bodySize() const {
    uint64_t total = listSize<PREDICTED_PERSON, PredictedPersonChunk>(
        _data.persons, [](const PredictedPersonChunk& chunk) { return chunk.bodySize(); });
    total += PredictResultsChunk(_data.unassignedBody).bodySize() + kChunkHeaderSize;
    total += PredictResultsChunk(_data.unassignedOther).bodySize() + kChunkHeaderSize;
    return total;
}

bool PredictedPersonsDataChunk::writeBody(XWriteCursor& cursor) const {
    if (!cursor.put(static_cast<uint64_t>(_data.persons.size())))
        return false;
    for (PREDICTED_PERSON& person : _data.persons)
        if (!writeChunk(PredictedPersonChunk(person), cursor))
            return false;
    return writeChunk(PredictResultsChunk(_data.unassignedBody), cursor) &&
           writeChunk(PredictResultsChunk(_data.unassignedOther), cursor);
}

bool PredictedPersonsDataChunk::readBody(XReadCursor& cursor) {
    _data.clear();
    uint64_t count = 0;
    // With 400 bytes left, 400 / 173 allows at most 2 persons; a larger count fails before the
    // vector grows.
    if (!cursor.get(count) || count > cursor.remaining / kSmallestPersonChunk)
        return false;
    _data.persons.resize(count);
    for (PREDICTED_PERSON& person : _data.persons) {
        PredictedPersonChunk chunk(person);
        if (!readChunk(chunk, cursor))
            return false;
    }
    // Both lists have the same tag, so only their order tells them apart: unassigned bodies first,
    // as in writeBody.
    PredictResultsChunk body(_data.unassignedBody), other(_data.unassignedOther);
    return readChunk(body, cursor) && readChunk(other, cursor);
}

std::optional<std::vector<uint8_t>> writePredictionsChunk(const PREDICTED_PERSONS_DATA& data) {
    // The chunk only reads the record; the adapters take it by reference for reading as well.
    return writeChunk(PredictedPersonsDataChunk(const_cast<PREDICTED_PERSONS_DATA&>(data)));
}

const uint8_t* readPredictionsFromBuffer(PREDICTED_PERSONS_DATA& data, const void* bytes, uint64_t length) {
    PredictedPersonsDataChunk chunk(data);
    // The optional end position becomes a plain pointer, with null standing for failure.
    const auto end = readChunk(chunk, bytes, length);
    return end ? *end : nullptr;
}

} // namespace Sibyls
