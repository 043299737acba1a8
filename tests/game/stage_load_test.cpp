// The stage files loaded in their fixed order from a stage the data kit writes under the game
// root, then with each file removed in turn.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/dk_actor.h"
#include "engine/include/dk_entries.h"
#include "engine/pc/3d/3dinit.h"
#include "engine/pc/3d/dk_tblk.h"
#include "engine/pc/core/dk_file.h"
#include "game/data/gamedata.h"
#include "game/effects/sun.h"
#include "game/effects/surface.h"
#include "game/hud/catseye.h"
#include "game/hud/rs_main.h"
#include "game/race/gameflow.h"
#include "game/race/gmhndlr.h"
#include "game/race/loading.h"
#include "game/race/startup.h"
#include "game/race/trackcam.h"
#include "game/vehicle/gencoll.h"
#include "game/vehicle/knockedover.h"
#include "game/vehicle/points.h"
#include "tests/support/engine_test.h"
#include "tools/bench/stage_frame.h"
#include "tools/datakit/attract_writer.h"
#include "tools/datakit/c3d_writer.h"
#include "tools/datakit/file_io.h"
#include "tools/datakit/hud_writer.h"
#include "tools/datakit/stage_files_writer.h"
#include "tools/datakit/stage_writer.h"
#include "tools/datakit/trackcam_writer.h"

namespace
{
namespace fs = std::filesystem;

std::atomic<int32_t>& gboSchool = gboRallySchool;
std::array<uint8_t, DK_GAME_DATA_SIZE> gaGameData{};

class StageLoadTest : public LoggedTest
{
protected:
    void SetUp() override
    {
        LoggedTest::SetUp();
        // The data writer's printing is captured into `output`, so it stays apart from the reports
        // a test reads from `out`.
        output += CaptureOutput([&] { stage::WriteData(env.DriveC() + "/disc"); });
        stageDir = fs::path(env.DriveC()) / "game" / "NZ" / "1";
        // The tests also remove or cut .c3d, .hpc, .dat, .obj, .sht and .hzn, and none of those is
        // written below, so this call is where they come from.
        datakit::WriteDemoStage(stageDir, "NZ1");
        // These demo horizon values are what move the far clip distance from the 200 set below to
        // the 240 the full-load test expects; without this file the distance stays at 200.
        datakit::WriteFileAtomically(stageDir / "NZ1.ars",
                                     datakit::FormatHorizonRecord(datakit::DemoHorizonRecord()));
        datakit::WriteFileAtomically(stageDir / "NZ1.anm",
                                     datakit::FormatAnimations(datakit::DemoAnimations()));
        datakit::WriteFileAtomically(stageDir / "NZ1.cat",
                                     datakit::FormatCatsEyes(datakit::DemoCatsEyes()));
        datakit::WriteFileAtomically(stageDir / "NZ1.tsc",
                                     datakit::FormatTrackCameras(datakit::DemoTrackCameras()));
        datakit::WriteFileAtomically(stageDir / "NZ1.csp",
                                     datakit::FormatStartPositions(datakit::DemoStartPositions()));
        // Files whose readers are elsewhere: a few bytes each.
        const std::vector<uint8_t> bytes(48, 0);
        // The loader only needs these files present; removing .srf or .moj drops no row mark, and
        // removing .rsf is what makes the school fail.
        for (const char* extension : {".rsf", ".srf", ".moj"})
            datakit::WriteFileAtomically(stageDir / (std::string("NZ1") + extension), bytes);

        // The engine globals outlive each test, so every one the tests read is put back to a known
        // value here, before any load.
        gboSchool = FALSE;
        // 200 << 16 is 200.0 in the 16.16 fixed point the tests use throughout (they multiply by
        // 65536 and divide by 65536.0). A load that skips the horizon record leaves this value in
        // place for the tests to see.
        gxStageFarClipDistance = 200 << 16;
        Surface_ResetForTests();
        Sun_ResetForTests();
        School_ResetForTests();
    }
    // Undoes SetUp and the last Load in reverse order, so the next test opens its own display and
    // registers its own entries.
    void TearDown() override
    {
        output += CaptureOutput([] { stage::CloseDisplay(); });
        DkResetEntries();
        DkResetDataPathsForTests();
        LoggedTest::TearDown();
    }
    // Loads the stage on a fresh display; the log of the load, its reports in `out`, whether
    // the stage can run in `loaded`.
    std::string Load(std::string* pOut)
    {
        // `problem` receives the display's reason for failing; the EXPECT below reports the
        // failure itself.
        std::string problem;
        stage::DisplayOptions options;
        options.width = 320;
        options.height = 240;
        output += CaptureOutput([&] { EXPECT_TRUE(stage::OpenDisplay(options, &problem)); });
        // After the display's own entries.
        DK_ENTRIES entries{};
        // Only the rally-school query is filled in; the other entries stay zero, so the engine
        // sees them as unset.
        entries.IsRallySchool = GameData_IsRallySchool;
        // Option bits such as reverse direction are read from gaGameData; TrackObjectsTest sets
        // that bit directly in it.
        GameData_UseRecordForTests(gaGameData.data());
        DkRegisterEntries(&entries);
        // The world actor comes before the stage's objects, so the object range starts after it;
        // the tests read gapActors[gnFirstObjectActor - 1] as an actor outside the objects.
        DkCreateWorldActor();
        // `path` is a writable buffer of STAGE_PATH_LENGTH. LoadStageData rewrites the extension
        // in place for each file it opens, which is why the tests can read the last extension used
        // from `path` afterwards. The literal has to fit in that buffer.
        std::strcpy(path, "c:\\game\\NZ\\1\\NZ1.BFP");
        // The result of this first Log() is dropped; the test gets only the Log() taken after the
        // load.
        Log();
        DkOpenLogFile("c:\\error.txt");
        // Clears any verdict from an earlier load, since each test compares
        // GameFlow_GetStageFailure against this load alone.
        GameFlow_ResetForTests();
        *pOut = CaptureOutput([&] { loaded = LoadStageData(path, path + std::strlen(path) - 4); });
        return Log();
    }
    // Where each text first stands in the log (npos when absent).
    static std::vector<size_t> Positions(const std::string& log,
                                         const std::vector<std::string>& texts)
    {
        // Keeps the order of `texts`, so at[i] belongs to texts[i]. find returns the first
        // occurrence, so a later repeat of a text does not count.
        std::vector<size_t> at;
        for (const std::string& text : texts)
            at.push_back(log.find(text));
        return at;
    }

