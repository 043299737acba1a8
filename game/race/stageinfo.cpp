/*
 * Looks up each stage's conditions (weather, time of day, light, length and surface mix) in fixed
 * tables indexed by country and stage, or by level and task in the rally school, and turns them
 * into the text of the loading and results screens. StageInfo_InitConditions reads the current
 * selection once per stage and caches weather, time and light in file globals. It then derives the
 * shared track colour records from the light's ambient level, and the Get functions return the
 * cached values. The draw functions build up to five condition lines, join them with '^' and print
 * them on the 2D back surface. On the results screen they can be revealed two characters a call,
 * with the reveal state kept across calls until StageInfo_ResetReveal.
 */
#include "game/race/stageinfo.h"

#include <cstdio>
#include <algorithm>
#include <string>

#include "engine/common/dk_text.h"
#include "engine/include/dk_entries.h"
#include "engine/include/dk_services.h"
#include "engine/pc/display/2dinit.h"
#include "engine/pc/display/dk_font.h"
#include "game/data/gamedata.h"
#include "game/data/gameinfo.h"
#include "game/race/gmhndlr.h"
#include "game/race/superspecial.h"

namespace
{
// Rows country 0..7, columns stage 1..7.
const int8_t kRallyWeather[STAGEINFO_COUNTRIES][STAGEINFO_STAGES] = {
    {2, 1, 3, 2, 3, 2, 0}, {1, 1, 1, 1, 1, 1, 1}, {2, 2, 2, 2, 2, 2, 0}, {1, 1, 1, 2, 1, 1, 1},
    {2, 4, 2, 2, 4, 4, 0}, {1, 1, 1, 2, 1, 1, 1}, {2, 2, 3, 3, 2, 1, 0}, {2, 2, 2, 2, 5, 3, 3},
};
// Lookups index these rows and columns directly, so stage index 0 is the first column; RallyEntry
// keeps out-of-range pairs from reaching the arrays.
const int8_t kRallyTime[STAGEINFO_COUNTRIES][STAGEINFO_STAGES] = {
    {1, 1, 1, 1, 2, 1, 0}, {1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 0}, {1, 1, 1, 1, 1, 1, 1},
    {1, 2, 1, 1, 2, 2, 0}, {1, 1, 1, 1, 1, 1, 1}, {1, 1, 3, 2, 1, 1, 0}, {1, 1, 1, 1, 1, 1, 2},
};
const int8_t kRallyLight[STAGEINFO_COUNTRIES][STAGEINFO_STAGES] = {
    {1, 2, 4, 5, 6, 7, 0}, {1, 2, 5, 5, 6, 7, 4}, {2, 2, 5, 8, 2, 5, 0}, {2, 4, 5, 8, 2, 4, 7},
    {2, 4, 7, 8, 2, 5, 0}, {2, 4, 7, 8, 2, 4, 4}, {2, 4, 7, 8, 2, 4, 0}, {2, 3, 4, 6, 7, 8, 4},
};
// Rows level 0..2, columns task 1..5.
const int8_t kSchoolWeather[STAGEINFO_SCHOOL_LEVELS][STAGEINFO_SCHOOL_TASKS] = {
    {1, 1, 1, 0, 0}, {1, 1, 2, 3, 0}, {1, 1, 2, 3, 2}};
const int8_t kSchoolTime[STAGEINFO_SCHOOL_LEVELS][STAGEINFO_SCHOOL_TASKS] = {
    {1, 1, 1, 0, 0}, {1, 1, 1, 1, 0}, {1, 1, 1, 2, 1}};
const int8_t kSchoolLight[STAGEINFO_SCHOOL_LEVELS][STAGEINFO_SCHOOL_TASKS] = {
    {2, 2, 4, 0, 0}, {2, 2, 4, 5, 0}, {2, 2, 4, 5, 8}};
// Tenths of a kilometre.
const uint8_t kRallyLength[STAGEINFO_COUNTRIES][STAGEINFO_STAGES] = {
    {49, 57, 58, 51, 51, 52, 0},  {52, 53, 46, 52, 47, 47, 17}, {55, 49, 52, 59, 56, 55, 0},
    {55, 53, 48, 54, 58, 56, 12}, {52, 52, 54, 51, 61, 52, 0},  {40, 42, 47, 44, 42, 47, 26},
    {54, 44, 58, 54, 45, 41, 0},  {56, 64, 44, 71, 58, 53, 25},
};
// Each stage has up to three mix bytes: the low nibble is a surface kind and the high nibble its
// share in tenths. Zero bytes after the last used one end the list, so a stage written as {} gets
// no surface line.
const uint8_t kRallySurface[STAGEINFO_COUNTRIES][STAGEINFO_STAGES][3] = {
    {{0xa4}, {0xa4}, {0x76, 0x39}, {0xa4}, {0x76, 0x39}, {0x74, 0x37}, {}},
    {{0xa5}, {0xa5}, {0xa5}, {0xa5}, {0x75, 0x32}, {0xa5}, {0xa5}},
    {{0x5c, 0x5b}, {0x2c, 0x8b}, {0x73, 0x3b}, {0xa1}, {0xa1}, {0xab}, {}},
    {{0xa5}, {0x95, 0x12}, {0xa5}, {0xa5}, {0xa5}, {0xa5}, {0xa5}},
    {{0x9a, 0x1b}, {0x5b, 0x5c}, {0x5b, 0x5c}, {0x5b, 0x5c}, {0x5b, 0x5c}, {0x5b, 0x5c}, {}},
    {{0xa1}, {0xa1}, {0xa1}, {0xa1}, {0xa1}, {0xa1}, {0xa1}},
    {{0x62, 0x4d}, {0x62, 0x48}, {0xa9}, {0xa9}, {0x57, 0x52}, {0x62, 0x4d}, {}},
    {{0x5b, 0x59}, {0x69, 0x4b}, {0x67, 0x41}, {0x51, 0x37, 0x24}, {0xa7}, {0xa9}, {0xa9}},
};
const uint8_t kSchoolSurface[STAGEINFO_SCHOOL_LEVELS][STAGEINFO_SCHOOL_TASKS][3] = {
    {{0xa4}, {0xa4}, {0xa7}, {}, {}},
    {{0xa4}, {0xa4}, {0xa7}, {0xa9}, {}},
    {{0xa4}, {0xa4}, {0xa7}, {0xa9}, {0xa7}},
};
// Returned for out-of-range stages; its first byte has kind 0, so SurfaceValue yields an empty
// string.
const uint8_t kNoSurface[3] = {};
const int kAmbientLevel[9] = {200, 150, 180, 210, 240, 210, 180, 140, 70};

constexpr int kDefaultWeather = 1;
constexpr int kDefaultTime = 1;
constexpr int kDefaultLight = 2;
// This country index lies outside the eight table rows, so a secret stage's weather, length and
// surface fall back to defaults or nothing.
constexpr int kSecretCountry = 8;
// The track colour records that keep a low level on night stages.
constexpr int kNightTrackLevel = 50;

// Texts by number.
constexpr int kTextStageName = 181;
constexpr int kTextLength = 142;
constexpr int kTextWeather = 143;
constexpr int kTextWeatherFirst = 112; // weather 1..5
// Shown as the weather whenever the stage's time is 3, whatever its weather value.
constexpr int kTextWeatherTimeThree = 117;
constexpr int kTextLightLoading = 35;
constexpr int kTextLightResults = 144;
constexpr int kTextSurface = 301;
constexpr int kTextSurfaceKinds = 92; // + kind 1..14; kinds outside that: 92 itself
constexpr int kSecretStages = 4;
constexpr int kTextSecretNameFirst = 304;
constexpr int kTextSchoolTitle = 320;
constexpr int kTextSecretTitleFirst = 313;
constexpr int kTextCountryTitleFirst = 252;
// By light type 1..8.
const int kLightText[8] = {182, 107, 183, 108, 109, 184, 110, 111};

// Cached by StageInfo_InitConditions; until it runs the light is 0 rather than the default light.
int gnStageWeather = kDefaultWeather;
int gnStageTime = kDefaultTime;
int gnStageLight = 0;
// Four bytes per record: the grey level three times, then 255. All zero until
// StageInfo_SetTrackColour runs.
uint8_t gaTrackColour[STAGEINFO_TRACK_COLOURS][4] = {};
// Overwritten by every Print call, drawn or not, so tests can read what would have been shown.
std::string gLastText;

// Reveal of the results screen: the title and five lines, two characters a call.
constexpr int kRevealParts = 6;
// The reveal part that is growing (6 once all are whole) and how many of its characters show. Both
// persist between DrawDetails calls.
int gnRevealPart = 0;
int gnRevealChars = 0;

bool RallySchool()
{
    return GameData_IsRallySchool() != FALSE;
}

bool InRally(int nRally, int nStage)
{
    return nRally >= 0 && nRally < STAGEINFO_COUNTRIES && nStage >= 0 && nStage < STAGEINFO_STAGES;
}

bool InSchool(int nLevel, int nTask)
{
    return nLevel >= 0 && nLevel < STAGEINFO_SCHOOL_LEVELS && nTask >= 0 &&
           nTask < STAGEINFO_SCHOOL_TASKS;
}

bool SecretStage()
{
    // Secret stages are flagged by bit 0x40 of the game type byte.
    return (GameData_GetByte(GD_GAME_TYPE) & 0x40) != 0;
}

int RallyEntry(const int8_t table[STAGEINFO_COUNTRIES][STAGEINFO_STAGES], int nRally, int nStage,
               int nDefault)
{
    return InRally(nRally, nStage) ? table[nRally][nStage] : nDefault;
}

int SchoolEntry(const int8_t table[STAGEINFO_SCHOOL_LEVELS][STAGEINFO_SCHOOL_TASKS], int nLevel,
                int nTask, int nDefault)
{
    return InSchool(nLevel, nTask) ? table[nLevel][nTask] : nDefault;
}

std::string Text(int nText)
{
    return DkGetText(nText);
}

std::string Line(int nText, const std::string& value)
{
    return Text(nText) + ": " + value;
}

// The stage name line, where the stage has one shown.
bool NameLine(int nRally, int nStage, std::string* pLine)
{
    const bool boSecret = SecretStage() && nRally == kSecretCountry;
    // Rally school and super special stages show no name, but a secret stage keeps its name even
    // then.
    if ((RallySchool() || IsSuperSpecialStage()) && !boSecret)
        return false;
    // A secret stage's name is a text of the language; a country's stages have the names the
    // front end shows for them. A stage without a name has no line.
    std::string name;
    if (boSecret)
    {
        if (nStage < 0 || nStage >= kSecretStages)
            return false;
        // Only stage indexes 0..3 have a secret name text, starting at text 304.
        name = Text(kTextSecretNameFirst + nStage);
    }
    else if (nRally >= 0 && nRally < STAGEINFO_COUNTRIES)
    {
        const char* pszName = Frontend_GetStageName(nRally, nStage);
        if (pszName == nullptr || *pszName == '\0')
            return false;
        name = pszName;
    }
    else
        return false;
    *pLine = Line(kTextStageName, name);
    return true;
}

// Each part becomes "percent kind^". For example, high nibble 6 with kind 3 gives "60% ", then
// text 95, then '^'. A part of 10 tenths returns only its kind's text and drops any parts built
// before it.
std::string SurfaceValue(const uint8_t* pMix)
{
    std::string value;
    for (int i = 0; i < 3; ++i)
    {
        const int nKind = pMix[i] & 0x0F;
        const int nTenths = pMix[i] >> 4;
        if (nKind == 0)
            break;
        // Kinds 1..14 map to texts 93..106. The nibble can reach 15, which falls back to text 92.
        const int nText = nKind <= 14 ? kTextSurfaceKinds + nKind : kTextSurfaceKinds;
        if (nTenths == 10)
            return Text(nText);
        char buffer[160];
        std::snprintf(buffer, sizeof buffer, "%d%% %s^", nTenths * 10, DkGetText(nText));
        value += buffer;
    }
    return value;
}

// The condition lines: name, length, weather, light, surface (those the stage has).
void ConditionLines(int nRally, int nStage, int nLightText, std::string aLines[5])
{
    // Clearing first leaves every line the stage lacks empty, and Join skips empty lines.
    for (int i = 0; i < 5; ++i)
        aLines[i].clear();
    NameLine(nRally, nStage, &aLines[0]);
    const int nLength = StageInfo_GetLength(nRally, nStage);
    // The length is in tenths of a kilometre, so 123 prints as "12.3KM". The school, and stages
    // with length 0, get no line.
    if (!RallySchool() && nLength > 0)
    {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%d.%dKM", nLength / 10, nLength % 10);
        aLines[1] = Line(kTextLength, buffer);
    }
    const int nWeather = StageInfo_LookupWeather(nRally, nStage);
    std::string weather;
    // Time 3 replaces the weather text. The weather line always appears, with an empty value when
    // the weather is outside 1..5.
    if (StageInfo_LookupTime(nRally, nStage) == 3)
        weather = Text(kTextWeatherTimeThree);
    else if (nWeather >= 1 && nWeather <= 5)
        weather = Text(kTextWeatherFirst + nWeather - 1);
    aLines[2] = Line(kTextWeather, weather);
    const int nLight = StageInfo_LookupLight(nRally, nStage);
    // The label comes from the caller, so the loading and results screens can word it differently.
    // A light outside 1..8 keeps the line but leaves its value empty.
    aLines[3] =
        Line(nLightText, nLight >= 1 && nLight <= 8 ? Text(kLightText[nLight - 1]) : std::string());
    const std::string surface = SurfaceValue(StageInfo_GetSurfaceMix(nRally, nStage));
    if (!surface.empty())
        aLines[4] = Line(kTextSurface, surface);
}

// Empty lines are skipped. A '^' goes between lines unless the text so far already ends with one,
// as a surface value does.
std::string Join(const std::string* pLines, int nLines)
{
    std::string text;
    for (int i = 0; i < nLines; ++i)
    {
        if (pLines[i].empty())
            continue;
        if (!text.empty() && text.back() != '^')
            text += '^';
        text += pLines[i];
    }
    return text;
}

int32_t Print(const std::string& text, int32_t xX, int32_t xY, DK_FONT* pFont,
              const uint8_t* pColour)
{
    gLastText = text;
    // Nothing is drawn without a 2D display, a font or text. The caller then gets xY back, as if
    // the text took no height.
    if (d2d == nullptr || pFont == nullptr || text.empty())
        return xY;
    return DkPrintTextScaled(xX, xY, text.c_str(), pFont, &d2d->BackSurface, pColour, 0);
}
} // namespace

