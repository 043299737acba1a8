// The super special stage: which stages are one, the lane ghost each lane loads by difficulty
// and opponent car, and the two cars placed on their lanes.
#include "game/race/superspecial.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/pc/3d/dk_light.h"
#include "game/data/gamedata.h"
#include "game/effects/muddycar.h"
#include "game/race/cameras.h"
#include "game/race/gameflow.h"
#include "game/race/gmhndlr.h"
#include "game/race/loading.h"
#include "game/race/replay.h"
#include "game/race/trackcam.h"
#include "tests/game/car_fixture.h"
#include "tools/datakit/file_io.h"
#include "tools/datakit/trackcam_writer.h"

namespace
{
namespace fs = std::filesystem;

// The byte of the difficulty (bits 3-4) beside the language (bits 0-2).
constexpr int kDifficultyByte = GD_LANGUAGE;
constexpr char kStagePath[] = "NZ\\7\\NZ7";

class SuperSpecialTest : public CarTest
{
protected:
    void SetUp() override
    {
        CarTest::SetUp();
        SuperSpecial_ClearForTests();
        SuperSpecial_ResetForTests();
        std::snprintf(gszGameRoot, sizeof gszGameRoot, "%s", "c:\\game\\");
        gpreplSuperCPU = nullptr;
        output += CaptureOutput([] { Replay_Init(); });
    }
    void TearDown() override
    {
        output += CaptureOutput([] { Replay_Destructor(); });
        gpreplSuperCPU = nullptr;
        SuperSpecial_ResetForTests();
        SuperSpecial_SetForTests(FALSE);
        TrackCam_ResetForTests();
        gnNumMechCars = 0;
        boThisIsPodiumStage = FALSE;
        gszGameRoot[0] = '\0';
        CarTest::TearDown();
    }