    fs::path stageDir;
    char path[STAGE_PATH_LENGTH] = {};
    BOOL loaded = FALSE;
    // Collects captured output from setting up, opening and closing the display, so it does not
    // mix with the reports a test checks.
    std::string output;
};

// One mark per row, in load order. The case tables refer to marks by index (2 for .obj, 4 for
// .sht, 5 for .ars, 6 for .hzn), and uRowsLoaded counts how many marks from the front are present.
const std::vector<std::string> kRowMarks = {
    "\nLOADED TRACK AND HEIGHT DATA\n",
    "Determined effects textures to load",
    "Loaded object file: c:\\game\\NZ\\1\\NZ1.obj",
    "Object actors range: ",
    "Loaded object file: c:\\game\\NZ\\1\\NZ1.sht",
    "horizon height and clip distance loaded",
    "Loaded horizon",
};

TEST_F(StageLoadTest, TheRowsRunInOrderOverTheWholeStage)
{
    std::string out;
    const std::string log = Load(&out);
    // CountReports of zero means nothing was reported on the captured output during the load.
    EXPECT_EQ(CountReports(out), 0) << out;
    EXPECT_TRUE(loaded);
    // An empty verdict is how GameFlow shows that no stage file stopped the load.
    EXPECT_STREQ(GameFlow_GetStageFailure(), "");
    const std::vector<size_t> at = Positions(log, kRowMarks);
    for (size_t i = 0; i < at.size(); ++i)
    {
        // ASSERT stops the test here because npos is the largest size_t, so comparing it with the
        // next position would give a misleading result.
        ASSERT_NE(at[i], std::string::npos) << kRowMarks[i] << "\n" << log;
        if (i > 0)
        {
            // Strictly increasing positions prove the rows ran in the table's order.
            EXPECT_GT(at[i], at[i - 1]) << kRowMarks[i];
        }
    }
    EXPECT_STREQ(path, "c:\\game\\NZ\\1\\NZ1.fuz") << "the last row's extension stays";
    // One track block per grid cell: kDemoStageColumns times kDemoStageRows, 13 x 40 as
    // TrackObjectsTest describes the grid.
    EXPECT_EQ(guNumTrackBlocks,
              static_cast<uint32_t>(datakit::kDemoStageColumns * datakit::kDemoStageRows));
    EXPECT_GT(gnNumWallLines, 0);
    EXPECT_LT(gnFirstObjectActor, gnLastObjectActor);
    EXPECT_EQ(Surface_GetLoadCallsForTests(), 1);
    EXPECT_EQ(Sun_GetLoadCallsForTests(), 1);
    // The far clip distance read from the stage, 240 << 16 (240.0), replaces the 200.0 set in
    // SetUp, and the track clip distance follows it.
    EXPECT_EQ(gxStageFarClipDistance, 240 << 16);
    EXPECT_EQ(gxTrackClipDistance, 240 << 16);
    EXPECT_EQ(gxHorizonHeight, -20 << 16);
    EXPECT_EQ(gxLoadedObjectClipDistance, 160 << 16);
    EXPECT_EQ(gxLoadedHorizonDistance, 150 << 16);
    // gboSchool is FALSE here, so school mode is never left.
    EXPECT_EQ(School_GetLeaveCallsForTests(), 0);
    // The track cameras, the kind-2 ones linked to cat's eyes, and the start positions.
    int32_t nCameras = 0;
    // The count comes back through nCameras and must match the cameras the data kit wrote into
    // NZ1.tsc.
    const TrackCameraRecord* pCameras = TrackCam_GetCamerasForTests(&nCameras);
    EXPECT_EQ(nCameras, static_cast<int32_t>(datakit::DemoTrackCameras().size()));
    for (int32_t i = 0; i < nCameras; ++i)
        if (pCameras[i].nKind == TRACKCAM_KIND_ALONG)
        {
            // A linked checkpoint is an index into the cat's eyes, so it has to lie in 0 <= n <
            // gnNumCatsEyes.
            EXPECT_GE(pCameras[i].nLinkedCheckpoint, 0) << i;
            EXPECT_LT(pCameras[i].nLinkedCheckpoint, gnNumCatsEyes) << i;
        }
    // Only checks that start position 0 exists; passing null for both outputs asks for nothing
    // back.
    EXPECT_TRUE(TrackCam_GetStartPosition(0, nullptr, nullptr));

    // The clean-up leaves the low 10 bits of every object actor's attribute word, and nothing
    // outside the objects' range.
    for (int32_t i = gnFirstObjectActor; i < gnLastObjectActor; ++i)
        gapActors[i]->uId |= 0xFFFFFC00u;
    // The actor just below the object range serves as a witness: its attribute word is recorded so
    // that after the clean-up it can be shown unchanged.
    DK_ACTOR* pOutside = gapActors[gnFirstObjectActor - 1];
    const uint32_t uOutside = pOutside->uId;
    // Each object actor in the range above has had bits 10 to 31 set (0xFFFFFC00), so any of those
    // bits left set means the clean-up missed that actor.
    Startup_CleanObjectFlags();
    for (int32_t i = gnFirstObjectActor; i < gnLastObjectActor; ++i)
        EXPECT_EQ(gapActors[i]->uId & 0xFFFFFC00u, 0u) << i;
    EXPECT_EQ(pOutside->uId, uOutside);
}

// Each case removes one file, loads, and puts the file back, so the cases stay independent of each
// other.
TEST_F(StageLoadTest, AMissingOptionalFileSkipsItsRowAndNothingElse)
{
    struct Case
    {
        const char* extension;
        // Marks are listed by the very strings in kRowMarks, because the check below compares the
        // strings themselves.
        std::vector<std::string> absent; // row marks the log lacks
        // boHeightData sets whether Surface and Sun each load once; boHorizonData sets whether the
        // horizon record is reported invalid and whether the track clip distance moves to 240.
        bool boHeightData, boHorizonData;
    };
    // For example, removing .ars drops only mark 5, gets "horizon/clip distance e.t.c. data
    // invalid" reported, and leaves the track clip distance at 200 << 16.
    const Case cases[] = {
        {".srf", {}, true, true},
        {".moj", {}, true, true},
        {".obj", {kRowMarks[2]}, true, true},
        {".sht", {kRowMarks[4]}, true, true},
        {".ars", {kRowMarks[5]}, true, false},
        {".hzn", {kRowMarks[6]}, true, true},
        {".anm", {}, true, true},
        {".tsc", {}, true, true},
        {".csp", {}, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.extension);
        const fs::path file = stageDir / (std::string("NZ1") + c.extension);
        // The bytes are read before removal and written back after the load, so the next case
        // again starts from the complete stage.
        const std::vector<uint8_t> keep = datakit::ReadFileBytes(file);
        fs::remove(file);
        // The load counters and the far clip distance were changed by the previous case's load, so
        // they are reset before each load.
        Surface_ResetForTests();
        Sun_ResetForTests();
        gxStageFarClipDistance = 200 << 16;
        std::string out;
        const std::string log = Load(&out);
        // Each Load opens a fresh display, so each case closes its own; TearDown only closes the
        // one left at the end.
        output += CaptureOutput([] { stage::CloseDisplay(); });
        datakit::WriteFileAtomically(file, keep);

        EXPECT_TRUE(loaded);
        // "dezor: " starts the lines naming a missing or damaged stage file; a missing optional
        // file must produce none.
        EXPECT_EQ(out.find("dezor: "), std::string::npos) << out;
        const std::vector<size_t> at = Positions(log, kRowMarks);
        for (size_t i = 0; i < kRowMarks.size(); ++i)
        {
            const bool boAbsent =
                std::find(c.absent.begin(), c.absent.end(), kRowMarks[i]) != c.absent.end();
            // A mark has to be missing exactly when the case lists it as absent, so losing one
            // file removes its own row and no other.
            EXPECT_EQ(at[i] == std::string::npos, boAbsent) << kRowMarks[i];
        }
        EXPECT_STREQ(path, "c:\\game\\NZ\\1\\NZ1.fuz");
        EXPECT_EQ(Surface_GetLoadCallsForTests(), c.boHeightData ? 1 : 0);
        EXPECT_EQ(Sun_GetLoadCallsForTests(), c.boHeightData ? 1 : 0);
        // Reported is true when that text appears among the captured reports.
        EXPECT_EQ(Reported(out, "horizon/clip distance e.t.c. data invalid"), !c.boHorizonData)
            << out;
        // The projection takes the far clip distance in force before the stage.
        EXPECT_EQ(gxTrackClipDistance, c.boHorizonData ? 240 << 16 : 200 << 16);
    }
}

// The files a stage cannot run without: the track, its height data, the trigger and wall lines
// and the checkpoints. Missing, or damaged as each reader sees it (a DK3D file or height data
// cut short, a file of records that is empty or ends inside a record), the file is named on
// standard error with why, the load stops there and the player is told the verdict.
TEST_F(StageLoadTest, AMissingOrDamagedNeededFileStopsTheStage)
{
    // The verdict, the reason and the number of rows loaded before the stop are all checked for
    // each case.
    struct Case
    {
        const char* extension;
        // resize_file cuts the file, or pads it with zeros when the new size is larger.
        int nBytes; // -1: the file removed, else cut (or grown with zeros) to this size
        const char* verdict;
        const char* why;
        // For example, .dat stops after two marks (track/height data and effects textures), while
        // .cat stops only after all seven, so the cat's eyes are read after the horizon.
        size_t uRowsLoaded; // of kRowMarks
    };
    const Case cases[] = {
        {".c3d", -1, "cannot be read", "No such file or directory", 0},
        {".c3d", 1000, "is damaged", "ERROR (Loading C3D File): the objects start at ", 0},
        {".c3d", 3, "is damaged", "*** Identifier not DK3D!", 0},
        {".hpc", -1, "cannot be read", "No such file or directory", 0},
        {".hpc", 100, "is damaged",
         "HeightData_Parse() : the file ends inside its node tables (100 bytes)", 0},
        {".dat", -1, "cannot be read", "No such file or directory", 2},
        {".dat", 100, "is damaged", "its 100 bytes are not a whole number of 48-byte records", 2},
        {".dat", 0, "is damaged", "it is empty", 2},
        {".cat", -1, "cannot be read", "No such file or directory", kRowMarks.size()},
        {".cat", 100, "is damaged", "its 100 bytes are not a whole number of 28-byte records",
         kRowMarks.size()},
        {".cat", 27, "is damaged", "its 27 bytes are not a whole number of 28-byte records",
         kRowMarks.size()},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.extension << " " << c.nBytes);
        const std::string name = std::string("NZ1") + c.extension;
        const fs::path file = stageDir / name;
        // The file is kept in memory before it is removed or cut, and written back after the load.
        const std::vector<uint8_t> keep = datakit::ReadFileBytes(file);
        if (c.nBytes < 0)
            fs::remove(file);
        else
            fs::resize_file(file, static_cast<uintmax_t>(c.nBytes));
        std::string out;
        const std::string log = Load(&out);
        output += CaptureOutput([] { stage::CloseDisplay(); });
        datakit::WriteFileAtomically(file, keep);

        // A needed file that is missing or damaged always leaves the stage unable to run.
        EXPECT_FALSE(loaded);
        // For example, a removed .c3d gives "dezor: the stage file c:\game\NZ\1\NZ1.c3d (<host
        // path>) cannot be read: No such file or directory".
        const std::string line = "dezor: the stage file c:\\game\\NZ\\1\\" + name + " (" +
                                 (stageDir / name).string() + ") " + c.verdict + ": " + c.why;
        EXPECT_NE(out.find(line), std::string::npos) << out;
        // substr(7) drops the seven characters of "dezor: ", since the log carries the same
        // sentence without that prefix.
        EXPECT_NE(log.find(line.substr(7)), std::string::npos) << "the log says so too";
        // For example, "NZ1.dat is damaged." is what the player is told.
        EXPECT_EQ(GameFlow_GetStageFailure(), name + " " + c.verdict + ".");
        // The rows before the file's ran, none after it.
        const std::vector<size_t> at = Positions(log, kRowMarks);
        // Marks before index uRowsLoaded must be present and none after it, which shows the load
        // stopped at the failing file's row.
        for (size_t i = 0; i < kRowMarks.size(); ++i)
            EXPECT_EQ(at[i] != std::string::npos, i < c.uRowsLoaded) << kRowMarks[i];
        // The height data is read in the track's row.
        EXPECT_STREQ(path + std::strlen(path) - 4,
                     std::string(c.extension) == ".hpc" ? ".c3d" : c.extension)
            << "the load stopped at its row";
    }
}

