// Network play's display side: the remote cars' models, their name tags and fades, the debug
// displays and spectating after the finish.
//
// Remote slot s is shown through loaded car k = s + 1: its root actor (gaLoadedCar[k].paBodyDummy)
// and its four wheels (gaCarWheelActors[k]); the frame's blend places them (interp.cpp).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/common/destruct.h"
#include "engine/common/dk_actor.h"
#include "engine/common/dk_heap.h"
#include "engine/common/dk_model.h"
#include "engine/common/dk_text.h"
#include "engine/include/dk_entries.h"
#include "engine/include/dk_ff.h"
#include "engine/pc/3d/c3d.h"
#include "engine/pc/3d/cameras.h"
#include "engine/pc/3d/dk_line.h"
#include "engine/pc/core/dk_debug.h"
#include "engine/pc/core/dk_file.h"
#include "engine/pc/display/2dinit.h"
#include "engine/pc/display/dk_font.h"
#include "engine/pc/input/dk_input.h"
#include "game/data/gamedata.h"
#include "game/effects/effects.h"
#include "game/hud/osd.h"
#include "game/race/cameras.h"
#include "game/race/display.h"
#include "game/race/gameflow.h"
#include "game/race/interp.h"
#include "game/race/loading.h"
#include "game/race/netplay.h"
#include "game/race/netreplay.h"
#include "game/race/splttime.h"
#include "game/race/stageinfo.h"
#include "game/race/startup.h"
#include "game/race/superspecial.h"
#include "game/race/trackcam.h"

