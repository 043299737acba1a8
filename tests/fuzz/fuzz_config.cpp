// The configuration file loaded over the settings record from its bytes. A file of the record's
// size is taken whatever it holds: afterwards every setting the program indexes with is in
// range (a second check changes nothing), the names are terminated and the network block is
// empty. Any other file leaves the record as it was, bar the hardware type. The record is then
// handed to the game and back, and its stage selection and controls used as the front end uses
// them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/common/dk_heap.h"
#include "engine/pc/core/dk_file.h"
#include "engine/pc/input/dk_input.h"
#include "game/data/config.h"
#include "game/data/gameinfo.h"
#include "game/data/handover.h"
#include "tests/fuzz/fuzz_support.h"

namespace
{

void Require(bool boHolds)
{
    if (!boHolds)
        std::abort();
}

bool Terminated(const char* pszText, size_t uSize)
{
    return std::memchr(pszText, 0, uSize) != nullptr;
}

void CheckTaken(const GAME_INFO& info)
{
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&info);
    for (int i = 388; i < 1492; ++i)
        Require(b[i] == 0);
    for (const PlayerInfo& player : info.aPlayers)
    {
        Require(Terminated(player.szName, sizeof player.szName));
        Require(Terminated(player.szInitials, sizeof player.szInitials));
    }
    for (const auto& table : info.aChampionship)
        for (const ChampionshipRecord& entry : table)
            Require(Terminated(entry.szHolder, sizeof entry.szHolder));
    for (const auto& table : info.aRally)
        for (const RallyRecord& entry : table)
            Require(Terminated(entry.szHolder, sizeof entry.szHolder));
    for (const auto& country : info.aStages)
        for (const StageRecord& entry : country)
            Require(Terminated(entry.szHolder, sizeof entry.szHolder));
    for (const StageRecord& entry : info.aSecretStages)
        Require(Terminated(entry.szHolder, sizeof entry.szHolder));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool boReady = []
    {
        fuzz::InitEngineHeaps(4 * 1024 * 1024, 1024 * 1024);
        std::filesystem::create_directories(fuzz::DriveCPath("dezor/save"));
        DkSetHardDrivePath("c:\\dezor");
        return true;
    }();
    (void)boReady;
    static const std::string path = fuzz::DriveCPath("dezor/save/diVevov.cfg");
    fuzz::WriteFile(path, data, size);
    const std::optional<std::vector<uint8_t>> loaded =
        fuzz::LoadedBytes("c:\\dezor\\save\\diVevov.cfg");

    GameInfo_ResetForTests();
    for (DK_CONTROLLER& c : gaControllers)
        c = DK_CONTROLLER{};
    GameInfo_LoadConfig();
    const uint8_t* b = reinterpret_cast<const uint8_t*>(pGameInfo);
    if (loaded && loaded->size() == GAME_INFO_SIZE)
    {
        CheckTaken(*pGameInfo);
        Require(GameInfo_CheckFields(pGameInfo) == 0);
    }
    else if (loaded)
    {
        for (int i = 0; i < GAME_INFO_SIZE; ++i)
            Require(i == 18 || b[i] == 0);
    }

    CopyFrontendDataToGameData(pGameInfo, gpGame_Data);
    const int nCountry = pGameInfo->uSelection & 0x0F;
    const int nStage = pGameInfo->uSelection >> 4;
    if (loaded && loaded->size() == GAME_INFO_SIZE)
        Require(Records_GetStageEntry(nCountry, nStage) != nullptr);
    Frontend_GetStageName(nCountry, nStage);
    Controls_EnsureKeyboardDefaults();
    CopyGameDataToFrontendData(gpGame_Data, pGameInfo);
    DkHeapReset();
    return 0;
}
