/*
 * Saves the game data into one of several slot files and runs the screen that asks for the save. A
 * load reads each slot file into a heap table, keeps only records whose magic, length and key
 * check agree, and formats one line of text per kept slot; a free drops the table and the texts.
 * SaveGame_Update moves the screen one tick at a time: ask whether to save, load the list, let
 * player 1 choose, ask before overwriting a taken slot, then write and show a timed message.
 * SaveGame_Draw copies the tick's state and slot texts under the engine's critical section and
 * draws from that copy.
 */
#include "game/hud/savegame.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "engine/include/dk_ff.h"
#include "engine/common/dk_heap.h"
#include "engine/common/dk_rand.h"
#include "engine/common/dk_text.h"
#include "engine/include/dk_services.h"
#include "engine/pc/core/dk_file.h"
#include "engine/pc/display/2dinit.h"
#include "engine/pc/display/dk_font.h"
#include "engine/pc/input/dk_input.h"
#include "game/data/cartable.h"
#include "game/data/gamedata.h"
#include "game/data/gameinfo.h"
#include "game/hud/pause.h"
#include "game/race/display.h"
#include "game/race/gameflow.h"
#include "game/race/keys.h"

namespace
{

// SaveGame_GetSlotDate returns this for a slot number out of range or a file whose time cannot be
// read.
constexpr char kEmptyDate[] = "EMPTY SLOT";
// One whole in the fixed-point screen coordinates; kCentreX, half of it, is the x the centred
// texts are justified on.
constexpr int32_t kOne = 0x10000;

// Language texts.
constexpr int kTextSaveQuestion = 74;
constexpr int kTextOverwriteQuestion = 88;
constexpr int kTextYes = 14;
constexpr int kTextNo = 15;
constexpr int kTextSaving = 89;
constexpr int kTextSaved = 73;
constexpr int kTextNotSaved = 79;
constexpr int kTextListTitle = 71;
constexpr int kTextEmptySlot = 75;
constexpr int kTextCancel = 76;
constexpr int kTextStage = 37;
// The difficulty's two bits pick one of the four texts: difficulty 2 gives text 49.
constexpr int kTextDifficultyFirst = 47; // 47 to 50
// The summary keeps the rally in three bits, so the index stays within these eight texts.
constexpr int kTextRallyFirst = 60;      // 60 to 67
constexpr int kTextPoints = 223;         // holds the points' "%d"

// The standard colours the screen draws in: white, grey and yellow.
constexpr uint8_t kWhite[4] = {255, 255, 255, 255};
constexpr uint8_t kGrey[4] = {128, 128, 128, 255};
constexpr uint8_t kYellow[4] = {255, 255, 0, 255};

// The game data: the entry-code block, the first local player, the end of the network block.
constexpr int kGameEntryCode = 32;
// The payload is copied from the first local player onwards, and the assert checks that it ends
// exactly at the network block's end.
constexpr int kGamePayloadFirst = GD_LOCAL_PLAYERS;
static_assert(kGamePayloadFirst + SAVE_SLOT_PAYLOAD == GD_NETWORK_SETTINGS + 4);
// Checks that the controls range in a record matches the player info's controller options to
// set-up pairs, so SaveGame_WriteSlot blanks exactly those bytes.
static_assert(SAVE_CONTROLS_FIRST - SAVE_PLAYERS == PI_CONTROLLER_OPTIONS &&
              SAVE_CONTROLS_END - SAVE_PLAYERS == PI_SETUP_PAIRS);

// The list: the slots and the cancel line, and where it stands.
constexpr int kListLines = SAVE_SLOTS + 1;
constexpr int32_t kListTitleY = FfFromDecimal(0.3);
constexpr int32_t kListGap = FfFromDecimal(0.075);
constexpr int32_t kMessageY = FfFromDecimal(0.4);
constexpr int32_t kCentreX = kOne / 2;
// Half a second of ticks.
constexpr int kHalfSecondTicks = 12;
constexpr int kHalfSecondTicks50 = 25;
// The wait for a duration of 0.
constexpr int kShortMessageTicks = 4;

// --- The slot table: made by a load on the main heap, forgotten by a free. Only the thread that
// runs the menus or the end-of-stage screens touches it.
SaveSlotRecord* gpSlots = nullptr;
// Set by a load from RecordIsValid and cleared by a free; every slot query tests the table pointer
// and this flag.
bool gaboValid[SAVE_SLOTS] = {};
char gaszSlotText[SAVE_SLOTS][SAVE_SLOT_TEXT_SIZE] = {};
// The text SaveGame_GetSlotDate returns.
char gszDate[SAVE_SLOT_DATE_SIZE] = "";
// Set only by the test hook; it makes SaveGame_GetSlotDate treat a found file's time as
// unreadable.
bool gboFailStatus = false;

// --- The save screen, written by its tick. The drawer copies it inside the engine's critical
// section, which a tick on the timer thread holds for its whole run.
struct Screen
{
    int nState = SAVE_STATE_ASK;
    int nCursor = 0; // 0 to 12, kept between visits
    // Ticks left in the message state; nNext is the state entered when it reaches 0.
    int nWait = 0;
    int nNext = SAVE_STATE_ASK;
    const char* pszMessage = "";
    // The states a question leads to on its first and second choice.
    int nYes = SAVE_STATE_ASK;
    int nNo = SAVE_STATE_ASK;
};
Screen gScreen;

// What a frame draws: the screen's state and the slot lines, as the tick left them.
struct ScreenView
{
    int nState = SAVE_STATE_ASK;
    int nCursor = 0;
    const char* pszMessage = "";
    bool aboValid[SAVE_SLOTS] = {};
    char aszText[SAVE_SLOTS][SAVE_SLOT_TEXT_SIZE] = {};
};
// The drawer's copy (main thread only), and the state its last frame saw: the tick sets the
// latter back to -1 at the screen's end.
ScreenView gView;
// -1 matches no state, so after the screen ends the next visit's first frame draws nothing.
std::atomic<int> gnDrawnState{-1};

// Replaced by tests through SaveGame_SetPrinterForTests; a null printer restores the default.
DK_PROMPT_PRINT_FN gpfnPrint = DkPrintTextScaled;

} // namespace

