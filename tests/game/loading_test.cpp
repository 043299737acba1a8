// Stage loading: the stage's path from the game data and the command line, and the cars'.
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/pc/3d/c3d.h"
#include "engine/pc/core/cmd_line.h"
#include "game/data/gamedata.h"
#include "game/race/gmhndlr.h"
#include "game/race/loading.h"
#include "game/race/netplay.h"
#include "game/race/startup.h"
#include "game/race/superspecial.h"
#include "game/vehicle/carmodel.h"
#include "tests/game/race_fixture.h"

namespace
{
using LoadingTest = RaceTest;

// BuildTrackPath fills the path and returns 1 only when the path comes from the command line. A
// command-line word 0 or 11 is passed over, while 12 is taken as the path. Otherwise the game data
// decides. In these cases the selection byte's low four bits pick the country (0 NZ, 1 GR, 7 UK)
// and its high four bits plus one pick the stage, so 0x61 gives GR\7\GR7.
TEST_F(LoadingTest, TheStagePathFollowsTheFirstRuleThatApplies)
{
    struct Case
    {
        const char* what;
        const char* pszCommandLine; // nullptr: none
        bool boPodium, boSchool;
        int nGameType, nSelection, nSchoolByte;
        const char* pszPath;
        // Matches the "GETTING IN HERE" log line checked below, which appears exactly when the
        // result is 1.
        int nResult;
        const char* pszLogged; // a line the log holds
        // One report is expected, in the captured output, for each case that yields an empty path:
        // a secret selection of 0x40, country 8 without game type 0x40, and a podium of country 9.
        bool boReport;
    };
    // With game type 0x40, the selection's high four bits pick one of four secret stages, so 0x28
    // gives RETSIL. The school byte 1 << 3 | 2 << 5 (0x48) gives the MEDIUM folder and TASK3.
    const Case cases[] = {
        {"a command-line path", "STAGES\\TEST\\TEST.c3d", true, true, 0x40, 0x23, 0,
         "STAGES\\TEST\\TEST.c3d", 1, "GETTING IN HERE !!!!!!!!!!!!!!!!!!!!!!!!!!!", false},
        {"number word 0 is no path", "0", false, false, 0, 0x20, 0, "NZ\\3\\NZ3", 0, nullptr,
         false},
        {"number word 11 is no path", "11 x", false, false, 0, 0x20, 0, "NZ\\3\\NZ3", 0, nullptr,
         false},
        {"number word 12 is a path", "12", false, false, 0, 0x20, 0, "12", 1, nullptr, false},
        {"the podium", nullptr, true, true, 0x40, 0x30, 0, "NZ\\8\\NZ8", 0,
         "\nPodium filename : NZ\\8\\NZ8\n", false},
        {"the podium in the UK", nullptr, true, false, 0, 0x07, 0, "UK\\8\\UK8", 0, nullptr, false},
        {"the school, level 1 task 3", nullptr, false, true, 0x40, 0x30, 1 << 3 | 2 << 5,
         "RALLSCHL\\TRACKS\\MEDIUM\\TASK3\\TASK3", 0, nullptr, false},
        {"secret stage 0", nullptr, false, false, 0x40, 0x08, 0, "SECRET\\DANGER\\DANGER", 0,
         nullptr, false},
        {"secret stage 1", nullptr, false, false, 0x40, 0x18, 0, "SECRET\\MILEHIGH\\MILEHIGH", 0,
         nullptr, false},
        {"secret stage 2", nullptr, false, false, 0x40, 0x28, 0, "SECRET\\RETSIL\\RETSIL", 0,
         nullptr, false},
        {"secret stage 3", nullptr, false, false, 0x40, 0x38, 0, "SECRET\\TROUT\\TROUT", 0, nullptr,
         false},
        {"a secret selection of 64", nullptr, false, false, 0x40, 0x40, 0, "", 0, nullptr, true},
        {"New Zealand stage 3", nullptr, false, false, 0, 0x20, 0, "NZ\\3\\NZ3", 0, nullptr, false},
        {"Greece stage 7", nullptr, false, false, 0, 0x61, 0, "GR\\7\\GR7", 0, nullptr, false},
        {"country 8 outside the secret stages", nullptr, false, false, 0, 0x18, 0, "", 0, nullptr,
         true},
        {"the podium of country 9", nullptr, true, false, 0, 0x09, 0, "", 0, nullptr, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Runs before each case with its output captured and dropped. The cases without a command
        // line expect nothing left over from the one before, such as the first case's path.
        CaptureOutput([] { DkCallAllDestructors(); });
        if (c.pszCommandLine != nullptr)
            DkParseCommandLine(c.pszCommandLine);
        boThisIsPodiumStage = c.boPodium ? TRUE : FALSE;
        gboRaceSchool = c.boSchool ? TRUE : FALSE;
        gaRaceGameData[GD_GAME_TYPE] = static_cast<uint8_t>(c.nGameType);
        gaRaceGameData[GD_STAGE_SELECTION] = static_cast<uint8_t>(c.nSelection);
        gaRaceGameData[GD_SCHOOL_SELECTION] = static_cast<uint8_t>(c.nSchoolByte);
        char path[STAGE_PATH_LENGTH];
        // Fills the buffer with 'x' so that a path the call leaves unwritten or unterminated fails
        // the string check. The empty-path cases therefore show that the call writes the
        // terminator itself.
        std::memset(path, 'x', sizeof path);
        // Drains earlier lines so that the log read afterwards holds only this call's lines.
        TakeLog();
        // Starts at -1, which is neither expected result, so a call that never runs fails.
        int nResult = -1;
        const std::string out = CaptureOutput([&] { nResult = BuildTrackPath(path); });
        const std::string log = TakeLog();
        EXPECT_STREQ(path, c.pszPath);
        EXPECT_EQ(nResult, c.nResult);
        if (c.pszLogged != nullptr)
        {
            EXPECT_NE(log.find(c.pszLogged), std::string::npos) << log;
        }
        EXPECT_EQ(log.find("GETTING IN HERE") != std::string::npos, c.nResult == 1) << log;
        // Every case without a report still has to produce none, so a wrong report on a good path
        // is caught as well.
        EXPECT_EQ(CountReports(out), c.boReport ? 1 : 0) << out;
    }
}

// The wheels' effects run where the device draws 3D bitmaps, unless the secret mode's option
// (byte 38 bit 1) is set; the weather and sky option (byte 8 bit 6) has no say in it.
TEST_F(LoadingTest, TheEffectsFollowThe3DBitmapsAndTheSecretModeAlone)
{
    struct Case
    {
        bool bo3DBitmaps, boSecretMode, boWeather;
        bool boEffects;
    } const cases[] = {
        {true, false, true, true},  {true, false, false, true},  {true, true, true, false},
        {true, true, false, false}, {false, false, true, false}, {false, false, false, false},
        {false, true, true, false}, {false, true, false, false},
    };
    // Each case has to log exactly one of these two lines. The off line's extra text, "Or its a
    // secret mode", is checked on its own below.
    constexpr const char* kOff = "No 3D Hardware or does not support 3D Bitmaps so No effects";
    constexpr const char* kOn = "Have 3D Hardware which can do 3D Bitmaps so doing effects";
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "3D bitmaps " << c.bo3DBitmaps << ", byte 38 bit 1 "
                                          << c.boSecretMode << ", byte 8 bit 6 " << c.boWeather);
        DkSetUse3DBitmaps(c.bo3DBitmaps ? 1 : 0);
        gaRaceGameData[38] = c.boSecretMode ? 0x02 : 0x00;
        gaRaceGameData[GD_GRAPHICS_OPTIONS] = c.boWeather ? 0x40 : 0x00;
        // Starts from the opposite of the expected value, so the check that follows proves
        // Loading_ChooseEffects writes the global as well as returning it.
        gboDoEffects = !c.boEffects;
        TakeLog();
        EXPECT_EQ(Loading_ChooseEffects() != FALSE, c.boEffects);
        EXPECT_EQ(gboDoEffects != FALSE, c.boEffects);
        const std::string log = TakeLog();
        EXPECT_EQ(log.find(kOn) != std::string::npos, c.boEffects) << log;
        EXPECT_EQ(log.find(kOff) != std::string::npos, !c.boEffects) << log;
        EXPECT_EQ(log.find("Or its a secret mode") != std::string::npos, !c.boEffects) << log;
    }
    // Leaves bitmaps and effects off for the tests that run after this one.
    DkSetUse3DBitmaps(0);
    gboDoEffects = FALSE;
}

