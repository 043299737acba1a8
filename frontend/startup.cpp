/*
 * Brings up the front end. Startup_SetPaths takes the CD and hard-disk roots from the registry,
 * falling back to fixed paths. InitialiseFrontend then starts the display, shows the start-up
 * picture, loads the fonts and builds the 3D scene with its projection, lights and camera. The
 * order matters: paths come before any file load, the display before the picture, and the world
 * actor before the lights and camera that are created in it. The fonts, scene, camera and viewport
 * defined here are globals shared with the rest of the front end.
 */
#include "frontend/startup.h"

#include <cstdio>
#include <string>

#include "engine/common/destruct.h"
#include "engine/common/dk_actor.h"
#include "engine/common/dk_heap.h"
#include "engine/common/matrixop.h"
#include "engine/pc/3d/3dinit.h"
#include "engine/pc/3d/cameras.h"
#include "engine/pc/3d/dk_3dbmp.h"
#include "engine/pc/3d/dk_light.h"
#include "engine/pc/3d/dk_rendr.h"
#include "engine/pc/core/dk_debug.h"
#include "engine/pc/core/dk_file.h"
#include "engine/pc/core/main.h"
#include "engine/pc/display/2dinit.h"
#include "engine/pc/display/dk_2dtri.h"
#include "engine/pc/display/dk_font.h"
#include "engine/pc/display/dk_image.h"
#include "engine/pc/display/dk_pblit.h"
#include "engine/pc/input/dk_input.h"
#include "engine/pc/network/dk_play.h"

// Same order as gapszFrontendFontNames; each is loaded from FONTS\<name>.FON on the CD.
DK_FONT* gapFrontendFonts[FRONTEND_FONT_COUNT];
const char* const gapszFrontendFontNames[FRONTEND_FONT_COUNT] = {
    "TITLE",   "OP_RED",  "OPTIONS", "OPT_GREY", "RED_DY",  "BLUE_DY", "GREY_DY", "GR_INFO",
    "BL_INFO", "RED_LCD", "WHITTIT", "WHITSEAR", "BLUETIT", "WHITE",   "GREY",    "YELLOW"};

DK_ACTOR* gpFrontendScene = nullptr;
DK_ACTOR* gpFrontendCamera = nullptr;
DK_RECT gFrontendViewport;

namespace
{

constexpr int kFrontendScreen = 2; // 640x480
// Table size passed to DkInitialiseFonts, above the 16 fonts loaded here.
constexpr int kFontTableSize = 21;
constexpr uint32_t kFontFlags = DKCF_KEEP_INDICES;
constexpr int32_t kOne = 0x10000;
// Used as both the object clip and the horizon distance.
constexpr int32_t kSceneDistance = 0x3E80000; // 1,000.0
// The projection: x scale 4.0, y scale about 6.2, far 1,000.0, near 1.0.
constexpr int32_t kProjectionX = 0x40000;
constexpr int32_t kProjectionY = 406323;
constexpr int32_t kProjectionFar = 0x3E80000;
constexpr int32_t kProjectionNear = 0x10000;
// 0.8 in 16.16, used for each colour channel of both lights.
constexpr int32_t kLightLevel = kOne * 8 / 10;
constexpr int kDirectionalLight = 2;
constexpr uint8_t kAmbient[4] = {127, 127, 127, 127};

constexpr char kFrontEndFolder[] = "\\new_fe";
// The longest start-up picture after the hard-disk root.
constexpr char kLongestPictureTail[] = "\\ini\\SPANISH\\legal.bmp";

DK_PALETTE_ENTRY gaStartupPalette[256];
// Holds the path that Startup_GetScreenPath returns; each call overwrites it.
char gszScreenPath[DK_MAX_FILE_NAME + 1];

// The registry reader gives at most DK_REGISTRY_STRING_SIZE - 1 characters of a value (a longer
// one reads as missing), so every path built from one fits the file layer's names.
static_assert(DK_REGISTRY_STRING_SIZE - 1 + sizeof kFrontEndFolder - 1 <= DK_CD_PATH_SIZE - 2);
static_assert(DK_REGISTRY_STRING_SIZE - 1 <= DK_HD_PATH_SIZE - 2);
static_assert(DK_REGISTRY_STRING_SIZE - 1 + sizeof kLongestPictureTail - 1 < sizeof gszScreenPath);

} // namespace

