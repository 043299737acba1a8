/*
 * Turns runs of unchanged controls into the game's replay block. ParseReplayRuns reads the
 * nine-integer runs text into ReplayRun values. ReplayFrames encodes each run with
 * EncodeReplayFrame, topping up the previous frame when the controls match and splitting long runs
 * into 63-tick frames. FormatReplay lays out the 64-byte header, the snapshot, the frames and the
 * trailing frame count. Each stage rethrows Error with the run or line number in front, and
 * DemoReplay chains the embedded demo drive through the parser and formatter.
 */
#include "tools/datakit/replay_writer.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "tools/datakit/file_io.h"

// The golden files, compiled in by the build (embed_file.cmake).
namespace datakit::embedded
{
extern const uint8_t kDemoDriveSnapshot[];
extern const size_t kDemoDriveSnapshotSize;
extern const uint8_t kDemoDriveRuns[];
extern const size_t kDemoDriveRunsSize;
extern const uint8_t kSchoolPanSnapshot[];
extern const size_t kSchoolPanSnapshotSize;
extern const uint8_t kSchoolPanRuns[];
extern const size_t kSchoolPanRunsSize;
} // namespace datakit::embedded

namespace datakit
{

namespace
{

// Frame byte 2: the low six bits hold the ticks, bit 6 the second button, bit 7 the first.
constexpr uint8_t kTicksMask = 0x3F;
constexpr uint8_t kSecondButtonBit = 0x40;
constexpr uint8_t kFirstButtonBit = 0x80;
// Frame byte 3 reuses the same two high bits, for the accelerator flag and the analogue pedal
// flag.
constexpr uint8_t kAcceleratorBit = 0x40;
constexpr uint8_t kAnaloguePedalBit = 0x80;
// Shifting a 16.16 amount right by 10 gives 1/64ths: 32,768 (0.5) becomes 32.
constexpr int kAmountShift = 10;
constexpr int kRunFields = 9;
// The frame count and M are 16-bit.
constexpr size_t kReplayMaxFrames = 32767;
// Bits of the runs text's ANALOGUE field: 5, for example, makes steer left and the pedals
// analogue.
constexpr int kAnalogueLeft = 1, kAnalogueRight = 2, kAnaloguePedal = 4;

// The 6-bit value of one control. 1.0 (65,536) shifts to 64, which six bits would keep as 0:
// it is held at 63, the most a frame stores.
uint8_t Value(int32_t amount, bool analogue, const char* what)
{
    if (amount < 0)
        throw Error(std::string(what) + " is negative (" + std::to_string(amount) + ")");
    // A digital control is only on or off: any positive amount, 1 or 65,536, stores 1.
    if (!analogue)
        return amount != 0 ? 1 : 0;
    // 40,000 >> 10 stores 39; an analogue amount below 1,024 stores 0.
    return static_cast<uint8_t>(std::min(amount >> kAmountShift, 63));
}

// Maps 1 to the given bit and 0 to nothing.
uint8_t Bit(int value, uint8_t bit, const char* what)
{
    if (value != 0 && value != 1)
        throw Error(std::string(what) + " is not 0 or 1 (" + std::to_string(value) + ")");
    return value ? bit : 0;
}

int Ticks(const ReplayFrame& frame)
{
    return frame[2] & kTicksMask;
}

void SetTicks(ReplayFrame& frame, int ticks)
{
    // Keeps the button bits and replaces the low six; ticks must be 0 to 63, or they would spill
    // into the buttons.
    frame[2] = static_cast<uint8_t>((frame[2] & ~kTicksMask) | ticks);
}

// Whether two frames hold the same controls, whatever their lengths: the recorder's test for
// carrying a run on.
bool SameControls(ReplayFrame a, ReplayFrame b)
{
    // The copies lose their tick counts, so only the controls and flags are compared.
    SetTicks(a, 0);
    SetTicks(b, 0);
    return a == b;
}

void AppendInt16(std::vector<uint8_t>& out, int value)
{
    AppendLittleEndian(out, static_cast<uint32_t>(value), 2);
}

// One integer field of a runs line; advances `at` past it and the blanks after it.
bool NextInteger(std::string_view line, size_t& at, long long& value)
{
    const char* begin = line.data() + at;
    const char* end = line.data() + line.size();
    // The number must end at a blank or the line's end, so "12x" is refused rather than read as
    // 12.
    const auto [next, ec] = std::from_chars(begin, end, value);
    if (ec != std::errc() || next == begin || (next != end && *next != ' ' && *next != '\t'))
        return false;
    at = static_cast<size_t>(next - line.data());
    // find_first_not_of gives npos at the line's end; clamping to size lets callers test at >=
    // size.
    at = std::min(line.find_first_not_of(" \t", at), line.size());
    return true;
}

int32_t InRange(long long value, long long low, long long high, const char* what)
{
    if (value < low || value > high)
        throw Error(std::string(what) + " " + std::to_string(value) + " is not " +
                    std::to_string(low) + " to " + std::to_string(high));
    return static_cast<int32_t>(value);
}

ReplayRun ParseRunLine(std::string_view line)
{
    static constexpr const char* kNames[kRunFields] = {
        "TICKS", "ACCEL", "BRAKE", "LEFT", "RIGHT", "BUTTON1", "BUTTON2", "GEAR", "ANALOGUE"};
    long long v[kRunFields];
    // Eight integers leave at past the end on the ninth field, which reports "ANALOGUE is
    // missing".
    size_t at = line.find_first_not_of(" \t");
    for (int i = 0; i < kRunFields; ++i)
    {
        if (at >= line.size())
            throw Error(std::string("expected nine integers, ") + kNames[i] + " is missing");
        if (!NextInteger(line, at, v[i]))
            throw Error(std::string(kNames[i]) + " is not an integer");
    }
    // NextInteger has already skipped blanks, so anything left over is a tenth field or stray
    // text.
    if (at < line.size())
        throw Error("expected nine integers, more follow");
    ReplayRun run;
    // TICKS has no upper limit here; ReplayFrames splits long runs into 63-tick frames.
    run.ticks = InRange(v[0], 1, INT32_MAX, kNames[0]);
    run.accel = InRange(v[1], 0, INT32_MAX, kNames[1]);
    run.brake = InRange(v[2], 0, INT32_MAX, kNames[2]);
    run.steerLeft = InRange(v[3], 0, INT32_MAX, kNames[3]);
    run.steerRight = InRange(v[4], 0, INT32_MAX, kNames[4]);
    run.firstButton = InRange(v[5], 0, 1, kNames[5]);
    run.secondButton = InRange(v[6], 0, 1, kNames[6]);
    run.gear = InRange(v[7], -1, 1, kNames[7]);
    const int analogue = InRange(v[8], 0, 7, kNames[8]);
    // The masks give 1, 2 or 4, which convert to true.
    run.analogueLeft = analogue & kAnalogueLeft;
    run.analogueRight = analogue & kAnalogueRight;
    run.analoguePedal = analogue & kAnaloguePedal;
    return run;
}

} // namespace

ReplayFrame EncodeReplayFrame(const ReplayRun& run, int ticks)
{
    if (ticks < 1 || ticks > kReplayMaxTicks)
        throw Error("a frame lasts 1 to 63 ticks, not " + std::to_string(ticks));
    if (run.gear < -1 || run.gear > 1)
        throw Error("the gear request is not -1, 0 or 1 (" + std::to_string(run.gear) + ")");
    const uint8_t left = Value(run.steerLeft, run.analogueLeft, "steer left");
    const uint8_t right = Value(run.steerRight, run.analogueRight, "steer right");
    // One pedal is kept: the accelerator while it is pressed, else the brake.
    const uint8_t accel = Value(run.accel, run.analoguePedal, "the accelerator");
    const uint8_t brake = Value(run.brake, run.analoguePedal, "the brake");
    // The choice follows the raw amount: an analogue accelerator of 500 stores pedal 0 with the
    // accelerator bit set.
    const bool accelerating = run.accel > 0;
    ReplayFrame frame;
    // An analogue left of 32,768 stores 32 << 2 = 128, plus 1 for the flag, giving 129.
    frame[0] =
        static_cast<uint8_t>(left << 2 | (run.analogueRight ? 2 : 0) | (run.analogueLeft ? 1 : 0));
    // A gear of -1 stores 0, 0 stores 1, and +1 stores 2.
    frame[1] = static_cast<uint8_t>(right << 2 | ((run.gear + 1) & 3));
    frame[2] = static_cast<uint8_t>(ticks | Bit(run.secondButton, kSecondButtonBit, "button 2") |
                                    Bit(run.firstButton, kFirstButtonBit, "button 1"));
    frame[3] =
        static_cast<uint8_t>((accelerating ? accel : brake) | (accelerating ? kAcceleratorBit : 0) |
                             (run.analoguePedal ? kAnaloguePedalBit : 0));
    return frame;
}

std::vector<ReplayFrame> ReplayFrames(const std::vector<ReplayRun>& runs)
{
    std::vector<ReplayFrame> frames;
    for (size_t i = 0; i < runs.size(); ++i)
    {
        const ReplayRun& run = runs[i];
        ReplayFrame frame;
        try
        {
            if (run.ticks < 1)
                throw Error("a run lasts at least 1 tick, not " + std::to_string(run.ticks));
            // Encoding one tick checks the controls and gives a frame to compare; the real lengths
            // are set below.
            frame = EncodeReplayFrame(run, 1);
        }
        catch (const Error& e)
        {
            // Run numbers are 1-based, in the order the runs were given.
            throw Error("replay run " + std::to_string(i + 1) + ": " + e.what());
        }
        int left = run.ticks;
        // A previous frame of 50 ticks and a matching 100-tick run: 13 ticks top it up to 63, and
        // the remaining 87 become frames of 63 and 24.
        if (!frames.empty() && SameControls(frames.back(), frame))
        {
            const int more = std::min(left, kReplayMaxTicks - Ticks(frames.back()));
            SetTicks(frames.back(), Ticks(frames.back()) + more);
            left -= more;
        }
        for (; left > 0; left -= kReplayMaxTicks)
        {
            // The check comes before each push, so a scene never exceeds 32,767 frames.
            if (frames.size() == kReplayMaxFrames)
                throw Error("replay run " + std::to_string(i + 1) +
                            ": a replay scene holds at most 32767 frames");
            SetTicks(frame, std::min(left, kReplayMaxTicks));
            frames.push_back(frame);
        }
    }
    return frames;
}

std::vector<uint8_t> FormatReplay(const std::vector<uint8_t>& snapshot,
                                  const std::vector<ReplayRun>& runs, int carIndex)
{
    if (snapshot.size() != kReplaySnapshotSize)
        throw Error("a replay snapshot is 86508 bytes, not " + std::to_string(snapshot.size()));
    if (carIndex < 0 || carIndex > 255)
        throw Error("the replay's car index " + std::to_string(carIndex) + " is not 0 to 255");
    // count keeps the number of real frames, so it stays 0 when the placeholder slot is added
    // below.
    std::vector<ReplayFrame> frames = ReplayFrames(runs);
    const int count = static_cast<int>(frames.size());
    if (frames.empty())
        frames.push_back({}); // the scene's one slot, never played
    const int scenes = 1;

    // Bytes 0 to 27 are zero; the car index goes at byte 28.
    std::vector<uint8_t> out(28, 0); // camera-cut mode 0 and the run-time words
    out.push_back(static_cast<uint8_t>(carIndex));
    out.resize(48, 0); // repeat counter, padding and the array addresses
    // N at byte 48, M at 50 and scenes used at 52.
    AppendInt16(out, scenes);
    AppendInt16(out, static_cast<int>(frames.size()));
    AppendInt16(out, scenes); // scenes used: the one scene is closed
    // Bytes 54 to 63 are zero: the frame-count array's address and the playback scene and cursor.
    out.resize(kReplayHeaderSize, 0);
    out.insert(out.end(), snapshot.begin(), snapshot.end());
    for (const ReplayFrame& frame : frames)
        out.insert(out.end(), frame.begin(), frame.end());
    // The scene's frame count; for no runs it is 0, so the placeholder frame never plays.
    AppendInt16(out, count);
    return out;
}

std::vector<ReplayRun> ParseReplayRuns(std::string_view text)
{
    std::vector<ReplayRun> runs;
    int number = 0;
    while (!text.empty())
    {
        // find gives npos on a last line without a newline; clamping takes that line whole.
        const size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        // On the last line end + 1 can pass the size; the clamp keeps remove_prefix in range.
        text.remove_prefix(std::min(end + 1, text.size()));
        // Every line is counted, skipped ones too, so errors name the line as it appears in the
        // text.
        ++number;
        // Handles CRLF line endings.
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string_view::npos || line[first] == '#')
            continue;
        try
        {
            runs.push_back(ParseRunLine(line));
        }
        catch (const Error& e)
        {
            throw Error("replay runs, line " + std::to_string(number) + ": " + e.what());
        }
    }
    return runs;
}

std::span<const uint8_t> DemoDriveSnapshot()
{
    // A view over the embedded array, which has static storage and so lives as long as the
    // program.
    return {embedded::kDemoDriveSnapshot, embedded::kDemoDriveSnapshotSize};
}

std::string_view DemoDriveRuns()
{
    return {reinterpret_cast<const char*>(embedded::kDemoDriveRuns), embedded::kDemoDriveRunsSize};
}

std::span<const uint8_t> SchoolPanSnapshot()
{
    return {embedded::kSchoolPanSnapshot, embedded::kSchoolPanSnapshotSize};
}

std::string_view SchoolPanRuns()
{
    return {reinterpret_cast<const char*>(embedded::kSchoolPanRuns), embedded::kSchoolPanRunsSize};
}

std::vector<uint8_t> DemoReplay()
{
    const std::span<const uint8_t> snapshot = DemoDriveSnapshot();
    // Formats the demo drive for car 0, the default index.
    return FormatReplay({snapshot.begin(), snapshot.end()}, ParseReplayRuns(DemoDriveRuns()));
}

} // namespace datakit