// BuildCarObjectPath returns the car type read from the player's car byte and writes the car's
// folder and file name. In every case the type is the byte's low four bits, so 0x1C gives 12 and
// the M4R files.
TEST_F(LoadingTest, ACarPathTakesThePlayersCarType)
{
    struct Case
    {
        int nPlayer, nCarByte;
        const char *pszFolder, *pszName;
        int nType;
    };
    const Case cases[] = {
        {0, 0x00, "OBJECTS\\CARS\\ORI", "ORIDAY", 0},
        {1, 0x1C, "OBJECTS\\CARS\\M4R", "M4RDAY", 12},
        {0, 0x0D, "OBJECTS\\CARS\\ALC", "ALCDAY", 13},
        // A type the table does not hold takes the first car's files.
        {1, 0x0F, "OBJECTS\\CARS\\ORI", "ORIDAY", 15},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.nCarByte);
        // Clears the whole buffer so that the only byte set is the one under test.
        gaRaceGameData.fill(0);
        // Each player's block is 156 bytes starting at byte 44, so player 1's car byte lies at 200
        // + PI_CAR_TYPE.
        gaRaceGameData[44 + 156 * c.nPlayer + PI_CAR_TYPE] = static_cast<uint8_t>(c.nCarByte);
        char folder[STAGE_PATH_LENGTH];
        char name[STAGE_PATH_LENGTH];
        EXPECT_EQ(BuildCarObjectPath(c.nPlayer, folder, name), c.nType);
        EXPECT_STREQ(folder, c.pszFolder);
        EXPECT_STREQ(name, c.pszName);
    }
}

