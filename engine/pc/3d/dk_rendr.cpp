/*
 * Draws the Direct3D scene. DrawTrack runs one frame inside a single BeginScene/EndScene pair, in
 * this order: horizon, visible track blocks, shadows, the moveable objects and cars of each block,
 * deferred near objects, triangles, 3D bitmaps, lines and the 2D overlays. Device state goes
 * through setters that remember the last value they sent and skip repeats. SetRenderState resends
 * everything and resyncs those caches from d3d's render-state cache, and DkResetSetterCaches has
 * to run when the device is replaced. Selecting a texture per primitive list is shortcut through
 * gnLastTextureIndex, and any texture or material change made outside that selection clears it.
 * The file also reads single pixels of the back surface and the depth buffer for sampling.
 */
#include "engine/pc/3d/dk_rendr.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#include "engine/include/dk_entries.h"
#include "engine/include/dk_ff.h"
#include "engine/common/dk_actor.h"
#include "engine/common/dk_model.h"
#include "engine/pc/display/2dinit.h"
#include "engine/pc/display/dk_2dtri.h"
#include "engine/pc/display/dk_image.h"
#include "engine/pc/display/dk_pblit.h"
#include "engine/pc/display/dk_surf.h"
#include "engine/pc/3d/3dinit.h"
#include "engine/pc/3d/c3d.h"
#include "engine/pc/3d/cameras.h"
#include "engine/pc/3d/dk_3dbmp.h"
#include "engine/pc/3d/dk_3dcap.h"
#include "engine/pc/3d/dk_fog.h"
#include "engine/pc/3d/dk_light.h"
#include "engine/pc/3d/dk_line.h"
#include "engine/pc/3d/dk_mats.h"
#include "engine/pc/3d/dk_shad.h"
#include "engine/pc/3d/dk_tblk.h"
#include "engine/pc/3d/dk_tri.h"
#include "engine/pc/core/dk_debug.h"
#include "platform/d3d/d3d.h"
#include "platform/ddraw/ddraw.h"

namespace
{

// gnLastTextureIndex when no list's texture is known to be selected.
constexpr int32_t kNoLastTexture = -2;

// The setter caches hold the last value each setter sent, so a repeated value is not sent again.
// DkResetSetterCaches puts back these same starting values.
uint32_t guCachedTextureHandle = 0;
uint32_t guCachedMaterialHandle = 0;
uint32_t guCachedTextureFilter = 2;
uint32_t guCachedTextureMinFilter = 2;
int gnCachedZEnable = 0;
int gnCachedZWriteEnable = 0;
uint32_t guCachedFillMode = D3DFILL_SOLID;
// Held as int64_t so that the -1 marker can never equal any uint32_t cull mode.
int64_t gnCachedCullMode = -1; // -1: the CullMode cache entry, taken on first use

// Objects whose uMinimumDetail is above this level are skipped. The level is set by
// DkSetObjectDetailLevel.
uint8_t guObjectDetailLevel = 3;
// When this is FALSE, IsShown passes only always-draw actors and world-space models.
// DkSetAlwaysDrawOnly(nonzero) clears it.
BOOL gboShowAllObjects = TRUE;
// Set while an id-111 part's subtree is drawn translucent.
BOOL gboInTranslucentPart = FALSE;

// The world transform for geometry already in world coordinates: world-space models, track blocks,
// triangles and overlays.
const D3DMATRIX kIdentity = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f,
                             0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};

// May be null before the 3D set-up or after teardown. Every caller checks it before using it.
IDirect3DDevice2* Device()
{
    return d3d->lpD3DDevice2;
}

// The hardware/software split used throughout: shade, filter and blend defaults, material
// selection, translucency and pixel reads all depend on it.
bool IsHardware()
{
    return d3d->nHardwareTexturing != 0;
}

// A raw send that bypasses the setter caches. After a direct send the matching setter cache may
// disagree with the device until SetRenderState resyncs it.
void Send(D3DRENDERSTATETYPE state, DWORD value)
{
    if (Device() != nullptr)
        TRYDD(Device()->SetRenderState(state, value));
}

void SetWorld(const D3DMATRIX& m)
{
    if (Device() != nullptr)
        TRYDD(Device()->SetTransform(D3DTRANSFORMSTATE_WORLD, &m));
}

// Copied with memcpy rather than cast, so the actor's float array is read as a D3DMATRIX without
// aliasing the types. The static_assert ties the two sizes together.
D3DMATRIX DeviceMatrix(const DK_ACTOR* pActor)
{
    D3DMATRIX m;
    static_assert(sizeof m == sizeof pActor->afDevice, "a device matrix is 16 floats");
    std::memcpy(&m, pActor->afDevice, sizeof m);
    return m;
}

