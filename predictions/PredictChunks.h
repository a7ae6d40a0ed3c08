#pragma once
// The chunk form of the prediction records, the wire format between the
// inference service program and the editor: "SBRT" (one result), "SBRS" (a
// list), "ASPP" (a person) and "ASPD" (the predictions of one photo).

#include <cstdint>
#include <optional>
#include <vector>

#include "foundation/data/XSerializable.h"
#include "predictions/PredictResult.h"

namespace Sibyls {

/// Serialises one result ("SBRT") in place; writing never changes the result.
class PredictResultChunk final : public IXSerializable {
public:
    explicit PredictResultChunk(PredictResult& result) : _result(result) {}
    uint32_t tag() const override;
    /// 1 for an empty handle, 50 otherwise.
    uint64_t minimumBodySize() const override;
    /// The minimum, plus 48 and the mask's image block when there is a mask.
    uint64_t bodySize() const override;
    bool writeBody(XWriteCursor& cursor) const override;
    /// Replaces the handle: empty for a body that is not present, else a new result body.
    bool readBody(XReadCursor& cursor) override;

private:
    PredictResult& _result;
};

/// Serialises a list of results ("SBRS": a count, then one "SBRT" chunk each).
class PredictResultsChunk final : public IXSerializable {
public:
    explicit PredictResultsChunk(PredictResults& results) : _results(results) {}
    uint32_t tag() const override;
    uint64_t minimumBodySize() const override;
    uint64_t bodySize() const override;
    bool writeBody(XWriteCursor& cursor) const override;
    /// Empties the list first; refuses a count the remaining bytes cannot hold before allocating.
    bool readBody(XReadCursor& cursor) override;

private:
    PredictResults& _results;
};

/// Serialises one person ("ASPP": the eight member chunks in member order, no count).
class PredictedPersonChunk final : public IXSerializable {
public:
    explicit PredictedPersonChunk(PREDICTED_PERSON& person) : _person(person) {}
    uint32_t tag() const override;
    uint64_t minimumBodySize() const override;
    uint64_t bodySize() const override;
    bool writeBody(XWriteCursor& cursor) const override;
    /// Empties the eight members first.
    bool readBody(XReadCursor& cursor) override;

private:
    PREDICTED_PERSON& _person;
};

/// Serialises the predictions of one photo ("ASPD": person count, the "ASPP" chunks, then the "SBRS"
/// chunks of the unassigned bodies and the other unassigned regions).
class PredictedPersonsDataChunk final : public IXSerializable {
public:
    explicit PredictedPersonsDataChunk(PREDICTED_PERSONS_DATA& data) : _data(data) {}
    uint32_t tag() const override;
    uint64_t minimumBodySize() const override;
    uint64_t bodySize() const override;
    bool writeBody(XWriteCursor& cursor) const override;
    /// Clears the record first; refuses a person count the remaining bytes cannot hold before allocating.
    bool readBody(XReadCursor& cursor) override;

private:
    PREDICTED_PERSONS_DATA& _data;
};

/// The "ASPD" chunk of the predictions, or nothing when it cannot be written.
std::optional<std::vector<uint8_t>> writePredictionsChunk(const PREDICTED_PERSONS_DATA& data);
/// Reads an "ASPD" chunk into `data`; the position after the chunk, or null (for null bytes, too few
/// bytes, a wrong tag, version or length, or a body that fails). A failed read leaves `data` partly filled.
const uint8_t* readPredictionsFromBuffer(PREDICTED_PERSONS_DATA& data, const void* bytes, uint64_t length);

} // namespace Sibyls