// A file the stage may do without that is there but damaged (cut short here) is named on
// standard error and in the log with its reader's reason, as a needed one is, and the stage loads
// without what it held; the player is not stopped.
TEST_F(StageLoadTest, ADamagedOptionalFileIsNamedAndTheStageGoesOn)
{
    // Each case cuts one optional file to nBytes and checks the stage still loads while that
    // file's damage is reported.
    struct Case
    {
        const char* extension;
        int nBytes;
        const char* absent; // the row mark the log lacks, if any
    };
    const Case cases[] = {
        {".obj", 5000, "Loaded object file: c:\\game\\NZ\\1\\NZ1.obj"},
        {".sht", 300, "Loaded object file: c:\\game\\NZ\\1\\NZ1.sht"},
        {".hzn", 300, "Loaded horizon"},
        {".ars", 15, "horizon height and clip distance loaded"},
        {".csp", 7, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.extension);
        const std::string name = std::string("NZ1") + c.extension;
        const fs::path file = stageDir / name;
        const std::vector<uint8_t> keep = datakit::ReadFileBytes(file);
        // The cut has to shorten the file; otherwise resize_file would pad it with zeros and the
        // case would not test a short file.
        ASSERT_GT(keep.size(), static_cast<size_t>(c.nBytes));
        fs::resize_file(file, static_cast<uintmax_t>(c.nBytes));
        std::string out;
        const std::string log = Load(&out);
        output += CaptureOutput([] { stage::CloseDisplay(); });
        datakit::WriteFileAtomically(file, keep);

        EXPECT_TRUE(loaded);
        const std::string line =
            "the stage file c:\\game\\NZ\\1\\" + name + " (" + file.string() + ") is damaged: ";
        // The host path comes from `file`, the same path the loader was given through the virtual
        // drive.
        const size_t at = out.find("dezor: " + line);
        ASSERT_NE(at, std::string::npos) << out;
        // Searching again from just past the first hit shows there is exactly one "dezor: " line.
        EXPECT_EQ(out.find("dezor: ", at + 1), std::string::npos) << "one line: " << out;
        // Searched from the line's start, so the closing words are checked on this report and not
        // on an earlier one.
        EXPECT_NE(out.find("; the stage goes on without it\n", at), std::string::npos) << out;
        EXPECT_NE(log.find(line), std::string::npos) << "the log says so too";
        if (c.absent != nullptr)
        {
            EXPECT_EQ(log.find(c.absent), std::string::npos);
        }
        // A damaged optional file leaves no verdict for the player.
        EXPECT_EQ(GameFlow_GetStageFailure(), std::string());
    }
}

