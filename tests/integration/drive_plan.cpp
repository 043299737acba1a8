// Plans a drive of the demo stage for the program's end-to-end tests. The stage runs in this
// process as the program runs it (the front end's controls, the stage's set-up and loading, the
// start sequence and the race ticks), with the first player's car steered by its keys towards a
// point on the road's centre line ahead of it and held near a steady speed. The keys pressed
// are written as an input script section that counts the ticks from the start lights going out
// ("go"), each change at the tick that first reads it, so that the program, given the same
// script, drives the same way whatever its loading took and however its ticks are timed. The
// ticks from the lights to the finish go to standard output as "finish N", then the damage
// percentages the stage keeps for the player as "damage P0 ... P12".
//
//   dezor_drive_plan [--wait N] [--bump Z] [--config ENTRIES] [--reverse] [--data ENTRIES]
//                    [--lanes ACROSS0,ACROSS1] [--until Z] DIR SCRIPT [ACROSS]
//                                                                 (the demo under DIR)
//
// With ACROSS the car starts and drives ACROSS from the centre line (negative: to its left),
// in one half of the road as a super special stage's lane: the stage's start positions are
// rewritten with that place as the first car's. With --wait N the car stands N ticks after the
// lights before its first key, as a driver who starts late: a plan made for the late start,
// since a car released at the lights does not stand quite still, and a drive's keys moved
// later would meet another car. With --bump Z the car, once past Z along the road, is steered
// into the wall on its left; from there it drives back to its line farther ahead and slower
// until it keeps to it again: a drive that damages the car and still finishes. With --config the
// stage is set up from a configuration file of the defaults changed by ENTRIES ("offset=value,..."
// as the data kit's config command takes them), as the program will run it: another difficulty,
// another car. With --reverse the stage is run the other way, as a record with the reversed-stage
// option among its option bits (configuration byte 45, bit 3) runs it: the car starts at the
// road's far end and drives back down it to where the turned chain ends, on the centre line
// (neither ACROSS nor --bump is taken with it). With --data the game data the program's
// DEZOR_GAME_DATA hook would hand over ("offset=value,...") are applied over the record's: a
// two-player game on one screen, say. With --lanes such a game's two cars are both driven, each
// from where the game starts it towards its own lane, ACROSS0 and ACROSS1 from the centre line,
// the second player's keys those of the second keyboard layout (R, A and S); the plan is done
// once both have finished (neither ACROSS, --bump nor --reverse is taken with it). With --until
// the plan ends once every car driven has passed Z along the road, short of the finish; its
// ticks are then written as the finish's.
//
//   dezor_drive_plan --school LEVEL,TASK DIR SCRIPT
//   dezor_drive_plan --school-pan DIR REPLAY
//
// With --school a rally-school lesson is planned instead, loaded as the school runs it once its
// menus have chosen it (its intro pan played, the car put back): the car follows the lesson's
// reference drive (datakit::MakeSchoolCourse) along its path at its speeds, braking only away
// from the school lines, until the run has been marked. The script counts the ticks from the
// lesson's clock starting ("go": the lights going out, or in a lesson without them the
// accelerator, which its first section holds from the lesson's start, "lesson"). Standard output
// gets the ticks from "go" to the run's completion ("finish N"), the eight marks as the results
// page reads them ("marks ..."), the cones hit ("cones N") and the passes recorded ("lines N").
// With --school-pan the intro pan is recorded instead: the pan's path (datakit::SchoolPanDrive)
// driven on the first course it is shown before, from the car at the start to rest, written as
// a replay file (the recorder's block).
//
// The stage's random numbers are seeded by DEZOR_RANDOM_SEED, as the program's are, and with 1
// when it is not set, as the end-to-end runs seed theirs; never by the clock, which seeds the
// program's stages otherwise. The random draws decide the drive: a single player's engine, say,
// runs through its start for one of two lengths before the lights, so the car leaves the line
// otherwise. A plan made on the clock's seed would differ from run to run, and a run seeded
// otherwise would not follow it.
//
// Exit status 0 with the plan written; 1 when the stage did not load or the car did not reach
// the finish (or the lesson's end) within the ticks allowed.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "engine/pc/core/dk_debug.h"
#include "engine/pc/core/dk_file.h"
#include "engine/pc/core/dk_qtime.h"
#include "engine/pc/input/dk_input.h"
#include "engine/pc/sound/dk_qsnd.h"
#include "frontend/frontend.h"
#include "game/data/config.h"
#include "game/data/gamedata.h"
#include "game/data/gameinfo.h"
#include "game/data/handover.h"
#include "game/hud/rs_score.h"
#include "game/hud/schoolspeech.h"
#include "game/race/gameflow.h"
#include "game/race/gmhndlr.h"
#include "game/race/loading.h"
#include "game/race/replay.h"
#include "game/race/splttime.h"
#include "game/vehicle/carmodel.h"
#include "game/vehicle/damage.h"
#include "platform/win/keys.h"
#include "platform/win/win_internal.h"
#include "tests/support/demo_install.h"
#include "tools/bench/bench_install.h"
#include "tools/bench/stage_frame.h"
#include "tools/datakit/config_writer.h"
#include "tools/datakit/file_io.h"
#include "tools/datakit/school_writer.h"
#include "tools/datakit/stage_writer.h"
#include "tools/datakit/trackcam_writer.h"

