/*
 * Hands pixelValue to the destination's fillPixels; the source pixels are not read, but isValid
 * compares the source's emptiness with the destination's.
 */
#include "image/operators/XImageSimpleOperators.h"

XImageOperatorFilling::XImageOperatorFilling() : XImageOperator("imgopt_filling", 1, 1) {}

bool XImageOperatorFilling::isValid() {
    return XImageOperator::isValid() && _sources[0].isEmpty() == _destinations[0].isEmpty() && pixelValue;
}

bool XImageOperatorFilling::_runOperator() {
    return _destinations[0].fillPixels(pixelValue);
}