// Returns the float's bit pattern, so float defaults can sit in the int32 render-state cache. For
// example, 1.0f gives 0x3F800000.
int32_t FloatBits(float f)
{
    int32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// Always sends, whatever the cache holds. Used when the device state is unknown, as after a reset.
void SendTextureHandle(uint32_t uHandle)
{
    guCachedTextureHandle = uHandle;
    Send(D3DRENDERSTATE_TEXTUREHANDLE, uHandle);
}

// guCachedTextureFilter keeps the requested filter, but the min-filter cache keeps what was
// actually sent. For example, on a device without clamp, a request for LINEAR sends NEAREST to
// both MAG and MIN; guCachedTextureFilter becomes LINEAR and guCachedTextureMinFilter becomes
// NEAREST.
void SendTextureFilter(uint32_t uFilter)
{
    // Without clamped addressing the device filters by nearest texel only.
    DWORD sent = DkCapTextureClamp() ? uFilter : static_cast<DWORD>(D3DFILTER_NEAREST);
    Send(D3DRENDERSTATE_TEXTUREMAG, sent);
    Send(D3DRENDERSTATE_TEXTUREMIN, sent);
    guCachedTextureFilter = uFilter;
    guCachedTextureMinFilter = sent;
}

// The cached texture and material changes; each says whether it sent anything.
bool ChangeTextureHandle(uint32_t uHandle)
{
    if (uHandle == guCachedTextureHandle)
        return false;
    SendTextureHandle(uHandle);
    return true;
}

// The material goes to the light state, not the render state. It has its own cache, separate from
// the texture handle.
bool ChangeMaterialHandle(uint32_t uHandle)
{
    if (uHandle == guCachedMaterialHandle)
        return false;
    guCachedMaterialHandle = uHandle;
    if (Device() != nullptr)
        TRYDD(Device()->SetLightState(D3DLIGHTSTATE_MATERIAL, uHandle));
    return true;
}

// What a change made outside the list selection leaves: the next list selects its own texture
// and, on a hardware device, material 0 again.
void ForgetSelectedList()
{
    // Any index other than -2 now misses the shortcut in DkSelectListTexture, so the next list
    // re-selects even the same texture.
    gnLastTextureIndex = kNoLastTexture;
    gboForceDefaultMaterial = TRUE;
}

// Null for every actor that is not a model actor, such as car roots and cameras. Callers use that
// null to tell the two kinds apart.
DK_MODEL* ModelOf(const DK_ACTOR* pActor)
{
    return pActor->uType == DK_ACTOR_MODEL ? static_cast<DK_MODEL*>(pActor->pObject) : nullptr;
}

// A uCurrentLevel out of range gives null, and every caller then skips drawing rather than
// indexing past aLevels.
const DK_MODEL_LEVEL* CurrentLevel(const DK_MODEL* pModel)
{
    return pModel->uCurrentLevel < DK_MODEL_LEVELS ? &pModel->aLevels[pModel->uCurrentLevel]
                                                   : nullptr;
}

// Bit nPass of uPassMask decides membership; passes outside 0 to 7 never match. For example, a
// mask of 0x05 puts the actor in passes 0 and 2 only.
bool InPass(const DK_ACTOR* pActor, int nPass)
{
    return nPass >= 0 && nPass < 8 && (pActor->uPassMask >> nPass & 1u);
}

// The tests an object and, in a tree walk, its whole subtree must pass.
bool IsShown(const DK_ACTOR* pActor, int nPass)
{
    const DK_MODEL* pModel = ModelOf(pActor);
    // Visibility needs one of world-space, always-draw or show-all, and in addition both the
    // detail test and the pass test.
    return (DkIsWorldSpaceModel(pModel) || pActor->uAlwaysDraw || gboShowAllObjects) &&
           pActor->uMinimumDetail <= guObjectDetailLevel && InPass(pActor, nPass);
}

// The horizon actor is left out because DrawHorizon draws it first, with its own projection and
// with depth off.
bool IsDrawableModel(const DK_ACTOR* pActor)
{
    return ModelOf(pActor) != nullptr && pActor != gpHorizonActor;
}

// The list's draw as it stands, a failure reported in the caller's words.
void DrawIndexed(const DK_MODEL_NODE* pNode, int32_t nVertexType, DK_VERTEX* pList,
                 const char* pszWhat)
{
    if (Device() == nullptr)
        return;
    // The indices address the list's nNumVertices vertices in pList, which may be a substitute
    // buffer rather than the node's own vertices.
    const HRESULT hr = Device()->DrawIndexedPrimitive(
        D3DPT_TRIANGLELIST, static_cast<D3DVERTEXTYPE>(nVertexType), pList,
        static_cast<DWORD>(pNode->nNumVertices), pNode->puIndices,
        static_cast<DWORD>(pNode->nNumIndices), D3DDP_DONOTUPDATEEXTENTS);
    // Only these two results produce a report, prefixed by pszWhat when it is given. Every other
    // result returns without one.
    const char* pszFailure = hr == D3DERR_INVALIDRAMPTEXTURE ? "invalid ramp"
                             : hr == E_INVALIDARG            ? "invalid PARAM"
                                                             : nullptr;
    if (pszFailure == nullptr)
        return;
    if (pszWhat != nullptr)
        DKREPORT(DkFormatString("%s:%s", pszWhat, pszFailure));
    else
        DKREPORT(pszFailure);
}

// The current level's lists, each selected and drawn.
void DrawLevel(const DK_MODEL_LEVEL& level, int32_t xFogDistance, const uint8_t* pTint,
               const char* pszWhat)
{
    // Selection uses the shortcut, so consecutive lists with the same texture index skip the
    // handle changes.
    for (const DK_MODEL_NODE* pNode = level.pFirstNode; pNode != nullptr; pNode = pNode->pNext)
    {
        DkSelectListTexture(pNode->nTexture, TRUE);
        DkDrawPrimitiveList(pNode, level.nVertexType, nullptr, xFogDistance, pTint, pszWhat);
    }
}

// One model actor: world-space models with the identity world, never tinted and fogged per
// vertex; level flag bit 0 draws with culling off.
void DrawModelActor(DK_ACTOR* pActor, const char* pszWhat)
{
    const DK_MODEL* pModel = ModelOf(pActor);
    const bool boWorldSpace = DkIsWorldSpaceModel(pModel);
    // A world-space model takes the identity world. Every other model takes its actor's device
    // matrix, which DkSyncActorTreeD3D fills.
    SetWorld(boWorldSpace ? kIdentity : DeviceMatrix(pActor));
    const DK_MODEL_LEVEL* pLevel = CurrentLevel(pModel);
    if (pLevel == nullptr)
        return;
    // Bit 0 of the level flags marks geometry drawn double-sided.
    const bool boCullOff = pLevel->uFlags & 1u;
    if (boCullOff)
        DkSetCullMode(D3DCULL_NONE);
    // World-space models get a fog distance of 0 and never a tint. Other models use the current
    // object distance and the actor's colour when actor tint lighting is on.
    DrawLevel(*pLevel, boWorldSpace ? 0 : gxObjectDistance,
              gboActorTintLighting && !boWorldSpace ? pActor->auColour : nullptr, pszWhat);
    // Restores the configured cull mode from d3d's cache, not whatever mode was set before this
    // actor.
    if (boCullOff)
        DkSetCullMode(static_cast<uint32_t>(d3d->anRenderStateCache[DKRS_CULLMODE]));
}

// A facing level's lists are four-vertex quads all drawn from one four-vertex buffer.
bool IsFourVertexLevel(const DK_MODEL_LEVEL& level)
{
    // The first list must hold at least four vertices, since DkDrawObjectFacing copies four from
    // it. Every list must use at most four vertices and indices below 4, so one copied quad covers
    // all of them. For example, a second list of three vertices with indices {0,1,2} passes.
    const DK_MODEL_NODE* pFirst = level.pFirstNode;
    if (pFirst == nullptr || pFirst->pVertices == nullptr || pFirst->nNumVertices < 4)
        return false;
    for (const DK_MODEL_NODE* pNode = pFirst; pNode != nullptr; pNode = pNode->pNext)
    {
        if (pNode->nNumVertices < 0 || pNode->nNumVertices > 4 || pNode->nNumIndices < 0 ||
            (pNode->puIndices == nullptr && pNode->nNumIndices > 0))
            return false;
        for (int32_t i = 0; i < pNode->nNumIndices; ++i)
            if (pNode->puIndices[i] >= 4)
                return false;
    }
    return true;
}

// A car part (no always-draw, detail or world-space tests). A part with id 111 shows only where
// translucency can look like glass.
void DrawCarPart(DK_ACTOR* pPart, int nPass, const char* pszWhat)
{
    const DK_MODEL* pModel = ModelOf(pPart);
    if (pModel == nullptr || !InPass(pPart, nPass))
        return;
    // A part with id 111 is skipped entirely when the device lacks cap D and the display is in
    // mode index 0.
    if (pPart->uId == DK_SPHERE_MAPPED_PART_ID && !DkCapGetD() && DkGetDisplayModeIndex() == 0)
        return;
    // The device matrix is set before the level check, so a part with no valid level still changes
    // the world transform.
    SetWorld(DeviceMatrix(pPart));
    if (const DK_MODEL_LEVEL* pLevel = CurrentLevel(pModel))
        DrawLevel(*pLevel, gxObjectDistance, nullptr, pszWhat);
}

void DrawCarSubtree(DK_ACTOR* pPart, int nPass)
{
    // A part outside the pass hides its whole subtree. DrawCarPart repeats the pass test for the
    // part itself.
    if (!InPass(pPart, nPass))
        return;
    DrawCarPart(pPart, nPass, "DrawCarRecursive");
    if (pPart->pChild != nullptr)
        DrawCarRecursive(pPart->pChild, nPass);
}

// An id-111 part and its subtree, translucent and sphere-mapped. Translucency is switched only
// around the outermost such part, so a nested one leaves the rest of the subtree translucent.
void DrawSphereMappedPart(DK_ACTOR* pPart, int nPass)
{
    // Only the outermost part switches the mode. gboInTranslucentPart marks that it is active, so
    // nested id-111 parts neither set it nor clear it.
    const bool boOutermost = !gboInTranslucentPart;
    if (boOutermost)
    {
        // On a nonzero hardware type with cap D, blend mode 3 is used: ONE/INVSRCCOLOR with cap C,
        // otherwise the mode-2 path. Elsewhere plain translucency is used.
        if (DkGetHardwareType() != 0 && DkCapGetD())
            DkSetTextureBlendMode(3);
        else
            DkSetTranslucent(1);
        gboInTranslucentPart = TRUE;
    }
    // Coordinates are written into this part's own first list before its subtree is drawn.
    DkSetSphereMapCoords(pPart);
    DrawCarSubtree(pPart, nPass);
    if (boOutermost)
    {
        // Both branches end here with DkSetTranslucent(0), which clears the alpha-blend or stipple
        // state. The texture-map blend chosen by mode 3 is left as set.
        DkSetTranslucent(0);
        gboInTranslucentPart = FALSE;
    }
}

} // namespace

// The texture index of the last shortcut selection, or -2 when none is known.
int32_t gnLastTextureIndex = kNoLastTexture;
// On a hardware device, the next textured selection first sets material 0's handle, then clears
// this flag.
BOOL gboForceDefaultMaterial = TRUE;
// The 16.16 ground distance from the eye to the object being drawn. It is passed to vertex fog as
// the fog distance.
int32_t gxObjectDistance = 0;
// The eye position vertex fog measures from, set by DrawTrack for each frame.
DK_VECTOR gFogEyePoint = {0, 0, 0};
// The camera used for sphere mapping. It stays null until the first DrawTrack, and
// DkSetSphereMapCoords does nothing until then.
DK_ACTOR* gpRenderCameraActor = nullptr;
// 100.0 in 16.16: the length of the near view wedge that objects are culled against.
int32_t gxObjectClipDistance = 100 << 16;
// TRUE while a track scene is rendered through DkRender3D, and FALSE after DkRender3DActorTree.
BOOL gboGameScene3D = FALSE;