void StageInfo_InitConditions(void)
{
    // The selection byte packs the country in its low nibble and the stage in its high nibble, so
    // 0x23 gives country 3, stage 2. The school replaces both with its group and task.
    int nRally = GameData_GetByte(GD_STAGE_SELECTION) & 0x0F;
    int nStage = GameData_GetByte(GD_STAGE_SELECTION) >> 4;
    if (RallySchool())
    {
        nRally = GameData_GetSchoolGroup();
        nStage = GameData_GetSchoolTask();
    }
    gnStageWeather = StageInfo_LookupWeather(nRally, nStage);
    gnStageTime = StageInfo_LookupTime(nRally, nStage);
    gnStageLight = StageInfo_LookupLight(nRally, nStage);
    // The light must be cached before this call, because SetTrackColour reads gnStageLight to pick
    // out the night records.
    StageInfo_SetTrackColour(StageInfo_GetAmbientLevel(gnStageLight));
}

// Checks run in this order: school table, podium stage, dark option, storm option, then the rally
// table. A dark stage's weather is therefore 1 whatever the table says.
int StageInfo_LookupWeather(int nRally, int nStage)
{
    if (RallySchool())
        return SchoolEntry(kSchoolWeather, nRally, nStage, kDefaultWeather);
    if (boThisIsPodiumStage)
        return 2;
    if (GameData_IsOptionSet(OPTION_DARK_STAGE))
        return 1;
    if (GameData_IsOptionSet(OPTION_STORM_STAGE))
        return 5;
    return RallyEntry(kRallyWeather, nRally, nStage, kDefaultWeather);
}

