// The surface table and the stage's surface survey. Every track polygon and every wheel contact
// carries a surface id 0..119 (surfaces.h) naming a row of the fixed tables below: the names,
// the fifteen effect property columns (how much mud, water, dust, sand, snow, grass, leaves,
// mulch, dry mud and gravel a wheel throws up there), the tyre-mark colours and the effect
// parameters. When a stage loads, its surface file (".srf", one byte a surface id) is surveyed
// into sixteen track totals, which decide the particle images loaded; every tick each wheel's
// surface becomes its sixteen per-wheel values, which the particles, the tyre marks and the
// muddy cars read.
//
// An id outside 0..119 has no row: it is logged ("Surface out of range : %d") and reads as a
// row of zeros (no values, no marks), the rule every reader of a wheel's surface keeps.
#pragma once

#include <array>
#include <cstdint>

#include "engine/include/dk_types.h"
#include "game/effects/surfaces.h"

// The sixteen per-wheel values and survey totals, in this order.
enum SurfaceValue
{
    SV_MUD,
    SV_WET,
    SV_DUST,
    SV_LOOSE_SAND,
    SV_SOLID_SAND,
    SV_DRY_SNOW,
    SV_GRASS1,
    SV_GRASS2,
    SV_YELLOW_GRASS,
    SV_LEAVES,
    SV_MULCH_SCRUB,
    SV_DRY_MUD1,
    SV_GREY_GRAVEL,
    SV_RED_GRAVEL,
    SV_GREY_GRAVEL_DUST,
    SV_RED_GRAVEL_DUST,
    SURFACE_VALUES
};

// The property columns in their storage order (solid sand has a column of its own).
enum SurfaceColumn
{
    SC_MUD,
    SC_WET,
    SC_DUST,
    SC_LOOSE_SAND,
    SC_DRY_SNOW,
    SC_GRASS1,
    SC_GRASS2,
    SC_YELLOW_GRASS,
    SC_LEAVES,
    SC_MULCH_SCRUB,
    SC_DRY_MUD1,
    SC_GREY_GRAVEL,
    SC_RED_GRAVEL,
    SC_GREY_GRAVEL_DUST,
    SC_RED_GRAVEL_DUST,
    SURFACE_COLUMNS
};

