#include "game/hud/hiscore.h"

#include <cstdio>
#include <string>

#include "engine/include/dk_services.h"
#include "game/data/gamedata.h"
#include "game/hud/endstage.h"
#include "game/hud/rivals.h"

namespace
{

// The three key tables. The first is read up to byte 10, past its nine letters into its zeros.
constexpr uint8_t kKey1[16] = {'h', 'u', 'n', '7', 'y', 'l', 'o', '4', 'p'};
constexpr uint8_t kKey2[10] = {'+', '.', ';', '{', '~', ')', '<', '|', '?', 'R'};
constexpr uint8_t kKey3[10] = {'^', '~', '?', 'R', 'F', 'V', '#', 'T', 'G', 'B'};

// The datum and the extra byte start as this fill; the fields are written over it.
constexpr uint32_t kFill = 0x5A5A5A5Au;
constexpr uint8_t kFillByte = 0x5A;

// The game data bits a code reads.
constexpr int kLastBonusRallyBit = 6; // of the game type byte

bool gboRecording = false;
std::vector<HiScoreCall> gCalls;
std::string gTestCode;

// A field of nBits bits at nShift written over the datum, the value cut to its width.
void PutField(uint32_t& uDatum, int nShift, int nBits, uint32_t uValue)
{
    const uint32_t uMask = ((1u << nBits) - 1u) << nShift;
    uDatum = (uDatum & ~uMask) | ((uValue << nShift) & uMask);
}

// The rally wins of the player's entrant; 0 for a player or entry outside the field.
uint32_t PlayerWins(int nPlayer)
{
    if (nPlayer < 0 || nPlayer >= 2)
        return 0;
    // The wins field is signed; its low 4 bits go in.
    const EntrantRecord* pEntrant = GameData_GetEntrant(gaPlayerEntry[nPlayer]);
    return pEntrant != nullptr ? static_cast<uint8_t>(pEntrant->nWins) : 0;
}

void LogDatum(uint32_t uDatum, uint8_t uExtra)
{
    DkLog(DkFormatString("data = %08X, extra = %02X", uDatum, uExtra));
}

} // namespace

void GenerateHiScoreString(int nKind, int nPlayer, uint32_t uValue, HiScoreCode* pOut, int32_t nKey)
{
    if (pOut == nullptr)
        return;
    if ((GameData_GetByte(GD_GAME_TYPE) >> kLastBonusRallyBit) & 1)
    {
        std::snprintf(pOut->sz, sizeof pOut->sz, " ");
        return;
    }
    const uint32_t uRandom = static_cast<uint32_t>(EndStage_GetHiScoreRandom()) & 0x3F;
    uint32_t uDatum = kFill;
    uint8_t uExtra = static_cast<uint8_t>((kFillByte & 3) | uRandom << 2);

    const uint8_t uSelection = GameData_GetByte(GD_STAGE_SELECTION);
    const uint32_t uRally = uSelection & 0x0F;
    const uint32_t uStage = uSelection >> 4;
    const uint8_t uCarByte = GameData_GetPlayerInfo(nPlayer)[PI_CAR_TYPE];
    const uint32_t uCar = uCarByte & 0x0F;
    const uint32_t uGearbox = (uCarByte >> 4) & 1;
    const uint32_t uMinutes = uValue / 6000;
    const uint32_t uSeconds = uValue / 100 % 60;
    const uint32_t uHundredths = uValue % 100;
    uint32_t uType;
    switch (nKind)
    {
        case HISCORE_STAGE:
            uType = HISCORE_TYPE_STAGE;
            PutField(uDatum, 0, 6, uMinutes);
            PutField(uDatum, 6, 3, uRally);
            PutField(uDatum, 9, 3, uStage);
            PutField(uDatum, 12, 4, uCar);
            PutField(uDatum, 16, 6, uSeconds);
            PutField(uDatum, 22, 7, uHundredths);
            PutField(uDatum, 29, 1, uGearbox);
            break;
        case HISCORE_RALLY:
            uType = HISCORE_TYPE_RALLY;
            PutField(uDatum, 0, 6, uMinutes);
            PutField(uDatum, 6, 3, uRally);
            PutField(uDatum, 9, 4, uCar);
            PutField(uDatum, 13, 1, uGearbox);
            PutField(uDatum, 14, 6, uSeconds);
            PutField(uDatum, 20, 7, uHundredths);
            break;
        case HISCORE_POINTS:
            uType = HISCORE_TYPE_POINTS;
            PutField(uDatum, 0, 4, uCar);
            PutField(uDatum, 4, 1, uGearbox);
            PutField(uDatum, 5, 4, PlayerWins(nPlayer));
            PutField(uDatum, 9, 7, uValue);
            PutField(uDatum, 16, 2, static_cast<uint32_t>(GameData_GetDifficulty()));
            break;
        default:
            DkLog("ERROR - invalid switch case - GenerateHiScoreString()");
            return;
    }
    uExtra = static_cast<uint8_t>((uExtra & ~3u) | uType);
    DkLog(DkFormatString("nType = %d", static_cast<int>(uType)));
    DkLog(DkFormatString("nRandom = %d", static_cast<int>(uRandom)));
    LogDatum(uDatum, uExtra);

    // The salt over every byte of the datum as well.
    const uint32_t uSalt = uRandom * 2;
    uDatum ^= uSalt | uSalt << 8 | uSalt << 16 | uSalt << 24;
    HiScore_MakeCode(nKey, &uDatum, &uExtra, pOut);
}