    // A replay file of one unplayed scene whose frames a scene tell it apart.
    static std::vector<uint8_t> GhostBytes(int nFrames)
    {
        const size_t uSize = REPLAY_HEADER_SIZE + REPLAY_GAME_STATESAVE_SIZE + 4 * nFrames + 2;
        std::vector<uint8_t> bytes(uSize, 0);
        bytes[REPLAY_CAR] = 1;
        bytes[REPLAY_SCENES] = 1;
        bytes[REPLAY_FRAMES] = static_cast<uint8_t>(nFrames);
        return bytes;
    }
    // The stage's ghost "NZ7<lane><1><letter>.SSR" under the game root, told apart by its
    // frames a scene.
    void WriteGhost(char cLane, char cLetter, int nFrames)
    {
        const std::string name = std::string("NZ7") + cLane + '1' + cLetter + ".SSR";
        const fs::path folder = fs::path(env.DriveC()) / "game" / "NZ" / "7";
        fs::create_directories(folder);
        datakit::WriteFileAtomically(folder / name, GhostBytes(nFrames));
    }
    // All six ghosts: L then R, N, I, E, with 1 to 6 frames a scene.
    void WriteAllGhosts()
    {
        int nFrames = 1;
        for (char cLane : {'L', 'R'})
            for (char cLetter : {'N', 'I', 'E'})
                WriteGhost(cLane, cLetter, nFrames++);
    }
    static int FramesOf(const ReplayHeader* r)
    {
        return r == nullptr ? 0 : Replay_GetHalf(r, REPLAY_FRAMES);
    }
    // The lane ghost's load with the log it wrote; the replay slots emptied first.
    std::string Load(int nLane)
    {
        output += CaptureOutput(
            []
            {
                Replay_Destructor();
                Replay_Init();
            });
        TakeLog();
        last = CaptureOutput([&] { SuperSpecial_LoadReplay(kStagePath, nLane); });
        output += last;
        return TakeLog();
    }
    static void SetDifficulty(int nDifficulty)
    {
        // Language 2 in the low bits: only bits 3-4 count.
        gaTestGameData[kDifficultyByte] = static_cast<uint8_t>(2 | nDifficulty << 3);
    }
};

// --- Which stages are super special stages

TEST_F(SuperSpecialTest, ASecretStageIsOneUnlessItsNibbleIsTwoAnyOtherByTheSpecialCarOrStageSix)
{
    struct Case
    {
        uint8_t uGameType; // bit 5 special car, bit 6 secret; bits 0-1 the mode
        int nStage;        // the stage nibble
        BOOL boExpected;
    };
    const Case cases[] = {
        {0x40, 0, TRUE},  {0x40, 1, TRUE},   {0x40, 2, FALSE}, {0x40, 3, TRUE},  {0x60, 2, FALSE},
        {0x40, 6, TRUE},  {0x00, 0, FALSE},  {0x00, 2, FALSE}, {0x00, 5, FALSE}, {0x00, 6, TRUE},
        {0x00, 7, FALSE}, {0x00, 15, FALSE}, {0x20, 0, TRUE},  {0x20, 2, TRUE},  {0x03, 6, TRUE},
        {0x03, 1, FALSE}, {0x22, 4, TRUE},   {0x9F, 0, FALSE},
    };
    for (const Case& c : cases)
    {
        gaTestGameData[GD_GAME_TYPE] = c.uGameType;
        // The country in the low nibble does not count.
        gaTestGameData[GD_STAGE_SELECTION] = static_cast<uint8_t>(c.nStage << 4 | 5);
        EXPECT_EQ(IsSuperSpecialStage(), c.boExpected)
            << "game type " << int(c.uGameType) << " stage " << c.nStage;
    }
}

TEST_F(SuperSpecialTest, TheTestHookForcesTheAnswerUntilCleared)
{
    gaTestGameData[GD_STAGE_SELECTION] = 6 << 4;
    SuperSpecial_SetForTests(FALSE);
    EXPECT_FALSE(IsSuperSpecialStage());
    gaTestGameData[GD_STAGE_SELECTION] = 0;
    SuperSpecial_SetForTests(TRUE);
    EXPECT_TRUE(IsSuperSpecialStage());
    SuperSpecial_ClearForTests();
    EXPECT_FALSE(IsSuperSpecialStage());
}

TEST_F(SuperSpecialTest, TheLaneKeysAreOneThreeFiveAndSeven)
{
    const BOOL expected[] = {FALSE, TRUE, FALSE, TRUE, FALSE, TRUE, FALSE, TRUE, FALSE};
    for (int n = 0; n <= 8; ++n)
        EXPECT_EQ(SuperSpecial_IsLaneKey(n), expected[n]) << n;
}

// --- The lane ghosts

// The letter by difficulty (rows) and the opponent's car type (columns 0 to 13): car types 1,
// 2, 5, 7 and 11 race a grade easier at difficulties 1 and 2. The two-bit difficulty's value 3
// has no grade of its own and takes the hardest.
constexpr const char* kLetters[4] = {
    "NNNNNNNNNNNNNN",
    "INNIININIIINII",
    "EIIEEIEIEEEIEE",
    "EEEEEEEEEEEEEE",
};

TEST_F(SuperSpecialTest, EachLaneLoadsTheGhostOfItsSideDifficultyAndOpponentCar)
{
    WriteAllGhosts();
    for (int nLane = 0; nLane < 2; ++nLane)
        for (int nDifficulty = 0; nDifficulty < 4; ++nDifficulty)
            for (int nCarType = 0; nCarType < 14; ++nCarType)
            {
                SetDifficulty(nDifficulty);
                // The opponent is the other lane's car; the gearbox bit does not count.
                gaTestGameData[PlayerByte(1 - nLane, PI_CAR_TYPE)] =
                    static_cast<uint8_t>(0x10 | nCarType);
                gaTestGameData[PlayerByte(nLane, PI_CAR_TYPE)] = 0x0C;
                gpreplSuperCPU = nullptr;
                const std::string log = Load(nLane);
                const char cSide = nLane == 0 ? 'L' : 'R';
                const char cLetter = kLetters[nDifficulty][nCarType];
                const std::string path =
                    std::string("c:\\game\\NZ\\7\\NZ7") + cSide + '1' + cLetter + ".SSR";
                SCOPED_TRACE(path);
                EXPECT_NE(log.find("Loaded replay data (" + path + ") for super special stage..."),
                          std::string::npos)
                    << log;
                // Which of the six files: L then R, each N, I, E.
                const int nFrames =
                    (nLane == 0 ? 1 : 4) + static_cast<int>(std::string("NIE").find(cLetter));
                ReplayHeader* r = SuperSpecial_GetLaneReplay(nLane);
                EXPECT_EQ(FramesOf(r), nFrames);
                EXPECT_EQ(SuperSpecial_GetLaneSide(nLane), nLane);
                // The first lane's ghost drives the computer's car.
                EXPECT_EQ(gpreplSuperCPU, nLane == 0 ? r : nullptr);
            }
}

TEST_F(SuperSpecialTest, AMissingGhostIsLoggedAndTheStageRunsWithoutTheOpponent)
{
    WriteGhost('L', 'N', 1);
    gaTestGameData[PlayerByte(1, PI_CAR_TYPE)] = 0;
    SetDifficulty(0);
    Load(0);
    ASSERT_NE(gpreplSuperCPU, nullptr) << output;

    // The same stage again at difficulty 2: the hard ghost is missing, and the one loaded before
    // is not kept as the opponent.
    SetDifficulty(2);
    const std::string log = Load(0);
    EXPECT_NE(log.find("Could not load replay data (c:\\game\\NZ\\7\\NZ7L1E.SSR) for super "
                       "special stage..."),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("Loaded replay data"), std::string::npos) << log;
    EXPECT_EQ(gpreplSuperCPU, nullptr);
    EXPECT_EQ(SuperSpecial_GetLaneReplay(0), nullptr);
}

TEST_F(SuperSpecialTest, InGameModeTwoTheSideIsDrawnAtRandomAndNoGhostLoads)
{
    WriteAllGhosts();
    gaTestGameData[GD_GAME_TYPE] = 2;
    bool aboSeen[2] = {false, false};
    DkSRand(1);
    for (int nDraw = 0; nDraw < 16; ++nDraw)
        for (int nLane = 0; nLane < 2; ++nLane)
        {
            const std::string log = Load(nLane);
            EXPECT_EQ(log.find("replay data"), std::string::npos) << log;
            EXPECT_EQ(gpreplSuperCPU, nullptr);
            EXPECT_EQ(SuperSpecial_GetLaneReplay(nLane), nullptr);
            const int nSide = SuperSpecial_GetLaneSide(nLane);
            ASSERT_TRUE(nSide == SUPERSPECIAL_LEFT || nSide == SUPERSPECIAL_RIGHT);
            aboSeen[nSide] = true;
        }
    EXPECT_TRUE(aboSeen[0] && aboSeen[1]);
}

// --- Placing the cars

class SuperSpecialPlacingTest : public SuperSpecialTest
{
protected:
    void SetUp() override
    {
        SuperSpecialTest::SetUp();
        StandOn("flat-tarmac");
        // The left lane's start first, the right lane's second, facing different ways.
        datakit::StartSet set;
        set[0] = {-2.25, 0.5, 22.0, {0, 100, 0}};
        set[1] = {2.25, 0.5, 30.0, {0, 300, 0}};
        const fs::path file = fs::path(env.DriveC()) / "stage.csp";
        datakit::WriteFileAtomically(file, datakit::FormatStartPositions({set}));
        output += CaptureOutput([] { TrackCam_LoadStartPositions("c:\\stage.csp"); });
        LoadCar(0, 3);
        LoadCar(1, 8);
        gnNumMechCars = 2;
        gboDoInterior = FALSE;
        for (BOOL& boMuddied : gboMuddyCarInitialised)
            boMuddied = FALSE;
        MuddyCar_ResetForTests();
        gaTestGameData[GD_STAGE_SELECTION] = 6 << 4;
    }
    // Where car nCar stands, across (x) and along (z) the road.
    static std::pair<int32_t, int32_t> Spot(int nCar)
    {
        DK_VECTOR at;
        FfMatGetPosition(&at, &gaLoadedCar[nCar].paBodyDummy->Local);
        return {at.x, at.z};
    }
    std::string Place(int nPlayer)
    {
        TakeLog();
        last = CaptureOutput([&] { PositionSuperSpecialCars(nPlayer); });
        output += last;
        return TakeLog();
    }
};

const std::pair<int32_t, int32_t> kLaneSpot[2] = {{-147456, 22 << 16}, {147456, 30 << 16}};

TEST_F(SuperSpecialPlacingTest, CarZeroTakesItsLaneAndCarOneTheOther)
{
    struct Case
    {
        const char* pszName;
        int nGameType;   // 1: two players on one screen
        BOOL boRandom;   // the random-sides flag
        int nLoadedLane; // a lane ghost loaded first for player 0: -1 none
    };
    const Case cases[] = {
        {"one player", 0, FALSE, -1},
        {"one player after its ghost", 0, FALSE, 0},
        {"two on one screen", 1, FALSE, -1},
        {"random sides", 0, TRUE, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        bool aboCarZeroOn[2] = {false, false};
        DkSRand(1);
        for (int nDraw = 0; nDraw < 12; ++nDraw)
        {
            gnTestGameType = c.nGameType;
            SuperSpecial_ResetForTests();
            SuperSpecial_SetRandomSidesForTests(c.boRandom);
            if (c.nLoadedLane >= 0)
                Load(c.nLoadedLane);
            Place(0);
            const int nSide = SuperSpecial_GetLaneSide(0);
            ASSERT_TRUE(nSide == 0 || nSide == 1);
            aboCarZeroOn[nSide] = true;
            EXPECT_EQ(SuperSpecial_GetLaneSide(1), 1 - nSide);
            EXPECT_EQ(Spot(0), kLaneSpot[nSide]) << last;
            EXPECT_EQ(Spot(1), kLaneSpot[1 - nSide]) << last;
            EXPECT_EQ(gaCarBody[0].nCarNumber, 0);
            EXPECT_EQ(gaCarBody[1].nCarNumber, 1);
        }
        // Without a draw the first player keeps the left lane.
        const bool boDrawn = c.nGameType == 1 || c.boRandom;
        EXPECT_TRUE(aboCarZeroOn[0]);
        EXPECT_EQ(aboCarZeroOn[1], boDrawn);
    }
}

TEST_F(SuperSpecialPlacingTest, TheInteriorMuddyCarsAndCleanCopyAreSetUpWithTheirLogLines)
{
    const std::string log = Place(0);
    EXPECT_TRUE(gboDoInterior);
    EXPECT_EQ(MuddyCar_GetDetailNodeCallsForTests(), 2);
    EXPECT_TRUE(gboMuddyCarInitialised[0] && gboMuddyCarInitialised[1]);
    EXPECT_EQ(MuddyCar_GetStoreCleanCallsForTests(), 1);
    const char* lines[] = {
        "PositionSuperSpecialCars... Player : 0",
        "gboDoInterior was 0 Setting to TRUE",
        "Player : 0  nLowNo : 000  nHighNo : 000  nLowName :   nHighName :   "
        "gboMuddyCarInitialised : 0",
        "Player : 1  nLowNo : 000  nHighNo : 000  nLowName :   nHighName :   "
        "gboMuddyCarInitialised : 0",
        "gboDoInterior was 1",
        "Set gboStoredCleanCar TRUE",
    };
    size_t uAt = 0;
    for (const char* pszLine : lines)
    {
        const size_t uFound = log.find(pszLine, uAt);
        ASSERT_NE(uFound, std::string::npos) << pszLine << "\n" << log;
        uAt = uFound + std::strlen(pszLine);
    }
    // One player: the car loader set the damage up, the placing leaves it.
    EXPECT_EQ(log.find("InitialiseDamage"), std::string::npos) << log;
    EXPECT_EQ(log.find("Fix for 2 player"), std::string::npos) << log;

    // At medium detail the cars' set-up leaves them muddied: they are not set up again.
    gboMediumDetailCar = 1;
    MuddyCar_ResetForTests();
    Place(0);
    gboMediumDetailCar = 0;
    EXPECT_EQ(MuddyCar_GetDetailNodeCallsForTests(), 0);
    EXPECT_EQ(MuddyCar_GetStoreCleanCallsForTests(), 1);
}

TEST_F(SuperSpecialPlacingTest, TheAlternatingGameSetsTheDamageUpAndFixesTheSecondPlayersStart)
{
    struct Case
    {
        const char* pszName;
        int nMode;
        BOOL boPodium;
        int nPlayer;
        const char* pszDamage; // the damage step's log; NULL: no damage step
        bool boFix;
    };
    const Case cases[] = {
        {"first player", 0, FALSE, 0, "Start of InitialiseDamageStage...", false},
        {"second player", 1, FALSE, 1, "Start of InitialiseDamageStage...", true},
        {"podium", 0, TRUE, 0, "*** PODIUM STAGE, RESET CAR DAMAGE COMPLETELY!\n", false},
        {"mode 2", 2, FALSE, 1, nullptr, false},
    };
    gnTestGameType = 2;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        gaTestGameData[GD_GAME_TYPE] = static_cast<uint8_t>(c.nMode);
        boThisIsPodiumStage = c.boPodium;
        const std::string log = Place(c.nPlayer);
        if (c.pszDamage != nullptr)
            EXPECT_NE(log.find(c.pszDamage), std::string::npos) << log;
        else
            EXPECT_EQ(log.find("InitialiseDamage"), std::string::npos) << log;
        EXPECT_EQ(log.find("Fix for 2 player alternate Dezor / super special / player 2") !=
                      std::string::npos,
                  c.boFix)
            << log;
    }
}

TEST_F(SuperSpecialPlacingTest, InTheDarkTheAlternatingGamesCarsGetOneLightEach)
{
    gnTestGameType = 2;
    gaTestGameData[OPTION_DARK_STAGE.nByte] = static_cast<uint8_t>(1 << OPTION_DARK_STAGE.nBit);
    for (DK_ACTOR*& pLight : gapLightActors)
        pLight = nullptr;
    Place(0);
    for (int n = 0; n < 2; ++n)
    {
        ASSERT_NE(gapLightActors[n], nullptr) << n;
        EXPECT_EQ(gapLightActors[n]->pParent, gaLoadedCar[n].paCar) << n;
    }
    // Placed again (the second player's turn), each car keeps its one light.
    DK_ACTOR* const apBefore[2] = {gapLightActors[0], gapLightActors[1]};
    Place(1);
    EXPECT_EQ(gapLightActors[0], apBefore[0]);
    EXPECT_EQ(gapLightActors[1], apBefore[1]);
}
} // namespace
