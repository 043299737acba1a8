// The device objects: the 3D object, devices with their render states and transforms,
// viewports, materials, textures and their handles, and the execute-buffer stub.

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>

#include "platform/d3d/d3d_internal.h"

// Identifiers compared with IsEqualGUID by the QueryInterface methods and by CreateDevice. Each
// object accepts both the first and second identifier of its interface and hands back the same
// pointer for either, so the two members of each pair must stay distinct from each other and from
// every other pair.
const IID IID_IDirect3D = {0x44335A01, 0x0001, 0x0001, {0x64, 0x65, 0x7A, 0x6F, 0x72, 0, 1, 1}};
const IID IID_IDirect3D2 = {0x44335A01, 0x0002, 0x0001, {0x64, 0x65, 0x7A, 0x6F, 0x72, 0, 1, 2}};
// EnumDevices hands out the HAL and Ramp identifiers. CreateDevice chooses the kind of device by
// them and refuses any other identifier.
const IID IID_IDirect3DHALDevice = {
    0x44335A02, 0x0001, 0x0001, {0x64, 0x65, 0x7A, 0x6F, 0x72, 0, 2, 1}};
const IID IID_IDirect3DRampDevice = {
    0x44335A02, 0x0002, 0x0001, {0x64, 0x65, 0x7A, 0x6F, 0x72, 0, 2, 2}};

const IID IID_IDirect3DDevice = {
    0x44335A03, 0x0001, 0x0001, {0x64, 0x65, 0x7A, 0x6F, 0x72, 0, 3, 1}};
const IID IID_IDirect3DDevice2 = {
    0x44335A03, 0x0002, 0x0001, {0x64, 0x65, 0x7A, 0x6F, 0x72, 0, 3, 2}};
const IID IID_IDirect3DTexture = {
    0x44335A04, 0x0001, 0x0001, {0x64, 0x65, 0x7A, 0x6F, 0x72, 0, 4, 1}};
const IID IID_IDirect3DTexture2 = {
    0x44335A04, 0x0002, 0x0001, {0x64, 0x65, 0x7A, 0x6F, 0x72, 0, 4, 2}};
const IID IID_IDirect3DMaterial = {
    0x44335A05, 0x0001, 0x0001, {0x64, 0x65, 0x7A, 0x6F, 0x72, 0, 5, 1}};
const IID IID_IDirect3DMaterial2 = {
    0x44335A05, 0x0002, 0x0001, {0x64, 0x65, 0x7A, 0x6F, 0x72, 0, 5, 2}};
const IID IID_IDirect3DViewport = {
    0x44335A06, 0x0001, 0x0001, {0x64, 0x65, 0x7A, 0x6F, 0x72, 0, 6, 1}};
const IID IID_IDirect3DViewport2 = {
    0x44335A06, 0x0002, 0x0001, {0x64, 0x65, 0x7A, 0x6F, 0x72, 0, 6, 2}};

// The object behind IDirect3D2. iface.data points back here, so the interface methods reach refs
// and dd through data. It starts with the caller's one reference and is not counted in gnLive.
struct D3dObject
{
    IDirect3D2 iface;
    ULONG refs = 1;
    IDirectDraw2* dd = nullptr; // holds a reference
};

namespace
{

// The capabilities reported for the HAL device. This also gives the value that
// D3dSetHardwareDescriptionForTests restores when it is passed null.
D3DDEVICEDESC DefaultHardwareDescription()
{
    D3DDEVICEDESC d{};
    d.dwSize = sizeof d;
    d.dwFlags = D3DDD_COLORMODEL | D3DDD_DEVCAPS | D3DDD_TRICAPS | D3DDD_DEVICERENDERBITDEPTH |
                D3DDD_DEVICEZBUFFERBITDEPTH;
    d.dcmColorModel = D3DCOLOR_RGB;
    d.dwDevCaps = D3DDEVCAPS_TEXTURESYSTEMMEMORY | D3DDEVCAPS_TEXTUREVIDEOMEMORY |
                  D3DDEVCAPS_DRAWPRIMTLVERTEX;
    // What the rasteriser really does, for triangles and lines alike.
    D3DPRIMCAPS p{};
    p.dwSize = sizeof p;
    p.dwMiscCaps = D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW | D3DPMISCCAPS_CULLCCW;
    p.dwRasterCaps = D3DPRASTERCAPS_ZTEST | D3DPRASTERCAPS_SUBPIXEL | D3DPRASTERCAPS_FOGVERTEX |
                     D3DPRASTERCAPS_FOGTABLE | D3DPRASTERCAPS_STIPPLE;
    p.dwZCmpCaps = D3DPCMPCAPS_LESSEQUAL;
    p.dwSrcBlendCaps = D3DPBLENDCAPS_ONE | D3DPBLENDCAPS_INVSRCCOLOR | D3DPBLENDCAPS_SRCALPHA;
    p.dwDestBlendCaps = D3DPBLENDCAPS_ONE | D3DPBLENDCAPS_INVSRCCOLOR | D3DPBLENDCAPS_INVSRCALPHA;
    p.dwShadeCaps = D3DPSHADECAPS_COLORFLATRGB | D3DPSHADECAPS_COLORGOURAUDRGB |
                    D3DPSHADECAPS_ALPHAFLATBLEND | D3DPSHADECAPS_ALPHAFLATSTIPPLED |
                    D3DPSHADECAPS_ALPHAGOURAUDBLEND | D3DPSHADECAPS_ALPHAGOURAUDSTIPPLED |
                    D3DPSHADECAPS_FOGGOURAUD;
    p.dwTextureCaps =
        D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_TRANSPARENCY;
    p.dwTextureFilterCaps = D3DPTFILTERCAPS_NEAREST | D3DPTFILTERCAPS_LINEAR;
    p.dwTextureBlendCaps =
        D3DPTBLENDCAPS_COPY | D3DPTBLENDCAPS_MODULATE | D3DPTBLENDCAPS_MODULATEALPHA;
    p.dwTextureAddressCaps = D3DPTADDRESSCAPS_CLAMP;
    p.dwStippleWidth = 4;
    p.dwStippleHeight = 4;
    d.dpcTriCaps = p;
    d.dpcLineCaps = p;
    d.dwDeviceZBufferBitDepth = DDBD_16;
    // These render depths match the targets CreateDevice accepts: 8-bit palettised or 16-bit RGB.
    d.dwDeviceRenderBitDepth = DDBD_8 | DDBD_16;
    return d;
}

// The Ramp device reports this as its emulation (HEL) description and an empty hardware
// description. It fills in only the colour model and bit depths.
D3DDEVICEDESC RampEmulationDescription()
{
    D3DDEVICEDESC d{};
    d.dwSize = sizeof d;
    d.dcmColorModel = D3DCOLOR_MONO;
    d.dwDeviceZBufferBitDepth = DDBD_16;
    d.dwDeviceRenderBitDepth = DDBD_8;
    return d;
}

// Built during static initialisation. EnumDevices, GetCaps and D3dHardwareDescription read it, and
// tests can replace it.
D3DDEVICEDESC gHardwareDescription = DefaultHardwareDescription();

} // namespace

// The new object takes its own reference on the DirectDraw object, and its last Release gives that
// reference back. On invalid parameters nothing is created and *lplpD3D is left untouched.
HRESULT D3dCreateForDirectDraw(IDirectDraw2* lpDD, IDirect3D2** lplpD3D)
{
    if (lpDD == nullptr || lplpD3D == nullptr)
        return DDERR_INVALIDPARAMS;
    auto* d3d = new D3dObject;
    d3d->iface.data = d3d;
    d3d->dd = lpDD;
    lpDD->AddRef();
    *lplpD3D = &d3d->iface;
    return D3D_OK;
}

ULONG IDirect3D2::AddRef()
{
    return ++data->refs;
}

// dd is copied out before the delete because data is freed there. The DirectDraw reference is
// given up only after the object is gone. The count is a plain ULONG, not an atomic.
ULONG IDirect3D2::Release()
{
    ULONG refs = --data->refs;
    if (refs == 0)
    {
        IDirectDraw2* dd = data->dd;
        delete data;
        dd->Release();
    }
    return refs;
}

