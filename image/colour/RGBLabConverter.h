#pragma once
// The constants of the working RGB space that the skin algorithms use for
// their own RGB/Lab arithmetic.

#include <memory>

/// The process-wide record: working-space matrices (by columns, four lanes each), reference white
/// and its reciprocal, and the Lab table of the data pack (entry 100).
struct __RGBLabConverterObj {
    alignas(16) float rgbToXyz[3][4];
    alignas(16) float xyzToRgb[3][4];
    alignas(16) float white[4];
    alignas(16) float whiteReciprocal[4];
    /// Bytes of data-pack entry 100, owned by the data-pack reader; null when it is not available.
    const void* table = nullptr;
};

/// Handle of the single process-wide RGB/Lab record.
class RGBLabConverter {
public:
    /// The process-wide handle, made on first use (thread-safe).
    static const RGBLabConverter& shared();

    const __RGBLabConverterObj* operator->() const { return _obj.get(); }
    const __RGBLabConverterObj& operator*() const { return *_obj; }

private:
    RGBLabConverter() = default;
    std::shared_ptr<const __RGBLabConverterObj> _obj;
};
