// The stage's cat's eyes: the ".cat" reader with the data kit's chains and reference times, the
// chain turned round on a reversed stage, the reference times along it, the split fractions and
// the check of the split count; the per-tick tests (passes forward and back, wrong way, splits
// once per player and what they tell the other machines, the finish, the loop's laps); putting a
// rescued car back; and the nearest cat's eye of the super special stage.
#include "game/hud/catseye.h"
#include "game/hud/endstage.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/destruct.h"
#include "engine/include/dk_services.h"
#include "engine/pc/core/dk_file.h"
#include "engine/pc/network/dk_play.h"
#include "game/data/gamedata.h"
#include "game/effects/codriver.h"
#include "game/hud/osd.h"
#include "game/hud/rivals.h"
#include "engine/common/dk_rand.h"
#include "game/race/gameflow.h"
#include "game/race/netplay.h"
#include "game/race/splttime.h"
#include "game/race/superspecial.h"
#include "game/vehicle/carmodel.h"
#include "platform/dplay/dplay_internal.h"
#include "tests/game/race_fixture.h"
#include "tests/support/loopback.h"
#include "tools/datakit/file_io.h"
#include "tools/datakit/hud_writer.h"

namespace
{

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Splits = std::array<uint32_t, NUM_SPLIT_TIMES>;

constexpr char kSplitCountText[] = "splits, should be 7 (not including start finish)";

class CatsEyeTest : public RaceTest
{
protected:
    void SetUp() override
    {
        RaceTest::SetUp();
        gpCatsEyes = nullptr;
        gnNumCatsEyes = 0;
        for (int32_t& n : gaNearestCheckpoint)
            n = 0;
        for (int16_t& n : gaSplitsPassed)
            n = -1;
        for (int nView = 0; nView < 2; ++nView)
            for (int nSlot = 0; nSlot < OSD_MESSAGE_SLOTS; ++nSlot)
                Osd_SetMessageSlotLifeForTests(nView, nSlot, 0);
        StageTimer_ResetForTests();
        Osd_ResetForTests();
        Osd_ResetState();
        ResetFinishFlags();
        GameHandler_SetStateForTests(GAME_STATE_RACE);
        for (CarBody& b : gaCarBody)
            b.Position = {0, 0, 0};
    }
    void TearDown() override
    {
        GameHandler_SetStateForTests(GAME_STATE_NONE);
        SuperSpecial_ClearForTests();
        Osd_SetDebugTextOnForTests(FALSE);
        Osd_SetTrackName("");
        gnCurrentPlayer = 0;
        gboNetworkGame = FALSE;
        gnNumMechCars = 0;
        gaStartHold[0] = gaStartHold[1] = START_HOLD_TICKS;
        StageTimer_ResetForTests();
        ResetFinishFlags();
        gpCatsEyes = nullptr;
        gnNumCatsEyes = 0;
        RaceTest::TearDown();
    }

    // Writes the bytes as "c:\stage.cat" and loads them.
    void Load(const std::vector<uint8_t>* pBytes)
    {
        const fs::path file = fs::path(env.DriveC()) / "stage.cat";
        fs::remove(file);
        if (pBytes != nullptr)
            datakit::WriteFileAtomically(file, *pBytes);
        char szPath[] = "c:\\stage.cat\0";
        CatsEye_Load(szPath);
    }

    // The reports made meanwhile: how many, and the last one's message.
    struct Reports
    {
        uint32_t uCount;
        std::string last;
    };
    template <typename F> static Reports ReportsOf(F&& call)
    {
        const uint32_t uBefore = DkGetReportCount();
        call();
        const uint32_t uCount = DkGetReportCount() - uBefore;
        return {uCount, uCount > 0 ? DkGetLastReportMessage() : ""};
    }

    // Sets the chain up from its bytes and each difficulty's reference-times file (empty: none).
    static Reports SetUpFrom(const Bytes& chain,
                             const std::array<Bytes, CATSEYE_DIFFICULTIES>& times = {})
    {
        const uint8_t* apTimes[CATSEYE_DIFFICULTIES];
        uint32_t auSize[CATSEYE_DIFFICULTIES];
        for (int d = 0; d < CATSEYE_DIFFICULTIES; ++d)
        {
            apTimes[d] = times[d].empty() ? nullptr : times[d].data();
            auSize[d] = static_cast<uint32_t>(times[d].size());
        }
        BOOL boLoaded = FALSE;
        const Reports reports = ReportsOf(
            [&] {
                boLoaded = CatsEye_SetUp(chain.data(), static_cast<uint32_t>(chain.size()), apTimes,
                                         auSize);
            });
        EXPECT_TRUE(boLoaded);
        return reports;
    }

    // A straight chain of n cat's eyes up +z, 10.0 apart from z = 10, facing up the road; the
    // second is a split point.
    static std::vector<datakit::CatsEye> Straight(int n)
    {
        std::vector<datakit::CatsEye> eyes;
        for (int i = 0; i < n; ++i)
        {
            datakit::CatsEye e;
            e.x = 2.0;
            e.y = 0.5;
            e.z = 10.0 * (i + 1);
            e.order = static_cast<uint16_t>(i);
            e.split = i == 1;
            eyes.push_back(e);
        }
        return eyes;
    }

    // The same with split points at the given cat's eyes only.
    static Bytes Chain(int n, const std::vector<int>& splits)
    {
        std::vector<datakit::CatsEye> eyes = Straight(n);
        for (datakit::CatsEye& e : eyes)
            e.split = false;
        for (int i : splits)
            eyes[static_cast<size_t>(i)].split = true;
        return datakit::FormatCatsEyes(eyes);
    }

    static Bytes Times(uint32_t uFast, uint32_t uSlow, uint32_t uMid, const Splits& splits)
    {
        datakit::CatsEyeTimes t;
        t.fast = uFast;
        t.slow = uSlow;
        t.mid = uMid;
        for (size_t c = 0; c < splits.size(); ++c)
            t.splits[c] = splits[c];
        return datakit::FormatCatsEyeTimes(t);
    }

    // The reference times the load worked out at every cat's eye: fast, then slow.
    static std::pair<std::vector<uint32_t>, std::vector<uint32_t>> ReferenceTimes()
    {
        std::pair<std::vector<uint32_t>, std::vector<uint32_t>> times;
        for (int32_t i = 0; i < gnNumCatsEyes; ++i)
        {
            uint32_t uFast = 0, uSlow = 0;
            EXPECT_TRUE(CatsEye_GetReferenceTimesForTests(i, &uFast, &uSlow));
            times.first.push_back(uFast);
            times.second.push_back(uSlow);
        }
        return times;
    }

    static std::vector<CatsEyeRecord> Records()
    {
        return std::vector<CatsEyeRecord>(gpCatsEyes, gpCatsEyes + gnNumCatsEyes);
    }

    static int CatsEyeDestructors()
    {
        int n = 0;
        for (int i = 0; i < gnNumDestructors; ++i)
            n += std::strcmp(gaDestructors[i].szName, "CatsEye_Destructor") == 0 ? 1 : 0;
        return n;
    }

    static void PlaceCar(int nCar, double x, double z)
    {
        gaCarBody[nCar].Position = {Fixed(x), 0, Fixed(z)};
    }