// Cuts the horizon record to 15 bytes, as the .ars case of the damaged-optional test does, and
// checks what the record would have set.
TEST_F(StageLoadTest, AShortHorizonRecordCountsAsMissing)
{
    std::vector<uint8_t> bytes = datakit::FormatHorizonRecord(datakit::DemoHorizonRecord());
    bytes.resize(15);
    datakit::WriteFileAtomically(stageDir / "NZ1.ars", bytes);
    std::string out;
    const std::string log = Load(&out);
    EXPECT_TRUE(Reported(out, "horizon/clip distance e.t.c. data invalid")) << out;
    EXPECT_EQ(log.find("horizon height and clip distance loaded"), std::string::npos);
    // The far clip distance stays at the 200.0 set in SetUp, as if the file were missing.
    EXPECT_EQ(gxStageFarClipDistance, 200 << 16);
    EXPECT_NE(gxHorizonHeight, -20 << 16) << "taken from the height data's lowest point";
}

// Track objects loaded onto the demo stage's grid (13 x 40 blocks of 32.0 from x 0 and z 0)
// from a scenery file of boxes.
class TrackObjectsTest : public StageLoadTest
{
protected:
    // gaGameData is shared by every test, so the reverse-direction bit set by the mirrored case is
    // cleared here.
    void TearDown() override
    {
        gaGameData[OPTION_REVERSE_DIRECTION.nByte] = 0;
        StageLoadTest::TearDown();
    }