namespace
{
// The key polled by NetPlay_IsF10Pressed; only the tick it goes down counts as a press.
constexpr int kVkF10 = 0x79;
// Ticks from the start until the remote cars begin to fade in, and the fade's length.
constexpr int kFadeDelay50 = 100;
// Halved with the tick rate, so both modes wait the same real time: 100 ticks at 50 a second and
// 50 at 25 are each two seconds. The fade lengths are likewise ten seconds in both modes.
constexpr int kFadeDelay25 = 50;
constexpr int kFadeLength50 = 500;
constexpr int kFadeLength25 = 250;
// The fade's scale runs from 0 to 100; an alpha is fade * 255 / 100, so a fade of 40 gives 102.
constexpr int kFullFade = 100;
// Drawn always once faded in; the loader leaves the cars to the track's culling.
constexpr uint8_t kAlwaysDrawn = 255;
constexpr uint8_t kNotAlwaysDrawn = 0;
// A tag stands this far (16.16) above the car's root.
constexpr int32_t kTagHeight = 3 << 15;
// A remote player's record holds the name in bytes 0 to 11 and the initials in bytes 12 to 15; the
// frame's buffers add one byte for the terminator.
constexpr int kNameLength = 12;
constexpr int kInitialsOffset = 12;
constexpr int kInitialsLength = 4;
// Text id passed to DkGetText for the lower line of a paused player's tag.
constexpr int kPausedText = 312;
// The wheels' ids under the car's body, front pair first.
constexpr uint32_t kFirstWheel = 1;
// The debug text's rows, below the overlay's four large lines.
constexpr int kDebugLeft = 10;
// Debug row i is drawn at y = 70 + 12 * i.
constexpr int kDebugTop = 70;
constexpr int kDebugRow = 12;
constexpr uint32_t kDebugColour = 0xFFFFFF;
// RGBA colours of the debug lines to the received and predicted positions.
constexpr uint8_t kReceivedColour[4] = {255, 0, 0, 255};
constexpr uint8_t kPredictedColour[4] = {0, 255, 0, 255};

// 0 views the local car; v > 0 views remote slot v - 1.
int gnViewedCar = 0;
// The key's state at the last poll, kept for edge detection.
BOOL gboF10Held = FALSE;
// -1 until the race has started; then the ticks left before the fade-in.
int gnFadeDelay = -1;
// Ticks left in the fade-in; it counts down from gnFadeLength to 0.
int gnFadeCounter = 0;
int gnFadeLength = kFadeLength50;
// The current fade, 0 to 100, which every slot's wanted fade copies.
int gnModelFade = 0;
// The loaded cars this module filled, one bit a record.
uint32_t guRemoteCarsLoaded = 0;

// Refilled by each NetPlay_DrawNameTags call, with at most one tag a slot; gnTags counts the
// entries filled.
NetNameTag gaTags[NETPLAY_REMOTE_SLOTS];
int gnTags = 0;
// The lines drawn by the last debug call; its size gives the next row.
std::vector<std::string> gDebugText;

// The drawing and fade the ticks asked for each remote car, and what its actors and models
// were last given. Only the frame's snapshot and the loader touch the actors.
uint8_t gauWantedDraw[NETPLAY_REMOTE_SLOTS] = {};
// The tick side writes the wanted values; NetPlay_TakeFrame compares them with the shown ones and
// walks a car's actors only when they differ.
int ganWantedFade[NETPLAY_REMOTE_SLOTS] = {};
uint8_t gauShownDraw[NETPLAY_REMOTE_SLOTS] = {};
int ganShownFade[NETPLAY_REMOTE_SLOTS] = {};

// What the frame's drawing reads of the ticks' state (NetPlay_TakeFrame).
struct FrameSlot
{
    BOOL boActive;
    BOOL boPaused;
    // The place from Osd_GetNetworkPlace; a place of 0 or less is not drawn.
    int nPlace;
    int nMissed;
    int nMostMissed;
    int nReceived;
    // The positions the debug lines run to from the camera.
    DK_VECTOR received;
    DK_VECTOR predicted;
    char szName[kNameLength + 1];
    char szInitials[kInitialsLength + 1];
};
struct Frame
{
    // Copied first and alone when no network game is running, so drawing checks it before reading
    // anything else.
    BOOL boNetworkGame;
    BOOL boStarted;
    int nModelFade;
    int anCameraType[CAMERA_PLAYERS];
    int nLocalHeading;
    int nLocalHundredths;
    FrameSlot aSlot[NETPLAY_REMOTE_SLOTS];
};
// Written by NetPlay_TakeFrame, read by the drawing functions, and zeroed by ResetView.
Frame gFrame{};

bool SlotActive(int nSlot)
{
    return GameData_IsRemotePlayerActive(nSlot) != FALSE;
}

// nLength bytes of the slot's record from nOffset, terminated within the field.
void RecordText(int nSlot, int nOffset, int nLength, char* pszOut)
{
    // The raw bytes are copied unchecked; the terminator at nLength needs pszOut to hold nLength +
    // 1 bytes.
    std::memcpy(pszOut, GameData_GetRemotePlayer(nSlot) + nOffset, nLength);
    pszOut[nLength] = '\0';
}

// Every actor of the subtree from pActor (its peers after it included when boPeers).
template <typename F> void ForEachActor(DK_ACTOR* pActor, bool boPeers, const F& fn)
{
    // With boPeers false the loop runs for pActor alone; every child list is walked with its
    // peers, so the whole subtree is visited, recursing as deep as the tree.
    for (; pActor != nullptr; pActor = boPeers ? pActor->pNext : nullptr)
    {
        fn(pActor);
        ForEachActor(pActor->pChild, true, fn);
    }
}

DK_ACTOR* RemoteRoot(int nSlot)
{
    // Bit k = slot + 1 is set only by a successful load; otherwise the result is null.
    return (guRemoteCarsLoaded >> (nSlot + 1) & 1) != 0 ? gaLoadedCar[nSlot + 1].paBodyDummy
                                                        : nullptr;
}

void SetDrawValue(int nSlot, uint8_t uValue)
{
    // The shown value is recorded even when no root exists, because the walk over a null root does
    // nothing.
    gauShownDraw[nSlot] = uValue;
    ForEachActor(RemoteRoot(nSlot), false,
                 [uValue](DK_ACTOR* pActor) { pActor->uAlwaysDraw = uValue; });
}

void SetCarFade(int nSlot, int nFade)
{
    ganShownFade[nSlot] = nFade;
    const int nAlpha = nFade * 255 / kFullFade;
    ForEachActor(RemoteRoot(nSlot), false,
                 [nAlpha](DK_ACTOR* pActor)
                 {
                     // Only model actors that hold an object take the alpha; dummies and other
                     // actors are skipped.
                     if (pActor->uType == DK_ACTOR_MODEL && pActor->pObject != nullptr)
                         DkSetModelAlpha(static_cast<DK_MODEL*>(pActor->pObject), nAlpha);
                 });
}

void ForgetRemoteCar(int k)
{
    // An unloaded record is left alone, so repeated calls do nothing.
    if ((guRemoteCarsLoaded >> k & 1) == 0)
        return;
    // Only the record, the wheel pointers and the bit are cleared; the actors themselves are not
    // destroyed here.
    gaLoadedCar[k] = LoadedCar{};
    for (DK_ACTOR*& pWheel : gaCarWheelActors[k])
        pWheel = nullptr;
    guRemoteCarsLoaded &= ~(1u << k);
}

// The models go with the stage's heaps and actors: no record may point at them afterwards.
BOOL RemoteCarsDestructor(void)
{
    // Records 1 to NETPLAY_REMOTE_SLOTS only; record 0, the local car, is never touched.
    for (int k = 1; k <= NETPLAY_REMOTE_SLOTS; ++k)
        ForgetRemoteCar(k);
    return TRUE;
}

// Clears the view and fade state and the wanted values, but not guRemoteCarsLoaded, the shown
// values or gDebugText.
void ResetView()
{
    gnViewedCar = 0;
    gboF10Held = FALSE;
    gnFadeDelay = -1;
    gnFadeCounter = 0;
    gnModelFade = 0;
    gnTags = 0;
    gFrame = Frame{};
    for (int s = 0; s < NETPLAY_REMOTE_SLOTS; ++s)
    {
        gauWantedDraw[s] = kNotAlwaysDrawn;
        ganWantedFade[s] = 0;
    }
}

} // namespace

