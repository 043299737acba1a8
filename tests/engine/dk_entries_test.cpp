// The entries the layers above register with the engine.

#include "engine/include/dk_entries.h"

#include <gtest/gtest.h>

#include "engine/include/dk_ff.h"

namespace
{

// Counts calls to CountPass, so a result of 1 shows the registered Frontend_Update ran exactly
// once.
int gnPasses = 0;
int CountPass(void)
{
    return ++gnPasses;
}
int Alternating(void)
{
    // Game type 2 is what IsAlternatingGame reads as an alternating game.
    return 2;
}
BOOL Yes(void)
{
    return TRUE;
}

class DkEntriesTest : public testing::Test
{
protected:
    // Registrations stay in engine state between tests, so they are reset both before and after
    // each one.
    void SetUp() override { DkResetEntries(); }
    void TearDown() override { DkResetEntries(); }
};

TEST_F(DkEntriesTest, NothingRegisteredAnswersAsAnIdleOnePlayerProgram)
{
    const DK_ENTRIES& e = DkEntries();
    // With nothing registered, every entry answers zero or false, and logging the command line is
    // accepted.
    EXPECT_EQ(0, e.Frontend_Update());
    char line[] = "-a -b";
    e.Frontend_LogCommandLine(line);
    EXPECT_EQ(0, e.GetGameType());
    EXPECT_FALSE(e.IsRallySchool());
    EXPECT_FALSE(e.IsGameDisplayReady());
    EXPECT_FALSE(e.IsLoadingScreenUp());
    EXPECT_FALSE(e.IsStageRunning());
    EXPECT_EQ(0, e.GetNumMechCars());
    EXPECT_FALSE(IsTwoPlayerGame());
    EXPECT_FALSE(IsAlternatingGame());
}

TEST_F(DkEntriesTest, EachLayerRegistersItsOwnWithoutUndoingTheOther)
{
    DK_ENTRIES frontend{};
    frontend.Frontend_Update = CountPass;
    frontend.GetGameType = Alternating;
    DkRegisterEntries(&frontend);
    DK_ENTRIES game{};
    game.IsStageRunning = Yes;
    DkRegisterEntries(&game);
    // Null members of a later table leave earlier ones in place. A null table changes nothing, and
    // only DkResetEntries undoes them.
    DkRegisterEntries(nullptr);

    EXPECT_EQ(1, DkEntries().Frontend_Update());
    EXPECT_TRUE(IsAlternatingGame());
    EXPECT_TRUE(DkEntries().IsStageRunning());
    EXPECT_FALSE(DkEntries().IsLoadingScreenUp());

    DkResetEntries();
    EXPECT_FALSE(DkEntries().IsStageRunning());
    EXPECT_FALSE(IsAlternatingGame());
}

} // namespace
