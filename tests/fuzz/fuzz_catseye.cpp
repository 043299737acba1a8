// The stage's cat's eyes (".cat") read from their bytes as the stage loader hands them over,
// each record checked against the input, then the chain walked: player 0's car placed at every
// cat's eye, beside it either way and at a point drawn from the input, each tested as on an
// ordinary stage and on the loop of a super special stage (its offset into the loop drawn from
// the input too), split points taking their times into the field of drivers. The same bytes
// loaded as a file, run forwards and in reverse, the chain checked against the bytes the file
// layer hands over (a DKPR wrapper's data part). The input's last bytes (up to 64, so shorter
// than a whole header too) are also the reference times of every difficulty, beside the chain
// and as its files, at a difficulty drawn from the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "engine/common/destruct.h"
#include "engine/common/dk_heap.h"
#include "engine/common/matrixop.h"
#include "engine/include/dk_entries.h"
#include "engine/include/dk_ff.h"
#include "game/data/gamedata.h"
#include "game/hud/catseye.h"
#include "game/hud/osd.h"
#include "game/race/gameflow.h"
#include "game/vehicle/carmodel.h"
#include "tests/fuzz/fuzz_support.h"

namespace
{

constexpr int32_t ONE = 0x10000;
uint8_t gaGameData[DK_GAME_DATA_SIZE];

int32_t Le32(const uint8_t* p)
{
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 |
                                static_cast<uint32_t>(p[3]) << 24);
}

// The whole records of the bytes, none when there are too many for the chain.
int32_t CountOf(size_t size)
{
    const size_t uWhole = size / 28;
    return uWhole <= 32767 ? static_cast<int32_t>(uWhole) : 0;
}

void Check(const uint8_t* data, size_t size, const CatsEyeRecord* pRecords, int32_t nCount)
{
    if (nCount != CountOf(size) || (nCount > 0) != (pRecords != nullptr))
        std::abort();
    for (int32_t i = 0; i < nCount; ++i)
    {
        const uint8_t* p = data + static_cast<size_t>(i) * 28;
        const CatsEyeRecord& r = pRecords[i];
        if (r.x != Le32(p) || r.z != Le32(p + 8) || r.dirZ != Le32(p + 20) ||
            r.splitFlags != (p[24] != 0 ? 0xFF : 0) || r.noPlace != p[25] ||
            r.order != (p[26] | p[27] << 8))
            std::abort();
    }
}

// The chain of a stage run in reverse: the same cat's eyes from the last to the first.
void CheckReversed(const uint8_t* data, size_t size, const CatsEyeRecord* pRecords, int32_t nCount)
{
    if (nCount != CountOf(size) || (nCount > 0) != (pRecords != nullptr))
        std::abort();
    for (int32_t i = 0; i < nCount; ++i)
    {
        const uint8_t* p = data + static_cast<size_t>(nCount - 1 - i) * 28;
        if (pRecords[i].x != Le32(p) || pRecords[i].z != Le32(p + 8))
            std::abort();
    }
}

void Test(const DK_VECTOR& at)
{
    gaCarBody[0].Position = at;
    CatsEye_UpdateCar(0);
    CatsEye_UpdateCarLoop(0);
    if (gaCatsEyeHead[0] < 0 || gaCatsEyeHead[0] > gnNumCatsEyes)
        std::abort();
}

void Walk(const uint8_t* data, size_t size)
{
    CatsEye_ResetState();
    gaNearestCheckpoint[0] = fuzz::Word(data, size, 0);
    for (int32_t i = 0; i < gnNumCatsEyes && i < 64; ++i)
    {
        const CatsEyeRecord& r = gpCatsEyes[i];
        const DK_VECTOR p{r.x, r.y, r.z};
        Test(p);
        for (int32_t side : {ONE, -ONE})
            Test({FfAdd(p.x, FfMul(r.dirX, side)), p.y, FfAdd(p.z, FfMul(r.dirZ, side))});
    }
    Test({fuzz::Word(data, size, 4), fuzz::Word(data, size, 8), fuzz::Word(data, size, 12)});
    // The chain walked back down: backward passes and the wrong way.
    for (int32_t i = gnNumCatsEyes < 64 ? gnNumCatsEyes - 1 : 63; i >= 0; --i)
    {
        const CatsEyeRecord& r = gpCatsEyes[i];
        Test({FfSub(r.x, r.dirX), r.y, FfSub(r.z, r.dirZ)});
    }
    Osd_FindNearestCheckpoint(0);
    gaCarBody[0].NeedsRescue = 1;
    gaStartHold[0] = START_HOLD_TICKS;
    CatsEye_PlaceCar(0);
    gaCarBody[0].NeedsRescue = 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Set up on the first input, so that the replay test drives the target as libFuzzer does.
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
    // Each input starts on a stage run forwards.
    gaGameData[OPTION_REVERSE_DIRECTION.nByte] = 0;
    static const std::string path = fuzz::DriveCPath("stage.cat");
    fuzz::WriteFile(path, data, size);
    const std::optional<std::vector<uint8_t>> loaded = fuzz::LoadedBytes("c:\\stage.cat");

    int32_t nCount = -1;
    CatsEyeRecord* pRecords = CatsEye_ReadChain(data, static_cast<uint32_t>(size), &nCount);
    Check(data, size, pRecords, nCount);
    gpCatsEyes = pRecords;
    gnNumCatsEyes = nCount;
    Walk(data, size);

    // The reference times: the input's tail, at the difficulty its first byte draws.
    const size_t uTimes = size < 64 ? size : 64;
    const uint8_t* pTimes = data + (size - uTimes);
    gaGameData[GD_LANGUAGE] = static_cast<uint8_t>(size > 0 ? (data[0] & 3) << 3 : 0);
    const uint8_t* const apTimes[CATSEYE_DIFFICULTIES] = {pTimes, pTimes, pTimes};
    const uint32_t auTimes[CATSEYE_DIFFICULTIES] = {static_cast<uint32_t>(uTimes),
                                                    static_cast<uint32_t>(uTimes),
                                                    static_cast<uint32_t>(uTimes)};
    {
        const int nMark = gnNumDestructors;
        CatsEye_SetUp(data, static_cast<uint32_t>(size), apTimes, auTimes);
        Check(data, size, gpCatsEyes, gnNumCatsEyes);
        Walk(data, size);
        DkCallDestructors(nMark);
    }
    for (const char* pszName : {"stagen.cjp", "stagei.cjp", "stagee.cjp"})
        fuzz::WriteFile(fuzz::DriveCPath(pszName), pTimes, uTimes);

    // As the stage's file, the stage run either way: in reverse the chain runs from its end.
    for (int reverse = 0; reverse < 2; ++reverse)
    {
        gaGameData[OPTION_REVERSE_DIRECTION.nByte] =
            static_cast<uint8_t>(reverse << OPTION_REVERSE_DIRECTION.nBit);
        const int nMark = gnNumDestructors;
        char szPath[] = "c:\\stage.cat\0";
        CatsEye_Load(szPath);
        if (loaded && !reverse)
            Check(loaded->data(), loaded->size(), gpCatsEyes, gnNumCatsEyes);
        if (loaded && reverse)
            CheckReversed(loaded->data(), loaded->size(), gpCatsEyes, gnNumCatsEyes);
        Walk(data, size);
        DkCallDestructors(nMark);
        if (gpCatsEyes != nullptr || gnNumCatsEyes != 0)
            std::abort();
    }
    gpCatsEyes = nullptr;
    gnNumCatsEyes = 0;
    DkHeapReset();
    return 0;
}