namespace
{

// The demo installation under pszDir, copied from the test run's one (tests/support/
// demo_install.h) rather than written afresh, and named to the engine as its registry: returns
// the hard disk's game directory.
std::string InstallDemoAt(const char* pszDir)
{
    return bench::UseInstallation(InstallDemoCopy(pszDir));
}

// The clock's rate only chooses the first run's default options, which a plan takes from its
// record: a sixteenth of a second measures it as well as the second the program spends.
void MeasureClockBriefly()
{
    DkSetClockMeasureCounts(DkGetPerformanceFrequency() / 16);
}

// The stage's seed when DEZOR_RANDOM_SEED does not give one.
constexpr const char* kPlanSeed = "1";
constexpr int kMaxStartTicks = 1000;     // from the stage's first tick to the lights going out
constexpr int kMaxDriveTicks = 25 * 180; // from the lights to the finish
constexpr double kCruise = 0.9;          // units a tick
// How far from the centre line the car may stray: the road's edge, less half a car.
constexpr double kOffRoad = datakit::kDemoRoadHalfWidth - 1.0;
// A bump aims far beyond the left wall, at full throttle, and gives up when the wall is not
// met in time. Back from it, the damaged car (its wheels wobble) is steered at a point farther
// ahead and driven slower, until it has kept near its line for a while.
constexpr double kBumpAcross = -(datakit::kDemoRoadHalfWidth + 10.5);
constexpr int kMaxBumpTicks = 100;
constexpr double kSteadyReach = 2.0;   // times the usual reach
constexpr double kSteadyCruise = 0.65; // of the usual speed
constexpr double kSteadyNear = 1.0;    // from the line
constexpr int kSteadyTicks = 50;

enum Key
{
    kUp,
    kLeft,
    kRight,
    kKeys
};
// The two players' keys: the first keyboard layout's arrows, the second's R, A and S.
constexpr int kMaxCars = 2;
constexpr const char* kKeyNames[kMaxCars][kKeys] = {{"UP", "LEFT", "RIGHT"}, {"R", "A", "S"}};
constexpr int kKeyCodes[kMaxCars][kKeys] = {{VK_UP, VK_LEFT, VK_RIGHT}, {'R', 'A', 'S'}};

double Unit(int32_t x)
{
    return x / 65536.0;
}

// The keys for the coming tick: steer towards a point `across` from the centre line ahead
// (holding a key until the error has nearly gone), and the accelerator below the cruising speed.
// Ahead is up the road, or down it (falling z) with boReverse. A car still seeking its lane
// (started away from it) aims at the lane's line itself, farther ahead.
void Choose(const CarBody& body, double speed, double across, bool boSteady, bool boReverse,
            bool keys[kKeys], bool boSeeking = false)
{
    const double x = Unit(body.Position.x), z = Unit(body.Position.z);
    double fx = Unit(body.OrientRow0.x), fz = Unit(body.OrientRow0.z);
    const double f = std::hypot(fx, fz);
    if (f > 0)
        fx /= f, fz /= f;
    // In a lane the target lies as far to the other side of the lane's line as the car strays
    // from it, and farther ahead, so that the car cuts no bend into the other lane.
    const double reach = (across == 0.0 ? 8.0 + 10.0 * speed : 14.0 + 12.0 * speed) *
                         (boSteady || boSeeking ? kSteadyReach : 1.0);
    const double ahead = boReverse ? std::max(z - reach, datakit::kDemoRoadStart)
                                   : std::min(z + reach, datakit::kDemoRoadEnd);
    const double stray = across == 0.0 || boSeeking ? 0.0 : x - datakit::DemoRoadside(z, across).x;
    const datakit::StartPosition target = datakit::DemoRoadside(ahead, across - stray);
    const double dx = target.x - x, dz = target.z - z;
    // Positive: the target lies to the car's left (towards -x when it faces +z).
    const double error = std::atan2(fx * dz - fz * dx, fx * dx + fz * dz);
    const double on = 0.04, off = 0.01;
    keys[kLeft] = error > (keys[kLeft] ? off : on);
    keys[kRight] = error < -(keys[kRight] ? off : on);
    const double cruise =
        (std::abs(error) > 0.15 ? kCruise * 0.8 : kCruise) * (boSteady ? kSteadyCruise : 1.0);
    keys[kUp] = speed < cruise;
}

// ---- A rally-school lesson

constexpr int kMaxSchoolTicks = 25 * 300; // the school state: the intro pan and the speech
constexpr int kMaxLessonTicks = 25 * 400; // from the first race tick to the run marked
// Ticks a second in the school, and its speeds' unit (world units a tick) in metres a second.
constexpr double kSchoolRate = 25.0;
// The path followed: the point nearest the car is looked for this many points ahead of the last
// one (a quarter unit apart), so that a loop's other lane is never taken for it.
constexpr size_t kPathWindow = 160;
// No brake within this distance of a school line: a pass is marked on the brake held.
constexpr double kNoBrakeNearLine = 3.0;
// The pan's drive brakes over its last points (metres x 4), and ends once at rest so long.
constexpr size_t kPanBrakePoints = 60;
constexpr int kPanRestTicks = 25;
constexpr double kPanRollSpeed = 1.0;

// The radius of the tightest curve the car drives at the school's turning speeds, wheel at full
// lock, and how far the wheel may be from the position asked for before a key turns it.
constexpr double kTightestRadius = 13.0;
constexpr double kSteerSlack = 0.04;

struct SchoolPlan
{
    const std::vector<datakit::SchoolDrivePoint>& path;
    const std::vector<datakit::TriggerLine>& lines;
    const CarMechanics* pMech = nullptr;
    size_t nAt = 0; // the path's point nearest the car
};

double SegmentDistance(double px, double pz, const datakit::TriggerLine& line)
{
    const double dx = line.bx - line.ax, dz = line.bz - line.az;
    const double length = dx * dx + dz * dz;
    double t = length > 0 ? ((px - line.ax) * dx + (pz - line.az) * dz) / length : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(px - (line.ax + t * dx), pz - (line.az + t * dz));
}

// The keys for the coming tick of a lesson: steer at a point of the path ahead of the car, hold
// the path's speed there with the accelerator, and brake when well above it, away from the lines.
void ChooseSchool(SchoolPlan& plan, const CarBody& body, double speed, bool keys[kKeys + 1])
{
    const std::vector<datakit::SchoolDrivePoint>& path = plan.path;
    const double x = Unit(body.Position.x), z = Unit(body.Position.z);
    const size_t nLast = std::min(path.size(), plan.nAt + kPathWindow);
    double nearest = 1e9;
    for (size_t i = plan.nAt; i < nLast; ++i)
    {
        const double d = std::hypot(path[i].x - x, path[i].z - z);
        if (d < nearest)
        {
            nearest = d;
            plan.nAt = i;
        }
    }
    const double metres = speed * kSchoolRate;
    const double reach = 3.0 + 0.45 * metres;
    size_t nTarget = plan.nAt;
    while (nTarget + 1 < path.size() &&
           std::hypot(path[nTarget].x - x, path[nTarget].z - z) < reach)
        ++nTarget;
    double fx = Unit(body.OrientRow0.x), fz = Unit(body.OrientRow0.z);
    const double f = std::hypot(fx, fz);
    if (f > 0)
        fx /= f, fz /= f;
    const double dx = path[nTarget].x - x, dz = path[nTarget].z - z;
    // Positive: the target lies to the car's left. The wheel is turned towards the position the
    // curve to the target asks for (+1 full left), as far as the car turns at all.
    const double error = std::atan2(fx * dz - fz * dx, fx * dx + fz * dz);
    const double curvature = 2.0 * std::sin(error) / std::max(std::hypot(dx, dz), 1.0);
    const double wanted = std::clamp(curvature * kTightestRadius, -1.0, 1.0);
    const double position = Unit(plan.pMech->SteerPosition);
    keys[kLeft] = wanted > position + kSteerSlack;
    keys[kRight] = wanted < position - kSteerSlack;
    // The speed the drive holds a little ahead, where the car will be by the time it answers.
    size_t nSpeedAt = plan.nAt;
    while (nSpeedAt + 1 < path.size() && nSpeedAt < plan.nAt + 4)
        ++nSpeedAt;
    const double target = path[nSpeedAt].speed;
    bool boNearLine = false;
    for (const datakit::TriggerLine& line : plan.lines)
        boNearLine = boNearLine || SegmentDistance(x, z, line) < kNoBrakeNearLine + metres * 0.12;
    keys[kUp] = metres < target - 0.05;
    keys[kKeys] = !boNearLine && metres > target + 0.8;
}

// Loads lesson nTask of level nLevel on a demo installation under pszDir the way the school runs
// it once its menus have chosen it, and plays its intro (pan and speech) to the drive, the pan
// skipped with Return when boSkipPan says so; false, said on standard error, when it did not load
// or its intro did not end.
bool LoadSchoolLesson(int nLevel, int nTask, const char* pszDir, bool boSkipPan = false)
{
    const std::string hardDisk = InstallDemoAt(pszDir);
    Frontend_RegisterEntries();
    DkSetHardDrivePath(hardDisk.c_str());
    // The installation's log, written as the program writes it when DEZOR_LOG asks.
    DkOpenLogFile("c:\\error.txt");
    QuickTime_Init();
    DkSearchForControllers(2);
    GameInfo_Initialise(pGameInfo);
    GameInfo_LoadConfig();
    // As the front end's school item hands over, and the school's menus choose the lesson (its
    // movie page starts it without the manual gearbox).
    CopyFrontendDataToGameData(pGameInfo, gpGame_Data);
    GameData_SetByte(GD_SCHOOL_SELECTION, static_cast<uint8_t>(nLevel << 3 | nTask << 5));
    if (uint8_t* pInfo = GameData_GetPlayerInfoForWrite(0))
        pInfo[PI_CAR_TYPE] = static_cast<uint8_t>(pInfo[PI_CAR_TYPE] & ~0x10);
    gboRallySchool = 1;

    stage::DisplayOptions options;
    options.width = 320;
    options.height = 240;
    std::string problem;
    if (!stage::PrepareDisplay(options, &problem))
    {
        std::fprintf(stderr, "dezor_drive_plan: %s\n", problem.c_str());
        return false;
    }
    Frontend_SetUpControllers();
    const int32_t nFirst = InitStage();
    DispInitStage();
    if (!gboStageInitialised || nFirst != GAME_STATE_SCHOOL)
    {
        std::fprintf(stderr, "dezor_drive_plan: the lesson did not load\n");
        return false;
    }
    GameHandler_SetStateForTests(GAME_STATE_SCHOOL);
    gboFirstFrameDrawn = TRUE;
    for (int n = 0; n < kMaxSchoolTicks; ++n)
    {
        // The mixer of a process without a window never plays on: the instructor's introduction
        // is cut short, which only shortens the wait before the drive.
        DkStopQChannel(SchoolSpeech_GetChannel());
        if (boSkipPan)
            WinKeyEvent(VK_RETURN, n % 2 == 0 ? TRUE : FALSE);
        DkReadAllControllers();
        if (GameState_School() == GAME_STATE_RACE)
        {
            WinKeyEvent(VK_RETURN, FALSE);
            GameHandler_SetStateForTests(GAME_STATE_RACE);
            return true;
        }
    }
    std::fprintf(stderr, "dezor_drive_plan: the lesson's intro did not end\n");
    return false;
}

// Plans a drive of lesson nTask of level nLevel, the way the school runs it once its menus have
// chosen it: the stage loaded, its intro pan played, then the drive; the keys are written from
// the moment the lesson's clock starts ("go"). Lessons without the start lights start their
// clock with the accelerator: their script holds it from the lesson's start ("lesson").
int PlanSchoolLesson(int nLevel, int nTask, const char* pszDir, const char* pszScript)
{
    const datakit::SchoolCourse course = datakit::MakeSchoolCourse(nLevel, nTask);
    if (!LoadSchoolLesson(nLevel, nTask, pszDir))
        return 1;
    std::ofstream script(pszScript);
    script << "# The keys of a drive of the rally school's lesson " << nTask << " of level "
           << nLevel << ", in ticks from its clock's start.\n";
    const bool boLights = nTask > 1;
    if (!boLights)
    {
        script << "tick 0 from lesson\ntick 0 down UP\n";
        WinKeyEvent(VK_UP, TRUE);
    }
    int n = 0;
    for (; n < kMaxSchoolTicks && !StageTimer_IsRunning(0); ++n)
    {
        DkReadAllControllers();
        GameState_Race();
    }
    if (!StageTimer_IsRunning(0))
    {
        std::fprintf(stderr, "dezor_drive_plan: the lesson's clock did not start\n");
        return 1;
    }
    script << "tick 0 from go\n";
    constexpr int kBrake = kKeys;
    const char* const aszNames[kKeys + 1] = {"UP", "LEFT", "RIGHT", "DOWN"};
    const int anCodes[kKeys + 1] = {VK_UP, VK_LEFT, VK_RIGHT, VK_DOWN};
    bool keys[kKeys + 1] = {}, held[kKeys + 1] = {};
    keys[kUp] = held[kUp] = !boLights;
    SchoolPlan plan{course.drive, course.lines, &gaCarMechanics[0]};
    DK_VECTOR last = gaCarBody[0].Position;
    double speed = 0.0;
    int nComplete = -1;
    int nTick = 0;
    for (; nTick < kMaxLessonTicks && !gboSchoolRunEnded; ++nTick)
    {
        if (gnSchoolState == 0)
            ChooseSchool(plan, gaCarBody[0], speed, keys);
        else
        {
            if (nComplete < 0)
                nComplete = nTick;
            for (bool& k : keys)
                k = false;
        }
        for (int k = 0; k <= kBrake; ++k)
            if (keys[k] != held[k])
            {
                held[k] = keys[k];
                WinKeyEvent(anCodes[k], keys[k] ? TRUE : FALSE);
                script << "tick " << nTick << (keys[k] ? " down " : " up ") << aszNames[k] << "\n";
            }
        DkReadAllControllers();
        GameState_Race();
        const DK_VECTOR now = gaCarBody[0].Position;
        speed = std::hypot(Unit(now.x - last.x), Unit(now.z - last.z));
        last = now;
    }
    for (int k = 0; k <= kBrake; ++k)
        if (held[k])
            script << "tick " << nTick << " up " << aszNames[k] << "\n";
    if (!gboSchoolRunEnded)
    {
        std::fprintf(stderr, "dezor_drive_plan: the lesson's run did not end (at %.1f, %.1f)\n",
                     Unit(gaCarBody[0].Position.x), Unit(gaCarBody[0].Position.z));
        return 1;
    }
    // The marks as the results page reads them: eight nibbles, position to instruction.
    std::printf("finish %d\nmarks", nComplete);
    for (int nMark = 0; nMark < SCHOOL_MARKS; ++nMark)
    {
        const uint8_t uByte = GameData_GetByte(GD_SCHOOL_MARKS + nMark / 2);
        std::printf(" %d", (nMark & 1) != 0 ? uByte >> 4 : uByte & 0x0F);
    }
    std::printf("\ncones %d\nlines %d\n", gnSchoolConesHit, School_GetLastSequence() + 1);
    return 0;
}

// Records the school's intro pan into pszOut: the drive of datakit::SchoolPanDrive on the first
// course it is shown before, from the car at the start to rest at the drive's end, the recorder
// started at the drive's first tick; the lesson itself records no line meanwhile.
int RecordSchoolPan(const char* pszDir, const char* pszOut)
{
    const std::vector<datakit::SchoolDrivePoint> path = datakit::SchoolPanDrive();
    const std::vector<datakit::TriggerLine> lines;
    if (!LoadSchoolLesson(0, 1, pszDir, true))
        return 1;
    gnSchoolAttempts = 0;
    ReplayHeader* pRecorder = Replay_GetPlayerSlot(0);
    if (pRecorder == nullptr || !Replay_StartRecording(pRecorder, 0, 0))
    {
        std::fprintf(stderr, "dezor_drive_plan: the recorder did not start\n");
        return 1;
    }
    constexpr int kBrake = kKeys;
    const int anCodes[kKeys + 1] = {VK_UP, VK_LEFT, VK_RIGHT, VK_DOWN};
    bool keys[kKeys + 1] = {}, held[kKeys + 1] = {};
    SchoolPlan plan{path, lines, &gaCarMechanics[0]};
    DK_VECTOR last = gaCarBody[0].Position;
    double speed = 0.0;
    int nAtRest = 0;
    for (int nTick = 0; nTick < kMaxLessonTicks && nAtRest < kPanRestTicks; ++nTick)
    {
        ChooseSchool(plan, gaCarBody[0], speed, keys);
        // The last stretch is braked down to walking pace, and the car let roll to rest (the brake
        // held at rest would engage reverse).
        const bool boEnd = plan.nAt + kPanBrakePoints >= path.size();
        if (boEnd)
        {
            keys[kUp] = false;
            keys[kBrake] = speed * kSchoolRate > kPanRollSpeed;
        }
        for (int k = 0; k <= kBrake; ++k)
            if (keys[k] != held[k])
            {
                held[k] = keys[k];
                WinKeyEvent(anCodes[k], keys[k] ? TRUE : FALSE);
            }
        DkReadAllControllers();
        GameState_Race();
        const DK_VECTOR now = gaCarBody[0].Position;
        speed = std::hypot(Unit(now.x - last.x), Unit(now.z - last.z));
        last = now;
        nAtRest = boEnd && speed * kSchoolRate < 0.05 ? nAtRest + 1 : 0;
    }
    Replay_StopRecording(pRecorder);
    if (nAtRest < kPanRestTicks || gaCarBody[0].WallHit != 0 || gnSchoolConesHit != 0)
    {
        std::fprintf(stderr,
                     "dezor_drive_plan: the pan's drive did not come to rest (at %.1f, %.1f)\n",
                     Unit(gaCarBody[0].Position.x), Unit(gaCarBody[0].Position.z));
        return 1;
    }
    std::ofstream out(pszOut, std::ios::binary);
    out.write(reinterpret_cast<const char*>(pRecorder),
              static_cast<std::streamsize>(Replay_GetBlockSize(pRecorder)));
    return out ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (const char* pszSeed = std::getenv("DEZOR_RANDOM_SEED");
        pszSeed == nullptr || *pszSeed == '\0')
        setenv("DEZOR_RANDOM_SEED", kPlanSeed, 1);
    MeasureClockBriefly();
    if (argc == 4 && std::string(argv[1]) == "--school-pan")
        return RecordSchoolPan(argv[2], argv[3]);
    if (argc == 5 && std::string(argv[1]) == "--school")
    {
        int nLevel = -1, nTask = -1;
        if (std::sscanf(argv[2], "%d,%d", &nLevel, &nTask) != 2 || nLevel < 0 ||
            nLevel >= datakit::kSchoolLevels || nTask < 0 || nTask >= datakit::SchoolTasks(nLevel))
        {
            std::fprintf(stderr, "dezor_drive_plan: --school takes LEVEL,TASK of a lesson\n");
            return 2;
        }
        return PlanSchoolLesson(nLevel, nTask, argv[3], argv[4]);
    }
    int nWait = 0;
    double bumpZ = -1.0, untilZ = -1.0;
    std::string configEntries, gameData;
    bool boReverse = false;
    // The cars driven and their lanes.
    int nCars = 1;
    double lanes[kMaxCars] = {};
    bool boLanesRead = true;
    for (bool boOption = true; boOption && argc >= 3;)
    {
        const std::string option = argv[1];
        if (option == "--wait")
            nWait = std::atoi(argv[2]);
        else if (option == "--bump")
            bumpZ = std::atof(argv[2]);
        else if (option == "--config")
            configEntries = argv[2];
        else if (option == "--reverse")
            boReverse = true;
        else if (option == "--data")
            gameData = argv[2];
        else if (option == "--until")
            untilZ = std::atof(argv[2]);
        else if (option == "--lanes")
        {
            nCars = kMaxCars;
            boLanesRead = std::sscanf(argv[2], "%lf,%lf", &lanes[0], &lanes[1]) == 2;
        }
        // The flag stands alone; the others take a value.
        int nTaken = option == "--reverse" ? 1 : 0;
        if (option == "--wait" || option == "--bump" || option == "--config" ||
            option == "--data" || option == "--until" || option == "--lanes")
            nTaken = 2;
        boOption = nTaken > 0;
        argc -= nTaken;
        argv += nTaken;
    }
    if ((argc != 3 && argc != 4) || nWait < 0 || nWait > kMaxDriveTicks ||
        (boReverse && (argc == 4 || bumpZ >= 0.0)) || !boLanesRead ||
        (nCars > 1 && (argc == 4 || bumpZ >= 0.0 || boReverse)))
    {
        std::fprintf(stderr, "usage: dezor_drive_plan [--wait N] [--bump Z] [--config ENTRIES] "
                             "[--reverse] [--data ENTRIES] [--lanes ACROSS0,ACROSS1] [--until Z] "
                             "DIR SCRIPT [ACROSS]\n"
                             "       dezor_drive_plan --school LEVEL,TASK DIR SCRIPT\n"
                             "       dezor_drive_plan --school-pan DIR REPLAY\n");
        return 2;
    }
    if (argc == 4)
        lanes[0] = std::atof(argv[3]);
    const double across = lanes[0];
    const std::string hardDisk = InstallDemoAt(argv[1]);
    if (!configEntries.empty())
        datakit::WriteConfigFile(hardDisk + "/save/diVevov.cfg", configEntries);
    if (argc == 4)
    {
        const datakit::StagePoint start = datakit::DemoCentreLine(datakit::kDemoStartZ);
        datakit::StartSet set = {datakit::DemoRoadside(datakit::kDemoStartZ, across),
                                 datakit::DemoRoadside(datakit::kDemoStartZ, -across)};
        for (datakit::StartPosition& p : set)
            p.angles = {0, datakit::HeadingAngle(start.dx, start.dz), 0};
        datakit::WriteFileAtomically(std::string(argv[1]) + "/disc/game/NZ/1/NZ1.csp",
                                     datakit::FormatStartPositions({set}));
    }
    Frontend_RegisterEntries();
    // The game data the game data hook hands over: the record's defaults (the players' set-up
    // among them) for the one stage selected.
    DkSetHardDrivePath(hardDisk.c_str());
    DkSearchForControllers(2);
    GameInfo_Initialise(pGameInfo);
    // The engine settings the record applies (the 3D bitmaps with them, which the effects need).
    GameInfo_LoadConfig();
    // The configuration asked for, over the record as the program finds it at its start.
    if (!configEntries.empty())
    {
        const std::vector<uint8_t> record = datakit::ReadFileBytes(hardDisk + "/save/diVevov.cfg");
        if (record.size() != GAME_INFO_SIZE)
        {
            std::fprintf(stderr, "dezor_drive_plan: the configuration is not a record\n");
            return 1;
        }
        std::memcpy(pGameInfo, record.data(), GAME_INFO_SIZE);
        GameInfo_CheckFields(pGameInfo);
    }
    // The stage's set-up takes the game's option bits from the record's.
    if (boReverse)
        pGameInfo->aUnlockBits[OPTION_REVERSE_DIRECTION.nByte - offsetof(GameData, aOptionBits)] |=
            static_cast<uint8_t>(1u << OPTION_REVERSE_DIRECTION.nBit);
    Frontend_FillGameData(gameData.empty() ? nullptr : gameData.c_str());

    stage::DisplayOptions options;
    options.width = 320;
    options.height = 240;
    std::string problem;
    if (!stage::PrepareDisplay(options, &problem))
    {
        std::fprintf(stderr, "dezor_drive_plan: %s\n", problem.c_str());
        return 1;
    }
    Frontend_SetUpControllers();
    InitStage();
    DispInitStage();
    if (!gboStageInitialised || gnNumMechCars != nCars)
    {
        std::fprintf(stderr, "dezor_drive_plan: the demo stage did not load with %d car%s\n", nCars,
                     nCars == 1 ? "" : "s");
        return 1;
    }
    GameHandler_SetStateForTests(GAME_STATE_RACE);
    gboFirstFrameDrawn = TRUE;

    int nStart = 0;
    for (; nStart < kMaxStartTicks && !StartSeq_IsCountdownDone(0); ++nStart)
    {
        DkReadAllControllers();
        GameState_Race();
    }
    if (!StartSeq_IsCountdownDone(0))
    {
        std::fprintf(stderr, "dezor_drive_plan: the lights did not go out\n");
        return 1;
    }

    std::ofstream script(argv[2]);
    script << "# The keys of a drive of the demo stage, in ticks from the lights going out.\n"
              "tick 0 from go\n";
    bool keys[kMaxCars][kKeys] = {}, held[kMaxCars][kKeys] = {};
    DK_VECTOR last[kMaxCars] = {gaCarBody[0].Position, gaCarBody[nCars - 1].Position};
    double speed[kMaxCars] = {}, worst = 0.0;
    // A car driven from a start outside its lane is held to the road only once it has found its
    // lane.
    bool boInLane[kMaxCars] = {nCars == 1, nCars == 1};
    // Whether every car driven has finished, or passed the plan's end short of the finish.
    auto done = [&]
    {
        for (int c = 0; c < nCars; ++c)
            if (!HasPlayerFinished(c) && (untilZ < 0.0 || Unit(gaCarBody[c].Position.z) < untilZ))
                return false;
        return true;
    };
    // The bump: still ahead, aiming at the wall, back from it until the car keeps near its line
    // (for nSteady ticks), or done.
    enum Bump
    {
        kBumpAhead,
        kBumpAiming,
        kBumpSteadying,
        kBumpDone
    };
    Bump bump = bumpZ >= 0.0 ? kBumpAhead : kBumpDone;
    int nBumpTicks = 0, nSteady = 0;
    int nTick = 1;
    for (; nTick <= kMaxDriveTicks && !done(); ++nTick)
    {
        const CarBody& body = gaCarBody[0];
        if (bump == kBumpAhead && Unit(body.Position.z) >= bumpZ)
            bump = kBumpAiming;
        if (bump == kBumpAiming && (body.WallHit != 0 || ++nBumpTicks > kMaxBumpTicks))
            bump = kBumpSteadying;
        if (nTick > nWait)
        {
            Choose(body, speed[0], bump == kBumpAiming ? kBumpAcross : across,
                   bump == kBumpSteadying, boReverse, keys[0], !boInLane[0]);
            for (int c = 1; c < nCars; ++c)
                Choose(gaCarBody[c], speed[c], lanes[c], false, false, keys[c], !boInLane[c]);
        }
        if (bump == kBumpAiming)
            keys[0][kUp] = true;
        for (int c = 0; c < nCars; ++c)
            for (int k = 0; k < kKeys; ++k)
                if (keys[c][k] != held[c][k])
                {
                    held[c][k] = keys[c][k];
                    WinKeyEvent(kKeyCodes[c][k], keys[c][k] ? TRUE : FALSE);
                    script << "tick " << nTick - 1 << (keys[c][k] ? " down " : " up ")
                           << kKeyNames[c][k] << "\n";
                }
        DkReadAllControllers();
        GameState_Race();
        for (int c = 0; c < nCars; ++c)
        {
            const DK_VECTOR now = gaCarBody[c].Position;
            speed[c] = std::hypot(Unit(now.x - last[c].x), Unit(now.z - last[c].z));
            last[c] = now;
            const double z = Unit(now.z);
            const double stray = std::abs(Unit(now.x) - datakit::DemoRoadside(z, lanes[c]).x);
            const double off = stray + std::abs(lanes[c]);
            // The bump leans on the wall on purpose, and the car may sway before it is steady.
            if (c == 0 && bump == kBumpSteadying)
            {
                nSteady = off < kSteadyNear ? nSteady + 1 : 0;
                if (nSteady >= kSteadyTicks)
                    bump = kBumpDone;
            }
            boInLane[c] = boInLane[c] || stray < kSteadyNear;
            if ((c > 0 || bump == kBumpAhead || bump == kBumpDone) && boInLane[c])
                worst = std::max(worst, off);
        }
    }
    for (int c = 0; c < nCars; ++c)
        for (int k = 0; k < kKeys; ++k)
            if (held[c][k])
                script << "tick " << nTick - 1 << " up " << kKeyNames[c][k] << "\n";
    for (int c = 0; c < nCars; ++c)
        if (!HasPlayerFinished(c) && (untilZ < 0.0 || Unit(gaCarBody[c].Position.z) < untilZ))
        {
            std::fprintf(stderr, "dezor_drive_plan: the car%s did not finish (at z %.1f)\n",
                         c == 0 ? "" : " of player 2", Unit(gaCarBody[c].Position.z));
            return 1;
        }
    for (int c = 0; c < nCars; ++c)
        if (!boInLane[c])
        {
            std::fprintf(stderr, "dezor_drive_plan: the car of player %d never found its lane\n",
                         c + 1);
            return 1;
        }
    if (bump == kBumpAhead || nBumpTicks > kMaxBumpTicks)
    {
        std::fprintf(stderr, "dezor_drive_plan: the car did not reach the wall past z %.1f\n",
                     bumpZ);
        return 1;
    }
    // A plan that strays off the road would lean on the walls, which a drive must not need.
    if (worst > kOffRoad)
    {
        std::fprintf(stderr, "dezor_drive_plan: the car strayed %.2f from the centre line\n",
                     worst);
        return 1;
    }
    // The damage percentages the stage keeps for the player when it is over.
    Damage_StoreDamagePercentages();
    std::printf("finish %d\ndamage", nTick - 1);
    for (uint8_t uPercent : gpGame_Data->aPlayers[0].aDamage)
        std::printf(" %d", uPercent);
    std::printf("\n");
    return 0;
}
