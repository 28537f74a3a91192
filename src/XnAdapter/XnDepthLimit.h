#pragma once

// Whether a depth frame holds a pixel above its stream's maximum: every
// frame handed out is scanned once, so the scan has an eight-pixel twin.

#include "OSLayer/XnPlatform.h"

namespace xn {

// True when one of the count pixels is above limit.
bool AnyDepthAbove(const XnUInt16* pixels, int count, XnUInt16 limit);
// The same, eight pixels at a time (any alignment).
bool AnyDepthAbove_SSE(const XnUInt16* pixels, int count, XnUInt16 limit);

}  // namespace xn
