// The effects manager: the stage's set-up, the tick, the frame's copy, the per-viewport update
// and drawing, the fade rectangle and the small drawing services.
#include "game/effects/effects.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/common/dk_actor.h"
#include "engine/common/dk_rand.h"
#include "engine/include/dk_ff.h"
#include "engine/include/dk_services.h"
#include "engine/pc/3d/dk_3dcap.h"
#include "engine/pc/3d/dk_line.h"
#include "engine/pc/3d/dk_shad.h"
#include "engine/pc/display/2dinit.h"
#include "engine/pc/display/dk_surf.h"
#include "game/data/gamedata.h"
#include "game/effects/effects_internal.h"
#include "game/effects/lights.h"
#include "game/effects/muddycar.h"
#include "game/effects/randfrac.h"
#include "game/effects/shadows.h"
#include "game/effects/surfaces.h"
#include "game/effects/sky.h"
#include "game/effects/sparks.h"
#include "game/effects/weather.h"
#include "game/hud/podium.h"
#include "game/race/cameras.h"
#include "game/race/display.h"
#include "game/race/gameflow.h"
#include "game/race/gmhndlr.h"
#include "game/race/interp.h"
#include "game/race/loading.h"
#include "game/race/netplay.h"
#include "game/race/replay.h"
#include "game/race/snapshot.h"
#include "game/race/stageinfo.h"
#include "game/race/startup.h"
#include "game/race/superspecial.h"
#include "game/vehicle/damage.h"

// Set by Effects_CheckHardware: the capability query returns nonzero and the hardware is not type
// 3.
BOOL gboEffectsCapable = FALSE;
// The screen width's and height's reciprocals in 16.16, set at stage set-up only when a display
// with a size exists, and otherwise left as they were: a 640-pixel width gives 65536 / 640, about
// 102.
int32_t gxInvScreenWidth = 0;
int32_t gxInvScreenHeight = 0;
// Per car: set once Effects_FadeUp or Effects_FadeFull brings the rescue fade to 255, and cleared
// when Effects_FadeDown brings it to 0. Fading up refuses a car with it set, and fading down
// refuses a car without it.
BOOL gaCarFadeDone[EFFECTS_PLAYERS] = {};

// The tick's state, copied by Effects_TakeFrameSnapshot; the drawing reads this copy rather than
// the live car and camera arrays.
effects::FrameCopy effects::gFrame = {};

