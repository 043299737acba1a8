/*
 * Answers surface lookups from the constant tables, surveys a stage's surface bytes into sixteen
 * totals, and rebuilds each wheel's sixteen values every tick. Every reader goes through
 * Surface_GetValue, which maps a per-wheel value to its property column, sends solid sand to its
 * own column and makes ids outside 0..119 read as zeros. The wheel samples carry over between
 * calls because some values decay and accumulate; they depend on the car's wheel surface and
 * ground contact, the stage's weather and its country.
 */
#include "game/effects/surface.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/include/dk_services.h"
#include "engine/pc/core/dk_debug.h"
#include "engine/pc/core/dk_file.h"
#include "game/data/gamedata.h"
#include "game/race/stageinfo.h"
#include "game/vehicle/carmodel.h"

// The stage's mutable copy of the tyre-mark defaults; Surface_ResetForTests puts the defaults
// back.
std::array<surface_table::TyreMarkRow, NUM_SURFACES> gaTyreMarkSurfaces = gaTyreMarkSurfaceDefaults;
// Kept from tick to tick: the decays and sums in Effects_SampleWheelSurface start from the
// previous tick's values.
WheelSurfaceSample gaWheelSurfaceSample[SURFACE_PLAYERS][SURFACE_WHEELS] = {};

namespace
{

int32_t gaxTrackTotal[SURFACE_VALUES] = {};
int gnSurveys = 0;
// Kept so the test hook can read what was printed; snprintf cuts a longer line at 159 characters.
char gaszDebugLine[SURFACE_WHEELS][160] = {};

// The values a wheel adds to each tick (the rest are set to the surface's).
constexpr bool kAccumulates[SURFACE_VALUES] = {
    true,  false, true,  true,  true,  true,  false, false,
    false, false, false, false, false, false, true,  true,
};

// The survey's log labels in the order it logs them (grey gravel dust before red gravel).
struct TotalLine
{
    int nValue;
    const char* pszLabel;
};
// Each entry names its value, so the log order need not follow the enum; each label is a format
// string that takes the total.
constexpr TotalLine kTotalLines[SURFACE_VALUES] = {
    {SV_MUD, "Track mudiness             : %d"},
    {SV_WET, "Track wetness              : %d"},
    {SV_DUST, "track_dustines             : %d"},
    {SV_LOOSE_SAND, "Track loose_sandiness      : %d"},
    {SV_SOLID_SAND, "track_solid_sandiness      : %d"},
    {SV_DRY_SNOW, "track_dry_snowiness        : %d"},
    {SV_GRASS1, "track_grass1iness          : %d"},
    {SV_GRASS2, "track_grass2iness          : %d"},
    {SV_YELLOW_GRASS, "track_yellow_grassiness    : %d"},
    {SV_LEAVES, "track_leafiness            : %d"},
    {SV_MULCH_SCRUB, "track_mulch_scrubiness     : %d"},
    {SV_DRY_MUD1, "track_dry_mud1iness        : %d"},
    {SV_GREY_GRAVEL, "track_grey_graveliness     : %d"},
    {SV_GREY_GRAVEL_DUST, "track_grey_gravel_dustines : %d"},
    {SV_RED_GRAVEL, "track_red_graveliness      : %d"},
    {SV_RED_GRAVEL_DUST, "track_red_gravel_dustiness : %d"},
};

// The countries whose grass throws no dust (the rally school counts as country 7).
constexpr bool kGrassWithoutDust[8] = {true, false, true, false, true, true, true, true};
constexpr int kSchoolCountry = 7;
// Rain and snow lay the dust.
constexpr int kRainWeather = 3;
constexpr int kSnowWeather = 4;

bool ValidId(int nId)
{
    return nId >= 0 && nId < NUM_SURFACES;
}

// The low four bits of the stage selection can reach 15, which is why the sampling checks the
// country is below 8 before it indexes the 8-entry grass table.
int Country()
{
    return GameData_IsRallySchool() ? kSchoolCountry : GameData_GetByte(GD_STAGE_SELECTION) & 0x0F;
}

// Every id from DRY_GRASS1 to SCRUB inclusive.
bool GrassId(int nId)
{
    return nId >= SURFACE_DRY_GRASS1 && nId <= SURFACE_SCRUB;
}

} // namespace