namespace surface_table
{
// One non-zero property: surface id, column, value.
struct Entry
{
    int nId;
    int nColumn;
    uint8_t uValue;
};

// The ids with water and nothing else: the unnamed ones below 90 and the collision materials
// from bush to wood.
inline constexpr int kWaterOnlyIds[] = {3,  5,  6,   7,   8,   19,  65,  66,  67,  68, 69,
                                        73, 74, 75,  76,  77,  78,  79,  84,  85,  86, 87,
                                        88, 89, 102, 103, 104, 105, 106, 107, 108, 109};

// clang-format off
inline constexpr Entry kEntries[] = {
    {SURFACE_WET_TARMAC, SC_WET, 4}, {SURFACE_DUSTY_TARMAC, SC_DUST, 7}, {4, SC_DUST, 13},
    // Gravel.
    {SURFACE_QUARRY_ROAD_MERGE, SC_RED_GRAVEL, 20},
    {SURFACE_DRY_GREY_GRAVEL_ROAD, SC_GREY_GRAVEL, 20},
    {SURFACE_WET_GREY_GRAVEL_ROAD, SC_GREY_GRAVEL, 20},
    {SURFACE_DRY_DUSTY_GREY_GRAVEL_ROAD, SC_GREY_GRAVEL, 20},
    {SURFACE_DRY_DUSTY_GREY_GRAVEL_ROAD, SC_GREY_GRAVEL_DUST, 10},
    {SURFACE_GRAVEL_AND_SNOW_ROAD, SC_DRY_SNOW, 3}, {SURFACE_GRAVEL_AND_SNOW_ROAD, SC_GREY_GRAVEL, 10},
    {SURFACE_QUARRY, SC_RED_GRAVEL, 20},
    {SURFACE_QUARRY_AND_GRASS, SC_GRASS1, 3}, {SURFACE_QUARRY_AND_GRASS, SC_RED_GRAVEL, 10},
    {SURFACE_DRY_DUSTY_RED_GRAVEL, SC_RED_GRAVEL, 20},
    {SURFACE_DRY_DUSTY_RED_GRAVEL, SC_RED_GRAVEL_DUST, 10},
    {SURFACE_DUSTY_ROCKY_RED_GRAVEL, SC_RED_GRAVEL, 20},
    {SURFACE_DUSTY_ROCKY_RED_GRAVEL, SC_RED_GRAVEL_DUST, 7},
    {SURFACE_DRY_GRASS1_AND_BIG_GREY_GRAVEL, SC_GREY_GRAVEL, 30},
    {SURFACE_DRY_MUD1_AND_LOOSE_GRAVEL, SC_DUST, 7},
    {SURFACE_DRY_MUD1_AND_LOOSE_GRAVEL, SC_GREY_GRAVEL, 24},
    // Grass.
    {SURFACE_DRY_GRASS1, SC_DUST, 7}, {SURFACE_DRY_GRASS1, SC_GRASS1, 15},
    {SURFACE_DRY_GRASS2, SC_DUST, 7}, {SURFACE_DRY_GRASS2, SC_GRASS2, 15},
    {SURFACE_WET_GRASS1, SC_GRASS1, 15}, {SURFACE_WET_GRASS2, SC_GRASS2, 15},
    {SURFACE_DRY_YELLOW_GRASS, SC_DUST, 7}, {SURFACE_DRY_YELLOW_GRASS, SC_YELLOW_GRASS, 15},
    {SURFACE_WET_YELLOW_GRASS, SC_YELLOW_GRASS, 15},
    {SURFACE_THICK_DRY_GRASS, SC_DUST, 7}, {SURFACE_THICK_DRY_GRASS, SC_GRASS1, 20},
    {SURFACE_THICK_WET_GRASS, SC_GRASS1, 20},
    {SURFACE_DRY_YELLOW_GRASS_AND_DRY_GRASS_1, SC_GRASS1, 10},
    {SURFACE_DRY_YELLOW_GRASS_AND_DRY_GRASS_1, SC_YELLOW_GRASS, 10},
    {SURFACE_GRASS_DITCH, SC_GRASS1, 20},
    {SURFACE_SCRUB, SC_MULCH_SCRUB, 20}, {SURFACE_MULCH, SC_MULCH_SCRUB, 20},
    {SURFACE_DRY_LEAVES_ON_DRY_GRASS_1, SC_LEAVES, 15},
    // Mud.
    {SURFACE_DRY_MUD1, SC_DRY_MUD1, 20},
    {SURFACE_WET_MUD1, SC_MUD, 20}, {SURFACE_WET_MUD2, SC_MUD, 20},
    {SURFACE_WET_MUDBANK, SC_MUD, 20}, {SURFACE_MUD_DITCH, SC_MUD, 20},
    {SURFACE_PLOUGHED_MUD, SC_MUD, 20},
    {SURFACE_DAMP_MUD, SC_MUD, 6},
    {SURFACE_WET_MUD1_WITH_SNOW_PATCHES, SC_MUD, 10}, {SURFACE_WET_MUD2_WITH_SNOW_PATCHES, SC_MUD, 10},
    {SURFACE_WET_MUD1_AND_WET_GRAVEL, SC_MUD, 10}, {SURFACE_WET_MUD1_AND_WET_GRASS1, SC_MUD, 10},
    {SURFACE_WET_MUD1_AND_WET_YELLOW_GRASS, SC_MUD, 10},
    {SURFACE_INDONESIA_WET_MUD, SC_MUD, 25},
    {SURFACE_DRY_MUDBANK, SC_DUST, 7}, {SURFACE_DRY_DUSTY_MUD, SC_DUST, 13},
    // Snow.
    {SURFACE_LIGHT_SNOW_ON_ROAD, SC_DRY_SNOW, 5}, {SURFACE_LIGHT_SNOW_ON_ICE, SC_DRY_SNOW, 5},
    {SURFACE_LIGHT_SNOW_ON_GRASS, SC_DRY_SNOW, 5}, {SURFACE_LIGHT_SNOW_ON_WET_MUD1, SC_DRY_SNOW, 5},
    {SURFACE_MEDIUM_SNOW_ON_ROAD, SC_DRY_SNOW, 6}, {SURFACE_MEDIUM_SNOW_ON_ICE, SC_DRY_SNOW, 6},
    {SURFACE_MEDIUM_SNOW_ON_GRASS, SC_DRY_SNOW, 6}, {SURFACE_MEDIUM_SNOW_ON_WET_MUD1, SC_DRY_SNOW, 6},
    {SURFACE_SNOW_BANK_FRONT, SC_DRY_SNOW, 6}, {SURFACE_SNOW_BANK_REAR, SC_DRY_SNOW, 7},
    {SURFACE_PACKED_DEEP_SNOW, SC_DRY_SNOW, 8}, {SURFACE_POWDER_TERRAIN_SNOW_DEEP, SC_DRY_SNOW, 12},
    {SURFACE_MUD_PATCHES_ON_SNOW, SC_MUD, 5}, {SURFACE_MUD_PATCHES_ON_SNOW, SC_DRY_SNOW, 4},
    {SURFACE_SLUSH, SC_DRY_SNOW, 4},
    // Sand.
    {SURFACE_TRACK_SAND, SC_LOOSE_SAND, 6}, {SURFACE_BEACH_SAND, SC_LOOSE_SAND, 13},
    {SURFACE_DRY_BEACH_GRASS, SC_LOOSE_SAND, 10},
    // Water.
    {SURFACE_SHALLOW_WATER, SC_WET, 50}, {SURFACE_DEEP_WATER, SC_WET, 30},
    {SURFACE_SEA, SC_WET, 30}, {SURFACE_STREAM, SC_WET, 30},
};
// clang-format on

// The columns one after the other: column k's value of id s at k x 120 + s.
constexpr std::array<uint8_t, SURFACE_COLUMNS * NUM_SURFACES> BuildProperties()
{
    std::array<uint8_t, SURFACE_COLUMNS * NUM_SURFACES> a{};
    for (int nId : kWaterOnlyIds)
        a[SC_WET * NUM_SURFACES + nId] = 99;
    for (const Entry& e : kEntries)
        a[e.nColumn * NUM_SURFACES + e.nId] = e.uValue;
    return a;
}

// A tyre-mark row: whether the surface takes marks, and its colour (red, green, blue and a
// fourth byte that nothing reads).
struct TyreMarkRow
{
    int32_t nTakesMarks;
    uint8_t auColour[4];
};

constexpr std::array<TyreMarkRow, NUM_SURFACES> BuildTyreMarks()
{
    std::array<TyreMarkRow, NUM_SURFACES> a{};
    const auto set = [&a](int nId, int nFlag, uint8_t r, uint8_t g, uint8_t b) {
        a[nId] = {nFlag, {r, g, b, 0}};
    };
    set(SURFACE_DRY_TARMAC, 1, 2, 2, 2);
    set(SURFACE_DUSTY_TARMAC, 1, 2, 2, 2);
    set(SURFACE_WET_TARMAC, 1, 5, 0, 0);
    for (int nId : {SURFACE_WET_GRASS1, SURFACE_WET_GRASS2, SURFACE_WET_YELLOW_GRASS,
                    SURFACE_THICK_WET_GRASS})
        set(nId, 1, 14, 12, 6);
    for (int nId : {SURFACE_DRY_MUD1, SURFACE_DRY_MUD2, SURFACE_DRY_MUD1_AND_LOOSE_GRAVEL,
                    SURFACE_DRY_MUD1_THEN_YELLOW_GRASS, SURFACE_DRY_MUD1_THEN_DRY_GRASS1})
        set(nId, 1, 36, 9, 0);
    for (int nId :
         {SURFACE_WET_MUD1, SURFACE_WET_MUD2, SURFACE_DAMP_MUD, SURFACE_WET_MUD1_WITH_SNOW_PATCHES,
          SURFACE_WET_MUD2_WITH_SNOW_PATCHES, SURFACE_WET_MUD1_AND_WET_GRAVEL,
          SURFACE_WET_MUD1_AND_WET_GRASS1, SURFACE_WET_MUD1_AND_WET_YELLOW_GRASS})
        set(nId, 1, 20, 13, 0);
    // Its colour is set at every stage start (Effects_ResetTyreMarks).
    set(SURFACE_DRY_DUSTY_MUD, 1, 170, 155, 108);
    set(SURFACE_LIGHT_SNOW_ON_ICE, 0, 173, 189, 198);
    set(SURFACE_MEDIUM_SNOW_ON_ICE, 0, 231, 231, 239);
    set(SURFACE_SHALLOW_WATER, 0, 247, 255, 255);
    return a;
}

// A parameter row: its name, a 16.16 value and a count.
struct ParamRow
{
    const char* pszName;
    int32_t xValue;
    int32_t nCount;
};
} // namespace surface_table