void Frontend_FileMissing(const char* pszName)
{
    // Reports on stderr and in the log, then asks for a failing quit; the caller still has to stop
    // on its own.
    std::fprintf(stderr, "ERROR!!!  File not found.\n%s\n", pszName);
    DkLog(DkFormatString("%s not found: the program ends", pszName));
    DkRequestQuitWithFailure();
}

void Startup_SetPaths(void)
{
    const std::string cd = DkRegGetString("CDPath");
    if (!cd.empty())
        DkSetCDPath((cd + kFrontEndFolder).c_str());
    else
    {
        DkSetCDPath("q:\\new_fe");
        DkLog(DkFormatString("\nNO REGISTRY ENTRY : CD path is %s\n", DkGetCDPath()));
    }
    DkLog(DkFormatString("Using '%s' as a CD path\n", DkGetCDPath()));
    const char* pszHd = DkRegGetString("HDPath");
    // The hard-disk root is used as given, with nothing appended.
    if (pszHd[0] != '\0')
        DkSetHardDrivePath(pszHd);
    else
    {
        DkSetHardDrivePath("c:\\velmorra\\divevov");
        DkLog(DkFormatString("\nNO REGISTRY ENTRY : HD path is %s\n", DkGetHardDrivePath()));
    }
    DkLog(DkFormatString("Using '%s' as a HD path\n", DkGetHardDrivePath()));
}

BOOL Frontend_LoadFonts(void)
{
    for (int n = 0; n < FRONTEND_FONT_COUNT; ++n)
    {
        // For example "FONTS\TITLE.FON", loaded from the CD.
        const std::string name = std::string("FONTS\\") + gapszFrontendFontNames[n] + ".FON";
        void* pData = DkMallocLoadFile(name.c_str(), DKLF_CD);
        // The first missing font stops the loop; fonts loaded before it stay loaded.
        if (pData == nullptr)
        {
            Frontend_FileMissing(name.c_str());
            return FALSE;
        }
        gapFrontendFonts[n] = DkCreateFont(pData, DkGetLastFileSize(), kFontFlags);
        // The file data is freed once the font has been made from it.
        DkHeapFree(pData);
    }
    return TRUE;
}

void Frontend_CreateLights(void)
{
    const DK_VECTOR aDirections[2] = {{30 * kOne, 20 * kOne, -50 * kOne},
                                      {-30 * kOne, 20 * kOne, 10 * kOne}};
    // Two directional lights of level 0.8, both placed in the front end scene.
    for (const DK_VECTOR& direction : aDirections)
        DkCreateLight(kDirectionalLight, kLightLevel, kLightLevel, kLightLevel, &direction, nullptr,
                      gpFrontendScene);
    DkSetAmbientLightStates(kAmbient, kAmbient, kAmbient, kAmbient, kAmbient, kAmbient);
}

void Frontend_CreateCamera(void)
{
    const DK_VECTOR origin{0, 0, 0};
    const int16_t anAngles[3] = {0, 0, 0};
    // Camera at the origin with no rotation, in the scene created just before.
    gpFrontendCamera = DkCreateCamera(&origin, anAngles, nullptr, gpFrontendScene);
    if (gpFrontendCamera != nullptr)
        DkMarkActorDirty(gpFrontendCamera);
}