// Called once a tick. From the start it waits gnFadeDelay ticks, then makes the cars always drawn
// and raises the fade to 100 over gnFadeLength ticks.
void NetPlay_StepNameTagFade(void)
{
    // Before the start arrives nothing changes and gnFadeDelay stays -1.
    if (!gboNetworkGame || !NetPlay_IsStartReceived())
        return;
    if (gnFadeDelay < 0)
    {
        // The first tick after the start picks the delay, then falls through: at 50 Hz the delay
        // reads 99 after that first tick, and 0 on the hundredth.
        gnFadeDelay = gbo50HzMode ? kFadeDelay50 : kFadeDelay25;
        gnFadeLength = gbo50HzMode ? kFadeLength50 : kFadeLength25;
    }
    if (gnFadeDelay > 0)
    {
        if (--gnFadeDelay > 0)
            return;
        // Takes effect at the next NetPlay_TakeFrame, which applies it to the actors.
        for (uint8_t& uDraw : gauWantedDraw)
            uDraw = kAlwaysDrawn;
        gnFadeCounter = gnFadeLength;
        NetPlay_SetModelFade(0);
        return;
    }
    // Once the counter reaches 0 the fade stays at 100.
    if (gnFadeCounter <= 0)
        return;
    --gnFadeCounter;
    // With length 500 and 499 ticks left, 100 - 49900 / 500 gives 100 - 99 = 1; at 0 left it gives
    // 100.
    NetPlay_SetModelFade(kFullFade - gnFadeCounter * kFullFade / gnFadeLength);
}

namespace
{
// Bit-by-bit integer square root, rounded down: u = 10 gives 3. The trial bit starts at 4^31, the
// highest power of four in 64 bits, and drops by a factor of four each step.
int64_t SquareRoot(uint64_t u)
{
    uint64_t r = 0;
    for (uint64_t bit = uint64_t{1} << 62; bit != 0; bit >>= 2)
        if (u >= r + bit)
        {
            u -= r + bit;
            r = (r >> 1) + bit;
        }
        else
            r >>= 1;
    return static_cast<int64_t>(r);
}

// The distance between two world positions, 16.16.
int64_t Distance(const DK_MATRIX& a, const DK_MATRIX& b)
{
    // The squared differences of 16.16 coordinates are 32.32, so their square root is again 16.16.
    uint64_t uSquared = 0;
    for (int i = 0; i < 3; ++i)
    {
        // Row 3 of the matrix holds the position.
        const int64_t d = int64_t{a.m[3][i]} - b.m[3][i];
        uSquared += static_cast<uint64_t>(d * d);
    }
    return SquareRoot(uSquared);
}

void Print(int32_t xX, int32_t xY, const char* pszText, const uint8_t* pColour)
{
    // Draws nothing when there is no font or the text is empty.
    if (gpResultFont != nullptr && pszText[0] != '\0')
        DkPrintTextScaled(xX, xY, pszText, gpResultFont, &d2d->BackSurface, pColour,
                          DKJ_CENTRE | DKJ_BOTTOM);
}

void DebugLine(const std::string& line)
{
    // The row is taken from the count before the push, so the first line goes at row 0.
    DkDebugText(line.c_str(), kDebugLeft,
                kDebugTop + kDebugRow * static_cast<int>(gDebugText.size()), kDebugColour);
    gDebugText.push_back(line);
}
} // namespace

// ---- The remote cars' models ----