// The effect parameter rows.
enum EffectParamRow
{
    EP_GAS_PER_WHEEL,
    EP_TRAIL_PER,
    EP_SOLID_PER_WHEEL,
    EP_DIRTY_WHEELS,
    EP_LIQUID_PER,
    EP_NOT_USED,
    EP_TYRE_MARK_WHEELS,
    EP_GRAVITY_SOLID,
    EP_FUNC_GRAVITY_SOLID,
    EP_FUNC_AIR_FRIC_SOLID,
    EP_FUNC_V_INFINITY,
    EP_FUNC_TIME_PERIOD,
    EP_INITIAL_DUST_SIZE,
    EP_INITIAL_FOLLOW_SIZE,
    EP_FOLLOW_SIZE_GROWTH,
    EP_ABIT,
    EP_WHEEL_WIDTH,
    EP_MIN_DIRT_VERTICAL,
    EP_GAS_ALPHA_DELTA,
    EP_SMOKE_ALPHA_DELTA,
    EP_DRY_SNOW_ALPHA_DELTA,
    EP_LOOSE_SAND_ALPHA_DELTA,
    EP_MAX_DUST_SIZE,
    EP_DRAW_DIRT_MY_VIEWPORT,
    EP_DRAW_DIRT_OTHER_VIEWPORT,
    EP_MINIMUM_SEPARATION,
    EP_SPRAY_WETNESS,
    EP_SPLASH_WETNESS,
    EP_TRACK_DECAY_LIFE,
    EP_TRACK_DECAY_RATE,
    EFFECT_PARAMS
};