BOOL InitialiseFrontend(BOOL boFirstEntry)
{
    DkLog("InitialiseFrontend - start");
    Startup_SetPaths();
    // Controllers and the network play layer are set up only on the first entry.
    if (boFirstEntry)
    {
        DkSearchForControllers(2);
        for (int n = 0; n < 3; ++n)
        {
            DkLog(DkFormatString("controller %d type = %d", n, DkGetControllerType(n)));
            DkLog(DkFormatString("no of buttons on controller %d = %d", n,
                                 DkGetControllerButtonCount(n)));
        }
        DkInitPlay();
    }
    // Activation dispatch is off during display start-up and is turned back on after it.
    DkSetActivateDispatch(FALSE);
    DkInitialiseDisplay(gaStartupPalette, kFrontendScreen,
                        boFirstEntry ? "ini\\legal.pal" : "ini\\loading.pal", DKID_16BIT,
                        DKLF_HARDDRIVE);
    DkSetActivateDispatch(TRUE);
    // The picture is the first frame: it waits for nothing the menus need.
    Startup_ShowLegalScreen(boFirstEntry);
    DkInitialiseFonts(kFontTableSize);
    // A missing font ends start-up here, before any 3D set-up.
    if (!Frontend_LoadFonts())
        return FALSE;
    DkLog("2");
    DkInit3D();
    DkLog("3");
    DkInitialiseTrigTables();
    gpFrontendScene = DkCreateWorldActor();
    gFrontendViewport =
        DK_RECT{0, 0, static_cast<int16_t>(d2d->nWidth), static_cast<int16_t>(d2d->nHeight)};
    gxObjectClipDistance = kSceneDistance;
    gxHorizonDistance = kSceneDistance;
    DkSetProjection(kProjectionX, kProjectionY, kProjectionFar, kProjectionNear);
    DkInitialise3DBitmaps();
    DkInitialise2DTriangles();
    DkInitialisePolyBlits();
    DkLog("4");
    Frontend_CreateLights();
    DkLog("Lights initialised");
    Frontend_CreateCamera();
    // Registered so the front end's objects are killed when destructors run.
    DkAddDestructor(DkKillAllObjects, "ObjectsDestructor");
    SetRenderState(1);
    DkLog("InitialiseFrontend - end");
    return TRUE;
}

const char* Startup_GetScreenPath(BOOL boFirstEntry)
{
    std::string root = DkRegGetString("HDPath");
    // A trailing backslash is dropped because each tail starts with its own.
    if (!root.empty() && root.back() == '\\')
        root.pop_back();
    const std::string path =
        root + (boFirstEntry ? std::string("\\ini\\") + DkRegGetLanguageName(DkRegGetLanguage()) +
                                   "\\legal.bmp"
                             : std::string("\\ini\\loading.bmp"));
    // The static asserts above keep the longest result within the buffer.
    std::snprintf(gszScreenPath, sizeof gszScreenPath, "%s", path.c_str());
    return gszScreenPath;
}

void Startup_ShowLegalScreen(BOOL boFirstEntry)
{
    // Only an 8-bit display loads the picture's palette; if that load fails, the display keeps its
    // current palette.
    if (d2d->nBitsPerPixel == 8)
    {
        // The picture's own colours: the legal picture's on the first entry, the loading
        // picture's after a game.
        if (DkLoadPalette(boFirstEntry ? "ini\\Legal.pal" : "ini\\Loading.pal", gaStartupPalette,
                          DKLF_HARDDRIVE))
            DkSetPalette(gaStartupPalette);
    }
    const char* pszPath = Startup_GetScreenPath(boFirstEntry);
    void* pData = DkMallocLoadFile(pszPath, DKLF_AS_GIVEN);
    // A missing picture, or one that fails to convert, returns quietly and leaves the screen as it
    // is.
    if (pData == nullptr)
        return;
    DK_SURFACE* pSurface =
        DkImageToSurface(nullptr, pData, DkGetLastFileSize(), ITS_CREATE_SURFACE);
    DkHeapFree(pData);
    if (pSurface == nullptr)
        return;
    // The picture is copied into both the primary and the back surface.
    DkBlitPC(pSurface, &pSurface->rect, &d2d->PrimarySurface, &pSurface->rect, 0, 0, FALSE, TRUE);
    DkBlitPC(pSurface, &pSurface->rect, &d2d->BackSurface, &pSurface->rect, 0, 0, FALSE, TRUE);
    DkDestroySurface(pSurface, __FILE__, __LINE__);
    // The display shows what it flips to: both surfaces hold the picture now.
    DkFlip();
}