// Builds a prompt box: the question at y 0.45, the first choice at 0.5 and the second at 0.55, all
// centred at x 0.5, with the screen's fonts, colours and the pause menu's first sound table.
DK_PROMPT_BOX SaveGame_QuestionBox(int nQuestion, BOOL boYesFirst)
{
    return DK_PROMPT_BOX{FfFromDecimal(0.5),
                         FfFromDecimal(0.45),
                         nullptr,
                         nQuestion,
                         0x32,
                         FfFromDecimal(0.5),
                         FfFromDecimal(0.5),
                         nullptr,
                         kTextYes,
                         0x12,
                         FfFromDecimal(0.5),
                         FfFromDecimal(0.55),
                         nullptr,
                         kTextNo,
                         0x12,
                         &gpTitleFont,
                         &gpResultFont,
                         &gpResultGrFont,
                         kYellow,
                         kGrey,
                         kWhite,
                         PauseMenu_GetFirstSoundTable(),
                         boYesFirst};
}

namespace
{

// Both boxes are built once, at static initialisation, and only read afterwards.
const DK_PROMPT_BOX gSavePrompt = SaveGame_QuestionBox(kTextSaveQuestion, TRUE);
const DK_PROMPT_BOX gOverwritePrompt = SaveGame_QuestionBox(kTextOverwriteQuestion, FALSE);

bool InRange(int nSlot)
{
    return nSlot >= 0 && nSlot < SAVE_SLOTS;
}

// All three tests must pass; SaveGame_WriteSlot stores the key and its complement so a record it
// writes passes the last one.
bool RecordIsValid(const SaveSlotRecord& record)
{
    return GameInfo_Get32(record.aMagic) == SAVE_SLOT_MAGIC &&
           GameInfo_Get32(record.aLength) == SAVE_SLOT_PAYLOAD &&
           GameInfo_Get32(record.aCheck) == ~GameInfo_Get32(record.aKey);
}

void SlotFileName(int nSlot, char* pszName, size_t uSize)
{
    std::snprintf(pszName, uSize, SAVE_SLOT_FILE_FORMAT, nSlot);
}

// Appends pszFormat to the text with its first "%d" replaced by the number: the format comes
// from a language file, so nothing else in it is taken as a conversion ("%%" gives one '%').
void AppendWithNumber(char* pszText, size_t uSize, const char* pszFormat, int nNumber)
{
    size_t uAt = std::strlen(pszText);
    bool boNumberDone = false;
    const auto put = [&](char c)
    {
        // Keeps one byte for the terminator: once the text holds uSize - 1 characters, further
        // characters are dropped.
        if (uAt + 1 < uSize)
            pszText[uAt++] = c;
    };
    for (const char* p = pszFormat; *p != '\0'; ++p)
    {
        if (p[0] == '%' && p[1] == '%')
        {
            put('%');
            ++p;
        }
        else if (p[0] == '%' && p[1] == 'd' && !boNumberDone)
        {
            char szNumber[16];
            std::snprintf(szNumber, sizeof szNumber, "%d", nNumber);
            for (const char* q = szNumber; *q != '\0'; ++q)
                put(*q);
            boNumberDone = true;
            ++p;
        }
        else
            put(*p);
    }
    pszText[uAt] = '\0';
}

// The name field of a record, read within its twelve bytes.
void RecordName(const SaveSlotRecord* pRecord, char (&szName)[PLAYER_NAME_SIZE + 1])
{
    // The field can fill all its bytes, so the terminator is added after them.
    std::memcpy(szName, reinterpret_cast<const uint8_t*>(pRecord) + SAVE_PLAYERS, PLAYER_NAME_SIZE);
    szName[PLAYER_NAME_SIZE] = '\0';
}

int SlotTextScreenWidth()
{
    // Without a display the width counts as 640, which picks the long slot text.
    return d2d != nullptr ? d2d->nWidth : 640;
}

// Player 1's new menu keys: a controller's pressed buttons with the keyboard's keys, or the
// keyboard's alone on controller 0.
uint32_t ReadSaveKeys()
{
    // Controller 0 or a number out of range leaves uBits 0, so only the keyboard's keys count.
    const uint32_t uController = GameInfo_Get16(GameData_GetPlayerInfo(0) + PI_CONTROLLER);
    uint32_t uBits = 0;
    if (uController != 0 && uController < DK_MAX_CONTROLLERS)
        uBits = DkGetController(static_cast<int>(uController))->uPressed;
    return ReadMenuKeys(uBits);
}

int32_t Print(int32_t xX, int32_t xY, const char* pszText, DK_FONT* pFont, const uint8_t* pColour,
              int nJustification)
{
    // Without a display nothing is drawn and the y is returned unchanged, so the list's lines keep
    // the same y.
    if (d2d == nullptr)
        return xY;
    return gpfnPrint(xX, xY, pszText, pFont, &d2d->BackSurface, pColour, nJustification);
}

// The list's choice on the tick's keys.
void Choose(uint32_t uKeys)
{
    Screen& s = gScreen;
    if ((uKeys & MENU_KEY_UP) && s.nCursor > 0)
        --s.nCursor;
    else if ((uKeys & MENU_KEY_DOWN) && s.nCursor < SAVE_CANCEL_LINE)
        ++s.nCursor;
    if (!(uKeys & MENU_KEY_SELECT))
        return;
    if (s.nCursor == SAVE_CANCEL_LINE)
    {
        SaveGame_FreeSlots();
        DkLog("GAMESAVE: Cancel chosen");
        SaveGame_ShowMessage(SAVE_STATE_ASK, 2, DkGetText(kTextNotSaved));
        return;
    }
    // Read before the free, because the free clears every valid flag.
    const bool boTaken = SaveGame_IsSlotValid(s.nCursor) != FALSE;
    SaveGame_FreeSlots();
    if (boTaken)
        SaveGame_AskQuestion(&gOverwritePrompt, SAVE_STATE_OVERWRITE, SAVE_STATE_KEEP);
    else
        SaveGame_ShowMessage(SAVE_STATE_SAVE, 0, DkGetText(kTextSaving));
}

} // namespace

