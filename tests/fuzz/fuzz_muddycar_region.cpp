// Car region files read from their bytes, then every kind of dirt and scrape painted with the
// regions read onto a texture of the input's size in its own allocation (so a stamp or a scrape
// past its end is caught), 8 or 16 bits.
//
// The input: a byte of car type (low 4 bits) and format (0x80 16 bits, 0x40 BGR, 0x20 5-5-5),
// a byte of texture size (low and high 4 bits: width and height in 16s, from 16), then the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/include/dk_entries.h"
#include "engine/pc/3d/c3d.h"
#include "engine/pc/display/2dinit.h"
#include "engine/pc/display/dk_surf.h"
#include "game/data/gamedata.h"
#include "game/effects/muddycar.h"
#include "game/race/display.h"
#include "tests/fuzz/fuzz_support.h"

namespace
{
uint8_t gaGameData[DK_GAME_DATA_SIZE];
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool boReady = []
    {
        fuzz::InitEngineHeaps(4 * 1024 * 1024, 1024 * 1024);
        DK_ENTRIES entries{};
        GameData_UseRecordForTests(gaGameData);
        DkRegisterEntries(&entries);
        static uint8_t aStamps[9][32 * 32];
        for (int k = 0; k < 9; ++k)
            for (int i = 0; i < 32 * 32; ++i)
                aStamps[k][i] = static_cast<uint8_t>((i * (k + 3)) % 5 == 0 ? 0 : 100 + i % 100);
        MuddyCar_SetStampsForTests(aStamps);
        return true;
    }();
    (void)boReady;
    if (size < 2)
        return 0;
    const int nCarType = data[0] & 0x0F;
    const int nDepth = data[0] & 0x80 ? 16 : 8;
    const std::vector<uint8_t> file(data + 2, data + size);
    MuddyCarRegions regions{};
    MuddyCar_ReadRegions(file.data(), static_cast<uint32_t>(file.size()), nCarType, &regions);
    for (const MuddyCarRect& r : {regions.Rear, regions.Floor, regions.Left, regions.Right})
        if (r.nX < 0 || r.nRight > 256 || r.nTop < 0 || r.nBottom > 256)
            std::abort();

    const int nWidth = 16 + (data[1] & 0x0F) * 16, nHeight = 16 + (data[1] >> 4) * 16;
    const int nPitch = nWidth * nDepth / 8;
    std::vector<uint8_t> pixels(static_cast<size_t>(nPitch) * nHeight);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>(i * 7);
    DK_PALETTE_ENTRY palette[256];
    for (int i = 0; i < 256; ++i)
        palette[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                      static_cast<uint8_t>(i * 3), 0};
    DkSetUse3DBitmaps(1);
    DkSetHardwareType(2);
    gDispFrame.nState = 5;
    const MuddyCarCanvas canvas = {pixels.data(), nPitch, nWidth, nHeight, nDepth};
    MuddyCar_SeedForTests(static_cast<unsigned int>(size));
    MuddyCar_AttachCanvasForTests(0, nCarType, canvas, palette, data[0] & 0x20 ? 5 : 6,
                                  data[0] & 0x40 ? TRUE : FALSE, regions);
    const int32_t axRates[] = {0, 0x8000, 0x10000, 0x18000, -0x18000, 0x7FFFFFFF};
    for (int frame = 0; frame < 12; ++frame)
    {
        for (int k = 0; k < 3; ++k)
            for (int c = 0; c < 4; ++c)
            {
                const uint8_t b = file.empty() ? 0 : file[(frame * 12 + k * 4 + c) % file.size()];
                MuddyCar_AddMud(0, c, b * 4, axRates[b % 6]);
                MuddyCar_AddSnow(0, c, b * 8, axRates[(b / 6) % 6]);
                MuddyCar_AddDust(0, c, b * 8, axRates[(b / 36) % 6]);
                MuddyCar_CountHit(0, c, 0x10000);
            }
        MuddyCar_SetReversingForTests(0, frame % 5 == 4 ? TRUE : FALSE);
        MuddyCar_TakeFrame();
        MuddyCar_UpdateAll();
        MuddyCar_UpdateAllWithWheels();
    }
    MuddyCar_ResetForTests();
    DkSetUse3DBitmaps(0);
    return 0;
}