    // On the straight chain: just past cat's eye k, or just behind it.
    static void PastStraight(int nCar, int k) { PlaceCar(nCar, 2.0, 10.0 * (k + 1) + 1.0); }
    static void BehindStraight(int nCar, int k) { PlaceCar(nCar, 2.0, 10.0 * (k + 1) - 1.0); }
};

TEST_F(CatsEyeTest, TheChainHoldsEveryWholeRecordOfTheFile)
{
    const std::vector<uint8_t> three = datakit::FormatCatsEyes(Straight(3));
    struct Case
    {
        const char* pszName;
        bool boFile;
        size_t uBytes; // of the three records' bytes, then zeros
        int32_t nCount;
    };
    const Case aCases[] = {
        {"three whole records", true, 3 * 28, 3},
        {"a tail shorter than a record is left out", true, 3 * 28 + 27, 3},
        {"less than one record", true, 27, 0},
        {"an empty file", true, 0, 0},
        {"no file", false, 0, 0},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pszName);
        // A chain already loaded never survives the next stage's load.
        Load(&three);
        ASSERT_EQ(gnNumCatsEyes, 3);
        std::vector<uint8_t> bytes(three.begin(), three.begin() + std::min(c.uBytes, three.size()));
        bytes.resize(c.uBytes, 0);
        Load(c.boFile ? &bytes : nullptr);
        EXPECT_EQ(gnNumCatsEyes, c.nCount);
        EXPECT_EQ(gpCatsEyes != nullptr, c.nCount > 0);
        EXPECT_EQ(gnNumSplitPoints, c.nCount > 0 ? 1 : 0) << "the second cat's eye is one";
        for (int32_t i = 0; i < gnNumCatsEyes; ++i)
        {
            const CatsEyeRecord& r = gpCatsEyes[i];
            EXPECT_EQ(r.x, Fixed(2.0));
            EXPECT_EQ(r.y, Fixed(0.5));
            EXPECT_EQ(r.z, Fixed(10.0 * (i + 1)));
            EXPECT_EQ(r.dirZ, Fixed(1.0));
            EXPECT_EQ(r.splitFlags, i == 1 ? 0xFF : 0) << "a split point, one bit a player";
            EXPECT_EQ(r.order, i);
        }
    }
}

// Without a chain file nothing is measured and nothing is left to free at the stage's end: the
// chain's clean-up is registered by the first stage that has one, and only once.
TEST_F(CatsEyeTest, WithoutAChainNoCleanUpIsRegistered)
{
    Load(nullptr);
    EXPECT_EQ(gnNumCatsEyes, 0);
    EXPECT_EQ(gpCatsEyes, nullptr);
    EXPECT_EQ(CatsEyeDestructors(), 0);
    // The tick's tests and the display's progress have nothing to read.
    PlaceCar(0, 2.0, 500.0);
    CatsEye_UpdateCar(0);
    CatsEye_UpdateCarLoop(0);
    EXPECT_EQ(gaCatsEyeHead[0], 0);
    EXPECT_FALSE(HasPlayerFinished(0));

    const Bytes bytes = datakit::FormatCatsEyes(Straight(3));
    Load(&bytes);
    EXPECT_EQ(CatsEyeDestructors(), 1);
    Load(&bytes);
    Load(nullptr);
    EXPECT_EQ(CatsEyeDestructors(), 1);
}

// A stage run in reverse visits the cat's eyes from the finish, each facing the other way and
// numbered from the other end; the middle one of an odd chain turns round too. Not in the rally
// school, nor on the super special stage's loop.
TEST_F(CatsEyeTest, AReversedStageTurnsTheChainRound)
{
    struct Case
    {
        const char* pszName;
        int n;
        bool boSchool;
        bool boSuperSpecial;
        bool boReversed;
    };
    const Case aCases[] = {
        {"an even chain", 4, false, false, true},
        {"an odd chain", 5, false, false, true},
        {"not in the rally school", 5, true, false, false},
        {"not on the super special stage", 4, false, true, false},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pszName);
        std::vector<datakit::CatsEye> eyes = Straight(c.n);
        for (int i = 0; i < c.n; ++i)
        {
            // Every record different in each direction, with numbers not their places.
            eyes[i].x = 3.0 * i;
            eyes[i].dirX = 0.1 * (i + 1);
            eyes[i].dirY = -0.05 * (i + 1);
            eyes[i].dirZ = 0.9;
            eyes[i].noPlace = i == 0;
            eyes[i].order = static_cast<uint16_t>(3 * i % c.n);
        }
        const Bytes bytes = datakit::FormatCatsEyes(eyes);
        gaRaceGameData[OPTION_REVERSE_DIRECTION.nByte] = 0;
        gboRaceSchool = FALSE;
        SuperSpecial_ClearForTests();
        SetUpFrom(bytes);
        const std::vector<CatsEyeRecord> plain = Records();
        ASSERT_EQ(plain.size(), static_cast<size_t>(c.n));

        gaRaceGameData[OPTION_REVERSE_DIRECTION.nByte] |= 1u << OPTION_REVERSE_DIRECTION.nBit;
        gboRaceSchool = c.boSchool ? TRUE : FALSE;
        SuperSpecial_SetForTests(c.boSuperSpecial ? TRUE : FALSE);
        SetUpFrom(bytes);
        ASSERT_EQ(gnNumCatsEyes, c.n);
        EXPECT_EQ(gnNumSplitPoints, 1);
        for (int i = 0; i < c.n; ++i)
        {
            SCOPED_TRACE(i);
            const CatsEyeRecord& r = gpCatsEyes[i];
            const CatsEyeRecord& from = plain[static_cast<size_t>(c.boReversed ? c.n - 1 - i : i)];
            const int32_t nSign = c.boReversed ? -1 : 1;
            EXPECT_EQ(r.x, from.x);
            EXPECT_EQ(r.z, from.z);
            EXPECT_EQ(r.dirX, nSign * from.dirX);
            EXPECT_EQ(r.dirY, nSign * from.dirY);
            EXPECT_EQ(r.dirZ, nSign * from.dirZ);
            EXPECT_EQ(r.splitFlags, from.splitFlags);
            EXPECT_EQ(r.noPlace, from.noPlace);
            EXPECT_EQ(r.order, c.boReversed ? c.n - 1 - from.order : from.order);
        }
    }
    gaRaceGameData[OPTION_REVERSE_DIRECTION.nByte] = 0;
}

// Run in reverse, the time to split c is the whole stage less the time from the finish back to
// the split that now lies there: s'(c) = s(0) + s(8) - s(8 - c), worked by hand below.
TEST_F(CatsEyeTest, AReversedStageMirrorsItsSplitTimes)
{
    const Splits written = {50, 400, 1000, 1500, 2600, 3000, 3900, 4700, 6000};
    const Splits mirrored = {50, 1350, 2150, 3050, 3450, 4550, 5050, 5650, 6000};
    struct Case
    {
        const char* pszName;
        bool boSchool;
        bool boSuperSpecial;
        const Splits& expected;
    };
    const Case aCases[] = {
        {"reversed", false, false, mirrored},
        {"the school runs its stages as written", true, false, written},
        {"so does the super special stage", false, true, written},
    };
    gaRaceGameData[OPTION_REVERSE_DIRECTION.nByte] |= 1u << OPTION_REVERSE_DIRECTION.nBit;
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pszName);
        gboRaceSchool = c.boSchool ? TRUE : FALSE;
        SuperSpecial_SetForTests(c.boSuperSpecial ? TRUE : FALSE);
        // Seven split points between the start and the finish, each taking the next split time.
        SetUpFrom(Chain(9, {1, 2, 3, 4, 5, 6, 7}), {Times(6000, 9000, 7000, written)});
        for (int k = 0; k < NUM_SPLIT_TIMES; ++k)
            EXPECT_EQ(gCatsEyeTimes.splitTime[k], c.expected[k]) << k;
        const std::vector<uint32_t> fast = ReferenceTimes().first;
        ASSERT_EQ(fast.size(), 9u);
        for (int i = 1; i <= 7; ++i)
            EXPECT_EQ(fast[i], c.expected[i - 1]) << i;
    }
    gaRaceGameData[OPTION_REVERSE_DIRECTION.nByte] = 0;
}

