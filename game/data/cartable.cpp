/*
 * Holds the fixed table of car types and hands out entries by number. CarTable_Get does the one
 * range check, and both name lookups go through it. The name lookups turn an out-of-range number
 * into an empty string, so a caller never gets a null name.
 */
#include "game/data/cartable.h"

namespace
{

// A row's position is its car type number: row 3 is type 3. The fields follow CarTableEntry in
// order, from full name to badge.
constexpr CarTableEntry kCars[CAR_TYPES] = {
    {"ORIBAN VANTERA WRC", "VANTERA", "ORIBAN", "ORIBAN", 300, 2520, 0, "ORIBAN"},
    {"PELA SALMA KIT CAR EVO2", "SALMA", "SALMA", "SALMA", 230, 2440, 1, "PELA"},
    {"BRANK ORTENSA KIT CAR", "ORTENSA", "BRANK", "BRANK", 240, 2450, 1, "BRANK"},
    {"ARLO TORQUAD", "TORQUAD", "TORQUAD", "TORQUAD", 560, 2197, 0, "ARLO"},
    {"HALD KV220", "KV220", "KV220", "KV220", 560, 2530, 0, "HALD"},
    {"HALD TALVEN MK II", "MK II", "MK2", "MK2", 160, 2407, 2, "HALD"},
    {"KORVANSAKI SABRAN E4", "SABRAN", "KORVANSA", "KORVANSA", 300, 2500, 0, "KORVA"},
    {"TM PIKA GTI KIT CAR", "PIKA", "PIKA", "PIKA", 250, 2431, 1, "TM"},
    {"MIRELA DELTA ALTISSIMA", "ALTISSIMA", "ALTISSIM", "ALTISSIM", 420, 2490, 0, "MIRELA"},
    {"SANRYU MERIDAN WRC", "MERIDAN", "MERIDAN", "MERIDAN", 290, 2465, 0, "SANR"},
    {"HALD TALVEN WRC", "TALVEN", "TALVEN", "TALVEN", 290, 2550, 0, "HALD"},
    {"VERNAIS MAXI LUMIER", "LUMIER", "LUMIER", "LUMIER", 250, 2468, 1, "VERN"},
    {"MILLENNIUM 4 RALLYE", "M4R", "M4R", "M4R", 460, 2346, 0, "M4R"},
    {"SANRYU ALCYNA GT4 WRC", "ALCYNA", "ALCYNA", "ALCYNA", 330, 2545, 0, "SANR"},
};

} // namespace

const CarTableEntry* CarTable_Get(int nType)
{
    // Both bounds are checked because the number may come from saved or remote data. For example,
    // -1 and 14 each give nullptr, and 13 gives the last row.
    return nType >= 0 && nType < CAR_TYPES ? &kCars[nType] : nullptr;
}

const char* CarTable_GetFullName(int nType)
{
    const CarTableEntry* pCar = CarTable_Get(nType);
    return pCar != nullptr ? pCar->pszFullName : "";
}

const char* CarTable_GetShortName(int nType)
{
    const CarTableEntry* pCar = CarTable_Get(nType);
    return pCar != nullptr ? pCar->pszShortName : "";
}
