/*
 * Moves the player's choices between the configuration record and the game data around each game.
 * CopyFrontendDataToGameData runs before a game: it clears the record's per-game bytes, then
 * copies the options and controls, and outside the attract demo also the players, country word,
 * network block and game type. It then picks the option bits through DkSetGameOptionBits and sets
 * the three mixer percentages. CopyGameDataToFrontendData runs afterwards: it copies the options,
 * players, entry code and progress back, merges the unlock bits the game earned, and clears the
 * demo and school flags.
 */
#include "game/data/handover.h"

#include <cstring>
#include <ctime>

#include "engine/common/dk_rand.h"
#include "engine/pc/core/dk_debug.h"
#include "engine/pc/display/2dinit.h"
#include "game/data/soundvol.h"

// Masks over the six option-bit bytes; DkSetGameOptionBits clears or copies each group as a whole.
const uint8_t gaOptionGroupA[6] = {0x00, 0x40, 0x17, 0x9F, 0x00, 0x00};
const uint8_t gaOptionGroupB[6] = {0x01, 0x80, 0xE8, 0x60, 0x03, 0x00};
const uint8_t gaOptionGroupC[6] = {0x00, 0x00, 0x00, 0x00, 0xFC, 0x0B};
const uint8_t gaOptionGroupD[6] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x04};

namespace
{

// The unlock bits a game hands back, merged into the record (bytes 43 to 48): they are never
// taken away.
constexpr uint8_t kUnlocksBack[6] = {0x01, 0xC0, 0xFF, 0xFF, 0xFF, 0x0B};
// The controls part of a player record: bytes 16 to 99.
constexpr size_t kControlsOffset = offsetof(PlayerInfo, uControllerOptions);
constexpr size_t kControlsSize = 84;

// Clears in pBits every bit that is set in the group.
void ClearGroup(uint8_t* pBits, const uint8_t* pGroup)
{
    for (int i = 0; i < 6; ++i)
        pBits[i] &= static_cast<uint8_t>(~pGroup[i]);
}

// Takes the group's bits from pFrom and leaves the bits outside the group as they are.
void CopyGroup(uint8_t* pBits, const uint8_t* pFrom, const uint8_t* pGroup)
{
    for (int i = 0; i < 6; ++i)
        pBits[i] = static_cast<uint8_t>((pBits[i] & ~pGroup[i]) | (pFrom[i] & pGroup[i]));
}

// Replaces the bits of uMask in uTo with those of uFrom.
void CopyBits(uint8_t& uTo, uint8_t uFrom, uint8_t uMask)
{
    uTo = static_cast<uint8_t>((uTo & ~uMask) | (uFrom & uMask));
}

} // namespace

// Writes through gpGame_Data rather than a parameter, so the caller must have bound the game data
// first.
void DkSetGameOptionBits(BOOL boDemo, BOOL boSchool, BOOL boSuperSpecial, int nMode)
{
    uint8_t* pBits = gpGame_Data->aOptionBits;
    const uint8_t* pUnlocks = pGameInfo->aUnlockBits;
    if (boDemo || boSchool)
    {
        ClearGroup(pBits, gaOptionGroupA);
        ClearGroup(pBits, gaOptionGroupB);
        ClearGroup(pBits, gaOptionGroupC);
        // In the demo and the school, only bits 0x0C of byte 5 come from the record. Group D is
        // left as it was.
        CopyBits(pBits[5], pUnlocks[5], 0x0C);
    }
    else if (nMode == 0 || (boSuperSpecial && nMode != 2))
    {
        ClearGroup(pBits, gaOptionGroupA);
        ClearGroup(pBits, gaOptionGroupC);
        ClearGroup(pBits, gaOptionGroupD);
        CopyGroup(pBits, pUnlocks, gaOptionGroupB);
    }
    else
    {
        // Any other mode copies groups A, B and C from the record and leaves group D unchanged.
        CopyGroup(pBits, pUnlocks, gaOptionGroupA);
        CopyGroup(pBits, pUnlocks, gaOptionGroupB);
        CopyGroup(pBits, pUnlocks, gaOptionGroupC);
    }
}