// The reference times: the file's split times at the split points between the start and the
// finish in order, its fast and slow times at the last cat's eye, straight lines between, and
// each slow time the fast one scaled by slow / fast at the finish. Without a whole file for the
// difficulty the finish has the defaults, 6000 and 12000. Worked by hand:
// - five cat's eyes, a split at 2, s0 1000, fast 3000, slow 6000: fast 0, 500, 1000, 2000, 3000;
//   slow twice that;
// - six, splits at 1 and 3, s0 300, s1 900, fast 2000, slow 5000: fast 0, 300, 600, 900, 1450
//   ((2000 - 900) / 2 + 900), 2000; slow 2.5 times that;
// - split points at the start and the finish take no split time: the one at 2 takes s0;
// - a zero fastest time scales the slow times as 1 would: slow(1) = 100 x 700 / 1.
// The split rows handed to the field take the file's differences (s0, s1 - s0, ...).
TEST_F(CatsEyeTest, ReferenceTimesRunStraightBetweenTheSplitPoints)
{
    struct Case
    {
        const char* pszName;
        int n;
        std::vector<int> splits;
        Bytes times; // the file at difficulty 0; empty: none
        std::vector<uint32_t> fast, slow, rows;
    };
    const Bytes whole = Times(5000, 9000, 7000, {100, 200, 300});
    const Case aCases[] = {
        {"a split between",
         5,
         {2},
         Times(3000, 6000, 4000, {1000}),
         {0, 500, 1000, 2000, 3000},
         {0, 1000, 2000, 4000, 6000},
         {1000}},
        {"two splits",
         6,
         {1, 3},
         Times(2000, 5000, 3000, {300, 900}),
         {0, 300, 600, 900, 1450, 2000},
         {0, 750, 1500, 2250, 3625, 5000},
         {300, 600}},
        {"split points at the start and the finish",
         5,
         {0, 2, 4},
         Times(4000, 8000, 5000, {1000, 3000, 3500}),
         {0, 500, 1000, 2500, 4000},
         {0, 1000, 2000, 5000, 8000},
         {1000, 2000, 500}},
        {"a zero fastest time",
         4,
         {1},
         Times(0, 700, 0, {100}),
         {0, 100, 0, 0},
         {0, 70000, 0, 700},
         {100}},
        {"no file: the defaults",
         5,
         {},
         {},
         {0, 1500, 3000, 4500, 6000},
         {0, 3000, 6000, 9000, 12000},
         {}},
        {"a file a byte short is none",
         5,
         {},
         Bytes(whole.begin(), whole.end() - 1),
         {0, 1500, 3000, 4500, 6000},
         {0, 3000, 6000, 9000, 12000},
         {}},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pszName);
        // The last file's times stay where the difficulty has none.
        gCatsEyeTimes.fastTime = 4321;
        SetUpFrom(Chain(c.n, c.splits), {c.times, whole, whole});
        const auto [fast, slow] = ReferenceTimes();
        EXPECT_EQ(fast, c.fast);
        EXPECT_EQ(slow, c.slow);
        int32_t nRows = 0;
        const uint32_t* pauRows = CatsEye_GetRowDifferencesForTests(&nRows);
        EXPECT_EQ(nRows, static_cast<int32_t>(c.splits.size()));
        EXPECT_EQ(std::vector<uint32_t>(pauRows, pauRows + nRows), c.rows);
        EXPECT_EQ(gCatsEyeTimes.fastTime, c.times.size() >= 52 ? c.fast.back() : 4321u);
    }
}

// The field is made from the working reference times: the file's fast, middle and slow times
// (a zero taken as 1), or 6000, 8000 and 12000 without a file. The same draws from the field's
// own set-up with those times give the same handicaps and totals.
TEST_F(CatsEyeTest, TheFieldIsMadeFromTheWorkingReferenceTimes)
{
    struct Case
    {
        const char* pszName;
        Bytes times; // the file at difficulty 0; empty: none
        uint32_t uFast, uMid, uSlow;
    };
    const Case aCases[] = {
        {"the file's times", Times(5000, 9000, 7000, {1000, 2500}), 5000, 7000, 9000},
        {"a zero middle time is 1", Times(5000, 9000, 0, {1000, 2500}), 5000, 1, 9000},
        {"a zero fastest time is 1", Times(0, 9000, 7000, {1000, 2500}), 1, 7000, 9000},
        {"no file: the defaults", {}, 6000, 8000, 12000},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pszName);
        gNumberOfPlayers = 1;
        DkSRand(99);
        SetUpFrom(Chain(6, {1, 3}), {c.times, {}, {}});
        uint8_t auHandicap[RIVAL_ENTRIES];
        int32_t anTotal[RIVAL_ENTRIES];
        std::memcpy(auHandicap, gaRivalHandicap, sizeof auHandicap);
        std::memcpy(anTotal, gaRivalTotalTime, sizeof anTotal);
        int32_t nRows = 0;
        const uint32_t* pauRows = CatsEye_GetRowDifferencesForTests(&nRows);
        const std::vector<uint32_t> rows(pauRows, pauRows + nRows);
        ASSERT_EQ(nRows, 2);

        DkSRand(99);
        Rivals_SetUpField(1, c.uFast, c.uMid, c.uSlow, rows.data(), nRows);
        for (int e = 0; e < RIVAL_ENTRIES; ++e)
        {
            EXPECT_EQ(auHandicap[e], gaRivalHandicap[e]) << "entry " << e;
            EXPECT_EQ(anTotal[e], gaRivalTotalTime[e]) << "entry " << e;
        }
    }
}

// A new stage starts with its finish still to take, whatever the last stage's player passed.
TEST_F(CatsEyeTest, AStagesStartLeavesTheFinishToTake)
{
    SetUpFrom(Chain(5, {1}));
    gaSplitsPassed[0] = 8;
    gboFinishReached = 1;
    Osd_ResetState();
    EXPECT_EQ(gboFinishReached, 0);
    EXPECT_EQ(gnLastSplitState, 0) << "the snapshot took the head at the start";
    EXPECT_EQ(gaSplitsPassed[0], -1);
    EXPECT_EQ(CatsEye_GetSplitIndex(0), -1);
}

// Where each of the first nine splits lies along the chain (i / N in 16.16), for the progress
// bar's marks; 1.0 for a split the chain lacks. Every split point counts for the split table.
TEST_F(CatsEyeTest, SplitFractionsMarkWhereTheSplitsLie)
{
    constexpr int32_t kOne = 65536;
    struct Case
    {
        const char* pszName;
        int n;
        std::vector<int> splits;
        std::array<int32_t, NUM_SPLIT_TIMES> fractions;
        int32_t nSplitPoints;
    };
    const Case aCases[] = {
        {"none", 4, {}, {kOne, kOne, kOne, kOne, kOne, kOne, kOne, kOne, kOne}, 0},
        {"the start and half-way",
         4,
         {0, 2},
         {0, kOne / 2, kOne, kOne, kOne, kOne, kOne, kOne, kOne},
         2},
        {"the last", 8, {7}, {kOne * 7 / 8, kOne, kOne, kOne, kOne, kOne, kOne, kOne, kOne}, 1},
        {"more than nine: the first nine",
         16,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
         {4096, 8192, 12288, 16384, 20480, 24576, 28672, 32768, 36864},
         11},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pszName);
        SetUpFrom(Chain(c.n, c.splits));
        for (int k = 0; k < NUM_SPLIT_TIMES; ++k)
            EXPECT_EQ(gaSplitFraction[k], c.fractions[k]) << k;
        EXPECT_EQ(gnNumSplitPoints, c.nSplitPoints);
    }
}

