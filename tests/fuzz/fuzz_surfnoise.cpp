// The stage's surface file (".srf") loaded by the tyres' noise from a stage path, whatever its
// bytes: only sound surfaces are marked used, the stage is wet exactly when a wet id is in the
// file, and every wave number names a file the loader asked for. Then the input's bytes, in
// pairs as 16-bit ids (beyond the table too), are the wheels' surfaces, slips and airborne bytes
// for a few ticks in each view class, none of which may read outside the tables or write the car.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/common/destruct.h"
#include "engine/common/dk_heap.h"
#include "engine/include/dk_entries.h"
#include "game/data/gamedata.h"
#include "game/effects/wchhhh.h"
#include "game/race/gameflow.h"
#include "game/vehicle/carmodel.h"
#include "tests/fuzz/fuzz_support.h"

namespace
{

uint8_t gaGameData[DK_GAME_DATA_SIZE];

int16_t Id(const uint8_t* data, size_t size, size_t k)
{
    if (size < 2)
        return 0;
    const size_t at = (2 * k) % (size - 1);
    return static_cast<int16_t>(data[at] | data[at + 1] << 8);
}

void Check(const uint8_t* data, size_t size)
{
    const SurfaceNoiseState& st = *SurfaceNoise_GetStateForTests();
    bool present[SURFNOISE_SURFACES] = {};
    bool wet = false;
    for (size_t i = 0; i < size; ++i)
        if (data[i] < SURFNOISE_SURFACES)
        {
            present[SurfaceNoise_Row(data[i]).nSoundSurface] = true;
            wet = wet || SurfaceNoise_IsWetSurface(data[i]);
        }
    if ((st.boStageWet != FALSE) != wet)
        std::abort();
    int nFiles = 0;
    for (int s = 0; s < SURFNOISE_SURFACES; ++s)
    {
        if ((st.aboUsed[s] != FALSE) != present[s])
            std::abort();
        if (st.aboUsed[s])
            for (int k = 0; k < 4; ++k)
                nFiles += SurfaceNoise_Row(s).anCount[k];
    }
    for (int k = 0; k < 4; ++k)
        for (int s = 0; s < SURFNOISE_SURFACES; ++s)
            for (int i = 0; i < SURFNOISE_MAX_SAMPLES; ++i)
            {
                const int w = SurfaceNoise_GetWaveForTests(k, s, i);
                if (w != SURFNOISE_NO_WAVE && w >= nFiles)
                    std::abort();
            }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool boReady = []
    {
        fuzz::InitEngineHeaps(16 * 1024 * 1024, 1024 * 1024);
        DK_ENTRIES entries{};
        GameData_UseRecordForTests(gaGameData);
        DkRegisterEntries(&entries);
        return true;
    }();
    (void)boReady;
    static const std::string path = fuzz::DriveCPath("stage.srf");
    fuzz::WriteFile(path, data, size);
    // Each input a phase of its own, as each stage is the game's: the heap gives nothing back
    // before a reset, so an earlier input's loads would leave a later one without room.
    DkHeapReset();
    DkTempHeapReset();
    SurfaceNoise_ResetForTests();
    const int nMark = gnNumDestructors;
    SurfaceNoise_Load("c:\\stage.hpc");
    Check(data, size);

    gNumberOfPlayers = 1;
    CarModel_ClearAll();
    size_t k = 0;
    for (int nType : {3, 5, 7})
    {
        SurfaceNoise_OnViewChange(0, nType);
        for (int tick = 0; tick < 6; ++tick)
        {
            CarBody& b = gaCarBody[0];
            CarMechanics& m = gaCarMechanics[0];
            b.Speed = fuzz::Word(data, size, 4 * (k % 16));
            for (int w = 0; w < CAR_WHEELS; ++w)
            {
                const int16_t id = Id(data, size, k++);
                m.WheelSurface[w] = id;
                b.PointOffGround[w] = static_cast<uint8_t>(id >> 15 & 1);
                m.WheelSlipOut[w] = fuzz::Word(data, size, 4 * (k % 16));
                m.WheelSideSpeed[w] = fuzz::Word(data, size, 4 * ((k + 7) % 16));
            }
            int16_t before[CAR_POINTS];
            std::memcpy(before, m.WheelSurface, sizeof before);
            SurfaceNoise_Update();
            (void)WetStuff();
            if (std::memcmp(before, m.WheelSurface, sizeof before) != 0)
                std::abort();
        }
    }
    SurfaceNoise_StopAll();
    DkCallDestructors(nMark);
    SurfaceNoise_ResetForTests();
    return 0;
}