// Example: SV_DUST maps to SC_DUST, the third column, so id s reads index 2 x 120 + s; for
// DUSTY_TARMAC that entry holds 7. SV_SOLID_SAND maps to -1 and so reads the all-zero solid-sand
// column.
int Surface_GetValue(int nId, int nValue)
{
    if (!ValidId(nId) || nValue < 0 || nValue >= SURFACE_VALUES)
        return 0;
    const int nColumn = gaSurfaceValueColumn[nValue];
    return nColumn < 0 ? gaSurfaceSolidSand[nId]
                       : gaSurfaceProperties[nColumn * NUM_SURFACES + nId];
}

// Only a flag of exactly 1 counts.
BOOL Surface_TakesMarks(int nId)
{
    return ValidId(nId) && gaTyreMarkSurfaces[nId].nTakesMarks == 1 ? TRUE : FALSE;
}

void Effects_SurveyTrackSurfaces(const uint8_t* pData, uint32_t uSize)
{
    ++gnSurveys;
    for (int32_t& x : gaxTrackTotal)
        x = 0;
    // A null buffer is read as empty, so every total stays 0.
    if (pData == nullptr)
        uSize = 0;
    DkLog(DkFormatString("Effects file size : %d bytes", static_cast<int>(uSize)));
    // Bytes of 120 and above name no surface: the flags have no entry for them.
    bool aboPresent[NUM_SURFACES] = {};
    // Presence only: a surface named by many bytes adds its values once. Example: the bytes 20,
    // 20, 2 and 200 mark ids 2 and 20 and skip 200.
    for (uint32_t i = 0; i < uSize; ++i)
        if (pData[i] < NUM_SURFACES)
            aboPresent[pData[i]] = true;
    DkLog("Surfaces Present");
    for (int nId = 0; nId < NUM_SURFACES; ++nId)
    {
        if (!aboPresent[nId])
            continue;
        DkLog(DkFormatString("Surface : %03d %s", nId, gaSurfaceNames[nId]));
        for (int v = 0; v < SURFACE_VALUES; ++v)
            gaxTrackTotal[v] += Surface_GetValue(nId, v);
    }
    for (const TotalLine& line : kTotalLines)
        DkLog(DkFormatString(line.pszLabel, gaxTrackTotal[line.nValue]));
}

int32_t Effects_GetTrackTotal(int nValue)
{
    return nValue >= 0 && nValue < SURFACE_VALUES ? gaxTrackTotal[nValue] : 0;
}

void Effects_SampleWheelSurface(int nPlayer, int nWheel)
{
    // MAX_CARS is checked as well because the player number indexes the car tables.
    if (nPlayer < 0 || nPlayer >= SURFACE_PLAYERS || nPlayer >= MAX_CARS || nWheel < 0 ||
        nWheel >= SURFACE_WHEELS)
        return;
    int32_t* v = gaWheelSurfaceSample[nPlayer][nWheel].anValue;
    // What the wheel gathered decays before this tick's surface adds to it, so a wheel on dusty
    // grass has the surface's 7 on its first tick and the decayed value plus 7 after; the values
    // the surface sets (the wetness among them) decay once set.
    v[SV_MUD] = v[SV_MUD] * 4 / 5;
    // These six keep nine tenths a tick, truncated: a dust of 7 becomes 6, then 5 (mud, above,
    // keeps four fifths: 20 becomes 16, then 12).
    for (int k : {SV_DUST, SV_GREY_GRAVEL_DUST, SV_RED_GRAVEL_DUST, SV_DRY_SNOW, SV_LOOSE_SAND,
                  SV_SOLID_SAND})
        v[k] = v[k] * 45 / 50;
    const int nId = gaCarMechanics[nPlayer].WheelSurface[nWheel];
    // On the ground, the values marked as accumulating add the surface's value to what is left,
    // and the others take the surface's value outright.
    if (gaCarBody[nPlayer].WheelOnGround[nWheel] == 1)
    {
        if (!ValidId(nId))
            DkLog(DkFormatString("Surface out of range : %d", nId));
        // An id without a row reads as a row of zeros.
        for (int k = 0; k < SURFACE_VALUES; ++k)
            v[k] = kAccumulates[k] ? v[k] + Surface_GetValue(nId, k) : Surface_GetValue(nId, k);
    }
    else
        for (int k = 0; k < SURFACE_VALUES; ++k)
            if (k != SV_MUD && k != SV_DRY_MUD1)
                v[k] = 0;
    // Wetness keeps two fifths once set: shallow water's 50 becomes 20, 4 becomes 1 and 2 becomes
    // 0.
    v[SV_WET] = v[SV_WET] * 20 / 50;

    const int nWeather = StageInfo_GetWeather();
    const int nCountry = Country();
    // A wetness still non-zero after that scaling lays the dust just as rain does.
    if (nWeather == kRainWeather || nWeather == kSnowWeather || v[SV_WET] != 0 ||
        (nCountry < 8 && kGrassWithoutDust[nCountry] && GrassId(nId)))
        for (int k : {SV_DUST, SV_GREY_GRAVEL_DUST, SV_RED_GRAVEL_DUST, SV_LOOSE_SAND})
            v[k] = 0;
}