// A stage is made with seven split points between its start and finish; another count is
// reported (and the stage still loads), except where stages are made otherwise: the super
// special stage, the rally school and the podium. Only a stage with reference times is checked.
TEST_F(CatsEyeTest, AStageWithoutSevenSplitPointsIsReported)
{
    const Bytes times = Times(6000, 9000, 7000, {500, 1000, 1500, 2000, 2500, 3000, 3500, 6000});
    enum Where
    {
        STAGE,
        SUPER_SPECIAL,
        SCHOOL,
        PODIUM
    };
    struct Case
    {
        const char* pszName;
        int n;
        std::vector<int> splits;
        Where where;
        Bytes times;
        int nReported; // the count in the report, or -1: none
    };
    const Case aCases[] = {
        {"six", 10, {1, 2, 3, 4, 5, 6}, STAGE, times, 6},
        {"eight", 10, {1, 2, 3, 4, 5, 6, 7, 8}, STAGE, times, 8},
        {"seven", 10, {1, 2, 3, 4, 5, 6, 7}, STAGE, times, -1},
        {"the start and finish not counted", 9, {0, 1, 2, 3, 4, 5, 6, 7, 8}, STAGE, times, -1},
        {"six on the super special stage", 10, {1, 2, 3, 4, 5, 6}, SUPER_SPECIAL, times, -1},
        {"six in the rally school", 10, {1, 2, 3, 4, 5, 6}, SCHOOL, times, -1},
        {"six on the podium", 10, {1, 2, 3, 4, 5, 6}, PODIUM, times, -1},
        {"six without reference times", 10, {1, 2, 3, 4, 5, 6}, STAGE, {}, -1},
        {"six with a file a byte short",
         10,
         {1, 2, 3, 4, 5, 6},
         STAGE,
         Bytes(times.begin(), times.end() - 1),
         -1},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pszName);
        SuperSpecial_SetForTests(c.where == SUPER_SPECIAL ? TRUE : FALSE);
        gboRaceSchool = c.where == SCHOOL ? TRUE : FALSE;
        boThisIsPodiumStage = c.where == PODIUM ? TRUE : FALSE;
        const Reports reports = SetUpFrom(Chain(c.n, c.splits), {c.times, c.times, c.times});
        EXPECT_EQ(gnNumCatsEyes, c.n);
        if (c.nReported >= 0)
        {
            EXPECT_EQ(reports.uCount, 1u);
            EXPECT_EQ(reports.last, std::to_string(c.nReported) + " " + kSplitCountText);
        }
        else
            EXPECT_EQ(reports.uCount, 0u) << reports.last;
    }
}

// The stage's loader hands over the ".cat" path; the reference times come from the file of the
// game's difficulty beside it (the base name with n, i or e and ".cjp"), whose names are written
// over the path in turn.
TEST_F(CatsEyeTest, TheDifficultysReferenceFileIsReadBesideTheChain)
{
    const fs::path drive = env.DriveC();
    datakit::WriteFileAtomically(drive / "stage.cat", Chain(5, {}));
    const auto write = [&](char cLetter, uint32_t uFast)
    {
        datakit::WriteFileAtomically(drive / (std::string("stage") + cLetter + ".cjp"),
                                     Times(uFast, 2 * uFast, uFast + 100, {}));
    };
    write('n', 3100);
    write('i', 3200);
    write('e', 3300);
    struct Case
    {
        const char* pszName;
        int nDifficulty;
        uint32_t uFinish; // the fast time at the last cat's eye
    };
    const Case aCases[] = {
        {"difficulty 0", 0, 3100},
        {"difficulty 1", 1, 3200},
        {"difficulty 2", 2, 3300},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pszName);
        // The language's bits beside the difficulty's do not matter.
        gaRaceGameData[GD_LANGUAGE] = static_cast<uint8_t>(c.nDifficulty << 3 | 5);
        char szPath[] = "c:\\stage.cat\0";
        const Reports reports = ReportsOf([&] { CatsEye_Load(szPath); });
        EXPECT_STREQ(szPath, "c:\\stagee.cjp");
        ASSERT_EQ(gnNumCatsEyes, 5);
        EXPECT_EQ(ReferenceTimes().first.back(), c.uFinish);
        EXPECT_EQ(ReferenceTimes().second.back(), 2 * c.uFinish);
        EXPECT_EQ(gCatsEyeTimes.midTime, c.uFinish + 100);
        EXPECT_EQ(reports.uCount, 1u) << "no split points";
    }

    // The difficulty's own file missing, or cut short, while the others are there: defaults.
    gaRaceGameData[GD_LANGUAGE] = 1 << 3;
    for (bool boShort : {false, true})
    {
        SCOPED_TRACE(boShort ? "cut short" : "missing");
        fs::remove(drive / "stagei.cjp");
        if (boShort)
            datakit::WriteFileAtomically(drive / "stagei.cjp", Bytes(51, 0x11));
        char szPath[] = "c:\\stage.cat\0";
        const Reports reports = ReportsOf([&] { CatsEye_Load(szPath); });
        EXPECT_EQ(ReferenceTimes().first.back(), CATSEYE_DEFAULT_FAST);
        EXPECT_EQ(ReferenceTimes().second.back(), CATSEYE_DEFAULT_SLOW);
        // No split count is checked without the difficulty's times, and a stage may well have
        // no reference times: nothing is reported.
        EXPECT_EQ(reports.uCount, 0u) << reports.last;
    }
}

// A car driving up the chain finishes once it has passed the last cat's eye, and only once.
TEST_F(CatsEyeTest, PassingTheLastCatsEyeFinishesOnce)
{
    const std::vector<uint8_t> bytes = datakit::FormatCatsEyes(Straight(5));
    struct Case
    {
        const char* pszName;
        bool boSchool;
        int nCar;
        bool boFinishes;
    };
    const Case aCases[] = {
        {"player 1", false, 0, true},
        {"player 2", false, 1, true},
        {"in the rally school nobody finishes here", true, 0, false},
        {"a car no player drives", false, 3, false},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pszName);
        Load(&bytes);
        Osd_ResetState();
        ResetFinishFlags();
        gboRaceSchool = c.boSchool ? TRUE : FALSE;
        EndStage_ResetForContinue();
        for (double z = 0.0; z <= 70.0; z += 0.5)
        {
            PlaceCar(c.nCar, 2.0, z);
            CatsEye_UpdateCar(c.nCar);
            // Within a step of the last cat's eye the car has not passed it yet.
            if (z <= 50.0)
            {
                ASSERT_FALSE(c.nCar < 2 && HasPlayerFinished(c.nCar)) << z;
            }
        }
        EXPECT_EQ(gaCatsEyeHead[c.nCar], 5);
        if (c.nCar < 2)
        {
            EXPECT_EQ(HasPlayerFinished(c.nCar), c.boFinishes ? TRUE : FALSE);
        }
        EXPECT_EQ(EndStage_IsBegunForTests(), c.boFinishes && c.nCar == 0 ? TRUE : FALSE);
    }
}

