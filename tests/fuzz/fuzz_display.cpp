#include "tests/fuzz/fuzz_display.h"

#include <cstdio>
#include <cstdlib>

#include "engine/common/destruct.h"
#include "engine/common/dk_heap.h"
#include "engine/pc/3d/3dinit.h"
#include "engine/pc/3d/dk_3dcap.h"
#include "engine/pc/core/dk_file.h"
#include "engine/pc/core/main.h"
#include "engine/pc/display/2dinit.h"
#include "engine/pc/display/dk_dvice.h"
#include "engine/pc/display/dk_surf.h"
#include "platform/d3d/d3d.h"
#include "platform/ddraw/ddraw.h"
#include "platform/win/win.h"
#include "tests/fuzz/fuzz_support.h"

namespace fuzz
{
bool OpenDisplay(int bits, bool with3D)
{
    Root();
    // The window comes before any display, as the game makes it before its phases: its destroy
    // callback lies below the display's mark, so each display's teardown leaves it be.
    static const bool window = InitGameWindow(nullptr, &ghWnd, "Fuzz", DefWindowProcA);
    if (!window)
        return false;
    static const D3DDEVICEDESC card = D3dHardwareDescription();
    DkForgetDisplayCapabilities();
    DkClear3DCapabilities();
    D3dSetHardwareDescriptionForTests(&card);
    const DdMode modes[] = {{320, 240, static_cast<DWORD>(bits)}};
    DdSetModesForTests(modes, 1, 0x7E0);
    D3dSetTextureFormatsForTests(nullptr, 0);
    DkSetHardwareType(0);
    DkSetDisplayDevice(0);
    DkMarkDirectDrawForRelease();
    // The display's own heaps, unless the caller's are up already.
    if (DkHeapGetBase() == nullptr)
    {
        DkTempHeapInit(1024 * 1024);
        DkHeapInit(6 * 1024 * 1024);
    }
    if (!DkInitialiseDisplay(nullptr, 0, "c:\\none.pal", bits == 8 ? DKID_8BIT : DKID_16BIT,
                             DKLF_AS_GIVEN))
        return false;
    const int nMade = SurfaceBits(&d2d->BackSurface);
    if (nMade != bits)
    {
        std::fprintf(stderr, "fuzz: a %d-bit display was asked for and a %d-bit one made\n", bits,
                     nMade);
        std::abort();
    }
    if (with3D)
        DkInit3D();
    return true;
}

void CloseDisplay()
{
    DkResetAllHeaps();
    // Whatever an input made and did not give back would pile up over a run.
    if (DdLiveObjects() != 0)
    {
        std::fprintf(stderr, "fuzz: %d DirectDraw objects outlive the display\n", DdLiveObjects());
        std::abort();
    }
}

int SurfaceBits(const DK_SURFACE* pSurface)
{
    if (pSurface == nullptr || pSurface->lpSurface == nullptr)
        return 0;
    DDPIXELFORMAT format{};
    format.dwSize = sizeof format;
    if (pSurface->lpSurface->GetPixelFormat(&format) != DD_OK)
        return 0;
    return static_cast<int>(format.dwRGBBitCount);
}
} // namespace fuzz