// *ppv is cleared first, so a refused identifier leaves the caller with null. Either accepted
// identifier returns this same pointer with one more reference.
HRESULT IDirect3D2::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return DDERR_INVALIDPARAMS;
    *ppv = nullptr;
    if (!IsEqualGUID(riid, IID_IDirect3D) && !IsEqualGUID(riid, IID_IDirect3D2))
        return E_NOINTERFACE;
    AddRef();
    *ppv = this;
    return D3D_OK;
}

// The descriptions and names are local copies because the callback receives non-const pointers and
// may write through them. A cancel after Ramp skips the HAL device. The HAL callback's answer is
// ignored since nothing follows it.
HRESULT IDirect3D2::EnumDevices(LPD3DENUMDEVICESCALLBACK lpEnumDevicesCallback, LPVOID lpUserArg)
{
    if (lpEnumDevicesCallback == nullptr)
        return DDERR_INVALIDPARAMS;
    const D3DDEVICEDESC none{};

    // The software device comes first and the hardware-like one last, as display drivers
    // list them: the display survey keeps the rating of the last device it is shown.
    GUID ramp = IID_IDirect3DRampDevice;
    char rampDescription[] = "Ramp Emulation";
    char rampName[] = "Ramp";
    D3DDEVICEDESC rampHw = none;
    D3DDEVICEDESC rampHel = RampEmulationDescription();
    if (lpEnumDevicesCallback(&ramp, rampDescription, rampName, &rampHw, &rampHel, lpUserArg) ==
        DDENUMRET_CANCEL)
        return D3D_OK;

    GUID hal = IID_IDirect3DHALDevice;
    char halDescription[] = "Dezor software rasteriser";
    char halName[] = "Dezor HAL";
    // A copy, so a callback that writes into the description cannot alter gHardwareDescription.
    D3DDEVICEDESC halHw = gHardwareDescription;
    D3DDEVICEDESC halHel = none;
    lpEnumDevicesCallback(&hal, halDescription, halName, &halHw, &halHel, lpUserArg);
    return D3D_OK;
}

D3DDEVICEDESC D3dHardwareDescription(void)
{
    return gHardwareDescription;
}

void D3dSetHardwareDescriptionForTests(const D3DDEVICEDESC* pDesc)
{
    gHardwareDescription = pDesc != nullptr ? *pDesc : DefaultHardwareDescription();
}

// Objects and handles.

namespace
{

// Counts the living devices, viewports, materials, textures and execute buffers, which
// D3dLiveObjects reports. Each create increments it and each final Release decrements it.
std::atomic<int> gnLive{0};
int gnDevices = 0;    // the drawing threads end with the last device
unsigned gnScene = 1; // stamps texture decodes; each BeginScene starts a new one

// Handles are indexes + 1 into these tables; a released object leaves its slot empty.
std::vector<D3dTexture*> gTextures;
std::vector<D3dMaterial*> gMaterials;

// Reuses the lowest empty slot before growing the table. Example: for {A, null, C} the object goes
// to index 1 and gets handle 2; for a full table of 3 it is appended and gets handle 4. A released
// object's handle can therefore come to name a newer object.
template <class T> DWORD AddHandle(std::vector<T*>& table, T* object)
{
    auto free = std::find(table.begin(), table.end(), nullptr);
    if (free != table.end())
    {
        *free = object;
        return static_cast<DWORD>(free - table.begin()) + 1;
    }
    table.push_back(object);
    return static_cast<DWORD>(table.size());
}

// Handle 0, handles past the end and empty slots all give null. Callers treat null as "no texture"
// or "no material".
template <class T> T* FromHandle(const std::vector<T*>& table, DWORD handle)
{
    return handle != 0 && handle <= table.size() ? table[handle - 1] : nullptr;
}

// The call log (see d3d.h): every hook tests gboCallLog first and does nothing more when it is off.
bool gboCallLog = false;
std::vector<D3dLoggedCall> gCallLog;

// D3dFailDrawsForTests: what the next draws return instead of drawing.
HRESULT gFailedDrawResult = D3D_OK;
int gnFailedDraws = 0;

// Each failed draw the test asked for is used up once. hr is written only when true is returned,
// so callers keep their own value otherwise.
bool TakeFailedDraw(HRESULT& hr)
{
    if (gnFailedDraws <= 0) [[likely]]
        return false;
    --gnFailedDraws;
    hr = gFailedDrawResult;
    return true;
}

// The returned reference points into gCallLog and stays valid only until the next entry is added.
// Callers fill its fields right away.
D3dLoggedCall& Logged(D3dCall call, HRESULT result)
{
    D3dLoggedCall& c = gCallLog.emplace_back();
    c.call = call;
    c.result = result;
    return c;
}

void LogState(D3dCall call, DWORD what, DWORD value, HRESULT result)
{
    D3dLoggedCall& c = Logged(call, result);
    c.what = what;
    c.value = value;
}

// Every device starts with this matrix for its world, view and projection transforms.
D3DMATRIX Identity()
{
    D3DMATRIX m{};
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    return m;
}

// A NaN component reads as 0: clamping leaves NaN as it is, and NaN must not reach the cast.
uint8_t ToByte(float v)
{
    if (!(v > 0.0f))
        return 0;
    return static_cast<uint8_t>(std::min(v, 1.0f) * 255.0f + 0.5f);
}

// Packs ARGB with alpha in the top byte. Example: r=1, g=0.5, b=0, a=1 gives bytes FF, FF, 80, 00
// (0.5*255+0.5 = 128), which is 0xFFFF8000.
D3DCOLOR ToColor(const D3DCOLORVALUE& c)
{
    return static_cast<D3DCOLOR>(ToByte(c.a)) << 24 | static_cast<D3DCOLOR>(ToByte(c.r)) << 16 |
           static_cast<D3DCOLOR>(ToByte(c.g)) << 8 | ToByte(c.b);
}

// A channel of a pixel scaled to 0..255.
uint32_t Channel(DWORD pixel, DWORD mask)
{
    // A zero mask returns 0 before countr_zero gives 32 and max becomes 0 as a divisor.
    if (mask == 0)
        return 0;
    int shift = std::countr_zero(mask);
    DWORD max = mask >> shift;
    // Example: mask 0x7C00 has shift 10 and max 31. A field value of 16 gives 16*255/31 = 131, and
    // the full value 31 gives exactly 255.
    return static_cast<uint32_t>(((pixel & mask) >> shift) * 255 / max);
}

// Converts the surface into an ARGB image with stride width+1 and one extra row. Example: a 4x2
// surface gives stride 5 and 15 entries. The colour key is compared against each raw pixel before
// conversion, and keyed holds one flag per entry.
void Decode(D3dTexture& t)
{
    D3dTextureImage& img = t.image;
    const DdSurfaceData& s = *DdData(t.surface);
    img.width = static_cast<int>(s.width);
    img.height = static_cast<int>(s.height);
    img.stride = img.width + 1;
    const size_t stride = static_cast<size_t>(img.stride);
    const size_t count = stride * (s.height + 1);
    // Every entry starts as opaque black. Palettised texels keep this value when the surface has
    // no palette, and the padding keeps it until the edges are copied in.
    img.argb.assign(count, 0xFF000000u);
    img.hasKey = s.hasColorKey;
    img.keyed.assign(img.hasKey ? count : 0, 0);
    const DWORD key = s.colorKey.dwColorSpaceLowValue;
    const bool palettised = (s.format.dwFlags & DDPF_PALETTEINDEXED8) != 0;
    const DdPaletteData* pal = palettised ? DdSurfacePalette(s) : nullptr;
    const bool alpha = (s.format.dwFlags & DDPF_ALPHAPIXELS) != 0;
    img.hasAlpha = alpha;
    bool anyKeyed = false;
    for (DWORD y = 0; y < s.height; ++y)
    {
        const uint8_t* row = DdRow(s, y);
        size_t at = y * stride;
        for (DWORD x = 0; x < s.width; ++x, ++at)
        {
            DWORD pixel = 0;
            // At most four bytes are copied into the zeroed DWORD, so wider pixels are cut to
            // their first four bytes.
            std::memcpy(&pixel, row + x * s.bytesPerPixel, std::min<DWORD>(s.bytesPerPixel, 4));
            if (img.hasKey)
            {
                img.keyed[at] = pixel == key;
                anyKeyed = anyKeyed || pixel == key;
            }
            if (palettised)
            {
                if (pal != nullptr)
                {
                    // The index is masked to 0..255, so it always falls inside the 256 entries.
                    const PALETTEENTRY& e = pal->entries[pixel & 0xFF];
                    img.argb[at] = 0xFF000000u | static_cast<uint32_t>(e.peRed) << 16 |
                                   static_cast<uint32_t>(e.peGreen) << 8 | e.peBlue;
                }
                continue;
            }
            uint32_t a = alpha ? Channel(pixel, s.format.dwRGBAlphaBitMask) : 255;
            img.argb[at] = a << 24 | Channel(pixel, s.format.dwRBitMask) << 16 |
                           Channel(pixel, s.format.dwGBitMask) << 8 |
                           Channel(pixel, s.format.dwBBitMask);
        }
    }
    // A key no texel matches leaves every texel drawn: the texture is drawn as one without a
    // key, sparing each pixel the test.
    if (img.hasKey && !anyKeyed)
    {
        img.hasKey = false;
        img.keyed.clear();
    }
    // The extra column and row repeat the edges.
    if (s.width == 0 || s.height == 0)
        return;
    // With the 4x2 example: entry 4 copies entry 3 and entry 9 copies entry 8. Then the last row
    // (entries 5..9, its extra column included) is copied to entries 10..14. A read one texel past
    // the right or bottom edge therefore gets the edge texel.
    for (size_t y = 0; y < s.height; ++y)
    {
        img.argb[y * stride + s.width] = img.argb[y * stride + s.width - 1];
        if (img.hasKey)
            img.keyed[y * stride + s.width] = img.keyed[y * stride + s.width - 1];
    }
    const size_t last = (s.height - 1) * stride;
    std::copy_n(img.argb.begin() + static_cast<ptrdiff_t>(last), stride,
                img.argb.begin() + static_cast<ptrdiff_t>(last + stride));
    if (img.hasKey)
        std::copy_n(img.keyed.begin() + static_cast<ptrdiff_t>(last), stride,
                    img.keyed.begin() + static_cast<ptrdiff_t>(last + stride));
}

// Decodes the texture again only when its surface or palette changed since the last decode.
void Refresh(D3dTexture& t)
{
    // A surface without a palette counts as palette stamp 0. decodedScene is set even when nothing
    // was decoded, so Draw skips this check for the rest of the scene.
    const DdSurfaceData& s = *DdData(t.surface);
    const DdPaletteData* pal = DdSurfacePalette(s);
    const uint64_t paletteStamp = pal != nullptr ? pal->stamp : 0;
    // decodedScene 0 means the texture was never decoded, or Load asked for a fresh decode.
    // gnScene is never 0, so this case always decodes.
    if (t.decodedScene == 0 || t.sourceStamp != s.stamp || t.paletteStamp != paletteStamp)
    {
        // Recorded drawing may read the image being replaced, or be what changed the surface.
        D3dFinishDrawing();
        Decode(t);
        t.sourceStamp = s.stamp;
        t.paletteStamp = paletteStamp;
    }
    t.decodedScene = gnScene;
}

// Formats a test asks the device to offer instead of its own.
std::vector<DDPIXELFORMAT> gTestFormats;

// A texture surface description with only caps and pixel format filled in. EnumTextureFormats
// offers these to its callback.
DDSURFACEDESC TextureFormat(DWORD flags, DWORD bits, DWORD r, DWORD g, DWORD b, DWORD a)
{
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    d.dwFlags = DDSD_CAPS | DDSD_PIXELFORMAT;
    d.ddsCaps.dwCaps = DDSCAPS_TEXTURE;
    d.ddpfPixelFormat.dwSize = sizeof d.ddpfPixelFormat;
    d.ddpfPixelFormat.dwFlags = flags;
    d.ddpfPixelFormat.dwRGBBitCount = bits;
    d.ddpfPixelFormat.dwRBitMask = r;
    d.ddpfPixelFormat.dwGBitMask = g;
    d.ddpfPixelFormat.dwBBitMask = b;
    d.ddpfPixelFormat.dwRGBAlphaBitMask = a;
    return d;
}

} // namespace