// On the second secret stage the finish counts only once the split-time display has set the
// player's mark for the fifth split (either way); elsewhere at once.
TEST_F(CatsEyeTest, TheSecondSecretStageWaitsForTheFifthSplitsMark)
{
    const Bytes bytes = Chain(5, {});
    struct Mark
    {
        int nSplit;
        BOOL boBetter;
        int nPlayer;
    };
    struct Case
    {
        const char* pszName;
        bool boSecret;
        int nStage;
        std::vector<Mark> marks;
        bool boFinishes;
    };
    const Case aCases[] = {
        {"an ordinary stage 2", false, 2, {}, true},
        {"another secret stage", true, 1, {}, true},
        {"the second secret stage", true, 2, {}, false},
        {"another split's mark", true, 2, {{3, TRUE, 0}}, false},
        {"the other player's mark", true, 2, {{4, TRUE, 1}}, false},
        {"its mark, not better", true, 2, {{4, FALSE, 0}}, true},
        {"its mark, better", true, 2, {{4, TRUE, 0}}, true},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pszName);
        SetUpFrom(bytes);
        Osd_ResetState();
        ResetFinishFlags();
        gaRaceGameData[GD_GAME_TYPE] = c.boSecret ? 0x40 : 0;
        gaRaceGameData[GD_STAGE_SELECTION] = static_cast<uint8_t>(c.nStage << 4 | 3);
        for (const Mark& m : c.marks)
            Osd_SetSplitMark(m.nSplit, m.boBetter, m.nPlayer);
        PastStraight(0, 4);
        for (int n = 0; n < 5; ++n)
            CatsEye_UpdateCar(0);
        ASSERT_EQ(gaCatsEyeHead[0], 5);
        EXPECT_EQ(HasPlayerFinished(0), c.boFinishes ? TRUE : FALSE);
        if (c.boFinishes)
            continue;
        // Still past the finish on the tick the mark is set.
        CatsEye_UpdateCar(0);
        EXPECT_FALSE(HasPlayerFinished(0));
        Osd_SetSplitMark(4, FALSE, 0);
        CatsEye_UpdateCar(0);
        EXPECT_TRUE(HasPlayerFinished(0));
    }
    gaRaceGameData[GD_GAME_TYPE] = gaRaceGameData[GD_STAGE_SELECTION] = 0;
}

// Driving back past the last cat's eye passed counts the car back; five backward passes in a
// row make it the wrong way.
TEST_F(CatsEyeTest, DrivingBackCountsTheCarBack)
{
    const std::vector<uint8_t> bytes = datakit::FormatCatsEyes(Straight(8));
    Load(&bytes);
    Osd_ResetState();
    PlaceCar(0, 2.0, 79.0);
    for (int n = 0; n < 7; ++n)
        CatsEye_UpdateCar(0);
    ASSERT_EQ(gaCatsEyeHead[0], 7);
    for (int n = 6; n >= 0; --n)
    {
        PlaceCar(0, 2.0, 10.0 * (n + 1) - 1.0);
        CatsEye_UpdateCar(0);
        EXPECT_EQ(gaCatsEyeHead[0], n);
        EXPECT_EQ(CatsEye_IsWrongWay(0), n <= 2 ? TRUE : FALSE) << n;
    }
    EXPECT_FALSE(HasPlayerFinished(0));
}

// The wrong-way text shows from the sixth backward pass in a row, for 15 frames (the display
// counts them down). A forward pass ends the run of backward passes but leaves the text showing,
// unless it is over the first cat's eye.
TEST_F(CatsEyeTest, TheWrongWayTextShowsFromTheSixthBackwardPass)
{
    SetUpFrom(Chain(10, {}));
    PastStraight(0, 8);
    for (int n = 0; n < 9; ++n)
        CatsEye_UpdateCar(0);
    ASSERT_EQ(gaCatsEyeHead[0], 9);
    for (int nPass = 1; nPass <= 6; ++nPass)
    {
        SCOPED_TRACE(nPass);
        BehindStraight(0, 9 - nPass);
        CatsEye_UpdateCar(0);
        ASSERT_EQ(gaCatsEyeHead[0], 9 - nPass);
        EXPECT_EQ(CatsEye_IsWrongWay(0), nPass >= 5 ? TRUE : FALSE);
        EXPECT_EQ(CatsEye_GetWrongWayTimer(0), nPass == 6 ? 15 : 0);
    }
    PastStraight(0, 3);
    CatsEye_UpdateCar(0);
    ASSERT_EQ(gaCatsEyeHead[0], 4);
    EXPECT_FALSE(CatsEye_IsWrongWay(0));
    EXPECT_EQ(CatsEye_GetWrongWayTimer(0), 15) << "a forward pass leaves the text showing";
    for (int k = 3; k >= 0; --k)
    {
        BehindStraight(0, k);
        CatsEye_UpdateCar(0);
    }
    ASSERT_EQ(gaCatsEyeHead[0], 0);
    EXPECT_FALSE(CatsEye_IsWrongWay(0)) << "four in a row since the forward pass";
    EXPECT_EQ(CatsEye_GetWrongWayTimer(0), 15);
    PastStraight(0, 0);
    CatsEye_UpdateCar(0);
    EXPECT_EQ(gaCatsEyeHead[0], 1);
    EXPECT_EQ(CatsEye_GetWrongWayTimer(0), 0) << "passing the first clears it";
}

// Each player records a split point once: the other player passing it later records it too, and
// a car that drives back over it and forward again records nothing more. In a game where two
// take turns with one car, the split belongs to the player driving.
TEST_F(CatsEyeTest, ASplitPointCountsOncePerPlayer)
{
    const Bytes bytes = Chain(5, {1, 2});
    const auto drive = [](int nCar, int nFrom, int nTo)
    {
        for (int k = nFrom; k <= nTo; ++k)
        {
            PastStraight(nCar, k);
            CatsEye_UpdateCar(nCar);
        }
    };

    gnRaceGameType = 1;
    SetUpFrom(bytes);
    drive(0, 0, 2);
    EXPECT_EQ(CatsEye_GetSplitIndex(0), 1);
    EXPECT_EQ(gaSplitsPassed[0], 1);
    EXPECT_EQ(gpCatsEyes[1].splitFlags, 0xFE);
    EXPECT_EQ(gpCatsEyes[2].splitFlags, 0xFE);
    // Back over both split points and on again.
    for (int k : {2, 1})
    {
        BehindStraight(0, k);
        CatsEye_UpdateCar(0);
    }
    ASSERT_EQ(gaCatsEyeHead[0], 1);
    drive(0, 1, 2);
    ASSERT_EQ(gaCatsEyeHead[0], 3);
    EXPECT_EQ(CatsEye_GetSplitIndex(0), 1);
    EXPECT_EQ(gaSplitsPassed[0], 1);
    // The other player, later.
    EXPECT_EQ(CatsEye_GetSplitIndex(1), -1);
    drive(1, 0, 1);
    EXPECT_EQ(CatsEye_GetSplitIndex(1), 0);
    EXPECT_EQ(gaSplitsPassed[1], 0);
    EXPECT_EQ(gpCatsEyes[1].splitFlags, 0xFC);
    EXPECT_EQ(CatsEye_GetSplitIndex(0), 1);

    // Taking turns: the second player's run over the same chain records its splits, the first
    // player's second run does not.
    gnRaceGameType = 2;
    SetUpFrom(bytes);
    struct Turn
    {
        uint8_t uPlayer;
        int32_t nSplit;
        uint8_t uFlags;
    };
    for (const Turn& t : {Turn{0, 0, 0xFE}, Turn{1, 0, 0xFC}, Turn{0, -1, 0xFC}})
    {
        SCOPED_TRACE(static_cast<int>(t.uPlayer));
        Osd_ResetState();
        gnCurrentPlayer = t.uPlayer;
        drive(0, 0, 1);
        EXPECT_EQ(CatsEye_GetSplitBit(0), t.uPlayer);
        EXPECT_EQ(CatsEye_GetSplitIndex(0), t.nSplit);
        EXPECT_EQ(gpCatsEyes[1].splitFlags, t.uFlags);
    }
}