// Gives 0 for a null record or an offset outside the record, so summaries of a null record come
// out as zeros.
uint8_t SaveGame_GetByte(const SaveSlotRecord* pRecord, int nOffset)
{
    if (pRecord == nullptr || nOffset < 0 || nOffset >= SAVE_SLOT_SIZE)
        return 0;
    return reinterpret_cast<const uint8_t*>(pRecord)[nOffset];
}

// --- Slots

BOOL SaveGame_AllocSlots(void)
{
    // Dropping the old table first keeps repeated loads from leaking it.
    SaveGame_FreeSlots();
    gpSlots = static_cast<SaveSlotRecord*>(DkHeapAlloc(sizeof(SaveSlotRecord) * SAVE_SLOTS));
    if (gpSlots == nullptr)
    {
        DkLog("SaveGame: no room on the heap for the slot table; every slot shows empty");
        return FALSE;
    }
    // A slot whose file is missing or the wrong size keeps this zeroed record for the check below.
    std::memset(gpSlots, 0, sizeof(SaveSlotRecord) * SAVE_SLOTS);
    return TRUE;
}

BOOL SaveGame_LoadAllSlots(void)
{
    if (!SaveGame_AllocSlots())
        return FALSE;
    for (int n = 0; n < SAVE_SLOTS; ++n)
    {
        char szName[32];
        SlotFileName(n, szName, sizeof szName);
        // A slot never saved has no file: nothing to report.
        if (!DkFileExists(szName, DKLF_HARDDRIVE))
            continue;
        void* pFile = DkMallocLoadFile(szName, DKLF_HARDDRIVE);
        if (pFile == nullptr)
            continue;
        // A file of any other size is dropped and the slot stays zeroed.
        if (DkGetLastFileSize() == SAVE_SLOT_SIZE)
            std::memcpy(&gpSlots[n], pFile, SAVE_SLOT_SIZE);
        DkHeapFree(pFile);
    }
    for (int n = 0; n < SAVE_SLOTS; ++n)
    {
        gaboValid[n] = RecordIsValid(gpSlots[n]);
        // An invalid slot reads as empty.
        if (!gaboValid[n])
            std::memset(&gpSlots[n], 0, sizeof gpSlots[n]);
        else
            SaveGame_FormatSlotText(gaszSlotText[n], sizeof gaszSlotText[n], &gpSlots[n]);
    }
    return TRUE;
}

