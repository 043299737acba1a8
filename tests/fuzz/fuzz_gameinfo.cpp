// The settings record and its configuration file. The input is a control byte, 255 argument
// bytes, then the file "save\diVevov.cfg" that is written under the hard-disk root and
// loaded over the record as the front end does on its first entry. The control byte:
//   bit 0  the file is the rest of the input as it is, of any size; otherwise the rest is cut or
//          padded with zeros to the record's 7,712 bytes
//   bit 1  there is no file at all
//   bit 2  the loaded record is saved and loaded again
//   bit 3  the record made of the file's bytes for GameInfo_Initialise gets right validity
//          words (magic, size and the complement of the key)
//   bit 4  the controller pages also run over the record made of the file's bytes unchecked
// The loaded record is then handed to the game data and back in every mode (attract demo, rally
// school, modes 0-3) through its own bytes, the option bits are chosen directly in every mode
// with and without a super special stage, and the records inserts and the stage lookups run with
// arguments drawn from the argument bytes, out of range ones among them. GameInfo_Initialise
// checks a record made of the file's bytes, which fills the defaults of an invalid one. Last,
// each local player goes through the controller pages with the loaded record for every choice of
// controller (keyboard, and a joystick of each kind): each page is entered, ticked, drawn on a
// 320x240 display and left, keys are captured on the key page and the bindings confirmed.
// The last 128 argument bytes choose the joysticks found, their buttons, the joystick taken, the
// analogue switches, the controls captured and the keys and buttons pressed meanwhile.
// Then, with the same record, the options' four panels (graphics, detail, display, sound) are
// entered, ticked with item values and current items from the input and drawn, and the three
// records tables are entered and drawn with their selector at a value from the input, out of
// range ones among them; the first 127 argument bytes, read afresh, choose these.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/common/dk_heap.h"
#include "engine/common/dk_menu.h"
#include "engine/pc/core/dk_file.h"
#include "engine/pc/core/dk_qtime.h"
#include "engine/pc/3d/c3d.h"
#include "engine/pc/3d/dk_rendr.h"
#include "engine/pc/display/2dinit.h"
#include "engine/pc/display/dk_font.h"
#include "engine/pc/display/dk_image.h"
#include "engine/pc/display/dk_pal.h"
#include "engine/pc/display/dk_surf.h"
#include "engine/pc/input/dk_input.h"
#include "frontend/frontend.h"
#include "frontend/m_cntrl.h"
#include "frontend/menutree.h"
#include "frontend/optpanels.h"
#include "frontend/recview.h"
#include "frontend/startup.h"
#include "game/data/config.h"
#include "game/data/gameinfo.h"
#include "game/data/handover.h"
#include "platform/ddraw/ddraw.h"
#include "tests/fuzz/fuzz_display.h"
#include "tests/fuzz/fuzz_support.h"
#include "tools/datakit/image_writer.h"

