#include "game/race/snapshot.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/common/destruct.h"
#include "engine/common/dk_actor.h"
#include "engine/include/dk_ff.h"
#include "engine/include/dk_services.h"
#include "engine/pc/3d/cameras.h"
#include "engine/pc/3d/dk_rendr.h"
#include "engine/pc/core/dk_file.h"
#include "engine/pc/display/2dinit.h"
#include "engine/pc/input/dk_input.h"
#include "game/effects/effects.h"
#include "game/hud/osd.h"
#include "game/race/cameras.h"
#include "game/race/gameflow.h"
#include "game/race/splttime.h"
#include "game/race/trackcam.h"
#include "game/vehicle/carmodel.h"

namespace
{

constexpr int kPlayers = SNAPSHOT_PLAYERS;

// The keys, as the keyboard numbers them.
constexpr int kVkSpace = 0x20;
constexpr int kVkF = 'F';
constexpr int kVkR = 'R';
constexpr int kVkS = 'S';
constexpr int kVkT = 'T';
constexpr int kVkV = 'V';
constexpr int kVkX = 'X';
constexpr int kVkKeypadStar = 0x6A;
constexpr int kVkKeypadSlash = 0x6F;

// The step a tick, and its multiple while X is held.
constexpr int32_t kStep = 6554; // 0.1
constexpr int32_t kFastStep = 5;
// Where the eye starts: 8.0 along x and 4.0 above the car.
constexpr int32_t kStartEyeX = 8 * DK_FIXED_ONE;
constexpr int32_t kStartEyeY = 4 * DK_FIXED_ONE;
// The controller bit that switches the effects on.
constexpr uint32_t kEffectsBit = 1u << 6;

// A controller direction bit and the axis and sign it moves the eye or the aim point along.
struct DirectionMove
{
    uint32_t uBit;
    int nAxis; // 0 x, 1 y, 2 z
    int nSign;
};
constexpr DirectionMove kEyeMoves[] = {
    {1u << 0, 2, +1}, {1u << 1, 2, -1},  {1u << 2, 0, -1},
    {1u << 3, 0, +1}, {1u << 13, 1, +1}, {1u << 12, 1, -1},
};
constexpr DirectionMove kAimMoves[] = {
    {1u << 0, 0, +1}, {1u << 1, 0, -1},  {1u << 2, 2, -1},
    {1u << 3, 2, +1}, {1u << 13, 1, +1}, {1u << 12, 1, -1},
};

// The five viewports of the frame.
enum Viewport
{
    kWhole,
    kTop,
    kBottom,
    kLeft,
    kRight,
    kViewports
};

// What the tick keeps. The display reads the mode flag outside the critical section; the rest
// the frame copies inside it.
std::atomic<bool> gboEnabled{false};
int gnViewSwitch = SNAPSHOT_VIEW_FREE;
BOOL gboEffects = FALSE;
int gnShotCount = 0;
char gszPendingShot[16] = {};
BOOL gaboPlaced[kPlayers] = {};
DK_VECTOR gaEye[kPlayers] = {};
DK_VECTOR gaAim[kPlayers] = {};
DK_MATRIX gaView[kPlayers] = {};
// V and S act once a press: whether each was held on the last tick.
BOOL gboViewKeyHeld = FALSE;
BOOL gboShotKeyHeld = FALSE;

// What the frame keeps: the free cameras (made by the frame, on the main thread) and the
// viewports, built for the screen size they were built for.
DK_ACTOR* gapFreeCamera[kPlayers] = {};
DK_RECT gaViewports[kViewports] = {};
int gnViewportWidth = 0;
int gnViewportHeight = 0;
DK_RECT gaLastViewport[kPlayers] = {};

void DrawRaceOverlay(int nPlayer)
{
    Osd_DrawPlayerView(nPlayer);
    SplitTime_Draw(nPlayer, TRUE);
}

void DrawEffects(DK_ACTOR* pCamera, int nPlayer)
{
    Effects_Update();
    Effects_DrawSky(pCamera, nPlayer);
    Effects_Draw(nPlayer);
}

constexpr SnapshotCallees kRealCallees = {
    DkEnterCriticalSection, DkExitCriticalSection, DrawRaceOverlay, DrawEffects, DkRender3D,
    DkWaitAndFlip,
};
SnapshotCallees gCallees = kRealCallees;

int Players()
{
    return std::clamp(static_cast<int>(gNumberOfPlayers), 1, kPlayers);
}

int32_t& Axis(DK_VECTOR& v, int nAxis)
{
    return nAxis == 0 ? v.x : nAxis == 1 ? v.y : v.z;
}

// Moves the point by the step along each axis whose direction bit is held.
template <size_t N>
void MoveByBits(DK_VECTOR& point, uint32_t uHeld, const DirectionMove (&moves)[N], int32_t xStep)
{
    for (const DirectionMove& m : moves)
        if ((uHeld & m.uBit) != 0)
        {
            int32_t& a = Axis(point, m.nAxis);
            a = m.nSign > 0 ? FfAdd(a, xStep) : FfSub(a, xStep);
        }
}

// The camera moved along its view (toward its aim point) by xStep, which may be negative.
void FlyAlongView(int nPlayer, int32_t xStep)
{
    DK_VECTOR forward = {FfSub(gaAim[nPlayer].x, gaEye[nPlayer].x),
                         FfSub(gaAim[nPlayer].y, gaEye[nPlayer].y),
                         FfSub(gaAim[nPlayer].z, gaEye[nPlayer].z)};
    if (forward.x == 0 && forward.y == 0 && forward.z == 0)
        return;
    FfVecNormalise(&forward, &forward);
    DK_VECTOR move;
    FfVecScale(&move, &forward, xStep);
    gaEye[nPlayer] = {FfAdd(gaEye[nPlayer].x, move.x), FfAdd(gaEye[nPlayer].y, move.y),
                      FfAdd(gaEye[nPlayer].z, move.z)};
}

void SwitchOn()
{
    for (int p = 0; p < Players(); ++p)
    {
        const DK_VECTOR& car = gaCarBody[p].Position;
        gaAim[p] = car;
        gaEye[p] = {FfAdd(car.x, kStartEyeX), FfAdd(car.y, kStartEyeY), car.z};
        gaboPlaced[p] = TRUE;
    }
    gboEnabled = true;
    DkLog("snapshot mode enabled");
}

// The keys of step 1: the view switch, and the mode on or off.
void ReadSwitchKeys()
{
    const BOOL boViewKey = DkIsKeyHeld(kVkV);
    if (boViewKey && !gboViewKeyHeld)
        gnViewSwitch =
            gnViewSwitch == SNAPSHOT_VIEW_FREE ? SNAPSHOT_VIEW_PLAYER : SNAPSHOT_VIEW_FREE;
    gboViewKeyHeld = boViewKey;
    if (gboEnabled)
    {
        if (DkIsKeyHeld(kVkKeypadStar))
        {
            gboEnabled = false;
            DkLog("snapshot mode disabled");
        }
    }
    else if (DkIsKeyHeld(kVkKeypadSlash))
        SwitchOn();
}

// The keys of step 2, with the mode on: T and F fly the first player's camera and do nothing
// else; otherwise R and the direction bits, player by player.
void ReadMoveKeys()
{
    const int32_t xStep = DkIsKeyHeld(kVkX) ? kStep * kFastStep : kStep;
    if (DkIsKeyHeld(kVkT) || DkIsKeyHeld(kVkF))
    {
        FlyAlongView(0, DkIsKeyHeld(kVkT) ? xStep : FfNeg(xStep));
        return;
    }
    const BOOL boAim = DkIsKeyHeld(kVkSpace);
    for (int p = 0; p < Players(); ++p)
    {
        if (DkIsKeyHeld(kVkR))
            gaAim[p] = gaCarBody[p].Position;
        const uint32_t uHeld = DkGetController(p)->uHeld;
        if (boAim)
            MoveByBits(gaAim[p], uHeld, kAimMoves, xStep);
        else
            MoveByBits(gaEye[p], uHeld, kEyeMoves, xStep);
    }
}

// S names the next screen shot, which the next frame writes, and counts it.
void ReadShotKey()
{
    const BOOL boShotKey = DkIsKeyHeld(kVkS);
    if (boShotKey && !gboShotKeyHeld)
    {
        std::snprintf(gszPendingShot, sizeof gszPendingShot, "shot%04d.bmp", gnShotCount);
        gnShotCount = (gnShotCount + 1) % SNAPSHOT_MAX_SHOTS;
    }
    gboShotKeyHeld = boShotKey;
}

// Snapshot mode is left with the stage's cameras when the heaps are reset: the free cameras
// went with them and are made again on the next frame that needs them.
BOOL SnapshotCameraDestructor(void)
{
    for (DK_ACTOR*& pCamera : gapFreeCamera)
        pCamera = nullptr;
    return TRUE;
}

// The player's free camera, made the first time the frame needs it, set to the tick's view.
DK_ACTOR* PlaceFreeCamera(int nPlayer, const DK_MATRIX& view)
{
    DK_ACTOR*& pCamera = gapFreeCamera[nPlayer];
    if (pCamera == nullptr)
    {
        DK_VECTOR eye;
        FfMatGetPosition(&eye, &view);
        pCamera = DkCreateCamera(&eye, nullptr, nullptr, DkGetWorldActor());
        if (pCamera == nullptr)
            return nullptr;
        if (!DkIsDestructorAdded(SnapshotCameraDestructor))
            DkAddDestructor(SnapshotCameraDestructor, "Snapshot Camera Destructor");
    }
    pCamera->Local = view;
    DkMarkActorDirty(pCamera);
    return pCamera;
}

DK_RECT Rect(int nX, int nY, int nW, int nH)
{
    return {static_cast<int16_t>(nX), static_cast<int16_t>(nY), static_cast<int16_t>(nW),
            static_cast<int16_t>(nH)};
}

// The five viewports for the screen size: built on first use and again when the size changes.
void BuildViewports()
{
    if (gnViewportWidth == d2d->nWidth && gnViewportHeight == d2d->nHeight)
        return;
    const int w = d2d->nWidth, h = d2d->nHeight;
    gaViewports[kWhole] = Rect(0, 0, w, h);
    gaViewports[kTop] = Rect(0, 0, w, h / 2);
    gaViewports[kBottom] = Rect(0, h / 2, w, h - h / 2);
    gaViewports[kLeft] = Rect(0, 0, w / 2, h);
    gaViewports[kRight] = Rect(w / 2, 0, w - w / 2, h);
    gnViewportWidth = w;
    gnViewportHeight = h;
}

const DK_RECT& PlayerViewport(int nPlayer, int nPlayers)
{
    if (nPlayers < 2)
        return gaViewports[kWhole];
    if (gboSplitHorizontal)
        return gaViewports[nPlayer == 0 ? kTop : kBottom];
    return gaViewports[nPlayer == 0 ? kLeft : kRight];
}

void PutLe16(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    out[at] = static_cast<uint8_t>(v);
    out[at + 1] = static_cast<uint8_t>(v >> 8);
}

void PutLe32(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    PutLe16(out, at, v);
    PutLe16(out, at + 2, v >> 16);
}

// A 5- or 6-bit channel widened to 8 bits.
uint8_t Widen(uint32_t v, int nBits)
{
    return static_cast<uint8_t>(nBits == 6 ? (v << 2) | (v >> 4) : (v << 3) | (v >> 2));
}

// The back surface as a 24-bit BMP file: a 14-byte file header, a 40-byte information header,
// then the rows bottom first, blue, green, red, each padded to four bytes. FALSE when the
// surface cannot be read or holds a format the display never sets up.
BOOL WriteFrameBitmap(const char* pszName)
{
    if (d2d == nullptr)
        return FALSE;
    const int nBits = d2d->nBitsPerPixel;
    if (nBits != 8 && nBits != 16)
        return FALSE;
    DK_SURFACE_LOCK lock{};
    if (DkLockSurface(&d2d->BackSurface, &lock) == nullptr)
        return FALSE;
    const int w = std::min<int>(lock.nWidth, d2d->nWidth);
    const int h = std::min<int>(lock.nHeight, d2d->nHeight);
    if (w <= 0 || h <= 0 || lock.nPitch < w * nBits / 8)
    {
        DkUnlockSurface(&d2d->BackSurface);
        return FALSE;
    }
    constexpr size_t kHeaders = 14 + 40;
    const size_t uRow = (static_cast<size_t>(w) * 3 + 3) & ~static_cast<size_t>(3);
    std::vector<uint8_t> file(kHeaders + uRow * h, 0);
    const bool bo565 = d2d->uGreenBits == 6;
    const DK_PALETTE_ENTRY* pPalette = d2d->PrimarySurface.aPalette;
    for (int y = 0; y < h; ++y)
    {
        const uint8_t* pSrc = static_cast<const uint8_t*>(lock.pPixels) +
                              static_cast<size_t>(y) * static_cast<size_t>(lock.nPitch);
        uint8_t* pDst = file.data() + kHeaders + uRow * static_cast<size_t>(h - 1 - y);
        for (int x = 0; x < w; ++x, pDst += 3)
        {
            uint8_t r, g, b;
            if (nBits == 8)
            {
                const DK_PALETTE_ENTRY& e = pPalette[pSrc[x]];
                r = e.red, g = e.green, b = e.blue;
            }
            else
            {
                const uint32_t v = pSrc[2 * x] | static_cast<uint32_t>(pSrc[2 * x + 1]) << 8;
                r = Widen(bo565 ? v >> 11 : (v >> 10) & 0x1F, 5);
                g = bo565 ? Widen((v >> 5) & 0x3F, 6) : Widen((v >> 5) & 0x1F, 5);
                b = Widen(v & 0x1F, 5);
            }
            pDst[0] = b, pDst[1] = g, pDst[2] = r;
        }
    }
    DkUnlockSurface(&d2d->BackSurface);

    file[0] = 'B', file[1] = 'M';
    PutLe32(file, 2, static_cast<uint32_t>(file.size()));
    PutLe32(file, 10, kHeaders);
    PutLe32(file, 14, 40);
    PutLe32(file, 18, static_cast<uint32_t>(w));
    PutLe32(file, 22, static_cast<uint32_t>(h));
    PutLe16(file, 26, 1);
    PutLe16(file, 28, 24);
    PutLe32(file, 34, static_cast<uint32_t>(uRow * h));
    return DkSaveFile(pszName, DKLF_HARDDRIVE, file.data(), static_cast<uint32_t>(file.size()));
}

// The screen shot asked for by the tick, written from the frame just drawn; the log names it
// once it is on disk.
void TakeScreenShot(const char* pszName)
{
    if (!WriteFrameBitmap(pszName))
        return;
    const char* pszRoot = DkGetHardDrivePath();
    const std::string path = std::string(pszRoot != nullptr ? pszRoot : "") + pszName;
    DkLog(DkFormatString("taken screen shot written to: %s", path.c_str()));
}

} // namespace

