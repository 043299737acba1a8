/*
 * Tests the Direct3D layer reached through a DirectDraw object, and the raster thread count. The
 * fixture creates DirectDraw, asks it for IDirect3D2, and after each test releases both and checks
 * that no objects are left live. Enumeration goes through a callback that copies each reported
 * device into a Seen record, so the tests can compare the HAL-like and ramp descriptions field by
 * field and see a cancel stop the walk. The hardware description test hook is reset to nullptr in
 * both SetUp and TearDown, so an override cannot reach another test. The thread-count tests
 * compare DEZOR_RASTER_THREADS handling with the process's CPU affinity, which one test narrows
 * and then restores.
 */
#include "platform/d3d/d3d.h"
#include "platform/d3d/d3d_internal.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>

#include <gtest/gtest.h>

#include "tests/support/test_env.h"

namespace
{

// One enumerated device, copied out of the callback's arguments so that the test does not rely on
// the pointers it was handed after EnumDevices returns.
struct Device
{
    GUID guid;
    std::string description;
    std::string name;
    D3DDEVICEDESC hw;
    D3DDEVICEDESC hel;
};

struct Seen
{
    std::vector<Device> devices;
    // When true, Collect cancels after the first device, so the count shows whether a cancel stops
    // the enumeration.
    bool cancelFirst = false;
};

// Enumeration callback whose context must be a Seen. It appends the device, then asks to go on or
// to stop as cancelFirst says.
HRESULT Collect(GUID* guid, LPSTR description, LPSTR name, D3DDEVICEDESC* hw, D3DDEVICEDESC* hel,
                LPVOID context)
{
    auto* seen = static_cast<Seen*>(context);
    seen->devices.push_back({*guid, description, name, *hw, *hel});
    return seen->cancelFirst ? DDENUMRET_CANCEL : DDENUMRET_OK;
}

// True when every byte equals a value-initialised description. Used to check that the side a
// device does not report (hardware or emulation) is left all zero.
bool IsZero(const D3DDEVICEDESC& d)
{
    const D3DDEVICEDESC zero{};
    return std::memcmp(&d, &zero, sizeof d) == 0;
}

class D3dTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Cleared before the objects are made, so an override left by a test that stopped early
        // cannot change this test's descriptions.
        D3dSetHardwareDescriptionForTests(nullptr);
        ASSERT_EQ(DirectDrawCreate(nullptr, &dd_, nullptr), DD_OK);
        // The fixture holds one reference on each interface, and TearDown releases each once.
        ASSERT_EQ(dd_->QueryInterface(IID_IDirect3D2, reinterpret_cast<void**>(&d3d_)), DD_OK);
        ASSERT_NE(d3d_, nullptr);
    }

    void TearDown() override
    {
        D3dSetHardwareDescriptionForTests(nullptr);
        // The 3D object holds the DirectDraw object: releasing either first leaves nothing.
        dd_->Release();
        d3d_->Release();
        EXPECT_EQ(DdLiveObjects(), 0);
    }

    IDirectDraw2* dd_ = nullptr;
    IDirect3D2* d3d_ = nullptr;
};

