// The podium: its replays' names from the stage's path, the standing cars' shells placed toward
// the camera (and left alone without one), the predicates on the local players' places, and on
// the data kit's demo installation the podium stage loaded with its three replays, the end of
// the replays, the overlay's texts by place and colour, and golden frames of the overlay.
#include "game/hud/podium.h"

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/destruct.h"
#include "engine/common/dk_actor.h"
#include "engine/common/dk_model.h"
#include "engine/common/dk_text.h"
#include "engine/pc/3d/3dinit.h"
#include "engine/pc/3d/cameras.h"
#include "engine/pc/3d/dk_mats.h"
#include "engine/pc/3d/dk_rendr.h"
#include "engine/pc/core/dk_qtime.h"
#include "engine/pc/display/2dinit.h"
#include "game/data/gameinfo.h"
#include "game/hud/results.h"
#include "game/hud/resultscr.h"
#include "game/hud/rivals.h"
#include "game/race/cameras.h"
#include "game/race/display.h"
#include "game/race/interp.h"
#include "game/race/loading.h"
#include "game/race/replay.h"
#include "game/race/startup.h"
#include "tests/game/car_fixture.h"
#include "tests/game/demo_stage_screen.h"
#include "tests/support/golden.h"
#include "tools/datakit/podium_writer.h"

