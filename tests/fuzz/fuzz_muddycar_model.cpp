// Arbitrary car models through the DK3D reader, then the dirty car set up on them as the car
// loader does (the body texture found by name among the model's face groups, the wheels' tread,
// blur and arch faces and their corner groups), its clean copy kept, and a few frames of dirt,
// wheel passes and a restore run on what was found.
//
// The input: a byte of car type (low 4 bits; 0x80 an 8-bit display and the software device),
// then the file.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/common/dk_actor.h"
#include "engine/include/dk_entries.h"
#include "engine/pc/3d/c3d.h"
#include "engine/pc/display/2dinit.h"
#include "game/data/gamedata.h"
#include "game/effects/muddycar.h"
#include "game/race/display.h"
#include "game/race/gameflow.h"
#include "game/race/startup.h"
#include "tests/fuzz/fuzz_display.h"

namespace
{
uint8_t gaGameData[DK_GAME_DATA_SIZE];
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const int nCarType = data[0] & 0x0F;
    if (!fuzz::OpenDisplay(data[0] & 0x80 ? 8 : 16, true))
        __builtin_trap();
    DK_ENTRIES entries{};
    GameData_UseRecordForTests(gaGameData);
    entries.IsRallySchool = GameData_IsRallySchool;
    DkRegisterEntries(&entries);
    DkSetUse3DBitmaps(1);
    DkSetHardwareType(2);
    gDispFrame.nState = 5;
    gNumberOfPlayers = 1;
    // A copy of exactly the file's size, so a read past its end is caught.
    const std::vector<uint8_t> file(data + 1, data + size);

    DK_ACTOR* pWorld = DkCreateWorldActor();
    DK_ACTOR* pBody = DkProcessC3dObject(file.data(), static_cast<uint32_t>(file.size()), DK3D_CAR,
                                         pWorld, FALSE, DK3D_OPT_CAR_LIGHT);
    gaLoadedCar[0] = LoadedCar{};
    gaLoadedCar[0].nCarType = static_cast<int8_t>(nCarType);
    gaLoadedCar[0].paCar = pBody;
    MuddyCar_ResetForTests();
    InitialiseMuddyCar(nCarType, 0);
    MuddyCar_InitDetailNode(0);
    gboMuddyCarInitialised[0] = TRUE;
    StoreCleanCar(0);
    for (int frame = 0; frame < 10; ++frame)
    {
        for (int k = 0; k < 3; ++k)
            for (int c = 0; c < 4; ++c)
                MuddyCar_SetCounterForTests(0, k, c, 1000, 0x10000);
        MuddyCar_CountHit(0, frame & 3, 0x10000);
        for (int w = 0; w < 4; ++w)
            MuddyCar_SetWheelCountsForTests(0, w, frame * 20, frame > 5 ? 0 : frame * 30,
                                            frame == 8);
        MuddyCar_TakeFrame();
        MuddyCar_UpdateAll();
        MuddyCar_UpdateAllWithWheels();
        if (frame == 7)
            MuddyCar_RestoreCleanCar(0);
    }
    MuddyCar_ResetForTests();
    gaLoadedCar[0] = LoadedCar{};
    gboMuddyCarInitialised[0] = FALSE;
    DkSetUse3DBitmaps(0);
    DkKillAllObjects();
    fuzz::CloseDisplay();
    return 0;
}