// clang-format off
inline constexpr const char* gaSurfaceNames[NUM_SURFACES] = {
    "DRY_TARMAC", "WET_TARMAC", "DUSTY_TARMAC", "NO_3", "NO_4", "NO_5", "NO_6", "NON_EXISTENT",
    "NO_8", "QUARRY_ROAD_MERGE", "DRY_GREY_GRAVEL_ROAD", "WET_GREY_GRAVEL_ROAD",
    "DRY_DUSTY_GREY_GRAVEL_ROAD", "GRAVEL_AND_SNOW_ROAD", "QUARRY", "QUARRY_AND_GRASS",
    "DRY_DUSTY_RED_GRAVEL", "DUSTY_ROCKY_RED_GRAVEL", "DRY_GRASS1_AND_BIG_GREY_GRAVEL", "NO_19",
    "DRY_GRASS1", "DRY_GRASS2", "WET_GRASS1", "WET_GRASS2", "DRY_YELLOW_GRASS",
    "WET_YELLOW_GRASS", "THICK_DRY_GRASS", "THICK_WET_GRASS", "DRY_YELLOW_GRASS_AND_DRY_GRASS_1",
    "SCRUB", "DRY_MUD1", "DRY_MUD2", "WET_MUD1", "WET_MUD2", "DAMP_MUD",
    "DRY_MUD1_AND_LOOSE_GRAVEL", "DRY_MUD1_THEN_YELLOW_GRASS", "DRY_MUD1_THEN_DRY_GRASS1",
    "WET_MUD1_WITH_SNOW_PATCHES", "WET_MUD2_WITH_SNOW_PATCHES", "DRY_MUDBANK", "WET_MUDBANK",
    "MUD_DITCH", "PLOUGHED_MUD", "DRY_DUSTY_MUD", "GRASS_DITCH", "INDONESIA_WET_MUD",
    "WET_MUD1_AND_WET_GRAVEL", "WET_MUD1_AND_WET_GRASS1", "WET_MUD1_AND_WET_YELLOW_GRASS",
    "LIGHT_SNOW_ON_ROAD", "MEDIUM_SNOW_ON_ROAD", "LIGHT_SNOW_ON_ICE", "MEDIUM_SNOW_ON_ICE",
    "LIGHT_SNOW_ON_GRASS", "MEDIUM_SNOW_ON_GRASS", "LIGHT_SNOW_ON_WET_MUD1",
    "MEDIUM_SNOW_ON_WET_MUD1", "PACKED_DEEP_SNOW", "POWDER_TERRAIN_SNOW_DEEP", "ICE",
    "MUD_PATCHES_ON_SNOW", "SLUSH", "SNOW_BANK_FRONT", "SNOW_BANK_REAR", "NO_65", "NO_66",
    "NO_67", "NO_68", "NO_69", "TRACK_SAND", "BEACH_SAND", "DRY_BEACH_GRASS", "NO_73", "NO_74",
    "NO_75", "NO_76", "NO_77", "NO_78", "NO_79", "SHALLOW_WATER", "DEEP_WATER", "SEA", "STREAM",
    "NO_84", "NO_85", "NO_86", "NO_87", "NO_88", "NO_89", "COBBLE_STONES", "DRY_ROCK",
    "WET_ROCK", "ROCK_BANK", "STONE_BRIDGE", "WOODEN_BRIDGE", "ARMCO", "ROCK_FACE",
    "CATTLE_GRID", "MULCH", "BRACKEN", "DRY_LEAVES_ON_DRY_GRASS_1", "COLLIDE_BUSH",
    "COLLIDE_TREE", "COLLIDE_METAL", "COLLIDE_ROCK", "COLLIDE_PLASTIC", "COLLIDE_RUBBER",
    "COLLIDE_CONCRETE", "COLLIDE_WOOD", "COLLIDE_WIRE", "COLLIDE_SNOW", "NO_112", "NO_113",
    "NO_114", "NO_115", "NO_116", "NO_117", "NO_118", "NO_119",
};
// clang-format on