namespace
{
namespace fs = std::filesystem;

// --- The replays' names

TEST(PodiumReplayNames, TheStemBeforeTheFirstDotTakesThePlaceAndExtension)
{
    constexpr size_t kSize = STAGE_PATH_LENGTH + 8;
    const std::string longStem(kSize - 6, 'a'); // with "1.REP" it just fits
    struct Case
    {
        const char* what;
        std::string base;
        int n;
        bool fits;
        std::string name;
    };
    const Case cases[] = {
        {"the stage's base path", "D:\\game\\NZ\\8\\NZ8.BFP", 1, true, "D:\\game\\NZ\\8\\NZ81.REP"},
        {"second place", "X.BFP", 2, true, "X2.REP"},
        {"third place", "X.BFP", 3, true, "X3.REP"},
        {"a dot in a folder cuts there", "D:\\my.game\\NZ8.BFP", 1, true, "D:\\my1.REP"},
        {"no dot: the name is appended", "D:\\game\\NZ\\8\\NZ8", 2, true,
         "D:\\game\\NZ\\8\\NZ82.REP"},
        {"a percent sign is no format", "D:\\100%s%n\\X.BFP", 3, true, "D:\\100%s%n\\X3.REP"},
        {"a stem that just fits", longStem + ".BFP", 1, true, longStem + "1.REP"},
        {"a stem one longer", longStem + "a.BFP", 1, false, ""},
        {"a path far too long", std::string(4 * kSize, 'b'), 1, false, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Guard bytes after the buffer show a write past it.
        char buffer[kSize + 8];
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(Podium_MakeReplayName(c.base.c_str(), c.n, buffer, kSize) != FALSE, c.fits);
        EXPECT_EQ(std::string(buffer), c.name);
        for (size_t i = kSize; i < sizeof buffer; ++i)
            EXPECT_EQ(buffer[i], '#') << i;
    }
}

// --- The standing cars

// The data kit's car with its shine under actor 5, and variants of it.
datakit::C3dScene CarWithShine()
{
    return datakit::C3dCar(datakit::C3dCarParts::Medium);
}

// The index of the car's shine object (the child of actor 5), -1 when it has none.
int ShineObject(const datakit::C3dScene& car)
{
    for (size_t k = 0; k < car.objects.size(); ++k)
    {
        const int parent = car.objects[k].parent;
        if (parent >= 0 && car.objects[parent].flags == PODIUM_CAR_ACTOR_ID &&
            car.objects[k].flags == PODIUM_SHELL_ATTRIBUTE)
            return static_cast<int>(k);
    }
    return -1;
}

// Every vertex of every model of the actor's tree, in the tree's order.
void CollectVertices(const DK_ACTOR* pActor, std::vector<float>* pOut)
{
    if (pActor->uType == DK_ACTOR_MODEL && pActor->pObject != nullptr)
    {
        const auto* pModel = static_cast<const DK_MODEL*>(pActor->pObject);
        for (const DK_MODEL_LEVEL& level : pModel->aLevels)
            for (const DK_MODEL_NODE* n = level.pFirstNode; n != nullptr; n = n->pNext)
                for (int i = 0; i < n->nNumVertices; ++i)
                    pOut->insert(pOut->end(),
                                 {n->pVertices[i].x, n->pVertices[i].y, n->pVertices[i].z});
    }
    for (const DK_ACTOR* a = pActor->pChild; a != nullptr; a = a->pNext)
        CollectVertices(a, pOut);
}

class PodiumCarsTest : public CarTest
{
protected:
    void SetUp() override
    {
        CarTest::SetUp();
        Podium_ResetForTests();
        gaCameraPosition[0] = {};
    }
    void TearDown() override
    {
        Podium_ResetForTests();
        // The cars' flat colours made materials on the test's heap, and without a display no
        // destructor forgets them: the stage tests after these would release them.
        for (DK_MATERIAL*& pSlot : d3d->apMaterials)
            if (pSlot != nullptr)
            {
                pSlot = nullptr;
                --guNumMaterials;
            }
        CarTest::TearDown();
    }

    // Standing car c (0 or 1) is loaded car 1 + c, its root placed at (x, 0, z) turned by a
    // quarter turn and a bit about the vertical, so that its frame is not the world's.
    void Stand(int c, datakit::C3dScene scene, double x, double z)
    {
        // Flat-coloured: no display is open.
        scene.textures.clear();
        for (datakit::C3dShape& shape : scene.shapes)
            for (datakit::C3dFace& face : shape.faces)
                face.texture = -1;
        LoadCarScene(1 + c, scene);
        DK_ACTOR* pRoot = gaLoadedCar[1 + c].paBodyDummy;
        const DK_VECTOR at = {Fixed(x), 0, Fixed(z)};
        const int16_t anAngles[3] = {0, 1300, 0};
        DkSetActor(pRoot, &at, anAngles);
        DkUpdateActorAncestors(pRoot);
    }
    std::string Find()
    {
        TakeLog();
        output = CaptureOutput([] { Podium_FindCarNodes(); });
        return TakeLog();
    }
    // The frame's reshaping (no display is open: the overlay is not drawn).
    void Reshape(double x, double y, double z)
    {
        gaCameraPosition[0] = {Fixed(x), Fixed(y), Fixed(z)};
        output += CaptureOutput([] { Podium_Draw(); });
    }
    std::vector<float> Vertices(int c)
    {
        std::vector<float> v;
        if (gaLoadedCar[1 + c].paBodyDummy != nullptr)
            CollectVertices(gaLoadedCar[1 + c].paBodyDummy, &v);
        return v;
    }
    std::string output;
};

// World position of a vertex in the actor's frame.
DK_VECTOR ToWorld(const DK_ACTOR* pActor, const DK_VERTEX& v)
{
    const DK_VECTOR local = {Fixed(v.x), Fixed(v.y), Fixed(v.z)};
    DK_VECTOR turned;
    DkTransformPointTransposed(&turned, &local, &pActor->World);
    DK_VECTOR origin;
    FfMatGetPosition(&origin, &pActor->World);
    return {turned.x + origin.x, turned.y + origin.y, turned.z + origin.z};
}

double Distance(const DK_VECTOR& a, const DK_VECTOR& b)
{
    const double dx = Units(a.x - b.x), dy = Units(a.y - b.y), dz = Units(a.z - b.z);
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// A car with the shine and one without: the first's drawn level follows its resting level moved
// 0.3 toward the camera, wherever the camera goes; the second finds actor 5 but no shell and
// nothing of it moves.
TEST_F(PodiumCarsTest, TheShineFollowsItsRestingShapeTowardTheCamera)
{
    Stand(0, CarWithShine(), 10.0, 50.0);
    Stand(1, datakit::C3dCar(datakit::C3dCarParts::None), -10.0, 50.0);
    const std::string log = Find();
    EXPECT_EQ(CountReports(output), 0) << output;
    for (const char* line :
         {"Beginning to do car 0", "Beginning to do car 1", "Actor pointed to", "Attribute 111"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;

    const DK_ACTOR* pActor = Podium_GetCarActorForTests(0);
    ASSERT_NE(pActor, nullptr);
    EXPECT_EQ(pActor->uId & 0xFFF, static_cast<uint32_t>(PODIUM_CAR_ACTOR_ID));
    ASSERT_NE(Podium_GetVertexListForTests(0, 0), nullptr);
    ASSERT_NE(Podium_GetVertexListForTests(0, 1), nullptr);
    ASSERT_NE(Podium_GetCarActorForTests(1), nullptr);
    EXPECT_EQ(Podium_GetVertexListForTests(1, 0), nullptr);
    EXPECT_EQ(Podium_GetVertexListForTests(1, 1), nullptr);
    const std::vector<float> untouched = Vertices(1);

    for (const DK_VECTOR& eye : {DK_VECTOR{Fixed(10.0), Fixed(3.0), Fixed(60.0)},
                                 DK_VECTOR{Fixed(-4.0), Fixed(1.0), Fixed(40.0)}})
    {
        SCOPED_TRACE(Units(eye.x));
        Reshape(Units(eye.x), Units(eye.y), Units(eye.z));
        int nVertices = 0;
        const DamageVertexList* a = Podium_GetVertexListForTests(0, 0);
        const DamageVertexList* b = Podium_GetVertexListForTests(0, 1);
        for (; a != nullptr && b != nullptr; a = a->pNext, b = b->pNext)
        {
            ASSERT_EQ(a->nCount, b->nCount);
            for (int i = 0; i < a->nCount; ++i, ++nVertices)
            {
                const DK_VECTOR drawn = ToWorld(pActor, a->pVertices[i]);
                const DK_VECTOR rest = ToWorld(pActor, b->pVertices[i]);
                EXPECT_NEAR(Distance(drawn, rest), 0.3, 0.01) << i;
                EXPECT_NEAR(Distance(rest, eye) - Distance(drawn, eye), 0.3, 0.01) << i;
            }
        }
        EXPECT_EQ(a, nullptr);
        EXPECT_EQ(b, nullptr);
        EXPECT_GT(nVertices, 0);
        EXPECT_EQ(Vertices(1), untouched);
    }
}

// Cars the podium cannot reshape: each is reported or simply has no shell, keeps empty lists and
// is left as it was, and the other car is still found.
TEST_F(PodiumCarsTest, ACarWithoutASoundShellIsLeftAsItIs)
{
    const auto withShine = [](const std::function<void(datakit::C3dScene&, int)>& change)
    {
        datakit::C3dScene car = CarWithShine();
        change(car, ShineObject(car));
        return car;
    };
    struct Case
    {
        const char* what;
        datakit::C3dScene car;
        bool loaded;
        bool actorFound;
        int reports;
    };
    const Case cases[] = {
        {"no shell under actor 5", datakit::C3dCar(datakit::C3dCarParts::None), true, true, 0},
        {"the shell has one level",
         withShine([](datakit::C3dScene& car, int k) { car.objects[k].shapes.resize(1); }), true,
         true, 1},
        {"the shell's levels differ",
         withShine(
             [](datakit::C3dScene& car, int k)
             {
                 datakit::C3dShape& second = car.shapes[car.objects[k].shapes[1]];
                 second.vertices.push_back(second.vertices.back());
                 second.faces.push_back(second.faces.back());
                 second.faces.back().vertices[2] =
                     static_cast<uint16_t>(second.vertices.size() - 1);
             }),
         true, true, 1},
        {"the shell is a dummy",
         withShine([](datakit::C3dScene& car, int k) { car.objects[k].shapes.clear(); }), true,
         true, 1},
        {"no actor 5",
         withShine([](datakit::C3dScene& car, int k)
                   { car.objects[car.objects[k].parent].flags = 9; }),
         true, false, 1},
        {"no car loaded in the slot", CarWithShine(), false, false, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        // The bad car first: its search must not run on into the good car's tree beside it.
        if (c.loaded)
            Stand(0, c.car, 10.0, 50.0);
        Stand(1, CarWithShine(), -10.0, 50.0);
        const std::vector<float> before = Vertices(0);
        const std::string log = Find();
        EXPECT_EQ(CountReports(output), c.reports) << output;
        EXPECT_EQ(Podium_GetCarActorForTests(0) != nullptr, c.actorFound);
        EXPECT_EQ(Podium_GetVertexListForTests(0, 0), nullptr);
        EXPECT_EQ(Podium_GetVertexListForTests(0, 1), nullptr);
        EXPECT_NE(Podium_GetVertexListForTests(1, 0), nullptr) << "the good car";
        Reshape(10.0, 3.0, 60.0);
        EXPECT_EQ(Vertices(0), before);
    }
}

// The players' championship places by total time: with every total equal, entrant e is placed
// e + 1; an entrant outside the field is never placed.
TEST_F(PodiumCarsTest, ThePredicatesOnThePlayersPlaces)
{
    struct Case
    {
        int first, second;
        bool both, ahead, unplaced;
    };
    const Case cases[] = {
        {0, 1, true, true, false},   {2, 1, true, false, false}, {3, 0, false, false, true},
        {-1, 5, false, false, true}, {4, 16, false, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.first) + " " + std::to_string(c.second));
        gaPlayerEntry[0] = c.first;
        gaPlayerEntry[1] = c.second;
        EXPECT_EQ(Podium_AreBothPlayersPlaced() != FALSE, c.both);
        EXPECT_EQ(Podium_IsPlayerOneAhead() != FALSE, c.ahead);
        EXPECT_EQ(Podium_IsPlayerOneUnplaced() != FALSE, c.unplaced);
    }
    gaPlayerEntry[0] = 0;
    gaPlayerEntry[1] = 1;
}

// --- The podium stage of the demo installation

// One text the overlay printed.
struct Printed
{
    int32_t x, y;
    std::string text;
    DK_FONT* font;
    std::array<uint8_t, 4> colour;
    int justification;
};
std::vector<Printed> gPrinted;
constexpr int32_t kLine = 0x1000;

int32_t RecordPrint(int32_t xX, int32_t xY, const char* pszText, DK_FONT* pFont, DK_SURFACE*,
                    const uint8_t* pColour, int nJustification)
{
    gPrinted.push_back(
        {xX, xY, pszText, pFont, {pColour[0], pColour[1], pColour[2], pColour[3]}, nJustification});
    return xY + kLine;
}

int IgnorePrint(int, int nY, const char*, DK_FONT*, DK_SURFACE*, const uint8_t*, int)
{
    return nY;
}

constexpr StageScreen kScreen = {640, 480, 2};
constexpr std::array<uint8_t, 4> kWhite = {255, 255, 255, 255};
constexpr std::array<uint8_t, 4> kYellow = {255, 255, 0, 255};

int32_t Fraction(double f)
{
    return static_cast<int32_t>(f * 65536.0 + 0.5);
}

class PodiumStageTest : public DemoStageScreenTest
{
protected:
    void SetUp() override
    {
        DemoStageScreenTest::SetUp();
        Podium_ResetForTests();
        ResultsScreen_ResetForTests();
        Results_ResetForTests();
        gPrinted.clear();
    }
    void TearDown() override
    {
        Podium_ResetForTests();
        ResultsScreen_ResetForTests();
        ResultsScreen_SetPrinterForTests(nullptr);
        gboGoToPodium = FALSE;
        boThisIsPodiumStage = FALSE;
        gboFirstFrameDrawn = FALSE;
        DemoStageScreenTest::TearDown();
    }

    // The podium stage as a championship's last stage sends the game there; its log.
    std::string LoadPodium()
    {
        TakeLog();
        gboGoToPodium = TRUE;
        LoadDemoStage(kScreen, 1, GAME_STATE_REPLAY,
                      [&]
                      {
                          for (int p = 0; p < 2; ++p)
                          {
                              const std::string name = p == 0 ? "Ana Vidal" : "Bo Reyes";
                              std::memcpy(&gaTestGameData[PlayerByte(p, PI_NAME)], name.c_str(),
                                          name.size() + 1);
                              gaTestGameData[PlayerByte(p, PI_CAR_TYPE)] =
                                  static_cast<uint8_t>(3 + p);
                          }
                      });
        return TakeLog();
    }

    // The places: a rival, the second player, another rival (the rally's table) and the first
    // player, a rival, the second player (the championship's).
    static void Places()
    {
        gaRallyResult[0] = {10000, 4};
        gaRallyResult[1] = {10100, RESULT_LOCAL | 1};
        gaRallyResult[2] = {10200, 9};
        gaChampionshipResult[0] = {{10}, (20 << 1) | 1, 0};
        gaChampionshipResult[1] = {{6}, 18 << 1, 12};
        gaChampionshipResult[2] = {{4}, (12 << 1) | 1, 1};
    }

    // The overlay alone over a cleared screen: drawn, then an empty scene of its own rendered,
    // which draws what the overlay queued after it as the race display's frame does.
    void DrawOverlay()
    {
        output += CaptureOutput(
            [&]
            {
                if (pWorld == nullptr)
                {
                    pWorld = DkCreateActor(nullptr);
                    pCamera = DkCreateCamera(nullptr, nullptr, nullptr, pWorld);
                    pCar = DkCreateActor(pWorld);
                    DkUpdateActorTree(pWorld);
                }
                DkSetDrawingFrame(1);
                DkClearZBuffer();
                DkClearTarget();
                Podium_Draw();
                const DK_RECT whole = {0, 0, static_cast<int16_t>(d2d->nWidth),
                                       static_cast<int16_t>(d2d->nHeight)};
                DkRender3D(pWorld, pCamera, &whole, pCar, pCar, 0);
                DkSetDrawingFrame(0);
            });
    }
    DK_ACTOR* pWorld = nullptr;
    DK_ACTOR* pCamera = nullptr;
    DK_ACTOR* pCar = nullptr;
};

// The stage loads from "NZ\8\NZ8" with no report: its three replays are the race flow's podium
// slots, each as long as the data kit made it; both standing cars' shines are found. The first
// place's replay played to its end ends the replays; at the stage's end the podium forgets its
// replays and lists.
TEST_F(PodiumStageTest, ThePodiumStageLoadsWithItsThreeReplays)
{
    const std::string log = LoadPodium();
    EXPECT_EQ(CountReports(log), 0) << log;
    EXPECT_NE(log.find("\nPodium filename : NZ\\8\\NZ8\n"), std::string::npos) << log;
    for (int k = 0; k < PODIUM_REPLAYS; ++k)
    {
        SCOPED_TRACE(k);
        const std::string name = "D:\\game\\NZ\\8\\NZ8" + std::to_string(k + 1) + ".REP";
        EXPECT_NE(log.find("Trying to load podium replay file: " + name), std::string::npos);
        EXPECT_NE(log.find("Loaded replay data (" + name + ") for podium stage..."),
                  std::string::npos);
        ASSERT_NE(gapPodiumReplay[k], nullptr);
        EXPECT_EQ(Replay_GetPodiumSlot(k), gapPodiumReplay[k]);
        EXPECT_EQ(Replay_CountFrames(gapPodiumReplay[k]), datakit::kPodiumReplayTicks[k]);
    }
    EXPECT_EQ(Replay_GetPodiumSlot(PODIUM_REPLAYS), nullptr);
    for (int c = 0; c < PODIUM_CARS; ++c)
        EXPECT_NE(Podium_GetVertexListForTests(c, 0), nullptr) << c;

    // The first place's replay plays last: the podium is done once it has played out.
    EXPECT_FALSE(Podium_IsReplayDone());
    ReplayHeader* pFirst = gapPodiumReplay[0];
    output += CaptureOutput([&] { ASSERT_EQ(Replay_StartPlayback(pFirst, 0, 0, 0), 1); });
    int nTicks = 0;
    for (; Replay_IsPlaying(pFirst) && nTicks < 1000; ++nTicks)
    {
        EXPECT_FALSE(Podium_IsReplayDone()) << nTicks;
        output += CaptureOutput([&] { Replay_StepPlayback(pFirst); });
    }
    EXPECT_GE(nTicks, datakit::kPodiumReplayTicks[0]);
    EXPECT_TRUE(Podium_IsReplayDone());

    // The end of the stage: the display and the heaps go.
    output += CaptureOutput([] { stage::CloseDisplay(); });
    for (int k = 0; k < PODIUM_REPLAYS; ++k)
        EXPECT_EQ(Replay_GetPodiumSlot(k), nullptr) << k;
    for (int c = 0; c < PODIUM_CARS; ++c)
    {
        EXPECT_EQ(Podium_GetCarActorForTests(c), nullptr) << c;
        EXPECT_EQ(Podium_GetVertexListForTests(c, 0), nullptr) << c;
    }
}

// Without the first place's file the other two still load, but the race flow finds no first slot
// and the podium counts as done at once: the overlay names the three.
TEST_F(PodiumStageTest, WithoutTheFirstReplayThePodiumIsDoneAtOnce)
{
    fs::remove(fs::path(env.Root()) / "disc" / "game" / "NZ" / "8" / "NZ81.REP");
    const std::string log = LoadPodium();
    EXPECT_NE(
        log.find("Could not load replay data (D:\\game\\NZ\\8\\NZ81.REP) for podium stage..."),
        std::string::npos)
        << log;
    EXPECT_EQ(gapPodiumReplay[0], nullptr);
    EXPECT_EQ(Replay_GetPodiumSlot(0), nullptr);
    EXPECT_NE(gapPodiumReplay[1], nullptr);
    EXPECT_NE(gapPodiumReplay[2], nullptr);
    EXPECT_TRUE(Podium_IsReplayDone());
    Podium_SetPrinterForTests(RecordPrint);
    ResultsScreen_SetPrinterForTests(IgnorePrint);
    DrawOverlay();
    ASSERT_FALSE(gPrinted.empty());
    EXPECT_EQ(gPrinted[0].text, DkGetText(119));
}

// --- The podium in the race flow

// What the race flow's podium did, tick by tick: which replay played (-1 none), whether the
// replays were over as the tick began (the names shown) and where each standing car's body was
// drawn after the tick.
struct PodiumTicks
{
    std::vector<int> playing;
    int nNamesTicks = 0;
    std::vector<std::array<DK_VECTOR, PODIUM_REPLAYS>> cars;
    int nLastState = -1;
};

// The replays that played, in order, each with the ticks it played.
std::vector<std::pair<int, int>> Runs(const std::vector<int>& playing)
{
    std::vector<std::pair<int, int>> runs;
    for (int k : playing)
    {
        if (k < 0)
            continue;
        if (runs.empty() || runs.back().first != k)
            runs.push_back({k, 0});
        ++runs.back().second;
    }
    return runs;
}

// The podium state's ticks from the stage's first frame, each followed by the display's
// placing of the cars, until it leaves the state (or far longer than the podium lasts).
PodiumTicks RunPodium()
{
    PodiumTicks run;
    QuickTime_Init();
    gboFirstFrameDrawn = TRUE;
    for (int t = 0; t < 2000; ++t)
    {
        run.nNamesTicks += Podium_IsReplayDone() ? 1 : 0;
        run.nLastState = GameState_Replay();
        InterpolateSceneForDisplay(DK_FIXED_ONE);
        int nPlaying = -1;
        for (int k = 0; k < PODIUM_REPLAYS; ++k)
            if (Replay_IsPlaying(gapPodiumReplay[k]))
                nPlaying = k;
        run.playing.push_back(nPlaying);
        std::array<DK_VECTOR, PODIUM_REPLAYS> at = {};
        for (int k = 0; k < PODIUM_REPLAYS; ++k)
            FfMatGetPosition(&at[k], &gaLoadedCar[k].paCar->Local);
        run.cars.push_back(at);
        if (run.nLastState != GAME_STATE_REPLAY)
            break;
    }
    return run;
}

double Apart(const DK_VECTOR& a, const DK_VECTOR& b)
{
    return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z) / 65536.0;
}

// The podium plays the three replays, third place's first, each driving its own standing car:
// while replay k plays only car k moves, and it stays where its drive ended. Then the names show
// for 250 ticks, and the podium ends through the end-of-stage state, which leaves the game and
// forgets the podium (the game goes on from the stage after the rally, not to the podium again).
TEST_F(PodiumStageTest, EachReplayDrivesItsOwnCarAndTheNamesFollow)
{
    LoadPodium();
    PodiumTicks run;
    output += CaptureOutput([&] { run = RunPodium(); });
    ASSERT_EQ(run.nLastState, GAME_STATE_END_STAGE) << output;
    const std::vector<std::pair<int, int>> runs = Runs(run.playing);
    ASSERT_EQ(runs.size(), 3u);
    for (int n = 0; n < 3; ++n)
    {
        const int k = 2 - n;
        SCOPED_TRACE(k);
        EXPECT_EQ(runs[n].first, k);
        EXPECT_NEAR(runs[n].second, datakit::kPodiumReplayTicks[k], 2);
    }
    EXPECT_EQ(run.nNamesTicks, 250) << "the names after the replays";
    EXPECT_EQ(CountReports(TakeLog()), 0);

    for (int c = 0; c < PODIUM_REPLAYS; ++c)
    {
        SCOPED_TRACE(c);
        double own = 0, other = 0;
        for (size_t t = 1; t < run.cars.size(); ++t)
        {
            const double step = Apart(run.cars[t][c], run.cars[t - 1][c]);
            (run.playing[t] == c ? own : other) += step;
        }
        EXPECT_GT(own, 20.0) << "the car drove its replay";
        EXPECT_LT(other, 1.0) << "and stood still the while the others drove";
    }
    EXPECT_GT(Apart(run.cars.back()[0], run.cars.back()[2]), 5.0)
        << "first place drove farther than third";

    EXPECT_EQ(GameState_EndStage(), GAME_STATE_LEAVE_GAME);
    EXPECT_FALSE(gboGoToPodium) << "the next stage is no podium";
}

// The podium without a replay it needs: a missing file or one that cannot start is passed over
// (the latter reported), and without the first place's the names show at once; the podium always
// ends after its 250 ticks of names, through the end-of-stage state, and the game goes on (it
// used to leave at once with the podium still to come, and so came back to it).
TEST_F(PodiumStageTest, AMissingOrBrokenReplayIsPassedOver)
{
    struct Case
    {
        const char* what;
        int nMissing; // the place whose file is removed, -1 none
        int nBroken;  // the place whose replay cannot start, -1 none
        std::vector<int> order;
        int nReports;
    };
    const Case cases[] = {
        {"no first place's file", 0, -1, {}, 0},
        {"no second place's file", 1, -1, {2, 0}, 0},
        {"second place's replay cannot start", -1, 1, {2, 0}, 1},
        {"first place's replay cannot start", -1, 0, {2, 1}, 1},
    };
    const fs::path dir = fs::path(env.Root()) / "disc" / "game" / "NZ" / "8";
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        fs::path removed;
        if (c.nMissing >= 0)
        {
            removed = dir / ("NZ8" + std::to_string(c.nMissing + 1) + ".REP");
            fs::rename(removed, dir / "kept");
        }
        LoadPodium();
        if (c.nBroken >= 0)
        {
            // No scene closed: nothing to play.
            uint8_t* pHeader = gapPodiumReplay[c.nBroken]->aBytes;
            pHeader[REPLAY_SCENES_USED] = pHeader[REPLAY_SCENES_USED + 1] = 0;
        }
        PodiumTicks run;
        output += CaptureOutput([&] { run = RunPodium(); });
        if (!removed.empty())
            fs::rename(dir / "kept", removed);
        EXPECT_EQ(run.nLastState, GAME_STATE_END_STAGE);
        std::vector<int> order;
        for (const auto& [k, ticks] : Runs(run.playing))
            order.push_back(k);
        EXPECT_EQ(order, c.order);
        // (The first place's replay dropped within a tick shows the names from that tick on.)
        EXPECT_NEAR(run.nNamesTicks, 250, 1) << "the names' ticks";
        EXPECT_EQ(GameState_EndStage(), GAME_STATE_LEAVE_GAME);
        EXPECT_FALSE(gboGoToPodium) << "the next stage is no podium";
        const std::string log = TakeLog();
        EXPECT_EQ(CountReports(log), c.nReports) << log;
        output.clear();
    }
}

// The overlay's texts. While a replay plays: its place in yellow and the driver's name in white
// below it, from the rally's table before rally 7 and the championship's from there on. Once the
// replays are done: the heading, then each place and its driver, a local player's name in the
// fading colour and a rival's in white; a name is read within its field and an entrant beyond
// the field names no one.
TEST_F(PodiumStageTest, TheOverlayNamesThePlacedDrivers)
{
    LoadPodium();
    Places();
    Podium_SetPrinterForTests(RecordPrint);
    ResultsScreen_SetPrinterForTests(IgnorePrint);
    // Stand-in replays whose playing words the test sets; the stage's own are put back.
    ReplayHeader aFake[PODIUM_REPLAYS] = {};
    ReplayHeader* apLoaded[PODIUM_REPLAYS];
    std::memcpy(apLoaded, gapPodiumReplay, sizeof apLoaded);
    for (int k = 0; k < PODIUM_REPLAYS; ++k)
        gapPodiumReplay[k] = &aFake[k];
    const std::string rival4 = gaRivalDrivers[4].pszName;
    const std::string rival9 = gaRivalDrivers[9].pszName;
    const std::string rival12 = gaRivalDrivers[12].pszName;

    struct Case
    {
        const char* what;
        int rally;
        int playing; // -1: none, the replays are done
        std::vector<std::string> names;
        std::vector<bool> local;
    };
    const Case cases[] = {
        {"third place's replay", 2, 2, {rival9}, {false}},
        {"second place's replay", 2, 1, {"Bo Reyes"}, {true}},
        {"first place's replay", 2, 0, {rival4}, {false}},
        {"the championship's table", 7, 2, {"Bo Reyes"}, {true}},
        {"the rally's names", 6, -1, {rival4, "Bo Reyes", rival9}, {false, true, false}},
        {"the championship's names",
         7,
         -1,
         {"Ana Vidal", rival12, "Bo Reyes"},
         {true, false, true}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        gaTestGameData[GD_STAGE_SELECTION] = static_cast<uint8_t>(c.rally);
        for (int k = 0; k < PODIUM_REPLAYS; ++k)
        {
            std::memset(aFake[k].aBytes, 0, sizeof aFake[k].aBytes);
            aFake[k].aBytes[REPLAY_PLAYING] = k == c.playing ? 1 : 0;
        }
        // Done: the first place's replay is missing.
        gapPodiumReplay[0] = c.playing < 0 ? nullptr : &aFake[0];
        gPrinted.clear();
        DrawOverlay();
        uint8_t aFade[4];
        ResultsScreen_GetHighlightColour(aFade);
        const std::array<uint8_t, 4> fade = {aFade[0], aFade[1], aFade[2], aFade[3]};
        ASSERT_NE(fade, kWhite);
        if (c.playing >= 0)
        {
            ASSERT_EQ(gPrinted.size(), 2u);
            const Printed& place = gPrinted[0];
            const Printed& name = gPrinted[1];
            EXPECT_EQ(place.text, DkGetText(136 + c.playing));
            EXPECT_EQ(place.font, gpResultFont);
            EXPECT_EQ(place.colour, kYellow);
            EXPECT_EQ(place.x, Fraction(0.15));
            EXPECT_EQ(place.y, Fraction(0.15));
            EXPECT_EQ(name.text, c.names[0]);
            EXPECT_EQ(name.font, gpTitleFont);
            EXPECT_EQ(name.colour, kWhite) << "a name under a replay is white";
            EXPECT_EQ(name.y, place.y + kLine);
            EXPECT_EQ(place.justification & 0x0F, 1);
            EXPECT_EQ(name.justification & 0x0F, 1);
            continue;
        }
        ASSERT_EQ(gPrinted.size(), 7u);
        EXPECT_EQ(gPrinted[0].text, DkGetText(119));
        EXPECT_EQ(gPrinted[0].font, gpTitleFont);
        EXPECT_EQ(gPrinted[0].colour, fade);
        const double aX[3] = {0.5, 0.2, 0.8}, aY[3] = {0.7, 0.75, 0.8};
        for (int k = 0; k < PODIUM_REPLAYS; ++k)
        {
            SCOPED_TRACE(k);
            const Printed& place = gPrinted[1 + 2 * k];
            const Printed& name = gPrinted[2 + 2 * k];
            EXPECT_EQ(place.text, DkGetText(136 + k));
            EXPECT_EQ(place.colour, kYellow);
            EXPECT_EQ(place.font, gpResultFont);
            EXPECT_EQ(place.x, Fraction(aX[k]));
            EXPECT_EQ(place.y, Fraction(aY[k]));
            EXPECT_EQ(name.text, c.names[k]);
            EXPECT_EQ(name.font, gpTitleFont);
            EXPECT_EQ(name.colour, c.local[k] ? fade : kWhite);
            EXPECT_EQ(name.x, place.x);
            EXPECT_EQ(name.y, place.y + kLine);
            EXPECT_EQ(name.justification & 0x0F, 2);
        }
    }

    // A name filling its field is read within it; an entrant beyond the field has no name.
    gaTestGameData[GD_STAGE_SELECTION] = 2;
    std::memcpy(&gaTestGameData[PlayerByte(1, PI_NAME)], "ABCDEFGHIJKLMNOP", 16);
    gaRallyResult[2].uWho = 20;
    gapPodiumReplay[0] = nullptr;
    gPrinted.clear();
    DrawOverlay();
    ASSERT_EQ(gPrinted.size(), 7u);
    EXPECT_EQ(gPrinted[4].text, "ABCDEFGHIJKL");
    EXPECT_EQ(gPrinted[6].text, "");
    std::memcpy(gapPodiumReplay, apLoaded, sizeof apLoaded);
}

// Golden frames of the overlay alone at 640x480, its highlight at its first phase: the names once
// the replays are done (the second player second), and second place's replay playing with the
// driver's car logo.
TEST_F(PodiumStageTest, GoldenFramesOfTheOverlay)
{
    LoadPodium();
    Places();
    ReplayHeader aFake[PODIUM_REPLAYS] = {};
    ReplayHeader* apLoaded[PODIUM_REPLAYS];
    std::memcpy(apLoaded, gapPodiumReplay, sizeof apLoaded);
    for (int k = 0; k < PODIUM_REPLAYS; ++k)
        gapPodiumReplay[k] = &aFake[k];
    gaTestGameData[GD_STAGE_SELECTION] = 2;

    // The highlight's first phase (which forgets the logos: loaded again).
    const auto firstPhase = [&]
    {
        ResultsScreen_ResetForTests();
        output += CaptureOutput([] { EndStage_LoadLogos(); });
    };
    gapPodiumReplay[0] = nullptr;
    firstPhase();
    DrawOverlay();
    ExpectGoldenRgb(stage::BackRgb(), d2d->nWidth, d2d->nHeight, DEZOR_GAME_GOLDEN_DIR,
                    "podium_names");

    gapPodiumReplay[0] = &aFake[0];
    aFake[1].aBytes[REPLAY_PLAYING] = 1;
    firstPhase();
    DrawOverlay();
    ExpectGoldenRgb(stage::BackRgb(), d2d->nWidth, d2d->nHeight, DEZOR_GAME_GOLDEN_DIR,
                    "podium_playing");
    std::memcpy(gapPodiumReplay, apLoaded, sizeof apLoaded);
}

} // namespace