// device is cleared by DeleteViewport and by the device's last Release, but only when it still
// names that device. After that, Clear returns D3DERR_VIEWPORTHASNODEVICE.
struct D3dViewport
{
    IDirect3DViewport iface;
    ULONG refs = 1;
    D3DVIEWPORT2 vp{};
    D3DMATERIALHANDLE background = 0;
    D3dDevice* device = nullptr; // the device it was added to last, while that lives
};

// states is indexed directly by render-state type. Entry 0 is never set because SetRenderState
// refuses 0. Unset states read as 0.
struct D3dDevice
{
    IDirect3DDevice iface;
    ULONG refs = 1;
    bool ramp = false;
    IDirectDrawSurface* target = nullptr; // holds a reference
    std::array<DWORD, D3DRENDERSTATE_COUNT> states{};
    D3DMATERIALHANDLE material = 0;
    D3DMATRIX world = Identity(), view = Identity(), projection = Identity();
    bool inScene = false;
    std::vector<IDirect3DViewport2*> viewports; // each holds a reference
    D3dViewport* current = nullptr;
    // 8-bit targets: the palette the ramp table was made for.
    std::array<PALETTEENTRY, 256> rampPalette{};
    // Holds 32768 palette indexes, one per 15-bit colour. It stays empty until the first draw to
    // an 8-bit target, and RampTable rebuilds it when the palette changes.
    std::vector<uint8_t> rampTable;
    int rasterThreads = 1; // chosen when the device is made (DEZOR_RASTER_THREADS)
    // dwSize is preset because GetStats accepts only callers whose dwSize matches it.
    D3DSTATS stats{sizeof(D3DSTATS), 0, 0, 0, 0, 0};
};

// Keeps the locked bytes and execute data only. Execute never reads them.
struct D3dExecuteBuffer
{
    IDirect3DExecuteBuffer iface;
    ULONG refs = 1;
    std::vector<uint8_t> bytes;
    D3DEXECUTEDATA executeData{};
};

int D3dLiveObjects(void)
{
    return gnLive;
}

// Accepts only an 8-bit palettised target or a 16-bit RGB one; anything else gives
// DDERR_INVALIDPIXELFORMAT. The output is nulled before the identifier and format checks, so any
// failure leaves null. The thread count is read once here, so a later environment change affects
// only devices made after it.
HRESULT IDirect3D2::CreateDevice(REFIID rclsid, IDirectDrawSurface* lpDDS,
                                 IDirect3DDevice2** lplpD3DDevice)
{
    if (lplpD3DDevice == nullptr || lpDDS == nullptr)
        return DDERR_INVALIDPARAMS;
    *lplpD3DDevice = nullptr;
    const bool hal = IsEqualGUID(rclsid, IID_IDirect3DHALDevice);
    if (!hal && !IsEqualGUID(rclsid, IID_IDirect3DRampDevice))
        return DDERR_INVALIDPARAMS;
    const DdSurfaceData& s = *DdData(lpDDS);
    const bool palettised = (s.format.dwFlags & DDPF_PALETTEINDEXED8) != 0;
    if (!(palettised && s.bytesPerPixel == 1) &&
        !(s.bytesPerPixel == 2 && (s.format.dwFlags & DDPF_RGB)))
        return DDERR_INVALIDPIXELFORMAT;

    auto* d = new D3dDevice;
    ++gnLive;
    // When Release brings this back to 0, the drawing threads are stopped.
    ++gnDevices;
    d->iface.data = d;
    d->ramp = !hal;
    d->rasterThreads = D3dRasterThreadsFromEnvironment();
    d->target = lpDDS;
    lpDDS->AddRef();
    auto& st = d->states;
    st[D3DRENDERSTATE_TEXTUREADDRESS] = D3DTADDRESS_CLAMP;
    st[D3DRENDERSTATE_TEXTUREPERSPECTIVE] = 1;
    // Z is on by default only if the target has a Z buffer. Even then, Draw uses it only when
    // ZSurface accepts its format and size.
    st[D3DRENDERSTATE_ZENABLE] = s.zbuffer != nullptr;
    st[D3DRENDERSTATE_ZWRITEENABLE] = 1;
    st[D3DRENDERSTATE_ZFUNC] = D3DCMP_LESSEQUAL;
    st[D3DRENDERSTATE_FILLMODE] = D3DFILL_SOLID;
    st[D3DRENDERSTATE_SHADEMODE] = D3DSHADE_GOURAUD;
    st[D3DRENDERSTATE_TEXTUREMAG] = D3DFILTER_NEAREST;
    st[D3DRENDERSTATE_TEXTUREMIN] = D3DFILTER_NEAREST;
    st[D3DRENDERSTATE_SRCBLEND] = D3DBLEND_ONE;
    st[D3DRENDERSTATE_DESTBLEND] = D3DBLEND_ZERO;
    st[D3DRENDERSTATE_TEXTUREMAPBLEND] = D3DTBLEND_MODULATE;
    st[D3DRENDERSTATE_CULLMODE] = D3DCULL_CCW;
    *lplpD3DDevice = &d->iface;
    return D3D_OK;
}

