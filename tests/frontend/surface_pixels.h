// The pixels of a 16-bit surface, read whole or filled with one value, for tests that compare
// what a drawing left.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "engine/pc/display/dk_surf.h"

// Row after row, without the pitch's padding; empty when the surface cannot be locked.
inline std::vector<uint16_t> ReadPixels16(DK_SURFACE* pSurface)
{
    std::vector<uint16_t> pixels;
    DK_SURFACE_LOCK lock{};
    if (pSurface == nullptr || DkLockSurface(pSurface, &lock) == nullptr)
        return pixels;
    pixels.resize(static_cast<size_t>(lock.nWidth) * lock.nHeight);
    for (int y = 0; y < lock.nHeight; ++y)
        std::memcpy(&pixels[static_cast<size_t>(y) * lock.nWidth],
                    static_cast<const uint8_t*>(lock.pPixels) +
                        static_cast<size_t>(y) * lock.nPitch,
                    2 * static_cast<size_t>(lock.nWidth));
    DkUnlockSurface(pSurface);
    return pixels;
}

inline void FillPixels16(DK_SURFACE* pSurface, uint16_t uValue)
{
    DK_SURFACE_LOCK lock{};
    ASSERT_NE(DkLockSurface(pSurface, &lock), nullptr);
    for (int y = 0; y < lock.nHeight; ++y)
    {
        auto* pRow = reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(lock.pPixels) +
                                                 static_cast<size_t>(y) * lock.nPitch);
        std::fill(pRow, pRow + lock.nWidth, uValue);
    }
    DkUnlockSurface(pSurface);
}