namespace
{
using namespace effects;

int gnWallImpacts = 0;
EffectsWallImpact gLastWallImpact{};
int gnInitialiseStageCalls = 0;
std::vector<std::string>* gpSeamRecord = nullptr;
// What the last view drew, kept for the test hooks and the DEZOR_EFFECTS_OUT line; a fade alpha of
// -1 means no fade rectangle was drawn.
EffectsDrawRecord gDrawRecord{};
// The tick's own sequence (the sparks keep the frame's).
unsigned int guSeed = 1;

// The hardware type that cannot draw the translucent effects.
constexpr int kNoTranslucentHardware = 3;
// The option bits: weather and sky (byte 8, bit 6), the night sky's tick (byte 37, bit 7), the
// network debug lines (byte 39, bit 2).
constexpr uint8_t kWeatherBit = 0x40;
constexpr GameOption kNightSky = {37, 7};
// Sun and moon by the weather type (1 clear) and the light type (8 the night's).
constexpr int kClearWeather = 1;
constexpr int kNightLight = 8;
// The fade steppers move the byte 30 a step.
constexpr int kFadeStep = 30;
// The fade rectangle: black at twice the level, full above this level.
constexpr int kFullBlackLevel = 125;
constexpr uint8_t kNetworkLineColour[4] = {255, 0, 0, 255};
// Remote slot s draws to loaded car s + 1.
constexpr int kRemoteSlots = 7;
// The podium's models, slots 0 to 2, each with a replay.
constexpr int kPodiumModels = 3;

bool WeatherOn(uint8_t uGraphicsOptions)
{
    return (uGraphicsOptions & kWeatherBit) != 0;
}

// Reads the options held in gDispFrame, rather than the game data's byte that
// Effects_InitialiseStage reads.
bool WeatherOnInFrame()
{
    return WeatherOn(gDispFrame.uGraphicsOptions);
}

bool SplitScreen()
{
    // Only a result equal to TRUE counts as split.
    return IsTwoPlayerGame() == TRUE;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// What the effects' files share.

int effects::Rand()
{
    // guSeed goes back to 1 at each stage set-up, so every stage draws the same sequence unless a
    // test reseeds it.
    return DkRandNext(&guSeed);
}

int32_t effects::RandFraction()
{
    // Scales 0..DK_RAND_MAX to 0..ONE in 16.16, widened so the product cannot overflow; a draw of
    // DK_RAND_MAX gives exactly ONE.
    return static_cast<int32_t>(int64_t{Rand()} * ONE / DK_RAND_MAX);
}

int32_t effects::RandSigned()
{
    // Each call takes two draws: the first picks the sign (above half the range is negative), and
    // the second gives the size.
    const bool boNegative = Rand() > DK_RAND_MAX / 2;
    const int32_t x = RandFraction();
    return boNegative ? -x : x;
}

// The light the car tints towards on the stage: its track colour, set at the stage's start. (The
// renderer's last tint is the frame's and stays unset on a software device.)
void effects::SceneLight(uint8_t* pRgb)
{
    // Only the first three bytes of track colour 0 are copied, so pRgb needs room for three.
    const uint8_t* c = StageInfo_GetTrackColour(0);
    pRgb[0] = c[0];
    pRgb[1] = c[1];
    pRgb[2] = c[2];
}

int effects::TickRate()
{
    return gbo50HzMode ? 2 : 1;
}

bool effects::EffectsOn()
{
    return gboDoEffects != FALSE;
}

int effects::Cars()
{
    return std::clamp(static_cast<int>(gnNumMechCars), 0, EFFECTS_PLAYERS);
}

void effects::NoteParticlesDrawn(int nPlayer, int nCount)
{
    // A player outside the range has its count dropped. The depth list restarts either way, so it
    // holds only the depths noted after the latest call.
    if (nPlayer >= 0 && nPlayer < EFFECTS_PLAYERS)
        gDrawRecord.anParticles[nPlayer] = nCount;
    gDrawRecord.nDepths = 0;
}

void effects::NoteParticleDepth(int32_t xDepth)
{
    // Depths past EFFECTS_PARTICLES are not kept.
    if (gDrawRecord.nDepths < EFFECTS_PARTICLES)
        gDrawRecord.axDepth[gDrawRecord.nDepths++] = xDepth;
}

void effects::NoteMarkQuad(int nOlderAlpha, int nNewerAlpha)
{
    // The alphas are those of the last quad noted; earlier quads leave only the count.
    ++gDrawRecord.nMarkQuads;
    gDrawRecord.anLastMarkAlpha[0] = nOlderAlpha;
    gDrawRecord.anLastMarkAlpha[1] = nNewerAlpha;
}

void Effects_NoteSeam(const char* pszName)
{
    if (gpSeamRecord != nullptr && pszName != nullptr)
        gpSeamRecord->push_back(pszName);
}

// ---------------------------------------------------------------------------------------------

void Effects_QueueWallImpact(int nPlayer, int nCorner, int32_t xValue)
{
    // Out-of-range players and corners (only 0 to 3 are valid) are ignored and not counted.
    if (nPlayer < 0 || nPlayer >= EFFECTS_PLAYERS || nCorner < 0 || nCorner > 3)
        return;
    ++gnWallImpacts;
    gLastWallImpact = {nPlayer, nCorner, xValue};
    // A later impact overwrites the player's pending corner and value.
    EffectPlayer& e = gaEffectPlayer[nPlayer];
    e.boWallImpactPending = TRUE;
    e.nWallCorner = nCorner;
    e.xWallValue = xValue;
}

void Effects_CheckHardware(void)
{
    gboEffectsCapable =
        DkCapGetC() != 0 && DkGetHardwareType() != kNoTranslucentHardware ? TRUE : FALSE;
}

void Effects_InitialiseStage(DK_ACTOR* pCamera)
{
    ++gnInitialiseStageCalls;
    // Everything the frame copy and draw record held from the last stage is cleared, and the seed
    // restarted, before the modules set themselves up.
    guSeed = 1;
    gFrame = FrameCopy{};
    gDrawRecord = EffectsDrawRecord{};
    gDrawRecord.nFadeAlpha = -1;
    DkLog("InitialiseShadows");
    InitialiseShadows();
    DkLog("InitializeEffects");
    InitializeEffects();
    Effects_RestartRandomFractions();
    // Weather is set up only when the weather bit is set in the game data's graphics options.
    if (WeatherOn(GameData_GetByte(GD_GRAPHICS_OPTIONS)))
    {
        DkLog("InitialiseWeather");
        InitialiseWeather(pCamera, StageInfo_GetWeather(), StageInfo_GetTime());
        DkLog(DkFormatString("Weather : %d Severity : %d", gnWeatherType, gnWeatherSeverity));
    }
    // An alternating game sets up lights for two cars whatever the mechanics count; either count
    // is held to MAX_CARS.
    const int nLightCars =
        std::clamp(IsAlternatingGame() ? 2 : static_cast<int>(gnNumMechCars), 0, MAX_CARS);
    for (int c = 0; c < nLightCars; ++c)
    {
        DkLog("InitialiseAllLights");
        InitialiseAllLights(&gaCarBody[c], c);
    }
    DkLog("InitialiseSparks");
    InitialiseSparks();
    // Each car up to the effects' player count starts with its fade undone, so Effects_FadeUp can
    // run again.
    for (int c = 0; c < Cars(); ++c)
        gaCarFadeDone[c] = FALSE;
    if (d2d != nullptr && d2d->nWidth > 0 && d2d->nHeight > 0)
    {
        gxInvScreenWidth = FfDiv(ONE, d2d->nWidth << 16);
        gxInvScreenHeight = FfDiv(ONE, d2d->nHeight << 16);
    }
}

void Effects_Tick(void)
{
    Effects_StepAll();
    // The night sky steps only under its option.
    if (GameData_IsOptionSet(kNightSky))
        Sky_StepNight();
}

void Effects_TakeFrameSnapshot(int32_t xFraction)
{
    // With effects off, no car's particles, slots, samples or marks are copied, but the wall
    // impacts, car numbers, fades, podium, remote, camera and water state below still are.
    const int nCars = EffectsOn() ? Cars() : 0;
    gFrame.nCars = nCars;
    for (int p = 0; p < nCars; ++p)
    {
        Effects_InterpolateParticles(p, xFraction);
        gFrame.anNextSlot[p] = gaEffectPlayer[p].nNextSlot;
        // Each player's wheel surface samples are copied whole.
        std::memcpy(gFrame.aSamples[p], gaWheelSurfaceSample[p], sizeof gFrame.aSamples[p]);
    }
    effects::CopyMarksForFrame(nCars);
    for (int c = 0; c < MAX_CARS; ++c)
    {
        gFrame.aWallImpact[c] = gaWallImpact[c];
        gFrame.anCarNumber[c] = gaCarBody[c].nCarNumber;
        // Any nonzero FadeToWhite becomes TRUE.
        gFrame.aboFadeToWhite[c] = gaCarMechanics[c].FadeToWhite != 0 ? TRUE : FALSE;
    }
    for (int k = 0; k < kPodiumModels; ++k)
        gFrame.aboPodiumRunning[k] = Replay_IsPlaying(gapPodiumReplay[k]);
    for (int s = 0; s < kRemoteSlots; ++s)
        gFrame.aboRemoteActive[s] = gboNetworkGame ? GameData_IsRemotePlayerActive(s) : FALSE;
    for (int p = 0; p < CAMERA_PLAYERS; ++p)
    {
        gFrame.aboCameraCut[p] = gaCameraDirector[p].boViewChanged;
        gFrame.anWheelsInWater[p] = 0;
        for (int w = 0; w < CAR_WHEELS; ++w)
        {
            const int nId = gaCarMechanics[p].WheelSurface[w];
            // Counts the wheels whose surface id falls in the water range, SURFACE_SHALLOW_WATER
            // to SURFACE_STREAM inclusive; each comparison adds 1 or 0.
            gFrame.anWheelsInWater[p] += nId >= SURFACE_SHALLOW_WATER && nId <= SURFACE_STREAM;
        }
    }
    effects::CopyCarsForFrame();
    // Set only when the game type's low two bits are 0 and the stage is a super special.
    gFrame.boSuperSpecialShell =
        (GameData_GetByte(GD_GAME_TYPE) & 3) == 0 && IsSuperSpecialStage() ? TRUE : FALSE;
}

void Effects_Update(void)
{
    // A paused frame updates nothing, not even the shadows.
    if (gDispFrame.nState == GAME_STATE_PAUSE)
        return;
    Shadow_UpdateAll();
    // The weather steps only when the display frame's options have it on.
    if (WeatherOnInFrame())
    {
        Weather_UpdateWind();
        Weather_UpdateCount();
        Weather_UpdateLightning();
    }
    if (Snapshot_IsEnabled())
        MuddyCar_UpdateAll();
    else
        MuddyCar_UpdateAllWithWheels();
    const int nCars = std::clamp(static_cast<int>(gnNumMechCars), 0, MAX_CARS);
    // Sparks spawn per car before the single Sparks_Update that covers them all.
    for (int c = 0; c < nCars; ++c)
    {
        Sparks_SpawnForCar(c);
        Lights_Update(&gaCarBody[c], &gaCarMechanics[c], c);
    }
    Sparks_Update();
}

void Effects_DrawSky(DK_ACTOR* pCamera, int nPlayer)
{
    const bool boWeather = WeatherOnInFrame();
    // The weather moves before the display and player checks below, so it moves even when nothing
    // else is drawn for the view.
    if (gDispFrame.nState != GAME_STATE_PAUSE && boWeather)
        Weather_Move(pCamera, nPlayer);
    if (d2d == nullptr || nPlayer < 0 || nPlayer >= INTERP_PLAYERS)
        return;
    const DK_RECT rect = {0, 0, static_cast<int16_t>(d2d->nWidth),
                          static_cast<int16_t>(d2d->nHeight)};
    DK_VECTOR skyPoint = gaCameraPosition[nPlayer];
    // The sky point is the camera's position raised by the horizon height.
    skyPoint.y = FfAdd(skyPoint.y, gxHorizonHeight);
    // A split screen draws no sun, moon or stars, nor the view in water.
    if (SplitScreen())
        return;
    if (boWeather)
    {
        const int nWeather = StageInfo_GetWeather();
        // Only clear weather shows the sky: the lens flare under any light but the night's, and
        // the night sky under the night's. Other weather draws neither.
        if (StageInfo_GetLight() != kNightLight && nWeather == kClearWeather)
            Sky_DrawLensFlare(&rect, pCamera, &skyPoint);
        else if (nWeather == kClearWeather)
            Sky_DrawNightSky(&rect, pCamera, &skyPoint);
    }
    Effects_DrawWaterView(&rect, pCamera, nPlayer);
}

void Effects_DrawFadeRect(int nPlayer, const DK_RECT* pRect)
{
    // Cleared first, so a call that draws nothing records no fade.
    gDrawRecord.nFadeAlpha = -1;
    if (nPlayer < 0 || nPlayer >= DISP_PLAYERS || d2d == nullptr)
        return;
    const int nCar = gFrame.anCarNumber[nPlayer];
    // The level is the display's fade level for the player's car number, or 0 (nothing drawn) for
    // a number outside SNAP_RECORDS.
    const int nLevel = nCar >= 0 && nCar < SNAP_RECORDS ? gaDisplayFadeLevel[nCar] : 0;
    if (nLevel == 0)
        return;
    uint8_t colour[4] = {0, 0, 0, 0};
    // A white fade uses the level as its alpha. A black fade doubles the level up to 125 and is
    // opaque above it: level 100 gives 200, 125 gives 250 and 126 gives 255.
    if (gFrame.aboFadeToWhite[nPlayer])
    {
        colour[0] = colour[1] = colour[2] = 255;
        colour[3] = static_cast<uint8_t>(nLevel);
    }
    else
        colour[3] = static_cast<uint8_t>(nLevel > kFullBlackLevel ? 255 : 2 * nLevel);
    const DK_RECT whole = {0, 0, static_cast<int16_t>(d2d->nWidth),
                           static_cast<int16_t>(d2d->nHeight)};
    // A null rectangle fills the whole back surface.
    DkFillPolyRect(&d2d->BackSurface, pRect != nullptr ? pRect : &whole, colour);
    std::memcpy(gDrawRecord.auFade, colour, sizeof colour);
    gDrawRecord.nFadeAlpha = colour[3];
}

namespace
{

// DEZOR_EFFECTS_OUT: the file each viewport's drawing appends its line to (a test hook): the
// frame, the view, and the particles, tyre-mark quads, sparks, lamp glows and car shadows it
// drew, then the weather's particles, the lightning flash's alpha and the sky's sprites. The
// frame's thread alone writes it.
void WriteEffectsLine(int nPlayer)
{
    static FILE* pFile = nullptr;
    static bool boOpened = false;
    // The variable is read on the first call only; an unset, empty or unopenable path leaves the
    // hook off for the rest of the run.
    if (!boOpened)
    {
        boOpened = true;
        const char* pszPath = std::getenv("DEZOR_EFFECTS_OUT");
        if (pszPath != nullptr && *pszPath != '\0')
        {
            pFile = std::fopen(pszPath, "a");
            if (pFile == nullptr)
                std::fprintf(stderr, "DEZOR_EFFECTS_OUT: cannot write %s\n", pszPath);
        }
    }
    if (pFile == nullptr)
        return;
    int nParticles = 0;
    // The particle counts of every player noted since Effects_Draw cleared them.
    for (int n : gDrawRecord.anParticles)
        nParticles += n;
    int nWeather = 0, nFlash = 0;
    Weather_TakeDrawnForTests(&nWeather, &nFlash);
    std::fprintf(pFile,
                 "frame %d view %d particles %d marks %d sparks %d glows %d shadows %d weather %d "
                 "flash %d sky %d\n",
                 Disp_GetFrameCount(), nPlayer, nParticles, gDrawRecord.nMarkQuads,
                 Sparks_GetDrawnForTests(), gDrawRecord.nLampGlows, DkGetShadowCount(), nWeather,
                 nFlash, Sky_TakeDrawnForTests());
    std::fflush(pFile);
}

} // namespace

void Effects_Draw(int nPlayer)
{
    // The view's counters are cleared before anything draws, so the line and the hooks report this
    // view alone.
    for (int& n : gDrawRecord.anParticles)
        n = 0;
    gDrawRecord.nMarkQuads = 0;
    Sparks_DrawForView(nPlayer);
    Effects_DrawAll(nPlayer);
    if (WeatherOnInFrame())
        Weather_Draw(nPlayer);
    const int nCars = std::clamp(static_cast<int>(gnNumMechCars), 0, MAX_CARS);
    // The lights keep a running glow count; the view's glows are how much it rises across this
    // view's render calls.
    const int nGlowsBefore = Lights_GetDrawRecordForTests().nGlows;
    for (int c = 0; c < nCars; ++c)
        Lights_Render(&gaCarBody[c], &gaCarMechanics[c], nPlayer);
    gDrawRecord.nLampGlows = Lights_GetDrawRecordForTests().nGlows - nGlowsBefore;
    Shadow_DrawAll(nPlayer);
    // The lightning is drawn only in view 0's pass.
    if (nPlayer == 0)
        Weather_DrawLightning();
    gDrawRecord.nPodiumShadows = 0;
    if (boThisIsPodiumStage)
    {
        // The models above the highest slot whose replay is not running.
        int nSlot = kPodiumModels - 1;
        // Scanning down from the top slot past running replays leaves the shadowed models as the
        // top run of running slots. With slots 0 to 2 running as no, yes, yes, slots 1 and 2 get
        // shadows; with slot 2 not running, none do; with all running, all three do.
        while (nSlot >= 0 && gFrame.aboPodiumRunning[nSlot])
            --nSlot;
        for (int k = nSlot + 1; k < kPodiumModels; ++k)
        {
            Shadow_DrawObject(gaLoadedCar[k].paBodyDummy, nPlayer);
            gDrawRecord.anPodiumSlot[gDrawRecord.nPodiumShadows++] = k;
        }
    }
    else if (gFrame.boSuperSpecialShell)
        Damage_DeformSuperSpecialShell(&gaCameraPosition[0]);
    if (GameData_IsOptionSet(OPTION_NETWORK_DEBUG_LINES))
        Effects_DrawNetworkLines();
    WriteEffectsLine(nPlayer);
}

void Effects_DrawNetworkLines(void)
{
    if (!gboNetworkGame)
        return;
    // Each line runs from two units along the local car's first row to two units along the remote
    // car's first row, and is drawn in both directions.
    const CarBody& local = gaCarBody[0];
    const DK_VECTOR from = Add(local.DisplayPosition, Scaled(local.DisplayRow[0], 2 * ONE));
    for (int s = 0; s < kRemoteSlots; ++s)
    {
        // A slot in use whose car is not loaded has nothing to draw to.
        const DK_ACTOR* pRoot = s + 1 < MAX_LOADED_CARS ? gaLoadedCar[s + 1].paBodyDummy : nullptr;
        if (!gFrame.aboRemoteActive[s] || pRoot == nullptr)
            continue;
        DK_VECTOR at, side;
        FfMatGetPosition(&at, &pRoot->Local);
        FfMatGetRow(&side, &pRoot->Local, 0);
        const DK_VECTOR to = Add(at, Scaled(side, 2 * ONE));
        DkDrawLine(&from, &to, kNetworkLineColour, nullptr);
        DkDrawLine(&to, &from, kNetworkLineColour, nullptr);
    }
}

int Effects_FadeUp(int nCar)
{
    // A car already fully faded is refused with 0, so 1 is returned only on the call that finishes
    // the fade.
    if (nCar < 0 || nCar >= EFFECTS_PLAYERS || nCar >= MAX_CARS || gaCarFadeDone[nCar])
        return 0;
    // From 0 the steps go 30, 60 .. 210, 240; the ninth call finds 240 at or above 225, sets 255
    // and returns 1.
    uint8_t& uFade = gaCarMechanics[nCar].RescueFade;
    // Tested before it is raised, so the byte never wraps.
    if (uFade >= 255 - kFadeStep)
    {
        uFade = 255;
        gaCarFadeDone[nCar] = TRUE;
        return 1;
    }
    uFade = static_cast<uint8_t>(uFade + kFadeStep);
    return 0;
}

void Effects_FadeFull(int nCar)
{
    if (nCar < 0 || nCar >= EFFECTS_PLAYERS || nCar >= MAX_CARS)
        return;
    // Jumps straight to full and marks the fade done.
    gaCarMechanics[nCar].RescueFade = 255;
    gaCarFadeDone[nCar] = TRUE;
}

void Effects_FadeDown(int nCar)
{
    if (nCar < 0 || nCar >= EFFECTS_PLAYERS || nCar >= MAX_CARS || !gaCarFadeDone[nCar])
        return;
    uint8_t& uFade = gaCarMechanics[nCar].RescueFade;
    // From 255 the steps go 225, 195 .. 45, 15; the next call sets 0 and clears the mark, which
    // lets the car fade up again.
    if (uFade <= kFadeStep)
    {
        uFade = 0;
        gaCarFadeDone[nCar] = FALSE;
        return;
    }
    uFade = static_cast<uint8_t>(uFade - kFadeStep);
}

int32_t Effects_ProjectToScreen(const DK_ACTOR* pActor, const DK_ACTOR* pCamera, int32_t* pOut,
                                const DK_VECTOR* pOffset)
{
    if (pActor == nullptr || pCamera == nullptr)
        return EFFECTS_NO_DEPTH;
    const DK_MATRIX& at = pActor->World;
    const DK_VECTOR offset = pOffset != nullptr ? *pOffset : DK_VECTOR{};
    // The point is the actor's world translation plus the optional offset, summed in 64 bits and
    // truncated to 32.
    const DK_VECTOR point = {static_cast<int32_t>(int64_t{at.m[3][0]} + offset.x),
                             static_cast<int32_t>(int64_t{at.m[3][1]} + offset.y),
                             static_cast<int32_t>(int64_t{at.m[3][2]} + offset.z)};
    const DK_MATRIX& eye = pCamera->World;
    // The depth is the point's offset from the camera dotted with the camera's third row and
    // shifted back to 16.16, giving the distance along that row.
    const int64_t xDepth = ((int64_t{point.x} - eye.m[3][0]) * eye.m[2][0] +
                            (int64_t{point.y} - eye.m[3][1]) * eye.m[2][1] +
                            (int64_t{point.z} - eye.m[3][2]) * eye.m[2][2]) >>
                           16;
    int32_t aPixel[2];
    // pOut is written only when the sky's projection succeeds; otherwise it keeps its values.
    if (pOut != nullptr && Sky_ProjectPoint(aPixel, &point, pCamera))
    {
        // The projected pixel is divided by the display's width and height.
        pOut[0] = aPixel[0] / d2d->nWidth;
        pOut[1] = aPixel[1] / d2d->nHeight;
    }
    // The depth is held to the range INT32_MIN + 1 .. INT32_MAX.
    return static_cast<int32_t>(std::clamp<int64_t>(xDepth, INT32_MIN + 1, INT32_MAX));
}

// ---------------------------------------------------------------------------------------------
// Test hooks.

int Effects_GetWallImpactsForTests(void)
{
    return gnWallImpacts;
}

EffectsWallImpact Effects_GetLastWallImpactForTests(void)
{
    return gLastWallImpact;
}

int Effects_GetInitialiseStageCallsForTests(void)
{
    return gnInitialiseStageCalls;
}

void Effects_RecordSeamsForTests(std::vector<std::string>* pNames)
{
    gpSeamRecord = pNames;
}

void Effects_SeedForTests(unsigned int uSeed)
{
    guSeed = uSeed;
}

const WallImpact& Effects_GetFrameWallImpactForTests(int nCar)
{
    // An out-of-range car reads the nearer end of the array.
    return gFrame.aWallImpact[std::clamp(nCar, 0, MAX_CARS - 1)];
}

void Effects_SetPodiumRunningForTests(int nSlot, BOOL boRunning)
{
    if (nSlot >= 0 && nSlot < kPodiumModels)
        gFrame.aboPodiumRunning[nSlot] = boRunning;
}

EffectsDrawRecord Effects_GetDrawRecordForTests(void)
{
    return gDrawRecord;
}

void Effects_ResetForTests(void)
{
    gnWallImpacts = 0;
    gLastWallImpact = EffectsWallImpact{};
    gnInitialiseStageCalls = 0;
    gpSeamRecord = nullptr;
    gDrawRecord = EffectsDrawRecord{};
    gDrawRecord.nFadeAlpha = -1;
    guSeed = 1;
    gFrame = FrameCopy{};
    // The images and particle stores are released, and the players' near and far factors, the
    // particle display, tyre marks, fade marks and reciprocals are zeroed.
    effects::ReleaseImages();
    effects::ResetParticleStores();
    for (int p = 0; p < EFFECTS_PLAYERS; ++p)
    {
        gaEffectPlayer[p].xNearFactor = 0;
        gaEffectPlayer[p].xFarFactor = 0;
    }
    std::memset(gaParticleDisplay, 0, sizeof gaParticleDisplay);
    Effects_ResetTyreMarks();
    for (BOOL& bo : gaCarFadeDone)
        bo = FALSE;
    gxInvScreenWidth = gxInvScreenHeight = 0;
}