BOOL NetPlay_LoadRemoteCars(void)
{
    // Resets the view, registers the destructor once, then loads a model for each active slot.
    ResetView();
    if (IsSuperSpecialStage())
        gboDoInterior = FALSE;
    // The check keeps a repeated load from registering the destructor twice.
    if (!DkIsDestructorAdded(RemoteCarsDestructor))
        DkAddDestructor(RemoteCarsDestructor, "Remote Cars Destructor");
    for (int s = 0; s < NETPLAY_REMOTE_SLOTS; ++s)
        if (SlotActive(s))
            NetPlay_LoadRemoteCarModel(s);
    return TRUE;
}

BOOL NetPlay_LoadRemoteCarModel(int nSlot)
{
    if (nSlot < 0 || nSlot >= NETPLAY_REMOTE_SLOTS)
        return FALSE;
    const int k = nSlot + 1;
    // Any earlier record is forgotten first, so a reload replaces it.
    ForgetRemoteCar(k);
    // An inactive slot succeeds with nothing loaded.
    if (!SlotActive(nSlot))
        return TRUE;
    // The low four bits of the record's car-type byte select the car.
    const int nCarType = GameData_GetRemotePlayer(nSlot)[PI_CAR_TYPE] & 0x0F;
    char szFolder[STAGE_PATH_LENGTH];
    char szStem[STAGE_PATH_LENGTH];
    BuildCarTypePath(nCarType, szFolder, szStem);
    char szPath[2 * STAGE_PATH_LENGTH + 8];
    // Folder, backslash, stem and "med.C3D": the medium model.
    std::snprintf(szPath, sizeof szPath, "%s\\%smed.C3D", szFolder, szStem);

    DK_ACTOR* pRoot = DkCreateActor(DkGetWorldActor());
    if (pRoot == nullptr)
    {
        DKREPORT(DkFormatString("No actor for remote player %d's car", nSlot));
        return FALSE;
    }
    DK_ACTOR* pBody = Startup_LoadCarFile(szPath, DK3D_MEDIUM_CAR, pRoot);
    if (pBody == nullptr)
    {
        DKREPORT(DkFormatString("Remote player %d's car file %s is missing or holds no car", nSlot,
                                szPath));
        // The root is destroyed so that a failed load leaves no empty actor in the world.
        DkDestroyActor(pRoot);
        return FALSE;
    }

    LoadedCar& loaded = gaLoadedCar[k];
    loaded.nCarType = static_cast<int8_t>(nCarType);
    loaded.paBodyDummy = pRoot;
    loaded.paCar = pBody;
    loaded.xHalfWheelRadius = Startup_GetHalfWheelRadius(pBody);
    for (uint32_t w = 0; w < SNAP_WHEELS; ++w)
        gaCarWheelActors[k][w] = DkFindActorById(pBody->pChild, kFirstWheel + w);
    // Set only once loading has succeeded, so RemoteRoot never returns a half-filled record.
    guRemoteCarsLoaded |= 1u << k;

    // Hidden until the race has started and the fade-in begins.
    gauWantedDraw[nSlot] = kNotAlwaysDrawn;
    ganWantedFade[nSlot] = 0;
    // Applied at once because the loader may touch the actors; the wanted values match, so the
    // next frame changes nothing.
    SetDrawValue(nSlot, kNotAlwaysDrawn);
    SetCarFade(nSlot, 0);
    DK_VECTOR at;
    int16_t anAngles[3];
    // The car stands at start position 0 until the frame's blend moves it.
    TrackCam_GetStartPosition(0, &at, anAngles);
    DkSetActor(pRoot, &at, anAngles);
    return TRUE;
}

// ---- Name tags and fades ----

void NetPlay_SetModelFade(int nFade)
{
    // Clamped to 0 to 100, so 130 gives 100; every slot wants the same fade.
    gnModelFade = std::clamp(nFade, 0, kFullFade);
    for (int& nWanted : ganWantedFade)
        nWanted = gnModelFade;
}

