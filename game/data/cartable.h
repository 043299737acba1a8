// The fourteen car types the player can drive: their names, the figures the menus show, the
// front end's model, palette and maker's badge. A car type is the low nibble of a player's car
// byte; it reaches the program from the configuration file, saved games and remote players, so
// every lookup takes any number and gives nothing for one outside the table.
#pragma once

#define CAR_TYPES 14

// Drive texts of the language file, by the table's drive value.
#define CAR_DRIVE_TEXT_FIRST 115

struct CarTableEntry
{
    const char* pszFullName;
    const char* pszShortName;
    const char* pszModel;   // "Objects\Cars\" + model + ".c3d" on the front end's disc
    const char* pszPalette; // the car's palette of the front end's bank (8-bit displays)
    int nPower;             // BHP
    int nWheelbase;         // MM
    int nDrive;             // 0 four-wheel, 1 front-wheel, 2 rear-wheel
    const char* pszLogo;    // the maker's badge, "CARLOGOS\" + logo
};

// The entry of a car type, or NULL for a number outside the table.
const CarTableEntry* CarTable_Get(int nType);
// The car's names; "" for a number outside the table.
const char* CarTable_GetFullName(int nType);
const char* CarTable_GetShortName(int nType);