// The new viewport is zeroed except for dwSize. It has no device until AddViewport, so Clear fails
// until then.
HRESULT IDirect3D2::CreateViewport(IDirect3DViewport2** lplpD3DViewport, void*)
{
    if (lplpD3DViewport == nullptr)
        return DDERR_INVALIDPARAMS;
    auto* v = new D3dViewport;
    ++gnLive;
    v->iface.data = v;
    v->vp.dwSize = sizeof v->vp;
    *lplpD3DViewport = &v->iface;
    return D3D_OK;
}

// Delegates to the second version and returns the same object through data->iface. v stays null on
// failure, and the ternary avoids touching it.
HRESULT IDirect3D2::CreateViewport(IDirect3DViewport** lplpD3DViewport, void* pUnkOuter)
{
    IDirect3DViewport2* v = nullptr;
    HRESULT hr = CreateViewport(&v, pUnkOuter);
    if (lplpD3DViewport != nullptr)
        *lplpD3DViewport = hr == D3D_OK ? &v->data->iface : nullptr;
    return hr;
}

HRESULT IDirect3D2::CreateMaterial(IDirect3DMaterial** lplpD3DMaterial, void* pUnkOuter)
{
    IDirect3DMaterial2* m = nullptr;
    HRESULT hr = CreateMaterial(&m, pUnkOuter);
    if (lplpD3DMaterial != nullptr)
        *lplpD3DMaterial = hr == D3D_OK ? &m->data->iface : nullptr;
    return hr;
}

// The material gets its handle here. The handle stays valid until the last Release empties its
// slot.
HRESULT IDirect3D2::CreateMaterial(IDirect3DMaterial2** lplpD3DMaterial, void*)
{
    if (lplpD3DMaterial == nullptr)
        return DDERR_INVALIDPARAMS;
    auto* m = new D3dMaterial;
    ++gnLive;
    m->iface.data = m;
    m->material.dwSize = sizeof m->material;
    m->handle = AddHandle(gMaterials, m);
    *lplpD3DMaterial = &m->iface;
    return D3D_OK;
}

// Takes a reference on the surface and gives the texture its handle at once. decodedScene starts
// at 0, so the first draw that uses it decodes the surface.
HRESULT D3dCreateTexture(IDirectDrawSurface* lpDDS, IDirect3DTexture2** lplpTexture)
{
    if (lpDDS == nullptr || lplpTexture == nullptr)
        return DDERR_INVALIDPARAMS;
    auto* t = new D3dTexture;
    ++gnLive;
    t->iface.data = t;
    t->surface = lpDDS;
    lpDDS->AddRef();
    t->handle = AddHandle(gTextures, t);
    *lplpTexture = &t->iface;
    return D3D_OK;
}

// The device.

ULONG IDirect3DDevice2::AddRef()
{
    return ++data->refs;
}

// Each viewport's reference is given back, and its back-pointer is cleared only if it still names
// this device. Recorded drawing is finished before the target is released and the device deleted,
// since that drawing writes into the target. The last device also stops the drawing threads.
ULONG IDirect3DDevice2::Release()
{
    ULONG refs = --data->refs;
    if (refs == 0)
    {
        D3dDevice* d = data;
        for (IDirect3DViewport2* v : d->viewports)
        {
            if (v->data->device == d)
                v->data->device = nullptr;
            v->Release();
        }
        D3dFinishDrawing();
        d->target->Release();
        delete d;
        --gnLive;
        if (--gnDevices == 0)
            D3dStopDrawingThreads();
    }
    return refs;
}

HRESULT IDirect3DDevice2::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return DDERR_INVALIDPARAMS;
    *ppv = nullptr;
    if (!IsEqualGUID(riid, IID_IDirect3DDevice) && !IsEqualGUID(riid, IID_IDirect3DDevice2))
        return E_NOINTERFACE;
    AddRef();
    *ppv = this;
    return D3D_OK;
}

// Mirrors EnumDevices. The Ramp device fills only the emulation description, and the HAL device
// fills only the hardware one.
HRESULT IDirect3DDevice2::GetCaps(D3DDEVICEDESC* lpD3DHWDevDesc, D3DDEVICEDESC* lpD3DHELDevDesc)
{
    if (lpD3DHWDevDesc == nullptr || lpD3DHELDevDesc == nullptr)
        return DDERR_INVALIDPARAMS;
    *lpD3DHWDevDesc = data->ramp ? D3DDEVICEDESC{} : gHardwareDescription;
    *lpD3DHELDevDesc = data->ramp ? RampEmulationDescription() : D3DDEVICEDESC{};
    return D3D_OK;
}

// The callback receives a pointer to a local copy. Test formats replace the whole built-in list
// rather than adding to it. A cancel stops the enumeration but still returns D3D_OK.
HRESULT IDirect3DDevice2::EnumTextureFormats(LPD3DENUMTEXTUREFORMATSCALLBACK lpCallback,
                                             LPVOID lpArg)
{
    if (lpCallback == nullptr)
        return DDERR_INVALIDPARAMS;
    // 5:6:5 comes after 5:5:5: callers that keep the last RGB format offered get the
    // display's own layout.
    std::vector<DDSURFACEDESC> formats = {
        TextureFormat(DDPF_PALETTEINDEXED8, 8, 0, 0, 0, 0),
        TextureFormat(DDPF_RGB, 16, 0x7C00, 0x03E0, 0x001F, 0),
        TextureFormat(DDPF_RGB, 16, 0xF800, 0x07E0, 0x001F, 0),
        TextureFormat(DDPF_RGB | DDPF_ALPHAPIXELS, 16, 0x0F00, 0x00F0, 0x000F, 0xF000),
        TextureFormat(DDPF_RGB | DDPF_ALPHAPIXELS, 16, 0x00E0, 0x001C, 0x0003, 0xFF00),
    };
    if (!gTestFormats.empty())
    {
        formats.clear();
        for (const DDPIXELFORMAT& pf : gTestFormats)
            formats.push_back(TextureFormat(pf.dwFlags, pf.dwRGBBitCount, pf.dwRBitMask,
                                            pf.dwGBitMask, pf.dwBBitMask, pf.dwRGBAlphaBitMask));
    }
    for (DDSURFACEDESC& f : formats)
        if (lpCallback(&f, lpArg) == DDENUMRET_CANCEL)
            break;
    return D3D_OK;
}

// A second BeginScene returns D3DERR_SCENE_IN_SCENE and changes nothing. The call is logged
// whether it succeeded or not.
HRESULT IDirect3DDevice2::BeginScene()
{
    HRESULT hr = D3DERR_SCENE_IN_SCENE;
    if (!data->inScene)
    {
        // What was recorded before (the clears of the scene's frame) waits to be drawn with it;
        // a texture decoded anew finishes it first (Refresh).
        data->inScene = true;
        ++gnScene;
        // 0 is skipped because decodedScene 0 means "never decoded". Without this skip, a wrapped
        // counter would let such a texture pass for decoded.
        if (gnScene == 0)
            gnScene = 1;
        hr = D3D_OK;
    }
    if (gboCallLog) [[unlikely]]
        Logged(D3dCall::BeginScene, hr);
    return hr;
}

HRESULT IDirect3DDevice2::EndScene()
{
    HRESULT hr = D3DERR_SCENE_NOT_IN_SCENE;
    if (data->inScene)
    {
        // Recorded drawing is finished before the scene closes, so the target holds the whole
        // scene when EndScene returns.
        D3dFinishDrawing();
        data->inScene = false;
        hr = D3D_OK;
    }
    if (gboCallLog) [[unlikely]]
        Logged(D3dCall::EndScene, hr);
    return hr;
}