BOOL SaveEffectFile(const char* pszPath)
{
    DkLog(DkFormatString("Saving Effect File : %s", pszPath != nullptr ? pszPath : ""));
    std::string text;
    char line[128];
    // The rows before EP_TRACK_DECAY_LIFE, which are the first 28; each 16.16 value is printed as
    // a decimal by dividing it by 65536.
    for (int r = 0; r < EP_TRACK_DECAY_LIFE; ++r)
    {
        const surface_table::ParamRow& row = gaEffectParams[r];
        std::snprintf(line, sizeof line, "%32s %4d %lf \n", row.pszName, row.nCount,
                      row.xValue / 65536.0);
        text += line;
    }
    text += "     Surface Mud Dust Wet Loose Solid DrySnow\n";
    for (int nId = 0; nId < NUM_SURFACES; ++nId)
    {
        std::snprintf(line, sizeof line, "%14s  %2d  %2d  %2d  %2d  %2d  %2d\n",
                      gaSurfaceNames[nId], Surface_GetValue(nId, SV_MUD),
                      Surface_GetValue(nId, SV_DUST), Surface_GetValue(nId, SV_WET),
                      Surface_GetValue(nId, SV_LOOSE_SAND), Surface_GetValue(nId, SV_SOLID_SAND),
                      Surface_GetValue(nId, SV_DRY_SNOW));
        text += line;
    }
    text += ".end.\n";
    text += "//Filename of this file will change when format changes\n";
    text += "//If file not found default values are used\n";
    text += "//and a new effectsvx.dat file is saved to C:\n";
    // The text is built whole and written in one save; a null path is logged as an empty name and
    // fails here.
    if (pszPath == nullptr ||
        !DkSaveFile(pszPath, DKLF_AS_GIVEN, text.data(), static_cast<uint32_t>(text.size())))
    {
        DkLog("Failed to open file");
        return FALSE;
    }
    DkLog("Saved Effect File");
    return TRUE;
}

void Effects_DebugPrintSurfaceTable(void)
{
    constexpr uint32_t kWhite = 0x00FFFFFF;
    for (int w = 0; w < SURFACE_WHEELS; ++w)
    {
        // Only player index 0 is shown; an id outside the table prints with an empty name.
        const int nId = gaCarMechanics[0].WheelSurface[w];
        const char* pszName = ValidId(nId) ? gaSurfaceNames[nId] : "";
        char* pszLine = gaszDebugLine[w];
        if (gaCarBody[0].WheelOnGround[w] != 1)
            std::snprintf(pszLine, sizeof gaszDebugLine[w], "%3d %s   Off Ground", nId, pszName);
        else
        {
            const int32_t* v = gaWheelSurfaceSample[0][w].anValue;
            std::snprintf(pszLine, sizeof gaszDebugLine[w],
                          "%3d %s M%d D%d W%d SS%d LS%d DS%d G%d GG%d GGD%d RG%d RGD%d DM%d", nId,
                          pszName, v[SV_MUD], v[SV_DUST], v[SV_WET], v[SV_SOLID_SAND],
                          v[SV_LOOSE_SAND], v[SV_DRY_SNOW], v[SV_GRASS1], v[SV_GREY_GRAVEL],
                          v[SV_GREY_GRAVEL_DUST], v[SV_RED_GRAVEL], v[SV_RED_GRAVEL_DUST],
                          v[SV_DRY_MUD1]);
        }
        DkDebugText(pszLine, 0, 120 + 10 * w, kWhite);
    }
}

const char* Effects_GetDebugLineForTests(int nWheel)
{
    return nWheel >= 0 && nWheel < SURFACE_WHEELS ? gaszDebugLine[nWheel] : "";
}

int Surface_GetLoadCallsForTests(void)
{
    return gnSurveys;
}

void Surface_ResetForTests(void)
{
    gnSurveys = 0;
    for (int32_t& x : gaxTrackTotal)
        x = 0;
    std::memset(gaWheelSurfaceSample, 0, sizeof gaWheelSurfaceSample);
    // Also restores the tyre-mark table to its defaults; the debug lines are left as they are.
    gaTyreMarkSurfaces = gaTyreMarkSurfaceDefaults;
}