void Snapshot_Update(void)
{
    ReadSwitchKeys();
    if (gboEnabled)
        ReadMoveKeys();
    ReadShotKey();
    gboEffects = (DkGetController(0)->uHeld & kEffectsBit) != 0 ? TRUE : FALSE;
    for (int p = 0; p < kPlayers; ++p)
        if (gaboPlaced[p])
            TrackCam_LookAt(&gaView[p], &gaEye[p], &gaAim[p], nullptr);
}

void Snapshot_Render(void)
{
    if (d2d == nullptr)
        return;
    // The tick's words, copied while no tick can run; the free cameras take their views.
    gCallees.EnterCriticalSection();
    const int nPlayers = Players();
    const int nViewSwitch = gnViewSwitch;
    const BOOL boEffects = gboEffects;
    char szShot[sizeof gszPendingShot];
    std::memcpy(szShot, gszPendingShot, sizeof szShot);
    gszPendingShot[0] = '\0';
    Cameras_TakeClipDistances();
    // The display's values of the players' views, read from the tick's state.
    if (nViewSwitch == SNAPSHOT_VIEW_PLAYER)
        for (int p = 0; p < nPlayers; ++p)
            Osd_PrepareView(p);
    DK_ACTOR* apCamera[kPlayers] = {};
    for (int p = 0; p < nPlayers; ++p)
        apCamera[p] = nViewSwitch == SNAPSHOT_VIEW_PLAYER ? gapPlayerCamera[p]
                      : gaboPlaced[p]                     ? PlaceFreeCamera(p, gaView[p])
                                                          : nullptr;
    gCallees.ExitCriticalSection();

    BuildViewports();
    for (int p = 0; p < nPlayers; ++p)
    {
        DK_ACTOR* pCamera = apCamera[p];
        const DK_RECT& viewport = PlayerViewport(p, nPlayers);
        gaLastViewport[p] = viewport;
        DkClearZBuffer();
        Cameras_GetFieldOfView(p);
        DkSetCameraTransform(pCamera);
        if (nViewSwitch == SNAPSHOT_VIEW_PLAYER && nPlayers < 2)
            gCallees.DrawRaceOverlay(p);
        if (pCamera == nullptr)
            continue;
        DkUpdateActorAncestors(pCamera);
        if (boEffects)
            gCallees.DrawEffects(pCamera, p);
        DK_ACTOR* pRoot = DkGetWorldActor();
        if (pRoot != nullptr)
            gCallees.Render3D(pRoot, pCamera, &viewport, gaCarBody[p].paCar,
                              gaCarBody[p].paBodyDummy, p);
    }
    if (szShot[0] != '\0')
        TakeScreenShot(szShot);
    gCallees.Present();
}