TEST_F(D3dTest, QueryInterfaceAnswersBothNamesAndRefusesOthers)
{
    IDirect3D2* same = nullptr;
    // Asking the 3D object for IDirect3D gives the same pointer with a reference added; Release
    // returning 1 shows only the fixture's reference is left.
    ASSERT_EQ(d3d_->QueryInterface(IID_IDirect3D, reinterpret_cast<void**>(&same)), D3D_OK);
    EXPECT_EQ(same, d3d_);
    EXPECT_EQ(same->Release(), 1u);
    // Starts non-null so the test can see that a refusal clears the out pointer rather than
    // leaving it alone.
    void* other = reinterpret_cast<void*>(1);
    EXPECT_EQ(d3d_->QueryInterface(IID_IDirectDraw2, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);

    IDirect3D* first = nullptr;
    ASSERT_EQ(dd_->QueryInterface(IID_IDirect3D, reinterpret_cast<void**>(&first)), DD_OK);
    ASSERT_NE(first, nullptr);
    first->Release();
}

TEST_F(D3dTest, EnumeratesTheRampDeviceThenTheHardwareLikeDevice)
{
    Seen seen;
    ASSERT_EQ(d3d_->EnumDevices(Collect, &seen), D3D_OK);
    ASSERT_EQ(seen.devices.size(), 2u);

    // The order is part of the contract: the ramp device comes first and the HAL-like device
    // second.
    const Device& hal = seen.devices[1];
    EXPECT_TRUE(IsEqualGUID(hal.guid, IID_IDirect3DHALDevice));
    EXPECT_EQ(hal.description, "Dezor software rasteriser");
    EXPECT_EQ(hal.hw.dwSize, sizeof(D3DDEVICEDESC));
    EXPECT_EQ(hal.hw.dcmColorModel, DWORD(D3DCOLOR_RGB));
    EXPECT_EQ(hal.hw.dwDevCaps, D3DDEVCAPS_TEXTURESYSTEMMEMORY | D3DDEVCAPS_TEXTUREVIDEOMEMORY |
                                    D3DDEVCAPS_DRAWPRIMTLVERTEX);
    EXPECT_EQ(hal.hw.dpcTriCaps.dwTextureFilterCaps,
              D3DPTFILTERCAPS_NEAREST | D3DPTFILTERCAPS_LINEAR);
    EXPECT_EQ(hal.hw.dpcTriCaps.dwTextureCaps,
              D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_TRANSPARENCY);
    EXPECT_EQ(hal.hw.dwDeviceZBufferBitDepth, DDBD_16);
    EXPECT_EQ(hal.hw.dwDeviceRenderBitDepth, DDBD_8 | DDBD_16);
    // The HAL-like device reports only hardware capabilities; the ramp device is the reverse, with
    // only an emulation description.
    EXPECT_TRUE(IsZero(hal.hel));

    const Device& ramp = seen.devices[0];
    EXPECT_TRUE(IsEqualGUID(ramp.guid, IID_IDirect3DRampDevice));
    EXPECT_FALSE(IsEqualGUID(ramp.guid, hal.guid));
    EXPECT_TRUE(IsZero(ramp.hw));
    EXPECT_EQ(ramp.hel.dcmColorModel, DWORD(D3DCOLOR_MONO));
    EXPECT_EQ(ramp.hel.dwDeviceZBufferBitDepth, DDBD_16);
    EXPECT_EQ(ramp.hel.dwDeviceRenderBitDepth, DDBD_8);

    Seen first;
    first.cancelFirst = true;
    // The return value is not checked here; only the device count shows that the cancel ended the
    // walk after one callback.
    d3d_->EnumDevices(Collect, &first);
    EXPECT_EQ(first.devices.size(), 1u);
}

TEST_F(D3dTest, TestHookReplacesTheHardwareDescription)
{
    // Differs from the default in its render depths (16 only, not 8 and 16), so the hook's effect
    // shows in both D3dHardwareDescription and the enumeration.
    D3DDEVICEDESC weak{};
    weak.dwSize = sizeof weak;
    weak.dcmColorModel = D3DCOLOR_RGB;
    weak.dwDeviceRenderBitDepth = DDBD_16;
    D3dSetHardwareDescriptionForTests(&weak);
    EXPECT_EQ(D3dHardwareDescription().dwDeviceRenderBitDepth, DDBD_16);
    Seen seen;
    d3d_->EnumDevices(Collect, &seen);
    ASSERT_EQ(seen.devices.size(), 2u);
    // The whole description is compared byte for byte, so EnumDevices hands out the override
    // exactly as set.
    EXPECT_EQ(std::memcmp(&seen.devices[1].hw, &weak, sizeof weak), 0);

    // Passing nullptr restores the built-in description.
    D3dSetHardwareDescriptionForTests(nullptr);
    EXPECT_EQ(D3dHardwareDescription().dwDeviceRenderBitDepth, DDBD_8 | DDBD_16);
}

// The processors the calling thread may run on, as the process started it.
static cpu_set_t Affinity()
{
    // Zeroed first, so that CPU_COUNT and CPU_ISSET give sensible results on the returned set even
    // if the call fails.
    cpu_set_t set;
    CPU_ZERO(&set);
    EXPECT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    return set;
}

// DEZOR_RASTER_THREADS is taken only as a whole number from 1 to 64; anything else gives one line
// on standard error for the value and the processors the program may run on, which are also what
// no value gives.
TEST(D3dRasterThreads, TheEnvironmentValueIsCheckedWhole)
{
    const SavedVariable saved("DEZOR_RASTER_THREADS");
    const cpu_set_t affinity = Affinity();
    // The expected default is the allowed processor count clamped into 1..64; for example, 96
    // allowed processors gives 64.
    const int cores = std::clamp(CPU_COUNT(&affinity), 1, 64);
    struct Case
    {
        const char* value;
        int threads; // 0: the cores, and a report
    };
    // Accepted values are plain decimal digits in range. Zero, 65, trailing text, an empty string,
    // a leading space or sign, and a number too large for any integer type are each refused with a
    // report.
    const Case cases[] = {
        {"1", 1},   {"4", 4}, {"64", 64}, {"0", 0},  {"65", 0}, {"lots", 0},
        {"12x", 0}, {"", 0},  {" 4", 0},  {"+4", 0}, {"-4", 0}, {"99999999999999999999", 0},
    };
    for (const Case& c : cases)
    {
        setenv("DEZOR_RASTER_THREADS", c.value, 1);
        // Capture covers both calls, so a second report for the same value would appear in err and
        // fail the comparison.
        testing::internal::CaptureStderr();
        const int threads = D3dRasterThreadsFromEnvironment();
        EXPECT_EQ(D3dRasterThreadsFromEnvironment(), threads) << "asked again, the same";
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(threads, c.threads != 0 ? c.threads : cores) << c.value;
        EXPECT_EQ(err, c.threads != 0 ? std::string()
                                      : "dezor: DEZOR_RASTER_THREADS=\"" + std::string(c.value) +
                                            "\" is not a number from 1 to 64; using " +
                                            std::to_string(cores) + "\n")
            << "the second call reports nothing more: " << c.value;
    }
    // With the variable unset the answer is the clamped processor count.
    unsetenv("DEZOR_RASTER_THREADS");
    EXPECT_EQ(D3dRasterThreadsFromEnvironment(), cores);
}

// A program confined to some of the machine's processors (taskset, a container's share) draws on
// as many threads as it has processors, not as many as the machine has.
TEST(D3dRasterThreads, NoValueGivesTheProcessorsTheProgramMayRunOn)
{
    const SavedVariable saved("DEZOR_RASTER_THREADS");
    unsetenv("DEZOR_RASTER_THREADS");
    const cpu_set_t all = Affinity();
    // The lowest processor index in the allowed set; the narrowed sets are built from it upward.
    int first = 0;
    while (!CPU_ISSET(first, &all))
        ++first;
    for (int n : {1, 2})
    {
        cpu_set_t some;
        CPU_ZERO(&some);
        // Takes the first n allowed processors in ascending order, so the narrowed set holds 1,
        // then 2, of those the process already had.
        for (int cpu = first, taken = 0; cpu < CPU_SETSIZE && taken < n; ++cpu)
            if (CPU_ISSET(cpu, &all))
            {
                CPU_SET(cpu, &some);
                ++taken;
            }
        // Pid 0 narrows the calling thread's affinity, which is what both functions below read.
        ASSERT_EQ(sched_setaffinity(0, sizeof some, &some), 0);
        EXPECT_EQ(D3dRasterThreadsFromEnvironment(), CPU_COUNT(&some));
        EXPECT_EQ(D3dProcessorsForThisProcess(), CPU_COUNT(&some));
    }
    // The full set is restored so the rest of the run sees every allowed processor again.
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(D3dRasterThreadsFromEnvironment(), std::clamp(CPU_COUNT(&all), 1, 64));
}

} // namespace