// The demo stage's chain and reference times as the data kit writes them, driven up to the
// finish at a second a cat's eye against the field of difficulty 1: the start line shows
// nothing, and each of the seven splits between shows the driven time less its reference, the
// time of the best other driver there, which grows split by split and lies within the stage.
TEST_F(CatsEyeTest, EachSplitOfTheDemoStageShowsTheDrivenTimeAgainstTheField)
{
    constexpr int32_t kOne = 65536;
    std::vector<datakit::CatsEye> eyes = datakit::DemoCatsEyes();
    gaRaceGameData[GD_LANGUAGE] = 1 << 3;
    std::array<Bytes, CATSEYE_DIFFICULTIES> times;
    for (int d = 0; d < CATSEYE_DIFFICULTIES; ++d)
        times[d] = datakit::FormatCatsEyeTimes(datakit::DemoCatsEyeTimes(d));
    SetUpFrom(datakit::FormatCatsEyes(eyes), times);
    SplitTime_InitStage();
    StageTimer_Start(0);
    constexpr int kTicksAnEye = 25;
    std::vector<int> shown;
    std::vector<uint32_t> references;
    // Up to the finish line, the last cat's eye.
    eyes.pop_back();
    for (const datakit::CatsEye& e : eyes)
    {
        PlaceCar(0, e.x + e.dirX, e.z + e.dirZ);
        for (int t = 0; t < kTicksAnEye; ++t)
            StageTimer_Advance(kOne / kTicksAnEye);
        const int nBefore = CatsEye_GetSplitIndex(0);
        SplitTime_AgeSplits();
        CatsEye_UpdateCar(0);
        const int nSplit = CatsEye_GetSplitIndex(0);
        if (nSplit != nBefore && nSplit >= 0)
        {
            SCOPED_TRACE("split " + std::to_string(nSplit));
            const SplitTimeView view = SplitTime_GetViewForTests(0);
            if (nSplit == 0)
            {
                EXPECT_STREQ(view.szText, "") << "the start line is no split";
                EXPECT_EQ(view.nCounter, 0);
            }
            else
            {
                shown.push_back(nSplit);
                const int32_t nTime = gaSplitTimeTable[0][nSplit];
                const uint32_t uReference = gaBestSplitTimes[nSplit];
                references.push_back(uReference);
                const int64_t nDiff = static_cast<int64_t>(nTime) - uReference;
                char szExpected[16];
                std::snprintf(szExpected, sizeof szExpected, "%s%02d:%02d.%02d",
                              nDiff < 0   ? "-"
                              : nDiff > 0 ? "+"
                                          : "",
                              static_cast<int>(std::llabs(nDiff) / 6000),
                              static_cast<int>(std::llabs(nDiff) / 100 % 60),
                              static_cast<int>(std::llabs(nDiff) % 100));
                EXPECT_STREQ(view.szText, szExpected) << "driven " << nTime;
                EXPECT_EQ(nTime, StageTimer_GetHundredths(0));
            }
        }
        for (int t = 1; t < kTicksAnEye; ++t)
            SplitTime_AgeSplits();
    }
    EXPECT_EQ(shown, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
    ASSERT_EQ(references.size(), 7u);
    EXPECT_GT(references.front(), 100u) << "past the standing start";
    for (size_t k = 1; k < references.size(); ++k)
        EXPECT_GT(references[k], references[k - 1]) << "split " << k + 1;
    EXPECT_LT(references.back(), gaBestSplitTimes[8]) << "short of the finish";
}

// A cat's eye passed in a view ages its pace-note icons by one: each slot with life left loses
// one; the other view's are left alone, and so they are by a backward pass.
TEST_F(CatsEyeTest, PassingACatsEyeAgesThePaceNoteIcons)
{
    const int anSlot[] = {0, 5, 9, 17, 3};
    const int anLife[] = {1, 3, 0, 12, -2};
    const int anAged[] = {0, 2, 0, 11, -2};
    for (bool boLoop : {false, true})
    {
        SCOPED_TRACE(boLoop ? "the loop" : "the stage");
        SetUpFrom(Chain(5, {}));
        Osd_ResetState();
        for (int nView = 0; nView < 2; ++nView)
            for (int i = 0; i < 5; ++i)
                Osd_SetMessageSlotLifeForTests(nView, anSlot[i], anLife[i]);
        const auto update = [boLoop](int nCar)
        {
            if (boLoop)
                CatsEye_UpdateCarLoop(nCar);
            else
                CatsEye_UpdateCar(nCar);
        };
        PastStraight(0, 0);
        update(0);
        ASSERT_EQ(gaCatsEyeHead[0], 1);
        for (int i = 0; i < 5; ++i)
        {
            EXPECT_EQ(Osd_GetMessageSlotLifeForTests(0, anSlot[i]), anAged[i]) << anSlot[i];
            EXPECT_EQ(Osd_GetMessageSlotLifeForTests(1, anSlot[i]), anLife[i]) << anSlot[i];
        }
        BehindStraight(0, 0);
        update(0);
        ASSERT_EQ(gaCatsEyeHead[0], 0);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(Osd_GetMessageSlotLifeForTests(0, anSlot[i]), anAged[i]) << anSlot[i];
        PastStraight(1, 0);
        update(1);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(Osd_GetMessageSlotLifeForTests(1, anSlot[i]), anAged[i]) << anSlot[i];
    }
}

// With the debug lines on, each player's car writes its number, the track and its place along
// the chain into its own line, cut to the line's size.
TEST_F(CatsEyeTest, TheDebugLineShowsTheCarsPlaceAlongTheChain)
{
    SetUpFrom(Chain(5, {}));
    Osd_SetTrackName("c:\\stages\\fin1\\stage.trk");
    Osd_SetDebugLine(0, "old 0");
    Osd_SetDebugLine(1, "old 1");
    CatsEye_UpdateCar(0);
    EXPECT_STREQ(Osd_GetDebugLine(0), "old 0") << "off";

    Osd_SetDebugTextOnForTests(TRUE);
    gaCatsEyeHead[1] = 3;
    CatsEye_UpdateCar(0);
    CatsEye_UpdateCar(1);
    CatsEye_UpdateCar(4);
    EXPECT_STREQ(Osd_GetDebugLine(0), "0 STAGE.TRK 0/5");
    EXPECT_STREQ(Osd_GetDebugLine(1), "1 STAGE.TRK 3/5");

    const std::string longName(120, 'w');
    Osd_SetTrackName(longName.c_str());
    CatsEye_UpdateCar(0);
    const std::string line = Osd_GetDebugLine(0);
    EXPECT_EQ(line.size(), static_cast<size_t>(OSD_DEBUG_TEXT_SIZE - 1));
    EXPECT_EQ(line, ("0 " + std::string(120, 'W')).substr(0, OSD_DEBUG_TEXT_SIZE - 1));
}

const GUID kApp = {0x2D892000, 0x0C3F, 0x11D2, {0xB1, 0x4B, 0x00, 0x60, 0x08, 0x4E, 0x01, 0xE9}};

// A session on the loopback transport with a second player of this machine listening: whatever
// the game sends to every player reaches the listener.
class CatsEyeNetTest : public CatsEyeTest
{
protected:
    void SetUp() override
    {
        CatsEyeTest::SetUp();
        NetPlay_ResetForTests();
        ASSERT_NO_FATAL_FAILURE(link.Open(kApp));
    }
    void TearDown() override
    {
        link.Close();
        NetPlay_ResetForTests();
        gboNetNoSend = FALSE;
        CatsEyeTest::TearDown();
    }
    std::vector<Bytes> Heard() { return link.Heard(); }

    LoopbackListener link;
};

// In a network game a player's split goes to the other machines as it is passed, 12 bytes:
// type 16, the split's number (16-bit), two bytes of padding and the stage time in hundredths;
// not once the race is over, and not outside a network game. The split is recorded all the same.
TEST_F(CatsEyeNetTest, ASplitIsToldToTheOtherMachines)
{
    struct Case
    {
        const char* pszName;
        bool boNetwork;
        bool boRaceOver;
        bool boSent;
    };
    const Case aCases[] = {
        {"a network game", true, false, true},
        {"once the race is over", true, true, false},
        {"not a network game", false, false, false},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pszName);
        SetUpFrom(Chain(5, {1, 3}));
        Osd_ResetState();
        gboNetworkGame = c.boNetwork ? TRUE : FALSE;
        gboRaceFinished = c.boRaceOver ? TRUE : FALSE;
        StageTimer_ResetForTests();
        StageTimer_Start(0);
        StageTimer_Advance(Fixed(12.5));
        ASSERT_EQ(StageTimer_GetHundredths(0), 1250);
        Heard();
        PastStraight(0, 0);
        CatsEye_UpdateCar(0);
        EXPECT_TRUE(Heard().empty()) << "not a split point";
        PastStraight(0, 1);
        CatsEye_UpdateCar(0);
        const std::vector<Bytes> first = Heard();
        StageTimer_Advance(Fixed(20.25));
        for (int k : {2, 3})
        {
            PastStraight(0, k);
            CatsEye_UpdateCar(0);
        }
        const std::vector<Bytes> second = Heard();
        EXPECT_EQ(CatsEye_GetSplitIndex(0), 1);
        EXPECT_EQ(gaSplitsPassed[0], 1);
        if (!c.boSent)
        {
            EXPECT_TRUE(first.empty());
            EXPECT_TRUE(second.empty());
            continue;
        }
        ASSERT_EQ(first.size(), 1u);
        ASSERT_EQ(second.size(), 1u);
        // 1250 = 0x04E2, 3275 = 0x0CCB; the padding is not compared.
        const std::pair<const Bytes&, Bytes> aWanted[] = {
            {first[0], {16, 0, 0, 0, 0, 0, 0, 0, 0xE2, 0x04, 0, 0}},
            {second[0], {16, 0, 0, 0, 1, 0, 0, 0, 0xCB, 0x0C, 0, 0}},
        };
        for (const auto& [got, wanted] : aWanted)
        {
            ASSERT_EQ(got.size(), 12u);
            for (size_t i : {0, 1, 2, 3, 4, 5, 8, 9, 10, 11})
                EXPECT_EQ(got[i], wanted[i]) << "byte " << i;
        }
    }
    gboRaceFinished = FALSE;
}

