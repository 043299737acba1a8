// The time trial's stage select: the player ticks the stages of the chosen country to drive,
// seeing each stage's best time and, for the stage under the cursor, a thumbnail that swings in
// along the front end's arc. Leaving forwards stores the ticked stages and hands the settings
// to the game.
#pragma once

#include <cstdint>

#include "engine/common/dk_menu.h"
#include "engine/include/dk_types.h"

struct DK_PALETTE_ENTRY;
struct DK_SURFACE;

// The stage items, then the OK item's id.
#define STAGE_SELECT_ITEMS 7
#define STAGE_SELECT_OK_ID 7
// The shown thumbnail when none is.
#define STAGE_SELECT_NO_THUMBNAIL 7

DK_MENU* SelectYourStageMenu_Initialise(DK_MENU* pMenu, uint8_t uArgument);
void SelectYourStageMenu_Handler(DK_MENU* pMenu);
void SelectYourStageMenu_Draw(DK_MENU* pMenu);
void SelectYourStageMenu_Leave(DK_MENU* pMenu, uint8_t uGoingBack);
void SelectYourStageMenu_Exit(DK_MENU* pMenu);

// The stages of a country the menu offers: 6, 7 for countries 1, 3, 5 and 7, 4 for the super
// special set (8) and the secret set (9); 0 outside 0-9.
int StageSelect_GetCountryStages(int nCountry);
// The country's stage count as the record keeps it, held to the country's own stages.
int StageSelect_GetStageCount(int nCountry);
// The paths of a stage's thumbnail and palette (stage 0-6) under the disc root; FALSE when the
// country has no such stage.
BOOL StageSelect_GetThumbnailPath(int nCountry, int nStage, char* pszOut, int nSize);
BOOL StageSelect_GetPalettePath(int nCountry, int nStage, char* pszOut, int nSize);
// The caption under a stage's thumbnail: NULL when it has none.
const char* StageSelect_GetCaption(int nCountry, int nStage);
// A stage line: the label, then the best time as minutes, seconds and hundredths.
void StageSelect_FormatLine(int nCountry, int nStage, char* pszOut, int nSize);

// The build forgets the thumbnails of the last (the heaps' reset freed them).
void StageSelect_ResetThumbnails(void);

// Test hooks: the shown thumbnail, the thumbnail's angle and place, the heading's x, the
// thumbnails loaded, and the country of the visit.
int StageSelect_GetShownThumbnail(void);
int32_t StageSelect_GetThumbnailAngle(void);
void StageSelect_GetThumbnailPosition(int32_t* pxX, int32_t* pxY);
int32_t StageSelect_GetHeadingX(void);
DK_SURFACE* StageSelect_GetThumbnail(int nStage);
const DK_PALETTE_ENTRY* StageSelect_GetThumbnailPalette(int nStage);
BOOL StageSelect_IsLeaving(void);
void StageSelect_ResetForTests(void);
