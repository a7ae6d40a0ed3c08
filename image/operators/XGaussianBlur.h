#pragma once
// The fast Gaussian blur: a recursive third-order filter run forward and
// backward along each line, so the cost per pixel does not grow with the
// radius; and the blur of positioned masks built on it.

#include "foundation/geometry/XGeometry.h"
#include "image/model/XImageInfo.h"
#include "image/model/XImageMask.h"

/// Blurs the rectangle of the source into the destination (standard deviation radius / 4). An empty
/// destination receives a new image of the rectangle's size and the source's format (bottom-up when
/// the source is); an existing one must have exactly that size and format and may be the source
/// itself. False for an empty source, 2 or 8-byte channels, a rectangle outside the source, a
/// mismatching destination or a failed allocation; a given destination then keeps its pixels.
bool fastGaussianBlurImage(XImageInfo source, const __XRectI& rect, XImageInfo& destination, double radius);

/// The same blur over the image's own pixels, without a second image: afterwards the rectangle holds
/// exactly what fastGaussianBlurImage writes into a destination for the same image, rectangle and radius.
/// The rest of the rectangle's columns, up to ceil(radius) rows above and below it, is left partly
/// blurred; other pixels keep theirs. False as fastGaussianBlurImage refuses (pixels unchanged), or when a
/// pass fails (pixels then partly blurred).
bool fastGaussianBlurInPlace(const XImageInfo& image, const __XRectI& rect, double radius);

/// The blur of fastGaussianBlurInPlace for planes whose blurred result only has to be smooth at the
/// radius's scale (masks, weights, spread samples). A large radius is taken on a copy of the area the blur
/// reads reduced by smoothBlurFactor (image edges repeated as the full blur repeats them), which is blurred
/// and enlarged back into the rectangle: within a level of the full blur on smooth content, at a small
/// part of its cost. Other radii and depths, and radii past twice the image's longer side, take the full
/// blur. Only the rectangle's pixels change; false
/// as fastGaussianBlurInPlace refuses or when no memory is left.
bool smoothGaussianBlurInPlace(const XImageInfo& image, const __XRectI& rect, double radius);

/// The power of two smoothGaussianBlurInPlace reduces by for a radius: the largest (up to 16) that
/// keeps the reduced radius at 16 or more, and at least 8; 1 (the full blur) for radii below 128.
int64_t smoothBlurFactor(double radius);

/// The blurred mask at the mask's origin (same depth), or empty on failure. With grow, a 16-bit mask
/// is first placed on a zero canvas ceil(radius) larger on every side (limited to bounds when bounds
/// is not empty), so the blur fades out past the mask's own extent. 16-bit masks are blurred as
/// smoothGaussianBlurInPlace blurs.
XImageMask blurMask(const XImageMask& mask, double radius, bool grow, const __XRectI& bounds);