// Fifteen columns of 120 values, column after column (column k, id s at k x 120 + s).
inline constexpr std::array<uint8_t, SURFACE_COLUMNS* NUM_SURFACES> gaSurfaceProperties =
    surface_table::BuildProperties();
// Solid sand's own column: nothing sets it.
inline constexpr std::array<uint8_t, NUM_SURFACES> gaSurfaceSolidSand = {};

// The tyre-mark table as the game starts with it; gaTyreMarkSurfaces is the stage's copy, whose
// DRY_DUSTY_MUD colour the stage start sets by the country.
inline constexpr std::array<surface_table::TyreMarkRow, NUM_SURFACES> gaTyreMarkSurfaceDefaults =
    surface_table::BuildTyreMarks();
extern std::array<surface_table::TyreMarkRow, NUM_SURFACES> gaTyreMarkSurfaces;

// 16.16 values written raw.
// clang-format off
inline constexpr surface_table::ParamRow gaEffectParams[EFFECT_PARAMS] = {
    {"Gas_per_wheel", 0, 2},
    {"Trail_per", 0, 1},
    {"Solid_per_wheel", 0, 2},
    {"Dirty_wheels", 0, 4},
    {"Liquid_per", 0, 8},
    {"Not used", 0, 30},
    {"Tyre_mark_wheels", 0, 4},
    {"Gravity_solid", -19660, 0},        // -0.3
    {"FUNC_Gravity_solid", 642252, 0},   // 9.8
    {"FUNC_Air_fric_solid", 655, 0},     // 0.01
    {"FUNC_V_Infinity", -163840, 0},     // -2.5
    {"FUNC_time_period", 52428, 0},      // 0.8
    {"Initial_dust_size", 13107, 0},     // 0.2
    {"Initial_follow_size", 13107, 0},   // 0.2
    {"Follow_size_growth", 1310, 0},     // 0.02
    {"ABIT", 131, 0},                    // 0.002
    {"Wheel_width", 13107, 0},           // 0.2
    {"Min_dirt_vertical", 9830, 0},      // 0.15
    {"Gas_alpha_delta", 0, 3},
    {"Smoke_alpha_delta", 0, 2},
    {"Dry_snow_alpha_delta", 0, 2},
    {"Loose_sand_alpha_delta", 0, 3},
    {"Max_dust_size", 131072, 0},        // 2.0
    {"Draw_dirt_my_viewport", 0, 100},
    {"Draw_dirt_other_viewport", 0, 30},
    {"Minimum_separation", -7208, 0},    // -0.11
    {"Spray_wetness", 0, 8},
    {"Splash_wetness", 0, 40},
    {"Track_Decay_Life", 0, 1240},
    {"Track_Decay_RATE", 0, 124},
};
// clang-format on

