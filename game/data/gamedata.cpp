/*
 * Reads and writes the game data record that gpGame_Data points at, as byte offsets over its
 * image, with every byte access bounded to DK_GAME_DATA_SIZE, so an offset outside reads 0 and
 * writes nothing. Option bits, the school lesson, difficulty, mode and player records are decoded
 * from these bytes. Player lookups clamp a bad number to the first record for reading and return
 * NULL for writing. A second layer holds the next stage's bytes apart from the record until
 * GameData_TakeNextStage copies them in, and GameData_RegisterEntries hands two of the readers to
 * the engine.
 */
#include "game/data/gamedata.h"

#include <array>
#include <bitset>
#include <cstring>

#include "engine/include/dk_entries.h"

namespace
{

constexpr int kFirstLocalPlayer = GD_LOCAL_PLAYERS;
constexpr int kFirstRemotePlayer = GD_REMOTE_PLAYERS;
// Within a player record.
constexpr int kSetupPairs = PI_SETUP_PAIRS;
constexpr int kCarTypeByte = PI_CAR_TYPE;
constexpr int kGearboxBit = 4;
constexpr int kInGameWord = PI_IN_GAME;
constexpr int kSchoolByte = GD_SCHOOL_SELECTION;

// The next stage's bytes and which of them are kept.
std::array<uint8_t, DK_GAME_DATA_SIZE> gaNextStage{};
// One bit per record byte, set once GameData_SetNextStageByte has stored that byte in gaNextStage;
// Take and Drop clear every bit, and a byte set twice keeps only its last value.
std::bitset<DK_GAME_DATA_SIZE> gNextStageKept;

bool InRecord(int nOffset)
{
    return nOffset >= 0 && nOffset < DK_GAME_DATA_SIZE;
}

} // namespace

const uint8_t* GameData_Bytes(void)
{
    return reinterpret_cast<const uint8_t*>(gpGame_Data);
}

uint8_t GameData_GetByte(int nOffset)
{
    if (!InRecord(nOffset))
        return 0;
    return GameData_Bytes()[nOffset];
}

// Builds the word from four single-byte reads, low byte first: bytes 01 02 03 04 give 0x04030201,
// and a word running past the record's end reads its outside bytes as 0.
uint32_t GameData_GetWord(int nOffset)
{
    uint32_t uWord = 0;
    for (int i = 0; i < 4; ++i)
        uWord |= static_cast<uint32_t>(GameData_GetByte(nOffset + i)) << (8 * i);
    return uWord;
}

void GameData_SetByte(int nOffset, uint8_t uValue)
{
    if (InRecord(nOffset))
        reinterpret_cast<uint8_t*>(gpGame_Data)[nOffset] = uValue;
}

void GameData_SetNextStageByte(int nOffset, uint8_t uValue)
{
    if (!InRecord(nOffset))
        return;
    gaNextStage[nOffset] = uValue;
    gNextStageKept.set(nOffset);
}

// A byte with no kept value falls back to the record's own byte, so the caller sees what the next
// stage will hold either way.
uint8_t GameData_GetNextStageByte(int nOffset)
{
    if (InRecord(nOffset) && gNextStageKept.test(nOffset))
        return gaNextStage[nOffset];
    return GameData_GetByte(nOffset);
}

BOOL GameData_HasNextStage(void)
{
    return gNextStageKept.any() ? TRUE : FALSE;
}

// Copies only the marked bytes and leaves the rest of the record as it is, then forgets them, so
// GameData_HasNextStage reads FALSE until a new byte is set.
void GameData_TakeNextStage(void)
{
    for (int n = 0; n < DK_GAME_DATA_SIZE; ++n)
        if (gNextStageKept.test(n))
            GameData_SetByte(n, gaNextStage[n]);
    gNextStageKept.reset();
}

void GameData_DropNextStage(void)
{
    gNextStageKept.reset();
}

BOOL GameData_IsOptionSet(GameOption option)
{
    return (GameData_GetByte(option.nByte) >> option.nBit) & 1 ? TRUE : FALSE;
}

// For a school byte of 0xB9 the group is (0xB9 >> 3) & 3 = 3, and GameData_GetSchoolTask gives
// (0xB9 >> 5) & 7 = 5.
int GameData_GetSchoolGroup(void)
{
    return (GameData_GetByte(kSchoolByte) >> 3) & 3;
}

int GameData_GetSchoolTask(void)
{
    return (GameData_GetByte(kSchoolByte) >> 5) & 7;
}

const uint8_t* GameData_GetPlayerInfo(int nCarNumber)
{
    // A car number outside 0..1 reads player 0's record; car 1's record starts at byte 44 + 156 =
    // 200.
    const int nPlayer = nCarNumber >= 0 && nCarNumber < GAME_DATA_LOCAL_PLAYERS ? nCarNumber : 0;
    return GameData_Bytes() + kFirstLocalPlayer + nPlayer * GAME_DATA_PLAYER_SIZE;
}