// Copies what the drawing needs from the tick state, then pushes any changed draw flag or fade
// onto the loaded actors.
void NetPlay_TakeFrame(void)
{
    // Outside a network game nothing below is drawn and no remote car is loaded.
    gFrame.boNetworkGame = gboNetworkGame;
    // Returning early leaves the slot data from earlier frames, but no drawing function reads it
    // while boNetworkGame is false.
    if (!gboNetworkGame)
        return;
    gFrame.boStarted = NetPlay_IsStartReceived();
    gFrame.nModelFade = gnModelFade;
    for (int p = 0; p < CAMERA_PLAYERS; ++p)
        gFrame.anCameraType[p] = gaPlayerView[p].nCameraType;
    gFrame.nLocalHeading = Cameras_GetHeadingFromObject(0);
    gFrame.nLocalHundredths = StageTimer_GetHundredths(0);
    for (int s = 0; s < NETPLAY_REMOTE_SLOTS; ++s)
    {
        FrameSlot& slot = gFrame.aSlot[s];
        const NetRemoteCar& car = gaNetRemoteCar[s];
        slot.boActive = SlotActive(s) ? TRUE : FALSE;
        slot.boPaused = car.boPaused;
        slot.nPlace = Osd_GetNetworkPlace(s);
        slot.nMissed = car.nMissed;
        slot.nMostMissed = car.nMostMissed;
        slot.nReceived = car.nReceived;
        slot.received = car.ReceivedPosition;
        slot.predicted = car.PredictedPosition;
        RecordText(s, 0, kNameLength, slot.szName);
        RecordText(s, kInitialsOffset, kInitialsLength, slot.szInitials);
        // Slots without a loaded model keep their text but take no actor changes.
        if (RemoteRoot(s) == nullptr)
            continue;
        if (gauShownDraw[s] != gauWantedDraw[s])
            SetDrawValue(s, gauWantedDraw[s]);
        if (ganShownFade[s] != ganWantedFade[s])
            SetCarFade(s, ganWantedFade[s]);
    }
}

int NetPlay_GetModelFade(void)
{
    return gnModelFade;
}

void NetPlay_DrawNameTags(int nPlayer)
{
    // Cleared on every call, so the tags are only those of this call.
    gnTags = 0;
    if (!gFrame.boNetworkGame || !gFrame.boStarted)
        return;
    // The player index must fit both the camera table and the frame's camera types.
    if (nPlayer < 0 || nPlayer >= DK_PLAYER_CAMERAS || nPlayer >= CAMERA_PLAYERS)
        return;
    const DK_ACTOR* pCamera = gapPlayerCamera[nPlayer];
    if (pCamera == nullptr)
        return;
    const int nCameraType = gFrame.anCameraType[nPlayer];
    // TV and track cameras show only the name, never the place.
    const bool boNameOnly = nCameraType == CAMERA_TYPE_TV || nCameraType == CAMERA_TYPE_TRACK;
    const int nFadeAlpha = gFrame.nModelFade * 255 / kFullFade;
    for (int s = 0; s < NETPLAY_REMOTE_SLOTS; ++s)
    {
        const FrameSlot& slot = gFrame.aSlot[s];
        const DK_ACTOR* pRoot = RemoteRoot(s);
        if (pRoot == nullptr || !slot.boActive)
            continue;
        const DK_VECTOR offset = {0, kTagHeight, 0};
        int32_t axAt[2] = {0, 0};
        // A result of 0 or less means the tag point cannot be placed on screen.
        if (Effects_ProjectToScreen(pRoot, pCamera, axAt, &offset) <= 0)
            continue;
        const int64_t xDistance = Distance(pRoot->World, pCamera->World);
        if (xDistance >= NETPLAY_TAG_DISTANCE)
            continue;
        // Alpha falls with distance and is capped by the fade: at half NETPLAY_TAG_DISTANCE it is
        // 255 - 127 = 128, which is the result when the fade is full.
        const int nAlpha =
            std::min(255 - static_cast<int>(xDistance * 255 / NETPLAY_TAG_DISTANCE), nFadeAlpha);
        if (nAlpha <= 0)
            continue;

        // At most one tag a slot per call, so gnTags stays within gaTags.
        NetNameTag& tag = gaTags[gnTags++];
        tag = NetNameTag{};
        tag.nSlot = s;
        tag.xX = axAt[0];
        tag.xY = axAt[1];
        tag.nAlpha = nAlpha;
        // A paused player shows its initials over the paused text; otherwise the place, if any, is
        // shown over the name.
        if (slot.boPaused)
        {
            std::snprintf(tag.szUpper, sizeof tag.szUpper, "%s", slot.szInitials);
            std::snprintf(tag.szLower, sizeof tag.szLower, "%s", DkGetText(kPausedText));
        }
        else
        {
            if (!boNameOnly && slot.nPlace > 0)
                std::snprintf(tag.szUpper, sizeof tag.szUpper, "%d", slot.nPlace);
            std::snprintf(tag.szLower, sizeof tag.szLower, "%s", slot.szName);
        }
        const uint8_t auColour[4] = {255, 255, 255, static_cast<uint8_t>(nAlpha)};
        Print(tag.xX, tag.xY, tag.szLower, auColour);
        if (tag.szUpper[0] != '\0' && gpResultFont != nullptr)
            Print(tag.xX, tag.xY - DkStringHeightScaled(tag.szLower, gpResultFont), tag.szUpper,
                  auColour);
    }
}