HRESULT IDirect3DDevice2::GetStats(D3DSTATS* lpStats)
{
    if (lpStats == nullptr || lpStats->dwSize != sizeof(D3DSTATS))
        return DDERR_INVALIDPARAMS;
    *lpStats = data->stats;
    return D3D_OK;
}

// Types 0 and D3DRENDERSTATE_COUNT or above are refused. The value itself is stored unchecked, and
// Draw interprets it.
HRESULT IDirect3DDevice2::SetRenderState(D3DRENDERSTATETYPE state, DWORD value)
{
    HRESULT hr = DDERR_INVALIDPARAMS;
    if (state > 0 && state < D3DRENDERSTATE_COUNT)
    {
        data->states[state] = value;
        hr = D3D_OK;
    }
    if (gboCallLog) [[unlikely]]
        LogState(D3dCall::RenderState, static_cast<DWORD>(state), value, hr);
    return hr;
}

HRESULT IDirect3DDevice2::GetRenderState(D3DRENDERSTATETYPE state, DWORD* lpValue)
{
    if (state <= 0 || state >= D3DRENDERSTATE_COUNT || lpValue == nullptr)
        return DDERR_INVALIDPARAMS;
    *lpValue = data->states[state];
    return D3D_OK;
}

// Only the material state is accepted. The value is a material handle, resolved at each draw, so a
// handle whose material was released draws opaque white.
HRESULT IDirect3DDevice2::SetLightState(D3DLIGHTSTATETYPE state, DWORD value)
{
    HRESULT hr = DDERR_INVALIDPARAMS;
    if (state == D3DLIGHTSTATE_MATERIAL)
    {
        data->material = value;
        hr = D3D_OK;
    }
    if (gboCallLog) [[unlikely]]
        LogState(D3dCall::LightState, static_cast<DWORD>(state), value, hr);
    return hr;
}

HRESULT IDirect3DDevice2::GetLightState(D3DLIGHTSTATETYPE state, DWORD* lpValue)
{
    if (lpValue == nullptr)
        return DDERR_INVALIDPARAMS;
    if (state == D3DLIGHTSTATE_MATERIAL)
        *lpValue = data->material;
    else
        return DDERR_INVALIDPARAMS;
    return D3D_OK;
}

// An unknown transform type leaves slot null and is refused. The log still records the matrix
// whenever the pointer is non-null, even on failure.
HRESULT IDirect3DDevice2::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* lpMatrix)
{
    D3DMATRIX* slot = nullptr;
    switch (state)
    {
        case D3DTRANSFORMSTATE_WORLD:
            slot = &data->world;
            break;
        case D3DTRANSFORMSTATE_VIEW:
            slot = &data->view;
            break;
        case D3DTRANSFORMSTATE_PROJECTION:
            slot = &data->projection;
            break;
    }
    const HRESULT hr = slot != nullptr && lpMatrix != nullptr ? D3D_OK : DDERR_INVALIDPARAMS;
    if (hr == D3D_OK)
        *slot = *lpMatrix;
    if (gboCallLog) [[unlikely]]
    {
        D3dLoggedCall& c = Logged(D3dCall::Transform, hr);
        c.what = static_cast<DWORD>(state);
        if (lpMatrix != nullptr)
            c.matrix = *lpMatrix;
    }
    return hr;
}

HRESULT IDirect3DDevice2::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* lpMatrix)
{
    if (lpMatrix == nullptr)
        return DDERR_INVALIDPARAMS;
    switch (state)
    {
        case D3DTRANSFORMSTATE_WORLD:
            *lpMatrix = data->world;
            return D3D_OK;
        case D3DTRANSFORMSTATE_VIEW:
            *lpMatrix = data->view;
            return D3D_OK;
        case D3DTRANSFORMSTATE_PROJECTION:
            *lpMatrix = data->projection;
            return D3D_OK;
    }
    return DDERR_INVALIDPARAMS;
}