void GameData_CopyPlayerName(const uint8_t* pInfo, char (&szOut)[PLAYER_NAME_SIZE + 1])
{
    szOut[0] = '\0';
    if (pInfo == nullptr)
        return;
    // Copies the whole field, then overwrites the byte after it, so a name that fills all
    // PLAYER_NAME_SIZE bytes still ends.
    std::memcpy(szOut, pInfo + PI_NAME, PLAYER_NAME_SIZE);
    szOut[PLAYER_NAME_SIZE] = '\0';
}

uint8_t* GameData_GetPlayerInfoForWrite(int nPlayer)
{
    if (nPlayer < 0 || nPlayer >= GAME_DATA_LOCAL_PLAYERS)
        return nullptr;
    return reinterpret_cast<uint8_t*>(&gpGame_Data->aPlayers[nPlayer]);
}

EntrantRecord* GameData_GetEntrantForWrite(int nEntrant)
{
    // Unlike the other writers, this one also returns NULL while gpGame_Data is unset.
    if (gpGame_Data == nullptr || nEntrant < 0 || nEntrant >= GAME_ENTRANTS)
        return nullptr;
    return &gpGame_Data->aEntrants[nEntrant];
}

const EntrantRecord* GameData_GetEntrant(int nEntrant)
{
    return GameData_GetEntrantForWrite(nEntrant);
}

int GameData_GetSetupChoice(int nCarNumber, int nItem)
{
    // Items outside SETUP_TYRES..SETUP_GEAR_RATIO read 0; item n's choice sits at 100 + 2n + 1 of
    // the player record, so item 2 reads byte 105.
    if (nItem < SETUP_TYRES || nItem > SETUP_GEAR_RATIO)
        return 0;
    // Each item is a pair: the cost, then the choice in bits 0-2.
    return GameData_GetPlayerInfo(nCarNumber)[kSetupPairs + 2 * nItem + 1] & 7;
}

BOOL GameData_GetGearboxBit(int nCarNumber)
{
    return (GameData_GetPlayerInfo(nCarNumber)[kCarTypeByte] >> kGearboxBit) & 1 ? TRUE : FALSE;
}

const uint8_t* GameData_GetRemotePlayer(int nSlot)
{
    // A bad slot reads slot 0; slot 3's record starts at 628 + 3 x 156 = 1096.
    const int nValid = nSlot >= 0 && nSlot < GAME_DATA_REMOTE_PLAYERS ? nSlot : 0;
    return GameData_Bytes() + kFirstRemotePlayer + nValid * GAME_DATA_PLAYER_SIZE;
}

uint8_t* GameData_GetRemotePlayerForWrite(int nSlot)
{
    if (nSlot < 0 || nSlot >= GAME_DATA_REMOTE_PLAYERS)
        return nullptr;
    return reinterpret_cast<uint8_t*>(&gpGame_Data->Network.aRemote[nSlot]);
}

BOOL GameData_IsRemotePlayerActive(int nSlot)
{
    if (nSlot < 0 || nSlot >= GAME_DATA_REMOTE_PLAYERS)
        return FALSE;
    // Slot 0's in-game word spans bytes 628 + 144 = 772 to 775, and any non-zero value counts as
    // taking part.
    return GameData_GetWord(kFirstRemotePlayer + nSlot * GAME_DATA_PLAYER_SIZE + kInGameWord) != 0
               ? TRUE
               : FALSE;
}

BOOL GameData_IsRallySchool(void)
{
    return gboRallySchool != 0 ? TRUE : FALSE;
}

BOOL GameData_IsAttractDemo(void)
{
    return (GameData_GetByte(GD_SESSION_FLAGS) & 1) != 0 ? TRUE : FALSE;
}

int GameData_GetDifficulty(void)
{
    return (GameData_GetByte(GD_LANGUAGE) >> 3) & 3;
}

int GameData_GetGameMode(void)
{
    return GameData_GetByte(GD_GAME_TYPE) & 3;
}

int GameData_GetGameType(void)
{
    // Read from the record's uGameType field directly, not through the bounded byte readers, so
    // gpGame_Data must be set.
    return (gpGame_Data->uGameType >> 2) & 7;
}

void GameData_RegisterEntries(void)
{
    // Value-initialised, so every member of DK_ENTRIES not assigned below is zero.
    DK_ENTRIES entries{};
    entries.GetGameType = GameData_GetGameType;
    entries.IsRallySchool = GameData_IsRallySchool;
    DkRegisterEntries(&entries);
}