// With nReset set, the cache is refilled with defaults whose positions follow the DKRS_ indices
// read below. Every state is then sent raw, and the setter caches are synced to what was sent. It
// returns 1 on every path, including the one with no viewport.
int SetRenderState(int nReset)
{
    int32_t* cache = d3d->anRenderStateCache;
    if (nReset)
    {
        const bool hardware = IsHardware();
        // Hardware gets Gouraud shading, linear filtering and modulate blending. Software gets
        // flat shading, nearest filtering and copy blending.
        const int32_t defaults[DK_RENDER_STATE_CACHE] = {
            1,
            1,
            hardware ? D3DSHADE_GOURAUD : D3DSHADE_FLAT,
            hardware ? D3DFILTER_LINEAR : D3DFILTER_NEAREST,
            hardware ? D3DTBLEND_MODULATE : D3DTBLEND_COPY,
            D3DFILL_SOLID,
            D3DBLEND_SRCALPHA,
            D3DBLEND_INVSRCALPHA,
            0,
            0,
            0,
            0,
            0x969696,
            3,
            FloatBits(10.0f),
            FloatBits(250.0f),
            D3DCULL_CCW,
        };
        std::memcpy(cache, defaults, sizeof defaults);
    }
    // Without a viewport the cache has already been reset, but nothing is sent and the setter
    // caches keep their old values.
    if (d3d->lpD3DViewport2 == nullptr)
    {
        DKREPORT("SetRenderState() : No viewport");
        return 1;
    }
    Send(D3DRENDERSTATE_SHADEMODE, cache[DKRS_SHADEMODE]);
    // Alpha blending starts on only for z-bufferless devices.
    Send(D3DRENDERSTATE_ALPHABLENDENABLE, DkIsZBufferlessDevice() ? 1 : 0);
    Send(D3DRENDERSTATE_COLORKEYENABLE, 1);
    Send(D3DRENDERSTATE_TEXTUREADDRESS, D3DTADDRESS_CLAMP);
    Send(D3DRENDERSTATE_STIPPLEDALPHA, 0);
    Send(D3DRENDERSTATE_SRCBLEND, cache[DKRS_SRCBLEND]);
    Send(D3DRENDERSTATE_DESTBLEND, cache[DKRS_DESTBLEND]);
    Send(D3DRENDERSTATE_TEXTUREPERSPECTIVE, cache[DKRS_TEXTUREPERSPECTIVE]);
    Send(D3DRENDERSTATE_ZENABLE, cache[DKRS_ZENABLE]);
    // Z writes follow the ZENABLE entry, so one cache entry governs both z states.
    Send(D3DRENDERSTATE_ZWRITEENABLE, cache[DKRS_ZENABLE]);
    Send(D3DRENDERSTATE_ZFUNC, D3DCMP_LESSEQUAL);
    Send(D3DRENDERSTATE_CULLMODE, cache[DKRS_CULLMODE]);
    Send(D3DRENDERSTATE_TEXTUREMAPBLEND, cache[DKRS_TEXTUREMAPBLEND]);
    Send(D3DRENDERSTATE_FILLMODE, cache[DKRS_FILLMODE]);
    Send(D3DRENDERSTATE_DITHERENABLE, cache[DKRS_DITHERENABLE]);
    Send(D3DRENDERSTATE_SPECULARENABLE, cache[DKRS_SPECULARENABLE]);
    Send(D3DRENDERSTATE_ANTIALIAS, cache[DKRS_ANTIALIAS]);
    Send(D3DRENDERSTATE_FOGENABLE, cache[DKRS_FOGENABLE]);
    Send(D3DRENDERSTATE_FOGCOLOR, 0xFFFFFF);
    // The sends above went past the setters: their caches take what the device now holds, so
    // the first setter call after a reset is never skipped on a stale cache.
    gnCachedZEnable = cache[DKRS_ZENABLE];
    gnCachedZWriteEnable = cache[DKRS_ZENABLE];
    gnCachedCullMode = static_cast<uint32_t>(cache[DKRS_CULLMODE]);
    guCachedFillMode = static_cast<uint32_t>(cache[DKRS_FILLMODE]);
    // The texture handle is sent unconditionally. ForgetSelectedList then makes the next list
    // re-select its own texture and the default material.
    SendTextureHandle(0);
    ForgetSelectedList();
    // Goes through SendTextureFilter rather than DkSetTextureFilter, so the filter is sent even
    // when the cache already matches.
    SendTextureFilter(static_cast<uint32_t>(cache[DKRS_TEXTUREFILTER]));
    return 1;
}

// This raw send leaves the setter caches untouched. A caller changing a cached state this way
// leaves that cache out of step with the device.
void DkSendRenderState(uint32_t uState, uint32_t uValue)
{
    Send(static_cast<D3DRENDERSTATETYPE>(uState), uValue);
}

void DkSetTextureHandle(uint32_t uHandle)
{
    // Only an actual change clears the list shortcut. Setting the handle that is already current
    // keeps it.
    if (ChangeTextureHandle(uHandle))
        ForgetSelectedList();
}

void DkSetMaterialHandle(uint32_t uHandle)
{
    if (ChangeMaterialHandle(uHandle))
        ForgetSelectedList();
}

void DkSetTextureFilter(uint32_t uFilter)
{
    // Compared against the requested filter, not the one sent. On a device without clamp, asking
    // for LINEAR twice sends nothing the second time, even though NEAREST is what the device
    // holds.
    if (uFilter != guCachedTextureFilter)
        SendTextureFilter(uFilter);
}

void DkSetTextureMinFilter(uint32_t uFilter)
{
    // Compared against guCachedTextureMinFilter, which SendTextureFilter also updates with the
    // value it actually sent.
    if (uFilter == guCachedTextureMinFilter)
        return;
    guCachedTextureMinFilter = uFilter;
    Send(D3DRENDERSTATE_TEXTUREMIN, uFilter);
}

// Returns nOn whether or not anything was sent.
int DkSetZEnable(int nOn)
{
    if (nOn != gnCachedZEnable)
    {
        gnCachedZEnable = nOn;
        Send(D3DRENDERSTATE_ZENABLE, static_cast<DWORD>(nOn));
    }
    return nOn;
}

int DkSetZWriteEnable(int nOn)
{
    if (nOn != gnCachedZWriteEnable)
    {
        gnCachedZWriteEnable = nOn;
        Send(D3DRENDERSTATE_ZWRITEENABLE, static_cast<DWORD>(nOn));
    }
    return nOn;
}

void DkSetCullMode(uint32_t uMode)
{
    // After DkResetSetterCaches the first call takes the configured cull mode as the device's
    // state. A request equal to that mode then sends nothing.
    if (gnCachedCullMode < 0)
        gnCachedCullMode = static_cast<uint32_t>(d3d->anRenderStateCache[DKRS_CULLMODE]);
    if (uMode == gnCachedCullMode)
        return;
    gnCachedCullMode = uMode;
    Send(D3DRENDERSTATE_CULLMODE, uMode);
}

// Changes the configured cull mode that every draw path restores to, and applies it at once when a
// device exists.
void DkSetCullingOrder(uint32_t uMode)
{
    if (d3d == nullptr)
        return;
    d3d->anRenderStateCache[DKRS_CULLMODE] = static_cast<int32_t>(uMode);
    if (d3d->lpD3DDevice2 != nullptr)
        DkSetCullMode(uMode);
}

void DkSetFillMode(uint32_t uMode)
{
    if (uMode == guCachedFillMode)
        return;
    guCachedFillMode = uMode;
    Send(D3DRENDERSTATE_FILLMODE, uMode);
}

// Restores the starting cache values, so every later setter compares against the state assumed for
// a fresh device rather than the old one's.
void DkResetSetterCaches(void)
{
    guCachedTextureHandle = 0;
    guCachedMaterialHandle = 0;
    guCachedTextureFilter = 2;
    guCachedTextureMinFilter = 2;
    gnCachedZEnable = 0;
    gnCachedZWriteEnable = 0;
    guCachedFillMode = D3DFILL_SOLID;
    gnCachedCullMode = -1;
    ForgetSelectedList();
    // A new device's viewport is the whole display, whatever rectangle was applied before.
    gpLastViewportRect = nullptr;
}

void DkSetTranslucent(int nOn)
{
    // Has no effect on hardware type 3 or on a software device.
    if (DkGetHardwareType() == 3 || !IsHardware())
        return;
    const D3DRENDERSTATETYPE state =
        DkCapGetD() ? D3DRENDERSTATE_ALPHABLENDENABLE : D3DRENDERSTATE_STIPPLEDALPHA;
    if (!nOn)
    {
        Send(state, 0);
        return;
    }
    Send(state, 1);
    Send(D3DRENDERSTATE_TEXTUREMAPBLEND,
         DkIsZBufferlessDevice() ? D3DTBLEND_MODULATEALPHA : D3DTBLEND_MODULATE);
    Send(D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA);
    Send(D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA);
}