namespace
{

// Maps the source/destination pair to a rasteriser mode. Example: (SRCALPHA, INVSRCALPHA) gives
// SrcAlpha, and so does any pair not listed, such as (ZERO, ONE).
D3dBlend BlendOf(DWORD src, DWORD dest)
{
    if (src == D3DBLEND_ONE && dest == D3DBLEND_ONE)
        return D3dBlend::Add;
    if (src == D3DBLEND_INVSRCCOLOR && dest == D3DBLEND_ONE)
        return D3dBlend::InvSrcColorAdd;
    if (src == D3DBLEND_ONE && dest == D3DBLEND_INVSRCCOLOR)
        return D3dBlend::AddInvSrcColor;
    if (src == D3DBLEND_ONE && dest == D3DBLEND_ZERO)
        return D3dBlend::None;
    return D3dBlend::SrcAlpha; // the pair the engine uses for everything else
}

// For each 15-bit colour, finds the palette entry nearest by squared RGB distance. Ties keep the
// lowest index because the test is strict. The table is rebuilt only when the palette bytes differ
// from those it was made for, at a cost of 32768×256 comparisons.
const std::vector<uint8_t>& RampTable(D3dDevice& d, const std::array<PALETTEENTRY, 256>& pal)
{
    if (!d.rampTable.empty() && std::memcmp(pal.data(), d.rampPalette.data(), sizeof pal) == 0)
        return d.rampTable;
    D3dFinishDrawing(); // recorded drawing reads the table being replaced
    d.rampPalette = pal;
    d.rampTable.assign(32768, 0);
    for (int c = 0; c < 32768; ++c)
    {
        // Widens each 5-bit channel to 8 bits by repeating its top bits. Example: c = 0x7FFF gives
        // red 31<<3 | 7 = 255; c = 0 gives 0.
        int r = (c >> 10) << 3 | (c >> 12), g = ((c >> 5) & 31) << 3 | ((c >> 7) & 7),
            b = (c & 31) << 3 | ((c >> 2) & 7);
        int best = 0, bestDistance = 1 << 30;
        for (int i = 0; i < 256; ++i)
        {
            int dr = pal[i].peRed - r, dg = pal[i].peGreen - g, db = pal[i].peBlue - b;
            int distance = dr * dr + dg * dg + db * db;
            if (distance < bestDistance)
                best = i, bestDistance = distance;
        }
        d.rampTable[c] = static_cast<uint8_t>(best);
    }
    return d.rampTable;
}

RECT SurfaceRect(const DdSurfaceData& s)
{
    return {0, 0, static_cast<LONG>(s.width), static_cast<LONG>(s.height)};
}

// With no overlap the result has right <= left or bottom <= top, which is an empty rectangle.
RECT Intersect(RECT a, const RECT& b)
{
    a.left = std::max(a.left, b.left);
    a.top = std::max(a.top, b.top);
    a.right = std::min(a.right, b.right);
    a.bottom = std::min(a.bottom, b.bottom);
    return a;
}

// Right and bottom are exclusive: dwX + dwWidth and dwY + dwHeight.
RECT ViewportRect(const D3DVIEWPORT2& vp)
{
    return {static_cast<LONG>(vp.dwX), static_cast<LONG>(vp.dwY),
            static_cast<LONG>(vp.dwX + vp.dwWidth), static_cast<LONG>(vp.dwY + vp.dwHeight)};
}

// A Z buffer is used only if it is 16-bit and at least as large as the target. Otherwise draws
// skip depth and clears leave depth alone.
DdSurfaceData* ZSurface(const DdSurfaceData& target)
{
    DdSurfaceData* z = DdData(target.zbuffer);
    return z != nullptr && z->bytesPerPixel == 2 && z->width >= target.width &&
                   z->height >= target.height
               ? z
               : nullptr;
}

// Whether a screen-space call's first triangle spreads its texels over more pixels than there
// are texels (the texture magnified): its area in pixels against its area in texels. A picture
// drawn at its own size, or smaller, is not magnified. Any other call counts as magnified.
bool Magnified(D3DPRIMITIVETYPE type, D3DVERTEXTYPE vertexType, const void* vertices,
               DWORD vertexCount, const WORD* indices, DWORD indexCount,
               const D3dTextureImage& texture)
{
    // Vertices other than transformed-and-lit ones, a null vertex pointer and non-triangle types
    // all count as magnified.
    if (vertexType != D3DVT_TLVERTEX || vertices == nullptr ||
        (type != D3DPT_TRIANGLELIST && type != D3DPT_TRIANGLESTRIP && type != D3DPT_TRIANGLEFAN))
        return true;
    const auto* v = static_cast<const D3DTLVERTEX*>(vertices);
    DWORD at[3] = {0, 1, 2};
    if (indices != nullptr)
    {
        if (indexCount < 3)
            return true;
        for (int k = 0; k < 3; ++k)
            at[k] = indices[k];
    }
    // An index or default position past vertexCount counts as magnified, so no vertex outside the
    // array is read.
    for (DWORD i : at)
        if (i >= vertexCount)
            return true;
    const D3DTLVERTEX& a = v[at[0]];
    const D3DTLVERTEX& b = v[at[1]];
    const D3DTLVERTEX& c = v[at[2]];
    // Both values are doubled triangle areas (cross products), so the factor of two cancels.
    // Example: a triangle covering a 64×64 texture from 0 to 1, drawn 64×64 pixels, gives 4096
    // against 4096, which is not magnified. Drawn 128×128 it gives 16384, which is more than
    // 4096×(1+1/64) = 4160 and so counts as magnified.
    const double pixels = std::fabs(static_cast<double>(b.sx - a.sx) * (c.sy - a.sy) -
                                    static_cast<double>(c.sx - a.sx) * (b.sy - a.sy));
    const double texels = std::fabs(static_cast<double>(b.tu - a.tu) * (c.tv - a.tv) -
                                    static_cast<double>(c.tu - a.tu) * (b.tv - a.tv)) *
                          texture.width * texture.height;
    // A picture at its own size gives the same areas but for the rounding of its texture
    // coordinates.
    return pixels > texels * (1.0 + 1.0 / 64.0);
}

// Fails with no current viewport or with a lost target before any state is built. Then it fills
// the raster state and the vertex state from the device and hands both to D3dDrawVertices, which
// also updates the device's stats.
HRESULT Draw(D3dDevice& d, D3DPRIMITIVETYPE type, D3DVERTEXTYPE vertexType, const void* vertices,
             DWORD vertexCount, const WORD* indices, DWORD indexCount, DWORD flags)
{
    if (d.current == nullptr)
        return D3DERR_NOCURRENTVIEWPORT;
    DdSurfaceData& target = *DdData(d.target);
    if (target.lost)
        return DDERR_SURFACELOST;
    const auto& st = d.states;

    D3dRasterState rs;
    rs.target = &target;
    rs.zbuffer = ZSurface(target);
    rs.threads = d.rasterThreads;
    // A texture made from this target or its Z buffer is decoded again.
    DdTouch(target);
    if (rs.zbuffer != nullptr)
        DdTouch(*rs.zbuffer);
    // An 8-bit target uses its own palette, or the system palette if it has none, through the ramp
    // table. 16-bit targets pick 565 or 555 by their green mask.
    if (target.bytesPerPixel == 1)
    {
        const DdPaletteData* pal = DdSurfacePalette(target);
        const std::array<PALETTEENTRY, 256>& entries =
            pal != nullptr ? pal->entries : GdiSystemPalette();
        rs.format = D3dTarget::Palette8;
        rs.ramp = RampTable(d, entries).data();
        rs.palette = d.rampPalette.data();
    }
    else
        rs.format = target.format.dwGBitMask == 0x07E0 ? D3dTarget::Rgb565 : D3dTarget::Rgb555;
    rs.scissor = Intersect(ViewportRect(d.current->vp), SurfaceRect(target));
    // The texture handle is resolved on every draw, so an empty slot simply draws untextured. A
    // texture of zero width or height also leaves rs.texture null.
    if (D3dTexture* t = FromHandle(gTextures, st[D3DRENDERSTATE_TEXTUREHANDLE]))
    {
        if (t->decodedScene != gnScene)
            Refresh(*t);
        if (t->image.width > 0 && t->image.height > 0)
            rs.texture = &t->image;
    }
    // The magnifying filter, unless a screen-space call draws its texture at its own size or
    // smaller: then the minifying one.
    const bool magnified =
        rs.texture == nullptr || st[D3DRENDERSTATE_TEXTUREMAG] == st[D3DRENDERSTATE_TEXTUREMIN] ||
        Magnified(type, vertexType, vertices, vertexCount, indices, indexCount, *rs.texture);
    rs.bilinear =
        st[magnified ? D3DRENDERSTATE_TEXTUREMAG : D3DRENDERSTATE_TEXTUREMIN] == D3DFILTER_LINEAR;
    rs.perspective = st[D3DRENDERSTATE_TEXTUREPERSPECTIVE] != 0;
    rs.colorKey =
        st[D3DRENDERSTATE_COLORKEYENABLE] != 0 && rs.texture != nullptr && rs.texture->hasKey;
    switch (st[D3DRENDERSTATE_TEXTUREMAPBLEND])
    {
        case D3DTBLEND_COPY:
        case D3DTBLEND_DECAL:
            rs.texBlend = D3dTexBlend::Copy;
            break;
        case D3DTBLEND_MODULATEALPHA:
            rs.texBlend = D3dTexBlend::ModulateAlpha;
            break;
        default:
            // A texture without alpha leaves the vertex alpha, as its texels' alpha is 255.
            rs.texBlend = rs.texture != nullptr && !rs.texture->hasAlpha
                              ? D3dTexBlend::ModulateAlpha
                              : D3dTexBlend::Modulate;
    }
    rs.gouraud = st[D3DRENDERSTATE_SHADEMODE] != D3DSHADE_FLAT;
    if (st[D3DRENDERSTATE_ALPHABLENDENABLE])
        rs.blend = BlendOf(st[D3DRENDERSTATE_SRCBLEND], st[D3DRENDERSTATE_DESTBLEND]);
    else if (st[D3DRENDERSTATE_STIPPLEDALPHA])
        rs.blend = D3dBlend::Stipple;
    // Texels copied from a texture without alpha are opaque, and the alpha blend of an opaque
    // pixel gives its own colour exactly: such a call is drawn without reading the target. (The
    // ramp device's engine leaves blending on for its whole scene.)
    if (rs.blend == D3dBlend::SrcAlpha && rs.texBlend == D3dTexBlend::Copy &&
        rs.texture != nullptr && !rs.texture->hasAlpha && !(rs.colorKey && rs.bilinear))
        rs.blend = D3dBlend::None;
    rs.fog = st[D3DRENDERSTATE_FOGENABLE] != 0;
    rs.fogColor = st[D3DRENDERSTATE_FOGCOLOR];
    rs.zTest = st[D3DRENDERSTATE_ZENABLE] != 0;
    rs.zWrite = rs.zTest && st[D3DRENDERSTATE_ZWRITEENABLE] != 0;

    D3dVertexState vs;
    // The combined transform is computed once per draw from the device's current world, view and
    // projection matrices.
    vs.worldViewProjection = D3dMultiply(D3dMultiply(d.world, d.view), d.projection);
    vs.viewport = d.current->vp;
    vs.cullMode = st[D3DRENDERSTATE_CULLMODE];
    const D3dMaterial* m = FromHandle(gMaterials, d.material);
    // With no valid material the vertex state uses opaque white.
    vs.materialColor = m != nullptr ? ToColor(m->material.diffuse) : 0xFFFFFFFFu;
    return D3dDrawVertices(rs, vs, type, vertexType, vertices, vertexCount, indices, indexCount,
                           flags, d.stats);
}

// The vertices are copied as vertexCount D3DLVERTEX records, whatever vertexType says. The indices
// are copied as given.
void LogDraw(D3DPRIMITIVETYPE type, D3DVERTEXTYPE vertexType, const void* vertices,
             DWORD vertexCount, const WORD* indices, DWORD indexCount, DWORD flags, HRESULT hr)
{
    D3dLoggedCall& c = Logged(D3dCall::Draw, hr);
    c.what = static_cast<DWORD>(type);
    c.value = static_cast<DWORD>(vertexType);
    c.flags = flags;
    if (vertices != nullptr)
    {
        const auto* v = static_cast<const D3DLVERTEX*>(vertices);
        c.vertices.assign(v, v + vertexCount);
    }
    if (indices != nullptr)
        c.indices.assign(indices, indices + indexCount);
}

} // namespace