    // Coordinates are world units on the ground plane. nParent is the index of an earlier box in
    // the same list; boModel false places no shape, which gives a dummy.
    struct Box
    {
        double x, z;
        uint32_t uAttribute;
        int nParent = -1; // a child of an earlier object
        bool boModel = true;
    };
    // The type sits in the low bits, the material at bit 18 and the solid flag at bit 29. For
    // example, Static(5, true) is 201 | 5 << 18 | 1 << 29, and its low 10 bits are 201.
    static uint32_t Static(int nMaterial, bool boSolid, int nType = 201)
    {
        return static_cast<uint32_t>(nType) | static_cast<uint32_t>(nMaterial) << 18 |
               (boSolid ? 1u << 29 : 0u);
    }
    // The kind sits at bit 16 and the material at bit 18, so a kind above 3 would spill into the
    // material bits; the mass starts at bit 24.
    static uint32_t Knockable(int nKind, int nMaterial, int nMass)
    {
        return 210u | static_cast<uint32_t>(nKind) << 16 | static_cast<uint32_t>(nMaterial) << 18 |
               static_cast<uint32_t>(nMass) << 24;
    }
    // Loads the demo stage, builds its blocks, loads the boxes (0.5 x 1.0 x 0.75 half
    // extents, standing on y = 0) as its object range and sets the objects up; the reports.
    // With pBefore, that is called first (after the blocks, before the objects' files).
    std::string SetUpObjects(const std::vector<Box>& boxes, void (*pfnBefore)(void) = nullptr)
    {
        std::string out;
        Load(&out);
        EXPECT_EQ(CountReports(out), 0) << out;
        // Reopened after Load, so what the object set-up logs is written to the log file as well.
        DkOpenLogFile("c:\\error.txt");
        datakit::C3dScene scene;
        // Shape 0 is the only shape, and each box with a model places it.
        scene.shapes.push_back(datakit::C3dBox("BOX", 0.5, 1.0, 0.75, -1));
        for (const Box& b : boxes)
            scene.objects.push_back(
                datakit::C3dPlaced(b.nParent, b.boModel ? std::vector<int>{0} : std::vector<int>{},
                                   datakit::C3dTranslation(b.x, 0.0, b.z), b.uAttribute));
        datakit::WriteFileAtomically(stageDir / "BOXES.obj", datakit::FormatC3d(scene));
        std::string reports = CaptureOutput(
            [&]
            {
                // The track blocks are built first because filing an object needs the block index
                // under it; pfnBefore runs between the blocks and the objects.
                DkInitialiseTrackBlocks();
                if (pfnBefore != nullptr)
                    pfnBefore();
                // The actors created between Begin and End are taken as the object range,
                // gnFirstObjectActor up to gnLastObjectActor.
                Startup_BeginObjectActors();
                Startup_LoadObjects("c:\\game\\NZ\\1\\BOXES.obj");
                Startup_EndObjectActors();
                InitialiseTrackObjects();
                Startup_InitMovingObjects();
            });
        return reports;
    }
    // Relies on the objects' actors being contiguous and in the order the scene lists them.
    static DK_ACTOR* Actor(int nObject) { return gapActors[gnFirstObjectActor + nObject]; }
    // The static object on the block's list whose actor this is, or NULL.
    static const TrackObjectNode* Filed(int nBlock, const DK_ACTOR* pActor)
    {
        // Walks one block's singly linked list until it reaches null.
        for (const TrackObjectNode* p = gapTrackObjects[nBlock]; p != nullptr; p = p->pNext)
            if (p->pObject->pActor == pActor)
                return p;
        // Null means the actor is not filed on this block.
        return nullptr;
    }
};

// Of the six boxes, objects 0, 1 and 4 are filed. Object 2 is off the grid, dummy 3 has no shape,
// and knockable 5 is not a static object.
TEST_F(TrackObjectsTest, StaticBoxesAreFiledOnTheBlockUnderThem)
{
    const std::vector<Box> boxes = {
        {100.0, 500.0, Static(5, true)},
        {130.0, 520.0, Static(7, false)},
        {-300.0, 500.0, Static(5, true)}, // off the grid
        {200.0, 700.0, Static(3, true), -1, false},
        {2.0, 0.0, 0, 3}, // a child of the dummy: at 202, 700
        {300.0, 900.0, Knockable(1, 4, 2)},
    };
    const std::string out = SetUpObjects(boxes);
    // The only report expected is the one for object 2, which lies at x -300 while the grid starts
    // at x 0.
    EXPECT_EQ(CountReports(out), 1) << out;
    EXPECT_TRUE(Reported(out, "Track object 2 lies off the track's grid: no collisions")) << out;
    // Three track objects: boxes 0 and 1 and the dummy's child.
    EXPECT_EQ(Startup_GetNumTrackObjects(), 3);
    struct Case
    {
        int nObject;
        double x, z;
        uint32_t uKind;
    };
    const Case cases[] = {
        {0, 100.0, 500.0, 5},
        {1, 130.0, 520.0, 7 | TRACK_OBJECT_SOFT},
        {4, 202.0, 700.0, 3}, // the dummy's attribute
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.nObject);
        // Coordinates are passed in 16.16, so 100.0 becomes 6553600.
        const int16_t nBlock = DkGetTrackBlockIndex(static_cast<int32_t>(c.x * 65536), 0,
                                                    static_cast<int32_t>(c.z * 65536));
        const TrackObjectNode* p = Filed(nBlock, Actor(c.nObject));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->pObject->uKind, c.uKind);
        EXPECT_EQ(p->pObject->Centre.x, static_cast<int32_t>(c.x * 65536));
        // The box's half height is 1.0 and it stands on y = 0, so its middle is at y 1.0, which is
        // 1 << 16.
        EXPECT_EQ(p->pObject->Centre.y, 1 << 16) << "the box's middle";
        EXPECT_EQ(p->pObject->Centre.z, static_cast<int32_t>(c.z * 65536));
        // Half extents 0.5 and 0.75 are 32768 and 49152 in 16.16. Their sum, 81920, is the same
        // whichever axis holds which.
        EXPECT_NEAR(p->pCollision->xHalfLength + p->pCollision->xHalfWidth, 32768 + 49152, 32)
            << "0.75 and 0.5 (or 0.5 and 0.75) along the ground, within the box's rounding";
    }
    // Nothing else was filed: neither the knockable box nor the one off the grid.
    int nFiled = 0;
    for (const TrackObjectNode* pHead : gapTrackObjects)
        for (const TrackObjectNode* p = pHead; p != nullptr; p = p->pNext)
            ++nFiled;
    // Counts every node on every block, so a box filed twice, or filed where it should not be,
    // would change the total.
    EXPECT_EQ(nFiled, 3);

    // The clean-up after the set-up leaves every object's low 10 bits.
    Startup_CleanObjectFlags();
    for (size_t i = 0; i < boxes.size(); ++i)
        EXPECT_EQ(Actor(static_cast<int>(i))->uId, boxes[i].uAttribute & 0x3FF) << i;
}

