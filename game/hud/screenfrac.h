// The screen's size and the pixel of a fraction of it (16.16, 1.0 the whole width or height), for
// the full-screen pages that place their pictures and texts by fractions. 0 with no display.
#pragma once

#include <cstdint>

#include "engine/pc/display/2dinit.h"

inline int ScreenFrac_Width(void)
{
    return d2d != nullptr ? d2d->nWidth : 0;
}

inline int ScreenFrac_Height(void)
{
    return d2d != nullptr ? d2d->nHeight : 0;
}

inline int ScreenFrac_PixelX(int32_t xX)
{
    return static_cast<int>((static_cast<int64_t>(xX) * ScreenFrac_Width()) >> 16);
}

inline int ScreenFrac_PixelY(int32_t xY)
{
    return static_cast<int>((static_cast<int64_t>(xY) * ScreenFrac_Height()) >> 16);
}