void HiScore_MakeCode(int32_t nKey, const uint32_t* puDatum, const uint8_t* puExtra,
                      HiScoreCode* pOut)
{
    if (puDatum == nullptr || puExtra == nullptr || pOut == nullptr)
        return;
    if (gboRecording)
    {
        gCalls.push_back(HiScoreCall{nKey, *puDatum, *puExtra});
        std::snprintf(pOut->sz, sizeof pOut->sz, "%s", gTestCode.c_str());
        return;
    }
    LogDatum(*puDatum, *puExtra);
    uint32_t uDatum = 0;
    for (int i = 0; i < 4; ++i)
    {
        const uint8_t uKey1 = kKey1[10 - i];
        const uint32_t uByte =
            ((*puDatum >> (8 * i)) + kKey1[i] + kKey2[i] + kKey3[i] + uKey1 + uKey1 + uKey1) & 0xFF;
        uDatum |= uByte << (8 * i);
    }
    const uint8_t uExtra = static_cast<uint8_t>(*puExtra + kKey1[4] + kKey2[4] + kKey3[4] +
                                                kKey1[6] + kKey2[6] + kKey3[6]);
    HiScore_FormatCode(nKey, uDatum, uExtra, pOut);
}

void HiScore_FormatCode(int32_t nKey, uint32_t uDatum, uint8_t uExtra, HiScoreCode* pOut)
{
    if (pOut == nullptr)
        return;
    LogDatum(uDatum, uExtra);
    // The checksum is of the digits before the key, so a keyed code keeps it.
    const uint8_t uChecksum =
        static_cast<uint8_t>((uDatum & 0xFF) + (uDatum >> 8 & 0xFF) + (uDatum >> 16 & 0xFF) +
                             (uDatum >> 24) + uExtra + 2);
    if (nKey > 0)
    {
        uDatum ^= static_cast<uint32_t>(nKey);
        uExtra ^= static_cast<uint8_t>(nKey & 0xFF);
    }
    // Least significant digit first: the datum's (none for 0), then exactly five of the
    // extra byte and checksum. At most 10 + 5 digits.
    int n = 0;
    for (; uDatum != 0; uDatum /= 10)
        pOut->sz[n++] = static_cast<char>('0' + uDatum % 10);
    uint32_t uTail = static_cast<uint32_t>(uExtra) << 8 | uChecksum;
    for (int i = 0; i < 5; ++i, uTail /= 10)
        pOut->sz[n++] = static_cast<char>('0' + uTail % 10);
    pOut->sz[n] = '\0';
    DkLog(DkFormatString("Password = %s", pOut->sz));
}

void HiScore_StartRecordingForTests(const char* pszCode)
{
    gboRecording = true;
    gCalls.clear();
    gTestCode = pszCode != nullptr ? pszCode : "";
}

const std::vector<HiScoreCall>& HiScore_GetCallsForTests(void)
{
    return gCalls;
}

void HiScore_ResetForTests(void)
{
    gboRecording = false;
    gCalls.clear();
    gTestCode.clear();
}