int DkSetTextureBlendMode(int nMode)
{
    // On hardware type 3 and on software devices it returns 1 without changing anything.
    if (DkGetHardwareType() == 3 || !IsHardware())
        return 1;
    // The shared alpha-blend path: modulate-alpha texturing with blending on and the given source
    // and destination factors.
    auto blend = [](DWORD source, DWORD destination)
    {
        Send(D3DRENDERSTATE_TEXTUREMAPBLEND, D3DTBLEND_MODULATEALPHA);
        Send(D3DRENDERSTATE_ALPHABLENDENABLE, 1);
        Send(D3DRENDERSTATE_SRCBLEND, source);
        Send(D3DRENDERSTATE_DESTBLEND, destination);
    };
    switch (nMode)
    {
        // Mode 0 is modulate with blending off. With cap B, colour keying is also turned off.
        case 0:
            Send(D3DRENDERSTATE_TEXTUREMAPBLEND, D3DTBLEND_MODULATE);
            Send(D3DRENDERSTATE_ALPHABLENDENABLE, 0);
            if (DkCapGetB())
                Send(D3DRENDERSTATE_COLORKEYENABLE, 0);
            return 1;
        case 1:
            // With cap B, mode 1 uses colour keying, and on hardware type 2 also leaves alpha
            // blending on. Without cap B it falls back to source-alpha blending.
            if (DkCapGetB())
            {
                Send(D3DRENDERSTATE_TEXTUREMAPBLEND, D3DTBLEND_MODULATE);
                Send(D3DRENDERSTATE_ALPHABLENDENABLE, DkGetHardwareType() == 2 ? 1 : 0);
                Send(D3DRENDERSTATE_COLORKEYENABLE, 1);
            }
            else
                blend(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
            return 1;
        case 3:
            // Mode 3 uses ONE/INVSRCCOLOR only with cap C. Without it, mode 3 falls through to
            // mode 2.
            if (DkCapGetC())
            {
                blend(D3DBLEND_ONE, D3DBLEND_INVSRCCOLOR);
                return 1;
            }
            [[fallthrough]];
        case 2:
            // Mode 2 blends only when the device supports alpha blending; otherwise it returns 1
            // having sent nothing.
            if (DkCapAlphaBlend())
                blend(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
            return 1;
        default:
            // Unknown modes are reported and return 0, the only result other than 1.
            DKREPORT("DkSetTextureBlendMode() : Unknown blend mode");
            return 0;
    }
}

void DkSelectListTexture(int32_t nTexture, BOOL boShortcut)
{
    // A shortcut selection of the same index as the last one sends nothing.
    if (boShortcut && nTexture == gnLastTextureIndex)
        return;
    if (nTexture < 0)
    {
        // A negative index draws untextured: raw material handle 0, texture handle 0, and a forced
        // default material for the next textured list.
        ChangeMaterialHandle(0);
        gboForceDefaultMaterial = TRUE;
        ChangeTextureHandle(0);
    }
    else
    {
        // A slot with no texture in it draws untextured rather than through a null.
        const DK_TEXTURE* pTexture =
            nTexture < DK_MAX_TEXTURES ? d3d->apTextures[nTexture] : nullptr;
        // A software device takes the material of each texture. Slot 0's material is used when the
        // slot is empty.
        if (!IsHardware())
            ChangeMaterialHandle(
                DkGetMaterialHandle(pTexture != nullptr ? pTexture->nMaterial : 0));
        else if (gboForceDefaultMaterial)
        {
            ChangeMaterialHandle(DkGetMaterialHandle(0));
            gboForceDefaultMaterial = FALSE;
        }
        ChangeTextureHandle(pTexture != nullptr ? pTexture->uHandle : 0);
    }
    // A selection without the shortcut records -2, so the next shortcut selection re-selects even
    // the same index.
    gnLastTextureIndex = boShortcut ? nTexture : kNoLastTexture;
}

void DkDrawPrimitiveList(const DK_MODEL_NODE* pNode, int32_t nVertexType, DK_VERTEX* pVertices,
                         int32_t xFogDistance, const uint8_t* pTint, const char* pszWhat)
{
    // A substitute buffer, such as a facing quad, replaces the node's vertices. Fog and tint are
    // then written into that buffer instead of the model.
    DK_VERTEX* pList = pVertices != nullptr ? pVertices : pNode->pVertices;
    const int nCount = pNode->nNumVertices;
    // Device-lit vertices have a normal where the lit ones keep their colours: neither fog nor
    // tint is written into them.
    if (DkIsVertexFogOn() && nVertexType != DK_VERTEX_UNLIT)
        DkApplyVertexFog(pList, nCount, xFogDistance, &gFogEyePoint);
    // Only lit vertex lists with vertices are tinted. Writing into pList changes the model's own
    // vertices when no buffer was given.
    if (pTint != nullptr && nVertexType == DK_VERTEX_LIT && pList != nullptr)
    {
        // The tint replaces the red, green and blue bytes and keeps the alpha byte. For example, a
        // tint of {255,128,0} turns 0x80112233 into 0x80FF8000.
        const uint32_t uRgb =
            static_cast<uint32_t>(pTint[0]) << 16 | static_cast<uint32_t>(pTint[1]) << 8 | pTint[2];
        for (int i = 0; i < nCount; ++i)
            pList[i].Lit.uColour = (pList[i].Lit.uColour & 0xFF000000u) | uRgb;
    }
    DrawIndexed(pNode, nVertexType, pList, pszWhat);
}

void DrawObject(DK_ACTOR* pActor, int nPass)
{
    if (pActor == nullptr)
        return;
    // The root gets the full visibility tests, but its children are walked sibling by sibling
    // under DrawObjectRecursive's own tests.
    if (IsDrawableModel(pActor) && IsShown(pActor, nPass))
        DrawModelActor(pActor, "DrawObject");
    // A hidden actor's children are still drawn here, unlike in the tree walk.
    if (pActor->pChild != nullptr)
        DrawObjectRecursive(pActor->pChild, nPass);
}

void DrawObjectRecursive(DK_ACTOR* pFirst, int nPass)
{
    // Walks the sibling chain through pNext. A hidden actor is skipped together with its children,
    // and a shown non-model actor still has its children drawn.
    for (DK_ACTOR* pActor = pFirst; pActor != nullptr; pActor = pActor->pNext)
    {
        if (!IsShown(pActor, nPass))
            continue;
        if (IsDrawableModel(pActor))
            DrawModelActor(pActor, "DrawObjectRecursive");
        if (pActor->pChild != nullptr)
            DrawObjectRecursive(pActor->pChild, nPass);
    }
}

void DkDrawObjectFacing(DK_ACTOR* pActor, const DK_VECTOR* pSide, int)
{
    // The third parameter is unused.
    const DK_MODEL* pModel = pActor != nullptr ? ModelOf(pActor) : nullptr;
    if (pModel == nullptr)
    {
        DKREPORT("DkDrawObjectFacing: theoretically shouldn't reach here!");
        return;
    }
    // Only the always-draw or show-all test and the detail test apply. There is no world-space
    // test and no pass test.
    if (!(pActor->uAlwaysDraw || gboShowAllObjects) || pActor->uMinimumDetail > guObjectDetailLevel)
        return;
    const DK_MODEL_LEVEL* pLevel = CurrentLevel(pModel);
    if (pLevel == nullptr || !IsFourVertexLevel(*pLevel))
    {
        DKREPORT("DkDrawObjectFacing: a facing level must be four-vertex lists");
        return;
    }

    // The quad's z is its width along the side vector, so it always turns square to the view.
    DK_VERTEX aQuad[4];
    // The four vertices of the first list are copied. Every list of the level is then drawn from
    // this copy, never from its own vertices.
    std::memcpy(aQuad, pLevel->pFirstNode->pVertices, sizeof aQuad);
    const DK_VECTOR side = pSide != nullptr ? *pSide : DK_VECTOR{0, 0, 0};
    for (DK_VERTEX& v : aQuad)
    {
        // Each vertex's z holds a width. x and z become that width scaled by minus the side
        // vector's x and z, and y is unchanged.
        const int32_t xWidth = DkFloatToFixed(v.z);
        v.x = static_cast<float>(FfMul(xWidth, FfNeg(side.x)) / 65536.0);
        v.z = static_cast<float>(FfMul(xWidth, FfNeg(side.z)) / 65536.0);
    }

    // The translation comes from the device matrix. The rotation is replaced by the actor's
    // per-axis scale, so the facing quad ignores the actor's orientation; a Scale.x of 0x10000
    // gives 1.0.
    D3DMATRIX world = DeviceMatrix(pActor);
    world._11 = static_cast<float>(pActor->Scale.x / 65536.0);
    world._12 = world._13 = 0.0f;
    world._21 = world._23 = 0.0f;
    world._22 = static_cast<float>(pActor->Scale.y / 65536.0);
    world._31 = world._32 = 0.0f;
    world._33 = static_cast<float>(pActor->Scale.z / 65536.0);
    SetWorld(world);

    // The lists use the shortcut selection and the current object distance for fog.
    const uint8_t* pTint = gboActorTintLighting ? pActor->auColour : nullptr;
    for (const DK_MODEL_NODE* pNode = pLevel->pFirstNode; pNode != nullptr; pNode = pNode->pNext)
    {
        DkSelectListTexture(pNode->nTexture, TRUE);
        DkDrawPrimitiveList(pNode, pLevel->nVertexType, aQuad, gxObjectDistance, pTint,
                            "DrawObjectFacing");
    }
}

// The second parameter is unused.
void DrawHorizon(DK_ACTOR* pActor, int)
{
    // The sky lies beyond the track's far plane.
    const int32_t xSavedFar = gxTrackClipDistance;
    // A far plane of 25000.0 in 16.16. Zero scales and near keep the previous values.
    DkSetProjection(0, 0, 0x61A80000, 0);
    const DK_MODEL* pModel = pActor != nullptr ? ModelOf(pActor) : nullptr;
    if (pModel != nullptr)
    {
        SetWorld(DeviceMatrix(pActor));
        if (const DK_MODEL_LEVEL* pLevel = CurrentLevel(pModel))
            DrawLevel(*pLevel, DkGetHorizonFogDistance(), nullptr, "Horizon");
    }
    // Restoring the saved far distance through DkSetProjection also puts gxTrackClipDistance back,
    // since the projection's far becomes the track clip distance.
    DkSetProjection(0, 0, xSavedFar, 0);
}

// The root goes through DrawCarPart only, never through the sphere-mapped path that its siblings
// and descendants can take.
void DrawCar(DK_ACTOR* pCar, int nPass)
{
    if (pCar == nullptr)
        return;
    DrawCarPart(pCar, nPass, "DrawCar");
    if (pCar->pChild != nullptr)
        DrawCarRecursive(pCar->pChild, nPass);
}

void DrawCarRecursive(DK_ACTOR* pFirst, int nPass)
{
    // Each part once: an id-111 part with its subtree translucent, the peers after it as they
    // are.
    for (DK_ACTOR* pPart = pFirst; pPart != nullptr; pPart = pPart->pNext)
    {
        if (pPart->uId == DK_SPHERE_MAPPED_PART_ID)
            DrawSphereMappedPart(pPart, nPass);
        else
            DrawCarSubtree(pPart, nPass);
    }
}

void DkSetSphereMapCoords(DK_ACTOR* pActor)
{
    // Nothing to reflect before a frame has chosen its camera.
    if (pActor == nullptr || gpRenderCameraActor == nullptr)
        return;
    const DK_MODEL* pModel = ModelOf(pActor);
    const DK_MODEL_LEVEL* pLevel = pModel != nullptr ? CurrentLevel(pModel) : nullptr;
    if (pLevel == nullptr || pLevel->pFirstNode == nullptr)
        return;
    // toView takes the actor's vertices into the camera's frame, as the actor's world matrix times
    // the inverse camera world.
    DK_MATRIX inverse;
    DkInvertMatrix(&inverse, &gpRenderCameraActor->World);
    DK_MATRIX toView;
    DkMultiplyMatrix(&toView, &pActor->World, &inverse);
    const DK_MODEL_NODE& node = *pLevel->pFirstNode;
    if (node.pVertices == nullptr)
        return;
    for (int32_t i = 0; i < node.nNumVertices; ++i)
    {
        DK_VERTEX& v = node.pVertices[i];
        // The negated vertex position gives the direction from the vertex back to the origin. It
        // is normalised, then turned into view space with the transposed transform.
        DK_VECTOR d = {FfNeg(DkFloatToFixed(v.x)), FfNeg(DkFloatToFixed(v.y)),
                       FfNeg(DkFloatToFixed(v.z))};
        FfVecNormalise(&d, &d);
        DK_VECTOR r;
        DkTransformPointTransposed(&r, &d, &toView);
        // Maps the view-space x and y from -1 to 1 onto u and v from 0 to 1. For example, r.x of
        // 0x10000 gives u = 1.0, and 0 gives 0.5.
        v.u = static_cast<float>(r.x / 65536.0f / 2.0f + 0.5f);
        v.v = static_cast<float>(r.y / 65536.0f / 2.0f + 0.5f);
    }
}

void DkSetObjectDetailLevel(int nLevel)
{
    // The level is truncated to 8 bits, so 259 becomes 3.
    guObjectDetailLevel = static_cast<uint8_t>(nLevel);
}

int DkGetObjectDetailLevel(void)
{
    return guObjectDetailLevel;
}

void DkSetAlwaysDrawOnly(int nFlag)
{
    // A nonzero flag restricts drawing to always-draw and world-space objects.
    gboShowAllObjects = nFlag ? FALSE : TRUE;
}

void DkSetEngineOptionA(int nFlag)
{
    gboDkEngineOptionA = nFlag ? TRUE : FALSE;
}

void DkSetC3dLoadOption(int nFlag)
{
    gboC3dLoadOption = nFlag ? TRUE : FALSE;
}

// The scene frame.

int32_t gxHorizonDistance = 500 << 16;
// 7.0 in 16.16. Objects nearer than this are deferred until after all blocks are drawn.
int32_t gxNearObjectDistance = 0x70000;
// When set, deferred near objects are drawn translucent.
BOOL gboBlendNearObjects = FALSE;
BOOL gboDrawOverlaysInScene = TRUE;
// The rectangle last applied to the viewport, compared by pointer and not by contents.
const DK_RECT* gpLastViewportRect = nullptr;
// An atomic, so each DkSetDrawingFrame and DkGetDrawingFrame call reads or writes it as a whole.
std::atomic<BOOL> gboDrawingFrame{FALSE};

namespace
{

// Returned when a back-surface pixel cannot be read.
constexpr uint32_t kNoPixel = 0x04030201u;
// Returned by DkSetSamplePoint for a point outside the display.
constexpr uint32_t kPointOutside = 0x01020304u;
// A vertex nearer than this, in the ground plane, lights a car from the track (500.0, 500.0).
constexpr int64_t kNoVertexNearer = 2 * (int64_t{500} << 16) * (int64_t{500} << 16);

// A pixel position in display coordinates.
struct SamplePoint
{
    int nX;
    int nY;
};
// Stays at (-1, -1) until a sample point is set. InsideDisplay rejects that position, so the
// frame's depth read returns 0.
SamplePoint gDepthSample = {-1, -1};
// The depth result read during the previous frame. It is handed back when the next sample point is
// set.
int32_t gnLastDepthResult = 0;
SamplePoint gPixelSample = {-1, -1};
// Returned by DkSetSamplePoint and DkGetLastSample until the first DkSampleBackSurface call.
uint32_t guLastSample = 0x02010102u;

// What one view's object culling works with.
struct View
{
    DK_ACTOR* pCamera;
    DK_ACTOR* pCar;
    DK_ACTOR* pCarRoot;
    int nPass;
    DK_VECTOR Eye;
    int32_t xDx, xDz; // the unit ground direction
    DK_VECTOR Side;   // (dz, 0, -dx), for camera-facing objects
    DK_WEDGE Near;    // out to gxObjectClipDistance
    DK_WEDGE Far;     // out to gxHorizonDistance
    DK_ACTOR* apDeferred[DK_MAX_DEFERRED_OBJECTS];
    int nDeferred;
};

bool InsideDisplay(int nX, int nY)
{
    return nX >= 0 && nY >= 0 && nX < d2d->nWidth && nY < d2d->nHeight;
}

// The viewport of a rectangle, or of the whole display without one.
void ApplyViewport(const DK_RECT* pRect)
{
    if (d3d->lpD3DViewport2 == nullptr)
        return;
    D3DVIEWPORT2 vp;
    DkDescribeViewport(pRect, &vp);
    TRYD3D(d3d->lpD3DViewport2->SetViewport2(&vp));
}

void ClearDisplay(DWORD uFlags)
{
    if (d3d->lpD3DViewport2 == nullptr)
        return;
    // Clears the whole display whatever viewport rectangle is applied.
    D3DRECT all{0, 0, d2d->nWidth, d2d->nHeight};
    TRYD3D(d3d->lpD3DViewport2->Clear(1, &all, uFlags));
}

// Hardware types 0, 2, 3 and 4 and z-bufferless devices filter objects by nearest texel.
bool IsFilterType()
{
    const int nType = DkGetHardwareType();
    return nType == 0 || nType == 2 || nType == 3 || nType == 4 || DkIsZBufferlessDevice();
}

// The cars of the race each light the visible track (night stages on a hardware device).
void LightTrackFromCars()
{
    if (!gboActorTintLighting || !IsHardware())
        return;
    // The count is capped at MAXLIGHTS, and each car lights by its index.
    const int nCars = std::min(DkEntries().GetNumMechCars(), MAXLIGHTS);
    for (int i = 0; i < nCars; ++i)
        DkLightActor(i);
}

DK_POINT_XZ GroundPoint(const DK_ACTOR* pActor)
{
    // The x and z of the world matrix's translation row.
    return {pActor->World.m[3][0], pActor->World.m[3][2]};
}

// Ground distance from the eye; far ones saturate rather than wrap (see DkGroundDistance).
int32_t DistanceFromEye(const DK_ACTOR* pActor, int32_t xEyeX, int32_t xEyeZ)
{
    // Both coordinates are widened to 64 bits before subtracting, so the difference of two 16.16
    // positions far apart cannot overflow.
    return DkGroundDistance(static_cast<int64_t>(pActor->World.m[3][0]) - xEyeX,
                            static_cast<int64_t>(pActor->World.m[3][2]) - xEyeZ);
}

void DrawTrackPass()
{
    for (int i = 0; i < gnNumVisibleBlocks; ++i)
    {
        const int nBlock = gaVisibleBlocks[i];
        // The bound is the smaller of the block count and the table size, so an index past either
        // is never used.
        if (nBlock >= static_cast<int>(std::min<uint32_t>(guNumTrackBlocks, MAXTRACKBLOCKS)))
        {
            // An entry past the blocks names no block: reported and skipped.
            DKREPORT(DkFormatString("(3dinit) model is not a track block (%d) (%d)\n", nBlock,
                                    static_cast<int>(guNumTrackBlocks)));
            continue;
        }
        const DK_TRACK_BLOCK& block = gaTrackBlocks[nBlock];
        // Blocks without a mesh, and those with a clip code of 2 or more, are not drawn. Track
        // geometry gets a fog distance of 0.
        if (block.pMesh == nullptr || block.nClipCode >= 2)
            continue;
        if (const DK_MODEL_LEVEL* pLevel = CurrentLevel(block.pMesh))
            DrawLevel(*pLevel, 0, nullptr, "Track");
    }
}

// The colour word of the block mesh's level-0 vertex nearest to the actor in the ground plane;
// false when the block has no mesh or no lit vertex lies within the starting offset.
bool NearestTrackColour(const DK_ACTOR* pActor, uint32_t* puColour)
{
    const int nBlock =
        DkGetTrackBlockIndex(pActor->World.m[3][0], pActor->World.m[3][1], pActor->World.m[3][2]);
    DK_MODEL* pMesh = gaTrackBlocks[nBlock].pMesh;
    if (pMesh == nullptr)
        return false;
    // Only vertices nearer than this bound count. For example, a vertex 3.0 and 4.0 away gives 25
    // << 32 as its squared distance, well under the bound of 500000 << 32.
    int64_t nBest = kNoVertexNearer;
    bool boFound = false;
    DkForEachLitVertex(pMesh, 0,
                       [&](const DK_VERTEX& v)
                       {
                           const int64_t dx =
                               static_cast<int64_t>(DkFloatToFixed(v.x)) - pActor->World.m[3][0];
                           const int64_t dz =
                               static_cast<int64_t>(DkFloatToFixed(v.z)) - pActor->World.m[3][2];
                           // The squared distances of 16.16 values need 64 bits. Only a strictly
                           // nearer vertex replaces the best, so the first of two equally near
                           // ones is kept.
                           const int64_t nSquared = dx * dx + dz * dz;
                           if (nSquared < nBest)
                           {
                               nBest = nSquared;
                               *puColour = v.Lit.uColour;
                               boFound = true;
                           }
                       });
    return boFound;
}

// A moveable actor without a model: a car's root, drawn with its parts. Another car than the
// view's is drawn translucent; the view's car may take its light from the track under it.
void DrawCarOnBlock(View& v, DK_ACTOR* pX)
{
    const bool boFilter = IsFilterType();
    // On hardware type 2 the view's car root draws with colour keying off, restored afterwards.
    const bool boRootOfType2 = DkGetHardwareType() == 2 && pX == v.pCarRoot;
    // A car is drawn translucent only when it is neither the view's car nor its root, and only if
    // the view's car and root differ.
    const bool boOtherCar = pX != v.pCar && pX != v.pCarRoot && v.pCar != v.pCarRoot;
    if (boRootOfType2)
        Send(D3DRENDERSTATE_COLORKEYENABLE, 0);
    else if (boOtherCar)
        DkSetTranslucent(1);
    uint32_t uColour = 0;
    // Takes the colour of the nearest track vertex and tints the whole tree of the view's car
    // root. Only the view's car does this, or every car when the view's car and root are the same.
    if (gboCarVertexLighting && !gboActorTintLighting &&
        (pX == v.pCar || pX == v.pCarRoot || v.pCar == v.pCarRoot) && IsHardware() &&
        NearestTrackColour(pX, &uColour))
        DkTintActorTree(v.pCarRoot, uColour);
    // The configured filter is used for the car, then set back to nearest, which the object pass
    // expects for its next object.
    if (boFilter)
        DkSetTextureFilter(static_cast<uint32_t>(d3d->anRenderStateCache[DKRS_TEXTUREFILTER]));
    DrawCar(pX, v.nPass);
    if (boFilter)
        DkSetTextureFilter(D3DFILTER_NEAREST);
    if (boRootOfType2)
        Send(D3DRENDERSTATE_COLORKEYENABLE, 1);
    else if (boOtherCar)
        DkSetTranslucent(0);
}

// At the given level: camera-facing when the level says so.
void DrawAtLevel(View& v, DK_ACTOR* pX, DK_MODEL* pModel, uint8_t uLevel)
{
    // The chosen level stays in the model after the draw. Bit 2 of the level flags selects the
    // camera-facing draw.
    pModel->uCurrentLevel = uLevel;
    if (pModel->aLevels[uLevel].uFlags & 4u)
        DkDrawObjectFacing(pX, &v.Side, v.nPass);
    else
        DrawObject(pX, v.nPass);
}

// Near objects wait for the end of the blocks, while there is room for them.
void DeferOrDraw(View& v, DK_ACTOR* pX, DK_MODEL* pModel)
{
    // Deferred only while nearer than gxNearObjectDistance and while there is room. For example,
    // with the default 7.0, an object 5.0 away waits for the deferred pass, and once the table is
    // full it draws at once.
    if (gxObjectDistance < gxNearObjectDistance && v.nDeferred < DK_MAX_DEFERRED_OBJECTS)
        v.apDeferred[v.nDeferred++] = pX;
    else
        DrawAtLevel(v, pX, pModel, 0);
}

// An object of the visible blocks, by the two wedges: out of the near wedge it is tried a
// radius further on against the far one; in the near wedge but beyond the far one (a far wedge
// shorter than the near) it is drawn coarse.
void DrawCulledObject(View& v, DK_ACTOR* pX, DK_MODEL* pModel)
{
    DK_POINT_XZ p = GroundPoint(pX);
    const bool boSoftwareOrType2 = !IsHardware() || DkGetHardwareType() == 2;
    if (!DkPointInWedge(&p, &v.Near))
    {
        // Pushes the object's ground point its radius further along the view direction before the
        // far test. For example, a radius of 2.0 looking along +x moves p.x on by 2.0.
        p.x = FfAdd(p.x, FfMul(v.xDx, pModel->xRadius));
        p.z = FfAdd(p.z, FfMul(v.xDz, pModel->xRadius));
        if (DkPointInWedge(&p, &v.Far))
            DeferOrDraw(v, pX, pModel);
        return;
    }
    // On software devices and hardware type 2, objects inside the near wedge draw without z
    // writes.
    if (boSoftwareOrType2)
        DkSetZWriteEnable(0);
    if (!DkPointInWedge(&p, &v.Far))
    {
        // An object in the near wedge but beyond the far wedge draws at level 1, or at level 0
        // when the model has one level, with perspective correction off. The cached setting is
        // then restored.
        Send(D3DRENDERSTATE_TEXTUREPERSPECTIVE, 0);
        DrawAtLevel(v, pX, pModel, pModel->uNumLevels != 1 ? 1 : 0);
        Send(D3DRENDERSTATE_TEXTUREPERSPECTIVE,
             static_cast<DWORD>(d3d->anRenderStateCache[DKRS_TEXTUREPERSPECTIVE]));
    }
    else
        DeferOrDraw(v, pX, pModel);
    if (boSoftwareOrType2)
        DkSetZWriteEnable(1);
}

void DrawObjectPass(View& v)
{
    const bool boFilter = IsFilterType();
    // On software devices and hardware type 2, each block's object list gets one ordering pass
    // before it is drawn.
    const bool boSort = DkGetHardwareType() == 2 || !IsHardware();
    for (int i = 0; i < gnNumVisibleBlocks; ++i)
    {
        const int nBlock = gaVisibleBlocks[i];
        if (nBlock >= static_cast<int>(std::min<uint32_t>(guNumTrackBlocks, MAXTRACKBLOCKS)))
            continue;
        if (boSort)
            DkSortBlockActorsByDistance(v.Eye.x, v.Eye.z, i);
        for (DK_ACTOR* pX = gaTrackBlocks[nBlock].pMoveableList; pX != nullptr; pX = pX->pBlockLink)
        {
            // Each object starts with nearest filtering. DrawCarOnBlock relies on this and
            // restores it after a car.
            if (boFilter)
                DkSetTextureFilter(D3DFILTER_NEAREST);
            // The distance is set before any draw, because the fog and deferral decisions read it.
            gxObjectDistance = DistanceFromEye(pX, v.Eye.x, v.Eye.z);
            DK_MODEL* pModel = ModelOf(pX);
            if (pModel == nullptr)
                DrawCarOnBlock(v, pX);
            else if (DkIsWorldSpaceModel(pModel))
            {
                // World-space models draw at level 0 with no wedge culling.
                pModel->uCurrentLevel = 0;
                DrawObject(pX, v.nPass);
            }
            else
                DrawCulledObject(v, pX, pModel);
        }
    }
}

void DrawDeferredObjects(View& v)
{
    for (int i = 0; i < v.nDeferred; ++i)
    {
        if (gboBlendNearObjects)
            DkSetTranslucent(1);
        // Deferred objects are fogged as if 1.0 away, whatever their real distance.
        gxObjectDistance = DK_FIXED_ONE;
        DrawAtLevel(v, v.apDeferred[i], ModelOf(v.apDeferred[i]), 0);
        if (gboBlendNearObjects)
            DkSetTranslucent(0);
    }
    // Puts back the configured filter that the object pass had kept at nearest.
    if (IsFilterType())
        DkSetTextureFilter(static_cast<uint32_t>(d3d->anRenderStateCache[DKRS_TEXTUREFILTER]));
}

// The 2D overlays over the whole display: world triangles, then with depth off the blit
// queues 3 and 2, batch A, queue 1 and batch B.
void DrawOverlays(const DK_CAMERA* pCameraRecord)
{
    // Overlays cover the whole display, whatever the view's rectangle.
    ApplyViewport(nullptr);
    // The device no longer holds the remembered rectangle's viewport: the next view applies its
    // own again, or a view smaller than the display would be drawn over all of it.
    gpLastViewportRect = nullptr;
    // World triangles draw with the current depth state. The queued blits and 2D batches follow
    // with culling and depth off, and depth is turned back on at the end.
    DkProcessWorldTriangles(pCameraRecord);
    DkSetCullMode(D3DCULL_NONE);
    DkSetZEnable(0);
    DkSetZWriteEnable(0);
    DkDrawPolyBlitQueue3();
    DkDrawPolyBlitQueue2();
    DkProcess2DTriangles();
    DkDrawPolyBlitQueue1();
    DkProcess2DTrianglesB();
    DkSetZEnable(1);
    DkSetZWriteEnable(1);
}

View MakeView(DK_ACTOR* pCamera, DK_ACTOR* pCar, DK_ACTOR* pCarRoot, int nPass)
{
    View v{};
    v.pCamera = pCamera;
    v.pCar = pCar;
    v.pCarRoot = pCarRoot;
    v.nPass = nPass;
    FfMatGetPosition(&v.Eye, &pCamera->World);
    DkGetGroundDirection(pCamera, &v.xDx, &v.xDz);
    // The side vector is the ground direction turned a quarter turn. For example, a direction
    // (1.0, 0) gives Side (0, 0, -1.0).
    v.Side = {v.xDz, 0, FfNeg(v.xDx)};
    // Both wedges share the eye as apex and the ground direction, differing only in length.
    const DK_POINT_XZ apex = {v.Eye.x, v.Eye.z};
    v.Near = DkMakeViewWedge(apex, v.xDx, v.xDz, gxObjectClipDistance);
    v.Far = DkMakeViewWedge(apex, v.xDx, v.xDz, gxHorizonDistance);
    return v;
}

const char* LockFailureName(HRESULT hr)
{
    // Only these lock failures have a name. Any other result gives null, and only the generic
    // message is logged.
    switch (hr)
    {
        case DDERR_INVALIDOBJECT:
            return "DDERR_INVALIDOBJECT ";
        case DDERR_INVALIDPARAMS:
            return "DDERR_INVALIDPARAMS  ";
        case DDERR_OUTOFMEMORY:
            return "DDERR_OUTOFMEMORY  ";
        case DDERR_SURFACEBUSY:
            return "DDERR_SURFACEBUSY  ";
        case DDERR_SURFACELOST:
            return "DDERR_SURFACELOST  ";
        case DDERR_WASSTILLDRAWING:
            return "DDERR_WASSTILLDRAWING  ";
    }
    return nullptr;
}

// A channel of a 16-bit pixel by its mask, moved down to bit 0 and up to fill 8 bits, its high
// bits repeated into the low ones: a full channel reads 255 and an empty one 0, so a sample of
// a white pixel reaches thresholds of 255 (the lens flare's, against a bright sky).
uint32_t Channel(uint32_t uPixel, uint32_t uMask)
{
    // A missing channel reads 0.
    if (uMask == 0)
        return 0;
    const int nLow = std::countr_zero(uMask);
    const int nBits = std::popcount(uMask);
    const uint32_t uValue = (uPixel & uMask) >> nLow;
    // Channels of 8 bits or more keep their top 8 bits.
    if (nBits >= 8)
        return uValue >> (nBits - 8);
    // A narrower channel is shifted up, and its top bits are copied down until 8 bits are filled.
    // For example, a full 5-bit red of 31 gives 248, then 248 | 7 = 255; a full 6-bit green gives
    // 252 | 3 = 255.
    uint32_t uWide = uValue << (8 - nBits);
    for (int nFilled = nBits; nFilled < 8; nFilled *= 2)
        uWide |= uWide >> nFilled;
    return uWide & 0xFF;
}

} // namespace

// Describes a rectangle, or the whole display without one. Clip x runs from -1 across a width of
// 2, and clip y from the aspect ratio down across twice it. For example, 640 by 480 gives dvClipY
// 1.333 and dvClipHeight 2.667; a zero height gives an aspect of 0.
void DkDescribeViewport(const DK_RECT* pRect, D3DVIEWPORT2* pViewport)
{
    D3DVIEWPORT2& vp = *pViewport;
    vp = D3DVIEWPORT2{};
    vp.dwSize = sizeof vp;
    if (pRect != nullptr)
    {
        vp.dwX = static_cast<DWORD>(pRect->x);
        vp.dwY = static_cast<DWORD>(pRect->y);
        vp.dwWidth = static_cast<DWORD>(pRect->w);
        vp.dwHeight = static_cast<DWORD>(pRect->h);
    }
    else
    {
        vp.dwWidth = static_cast<DWORD>(d2d->nWidth);
        vp.dwHeight = static_cast<DWORD>(d2d->nHeight);
    }
    const float fAspect =
        vp.dwHeight != 0 ? static_cast<float>(vp.dwWidth) / static_cast<float>(vp.dwHeight) : 0.0f;
    vp.dvClipX = -1.0f;
    vp.dvClipY = fAspect;
    vp.dvClipWidth = 2.0f;
    vp.dvClipHeight = 2.0f * fAspect;
    vp.dvMinZ = 0.0f;
    vp.dvMaxZ = 1.0f;
}

int DkRender3D(DK_ACTOR* pRoot, DK_ACTOR* pCamera, const DK_RECT* pRect, DK_ACTOR* pCar,
               DK_ACTOR* pCarRoot, int nPass)
{
    // The flag is set before any check, so even a call without a rectangle marks a game scene.
    gboGameScene3D = TRUE;
    if (pRect == nullptr)
    {
        DKREPORT("ERROR (DkRender3D): Pointer to viewport is NULL!");
        return 1;
    }
    // A null car is only reported; the frame is still drawn.
    if (pCar == nullptr)
        DKREPORT("ERROR (DkRender3D): Pointer to current car actor is NULL");
    // The viewport is applied again only when the rectangle pointer differs from the last one
    // applied.
    if (pRect != gpLastViewportRect)
    {
        gpLastViewportRect = pRect;
        ApplyViewport(pRect);
    }
    if (gboTrackBlocksActive)
    {
        DkComputeVisibleTrackBlocks(pCamera, pRect);
        const int nType = DkGetHardwareType();
        // Hardware types 2 and 6 sort the visible blocks.
        if (nType == 2 || nType == 6)
            DkSortVisibleTrackBlocks();
    }
    // The actor tree and the device matrices are brought up to date before the camera transform.
    // DrawTrack then runs the scene itself.
    DkUpdateActorTree(pRoot);
    DkSyncActorTreeD3D(pRoot);
    DkSetCameraTransform(pCamera);
    if (pCamera != nullptr)
        DrawTrack(pCamera, pCar, pCarRoot, nPass);
    return 1;
}

int DkRender3DActorTree(DK_ACTOR* pRoot, DK_ACTOR* pCamera, const DK_RECT* pRect, int nPass)
{
    // Unlike DkRender3D, the tree and camera are updated before the rectangle is checked, and the
    // viewport is applied every time.
    gboGameScene3D = FALSE;
    DkUpdateActorTree(pRoot);
    DkSyncActorTreeD3D(pRoot);
    DkSetCameraTransform(pCamera);
    if (pRect == nullptr)
    {
        DKREPORT("ERROR (DkRender3D): Pointer to viewport is NULL!");
        return 1;
    }
    ApplyViewport(pRect);
    gpLastViewportRect = pRect;
    if (Device() == nullptr)
        return 1;
    // A plain actor-tree scene: the objects, then blit queues 3, 2 and 1 with depth off, then
    // lines. There are no track blocks and no 2D triangle batches.
    TRYD3D(Device()->BeginScene());
    DrawObject(pRoot, nPass);
    SetWorld(kIdentity);
    DkSetZEnable(0);
    DkDrawPolyBlitQueue3();
    DkDrawPolyBlitQueue2();
    DkDrawPolyBlitQueue1();
    DkSetZEnable(1);
    DkRenderLines(pCamera);
    TRYD3D(Device()->EndScene());
    return 1;
}

int DkRenderOverlays(void)
{
    if (Device() == nullptr)
        return 1;
    // Overlays are drawn translucent, without fog and with no camera record.
    Send(D3DRENDERSTATE_FOGENABLE, 0);
    TRYD3D(Device()->BeginScene());
    DkSetTranslucent(1);
    SetWorld(kIdentity);
    DrawOverlays(nullptr);
    DkSetCullMode(static_cast<uint32_t>(d3d->anRenderStateCache[DKRS_CULLMODE]));
    DkSetTranslucent(0);
    TRYD3D(Device()->EndScene());
    return 1;
}

int DkClearTarget(void)
{
    ClearDisplay(D3DCLEAR_TARGET);
    return 1;
}

int DkClearZBuffer(void)
{
    // A z-bufferless device has no depth to clear.
    if (!DkIsZBufferlessDevice())
        ClearDisplay(D3DCLEAR_ZBUFFER);
    return 1;
}

int DrawTrack(DK_ACTOR* pCamera, DK_ACTOR* pCar, DK_ACTOR* pCarRoot, int nPass)
{
    // Without a camera or device it returns 1 with no scene begun.
    if (pCamera == nullptr || Device() == nullptr)
        return 1;
    gpRenderCameraActor = pCamera;
    gxObjectDistance = 0;
    View v = MakeView(pCamera, pCar, pCarRoot, nPass);
    gFogEyePoint = v.Eye;
    const DK_CAMERA* pCameraRecord = pCamera->uType == DK_ACTOR_CAMERA
                                         ? static_cast<const DK_CAMERA*>(pCamera->pObject)
                                         : nullptr;
    const int nType = DkGetHardwareType();

    LightTrackFromCars();
    // Fog is turned on before the scene begins and turned off before the overlays.
    Send(D3DRENDERSTATE_FOGENABLE, 1);
    TRYD3D(Device()->BeginScene());

    if (gpHorizonActor != nullptr)
    {
        // The sky behind everything: no colour key, no depth.
        Send(D3DRENDERSTATE_COLORKEYENABLE, 0);
        // Hardware type 4 keeps depth testing on for the horizon. All types turn depth writes off.
        if (nType != 4)
            DkSetZEnable(0);
        DkSetZWriteEnable(0);
        DrawHorizon(gpHorizonActor, nPass);
        if (nType != 4)
            DkSetZEnable(1);
        DkSetZWriteEnable(1);
    }
    SetWorld(kIdentity);

    // Without track blocks every actor is drawn unculled. There are then no shadows and no
    // deferred objects.
    if (guNumTrackBlocks == 0)
        DrawAllActors(&v.Side);
    else
    {
        DrawTrackPass();
        Send(D3DRENDERSTATE_COLORKEYENABLE, 1);
        // Shadows draw translucent, and only on hardware devices with a z-buffer.
        if (IsHardware() && !DkIsZBufferlessDevice())
        {
            DkSetTranslucent(1);
            DkProcessShadows();
            DkSetTranslucent(0);
        }
        DrawObjectPass(v);
        DrawDeferredObjects(v);
    }

    DkSetTranslucent(1);
    SetWorld(kIdentity);
    // Actor triangles are opaque where the device cannot blend by texture alpha.
    const bool boOpaqueTriangles = !DkCapGetD() && nType != 3;
    if (boOpaqueTriangles)
    {
        Send(D3DRENDERSTATE_STIPPLEDALPHA, 0);
        Send(D3DRENDERSTATE_ALPHABLENDENABLE, 0);
    }
    DkProcessTriangles(pCameraRecord);
    if (boOpaqueTriangles)
    {
        Send(D3DRENDERSTATE_STIPPLEDALPHA, 1);
        Send(D3DRENDERSTATE_ALPHABLENDENABLE, 1);
    }
    if (DkGetUse3DBitmaps())
    {
        // 3D bitmaps draw with nearest filtering. Linear is set afterwards whatever was
        // configured.
        DkSetTextureFilter(D3DFILTER_NEAREST);
        DkProcess3DBitmaps(pCamera);
        DkSetTextureFilter(D3DFILTER_LINEAR);
    }
    // The depth is read inside the scene at the last sample point. The next DkSetDepthSamplePoint
    // call returns this result.
    gnLastDepthResult = DkReadDepthAt(gDepthSample.nX, gDepthSample.nY);
    // On hardware type 3 lines draw with translucency off.
    if (nType == 3)
        DkSetTranslucent(0);
    DkRenderLines(pCamera);
    if (nType == 3)
        DkSetTranslucent(1);
    Send(D3DRENDERSTATE_FOGENABLE, 0);
    if (gboDrawOverlaysInScene)
        DrawOverlays(pCameraRecord);
    // The configured cull mode is restored before the scene ends, since the overlays leave culling
    // off.
    DkSetCullMode(static_cast<uint32_t>(d3d->anRenderStateCache[DKRS_CULLMODE]));
    DkSetTranslucent(0);
    TRYD3D(Device()->EndScene());
    return 1;
}

void DrawAllActors(const DK_VECTOR* pSide)
{
    DkSetTranslucent(0);
    uint32_t uSeen = 0;
    // guNumActors counts the non-null entries, so the scan stops once that many have been seen.
    for (int i = 0; i < MAXACTORS && uSeen < guNumActors; ++i)
    {
        DK_ACTOR* pActor = gapActors[i];
        if (pActor == nullptr)
            continue;
        ++uSeen;
        const DK_MODEL* pModel = ModelOf(pActor);
        const DK_MODEL_LEVEL* pLevel = pModel != nullptr ? CurrentLevel(pModel) : nullptr;
        if (pLevel == nullptr)
            continue;
        // Facing levels draw with pass 0. No visibility, detail or pass test is applied to any
        // actor here.
        if (pLevel->uFlags & 4u)
        {
            DkDrawObjectFacing(pActor, pSide, 0);
            continue;
        }
        SetWorld(DeviceMatrix(pActor));
        const bool boCullOff = pLevel->uFlags & 1u;
        if (boCullOff)
            DkSetCullMode(D3DCULL_NONE);
        // Each list selects its texture afresh and leaves nothing for the next to skip.
        for (const DK_MODEL_NODE* pNode = pLevel->pFirstNode; pNode != nullptr;
             pNode = pNode->pNext)
        {
            DkSelectListTexture(pNode->nTexture, FALSE);
            DrawIndexed(pNode, pLevel->nVertexType, pNode->pVertices, nullptr);
        }
        if (boCullOff)
            DkSetCullMode(static_cast<uint32_t>(d3d->anRenderStateCache[DKRS_CULLMODE]));
    }
}

void DkSortBlockActorsByDistance(int32_t xEyeX, int32_t xEyeZ, int nPosition)
{
    // A position outside the visible list, or one naming no block, leaves the list as it is.
    if (nPosition < 0 || nPosition >= gnNumVisibleBlocks)
        return;
    const int nBlock = gaVisibleBlocks[nPosition];
    if (nBlock >= static_cast<int>(std::min<uint32_t>(guNumTrackBlocks, MAXTRACKBLOCKS)))
        return;
    // One pass: the farther of two neighbours moves ahead of the nearer.
    for (DK_ACTOR** ppLink = &gaTrackBlocks[nBlock].pMoveableList;
         *ppLink != nullptr && (*ppLink)->pBlockLink != nullptr; ppLink = &(*ppLink)->pBlockLink)
    {
        DK_ACTOR* pFirst = *ppLink;
        DK_ACTOR* pSecond = pFirst->pBlockLink;
        // One pass moves the nearest actor to the end. For example, distances [2, 5, 9] become [5,
        // 9, 2]; repeated frames move the list towards far-to-near order.
        if (DistanceFromEye(pFirst, xEyeX, xEyeZ) < DistanceFromEye(pSecond, xEyeX, xEyeZ))
        {
            // After a swap ppLink points at the moved-ahead actor's link, so the loop then steps
            // to the pair starting with the nearer actor.
            pFirst->pBlockLink = pSecond->pBlockLink;
            pSecond->pBlockLink = pFirst;
            *ppLink = pSecond;
        }
    }
}

void DkSetTrackDrawParamA(int nOn)
{
    gboDrawOverlaysInScene = nOn ? TRUE : FALSE;
}

int DkSetTrackDrawParamB(int nOn)
{
    // Returns nOn unchanged.
    gboBlendNearObjects = nOn ? TRUE : FALSE;
    return nOn;
}

int32_t DkSetTrackDrawParamC(int32_t xDistance)
{
    // Sets the 16.16 distance under which objects are deferred, and returns it unchanged.
    gxNearObjectDistance = xDistance;
    return xDistance;
}

int DkSetDrawingFrame(int nValue)
{
    gboDrawingFrame = nValue;
    return nValue;
}

int DkGetDrawingFrame(void)
{
    return gboDrawingFrame;
}

int32_t DkSetDepthSamplePoint(int nX, int nY)
{
    // A point outside the display returns 0 and keeps the previous point.
    if (!InsideDisplay(nX, nY))
        return 0;
    gDepthSample = {nX, nY};
    // Returns the depth result from the last frame, not a reading at the new point.
    return gnLastDepthResult;
}

uint32_t DkSetSamplePoint(int nX, int nY)
{
    // A point outside the display keeps the previous point.
    if (!InsideDisplay(nX, nY))
        return kPointOutside;
    gPixelSample = {nX, nY};
    // Returns the last sample taken, not a reading at the new point.
    return guLastSample;
}

uint32_t DkSampleBackSurface(void)
{
    // Reads now, at the last accepted sample point.
    guLastSample = DkReadBackSurfacePixel(gPixelSample.nX, gPixelSample.nY);
    return guLastSample;
}

uint32_t DkGetLastSample(void)
{
    return guLastSample;
}

uint32_t DkReadBackSurfacePixel(int nX, int nY)
{
    // Only hardware devices can be read, and only at points inside the display.
    if (!IsHardware() || !InsideDisplay(nX, nY))
        return kNoPixel;
    IDirectDrawSurface* lpBack = d2d->BackSurface.lpSurface;
    if (lpBack == nullptr)
    {
        DkLog("Backsurface == NULL");
        return kNoPixel;
    }
    DDSURFACEDESC desc{};
    desc.dwSize = sizeof desc;
    const HRESULT hr = lpBack->Lock(nullptr, &desc, DDLOCK_WAIT | DDLOCK_READONLY, nullptr);
    if (hr != DD_OK)
    {
        if (const char* pszName = LockFailureName(hr))
            DkLog(pszName);
        DkLog("Can't lock backbuffer");
        return kNoPixel;
    }
    // A mode that could not be set leaves the surface smaller than the display.
    if (desc.ddpfPixelFormat.dwRGBBitCount != 16 || static_cast<DWORD>(nX) >= desc.dwWidth ||
        static_cast<DWORD>(nY) >= desc.dwHeight)
    {
        lpBack->Unlock(nullptr);
        return kNoPixel;
    }
    // The row offset uses the pitch rounded down to an even byte count.
    const uint8_t* pRow = static_cast<const uint8_t*>(desc.lpSurface) +
                          static_cast<ptrdiff_t>(nY) * (desc.lPitch / 2) * 2;
    // The two bytes are read low byte first.
    const uint32_t uPixel = static_cast<uint32_t>(pRow[2 * nX] | pRow[2 * nX + 1] << 8);
    lpBack->Unlock(nullptr);
    const DDPIXELFORMAT& f = desc.ddpfPixelFormat;
    // Red lands in bits 0 to 7, green in 8 to 15 and blue in 16 to 23.
    return Channel(uPixel, f.dwRBitMask) | Channel(uPixel, f.dwGBitMask) << 8 |
           Channel(uPixel, f.dwBBitMask) << 16;
}

int DkReadDepthAt(int nX, int nY)
{
    IDirectDrawSurface* lpDepth = d2d->ZBuffer.lpSurface;
    // Gives 0 without a hardware device, without a depth surface, or for a point outside the
    // display.
    if (!IsHardware() || lpDepth == nullptr || !InsideDisplay(nX, nY))
        return 0;
    DDSURFACEDESC desc{};
    desc.dwSize = sizeof desc;
    // A failed lock gives 1, the same as a read of the largest depth value.
    if (lpDepth->Lock(nullptr, &desc, DDLOCK_WAIT | DDLOCK_READONLY, nullptr) != DD_OK)
        return 1;
    int nResult = 0;
    if (desc.ddpfPixelFormat.dwZBufferBitDepth == 16 && static_cast<DWORD>(nX) < desc.dwWidth &&
        static_cast<DWORD>(nY) < desc.dwHeight)
    {
        const uint8_t* pRow =
            static_cast<const uint8_t*>(desc.lpSurface) + static_cast<ptrdiff_t>(nY) * desc.lPitch;
        // Gives 1 only when the 16-bit depth is the largest value, 0xFFFF, and 0 for any other
        // depth or format.
        nResult = (pRow[2 * nX] | pRow[2 * nX + 1] << 8) == 0xFFFF ? 1 : 0;
    }
    lpDepth->Unlock(nullptr);
    return nResult;
}

// Puts the sample points and results back to their starting values.
void DkResetSamplePointsForTests(void)
{
    gDepthSample = {-1, -1};
    gnLastDepthResult = 0;
    gPixelSample = {-1, -1};
    guLastSample = 0x02010102u;
}