int StageInfo_LookupTime(int nRally, int nStage)
{
    if (RallySchool())
        return SchoolEntry(kSchoolTime, nRally, nStage, kDefaultTime);
    if (boThisIsPodiumStage)
        return 1;
    return RallyEntry(kRallyTime, nRally, nStage, kDefaultTime);
}

// The dark option forces the night light type, and that also lowers three track colour records.
int StageInfo_LookupLight(int nRally, int nStage)
{
    if (RallySchool())
        return SchoolEntry(kSchoolLight, nRally, nStage, kDefaultLight);
    if (boThisIsPodiumStage)
        return 4;
    if (GameData_IsOptionSet(OPTION_DARK_STAGE))
        return STAGEINFO_LIGHT_NIGHT;
    return RallyEntry(kRallyLight, nRally, nStage, kDefaultLight);
}

int StageInfo_GetWeather(void)
{
    return gnStageWeather;
}

int StageInfo_GetTime(void)
{
    return gnStageTime;
}

int StageInfo_GetLight(void)
{
    return gnStageLight;
}

int StageInfo_GetAmbientLevel(int nLight)
{
    // Light 0..8 is used as the index directly; any other value takes the default light 2's level
    // of 180.
    return kAmbientLevel[nLight >= 0 && nLight <= 8 ? nLight : kDefaultLight];
}