BOOL Snapshot_IsEnabled(void)
{
    return gboEnabled ? TRUE : FALSE;
}

SnapshotCallees& Snapshot_Callees(void)
{
    return gCallees;
}

SnapshotStateForTests Snapshot_GetStateForTests(void)
{
    SnapshotStateForTests s{};
    s.boEnabled = Snapshot_IsEnabled();
    s.nViewSwitch = gnViewSwitch;
    s.boEffects = gboEffects;
    s.nShotCount = gnShotCount;
    std::memcpy(s.szPendingShot, gszPendingShot, sizeof s.szPendingShot);
    for (int p = 0; p < kPlayers; ++p)
    {
        s.aEye[p] = gaEye[p];
        s.aAim[p] = gaAim[p];
        s.aView[p] = gaView[p];
        s.apCamera[p] = gapFreeCamera[p];
        s.aViewport[p] = gaLastViewport[p];
    }
    return s;
}

void Snapshot_ResetForTests(void)
{
    gboEnabled = false;
    gnViewSwitch = SNAPSHOT_VIEW_FREE;
    gboEffects = FALSE;
    gnShotCount = 0;
    gszPendingShot[0] = '\0';
    gboViewKeyHeld = gboShotKeyHeld = FALSE;
    for (int p = 0; p < kPlayers; ++p)
    {
        gaboPlaced[p] = FALSE;
        gaEye[p] = gaAim[p] = {};
        gaView[p] = {};
        gapFreeCamera[p] = nullptr;
        gaLastViewport[p] = {};
    }
    gnViewportWidth = gnViewportHeight = 0;
    gCallees = kRealCallees;
}