// Two knockables and one static box. The same checks run on a normal stage and then on a mirrored
// one.
TEST_F(TrackObjectsTest, KnockableBoxesBecomeKnockedOverRecordsTurnedOnMirroredStages)
{
    std::string out = SetUpObjects({
        {100.0, 500.0, Knockable(1, 13, 2)},
        {110.0, 500.0, Static(5, true)},
        {120.0, 500.0, Knockable(2, 4, 3)},
    });
    const std::string log = Log();
    // The log line counts the two knockables, not the static box.
    EXPECT_NE(log.find("\nNumber of loaded moving objects: 2"), std::string::npos) << log;
    for (const bool boMirrored : {false, true})
    {
        SCOPED_TRACE(boMirrored);
        if (boMirrored)
        {
            // The same objects set up again on a mirrored stage.
            gaGameData[OPTION_REVERSE_DIRECTION.nByte] =
                static_cast<uint8_t>(1 << OPTION_REVERSE_DIRECTION.nBit);
            // Only the per-stage set-up is run again; the objects are not loaded a second time.
            out += CaptureOutput(
                []
                {
                    InitialiseTrackObjects();
                    Startup_InitMovingObjects();
                });
        }
        EXPECT_EQ(CountReports(out), 0) << out;
        ASSERT_EQ(gnNumMovingObjects, 2);
        EXPECT_EQ(Startup_GetNumTrackObjects(), 1);
        // The sign of 1.0 in 16.16. Mirroring negates the x and z diagonal of each record's
        // rotation; the y row stays 1.0.
        const int32_t xSign = boMirrored ? -65536 : 65536;
        // Every set gets the same records, so each one is checked.
        for (int nSet = 0; nSet < HIT_OBJECT_SETS; ++nSet)
        {
            const HitObject& a = gaHitObjects[nSet][0];
            const HitObject& b = gaHitObjects[nSet][1];
            EXPECT_EQ(a.pActor, Actor(0));
            EXPECT_EQ(b.pActor, Actor(2));
            // The position is 100.0 in x and the box's middle, 1.0, in y; it is the same on both
            // passes.
            EXPECT_EQ(a.Position.x, 100 << 16);
            EXPECT_EQ(a.Position.y, 1 << 16);
            EXPECT_EQ(a.HalfExtents.x, 1 << 15);
            EXPECT_EQ(a.HalfExtents.z, 49152);
            EXPECT_EQ(a.aRows[0].x, xSign);
            EXPECT_EQ(a.aRows[1].y, 65536);
            EXPECT_EQ(a.aRows[2].z, xSign);
            // The masked kind holds the material passed to Knockable: 13 for object 0 and 4 for
            // object 2.
            EXPECT_EQ(a.uKind & HIT_KIND_MASK, 13);
            EXPECT_EQ(b.uKind & HIT_KIND_MASK, 4);
            EXPECT_NE(a.uKind >> 5, b.uKind >> 5) << "each its own collision key";
            EXPECT_EQ(a.uFlags & HIT_MASS_MASK, 2);
            EXPECT_EQ(b.uFlags & HIT_MASS_MASK, 3);
            EXPECT_EQ(a.auInverseInertia[1], 65536u);
            // For example, inverse inertia row 1 is 1.0 for kind 1 and 5.0 (5 << 16) for kind 2.
            EXPECT_EQ(b.auInverseInertia[1], 5u << 16) << "kind 2 weighted 5.0";
        }
        EXPECT_EQ(Actor(0)->Local.m[0][0], xSign) << "the actor turned with its record";
        // Object 0's record is listed on the block under it, (100, 500).
        EXPECT_NE(MovingObjects_GetList(0, DkGetTrackBlockIndex(100 << 16, 0, 500 << 16)), nullptr);
    }
}

// The actor made before the objects has to stay outside the object range, even though the first
// box reuses a slot below it.
TEST_F(TrackObjectsTest, AnActorMadeBeforeTheObjectsIsNoneOfThem)
{
    // A slot freed below an actor that stays: the first box fills it.
    static DK_ACTOR* gpKept = nullptr;
    // pfnBefore is a plain function pointer, so the lambda cannot capture anything; the kept actor
    // is passed out through the static gpKept instead.
    const std::string out = SetUpObjects({{100.0, 500.0, Static(5, true)},
                                          {110.0, 500.0, Static(5, true)},
                                          {120.0, 500.0, Static(5, true)}},
                                         []
                                         {
                                             // Creating two actors and destroying the first leaves
                                             // a free slot just below the kept one.
                                             DK_ACTOR* pFreed = DkCreateActor(DkGetWorldActor());
                                             gpKept = DkCreateActor(DkGetWorldActor());
                                             // A recognisable attribute word with high bits set,
                                             // which the clean-up would clear if the actor counted
                                             // as an object.
                                             gpKept->uId = 0xABCDE123u;
                                             DkDestroyActor(pFreed);
                                         });
    EXPECT_EQ(CountReports(out), 0) << out;
    EXPECT_EQ(Startup_GetNumTrackObjects(), 3) << "every box, the one in the freed slot too";
    Startup_CleanObjectFlags();
    // Unchanged after the clean-up, so the kept actor was not inside the range that
    // Startup_CleanObjectFlags cleans.
    EXPECT_EQ(gpKept->uId, 0xABCDE123u) << "the actor made before keeps its attribute";
}

// One knockable too many and one position mark too many; each overflow is reported once, and the
// extra object keeps its box.
TEST_F(TrackObjectsTest, ThePositionMarksAndTheKnockableRecordsAreCapped)
{
    std::vector<Box> boxes;
    // Laid out 20 to a row, 10 units apart; for example, i = 21 lands at x 30, z 30.
    for (int i = 0; i < HIT_OBJECT_RECORDS + 1; ++i)
        boxes.push_back({20.0 + (i % 20) * 10.0, 20.0 + (i / 20) * 10.0, Knockable(1, 1, 0)});
    // The marks run 5 units apart along z = 600, so mark i stands at x 20 + 5i.
    for (int i = 0; i < MAX_TYPE14_POSITIONS + 1; ++i)
        boxes.push_back({20.0 + i * 5.0, 600.0, Static(1, true, OBJECT_TYPE_POSITION_MARK)});
    const std::string out = SetUpObjects(boxes);
    EXPECT_EQ(CountReports(out), 2) << out;
    EXPECT_TRUE(Reported(out, "More than 500 movable objects: the rest stay fixed")) << out;
    EXPECT_TRUE(Reported(out, "More than 49 objects of type 14: the rest unrecorded")) << out;
    EXPECT_EQ(gnNumMovingObjects, HIT_OBJECT_RECORDS);
    EXPECT_EQ(gnNumType14Positions, MAX_TYPE14_POSITIONS);
    // The last recorded mark, index 48, stands at x 20 + 48 * 5 = 260; the extra mark after it is
    // not recorded.
    EXPECT_EQ(gaType14Positions[MAX_TYPE14_POSITIONS - 1].x, (20 + 48 * 5) << 16);
    // Every position mark is a solid static box and is counted, while the knockables are not.
    EXPECT_EQ(Startup_GetNumTrackObjects(), MAX_TYPE14_POSITIONS + 1) << "all keep their boxes";
}

