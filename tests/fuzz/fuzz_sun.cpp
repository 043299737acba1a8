// The stage's sun record (".shp") read from its bytes, checked field by field against the input:
// a record shorter than 44 bytes, or with angles not finite or out of range, is refused. Then
// the same bytes loaded as the stage's file: the sun set from a record the reader takes, the
// defaults otherwise, and in every case a finite, never-zero vector at most 100 units long and
// a strength within 0..1.5.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "engine/common/dk_heap.h"
#include "engine/include/dk_entries.h"
#include "engine/include/dk_ff.h"
#include "game/data/gamedata.h"
#include "game/effects/sun.h"
#include "tests/fuzz/fuzz_support.h"

namespace
{

uint8_t gaGameData[DK_GAME_DATA_SIZE];

double Double(const uint8_t* data, size_t at)
{
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i)
        bits |= uint64_t{data[at + i]} << (8 * i);
    double d = 0;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

void CheckSun()
{
    const DK_VECTOR* v = Sun_GetVector();
    const int64_t nLimit = int64_t{101} * DK_FIXED_ONE;
    if (v->x == 0 && v->y == 0 && v->z == 0)
        std::abort();
    for (int32_t c : {v->x, v->y, v->z})
        if (c > nLimit || c < -nLimit)
            std::abort();
    if (Sun_GetStrength() < 0 || Sun_GetStrength() > 3 * DK_FIXED_ONE / 2)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool boReady = []
    {
        fuzz::InitEngineHeaps(1024 * 1024, 256 * 1024);
        DK_ENTRIES entries{};
        GameData_UseRecordForTests(gaGameData);
        DkRegisterEntries(&entries);
        return true;
    }();
    (void)boReady;

    SunAngles angles{};
    const BOOL boRead = Sun_ReadRecord(data, size, &angles);
    bool boWant = size >= SUN_RECORD_SIZE;
    if (boWant)
    {
        const double a = Double(data, 28), e = Double(data, 36);
        boWant =
            std::isfinite(a) && std::isfinite(e) && std::abs(a) <= 2 * M_PI && e >= 0 && e <= M_PI;
        if (boWant && (angles.dAzimuth != a || angles.dElevation != e ||
                       angles.uColour != static_cast<uint32_t>(fuzz::Word(data, size, 4))))
            std::abort();
    }
    if ((boRead == TRUE) != boWant)
        std::abort();
    SetSunFromAngles(boRead ? &angles : nullptr);
    CheckSun();

    static const std::string path = fuzz::DriveCPath("stage.shp");
    fuzz::WriteFile(path, data, size);
    Sun_ResetForTests();
    Sun_LoadData("c:\\stage.shp");
    CheckSun();
    DkHeapReset();
    return 0;
}
