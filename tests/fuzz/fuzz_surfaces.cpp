// The stage's surface file (".srf") surveyed from its bytes as the stage loader hands them over,
// and from the file the file layer loads: every total the sum of the surfaces present (each
// once, bytes beyond the table naming none). Then the input's bytes, in pairs as 16-bit ids
// (beyond the table too), are the wheels' surfaces of two cars stepped for a few ticks with
// every particle family taken as loaded: the samples, the spawners, the particles' motion, the
// tyre marks and the frame's copy and drawing list, none of which may read outside its tables.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "engine/common/dk_heap.h"
#include "engine/common/matrixop.h"
#include "engine/include/dk_entries.h"
#include "engine/include/dk_ff.h"
#include "game/data/gamedata.h"
#include "game/effects/effects.h"
#include "game/effects/surface.h"
#include "game/race/loading.h"
#include "game/race/stageinfo.h"
#include "game/vehicle/carmodel.h"
#include "tests/fuzz/fuzz_support.h"

namespace
{

constexpr int32_t ONE = 0x10000;
uint8_t gaGameData[DK_GAME_DATA_SIZE];

void CheckTotals(const uint8_t* data, size_t size)
{
    bool present[NUM_SURFACES] = {};
    for (size_t i = 0; i < size; ++i)
        if (data[i] < NUM_SURFACES)
            present[data[i]] = true;
    for (int v = 0; v < SURFACE_VALUES; ++v)
    {
        int32_t xWant = 0;
        for (int nId = 0; nId < NUM_SURFACES; ++nId)
            if (present[nId])
                xWant += Surface_GetValue(nId, v);
        if (Effects_GetTrackTotal(v) != xWant)
            std::abort();
    }
}

// The ids the input gives the wheels: its 16-bit words in turn.
int16_t Id(const uint8_t* data, size_t size, size_t k)
{
    if (size < 2)
        return 0;
    const size_t at = (2 * k) % (size - 1);
    return static_cast<int16_t>(data[at] | data[at + 1] << 8);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool boReady = []
    {
        fuzz::InitEngineHeaps(16 * 1024 * 1024, 1024 * 1024);
        DkInitialiseTrigTables();
        DK_ENTRIES entries{};
        GameData_UseRecordForTests(gaGameData);
        DkRegisterEntries(&entries);
        return true;
    }();
    (void)boReady;
    static const std::string path = fuzz::DriveCPath("stage.srf");
    fuzz::WriteFile(path, data, size);
    const std::optional<std::vector<uint8_t>> loaded = fuzz::LoadedBytes("c:\\stage.srf");
    if (loaded)
    {
        Effects_SurveyTrackSurfaces(loaded->data(), static_cast<uint32_t>(loaded->size()));
        CheckTotals(loaded->data(), loaded->size());
    }
    Effects_SurveyTrackSurfaces(data, static_cast<uint32_t>(size));
    CheckTotals(data, size);

    // Two cars on the input's surfaces, sliding, every family taken as loaded.
    Effects_ResetForTests();
    for (int f = 0; f < EFFECTS_FAMILIES; ++f)
        Effects_SetFamilyLoadedForTests(f, TRUE);
    gaGameData[GD_STAGE_SELECTION] = static_cast<uint8_t>(size > 0 ? data[0] : 0);
    StageInfo_InitConditions();
    CarModel_ClearAll();
    gnNumMechCars = 2;
    gboDoEffects = TRUE;
    size_t k = 0;
    for (int tick = 0; tick < 16; ++tick)
    {
        for (int c = 0; c < 2; ++c)
        {
            CarBody& b = gaCarBody[c];
            CarMechanics& m = gaCarMechanics[c];
            b.nCarNumber = static_cast<int8_t>(c);
            b.HalfSize = {ONE, ONE / 2, ONE};
            b.OrientRow0 = {ONE, 0, 0};
            b.UpAxis = {0, ONE, 0};
            b.OrientRow2 = {0, 0, ONE};
            b.Position = {tick * ONE / 2, ONE / 2, c * 4 * ONE};
            b.Velocity = {ONE / 2, 0, 0};
            for (int w = 0; w < CAR_WHEELS; ++w)
            {
                b.ContactPoint[w] = {tick * ONE / 2 + (w < 2 ? ONE : -ONE), 0,
                                     c * 4 * ONE + (w & 1 ? ONE : -ONE)};
                b.ContactPoint[w + 4] = b.ContactPoint[w];
                b.ContactPoint[w + 4].y = ONE;
                b.PointNormal[w] = {0, ONE, 0};
                b.WheelOnGround[w] = (Id(data, size, k) & 0x100) == 0 ? 1 : 0;
                m.WheelSurface[w] = Id(data, size, k++);
                m.WheelSlipOut[w] = fuzz::Word(data, size, 4 * (k % 16));
                m.WheelSideSpeed[w] = fuzz::Word(data, size, 4 * ((k + 7) % 16));
            }
        }
        Effects_StepAll();
        Effects_UpdateAll();
        Effects_TakeFrameSnapshot(ONE / 2);
    }
    for (int c = 0; c < 2; ++c)
        for (const EffectParticle& p : gaParticles[c])
            if (p.uKind >= PARTICLE_KINDS)
                std::abort();
    gboDoEffects = FALSE;
    gnNumMechCars = 0;
    Effects_ResetForTests();
    DkHeapReset();
    return 0;
}