// Four cat's eyes round a square, anticlockwise seen from above: x, z, dirX, dirZ.
constexpr double kLoopCorner[4][4] = {
    {0, -20, 1, 0}, {20, 0, 0, 1}, {0, 20, -1, 0}, {-20, 0, 0, -1}};

class CatsEyeLoopTest : public CatsEyeTest
{
protected:
    void LoadLoop()
    {
        std::vector<datakit::CatsEye> loop(4);
        for (int i = 0; i < 4; ++i)
        {
            loop[i].x = kLoopCorner[i][0];
            loop[i].z = kLoopCorner[i][1];
            loop[i].dirX = kLoopCorner[i][2];
            loop[i].dirZ = kLoopCorner[i][3];
            loop[i].order = static_cast<uint16_t>(i);
        }
        const std::vector<uint8_t> bytes = datakit::FormatCatsEyes(loop);
        Load(&bytes);
        Osd_ResetState();
    }
    // Just past cat's eye k along its direction, or just behind it; then the car's tick.
    static void Past(int nCar, int k, int nSign = 1)
    {
        const double* p = kLoopCorner[k];
        PlaceCar(nCar, p[0] + nSign * p[2], p[1] + nSign * p[3]);
        CatsEye_UpdateCarLoop(nCar);
    }
    static void Behind(int nCar, int k) { Past(nCar, k, -1); }
};

// On the closed loop the car runs one lap and finishes on passing the second cat's eye of the
// next; its time is taken then. Each time the head goes round it is logged.
TEST_F(CatsEyeLoopTest, OnTheLoopTheCarFinishesAfterALap)
{
    LoadLoop();
    gaPlayerFinishTime[0] = -1;
    TakeLog();
    Past(0, 0);
    ASSERT_EQ(gaCatsEyeHead[0], 1);
    EXPECT_FALSE(HasPlayerFinished(0)) << "the second cat's eye of the first lap";
    for (int k : {1, 2, 3})
        Past(0, k);
    EXPECT_EQ(gaCatsEyeHead[0], 0) << "the head wraps after a lap";
    EXPECT_FALSE(HasPlayerFinished(0));
    Past(0, 0);
    EXPECT_TRUE(HasPlayerFinished(0));
    EXPECT_EQ(gaPlayerFinishTime[0], StageTimer_GetHundredths(0));
    const std::string log = TakeLog();
    EXPECT_EQ(CountOf(log, "Positive wrap for player 0"), 1) << log;
    EXPECT_EQ(CountOf(log, "Negative wrap"), 0) << log;
}

// A car started part-way round the loop (its nearest cat's eye) that drives back past the one
// before its start wraps the head back to the last and owes a lap more.
TEST_F(CatsEyeLoopTest, DrivingBackOverTheLoopsStartAddsALap)
{
    LoadLoop();
    gaNearestCheckpoint[1] = 2;
    TakeLog();
    Behind(1, 1);
    EXPECT_EQ(gaCatsEyeHead[1], 3);
    EXPECT_EQ(CountOf(TakeLog(), "Negative wrap for player 1"), 1);
    Past(1, 1);
    EXPECT_EQ(gaCatsEyeHead[1], 0);
    Past(1, 2);
    ASSERT_EQ(gaCatsEyeHead[1], 1);
    EXPECT_FALSE(HasPlayerFinished(1)) << "a lap still to run";
    for (int k : {3, 0, 1})
        Past(1, k);
    ASSERT_EQ(gaCatsEyeHead[1], 0);
    EXPECT_FALSE(HasPlayerFinished(1));
    Past(1, 2);
    EXPECT_TRUE(HasPlayerFinished(1));
    const std::string log = TakeLog();
    EXPECT_EQ(CountOf(log, "Positive wrap for player 1"), 2) << log;
    EXPECT_EQ(CountOf(log, "Negative wrap"), 0) << log;
}