namespace
{

constexpr size_t kArgBytes = 255;
constexpr size_t kFileAt = 1 + kArgBytes;
constexpr uint8_t kFileAsIs = 0x01;
constexpr uint8_t kNoFile = 0x02;
constexpr uint8_t kSaveAndReload = 0x04;
constexpr uint8_t kValidWords = 0x08;
constexpr uint8_t kRawRecordChain = 0x10;
constexpr size_t kChainArgBytes = 128;

constexpr const char* kConfigPath = "c:\\save\\diVevov.cfg";
// The game data's bytes a record set changes: its flag (language byte bit 6) and its count.
constexpr size_t kRecordFlagAt =
    offsetof(GAME_INFO, Game) + offsetof(GameData, Options) + offsetof(GameOptions, uLanguage);
constexpr size_t kRecordCountAt =
    offsetof(GAME_INFO, Game) + offsetof(GameData, Options) + offsetof(GameOptions, uRecordsSet);

// The record as a first run makes it, the engine's controllers as they were then, and scratch
// copies of the record.
GAME_INFO gDefaults;
GAME_INFO gLoaded;
GAME_INFO gBefore;
GAME_INFO gExpected;
DK_CONTROLLER gaStartControllers[DK_MAX_CONTROLLERS];
// The DirectDraw objects of the display alone.
int gnDisplayObjects = 0;

// A failed expectation names its line before the abort that libFuzzer reports.
void Expect(bool boHolds, int nLine = __builtin_LINE())
{
    if (boHolds)
        return;
    std::fprintf(stderr, "fuzz_gameinfo: the expectation of line %d failed\n", nLine);
    std::abort();
}

const uint8_t* BytesOf(const GAME_INFO& info)
{
    return reinterpret_cast<const uint8_t*>(&info);
}

bool Same(const GAME_INFO& a, const GAME_INFO& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Two records alike; otherwise the first byte that differs is named before the abort.
void ExpectSame(const GAME_INFO& a, const GAME_INFO& b, int nLine = __builtin_LINE())
{
    if (Same(a, b))
        return;
    for (size_t i = 0; i < GAME_INFO_SIZE; ++i)
        if (BytesOf(a)[i] != BytesOf(b)[i])
        {
            std::fprintf(stderr, "fuzz_gameinfo: byte %zu is 0x%02X, expected 0x%02X\n", i,
                         BytesOf(a)[i], BytesOf(b)[i]);
            break;
        }
    Expect(false, nLine);
}

// The argument bytes in turn; 0 past their end.
class Args
{
public:
    Args(const uint8_t* pData, size_t uSize) : pData_(pData), uSize_(uSize) {}
    uint8_t Byte() { return at_ < uSize_ ? pData_[at_++] : 0; }
    // Mostly a small value (-8 to 119), which reaches past both ends of every table; with the
    // selector's top bit a whole 32-bit word, huge and negative ones among them.
    int32_t Int()
    {
        const uint8_t uSelector = Byte();
        if ((uSelector & 0x80) == 0)
            return static_cast<int32_t>(uSelector) - 8;
        uint32_t u = 0;
        for (int i = 0; i < 4; ++i)
            u |= static_cast<uint32_t>(Byte()) << (8 * i);
        return static_cast<int32_t>(u);
    }
    // A holder's name of 0 to 47 bytes (a NUL among them ends it early), or none.
    std::optional<std::string> Name()
    {
        const uint8_t uLength = Byte();
        if (uLength == 0xFF)
            return std::nullopt;
        const uint8_t uFirst = Byte();
        std::string name;
        for (int i = 0; i < uLength % 48; ++i)
            name.push_back(static_cast<char>(uFirst + i));
        return name;
    }

private:
    const uint8_t* pData_;
    size_t uSize_;
    size_t at_ = 0;
};

const char* NameOf(const std::optional<std::string>& name)
{
    return name ? name->c_str() : nullptr;
}

// The holder field a name gives: at most 11 characters, the rest zeros.
bool HolderIs(const char* pszHolder, const char* pszName)
{
    char szExpected[RECORD_HOLDER_SIZE] = {};
    if (pszName != nullptr)
        std::strncpy(szExpected, pszName, RECORD_HOLDER_SIZE - 1);
    return std::memcmp(pszHolder, szExpected, RECORD_HOLDER_SIZE) == 0;
}

// After an insert: the record as before except for the bytes [from, to), and the game data's
// record flag and count set and counted when a record was set.
void CheckChanged(size_t from, size_t to, bool boSet)
{
    const uint8_t* pNow = BytesOf(*pGameInfo);
    const uint8_t* pWas = BytesOf(gBefore);
    Expect(pNow[kRecordFlagAt] == (boSet ? pWas[kRecordFlagAt] | 0x40 : pWas[kRecordFlagAt]));
    Expect(pNow[kRecordCountAt] ==
           static_cast<uint8_t>(boSet ? pWas[kRecordCountAt] + 1 : pWas[kRecordCountAt]));
    gExpected = gBefore;
    uint8_t* pExpected = reinterpret_cast<uint8_t*>(&gExpected);
    std::memcpy(pExpected + from, pNow + from, to - from);
    pExpected[kRecordFlagAt] = pNow[kRecordFlagAt];
    pExpected[kRecordCountAt] = pNow[kRecordCountAt];
    ExpectSame(*pGameInfo, gExpected);
}

int Clamp(int nValue, int nMin, int nMax)
{
    return nValue < nMin ? nMin : (nValue > nMax ? nMax : nValue);
}

void InsertChampionship(Args& args)
{
    const std::optional<std::string> name = args.Name();
    const int nCarType = args.Int(), nTie = args.Int(), nPoints = args.Int();
    const int nDifficulty = args.Int(), nGearbox = args.Int(), nCheck = args.Int();
    gBefore = *pGameInfo;
    const int nPlace = Records_InsertChampionship(NameOf(name), nCarType, nTie, nPoints,
                                                  nDifficulty, nGearbox, nCheck);
    if (nDifficulty < 0 || nDifficulty >= DIFFICULTIES)
    {
        Expect(nPlace == -1 && Same(*pGameInfo, gBefore));
        return;
    }
    Expect(nPlace >= -1 && nPlace < RECORD_ENTRIES);
    const int nPointsHeld = Clamp(nPoints, 0, 0x7F), nTieHeld = Clamp(nTie, 0, 0x0F);
    const ChampionshipRecord* pWas = gBefore.aChampionship[nDifficulty];
    const ChampionshipRecord* pNow = pGameInfo->aChampionship[nDifficulty];
    // An entry keeps its place above the new score when it has more points, or as many and a
    // tie value as high.
    auto keeps = [&](const ChampionshipRecord& entry)
    {
        const int nHeld = entry.uPoints & 0x7F;
        return nHeld > nPointsHeld || (nHeld == nPointsHeld && (entry.uTie & 0x0F) >= nTieHeld);
    };
    const int nEnd = nPlace < 0 ? RECORD_ENTRIES : nPlace;
    for (int e = 0; e < nEnd; ++e)
        Expect(keeps(pWas[e]));
    const size_t from = offsetof(GAME_INFO, aChampionship) +
                        sizeof pWas[0] * RECORD_ENTRIES * static_cast<size_t>(nDifficulty);
    CheckChanged(from, from + sizeof pWas[0] * RECORD_ENTRIES, nPlace >= 0);
    if (nPlace < 0)
        return;
    Expect(!keeps(pWas[nPlace]));
    Expect(std::memcmp(pNow, pWas, sizeof pWas[0] * static_cast<size_t>(nPlace)) == 0);
    Expect(std::memcmp(pNow + nPlace + 1, pWas + nPlace,
                       sizeof pWas[0] * static_cast<size_t>(RECORD_ENTRIES - 1 - nPlace)) == 0);
    const ChampionshipRecord& entry = pNow[nPlace];
    Expect(HolderIs(entry.szHolder, NameOf(name)));
    Expect(entry.uPoints == (nPointsHeld | 0x80));
    Expect(entry.uTie == (nTieHeld | (nCarType & 0x0F) << 4));
    Expect(entry.uFlags == ((pWas[nPlace].uFlags & 0x80) | (nGearbox & 1) | (nCheck & 0x3F) << 1));
}

void InsertRallyTime(Args& args)
{
    const std::optional<std::string> name = args.Name();
    const int nCountry = args.Int(), nCarType = args.Int(), nGearbox = args.Int();
    const int nCheck = args.Int();
    const int32_t nTotal = args.Int();
    gBefore = *pGameInfo;
    const int nPlace =
        Records_InsertRallyTime(nCountry, NameOf(name), nCarType, nTotal, nGearbox, nCheck);
    // A total the 19 bits cannot hold is no record.
    if (nCountry < 0 || nCountry >= RALLY_COUNTRIES || nTotal < 0 || nTotal > 0x7FFFF)
    {
        Expect(nPlace == -1 && Same(*pGameInfo, gBefore));
        return;
    }
    Expect(nPlace >= -1 && nPlace < RECORD_ENTRIES);
    const RallyRecord* pWas = gBefore.aRally[nCountry];
    const RallyRecord* pNow = pGameInfo->aRally[nCountry];
    auto keeps = [&](const RallyRecord& entry)
    { return (GameInfo_Get32(entry.aValue) & 0x7FFFF) <= static_cast<uint32_t>(nTotal); };
    const int nEnd = nPlace < 0 ? RECORD_ENTRIES : nPlace;
    for (int e = 0; e < nEnd; ++e)
        Expect(keeps(pWas[e]));
    const size_t from = offsetof(GAME_INFO, aRally) +
                        sizeof pWas[0] * RECORD_ENTRIES * static_cast<size_t>(nCountry);
    CheckChanged(from, from + sizeof pWas[0] * RECORD_ENTRIES, nPlace >= 0);
    if (nPlace < 0)
        return;
    Expect(!keeps(pWas[nPlace]));
    Expect(std::memcmp(pNow, pWas, sizeof pWas[0] * static_cast<size_t>(nPlace)) == 0);
    Expect(std::memcmp(pNow + nPlace + 1, pWas + nPlace,
                       sizeof pWas[0] * static_cast<size_t>(RECORD_ENTRIES - 1 - nPlace)) == 0);
    Expect(HolderIs(pNow[nPlace].szHolder, NameOf(name)));
    const uint32_t uValue = GameInfo_Get32(pNow[nPlace].aValue);
    Expect((uValue & 0x7FFFF) == static_cast<uint32_t>(nTotal));
    Expect((uValue >> 19 & 0x0F) == static_cast<uint32_t>(nCarType & 0x0F));
    Expect((uValue >> 23 & 1) == 1 && (uValue >> 24 & 1) == static_cast<uint32_t>(nGearbox & 1));
    Expect((uValue >> 25 & 0x3F) == static_cast<uint32_t>(nCheck & 0x3F));
    Expect((uValue & 0x80000000u) == (GameInfo_Get32(pWas[nPlace].aValue) & 0x80000000u));
}

// The entry a stage's best time lives in, found without the module: the secret stages' table
// while the game data's secret-stage bit is set.
const StageRecord* StageEntryOf(int nCountry, int nStage)
{
    if (nStage < 0 || nStage >= STAGES_PER_COUNTRY)
        return nullptr;
    if ((gpGame_Data->uGameType & 0x40) || nCountry == STAGE_COUNTRIES)
        return &pGameInfo->aSecretStages[nStage];
    if (nCountry < 0 || nCountry >= STAGE_COUNTRIES)
        return nullptr;
    return &pGameInfo->aStages[nCountry][nStage];
}

void SetStageTime(Args& args)
{
    const std::optional<std::string> name = args.Name();
    const int nCountry = args.Int(), nStage = args.Int(), nCarType = args.Int();
    const int nGearbox = args.Int(), nCheck = args.Int();
    const uint32_t uTotal = static_cast<uint32_t>(args.Int());
    // Splits from a drawn step, past 16 bits as well; or none at all.
    const uint8_t uSplitsHow = args.Byte();
    const uint32_t uStep = static_cast<uint32_t>(args.Int());
    uint32_t auSplits[STAGE_SPLITS];
    for (int k = 0; k < STAGE_SPLITS; ++k)
        auSplits[k] = uStep * static_cast<uint32_t>(k + 1);
    const uint32_t* puSplits = (uSplitsHow & 1) != 0 ? nullptr : auSplits;
    gpGame_Data->uGameType ^= static_cast<uint8_t>(uSplitsHow & 0x40);
    const StageRecord* pEntry = StageEntryOf(nCountry, nStage);
    const uint16_t uHeld = pEntry != nullptr ? GameInfo_Get16(pEntry->aTotal) : 0;
    const uint16_t uWasFlags = pEntry != nullptr ? GameInfo_Get16(pEntry->aFlags) : 0;
    gBefore = *pGameInfo;
    const int nStored = Records_SetStageTime(nCountry, nStage, NameOf(name), nCarType, puSplits,
                                             uTotal, nGearbox, nCheck);
    // Only a strictly faster time the 16 bits can hold is stored.
    const bool boFaster = pEntry != nullptr && uTotal <= 0xFFFF && uTotal < uHeld;
    Expect(nStored == (boFaster ? 1 : 0));
    if (!boFaster)
    {
        ExpectSame(*pGameInfo, gBefore);
        return;
    }
    const size_t from =
        static_cast<size_t>(reinterpret_cast<const uint8_t*>(pEntry) - BytesOf(*pGameInfo));
    CheckChanged(from, from + sizeof *pEntry, true);
    Expect(HolderIs(pEntry->szHolder, NameOf(name)));
    for (int k = 0; k < STAGE_SPLITS; ++k)
    {
        const uint32_t uSplit = puSplits != nullptr ? puSplits[k] : 0;
        Expect(GameInfo_Get16(pEntry->aSplits[k]) == (uSplit > 0xFFFF ? 0xFFFF : uSplit));
    }
    Expect(GameInfo_Get16(pEntry->aTotal) == uTotal);
    const uint16_t uFlags = GameInfo_Get16(pEntry->aFlags);
    Expect((uFlags & 0x0F) == (nCarType & 0x0F) && (uFlags & 0x10) != 0);
    Expect((uFlags >> 5 & 1) == (nGearbox & 1) && (uFlags >> 6 & 0x3F) == (nCheck & 0x3F));
    Expect((uFlags & 0xF000) == (uWasFlags & 0xF000));
}

void LookUp(Args& args)
{
    const int nCountry = args.Int(), nStage = args.Int();
    const uint8_t uHow = args.Byte();
    gpGame_Data->uGameType ^= static_cast<uint8_t>(uHow & 0x40);
    gboRallySchool = uHow & 1;
    const StageRecord* pEntry = Records_GetStageEntry(nCountry, nStage);
    Expect(pEntry == StageEntryOf(nCountry, nStage));
    const char* pszName = Frontend_GetStageName(nCountry, nStage);
    if (gboRallySchool)
        Expect(pszName != nullptr && std::strcmp(pszName, "SCOTLAND") == 0);
    else if (nCountry < 0 || nCountry > 8 || nStage < 0 || nStage > 5)
        Expect(pszName == nullptr);
    else
        Expect(pszName != nullptr && pszName[0] != '\0' && std::strlen(pszName) < 16);
    gboRallySchool = 0;
    const char cCheck = Frontend_CodeCheckDigit(args.Int());
    Expect(cCheck >= '0' && cCheck <= '0' + 15);
    (void)Frontend_TimesMayBeRecorded(gpGame_Data);
}

// The option bits the game data shows after DkSetGameOptionBits (or the hand-over): bits outside
// the four groups stay, no cheat of groups A-C shows that the record has not unlocked, the attract
// demo and the rally school show none of groups A and B and only bit 3 of group C, a
// championship (and a super special stage outside the time trial) only group B, and every other
// game groups A, B and C as unlocked.
void CheckShownBits(const uint8_t* pWas, const uint8_t* pNow, bool boDemo, bool boSchool,
                    bool boSuperSpecial, int nMode)
{
    const uint8_t* pUnlocks = pGameInfo->aUnlockBits;
    for (int i = 0; i < 6; ++i)
    {
        const uint8_t uAbc = gaOptionGroupA[i] | gaOptionGroupB[i] | gaOptionGroupC[i];
        const uint8_t uAll = uAbc | gaOptionGroupD[i];
        Expect((pNow[i] & ~uAll) == (pWas[i] & ~uAll));
        Expect((pNow[i] & uAbc & ~pUnlocks[i]) == 0);
        if (boDemo || boSchool)
        {
            const uint8_t uKept = i == 5 ? 0x0C : 0x00;
            Expect((pNow[i] & uAbc & ~uKept) == 0);
            Expect((pNow[i] & uKept) == (pUnlocks[i] & uKept));
        }
        else if (nMode == 0 || (boSuperSpecial && nMode != 2))
        {
            Expect((pNow[i] & (gaOptionGroupA[i] | gaOptionGroupC[i] | gaOptionGroupD[i])) == 0);
            Expect((pNow[i] & gaOptionGroupB[i]) == (pUnlocks[i] & gaOptionGroupB[i]));
        }
        else
            Expect((pNow[i] & uAbc) == (pUnlocks[i] & uAbc));
    }
}

// The record handed to the game data and back with the attract demo, the rally school and the
// mode set in its bytes; between the two, a game changes option bits.
void HandOverBothWays(Args& args)
{
    uint8_t aGame[6];
    for (uint8_t& uBits : aGame)
        uBits = args.Byte();
    for (int nDemo = 0; nDemo < 2; ++nDemo)
        for (int nSchool = 0; nSchool < 2; ++nSchool)
            for (int nMode = 0; nMode < 4; ++nMode)
            {
                *pGameInfo = gLoaded;
                gpGame_Data = &pGameInfo->Game;
                pGameInfo->uSessionFlags =
                    static_cast<uint8_t>((gLoaded.uSessionFlags & ~1) | nDemo);
                pGameInfo->uPlayers =
                    static_cast<uint8_t>((gLoaded.uPlayers & ~0x20) | nSchool << 5);
                pGameInfo->uMode = static_cast<uint8_t>((gLoaded.uMode & ~3) | nMode);
                gBefore = *pGameInfo;
                CopyFrontendDataToGameData(pGameInfo, gpGame_Data);
                const GameData& data = *gpGame_Data;
                // Bytes 35 and 36 take the record's own bits besides the groups.
                uint8_t aWas[6];
                std::memcpy(aWas, gBefore.Game.aOptionBits, sizeof aWas);
                aWas[0] = static_cast<uint8_t>((aWas[0] & ~0x0E) | (gBefore.aUnlockBits[0] & 0x0E));
                aWas[1] = static_cast<uint8_t>((aWas[1] & ~0x3F) | (gBefore.aUnlockBits[1] & 0x3F));
                CheckShownBits(aWas, data.aOptionBits, nDemo != 0, nSchool != 0, false, nMode);
                Expect(std::memcmp(&data.Options, &pGameInfo->Options, sizeof data.Options) == 0);
                Expect((pGameInfo->Options.uLanguage & 0xC0) == 0 &&
                       pGameInfo->Options.uRecordsSet == 0);
                Expect(data.uSessionFlags == pGameInfo->uSessionFlags);
                Expect((data.uGameType & 0x80) == 0 && (data.uStageCounters & 0x3F) == 0);
                if (nDemo == 0)
                {
                    Expect(std::memcmp(data.aPlayers, gBefore.aPlayers, sizeof data.aPlayers) == 0);
                    Expect(data.uSelection == gBefore.uSelection && (data.uGameType & 3) == nMode);
                    const int nCountry = gBefore.uSelection & 0x0F;
                    const uint8_t aNone[2] = {0, 0};
                    Expect(std::memcmp(data.aCountryWord,
                                       nCountry < COUNTRY_WORDS ? gBefore.aCountryWords[nCountry]
                                                                : aNone,
                                       sizeof data.aCountryWord) == 0);
                }

                // The game: option bits won and lost.
                for (int i = 0; i < 6; ++i)
                    gpGame_Data->aOptionBits[i] ^= aGame[(i + nMode) % 6];
                const GameData played = *gpGame_Data;
                CopyGameDataToFrontendData(gpGame_Data, pGameInfo);
                // Unlocks are never taken away, except the bits of bytes 43 and 44 that follow
                // the game's.
                const uint8_t aFollow[6] = {0x0E, 0x3F, 0, 0, 0, 0};
                for (int i = 0; i < 6; ++i)
                {
                    const uint8_t uNow = pGameInfo->aUnlockBits[i];
                    Expect((gBefore.aUnlockBits[i] & ~aFollow[i] & ~uNow) == 0);
                    Expect((uNow & aFollow[i]) == (played.aOptionBits[i] & aFollow[i]));
                }
                Expect((pGameInfo->uSessionFlags & 1) == 0 && (pGameInfo->uPlayers & 0x20) == 0);
                Expect(std::memcmp(&pGameInfo->Options, &played.Options, sizeof played.Options) ==
                       0);
                Expect(std::memcmp(pGameInfo->aPlayers, played.aPlayers, sizeof played.aPlayers) ==
                       0);
                Expect(pGameInfo->uProgress == played.uProgress);
            }
}

// The option bits chosen directly in every mode, super special stage or not.
void ChooseOptionBits(Args& args)
{
    *pGameInfo = gLoaded;
    gpGame_Data = &pGameInfo->Game;
    for (uint8_t& uBits : gpGame_Data->aOptionBits)
        uBits ^= args.Byte();
    for (int nWay = 0; nWay < 32; ++nWay)
    {
        const bool boDemo = nWay & 1, boSchool = nWay & 2, boSuperSpecial = nWay & 4;
        const int nMode = nWay >> 3;
        uint8_t aWas[6];
        std::memcpy(aWas, gpGame_Data->aOptionBits, sizeof aWas);
        DkSetGameOptionBits(boDemo ? TRUE : FALSE, boSchool ? TRUE : FALSE,
                            boSuperSpecial ? TRUE : FALSE, nMode);
        CheckShownBits(aWas, gpGame_Data->aOptionBits, boDemo, boSchool, boSuperSpecial, nMode);
    }
}

// A record made of the file's bytes: a valid one is left as it is, an invalid one gets the
// defaults and is valid afterwards. The program's own record is not touched.
void Initialise(const std::vector<uint8_t>& record, bool boValidWords)
{
    GAME_INFO* pRecord = new GAME_INFO;
    std::memcpy(pRecord, record.data(), GAME_INFO_SIZE);
    if (boValidWords)
    {
        GameInfo_Put32(pRecord->aMagic, GAME_INFO_MAGIC);
        GameInfo_Put32(pRecord->aSize, GAME_INFO_SIZE);
        GameInfo_Put32(pRecord->aCheck, ~GameInfo_Get32(pRecord->aKey));
    }
    const bool boWasValid = GameInfo_IsValid(pRecord) != FALSE;
    gBefore = *pRecord;
    gExpected = *pGameInfo;
    Expect(GameInfo_Initialise(pRecord) == 1);
    Expect(gpGame_Data == &pRecord->Game && GameInfo_IsValid(pRecord) != FALSE);
    ExpectSame(*pGameInfo, gExpected);
    if (boWasValid)
        ExpectSame(*pRecord, gBefore);
    else
    {
        Expect((GameInfo_Get32(pRecord->aKey) & 0xAA000000u) == 0xAA000000u);
        Expect(std::memcmp(BytesOf(*pRecord) + RECORDS_OFFSET, BytesOf(gDefaults) + RECORDS_OFFSET,
                           RECORDS_SIZE) == 0);
        for (const PlayerInfo& player : pRecord->aPlayers)
            Expect(std::memchr(player.szName, 0, sizeof player.szName) != nullptr);
        Expect(pRecord->Options.uRecordsSet == 0 && (pRecord->uSessionFlags & 1) == 0);
    }
    gpGame_Data = &pGameInfo->Game;
    delete pRecord;
}

// --- The controller pages

// The choices of controller each player makes in turn: the keyboard, then a joystick of each
// kind.
constexpr int kChoiceKinds[] = {CONTROLS_KIND_KEYBOARD, CONTROLS_KIND_DIGITAL,
                                CONTROLS_KIND_ANALOGUE, CONTROLS_KIND_ANALOGUE_2};
constexpr int kMostButtons = 12;
constexpr size_t kControlsFrom = offsetof(PlayerInfo, uControllerOptions);

// What a search for controllers leaves: the two keyboards, then up to sixteen joysticks (joypads
// on ports 0 on, each with up to twelve buttons), the rest free. The number of joysticks found.
// Input bytes of zero find sixteen joysticks of differing buttons.
int FindControllers(Args& args)
{
    const int nJoysticks = 16 - args.Byte() % 17;
    for (int n = 0; n < DK_MAX_CONTROLLERS; ++n)
    {
        DK_CONTROLLER& c = gaControllers[n];
        c.uHeld = c.uPressed = 0;
        if (n < 2)
        {
            c.nType = DKCT_KEYBOARD;
            c.nPort = -1;
        }
        else if (n < 2 + nJoysticks)
        {
            c.nType = DKCT_JOYPAD;
            c.nPort = n - 2;
            c.nButtonCount = (args.Byte() + n) % (kMostButtons + 1);
        }
        else
        {
            c.nType = DKCT_NONE;
            c.nPort = -1;
        }
    }
    return nJoysticks;
}

// Makes the current item one the player could have moved to: enabled and shown.
void ChooseCurrent(DK_MENU* pMenu, uint8_t uChoice, int nItems)
{
    int anItems[DK_MENU_MAX_ITEMS];
    int nCount = 0;
    for (int n = 0; n < nItems && n < pMenu->nItemCount; ++n)
        if (pMenu->aItems[n].uEnabled && pMenu->aItems[n].uDisplayed)
            anItems[nCount++] = n;
    if (nCount > 0)
        pMenu->nCurrentItem = anItems[uChoice % nCount];
}

// A key as the menu tick's key repeat gives it: none, or a virtual key from 5 to 254 but Shift.
int KeyOf(uint8_t uByte)
{
    return uByte < 5 || uByte == 16 || uByte == 255 ? 0 : uByte;
}

// One capture of the key page: a control chosen, ticks with the input's keys and held bits, the
// page drawn; a capture the input leaves waiting gets its key let go and then one the page must
// take.
void Capture(Args& args, DK_MENU* pMenu, int nNumber)
{
    const ControlsChain& chain = ControlsChain_GetForTests();
    ChooseCurrent(pMenu, args.Byte(), pMenu->nItemCount - 1);
    DK_MENU_ITEM* pItem = &pMenu->aItems[pMenu->nCurrentItem];
    if (!pItem->uEnabled || !pItem->uDisplayed)
        return;
    const int nSavedPage = chain.nPage;
    RedefineKeysMenu_StartCapture(pMenu, pItem);
    Expect(chain.nPage == CONTROLS_PAGE_CAPTURE && chain.boCaptureActive);
    Expect(chain.nRedefining == pItem->nId);
    DK_CONTROLLER& controller = gaControllers[nNumber];
    auto tick = [&](int nKey, uint32_t uHeld)
    {
        gnKeyPressed = nKey;
        controller.uHeld = uHeld;
        ControllerMenus_Handler(pMenu);
    };
    const int nTicks = 1 + args.Byte() % 4;
    for (int t = 0; t < nTicks && chain.nPage == CONTROLS_PAGE_CAPTURE; ++t)
    {
        const int nKey = KeyOf(args.Byte());
        const uint32_t uHeld = args.Byte() | static_cast<uint32_t>(args.Byte()) << 8;
        tick(nKey, uHeld);
    }
    RedefineKeysMenu_Draw(pMenu);
    if (chain.nPage == CONTROLS_PAGE_CAPTURE)
    {
        tick(0, 0);
        if (chain.nKind == CONTROLS_KIND_KEYBOARD)
            tick('K', 0);
        else
            tick(0, 0x10); // button 1 alone
    }
    tick(0, 0);
    Expect(chain.nPage == nSavedPage && !chain.boCaptureActive);
}

// The player's record after the key page's confirmation: the controller and kind chosen, the
// option bits as the pages left them, and the bytes from the option bits to the keys copied to
// the controller's settings; every control has a function. From a checked record every field
// stays within what the loader takes (a single function bit each, keys of a byte).
void CheckConfirmed(int nPlayer, int nNumber, int nKind, uint8_t uOptions, bool boChecked)
{
    const PlayerInfo& player = pGameInfo->aPlayers[nPlayer];
    Expect(GameInfo_Get16(player.aController) == nNumber);
    Expect(static_cast<int32_t>(GameInfo_Get32(player.aControllerType)) == nKind);
    Expect(DkGetControllerType(nNumber) == nKind);
    Expect((player.uControllerOptions & 0x0F) == uOptions);
    const ControlsChain& chain = ControlsChain_GetForTests();
    for (int k = 0; k < PLAYER_CONTROLS; ++k)
    {
        const uint16_t uCode = GameInfo_Get16(player.aFunctionBits[k]);
        Expect(uCode == chain.auCodes[k] && uCode != 0);
        Expect(static_cast<int32_t>(GameInfo_Get32(player.aKeys[k])) == chain.anKeys[k]);
    }
    Expect(std::memcmp(pGameInfo->aControllers[nNumber].aBytes,
                       reinterpret_cast<const uint8_t*>(&player) + kControlsFrom,
                       sizeof(ControllerSettings)) == 0);
    if (boChecked)
        Expect(GameInfo_CheckFields(pGameInfo) == 0);
}

// One player through the pages with one choice of controller, as the menus run them.
void WalkChain(Args& args, int nPlayer, int nChoice, int nJoysticks, bool boChecked)
{
    const ControlsChain& chain = ControlsChain_GetForTests();
    GameOptionsMenu_PickPlayer(&gGameOptionsMenu, DkMenu_GetItem(&gGameOptionsMenu, 16 + nPlayer));
    Expect(chain.nPlayer == nPlayer);

    // The selection page: the value the record gives, then the player's choice. Without a
    // joystick only the keyboard can be chosen.
    DK_MENU* pMenu = &gControllerMenu;
    ControllerMenu_Initialise(pMenu, 0);
    ControllerMenus_Handler(pMenu);
    ControllerMenu_Draw(pMenu);
    const bool boJoystick = nChoice > 0 && nJoysticks > 0;
    const int nValue = boJoystick ? 1 + (args.Byte() + 4 * nPlayer + nChoice) % nJoysticks : 0;
    const int nNumber = boJoystick ? nValue + 1 : nPlayer;
    const int nKind = boJoystick ? kChoiceKinds[nChoice] : CONTROLS_KIND_KEYBOARD;
    DkMenu_GetItem(pMenu, CONTROLS_ID_CONTROLLER)->nValue = nValue;
    DK_MENU_ITEM* pKind = DkMenu_GetItem(pMenu, CONTROLS_ID_KIND);
    pKind->uEnabled = boJoystick ? 1 : 0;
    pKind->nValue = boJoystick ? nChoice - 1 : -1;
    ChooseCurrent(pMenu, args.Byte(), pMenu->nItemCount);
    ControllerMenu_Draw(pMenu);
    pMenu->nCurrentItem = pMenu->nItemCount - 1;
    DK_MENU_ITEM* pContinue = &pMenu->aItems[pMenu->nCurrentItem];
    ControllerMenu_Confirm(pMenu, pContinue);
    const bool boAnalogue = nKind == CONTROLS_KIND_ANALOGUE || nKind == CONTROLS_KIND_ANALOGUE_2;
    Expect(chain.nKind == nKind && chain.boAnalogueChosen == boAnalogue);
    Expect(pContinue->pSubmenu == (boAnalogue ? &gControllerOptionsMenu : &gRedefineKeysMenu));
    ControllerMenu_Leave(pMenu, 0);
    ControllerMenus_Exit(pMenu);
    uint8_t uOptions = 0;

    if (boAnalogue)
    {
        // The options page: steering on at every entry; force feedback off without a device.
        pMenu = &gControllerOptionsMenu;
        ControllerOptionsMenu_Initialise(pMenu, 0);
        ControllerMenus_Handler(pMenu);
        Expect(DkMenu_GetItemValue(pMenu, CONTROLS_ID_STEERING) == 1);
        const DK_MENU_ITEM* pFeedback = DkMenu_GetItem(pMenu, CONTROLS_ID_FORCE_FEEDBACK);
        Expect(pFeedback->uEnabled == (DkIsForceFeedbackPresent() ? 1 : 0));
        Expect(pFeedback->uEnabled || pFeedback->nValue == 0);
        ControllerOptionsMenu_Draw(pMenu);
        // The switches the player turns: those that can be chosen.
        const uint8_t uSwitches = args.Byte();
        const struct
        {
            int nId;
            uint8_t uBit;
        } aSwitches[] = {{CONTROLS_ID_STEERING, CONTROLS_OPTION_STEERING_AXIS},
                         {CONTROLS_ID_ACCELERATOR, CONTROLS_OPTION_ACCELERATOR_AXIS},
                         {CONTROLS_ID_BRAKE, CONTROLS_OPTION_BRAKE_AXIS},
                         {CONTROLS_ID_FORCE_FEEDBACK, CONTROLS_OPTION_FORCE_FEEDBACK}};
        for (const auto& s : aSwitches)
        {
            DK_MENU_ITEM* pItem = DkMenu_GetItem(pMenu, s.nId);
            if (pItem->uEnabled)
                pItem->nValue = (uSwitches & s.uBit) ? 1 : 0;
            if (pItem->nValue != 0)
                uOptions |= s.uBit;
        }
        ChooseCurrent(pMenu, args.Byte(), pMenu->nItemCount);
        ControllerMenus_Handler(pMenu);
        ControllerOptionsMenu_Draw(pMenu);
        ControllerOptionsMenu_Leave(pMenu, 0);
        ControllerMenus_Exit(pMenu);
        Expect((pGameInfo->aPlayers[nPlayer].uControllerOptions & 0x0F) == uOptions);
    }

    // The key page: its bindings drawn, some captured, then confirmed.
    pMenu = &gRedefineKeysMenu;
    RedefineKeysMenu_Initialise(pMenu, 0);
    Expect(chain.nPage == CONTROLS_PAGE_KEYS);
    ControllerMenus_Handler(pMenu);
    RedefineKeysMenu_Draw(pMenu);
    const int nCaptures = 2 - args.Byte() % 3;
    for (int n = 0; n < nCaptures; ++n)
        Capture(args, pMenu, nNumber);
    pMenu->nCurrentItem = pMenu->nItemCount - 1;
    RedefineKeysMenu_Draw(pMenu);
    RedefineKeysMenu_Confirm(pMenu, &pMenu->aItems[pMenu->nCurrentItem]);
    Expect(pMenu->aItems[pMenu->nCurrentItem].pSubmenu == &gGameOptionsMenu);
    RedefineKeysMenu_Leave(pMenu, 0);
    ControllerMenus_Exit(pMenu);
    CheckConfirmed(nPlayer, nNumber, nKind, uOptions, boChecked);
}

// --- The options' panels and the records tables

// A panel and the record bytes its handler may write.
struct PanelCase
{
    DK_MENU* pMenu;
    DK_MENU_INIT_FN pfnInitialise;
    DK_MENU_FN pfnHandler;
    uint8_t aWrites[10];
    int nWrites;
};

bool Writes(const PanelCase& panel, size_t uOffset)
{
    for (int n = 0; n < panel.nWrites; ++n)
        if (panel.aWrites[n] == uOffset)
            return true;
    return false;
}

// A panel as the menus run it: entered (afresh or returning), ticked with the items' values and
// the current item the input gives (mostly values within an item's count, as the keys make them;
// sometimes a whole byte, as a record's bytes could), drawn after each tick, and left. Only its
// own bytes of the record change; the resolution always ends within the four modes; the sound
// levels keep bit 7. Returns whether every value given stayed within its item's count.
bool RunPanel(Args& args, const PanelCase& panel)
{
    DK_MENU* pMenu = panel.pMenu;
    gBefore = *pGameInfo;
    panel.pfnInitialise(pMenu, args.Byte() & 1);
    bool boWithin = true;
    const int nTicks = 1 + args.Byte() % 4;
    for (int t = 0; t < nTicks; ++t)
    {
        for (int n = 0; n < pMenu->nItemCount; ++n)
        {
            DK_MENU_ITEM& item = pMenu->aItems[n];
            if (item.nType != DK_MENU_ITEM_RANGE)
                continue;
            const uint8_t uHow = args.Byte();
            if (uHow & 0x80)
                continue;
            if (uHow & 0x40)
            {
                item.nValue = args.Byte();
                boWithin = boWithin && item.nValue < item.nValueCount;
            }
            else if (item.nValueCount > 0)
                item.nValue = (uHow & 0x3F) % item.nValueCount;
        }
        ChooseCurrent(pMenu, args.Byte(), pMenu->nItemCount);
        panel.pfnHandler(pMenu);
        OptionMenus_Draw(pMenu);
    }
    // A slide run to its end: the keys come on.
    for (int n = 0; n < 20 && !OptionPanel_GetForTests().boSettled; ++n)
        panel.pfnHandler(pMenu);
    Expect(OptionPanel_GetForTests().boSettled && pMenu->uAcceptAllowed);
    OptionMenus_Draw(pMenu);
    OptionMenus_Leave(pMenu, 1);
    OptionMenus_Draw(pMenu);
    OptionMenus_Exit(pMenu);

    const uint8_t* pNow = BytesOf(*pGameInfo);
    const uint8_t* pWas = BytesOf(gBefore);
    for (size_t i = 0; i < GAME_INFO_SIZE; ++i)
        if (!Writes(panel, i) && pNow[i] != pWas[i])
        {
            std::fprintf(stderr, "fuzz_gameinfo: a panel changed byte %zu\n", i);
            Expect(false);
        }
    if (Writes(panel, 19))
        Expect(pGameInfo->Options.uScreenSize <= 3);
    if (Writes(panel, 13))
        for (int n = 0; n < 3; ++n)
            Expect((pNow[13 + n] & 0x80) == (pWas[13 + n] & 0x80));
    return boWithin;
}

// A records table entered and drawn with its selector at the input's values, within its count
// or past it: the record is only read; an entry no player set has no code, and every code text
// ends within its room.
void RunRecordsTable(Args& args, DK_MENU* pMenu)
{
    gBefore = *pGameInfo;
    RecordsTableMenu_Initialise(pMenu, args.Byte() & 1);
    DK_MENU_ITEM* pSelector = &pMenu->aItems[0];
    Expect(pSelector->nId == RECORDS_ID_COUNTRY || pSelector->nId == RECORDS_ID_DIFFICULTY);
    const int nDraws = 1 + args.Byte() % 3;
    for (int n = 0; n < nDraws; ++n)
    {
        // Mostly a value the keys give or one past either end; sometimes anything.
        const uint8_t uHow = args.Byte();
        pSelector->nValue =
            (uHow & 0x80) ? args.Int() : (uHow & 0x7F) % (pSelector->nValueCount + 2) - 1;
        RecordsTableMenu_Handler(pMenu);
        OptionMenus_Draw(pMenu);
    }
    OptionMenus_Leave(pMenu, 1);
    OptionMenus_Exit(pMenu);
    ExpectSame(*pGameInfo, gBefore);

    for (int r = 0; r < RECORDS_CODE_ROWS; ++r)
        for (int c = 0; c < RECORDS_CODE_COLUMNS; ++c)
        {
            const char* pszCode = RecordsView_GetCodeForTests(r, c);
            Expect(std::memchr(pszCode, 0, RECORDS_CODE_SIZE) != nullptr);
            bool boSet = false;
            if (pMenu == &gRecordsTableMenuA)
                boSet = (GameInfo_Get16(pGameInfo->aStages[r][c].aFlags) & 0x10) != 0;
            else if (pMenu == &gRecordsTableMenuB)
                boSet = c < RECORD_ENTRIES &&
                        (GameInfo_Get32(pGameInfo->aRally[r][c].aValue) & (1u << 23)) != 0;
            else
                boSet = r < DIFFICULTIES && c < RECORD_ENTRIES &&
                        (pGameInfo->aChampionship[r][c].uPoints & 0x80) != 0;
            if (!boSet)
                Expect(pszCode[0] == '\0');
        }
}

// The four panels and the three tables over the record, the menus built. The engine settings the
// panels hand over are put back afterwards, so that every input starts alike.
void WalkPanels(Args& args, const GAME_INFO& record, bool boChecked)
{
    const int nHardware = DkGetHardwareType(), nDevice = DkGetDisplayDevice();
    const int nObjectDetail = DkGetObjectDetailLevel(), n3DBitmaps = DkGetUse3DBitmaps();
    const BOOL boOptionA = gboDkEngineOptionA;
    OptionPanels_ResetForTests();
    *pGameInfo = record;
    gpGame_Data = &pGameInfo->Game;

    const PanelCase aPanels[] = {
        {&gGraphicsOptionsMenu,
         GraphicsOptionsMenu_Initialise,
         GraphicsOptionsMenu_Handler,
         {16},
         1},
        {&gDetailOptionsMenu,
         DetailOptionsMenu_Initialise,
         DetailOptionsMenu_Handler,
         {16, 21, 22, 23, 24},
         5},
        {&gDisplayOptionsMenu,
         DisplayOptionsMenu_Initialise,
         DisplayOptionsMenu_Handler,
         {16, 17, 18, 19, 20, 28, 29, 30, 31},
         9},
        {&gSoundOptionsMenu,
         SoundOptionsMenu_Initialise,
         SoundOptionsMenu_Handler,
         {13, 14, 15},
         3},
    };
    bool boWithin = true;
    const int nVisits = 4 + args.Byte() % 5;
    for (int n = 0; n < nVisits; ++n)
        boWithin = RunPanel(args, aPanels[args.Byte() % 4]) && boWithin;
    // Values the keys can give keep a checked record within its fields' ranges.
    if (boChecked && boWithin)
        Expect(GameInfo_CheckFields(pGameInfo) == 0);

    for (DK_MENU* pTable : {&gRecordsTableMenuA, &gRecordsTableMenuB, &gRecordsTableMenuC})
        RunRecordsTable(args, pTable);

    DkSetHardwareType(nHardware);
    DkSetDisplayDevice(nDevice);
    DkSetObjectDetailLevel(nObjectDetail);
    DkSetUse3DBitmaps(n3DBitmaps);
    gboDkEngineOptionA = boOptionA;
    DkSetWipesInstant(FALSE);
    OptionPanels_ResetForTests();
}

// Both players through the pages for every choice, from the record given, with the menus built
// afresh on the display and a font on the heaps the record's checks are done with.
void WalkChains(Args& args, Args& panelArgs, const GAME_INFO& record, bool boChecked)
{
    DkHeapReset();
    DkTempHeapReset();
    // One font of the data kit's in every slot, so that what the pages print is printed.
    const std::vector<uint8_t> font = datakit::FormatFont(datakit::FontStyle{});
    DkInitialiseFonts(1);
    DK_FONT* pFont =
        DkCreateFont(font.data(), static_cast<uint32_t>(font.size()), DKCF_KEEP_INDICES);
    Expect(pFont != nullptr && pFont->pSurface != nullptr);
    for (DK_FONT*& p : gapFrontendFonts)
        p = pFont;
    *pGameInfo = gDefaults;
    gpGame_Data = &pGameInfo->Game;
    DkMenu_Reset();
    Frontend_BuildMenus();
    ControlsChain_ResetForTests();

    *pGameInfo = record;
    gpGame_Data = &pGameInfo->Game;
    const int nJoysticks = FindControllers(args);
    for (int nPlayer = 0; nPlayer < 2; ++nPlayer)
        for (int nChoice = 0; nChoice < 4; ++nChoice)
            WalkChain(args, nPlayer, nChoice, nJoysticks, boChecked);
    WalkPanels(panelArgs, record, boChecked);

    gnKeyPressed = 0;
    ControlsChain_ResetForTests();
    DkStopAllWipes();
    DkMenu_Reset();
    // The font goes with its picture; nothing the pages made may outlive the input.
    DkDestroySurface(pFont->pSurface, __FILE__, __LINE__);
    DkFontDestructor();
    Expect(DdLiveObjects() == gnDisplayObjects);
}

void SetUp()
{
    // The hard-disk root on memory when it can be: a run writes the file for every input.
    if (std::getenv("TMPDIR") == nullptr && access("/dev/shm", W_OK) == 0)
        setenv("TMPDIR", "/dev/shm", 0);
    fuzz::InitEngineHeaps(64 * 1024, 16 * 1024);
    std::filesystem::create_directories(fuzz::DriveCPath("save"));
    DkSetHardDrivePath("c:\\");
    // The defaults measure the processor's clock, for every invalid record: for one count of
    // the performance counter here.
    DkSetClockMeasureCounts(1);
    Controls_SetDefaultKeys(0);
    Controls_SetDefaultKeys(1);
    std::memcpy(gaStartControllers, gaControllers, sizeof gaStartControllers);
    GameInfo_ResetForTests();
    GameInfo_Initialise(pGameInfo);
    gDefaults = *pGameInfo;
    // The menus' build fits the settings to the machine once per installation: done already,
    // so that every input's build is alike.
    DkRegSetString("Initialised", "1");
    // The controller pages' display, on the heaps above: it keeps nothing on them.
    if (!fuzz::OpenDisplay(16, false))
    {
        std::fprintf(stderr, "fuzz_gameinfo: no display\n");
        std::abort();
    }
    gnDisplayObjects = DdLiveObjects();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Set up on the first input, so that the replay test drives the target as libFuzzer does.
    static const bool boReady = []
    {
        SetUp();
        return true;
    }();
    (void)boReady;
    static const std::string path = fuzz::DriveCPath("save/diVevov.cfg");
    const uint8_t uControl = size > 0 ? data[0] : 0;
    Args args(size > 1 ? data + 1 : data, size > 1 ? std::min(size - 1, kArgBytes) : 0);
    const uint8_t* pFile = size > kFileAt ? data + kFileAt : data;
    const size_t uFileSize = size > kFileAt ? size - kFileAt : 0;
    std::vector<uint8_t> record(pFile, pFile + std::min<size_t>(uFileSize, GAME_INFO_SIZE));
    record.resize(GAME_INFO_SIZE, 0);

    // Nothing of an earlier input's stays on the heaps (a damaged wrapper keeps its block there).
    DkHeapReset();
    DkTempHeapReset();
    if (uControl & kNoFile)
        std::remove(path.c_str());
    else if (uControl & kFileAsIs)
        fuzz::WriteFile(path, pFile, uFileSize);
    else
        fuzz::WriteFile(path, record.data(), record.size());
    const std::optional<std::vector<uint8_t>> loaded =
        (uControl & kNoFile) ? std::nullopt : fuzz::LoadedBytes(kConfigPath);

    // The program's first entry: the defaults, then the file over them.
    std::memcpy(gaControllers, gaStartControllers, sizeof gaControllers);
    gboRallySchool = 0;
    *pGameInfo = gDefaults;
    gpGame_Data = &pGameInfo->Game;
    GameInfo_LoadConfig();
    if (loaded && loaded->size() == GAME_INFO_SIZE)
    {
        // Taken whatever its magic: the fields out of range given their defaults, no remote
        // players kept, not the attract demo.
        std::memcpy(&gExpected, loaded->data(), GAME_INFO_SIZE);
        GameInfo_CheckFields(&gExpected);
        std::memset(&gExpected.Network, 0, sizeof gExpected.Network);
        gExpected.uSessionFlags &= static_cast<uint8_t>(~1u);
    }
    else
    {
        gExpected = gDefaults;
        const int nHardware = DkRegGetHardware();
        gExpected.Options.uHardwareType =
            static_cast<uint8_t>(nHardware >= 0 && nHardware <= 7 ? nHardware : 0);
    }
    ExpectSame(*pGameInfo, gExpected);
    // Nothing is left out of range: a second check changes nothing.
    Expect(GameInfo_CheckFields(pGameInfo) == 0 && Same(*pGameInfo, gExpected));
    Expect(DkGetHardwareType() == pGameInfo->Options.uHardwareType);

    if (uControl & kSaveAndReload)
    {
        // What is saved loads back as it was (in the attract demo nothing is saved, and the
        // same file loads the same).
        gBefore = *pGameInfo;
        Expect(GameInfo_SaveConfig() == TRUE);
        DkHeapReset();
        DkTempHeapReset();
        GameInfo_LoadConfig();
        ExpectSame(*pGameInfo, gBefore);
    }
    // The menu tick's check of both players' controllers.
    Controls_EnsureKeyboardDefaults();
    for (const PlayerInfo& player : pGameInfo->aPlayers)
        Expect(GameInfo_Get16(player.aController) < CONTROLLER_SETTINGS);
    gLoaded = *pGameInfo;

    HandOverBothWays(args);
    ChooseOptionBits(args);

    *pGameInfo = gLoaded;
    gpGame_Data = &pGameInfo->Game;
    const int nSteps = 1 + args.Byte() % 16;
    for (int n = 0; n < nSteps; ++n)
        switch (args.Byte() % 4)
        {
            case 0:
                InsertChampionship(args);
                break;
            case 1:
                InsertRallyTime(args);
                break;
            case 2:
                SetStageTime(args);
                break;
            default:
                LookUp(args);
                break;
        }

    Initialise(record, (uControl & kValidWords) != 0);

    const size_t uChainAt = 1 + kArgBytes - kChainArgBytes;
    Args chainArgs(data + std::min(size, uChainAt),
                   size > uChainAt ? std::min(size - uChainAt, kChainArgBytes) : 0);
    const size_t uPanelArgs = kArgBytes - kChainArgBytes;
    Args panelArgs(size > 1 ? data + 1 : data, size > 1 ? std::min(size - 1, uPanelArgs) : 0);
    WalkChains(chainArgs, panelArgs, gLoaded, true);
    if (uControl & kRawRecordChain)
    {
        GAME_INFO raw;
        std::memcpy(&raw, record.data(), GAME_INFO_SIZE);
        Args rawArgs(data + std::min(size, uChainAt),
                     size > uChainAt ? std::min(size - uChainAt, kChainArgBytes) : 0);
        Args rawPanelArgs(size > 1 ? data + 1 : data,
                          size > 1 ? std::min(size - 1, uPanelArgs) : 0);
        WalkChains(rawArgs, rawPanelArgs, raw, false);
    }
    return 0;
}