// The property column that feeds each per-wheel value (-1: solid sand's own column).
inline constexpr int gaSurfaceValueColumn[SURFACE_VALUES] = {
    SC_MUD,
    SC_WET,
    SC_DUST,
    SC_LOOSE_SAND,
    -1,
    SC_DRY_SNOW,
    SC_GRASS1,
    SC_GRASS2,
    SC_YELLOW_GRASS,
    SC_LEAVES,
    SC_MULCH_SCRUB,
    SC_DRY_MUD1,
    SC_GREY_GRAVEL,
    SC_RED_GRAVEL,
    SC_GREY_GRAVEL_DUST,
    SC_RED_GRAVEL_DUST,
};

// Surface id nId's value of a per-wheel kind; 0 for an id outside 0..119.
int Surface_GetValue(int nId, int nValue);
// Whether the id takes tyre marks (FALSE outside 0..119).
BOOL Surface_TakesMarks(int nId);

// Per player (8) and wheel (4), the sixteen values of the wheel's surface, rebuilt every tick.
#define SURFACE_PLAYERS 8
#define SURFACE_WHEELS 4
struct WheelSurfaceSample
{
    int32_t anValue[SURFACE_VALUES];
};
extern WheelSurfaceSample gaWheelSurfaceSample[SURFACE_PLAYERS][SURFACE_WHEELS];

// The stage's survey: the sixteen totals from the surfaces the file's bytes name (each present
// surface counts once; bytes of 120 and above name none), logged. pData may be NULL with uSize
// 0 (a stage without the file: every total 0).
void Effects_SurveyTrackSurfaces(const uint8_t* pData, uint32_t uSize);
// The last survey's total of a per-wheel kind (0 for another index).
int32_t Effects_GetTrackTotal(int nValue);

// One tick of player nPlayer's (0..7) wheel nWheel (0..3): the wheel's values from its
// surface, decayed, with the dust laid by water, rain and the countries' grass. Others are
// refused.
void Effects_SampleWheelSurface(int nPlayer, int nWheel);

// The parameter file: the first 28 parameter rows, the surfaces' mud, dust, wet, loose sand,
// solid sand and dry snow, and its comments (a text file at the path as given). Nothing calls
// it in the game. FALSE when it could not be written.
BOOL SaveEffectFile(const char* pszPath);
// Player 1's wheel values on the screen in white, a line a wheel. Nothing calls it in the game.
void Effects_DebugPrintSurfaceTable(void);
// The lines the debug table printed last (test hook).
const char* Effects_GetDebugLineForTests(int nWheel);

// Test hooks: the surveys since the reset; every sample and total back to 0.
int Surface_GetLoadCallsForTests(void);
void Surface_ResetForTests(void);
