// The front end's start-up, run at each front-end build: the two data roots, the controllers and
// the network link on the first build, the 640x480 display, the sixteen menu fonts, a small 3D
// scene (world actor, two lights, ambient light, one camera), and the legal picture (first
// build) or the loading picture (later builds) while the rest loads.
#pragma once

#include <cstdint>

#include "engine/include/dk_types.h"
#include "engine/pc/display/dk_surf.h"

struct DK_ACTOR;
struct DK_FONT;

// The menu fonts ("FONTS\<name>.FON" on the disc), in loading order.
enum FrontendFont
{
    FONT_TITLE,
    FONT_OP_RED,
    FONT_OPTIONS,
    FONT_OPT_GREY,
    FONT_RED_DY,
    FONT_BLUE_DY,
    FONT_GREY_DY,
    FONT_GR_INFO,
    FONT_BL_INFO,
    FONT_RED_LCD,
    FONT_WHITTIT,
    FONT_WHITSEAR,
    FONT_BLUETIT,
    FONT_WHITE,
    FONT_GREY,
    FONT_YELLOW,
    FRONTEND_FONT_COUNT
};
extern DK_FONT* gapFrontendFonts[FRONTEND_FONT_COUNT];
extern const char* const gapszFrontendFontNames[FRONTEND_FONT_COUNT];

// The front end's scene: its root (the world actor), its camera and the full-screen viewport.
extern DK_ACTOR* gpFrontendScene;
extern DK_ACTOR* gpFrontendCamera;
extern DK_RECT gFrontendViewport;

// Builds everything above, showing the start-up picture (Startup_ShowLegalScreen) as soon as
// the display is made; boFirstEntry on the program's first build. FALSE when a font is missing:
// that is said on standard error and the program is asked to end as a failure.
BOOL InitialiseFrontend(BOOL boFirstEntry);
// The disc root (the registry's CDPath and "\new_fe", else "q:\new_fe") and the hard-disk root
// (HDPath, else "c:\velmorra\divevov").
void Startup_SetPaths(void);
// The sixteen fonts; FALSE (said, and the program asked to end) when one is missing.
BOOL Frontend_LoadFonts(void);
// A file the menus cannot do without is missing: said on standard error and in the log, and the
// program asked to end (through its normal shutdown) as a failure.
void Frontend_FileMissing(const char* pszName);
void Frontend_CreateLights(void);
void Frontend_CreateCamera(void);
// The legal picture on the first build, the loading picture after a game, on both surfaces.
void Startup_ShowLegalScreen(BOOL boFirstEntry);
// The picture Startup_ShowLegalScreen shows, as a full path under the hard-disk root.
const char* Startup_GetScreenPath(BOOL boFirstEntry);