void SaveGame_FreeSlots(void)
{
    if (gpSlots != nullptr)
        DkHeapFree(gpSlots);
    gpSlots = nullptr;
    for (int n = 0; n < SAVE_SLOTS; ++n)
    {
        gaboValid[n] = false;
        gaszSlotText[n][0] = '\0';
    }
}

BOOL SaveGame_IsSlotValid(int nSlot)
{
    return gpSlots != nullptr && InRange(nSlot) && gaboValid[nSlot] ? TRUE : FALSE;
}

const SaveSlotRecord* SaveGame_GetSlot(int nSlot)
{
    return SaveGame_IsSlotValid(nSlot) ? &gpSlots[nSlot] : nullptr;
}

const char* SaveGame_GetSlotText(int nSlot)
{
    return SaveGame_IsSlotValid(nSlot) ? gaszSlotText[nSlot] : "";
}

BOOL SaveGame_WriteSlot(int nSlot)
{
    if (!InRange(nSlot))
    {
        DKREPORT(DkFormatString("SaveGame_WriteSlot: there is no slot %d", nSlot));
        return FALSE;
    }
    // The record is built on the heap and freed on both the success and the failure path.
    auto* pRecord = static_cast<SaveSlotRecord*>(DkHeapAlloc(sizeof(SaveSlotRecord)));
    if (pRecord == nullptr)
    {
        DkLog(DkFormatString("SaveGame_WriteSlot: no room for slot %d's record; nothing saved",
                             nSlot));
        DKREPORT("SaveGame_WriteSlot: the record could not be allocated");
        return FALSE;
    }
    std::memset(pRecord, 0, sizeof *pRecord);
    const uint8_t* pGame = GameData_Bytes();
    std::memcpy(pRecord->aPayload, pGame + kGamePayloadFirst, SAVE_SLOT_PAYLOAD);
    // The entry-code block is copied from its own offset of the game data.
    std::memcpy(pRecord->aEntryCodeBlock, pGame + kGameEntryCode, sizeof pRecord->aEntryCodeBlock);
    // Player 1's controls are this machine's, not the game's.
    std::memset(reinterpret_cast<uint8_t*>(pRecord) + SAVE_CONTROLS_FIRST, 0,
                SAVE_CONTROLS_END - SAVE_CONTROLS_FIRST);
    // Only the difficulty's low two bits are kept, matching the two bits the summary packs.
    pRecord->uDifficulty = static_cast<uint8_t>(GameData_GetDifficulty() & 3);
    GameInfo_Put32(pRecord->aMagic, SAVE_SLOT_MAGIC);
    GameInfo_Put32(pRecord->aLength, SAVE_SLOT_PAYLOAD);
    // Three draws in this order.
    const uint32_t r1 = static_cast<uint32_t>(DkRand());
    const uint32_t r2 = static_cast<uint32_t>(DkRand());
    const uint32_t r3 = static_cast<uint32_t>(DkRand());
    // Example: draws 1, 2 and 3 give 0x100000 ^ 0x800 ^ 3 = 0x100803, and the OR gives 0xAA100803;
    // the check word stores its complement.
    const uint32_t uKey = ((r1 << 20) ^ (r2 << 10) ^ r3) | 0xAA000000u;
    GameInfo_Put32(pRecord->aKey, uKey);
    GameInfo_Put32(pRecord->aCheck, ~uKey);

    char szName[32];
    SlotFileName(nSlot, szName, sizeof szName);
    const BOOL boSaved = DkSaveFile(szName, DKLF_HARDDRIVE, pRecord, sizeof *pRecord);
    DkHeapFree(pRecord);
    if (!boSaved)
    {
        DkLog(DkFormatString("SaveGame_WriteSlot: %s could not be written; nothing saved", szName));
        DKREPORT(DkFormatString("SaveGame_WriteSlot: %s could not be written", szName));
        return FALSE;
    }
    return TRUE;
}