// The storm stage is the demo road under the name of India's third, whose scenery adds groups
// of spectators: the set-up records them as position marks a few units beside the road's edge,
// alternately left and right, all along it.
TEST_F(TrackObjectsTest, TheStormStagesSpectatorGroupsAreRecordedBesideItsRoad)
{
    std::string out;
    // Load is run first so that a display, the entries and the world actor exist before the IN3
    // scenery is loaded.
    Load(&out);
    ASSERT_EQ(CountReports(out), 0) << out;
    datakit::InstallSummary summary;
    // Writes the attract stages, IN3 among them, under the game root; the summary it fills in is
    // not read here.
    datakit::WriteAttractFiles(summary, env.Path("hd"), fs::path(env.DriveC()) / "game");
    out += CaptureOutput(
        []
        {
            DkInitialiseTrackBlocks();
            Startup_BeginObjectActors();
            Startup_LoadObjects("c:\\game\\IN\\3\\IN3.obj");
            Startup_EndObjectActors();
            InitialiseTrackObjects();
        });
    EXPECT_EQ(CountReports(out), 0) << out;
    EXPECT_GT(Startup_GetNumTrackObjects(), 0) << "the demo road's scenery";
    const datakit::StageRoad& road = datakit::DemoRoad();
    // With the groups 120 units apart from z 50, at least eight of them reach z 890.
    ASSERT_GE(gnNumType14Positions, 8) << "groups all along the road";
    for (int i = 0; i < gnNumType14Positions; ++i)
    {
        SCOPED_TRACE(i);
        const double x = gaType14Positions[i].x / 65536.0;
        const double z = gaType14Positions[i].z / 65536.0;
        // The marks are recorded in road order, so mark i stands at z 50 + 120i.
        EXPECT_NEAR(z, 50.0 + 120.0 * i, 0.01);
        // Even marks stand left of the centre line and odd marks right; multiplying by -1 or 1
        // makes both distances positive.
        const double side = (x - road.CentreX(z)) * (i % 2 ? 1 : -1);
        EXPECT_GT(side, road.halfWidth + 1.0) << "off the road";
        EXPECT_LT(side, road.halfWidth + 5.0) << "near enough to be heard from it";
    }
    // The last group still stands before the road ends.
    EXPECT_LT(gaType14Positions[gnNumType14Positions - 1].z / 65536.0, road.End());
}

TEST_F(StageLoadTest, TheSchoolLeavesSchoolModeWithoutItsLinesFile)
{
    // Runs with the lines file first, because the second pass removes .rsf and does not put it
    // back.
    for (const bool boLines : {true, false})
    {
        SCOPED_TRACE(boLines);
        if (!boLines)
            fs::remove(stageDir / "NZ1.rsf");
        gboSchool = TRUE;
        // Clears the count of calls that leave the school, so each pass counts only its own.
        School_ResetForTests();
        std::string out;
        const std::string log = Load(&out);
        output += CaptureOutput([] { stage::CloseDisplay(); });
        EXPECT_EQ(log.find("\nFailed to init rally school - NOT IN RALLY SCHOOL\n") !=
                      std::string::npos,
                  !boLines);
        EXPECT_EQ(School_GetLeaveCallsForTests(), boLines ? 0 : 1);
        // Leaving the school does not stop the stage: the last row still runs.
        EXPECT_NE(log.find("Loaded horizon"), std::string::npos) << "the stage goes on";
    }
}

TEST(StageFileReaders, AnimationRecordsNeedTheirTerminator)
{
    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
        std::vector<std::string> names;
    };
    // Two records. The second name, WATER12.BMP, is the longer one.
    std::vector<uint8_t> two = datakit::FormatAnimations({"SIGN", "WATER12.BMP"});
    std::vector<uint8_t> unterminated = two;
    // Overwrites the first 13 bytes with 'A', so the first record loses its terminator and only
    // the second is read.
    std::fill(unterminated.begin(), unterminated.begin() + 13, 'A');
    std::vector<uint8_t> tail = two;
    // Appends five bytes, "FLAG" and its terminator, which is fewer than a record, so they are not
    // read.
    tail.insert(tail.end(), {'F', 'L', 'A', 'G', 0});
    const Case cases[] = {
        {"two records", two, {"SIGN", "WATER12.BMP"}},
        {"a record without its terminator is skipped", unterminated, {"WATER12.BMP"}},
        {"a tail shorter than a record is ignored", tail, {"SIGN", "WATER12.BMP"}},
        {"nothing", {}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Static so that the captureless lambda below can reach it; it is cleared for each case.
        static std::vector<std::string> gNames;
        gNames.clear();
        const int n =
            Startup_ReadAnimations(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()),
                                   [](const char* pszName) { gNames.push_back(pszName); });
        EXPECT_EQ(gNames, c.names);
        // The return value is the number of names passed to the callback.
        EXPECT_EQ(n, static_cast<int>(c.names.size()));
    }
}
} // namespace