// A car asking to be put back on the road is faded out, set down at a cat's eye facing its way
// and faded in: the next cat's eye to pass (the last while past it), stepping back past those
// where no car may be put, and in the split-screen game with collisions past those by the other
// car. On the super special stage's loop the cat's eye is the head on from the car's own start
// there, back past those by the other car, and the head stays. Only a car still racing is put
// back, and any in the rally school; with no chain, a car is set down where it is.
TEST_F(CatsEyeTest, ACarAskingForRescueIsPutBackAtACatsEye)
{
    constexpr int kWhereItStands = -2;
    constexpr int kNotPutBack = -1;
    constexpr int kHeadAtIt = -9;
    struct Case
    {
        const char* pszName;
        int nHead = 0;
        std::vector<int> noPlace = {};
        int nGameType = 0;
        double otherX = 2.0, otherZ = 500.0; // car 1, far away unless said
        int32_t nHold = START_HOLD_TICKS;
        bool boSchool = false;
        bool boSuperSpecial = false;
        int32_t nNearest = 0;
        int nExpected = 0;          // the cat's eye it is put at
        int nHeadAfter = kHeadAtIt; // the head afterwards
    };
    const Case aCases[] = {
        {.pszName = "the next cat's eye", .nHead = 2, .nExpected = 2},
        {.pszName = "past the last one: the last", .nHead = 5, .nExpected = 4},
        {.pszName = "a head out of range: the first", .nHead = -3, .nExpected = 0},
        {.pszName = "back past the forbidden ones", .nHead = 3, .noPlace = {2, 3}, .nExpected = 1},
        {.pszName = "the first is taken even if forbidden",
         .nHead = 1,
         .noPlace = {0, 1},
         .nExpected = 0},
        {.pszName = "clear of the other car",
         .nHead = 3,
         .nGameType = 3,
         .otherZ = 40.0,
         .nExpected = 2},
        {.pszName = "back to the first one clear of it",
         .nHead = 3,
         .nGameType = 3,
         .otherZ = 35.0,
         .nExpected = 1},
        {.pszName = "5.0 across and along is near",
         .nHead = 3,
         .nGameType = 3,
         .otherX = 7.0,
         .otherZ = 45.0,
         .nExpected = 2},
        {.pszName = "further across is clear",
         .nHead = 3,
         .nGameType = 3,
         .otherX = 7.5,
         .otherZ = 40.0,
         .nExpected = 3},
        {.pszName = "none clear behind: the second",
         .nHead = 0,
         .nGameType = 3,
         .otherZ = 10.0,
         .nExpected = 1},
        {.pszName = "the other car counts only with collisions",
         .nHead = 3,
         .nGameType = 1,
         .otherZ = 40.0,
         .nExpected = 3},
        {.pszName = "a finished car stays", .nHead = 2, .nHold = 99, .nExpected = kNotPutBack},
        {.pszName = "in the school, finished or not",
         .nHead = 2,
         .nHold = 99,
         .boSchool = true,
         .nExpected = 2},
        {.pszName = "the loop: on from the car's start",
         .nHead = 1,
         .boSuperSpecial = true,
         .nNearest = 2,
         .nExpected = 3,
         .nHeadAfter = 1},
        {.pszName = "the loop: the start taken round it",
         .nHead = 1,
         .boSuperSpecial = true,
         .nNearest = 7,
         .nExpected = 3,
         .nHeadAfter = 1},
        {.pszName = "the loop: back round from the other car",
         .nHead = 0,
         .otherZ = 10.0,
         .boSuperSpecial = true,
         .nExpected = 4,
         .nHeadAfter = 0},
        {.pszName = "the loop: a head below 0 taken round it",
         .nHead = -2,
         .boSuperSpecial = true,
         .nExpected = 3},
        {.pszName = "no chain: where it stands", .nHead = -1, .nExpected = kWhereItStands},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pszName);
        std::vector<datakit::CatsEye> eyes = Straight(5);
        for (datakit::CatsEye& e : eyes)
        {
            // Each cat's eye faces a little to the right, so that the heading shows.
            e.dirX = 0.6;
            e.dirZ = 0.8;
        }
        for (int i : c.noPlace)
            eyes[i].noPlace = true;
        const std::vector<uint8_t> bytes = datakit::FormatCatsEyes(eyes);
        Load(c.nExpected == kWhereItStands ? nullptr : &bytes);
        gnRaceGameType = c.nGameType;
        gboRaceSchool = c.boSchool ? TRUE : FALSE;
        SuperSpecial_SetForTests(c.boSuperSpecial ? TRUE : FALSE);
        gnNumMechCars = 2;
        gaStartHold[0] = c.nHold;
        gaCatsEyeHead[0] = c.nHead;
        gaNearestCheckpoint[0] = c.nNearest;
        PlaceCar(0, -7.0, 25.0);
        PlaceCar(1, c.otherX, c.otherZ);
        gaCarBody[0].OrientRow0 = {0, 0, Fixed(1.0)};
        gaCarBody[0].NeedsRescue = 1;
        gaCarMechanics[0].RescueActive = 0;
        // Ten ticks fading out, set down, ten fading in.
        for (int nTick = 0; nTick < 25; ++nTick)
            CatsEye_PlaceCar(0);
        gboRaceSchool = FALSE;
        SuperSpecial_ClearForTests();
        const CarBody& body = gaCarBody[0];
        if (c.nExpected == kNotPutBack)
        {
            EXPECT_EQ(body.NeedsRescue, 1);
            EXPECT_EQ(gaCarMechanics[0].RescueActive, 0);
            EXPECT_EQ(body.Position.z, Fixed(25.0));
            continue;
        }
        EXPECT_EQ(body.NeedsRescue, 0) << "the rescue ran its course";
        if (c.nExpected == kWhereItStands)
        {
            EXPECT_EQ(body.Position.x, Fixed(-7.0));
            EXPECT_EQ(body.Position.z, Fixed(25.0));
            continue;
        }
        EXPECT_EQ(body.Position.x, Fixed(2.0));
        EXPECT_EQ(body.Position.z, Fixed(10.0 * (c.nExpected + 1)));
        EXPECT_EQ(gaCatsEyeHead[0], c.nHeadAfter == kHeadAtIt ? c.nExpected : c.nHeadAfter);
        // Facing along the cat's eye's way, level.
        EXPECT_NEAR(body.OrientRow0.x / 65536.0, 0.6, 0.01);
        EXPECT_NEAR(body.OrientRow0.z / 65536.0, 0.8, 0.01);
    }
}

// The super special stage's placement starts each car at its nearest cat's eye: the closest
// within 100 whole units (x, y and z), else the first. Far across the world the squares pass 32
// bits; such a point never wins.
TEST_F(CatsEyeTest, TheNearestCatsEyeIsTheClosestWithinAHundredUnits)
{
    struct Point
    {
        double x, y, z;
    };
    struct Case
    {
        const char* pszName;
        std::vector<Point> eyes;
        Point car;
        int32_t nExpected;
    };
    const Case aCases[] = {
        {"the closest", {{0, 0, 300}, {0, 0, 50}, {0, 0, 20}, {0, 0, -30}}, {0, 0, 0}, 2},
        {"none within 100: the first", {{0, 0, 150}, {0, 0, -120}, {120, 0, 0}}, {0, 0, 0}, 0},
        {"100 is too far", {{0, 0, 500}, {100, 0, 0}}, {0, 0, 0}, 0},
        {"height counts", {{0, 0, 500}, {0, 120, 0}, {0, 60, 30}}, {0, 0, 0}, 2},
        {"whole units, rounded down", {{0, 0, 500}, {0, 0, -99.5}, {0, 0, 99.5}}, {0, 0, 0}, 2},
        {"one square past 31 bits",
         {{-23000, 0, -22800}, {23341, 0, -23000}},
         {-23000, 0, -23000},
         0},
        {"the sum past 32 bits",
         {{-23000, 0, -22800}, {23341, 0, 23341}, {-23000, 0, -22901}},
         {-23000, 0, -23000},
         2},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pszName);
        std::vector<datakit::CatsEye> eyes;
        for (const Point& p : c.eyes)
        {
            datakit::CatsEye e;
            e.x = p.x;
            e.y = p.y;
            e.z = p.z;
            eyes.push_back(e);
        }
        SetUpFrom(datakit::FormatCatsEyes(eyes));
        gaCarBody[1].Position = {Fixed(c.car.x), Fixed(c.car.y), Fixed(c.car.z)};
        gaNearestCheckpoint[1] = -1;
        Osd_FindNearestCheckpoint(1);
        EXPECT_EQ(gaNearestCheckpoint[1], c.nExpected);
    }
}

// The demo stage's chain runs up its road, the last at its finish line.
TEST_F(CatsEyeTest, TheDemoChainEndsAtTheFinish)
{
    const std::vector<uint8_t> bytes = datakit::FormatCatsEyes(datakit::DemoCatsEyes());
    Load(&bytes);
    ASSERT_GT(gnNumCatsEyes, 2);
    EXPECT_EQ(gpCatsEyes[gnNumCatsEyes - 1].z, Fixed(datakit::kDemoFinishZ));
    for (int32_t i = 1; i < gnNumCatsEyes; ++i)
        EXPECT_GT(gpCatsEyes[i].z, gpCatsEyes[i - 1].z);
}

} // namespace