// Packs three bytes: the points, the next stage's rally, stage and difficulty, and the car type in
// the low four bits of the third byte, whose high four bits are kept.
uint8_t* SaveGame_PackSummary(uint8_t* puSummary, const SaveSlotRecord* pRecord)
{
    if (puSummary == nullptr)
        return nullptr;
    const uint8_t uSelection = SaveGame_GetByte(pRecord, SAVE_SELECTION);
    const int nDifficulty = pRecord != nullptr ? pRecord->uDifficulty & 3 : 0;
    // The selection byte holds the saved stage's zero-based index in its high four bits and the
    // rally in its low four.
    int nStage = (uSelection >> 4) + 1;
    int nRally = uSelection & 0x0F;
    // The stage after the saved one: the next rally's first after a rally's last.
    const int nStages =
        nDifficulty == 0 ? 3 : SaveGame_GetByte(pRecord, SAVE_COUNTRY_WORD + 1) & 0x0F;
    // Example at difficulty 0, which has three stages: selection 0x21 gives stage 3 of rally 1,
    // which moves to stage 1 of rally 2; selection 0x01 gives stage 1, which moves to stage 2.
    if (nStage >= nStages)
    {
        nStage = 1;
        ++nRally;
    }
    else
        ++nStage;

    // 255 stands when no entrant passes the test below.
    int nPoints = 255;
    for (int e = 0; e < 16; ++e)
    {
        const int nAt = SAVE_ENTRANTS + e * SAVE_ENTRANT_SIZE;
        const uint8_t uPlayer = SaveGame_GetByte(pRecord, nAt + SAVE_ENTRANT_PLAYER);
        // Only the first entrant whose player byte has bit 0x10 set and a low four bits of 0 is
        // counted.
        if (!(uPlayer & 0x10) || (uPlayer & 0x0F) != 0)
            continue;
        // An entrant keeps eight rallies' points: a later rally index counts those eight.
        nPoints = 0;
        for (int r = 0; r < nRally && r < SAVE_ENTRANT_RALLIES; ++r)
            nPoints += SaveGame_GetByte(pRecord, nAt + SAVE_ENTRANT_POINTS + r);
        // The sum is kept to eight bits: 150 and 130 give 280, stored as 24.
        nPoints &= 0xFF;
        break;
    }
    puSummary[0] = static_cast<uint8_t>(nPoints);
    // Example: rally 2, stage 1, difficulty 1 give 2 | 8 | 64 = 0x4A.
    puSummary[1] = static_cast<uint8_t>((nRally & 7) | (nStage & 7) << 3 | (nDifficulty & 3) << 6);
    puSummary[2] = static_cast<uint8_t>((puSummary[2] & 0xF0) |
                                        (SaveGame_GetByte(pRecord, SAVE_CAR_TYPE) & 0x0F));
    return puSummary;
}

