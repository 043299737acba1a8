// What the tests of the tyres', crowd's and weather's sounds share: the data kit's waves under a
// disc root of the test's own, a mixer that renders only when asked, the car records cleared and
// heard from the car itself (every distance at full) in the view inside it, and the three
// modules back at their start. Listen renders the mix for a while.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/destruct.h"
#include "engine/pc/core/dk_file.h"
#include "engine/pc/sound/dk_qsnd.h"
#include "game/data/soundvol.h"
#include "game/effects/crowdsnd.h"
#include "game/effects/soundmix.h"
#include "game/effects/wchhhh.h"
#include "game/effects/weathsnd.h"
#include "game/race/cameras.h"
#include "game/race/gameflow.h"
#include "game/vehicle/carmodel.h"
#include "platform/qmix/qmix.h"
#include "tests/game/race_fixture.h"
#include "tools/datakit/ground_sound_writer.h"

class GroundSoundTest : public RaceTest
{
protected:
    static constexpr double kOutputRate = 22050;

    void SetUp() override
    {
        RaceTest::SetUp();
        Cameras_ResetForTests();
        SoundMix_ResetForTests();
        ResetModules();
        for (CarBody& body : gaCarBody)
            body = CarBody{};
        for (CarMechanics& mech : gaCarMechanics)
            mech = CarMechanics{};
        gNumberOfPlayers = 1;
        SoundMix_SetCarPercent(100);
        datakit::InstallSummary summary;
        datakit::WriteGroundSounds(summary, env.Path("disc/game"));
        DkSetCDPath((env.Path("disc/game") + "/").c_str());
        QmixUseLoopbackForTests(TRUE);
        nSoundMark = gnNumDestructors;
        output = CaptureOutput([] { DkInitQSound(); });
        ASSERT_TRUE(DkIsQSoundInitialised()) << output;
        Cameras_SetMode(0, CAMERA_TYPE_IN_CAR, FALSE);
        DkIdentityMatrix(&gaPlayerView[0].View.View);
        gaCarBody[0].OrientRow0 = {0, 0, DK_FIXED_ONE};
        SoundMix_UpdateCarPan(0);
    }
    void TearDown() override
    {
        CaptureOutput([] { DkCallAllDestructors(); });
        QmixUseLoopbackForTests(FALSE);
        DkResetDataPathsForTests();
        SoundMix_SetCarPercent(0);
        ResetModules();
        SoundMix_ResetForTests();
        Cameras_ResetForTests();
        RaceTest::TearDown();
    }
    static void ResetModules()
    {
        SurfaceNoise_ResetForTests();
        WeatherNoise_ResetForTests();
        CrowdNoise_ResetForTests();
    }
    // The mixer closed and opened again, the modules back at their start.
    void Reopen()
    {
        CaptureOutput([this] { DkCallDestructors(nSoundMark); });
        ResetModules();
        CaptureOutput([] { DkInitQSound(); });
        ASSERT_TRUE(DkIsQSoundInitialised());
    }
    // The stage's surface file written beside its base path, which is returned.
    std::string WriteSurfaceFile(const std::vector<uint8_t>& surfaces)
    {
        WriteWholeFile(env.Path("ST1.srf"), std::string(surfaces.begin(), surfaces.end()));
        return env.Path("ST1.hpc");
    }
    // The mix rendered for a while, as mono frames.
    static std::vector<double> Listen(int nFrames)
    {
        std::vector<int16_t> out(static_cast<size_t>(2 * nFrames));
        QmixRenderForTests(DkGetQSoundSession(), out.data(), nFrames);
        std::vector<double> mono(static_cast<size_t>(nFrames));
        for (size_t i = 0; i < mono.size(); ++i)
            mono[i] = (out[2 * i] + out[2 * i + 1]) / 2.0;
        return mono;
    }

    int nSoundMark = 0;
    std::string output;
};