// An injected failure replaces the draw entirely, and the injected result is what gets logged and
// returned.
HRESULT IDirect3DDevice2::DrawPrimitive(D3DPRIMITIVETYPE type, D3DVERTEXTYPE vertexType,
                                        const void* lpVertices, DWORD dwVertexCount, DWORD dwFlags)
{
    HRESULT hr = D3D_OK;
    if (!TakeFailedDraw(hr))
        hr = Draw(*data, type, vertexType, lpVertices, dwVertexCount, nullptr, 0, dwFlags);
    if (gboCallLog) [[unlikely]]
        LogDraw(type, vertexType, lpVertices, dwVertexCount, nullptr, 0, dwFlags, hr);
    return hr;
}

HRESULT IDirect3DDevice2::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, D3DVERTEXTYPE vertexType,
                                               const void* lpVertices, DWORD dwVertexCount,
                                               const WORD* lpIndices, DWORD dwIndexCount,
                                               DWORD dwFlags)
{
    static const WORD kNone = 0; // an empty index list still draws indexed (nothing)
    HRESULT hr = D3D_OK;
    // Null indices with a non-zero count are refused. Null with a count of zero passes kNone, so
    // Draw still takes the indexed path with nothing to draw.
    if (!TakeFailedDraw(hr))
        hr = lpIndices == nullptr && dwIndexCount > 0
                 ? DDERR_INVALIDPARAMS
                 : Draw(*data, type, vertexType, lpVertices, dwVertexCount,
                        lpIndices != nullptr ? lpIndices : &kNone, dwIndexCount, dwFlags);
    if (gboCallLog) [[unlikely]]
        LogDraw(type, vertexType, lpVertices, dwVertexCount, lpIndices, dwIndexCount, dwFlags, hr);
    return hr;
}

// Each viewport may be added only once per device. The device keeps a reference to it. Adding it
// does not make it current.
HRESULT IDirect3DDevice2::AddViewport(IDirect3DViewport2* lpViewport)
{
    if (lpViewport == nullptr)
        return DDERR_INVALIDPARAMS;
    auto& list = data->viewports;
    if (std::find(list.begin(), list.end(), lpViewport) != list.end())
        return DDERR_INVALIDPARAMS;
    lpViewport->AddRef();
    list.push_back(lpViewport);
    lpViewport->data->device = data;
    return D3D_OK;
}

// The viewport is taken off the list and every pointer to it is cleared before Release, because
// that Release may delete data.
HRESULT IDirect3DDevice2::DeleteViewport(IDirect3DViewport2* lpViewport)
{
    auto& list = data->viewports;
    auto it = std::find(list.begin(), list.end(), lpViewport);
    if (it == list.end())
        return DDERR_INVALIDPARAMS;
    list.erase(it);
    if (data->current == lpViewport->data)
        data->current = nullptr;
    if (lpViewport->data->device == data)
        lpViewport->data->device = nullptr;
    lpViewport->Release();
    return D3D_OK;
}

// Only viewports added to this device are accepted. current holds no reference of its own; the
// list's reference keeps it alive. The log records the viewport even on failure.
HRESULT IDirect3DDevice2::SetCurrentViewport(IDirect3DViewport2* lpViewport)
{
    auto& list = data->viewports;
    const HRESULT hr =
        lpViewport == nullptr || std::find(list.begin(), list.end(), lpViewport) == list.end()
            ? DDERR_INVALIDPARAMS
            : D3D_OK;
    if (hr == D3D_OK)
        data->current = lpViewport->data;
    if (gboCallLog) [[unlikely]]
    {
        D3dLoggedCall& c = Logged(D3dCall::CurrentViewport, hr);
        if (lpViewport != nullptr)
            c.viewport = lpViewport->data->vp;
    }
    return hr;
}

// The returned viewport carries one more reference, which the caller must give back.
HRESULT IDirect3DDevice2::GetCurrentViewport(IDirect3DViewport2** lplpViewport)
{
    if (lplpViewport == nullptr)
        return DDERR_INVALIDPARAMS;
    *lplpViewport = data->current != nullptr ? &data->current->iface : nullptr;
    if (*lplpViewport == nullptr)
        return D3DERR_NOCURRENTVIEWPORT;
    (*lplpViewport)->AddRef();
    return D3D_OK;
}

// The buffer is zero-filled to the requested size. The device keeps no record of it.
HRESULT IDirect3DDevice2::CreateExecuteBuffer(D3DEXECUTEBUFFERDESC* lpDesc,
                                              IDirect3DExecuteBuffer** lplpBuffer, void*)
{
    if (lpDesc == nullptr || lplpBuffer == nullptr)
        return DDERR_INVALIDPARAMS;
    auto* b = new D3dExecuteBuffer;
    ++gnLive;
    b->iface.data = b;
    b->bytes.assign(lpDesc->dwBufferSize, 0);
    *lplpBuffer = &b->iface;
    return D3D_OK;
}

// Returns D3D_OK without reading the buffer, the viewport or the flags.
HRESULT IDirect3DDevice2::Execute(IDirect3DExecuteBuffer*, IDirect3DViewport2*, DWORD)
{
    return D3D_OK;
}

// Execute buffers.

ULONG IDirect3DExecuteBuffer::AddRef()
{
    return ++data->refs;
}

ULONG IDirect3DExecuteBuffer::Release()
{
    ULONG refs = --data->refs;
    if (refs == 0)
    {
        delete data;
        --gnLive;
    }
    return refs;
}

// Hands out the buffer's own storage. The pointer stays usable until the buffer's last Release.
// Unlock changes nothing.
HRESULT IDirect3DExecuteBuffer::Lock(D3DEXECUTEBUFFERDESC* lpDesc)
{
    if (lpDesc == nullptr)
        return DDERR_INVALIDPARAMS;
    lpDesc->dwBufferSize = static_cast<DWORD>(data->bytes.size());
    lpDesc->lpData = data->bytes.data();
    return D3D_OK;
}

HRESULT IDirect3DExecuteBuffer::Unlock()
{
    return D3D_OK;
}

HRESULT IDirect3DExecuteBuffer::SetExecuteData(const D3DEXECUTEDATA* lpData)
{
    if (lpData == nullptr)
        return DDERR_INVALIDPARAMS;
    data->executeData = *lpData;
    return D3D_OK;
}

HRESULT IDirect3DExecuteBuffer::GetExecuteData(D3DEXECUTEDATA* lpData)
{
    if (lpData == nullptr)
        return DDERR_INVALIDPARAMS;
    *lpData = data->executeData;
    return D3D_OK;
}

// Viewports.

ULONG IDirect3DViewport2::AddRef()
{
    return ++data->refs;
}

ULONG IDirect3DViewport2::Release()
{
    ULONG refs = --data->refs;
    if (refs == 0)
    {
        delete data;
        --gnLive;
    }
    return refs;
}

HRESULT IDirect3DViewport2::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return DDERR_INVALIDPARAMS;
    *ppv = nullptr;
    if (!IsEqualGUID(riid, IID_IDirect3DViewport) && !IsEqualGUID(riid, IID_IDirect3DViewport2))
        return E_NOINTERFACE;
    AddRef();
    *ppv = this;
    return D3D_OK;
}

// Zero clip width or height is refused. dwSize is always reset to the structure's own size,
// whatever the caller passed in.
HRESULT IDirect3DViewport2::SetViewport2(const D3DVIEWPORT2* lpData)
{
    const HRESULT hr =
        lpData == nullptr || lpData->dvClipWidth == 0.0f || lpData->dvClipHeight == 0.0f
            ? DDERR_INVALIDPARAMS
            : D3D_OK;
    if (hr == D3D_OK)
    {
        data->vp = *lpData;
        data->vp.dwSize = sizeof data->vp;
    }
    if (gboCallLog) [[unlikely]]
    {
        D3dLoggedCall& c = Logged(D3dCall::SetViewport, hr);
        if (lpData != nullptr)
            c.viewport = *lpData;
    }
    return hr;
}

HRESULT IDirect3DViewport2::GetViewport2(D3DVIEWPORT2* lpData)
{
    if (lpData == nullptr)
        return DDERR_INVALIDPARAMS;
    *lpData = data->vp;
    return D3D_OK;
}

