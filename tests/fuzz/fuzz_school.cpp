// A rally-school lesson driven on arbitrary bytes: the lesson chosen by the first byte, trigger
// records numbered as the stage loader numbers them, a reference file read as the lesson's
// set-up reads it, then a script of line passes, clock steps, cone hits, car moves and lesson
// ticks, and the run ended and marked.
//
// Input: byte 0 the school selection (bits 3-4 level, 5-7 task, any value), byte 1 the number
// of 48-byte trigger records that follow, bytes 2-3 the reference file's size (little-endian)
// and its bytes, then the script, one command a byte.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/common/dk_heap.h"
#include "engine/common/matrixop.h"
#include "engine/include/dk_ff.h"
#include "engine/include/dk_trigger.h"
#include "game/data/gamedata.h"
#include "game/data/gameinfo.h"
#include "game/hud/rs_main.h"
#include "game/race/gameflow.h"
#include "game/race/splttime.h"
#include "game/vehicle/carmodel.h"
#include "game/vehicle/gencoll.h"
#include "game/vehicle/knockedover.h"
#include "tests/fuzz/fuzz_support.h"

namespace
{
constexpr int32_t ONE = 0x10000;
std::array<uint8_t, DK_GAME_DATA_SIZE> gaGameData;

int32_t Word(const uint8_t* data, size_t size, size_t at)
{
    return fuzz::Word(data, size, at);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool boReady = []
    {
        fuzz::InitEngineHeaps(4 * 1024 * 1024, 256 * 1024);
        DkInitialiseTrigTables();
        GameData_UseRecordForTests(gaGameData.data());
        return true;
    }();
    (void)boReady;
    gaGameData.fill(0);
    School_ResetForTests();
    StageTimer_ResetAll();
    gaCarBody[0] = CarBody{};
    gaCarMechanics[0] = CarMechanics{};
    gaCarBody[0].OrientRow0 = {ONE, 0, 0};
    gNumberOfPlayers = 1;
    gnNumMovingObjects = 0;
    size_t at = 0;

    const uint8_t uSelection = size > 0 ? data[0] : 0;
    gaGameData[GD_SCHOOL_SELECTION] = uSelection;
    School_SetLessonForTests(uSelection >> 3 & 3, uSelection >> 5 & 7);
    const size_t nRecords = size > 1 ? data[1] : 0;
    at = 2;
    std::vector<TrackTrigger> records(nRecords);
    const size_t nRecordBytes =
        std::min(nRecords * sizeof(TrackTrigger), size - std::min(size, at));
    if (nRecordBytes > 0)
        std::memcpy(records.data(), data + at, nRecordBytes);
    at += nRecordBytes;
    School_NumberLines(records.data(), static_cast<int32_t>(records.size()));

    const size_t nFile = static_cast<uint16_t>(Word(data, size, at));
    at += 2;
    const size_t nFileBytes = std::min(nFile, size - std::min(size, at));
    School_ReadReference(data + std::min(size, at), static_cast<uint32_t>(nFileBytes));
    at += nFileBytes;
    School_StartRun();
    // Any state, the invalid ones too, and the looping marking on any lesson.
    School_SetState(uSelection & 7);
    gboSchoolLooping = (uSelection & 1) != 0 ? TRUE : FALSE;

    for (; at < size; ++at)
    {
        const uint8_t b = data[at];
        switch (b >> 5)
        {
            case 0: // a numbered line
                if (!records.empty())
                    School_PassLine(records[b % records.size()].nParam);
                break;
            case 1: // a line number as it is
                School_PassLine(static_cast<int8_t>(b << 3) >> 3);
                break;
            case 2: // the timer on or off, or the clock on
                if (b & 1)
                    StageTimer_Start(0);
                else if (b & 2)
                    StageTimer_Stop(0);
                else
                    StageTimer_Advance((b & 0x1C) * ONE);
                break;
            case 3: // the car moved, turned and sped up by the next word
            {
                const int32_t n = Word(data, size, at + 1);
                CarBody& body = gaCarBody[0];
                body.Position = {n, n >> 3, FfNeg(n)};
                body.OrientRow0 = {ONE, 0, n >> 12};
                body.Velocity = {n >> 8, 0, n >> 4};
                body.Speed = n;
                gaCarMechanics[0].Gear = static_cast<int8_t>(b & 7);
                at += 4;
                break;
            }
            case 4: // a lesson tick, with or without a hit
                Coll_SetNewHitForTests((b & 1) != 0 ? TRUE : FALSE);
                School_UpdateInGame();
                Coll_SetNewHitForTests(FALSE);
                break;
            case 5: // the completed run's end check
                School_CheckRunEnd();
                break;
            case 6: // a raw line field
                School_PassLine(Word(data, size, at + 1));
                at += 4;
                break;
            default: // the loops counted so far
                School_SetLoopsForTests(b & 7);
                break;
        }
        if (gboSchoolRunEnded)
            break;
    }
    School_StopRecording();
    School_EndRun();
    School_Destroy();
    School_ResetForTests();
    DkHeapReset();
    return 0;
}