void StageInfo_SetTrackColour(int nLevel)
{
    for (int i = 0; i < STAGEINFO_TRACK_COLOURS; ++i)
    {
        // On night stages records 0, 4 and 5 take level 50 whatever the ambient level. Every other
        // record, and all records on other stages, take nLevel converted to a byte.
        const bool boLow = gnStageLight == STAGEINFO_LIGHT_NIGHT && (i == 0 || i == 4 || i == 5);
        const uint8_t uLevel = static_cast<uint8_t>(boLow ? kNightTrackLevel : nLevel);
        gaTrackColour[i][0] = gaTrackColour[i][1] = gaTrackColour[i][2] = uLevel;
        gaTrackColour[i][3] = 255;
    }
    // Only record 0 is logged, so on night stages the log shows 50 rather than the ambient level.
    DkLog(DkFormatString("Track r, g, b : %d, %d, %d", gaTrackColour[0][0], gaTrackColour[0][1],
                         gaTrackColour[0][2]));
}

const uint8_t* StageInfo_GetTrackColour(int nRecord)
{
    // An out-of-range record index returns record 0 instead of reading outside the array.
    return gaTrackColour[nRecord >= 0 && nRecord < STAGEINFO_TRACK_COLOURS ? nRecord : 0];
}

int StageInfo_GetLength(int nRally, int nStage)
{
    return InRally(nRally, nStage) ? kRallyLength[nRally][nStage] : 0;
}