void SaveGame_FormatSlotText(char* pszText, int nSize, const SaveSlotRecord* pRecord)
{
    if (pszText == nullptr || nSize <= 0)
        return;
    // The text is never longer than a slot text, even when the caller's buffer is.
    const size_t uSize = nSize < SAVE_SLOT_TEXT_SIZE ? static_cast<size_t>(nSize)
                                                     : static_cast<size_t>(SAVE_SLOT_TEXT_SIZE);
    pszText[0] = '\0';
    if (pRecord == nullptr)
        return;
    uint8_t aSummary[3] = {};
    SaveGame_PackSummary(aSummary, pRecord);
    const int nRally = aSummary[1] & 7;
    const int nStage = (aSummary[1] >> 3) & 7;
    const int nDifficulty = (aSummary[1] >> 6) & 3;
    char szName[PLAYER_NAME_SIZE + 1];
    RecordName(pRecord, szName);
    // Car types 14 and 15 have no entry: no car text.
    const char* pszCar = CarTable_GetFullName(aSummary[2] & 0x0F);
    const char* pszDifficulty = DkGetText(kTextDifficultyFirst + nDifficulty);
    const char* pszRally = DkGetText(kTextRallyFirst + nRally);
    // Narrow screens cut the name to 3 characters, the car and difficulty to 6 and the rally to
    // 11, and leave out the stage word.
    if (SlotTextScreenWidth() >= 512)
        std::snprintf(pszText, uSize, "%s - %s - %s - %s %s %d - ", szName, pszCar, pszDifficulty,
                      pszRally, DkGetText(kTextStage), nStage);
    else
        std::snprintf(pszText, uSize, "%.3s - %.6s - %.6s - %.11s - %d - ", szName, pszCar,
                      pszDifficulty, pszRally, nStage);
    AppendWithNumber(pszText, uSize, DkGetText(kTextPoints), aSummary[0]);
}

const char* SaveGame_GetSlotDate(int nSlot)
{
    if (!InRange(nSlot))
        return kEmptyDate;
    const char* pszRoot = DkGetHardDrivePath();
    char szName[32];
    SlotFileName(nSlot, szName, sizeof szName);
    char szPath[DK_HD_PATH_SIZE + 32];
    // An unknown root gives status -1 below, whatever the path.
    std::snprintf(szPath, sizeof szPath, "%s%s", pszRoot != nullptr ? pszRoot : "", szName);
    int64_t nSeconds = 0;
    const int nStatus = pszRoot != nullptr ? DkGetFileModifiedTime(szPath, &nSeconds) : -1;
    // A folder of the slot's name is no slot file.
    if (nStatus < 0)
    {
        DkDebugOutput(DkFormatString("Failed to open %s\n", szPath));
        return kEmptyDate;
    }
    // From here on the result is this shared buffer, which the next call overwrites; a status of
    // 0, the test flag or a failed conversion leave it empty instead of kEmptyDate.
    gszDate[0] = '\0';
    struct tm when = {};
    const time_t tModified = static_cast<time_t>(nSeconds);
    const bool boStatus = nStatus > 0 && !gboFailStatus;
    if (!boStatus || localtime_r(&tModified, &when) == nullptr)
        DkDebugOutput("Bad file handle\n");
    else
    {
        // The % 7 and % 12 below keep the indices inside these tables.
        static constexpr const char* kDays[7] = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};
        static constexpr const char* kMonths[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                    "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
        // As the C library's date text: "Www Mmm dd hh:mm:ss yyyy" and a line feed, the day
        // padded with a blank.
        std::snprintf(gszDate, sizeof gszDate, "%s %s %2d %02d:%02d:%02d %d\n",
                      kDays[when.tm_wday % 7], kMonths[when.tm_mon % 12], when.tm_mday,
                      when.tm_hour, when.tm_min, when.tm_sec, when.tm_year + 1900);
    }
    return gszDate;
}