namespace
{

// Each rectangle is first cut to the viewport. The target is filled with the background material's
// diffuse colour, or black if there is none. The Z buffer is filled only when ZSurface accepts it.
// A count of 0 with null rectangles clears nothing and succeeds.
HRESULT ClearViewport(D3dViewport* data, DWORD dwCount, const D3DRECT* lpRects, DWORD dwFlags)
{
    if (dwCount > 0 && lpRects == nullptr)
        return DDERR_INVALIDPARAMS;
    if (data->device == nullptr)
        return D3DERR_VIEWPORTHASNODEVICE;
    const int threads = data->device->rasterThreads;
    DdSurfaceData& target = *DdData(data->device->target);
    DdSurfaceData* z = ZSurface(target);
    DWORD fill = 0;
    if (dwFlags & D3DCLEAR_TARGET)
    {
        const D3dMaterial* m = FromHandle(gMaterials, data->background);
        D3DCOLOR c = m != nullptr ? ToColor(m->material.diffuse) : 0;
        // Only red, green and blue reach the fill, converted to the target's pixel format; the
        // alpha byte is dropped.
        fill = DdPixelFromRgb(target, static_cast<BYTE>(c >> 16), static_cast<BYTE>(c >> 8),
                              static_cast<BYTE>(c));
    }
    // A clear stays inside the viewport, so each view of a split screen clears its own part.
    const RECT inside = ViewportRect(data->vp);
    for (DWORD i = 0; i < dwCount; ++i)
    {
        RECT r = Intersect({lpRects[i].x1, lpRects[i].y1, lpRects[i].x2, lpRects[i].y2}, inside);
        if (dwFlags & D3DCLEAR_TARGET)
            D3dFill(threads, target, r, fill);
        if ((dwFlags & D3DCLEAR_ZBUFFER) && z != nullptr)
            D3dFill(threads, *z, r, 0xFFFF);
    }
    return D3D_OK;
}

} // namespace

HRESULT IDirect3DViewport2::Clear(DWORD dwCount, const D3DRECT* lpRects, DWORD dwFlags)
{
    const HRESULT hr = ClearViewport(data, dwCount, lpRects, dwFlags);
    if (gboCallLog) [[unlikely]]
    {
        D3dLoggedCall& c = Logged(D3dCall::Clear, hr);
        c.what = dwFlags;
        if (lpRects != nullptr)
            c.rects.assign(lpRects, lpRects + dwCount);
    }
    return hr;
}

// The handle is stored without a check and resolved only when Clear runs.
HRESULT IDirect3DViewport2::SetBackground(D3DMATERIALHANDLE hMat)
{
    data->background = hMat;
    return D3D_OK;
}

// lpValid reports any non-zero handle as valid, even one whose material has been released.
HRESULT IDirect3DViewport2::GetBackground(D3DMATERIALHANDLE* lphMat, BOOL* lpValid)
{
    if (lphMat == nullptr)
        return DDERR_INVALIDPARAMS;
    *lphMat = data->background;
    if (lpValid != nullptr)
        *lpValid = data->background != 0;
    return D3D_OK;
}

// Materials.

ULONG IDirect3DMaterial2::AddRef()
{
    return ++data->refs;
}

ULONG IDirect3DMaterial2::Release()
{
    ULONG refs = --data->refs;
    if (refs == 0)
    {
        // Emptying the slot makes the handle resolve to null, and AddHandle may give it to a new
        // material.
        gMaterials[data->handle - 1] = nullptr;
        delete data;
        --gnLive;
    }
    return refs;
}

HRESULT IDirect3DMaterial2::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return DDERR_INVALIDPARAMS;
    *ppv = nullptr;
    if (!IsEqualGUID(riid, IID_IDirect3DMaterial) && !IsEqualGUID(riid, IID_IDirect3DMaterial2))
        return E_NOINTERFACE;
    AddRef();
    *ppv = this;
    return D3D_OK;
}

HRESULT IDirect3DMaterial2::SetMaterial(const D3DMATERIAL* lpMat)
{
    if (lpMat == nullptr)
        return DDERR_INVALIDPARAMS;
    data->material = *lpMat;
    return D3D_OK;
}

HRESULT IDirect3DMaterial2::GetMaterial(D3DMATERIAL* lpMat)
{
    if (lpMat == nullptr)
        return DDERR_INVALIDPARAMS;
    *lpMat = data->material;
    return D3D_OK;
}

// Returns the same handle whatever the device; the device is only checked for null.
HRESULT IDirect3DMaterial2::GetHandle(IDirect3DDevice2* lpDevice, D3DMATERIALHANDLE* lpHandle)
{
    if (lpDevice == nullptr || lpHandle == nullptr)
        return DDERR_INVALIDPARAMS;
    *lpHandle = data->handle;
    return D3D_OK;
}

// Textures.

ULONG IDirect3DTexture2::AddRef()
{
    return ++data->refs;
}

// Recorded drawing is finished before the image is freed. The surface pointer is copied out before
// the delete, and its reference is given back afterwards.
ULONG IDirect3DTexture2::Release()
{
    ULONG refs = --data->refs;
    if (refs == 0)
    {
        D3dFinishDrawing(); // recorded drawing reads its texels
        gTextures[data->handle - 1] = nullptr;
        IDirectDrawSurface* surface = data->surface;
        delete data;
        --gnLive;
        surface->Release();
    }
    return refs;
}

HRESULT IDirect3DTexture2::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return DDERR_INVALIDPARAMS;
    *ppv = nullptr;
    if (!IsEqualGUID(riid, IID_IDirect3DTexture) && !IsEqualGUID(riid, IID_IDirect3DTexture2))
        return E_NOINTERFACE;
    AddRef();
    *ppv = this;
    return D3D_OK;
}

HRESULT IDirect3DTexture2::GetHandle(IDirect3DDevice2* lpDevice, D3DTEXTUREHANDLE* lpHandle)
{
    if (lpDevice == nullptr || lpHandle == nullptr)
        return DDERR_INVALIDPARAMS;
    *lpHandle = data->handle;
    return D3D_OK;
}

// Needs matching size, bytes per pixel and format flags, otherwise it returns
// D3DERR_TEXTURE_LOAD_FAILED. It copies the rows, the colour key and the palette. Loading a
// texture from itself copies nothing but still forces a fresh decode.
HRESULT IDirect3DTexture2::Load(IDirect3DTexture2* lpSource)
{
    if (lpSource == nullptr)
        return DDERR_INVALIDPARAMS;
    DdSurfaceData& to = *DdData(data->surface);
    const DdSurfaceData& from = *DdData(lpSource->data->surface);
    if (to.width != from.width || to.height != from.height ||
        to.bytesPerPixel != from.bytesPerPixel || to.format.dwFlags != from.format.dwFlags)
        return D3DERR_TEXTURE_LOAD_FAILED;
    // Recorded drawing is finished before the destination's bytes are overwritten.
    D3dFinishDrawing();
    if (&to != &from)
    {
        const size_t rowBytes = static_cast<size_t>(to.width) * to.bytesPerPixel;
        for (DWORD y = 0; y < to.height; ++y)
            std::memcpy(DdRow(to, y), DdRow(from, y), rowBytes);
        to.hasColorKey = from.hasColorKey;
        to.colorKey = from.colorKey;
        DdTouch(to);
        if (from.palette != nullptr)
            data->surface->SetPalette(from.palette);
    }
    // Forces Refresh to decode on the next draw, even when the surface and palette stamps look
    // unchanged.
    data->decodedScene = 0;
    return D3D_OK;
}

// A null pointer or a count of 0 or less empties the list, so the built-in formats come back.
void D3dSetTextureFormatsForTests(const DDPIXELFORMAT* pFormats, int nCount)
{
    gTestFormats.assign(pFormats, pFormats + (pFormats != nullptr && nCount > 0 ? nCount : 0));
}

// Earlier entries are dropped when logging starts. D3dStopCallLog keeps them for D3dCallLog to
// read.
void D3dStartCallLog(void)
{
    gCallLog.clear();
    gboCallLog = true;
}

void D3dStopCallLog(void)
{
    gboCallLog = false;
}

const std::vector<D3dLoggedCall>& D3dCallLog(void)
{
    return gCallLog;
}

// Returns the surface without adding a reference, or null for an unknown handle.
IDirectDrawSurface* D3dTextureSurface(D3DTEXTUREHANDLE handle)
{
    const D3dTexture* t = FromHandle(gTextures, handle);
    return t != nullptr ? t->surface : nullptr;
}

// A negative count is taken as 0, which turns injection off.
void D3dFailDrawsForTests(HRESULT hr, int nCount)
{
    gFailedDrawResult = hr;
    gnFailedDraws = nCount > 0 ? nCount : 0;
}