// Startup_CountCars returns the number of cars to load and sets the mechanical car count and the
// medium-detail flag. A podium loads 3 cars with one mechanical. A super special loads 3, 2 or 1
// cars for modes 0, 1 and 2, but two players on one screen in mode 2 load 2. A car resolution of 0
// forces medium detail, and 2 forbids it even on a two-player podium.
TEST_F(LoadingTest, TheCarsAndTheirDetailFollowTheGame)
{
    struct Case
    {
        const char* what;
        bool boSchool, boNetwork, boPodium, boSuperSpecial;
        // nGameType goes to gnRaceGameType, while nMode goes to the game data's game-type byte.
        // The super special cases vary the byte and the others vary gnRaceGameType.
        int nGameType, nMode, nPlayers, nResolution;
        int nToLoad, nMech, nMedium;
        // Lines the log has to hold; an empty list checks only the counts.
        std::vector<std::string> logged;
    };
    const Case cases[] = {
        {"school", true, false, false, false, 0, 0, 1, 1, 1, 1, 0, {"gboMediumDetailCar : 0"}},
        {"network", false, true, false, false, 0, 1, 1, 1, 1, 1, 0, {}},
        {"podium",
         false,
         false,
         true,
         false,
         0,
         1,
         1,
         1,
         3,
         1,
         1,
         {"Using Medium detail car as :", "boThisIsPodiumStage is TRUE",
          "gpGame_Data->Options.Graphics.uCarResolution has value 1",
          "gpGame_Data->Options.Graphics.uObjectPriority has value 3"}},
        {"super special, mode 0", false, false, false, true, 0, 0, 1, 1, 3, 2, 0, {}},
        {"super special, mode 1", false, false, false, true, 0, 1, 1, 1, 2, 2, 0, {}},
        {"super special, mode 2", false, false, false, true, 0, 2, 1, 1, 1, 1, 0, {}},
        {"super special, mode 2 on one screen",
         false,
         false,
         false,
         true,
         1,
         2,
         2,
         1,
         2,
         2,
         1,
         {"IsTwoPlayerGame() is TRUE"}},
        {"one player", false, false, false, false, 0, 1, 1, 1, 1, 1, 0, {"nNumCarsToLoad 1"}},
        {"two on one screen", false, false, false, false, 3, 1, 2, 1, 2, 2, 1, {}},
        {"taking turns doubles", false, false, false, false, 2, 1, 1, 1, 2, 1, 0, {}},
        {"low resolution is medium",
         false,
         false,
         false,
         false,
         0,
         1,
         1,
         0,
         1,
         1,
         1,
         {"Forcing no med. res as Car Resolution Low", "uCarResolution : 0"}},
        {"high resolution never",
         false,
         false,
         true,
         false,
         1,
         1,
         2,
         2,
         3,
         1,
         0,
         {"Forcing no med. res as Car Resolution High", "gboMediumDetailCar : 0"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        gboRaceSchool = c.boSchool ? TRUE : FALSE;
        gboNetworkGame = c.boNetwork ? TRUE : FALSE;
        boThisIsPodiumStage = c.boPodium ? TRUE : FALSE;
        SuperSpecial_SetForTests(c.boSuperSpecial ? TRUE : FALSE);
        gnRaceGameType = c.nGameType;
        gNumberOfPlayers = c.nPlayers;
        gaRaceGameData[GD_GAME_TYPE] = static_cast<uint8_t>(c.nMode);
        gaRaceGameData[GD_CAR_RESOLUTION] = static_cast<uint8_t>(c.nResolution);
        // Held at 3 in every case; the podium case's log reports that value.
        gaRaceGameData[GD_OBJECT_PRIORITY] = 3;
        TakeLog();
        EXPECT_EQ(Startup_CountCars(), c.nToLoad);
        const std::string log = TakeLog();
        EXPECT_EQ(gnNumMechCars, c.nMech);
        EXPECT_EQ(gboMediumDetailCar, c.nMedium);
        for (const std::string& line : c.logged)
            EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
        // The medium-detail log line must appear exactly when the flag ends at 1, whatever else
        // each case lists.
        EXPECT_EQ(log.find("Using Medium detail car as :") != std::string::npos, c.nMedium == 1);
    }
    // Resets the globals this test changed, so the tests after it start with one player on a plain
    // stage.
    gboNetworkGame = FALSE;
    gNumberOfPlayers = 1;
    gnNumMechCars = 0;
    gboMediumDetailCar = 0;
    SuperSpecial_SetForTests(FALSE);
}
} // namespace