// ---- The debug displays ----

void NetPlay_DrawDebugLines(int nPlayer)
{
    if (nPlayer < 0 || nPlayer >= DK_PLAYER_CAMERAS || gapPlayerCamera[nPlayer] == nullptr)
        return;
    DK_VECTOR eye;
    // Both lines start at the camera's world position.
    FfMatGetPosition(&eye, &gapPlayerCamera[nPlayer]->World);
    for (const FrameSlot& slot : gFrame.aSlot)
    {
        if (!slot.boActive)
            continue;
        DkDrawLine(&eye, &slot.received, kReceivedColour, nullptr);
        DkDrawLine(&eye, &slot.predicted, kPredictedColour, nullptr);
    }
}

void NetPlay_DrawDebugStats(void)
{
    // One line a slot, then the local player's line, in rows from 0.
    gDebugText.clear();
    for (const FrameSlot& slot : gFrame.aSlot)
        DebugLine(slot.boActive ? DkFormatString("%s missed: %d(%d). received:%d)", slot.szName,
                                                 slot.nMissed, slot.nMostMissed, slot.nReceived)
                                : DkFormatString("%s: DEAD", slot.szName));
    DebugLine(DkFormatString("Local Player   nhead:%d, time: %d", gFrame.nLocalHeading,
                             gFrame.nLocalHundredths));
}

void NetPlay_DrawReplayDebug(void)
{
    gDebugText.clear();
    // Clears the rows, so this single line goes at row 0.
    DebugLine(DkFormatString("nNetworkReplayCar %d", NetReplay_GetSampleCount()));
}

// ---- Spectating ----

BOOL NetPlay_IsF10Pressed(void)
{
    const BOOL boHeld = DkIsKeyHeld(kVkF10);
    // True only on the poll where the key goes from up to down.
    const BOOL boPressed = boHeld && !gboF10Held ? TRUE : FALSE;
    gboF10Held = boHeld;
    return boPressed;
}

void NetPlay_CycleViewedCar(void)
{
    // Polled on every call, even when the viewed car must change anyway, so the held state stays
    // current.
    const BOOL boPressed = NetPlay_IsF10Pressed();
    // A viewed remote player who has gone inactive forces a move, just as a press does.
    const bool boViewedLeft = gnViewedCar > 0 && !SlotActive(gnViewedCar - 1);
    if (!boPressed && !boViewedLeft)
        return;
    // The next active remote player after the one viewed (car v is slot v - 1, so the search
    // starts at slot v), or the local car past the last.
    int nNext = 0;
    // Viewing car 2 (slot 1), the search starts at slot 2; if slot 4 is the first active one the
    // result is car 5, and with none it is 0, the local car.
    for (int s = gnViewedCar; s < NETPLAY_REMOTE_SLOTS; ++s)
        if (SlotActive(s))
        {
            nNext = s + 1;
            break;
        }
    // Since nNext is either 0 or greater than the viewed car, this holds only when the local car
    // is viewed and no remote slot is active.
    if (nNext == gnViewedCar)
        return;
    gnViewedCar = nNext;
    Cameras_SetLookBack(TRUE, TRUE, 0, gnViewedCar);
}

int NetPlay_GetViewedCar(void)
{
    return gnViewedCar;
}

// ---- Test hooks ----

void NetPlay_ResetViewForTests(void)
{
    // Unlike ResetView, this also clears the debug text.
    ResetView();
    gDebugText.clear();
}

int NetPlay_GetNameTagsForTests(const NetNameTag** ppTags)
{
    // The pointer is optional; the count is returned either way.
    if (ppTags != nullptr)
        *ppTags = gaTags;
    return gnTags;
}

int NetPlay_GetDebugTextCountForTests(void)
{
    return static_cast<int>(gDebugText.size());
}

const char* NetPlay_GetDebugTextForTests(int i)
{
    // An index out of range gives an empty string.
    return i >= 0 && i < static_cast<int>(gDebugText.size())
               ? gDebugText[static_cast<size_t>(i)].c_str()
               : "";
}