// --- The save screen

BOOL SaveGame_Update(void)
{
    // Keys are read every tick, also in states that ignore them.
    const uint32_t uKeys = ReadSaveKeys();
    Screen& s = gScreen;
    switch (s.nState)
    {
        case SAVE_STATE_ASK:
            SaveGame_AskQuestion(&gSavePrompt, SAVE_STATE_OPEN_LIST, SAVE_STATE_END);
            break;
        case SAVE_STATE_END:
            // FALSE is returned once, on the tick the end state is reached; the state goes back to
            // the question so the next visit starts there, while the cursor stays.
            s.nState = SAVE_STATE_ASK;
            gnDrawnState = -1;
            return FALSE;
        case SAVE_STATE_MESSAGE:
            // A wait of 4 keeps the message for four ticks and moves on during the fourth.
            if (--s.nWait <= 0)
                s.nState = s.nNext;
            break;
        case SAVE_STATE_QUESTION:
            if (DkPromptBox_Process(uKeys))
                s.nState = DkPromptBox_IsFirstChoice() ? s.nYes : s.nNo;
            break;
        case SAVE_STATE_OPEN_LIST:
            // A failed allocation leaves no table, and every slot then shows empty in the list.
            SaveGame_LoadAllSlots();
            DkLog("MOVING TO SLOT SELECTION STATE.");
            s.nState = SAVE_STATE_CHOOSE;
            break;
        case SAVE_STATE_CHOOSE:
            Choose(uKeys);
            break;
        case SAVE_STATE_SAVE:
            DkLog("GAMESAVE: Saving game...");
            // A failed save says so and asks again.
            if (SaveGame_WriteSlot(s.nCursor))
                SaveGame_ShowMessage(SAVE_STATE_END, 2, DkGetText(kTextSaved));
            else
                SaveGame_ShowMessage(SAVE_STATE_ASK, 2, DkGetText(kTextNotSaved));
            break;
        case SAVE_STATE_OVERWRITE:
            SaveGame_ShowMessage(SAVE_STATE_SAVE, 0, DkGetText(kTextSaving));
            break;
        case SAVE_STATE_KEEP:
            SaveGame_ShowMessage(SAVE_STATE_ASK, 2, DkGetText(kTextNotSaved));
            break;
        default:
            break;
    }
    return TRUE;
}

void SaveGame_ShowMessage(int nNext, int nDuration, const char* pszText)
{
    Screen& s = gScreen;
    s.nNext = nNext;
    // Only the pointer is kept, so the text must last as long as the message.
    s.pszMessage = pszText != nullptr ? pszText : "";
    // Durations count half seconds; 0 gives the short wait.
    s.nWait = nDuration == 0 ? kShortMessageTicks
                             : nDuration * (gbo50HzMode ? kHalfSecondTicks50 : kHalfSecondTicks);
    s.nState = SAVE_STATE_MESSAGE;
}

void SaveGame_AskQuestion(const DK_PROMPT_BOX* pRecord, int nYes, int nNo)
{
    Screen& s = gScreen;
    s.nYes = nYes;
    s.nNo = nNo;
    // The prompt box is opened here; the question state then feeds it the keys until it reports a
    // choice.
    DkPromptBox_Open(pRecord);
    s.nState = SAVE_STATE_QUESTION;
}