const uint8_t* StageInfo_GetSurfaceMix(int nRally, int nStage)
{
    // In the school the two arguments are a level and a task, and they index the school table
    // instead.
    if (RallySchool())
        return InSchool(nRally, nStage) ? kSchoolSurface[nRally][nStage] : kNoSurface;
    return InRally(nRally, nStage) ? kRallySurface[nRally][nStage] : kNoSurface;
}

int32_t StageInfo_DrawLine(int nRally, int nStage, int32_t xX, int32_t xY, DK_FONT* pFont,
                           const uint8_t* pColour)
{
    std::string aLines[5];
    ConditionLines(nRally, nStage, kTextLightLoading, aLines);
    return Print(Join(aLines, 5), xX, xY, pFont, pColour);
}

int32_t StageInfo_DrawDetails(int nRally, int nStage, int32_t xX, int32_t xY, int32_t xY2,
                              DK_FONT* pFont, const uint8_t* pColour, BOOL boReveal)
{
    std::string aParts[kRevealParts];
    // The school has one title, secret stages one per stage index and countries one per country.
    // Anything else gets no title, and part 0 stays empty.
    int nTitle = -1;
    if (RallySchool())
        nTitle = kTextSchoolTitle;
    else if (SecretStage() && nRally == kSecretCountry)
        nTitle = kTextSecretTitleFirst + nStage;
    else if (nRally >= 0 && nRally < STAGEINFO_COUNTRIES)
        nTitle = kTextCountryTitleFirst + nRally;
    if (nTitle >= 0)
        aParts[0] = "\"" + Text(nTitle) + "\"";
    // Parts 1..5 are the condition lines, written straight into the array after the title.
    ConditionLines(nRally, nStage, kTextLightResults, &aParts[1]);
    if (boReveal)
    {
        // Lines before the one growing are whole, those after it not shown yet; a line moves
        // on once it is whole (an empty one at once).
        const int nPart = gnRevealPart;
        if (nPart < kRevealParts)
        {
            // Example: a 5-character title shows 2 characters, then 4. On the third call the count
            // reaches 6, so the reveal moves to part 1 and the title shows whole, because nPart
            // now differs from gnRevealPart. An empty part moves on after one call.
            gnRevealChars += 2;
            if (gnRevealChars >= static_cast<int>(aParts[nPart].size()))
            {
                ++gnRevealPart;
                gnRevealChars = 0;
            }
        }
        for (int i = 0; i < kRevealParts; ++i)
        {
            // Parts after the growing one are hidden, and parts before it show whole.
            if (i > nPart)
                aParts[i].clear();
            else if (i == nPart && nPart == gnRevealPart)
                aParts[i].resize(std::min<size_t>(aParts[i].size(), gnRevealChars));
        }
    }
    Print(aParts[0], xX, xY, pFont, pColour);
    // The title's text is saved before the second Print overwrites gLastText, so tests see both,
    // joined by '|'.
    const std::string title = gLastText;
    // The title is printed at xY and the condition lines at xY2; only the bottom of the lines is
    // returned.
    const int32_t xBelow = Print(Join(&aParts[1], 5), xX, xY2, pFont, pColour);
    gLastText = title + "|" + gLastText;
    return xBelow;
}

// Call this before a new reveal; otherwise the reveal resumes where the last one stopped, or shows
// everything at once if that one had finished.
void StageInfo_ResetReveal(void)
{
    gnRevealPart = 0;
    gnRevealChars = 0;
}

void StageInfo_SetLightForTests(int nLight)
{
    // Sets the cached light without recomputing the track colours.
    gnStageLight = nLight;
}

void StageInfo_SetWeatherForTests(int nWeather, int nTime)
{
    gnStageWeather = nWeather;
    gnStageTime = nTime;
}

const char* StageInfo_GetLastTextForTests(void)
{
    return gLastText.c_str();
}