namespace
{
// Each case gives the bar and the separator line as x, y, w, h.
TEST(LoadingBar, StandsWhereTheScreenSizeSays)
{
    struct Case
    {
        int nWidth, nHeight, nStep;
        DK_RECT bar, line;
    };
    // For example, the bar's width is screen width * 213 * step / (640 * 26), rounded down: 320 *
    // 213 * 26 / 16640 is 106.5, giving 106; 512 gives 170; step 0 gives 0; step 13 at 640 gives
    // 106.
    const Case cases[] = {
        {320, 240, 26, {175, 106, 106, 6}, {175, 102, 141, 1}},
        {640, 480, 26, {386, 216, 213, 13}, {386, 205, 216, 1}},
        {640, 480, 13, {386, 216, 106, 13}, {386, 205, 216, 1}},
        {800, 600, 0, {482, 270, 0, 16}, {482, 256, 270, 1}},
        {512, 384, 26, {308, 172, 170, 10}, {308, 164, 172, 1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.nWidth << " step " << c.nStep);
        DK_RECT bar;
        DK_RECT line;
        Loading_GetBarLayout(c.nWidth, c.nHeight, c.nStep, &bar, &line);
        EXPECT_EQ(bar.x, c.bar.x);
        EXPECT_EQ(bar.y, c.bar.y);
        EXPECT_EQ(bar.w, c.bar.w);
        EXPECT_EQ(bar.h, c.bar.h);
        EXPECT_EQ(line.x, c.line.x);
        EXPECT_EQ(line.y, c.line.y);
        EXPECT_EQ(line.w, c.line.w);
        EXPECT_EQ(line.h, c.line.h);
    }
}

class LoadingScreenTest : public StageLoadTest
{
protected:
    // Adds the loading screen's images under IMAGES\LOADING and a 320 x 240 background, NZ1.LOL,
    // beside the stage's own files.
    void SetUp() override
    {
        StageLoadTest::SetUp();
        const fs::path root = fs::path(env.DriveC()) / "game";
        fs::create_directories(root / "IMAGES" / "LOADING");
        datakit::WriteFileAtomically(root / "IMAGES" / "LOADING" / "BAR.BMP",
                                     datakit::FormatBmp(datakit::LoadingBarImage()));
        datakit::WriteFileAtomically(root / "IMAGES" / "LOADING" / "LINE.BMP",
                                     datakit::FormatBmp(datakit::LoadingLineImage()));
        datakit::WriteFileAtomically(stageDir / "NZ1.LOL",
                                     datakit::FormatBmp(datakit::LoadingBackground(320, 240)));
        // The loading screen finds its IMAGES folder under this root.
        std::strcpy(gszGameRoot, "c:\\game\\");
    }
    void TearDown() override
    {
        // The podium flag is a global, so it is cleared before the next test.
        boThisIsPodiumStage = FALSE;
        StageLoadTest::TearDown();
    }
    // Opens the display without loading a stage, so the loading screen is drawn on an empty back
    // surface.
    void Open()
    {
        std::string problem;
        stage::DisplayOptions options;
        options.width = 320;
        options.height = 240;
        output += CaptureOutput([&] { EXPECT_TRUE(stage::OpenDisplay(options, &problem)); });
    }
    // The back surface's colour at (x, y).
    static std::array<uint8_t, 3> Pixel(int x, int y)
    {
        // Three bytes per pixel in rows of 320; for example, (176, 108) is at (108 * 320 + 176) *
        // 3.
        const std::vector<uint8_t> rgb = stage::BackRgb();
        const size_t at = (static_cast<size_t>(y) * 320 + x) * 3;
        return {rgb[at], rgb[at + 1], rgb[at + 2]};
    }
    // The bar's colour, within the display's 16-bit rounding.
    static bool Gold(int x, int y)
    {
        const std::array<uint8_t, 3> p = Pixel(x, y);
        // The bar is drawn in (230, 180, 40); each channel is allowed to be off by less than 8.
        return std::abs(p[0] - 230) < 8 && std::abs(p[1] - 180) < 8 && std::abs(p[2] - 40) < 8;
    }
};

TEST_F(LoadingScreenTest, TheBarGrowsStepByStepAndStopsAtTheLimit)
{
    Open();
    // The bar's limit is 26 steps, and it is drawn starting from step 0.
    std::string out = CaptureOutput([] { Loading_Init("c:\\game\\NZ\\1\\NZ1", 26); });
    EXPECT_TRUE(Loading_IsShown());
    EXPECT_EQ(Loading_GetStep(), 0);
    for (int i = 0; i < 13; ++i)
        out += CaptureOutput([] { Loading_Step(); });
    EXPECT_EQ(Loading_GetStep(), 13);
    // The back surface holds the frame before the last flip: the bar of step 11, 45 pixels
    // from x 175 (320 * 213 * 11 / 16640).
    EXPECT_TRUE(Gold(176, 108));
    EXPECT_TRUE(Gold(175 + 44, 108));
    EXPECT_FALSE(Gold(175 + 46, 108));
    // Thirty more steps go past the limit; the step stays at 26.
    for (int i = 0; i < 30; ++i)
        out += CaptureOutput([] { Loading_Step(); });
    EXPECT_EQ(Loading_GetStep(), 26);
    // At full width the bar covers 106 pixels, x 175 to 280, on a 320-wide display.
    EXPECT_TRUE(Gold(175 + 105, 108));
    EXPECT_FALSE(Gold(175 + 107, 108));
    // Row 112 lies just below the six rows the bar covers, starting at y 106.
    EXPECT_FALSE(Gold(175, 106 + 6)) << "6 rows high";
    // The separator line, from the second step on.
    const std::array<uint8_t, 3> line = Pixel(176, 102);
    // Brighter than 240 per channel on average, so it is the line image and not the bar or the
    // background.
    EXPECT_GT(line[0] + line[1] + line[2], 3 * 240);
    out += CaptureOutput([] { Loading_EndScreen(); });
    EXPECT_FALSE(Loading_IsShown());
}

TEST_F(LoadingScreenTest, APodiumBoundStageShowsTheCongratulationsInstead)
{
    Open();
    boThisIsPodiumStage = TRUE;
    // Read before Init, so the test can show the podium path never advanced the step.
    const int nStep = Loading_GetStep();
    Log();
    DkOpenLogFile("c:\\error.txt");
    CaptureOutput([] { Loading_Init("c:\\game\\NZ\\1\\NZ1", 26); });
    for (int i = 0; i < 5; ++i)
        CaptureOutput([] { Loading_Step(); });
    // The congratulations are drawn in place of the bar, and the loading screen is not shown
    // afterwards.
    EXPECT_NE(Log().find("\nENTERING CONGRATS SCREEN\n"), std::string::npos);
    EXPECT_FALSE(Loading_IsShown());
    EXPECT_EQ(Loading_GetStep(), nStep);
    EXPECT_FALSE(Gold(176, 108)) << "no bar";
}
} // namespace