void SaveGame_Draw(void)
{
    {
        // The tick holds the same critical section for its whole run, so the copy never sees a
        // half-finished tick.
        DkSectionGuard section;
        gView.nState = gScreen.nState;
        gView.nCursor = gScreen.nCursor;
        gView.pszMessage = gScreen.pszMessage;
        for (int n = 0; n < SAVE_SLOTS; ++n)
        {
            gView.aboValid[n] = gaboValid[n];
            std::memcpy(gView.aszText[n], gaszSlotText[n], sizeof gView.aszText[n]);
        }
    }
    // What a state shows may not be ready on its first frame: that frame draws nothing.
    if (gView.nState != gnDrawnState.load())
    {
        gnDrawnState = gView.nState;
        return;
    }
    switch (gView.nState)
    {
        case SAVE_STATE_MESSAGE:
            SaveGame_DrawPrompt(gView.pszMessage);
            break;
        case SAVE_STATE_QUESTION:
            DkPromptBox_Render();
            break;
        case SAVE_STATE_CHOOSE:
            SaveGame_DrawSlotList(gView.nCursor, kListLines);
            break;
        default:
            // States that last a single tick, such as loading the list, have nothing to draw.
            DkLog("NOTHING TO DISPLAY???");
            break;
    }
}

void SaveGame_DrawPrompt(const char* pszText)
{
    Print(kCentreX, kMessageY, pszText, gpResultFont, kWhite, DKJ_CENTRE | DKJ_VCENTRE);
}

// nLines counts the cancel line, which is drawn last after an extra gap; the line under the cursor
// is white and the others grey.
void SaveGame_DrawSlotList(int nCursor, int nLines)
{
    int32_t xY =
        Print(kCentreX, kListTitleY, DkGetText(kTextListTitle), gpTitleFont, kYellow, DKJ_CENTRE);
    xY += kListGap;
    for (int n = 0; n < nLines - 1; ++n)
    {
        // Lines past the slot count, or slots not valid in the drawer's copy, show the empty-slot
        // text.
        const bool boSaved = n < SAVE_SLOTS && gView.aboValid[n];
        xY = Print(kCentreX, xY, boSaved ? gView.aszText[n] : DkGetText(kTextEmptySlot),
                   gpResultFont, n == nCursor ? kWhite : kGrey, DKJ_CENTRE);
    }
    xY += kListGap;
    Print(kCentreX, xY, DkGetText(kTextCancel), gpResultFont,
          nCursor == nLines - 1 ? kWhite : kGrey, DKJ_CENTRE);
}

// --- Test hooks

int SaveGame_GetStateForTests(void)
{
    return gScreen.nState;
}

int SaveGame_GetCursorForTests(void)
{
    return gScreen.nCursor;
}

int SaveGame_GetWaitForTests(void)
{
    return gScreen.nWait;
}

const char* SaveGame_GetMessageForTests(void)
{
    return gScreen.pszMessage;
}

const DK_PROMPT_BOX* SaveGame_GetPromptForTests(int nWhich)
{
    return nWhich == 0 ? &gSavePrompt : nWhich == 1 ? &gOverwritePrompt : nullptr;
}

void SaveGame_ResetForTests(void)
{
    // Frees the table, then puts the screen, the drawer's copy, the drawn state, the date and the
    // printer back to their starting values.
    SaveGame_FreeSlots();
    gScreen = Screen{};
    gView = ScreenView{};
    gnDrawnState = -1;
    gboFailStatus = false;
    gszDate[0] = '\0';
    gpfnPrint = DkPrintTextScaled;
}

void SaveGame_SetPrinterForTests(DK_PROMPT_PRINT_FN pfnPrint)
{
    gpfnPrint = pfnPrint != nullptr ? pfnPrint : DkPrintTextScaled;
}

void SaveGame_FailStatusForTests(BOOL boFail)
{
    gboFailStatus = boFail != FALSE;
}