void CopyFrontendDataToGameData(GAME_INFO* pInfo, GameData* pData)
{
    DkSetDisplayDevice(pInfo->Options.uDisplayDevice);
    DkLog("CopyFrontendDataToGameData Start");
    const PlayerInfo& remote = pInfo->Network.aRemote[0];
    char szRemote[PLAYER_NAME_SIZE];
    std::memcpy(szRemote, remote.szName, sizeof szRemote);
    szRemote[PLAYER_NAME_SIZE - 1] = '\0';
    DkLog(DkFormatString("pl0 (%s) alive: %d", szRemote,
                         static_cast<int>(GameInfo_Get32(remote.aInGame))));

    // Clears bits 6 and 7 of the language byte, the per-game flags, before the options are copied,
    // so both records start the game without them.
    pInfo->Options.uLanguage &= 0x3F;
    pInfo->Options.uRecordsSet = 0;
    std::memset(pInfo->Options.aCode, 0, sizeof pInfo->Options.aCode);

    const bool boDemo = (pInfo->uSessionFlags & 1) != 0;
    pData->uSessionFlags = pInfo->uSessionFlags;
    pData->Options = pInfo->Options;
    for (int p = 0; p < LOCAL_PLAYERS; ++p)
        std::memcpy(reinterpret_cast<uint8_t*>(&pData->aPlayers[p]) + kControlsOffset,
                    reinterpret_cast<const uint8_t*>(&pInfo->aPlayers[p]) + kControlsOffset,
                    kControlsSize);
    // The school flag is bit 5 of uPlayers. No super special stage is passed at this point.
    DkSetGameOptionBits(boDemo ? TRUE : FALSE, (pInfo->uPlayers & 0x20) ? TRUE : FALSE, FALSE,
                        pInfo->uMode & 3);
    std::memcpy(pData->aEntryCode, pInfo->aEntryCode, sizeof pData->aEntryCode);
    pData->uProgress = pInfo->uProgress;
    // These two masks come straight from the record after the group choice, so they override
    // whatever DkSetGameOptionBits decided for those bits.
    CopyBits(pData->aOptionBits[0], pInfo->aUnlockBits[0], 0x0E);
    CopyBits(pData->aOptionBits[1], pInfo->aUnlockBits[1], 0x3F);

    if (!boDemo)
    {
        // Outside the demo, the whole player records replace the controls-only copy made above.
        std::memcpy(pData->aPlayers, pInfo->aPlayers, sizeof pData->aPlayers);
        const int nCountry = pInfo->uSelection & 0x0F;
        // The country nibble can name more countries than there are words.
        if (nCountry < COUNTRY_WORDS)
            std::memcpy(pData->aCountryWord, pInfo->aCountryWords[nCountry],
                        sizeof pData->aCountryWord);
        else
            std::memset(pData->aCountryWord, 0, sizeof pData->aCountryWord);
        pData->Network = pInfo->Network;
        // The game type is built from the record. For example, uMode 1 and uPlayers 0x12 give 1 |
        // (2 << 2) | 0x20 = 0x29.
        uint8_t uType = pData->uGameType & 0x80;
        uType |= pInfo->uMode & 0x03;
        uType |= static_cast<uint8_t>((pInfo->uPlayers & 0x07) << 2);
        if (pInfo->uPlayers & 0x10)
            uType |= 0x20;
        if (pInfo->uPlayers & 0x08)
            uType |= 0x40;
        pData->uGameType = uType;
        pData->uSelection = pInfo->uSelection;
        // Only a real game reseeds the random numbers from the clock.
        DkSRand(static_cast<unsigned int>(std::time(nullptr)));
    }
    pData->uGameType &= 0x7F;
    // Keeps the top two bits of the stage counters and zeroes the other six.
    pData->uStageCounters &= 0xC0;

    // A level of 0-5 becomes a percentage of 0-100. For example, level 3 gives 60.
    SoundMix_SetEffectsPercent((pData->Options.uEffectsVolume & 0x7F) * 20);
    SoundMix_SetCarPercent((pData->Options.uCarVolume & 0x7F) * 20);
    SoundMix_SetMusicPercent((pData->Options.uMusicVolume & 0x7F) * 20);
    DkLog("CopyFrontendDataToGameData End");
}

void CopyGameDataToFrontendData(const GameData* pData, GAME_INFO* pInfo)
{
    pInfo->Options = pData->Options;
    std::memcpy(pInfo->aPlayers, pData->aPlayers, sizeof pInfo->aPlayers);
    // An OR merge, so an unlock the record already holds is never cleared here.
    for (int i = 0; i < 6; ++i)
        pInfo->aUnlockBits[i] |= pData->aOptionBits[i] & kUnlocksBack[i];
    std::memcpy(pInfo->aEntryCode, pData->aEntryCode, sizeof pInfo->aEntryCode);
    pInfo->uProgress = pData->uProgress;
    // Unlike the merge above, these bits are copied exactly, so they can be turned off as well as
    // on.
    CopyBits(pInfo->aUnlockBits[0], pData->aOptionBits[0], 0x0E);
    CopyBits(pInfo->aUnlockBits[1], pData->aOptionBits[1], 0x3F);
    // Clears the demo and school flags, so the next hand-over is a normal game unless the menus
    // set them again.
    pInfo->uSessionFlags &= ~1u;
    pInfo->uPlayers &= ~0x20u;
}
