#include "platform/win/input_script.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include "platform/time/time.h"
#include "platform/win/keys.h"
#include "platform/win/win_internal.h"

namespace
{

constexpr DWORD kTapLength = 40; // milliseconds
constexpr DWORD kTapTicks = 1;
constexpr unsigned long kLongestTime = 0x7FFFFFFFul;
constexpr size_t kLongestShotName = 40;

struct ScriptEvent
{
    DWORD time; // from its section's start, in the section's unit
    int vKey;   // 0: the focus lost and given back, or a shot
    bool down;
    size_t section;
    std::string shot; // a shot's name; empty for a key or the focus
    bool hold = false; // a shot that also holds the game's ticks until its frame
    // `hold-until PATH`: the game's ticks and the events after it wait until the file exists.
    std::string holdUntil = {};
};

enum class Unit
{
    Unknown, // a section whose first timed line has not come yet
    Milliseconds,
    Ticks,
};

// Section 0 counts milliseconds from the window's first showing; each `from` line opens another
// that counts from a moment the game reports, in milliseconds or in the ticks read after it.
struct Section
{
    std::string name;
    DWORD offset = 0;
    Unit unit = Unit::Milliseconds;
    // The unit its own line gave (`tick 0 from go`, `0 from go ticks`, or a time in
    // milliseconds), which its plain lines then count in; otherwise its first timed line decides,
    // and a line in the other unit is refused.
    bool declared = true;
    bool marked = false;
    DWORD markTime = 0;
    uint64_t markTick = 0;
    // How long its clock has stood still while its shots waited for their frames, in its unit.
    uint64_t held = 0;
};

struct Script
{
    bool loaded = false;  // the environment has been looked at, or a text was given
    bool active = false;  // a script was given
    bool started = false; // its clock runs
    DWORD startTime = 0;
    DWORD endTime = 0;
    size_t endSection = 0;
    size_t next = 0;
    std::vector<ScriptEvent> events;
    // The shot whose frame is still to be presented (WinInputScriptTakeShot): its section's clock
    // stands still from the moment it was played, in ticks read or milliseconds, until then.
    std::string pendingShot;
    // A shot played by the tick thread can come while the main thread is drawing a frame of an
    // earlier moment, or has drawn one not yet presented: the first frame presented after the
    // shot is let pass, and the next, drawn wholly after it, is the shot.
    bool shotFramePassed = false;
    // The pending shot holds the game's ticks as well (`shot NAME hold`).
    bool shotHoldsTicks = false;
    size_t shotSection = 0;
    uint64_t shotTick = 0;
    DWORD shotTime = 0;
    // The file a `hold-until` line waits for: while it is missing the game's ticks are held and
    // its section's clock stands still, as for a held shot.
    std::string holdPath;
    size_t holdSection = 0;
    uint64_t holdTick = 0;
    DWORD holdTime = 0;
    std::vector<Section> sections{Section{}};
};

Script gScript;
// The race ticks read so far (WinInputScriptTick). Kept across loads, as it counts the game's
// ticks, not the script's.
uint64_t guTicks = 0;
// The game reports its moments from the tick thread while the main thread plays the script.
std::mutex gScriptLock;

void Report(int line, const char* what)
{
    std::fprintf(stderr, "DEZOR_INPUT: line %d: %s\n", line, what);
}

// A time word: digits only, at most kLongestTime.
bool ParseTime(const std::string& word, DWORD* pTime)
{
    if (word.empty() || word.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const unsigned long time = std::strtoul(word.c_str(), nullptr, 10);
    if (word.size() > 10 || time > kLongestTime)
        return false;
    *pTime = static_cast<DWORD>(time);
    return true;
}

// A shot's name becomes a file name: letters, digits, '-' and '_' only, so that it can neither
// leave the capture directory nor need quoting.
bool GoodShotName(const std::string& name)
{
    if (name.empty() || name.size() > kLongestShotName)
        return false;
    return std::all_of(name.begin(), name.end(),
                       [](char c)
                       {
                           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                  (c >= '0' && c <= '9') || c == '-' || c == '_';
                       });
}

// Takes the unit of a line (`tick N ...` or a plain time) for the section it stands in; FALSE
// (reported) when the section counts in the other one.
bool TakeUnit(Section& s, bool boTickLine, size_t sectionIndex, int lineNo)
{
    if (boTickLine && sectionIndex == 0)
    {
        Report(lineNo, "ticks count only in a section that counts from a moment of the game "
                       "(a `from` line)");
        return false;
    }
    if (s.unit == Unit::Unknown)
        s.unit = boTickLine ? Unit::Ticks : Unit::Milliseconds;
    if (boTickLine && s.unit != Unit::Ticks)
    {
        Report(lineNo, "this section counts milliseconds");
        return false;
    }
    if (!boTickLine && s.unit == Unit::Ticks && !s.declared)
    {
        Report(lineNo, "this section counts ticks: write `tick N ...`");
        return false;
    }
    return true;
}

void Parse(const std::string& text)
{
    gScript.events.clear();
    gScript.sections.assign(1, Section{});
    gScript.endTime = 0;
    gScript.endSection = 0;
    std::istringstream in(text);
    std::string line;
    int lineNo = 0;
    DWORD lastTime = 0;
    bool explicitEnd = false;
    while (std::getline(in, line))
    {
        ++lineNo;
        std::istringstream words(line);
        std::string timeWord, event, argument, unitWord;
        if (!(words >> timeWord) || timeWord[0] == '#')
            continue;
        const bool boTickLine = timeWord == "tick";
        if (boTickLine)
        {
            timeWord.clear();
            words >> timeWord;
        }
        words >> event >> argument >> unitWord;
        DWORD time = 0;
        if (!ParseTime(timeWord, &time))
        {
            Report(lineNo, boTickLine ? "the time is not a number of ticks"
                                      : "the time is not a number of milliseconds");
            continue;
        }
        if (event == "from")
        {
            if (argument.empty())
            {
                Report(lineNo, "a section needs the name of the moment it counts from");
                continue;
            }
            if (!unitWord.empty() && unitWord != "ticks")
            {
                Report(lineNo, "a section counts milliseconds, or ticks when it says `ticks`");
                continue;
            }
            Section s{argument, time};
            // Its own time counts in its unit.
            if (boTickLine || unitWord == "ticks")
                s.unit = Unit::Ticks;
            else if (time == 0)
            {
                s.unit = Unit::Unknown;
                s.declared = false;
            }
            gScript.sections.push_back(s);
            lastTime = 0;
            continue;
        }
        const size_t section = gScript.sections.size() - 1;
        if (event != "end" && event != "down" && event != "up" && event != "tap" &&
            event != "focus" && event != "shot" && event != "hold-until")
        {
            Report(lineNo, "unknown event (down, up, tap, focus, shot, hold-until, from or end)");
            continue;
        }
        if (event == "hold-until" && (argument.empty() || !unitWord.empty()))
        {
            Report(lineNo, "a hold needs the file it waits for, a path without spaces "
                           "(`hold-until PATH`)");
            continue;
        }
        if (event == "focus" && argument != "lost")
        {
            Report(lineNo, "the focus can only be lost (`focus lost`)");
            continue;
        }
        if (event == "shot" && !GoodShotName(argument))
        {
            Report(lineNo, "a shot needs a name of letters, digits, '-' and '_', at most 40 "
                           "characters");
            continue;
        }
        if (event == "shot" && !unitWord.empty() && unitWord != "hold")
        {
            Report(lineNo, "a shot can only hold the game's ticks (`shot NAME hold`)");
            continue;
        }
        Section& s = gScript.sections[section];
        if (!TakeUnit(s, boTickLine, section, lineNo))
            continue;
        if (time < lastTime)
        {
            Report(lineNo, "the time goes backwards");
            continue;
        }
        if (event == "end")
        {
            gScript.endTime = time;
            gScript.endSection = section;
            explicitEnd = true;
            break;
        }
        if (event == "hold-until")
        {
            ScriptEvent e{time, 0, false, section, ""};
            e.holdUntil = argument;
            gScript.events.push_back(e);
            lastTime = time;
            continue;
        }
        if (event == "focus" || event == "shot")
        {
            gScript.events.push_back(
                {time, 0, false, section, event == "shot" ? argument : "", unitWord == "hold"});
            lastTime = time;
            continue;
        }
        int vKey = WinVirtualKeyFromName(argument.c_str());
        if (vKey == 0)
        {
            Report(lineNo, "unknown key");
            continue;
        }
        if (event == "tap")
        {
            gScript.events.push_back({time, vKey, true, section, ""});
            gScript.events.push_back({time + (s.unit == Unit::Ticks ? kTapTicks : kTapLength), vKey,
                                      false, section, ""});
        }
        else
            gScript.events.push_back({time, vKey, event == "down", section, ""});
        lastTime = time;
    }
    // A tap may leave its key-up after a later line: play in time order within each section.
    std::stable_sort(gScript.events.begin(), gScript.events.end(),
                     [](const ScriptEvent& a, const ScriptEvent& b)
                     { return a.section != b.section ? a.section < b.section : a.time < b.time; });
    if (!explicitEnd && !gScript.events.empty())
    {
        gScript.endSection = gScript.events.back().section;
        gScript.endTime = gScript.events.back().time;
    }
}

// Whether time `t` of `section` has come; FALSE while the section's moment is unreported. A
// section counting ticks has tick 0 at the first tick read after its moment. The time its shots
// waited for their frames does not count.
bool Due(size_t section, DWORD t, DWORD now)
{
    const Section& s = gScript.sections[section];
    const DWORD held = static_cast<DWORD>(s.held);
    if (section == 0)
        return static_cast<int32_t>(now - (gScript.startTime + t + held)) >= 0;
    if (!s.marked)
        return false;
    if (s.unit == Unit::Ticks)
        return guTicks >= s.markTick + 1 + s.offset + t + s.held;
    return static_cast<int32_t>(now - (s.markTime + s.offset + t + held)) >= 0;
}

void LoadFromEnvironment()
{
    gScript = Script{};
    gScript.loaded = true;
    const char* path = std::getenv("DEZOR_INPUT");
    if (path == nullptr || *path == '\0')
        return;
    gScript.active = true;
    std::ifstream in(path, std::ios::binary);
    if (!in)
    {
        std::fprintf(stderr, "DEZOR_INPUT: cannot read %s; the script counts as ended\n", path);
        return;
    }
    std::ostringstream text;
    text << in.rdbuf();
    Parse(text.str());
}

// Under the lock.
void LoadOnce()
{
    if (!gScript.loaded)
        LoadFromEnvironment();
}

// Whether the presented frames are saved (DEZOR_CAPTURE): a shot is taken only then.
bool Capturing()
{
    const char* dir = std::getenv("DEZOR_CAPTURE");
    return dir != nullptr && *dir != '\0';
}

bool FileExists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Under the lock: whether a `hold-until` still waits for its file. Once the file is there the
// hold ends, and the events after it keep their distance from it, as after a shot.
bool HoldWaits()
{
    if (gScript.holdPath.empty())
        return false;
    if (!FileExists(gScript.holdPath))
        return true;
    gScript.holdPath.clear();
    Section& s = gScript.sections[gScript.holdSection];
    if (s.unit == Unit::Ticks)
        s.held += guTicks - gScript.holdTick;
    else
        s.held += timeGetTime() - gScript.holdTime;
    return false;
}

// Under the lock: plays the events that are due, in order; none past a shot whose frame has not
// been presented yet, nor past a hold whose file is still missing.
void PlayDue()
{
    if (!gScript.started)
        return;
    const DWORD now = timeGetTime();
    while (gScript.next < gScript.events.size() && gScript.pendingShot.empty() && !HoldWaits())
    {
        const ScriptEvent& e = gScript.events[gScript.next];
        if (!Due(e.section, e.time, now))
            break;
        ++gScript.next;
        if (!e.holdUntil.empty())
        {
            gScript.holdPath = e.holdUntil;
            gScript.holdSection = e.section;
            gScript.holdTick = guTicks;
            gScript.holdTime = now;
        }
        else if (!e.shot.empty())
        {
            if (Capturing())
            {
                gScript.pendingShot = e.shot;
                gScript.shotFramePassed = false;
                gScript.shotHoldsTicks = e.hold;
                gScript.shotSection = e.section;
                gScript.shotTick = guTicks;
                gScript.shotTime = now;
            }
        }
        else if (e.vKey == 0)
        {
            // As a window manager tells it: the focus goes to another window and comes back.
            WinPostActivation(FALSE);
            WinPostActivation(TRUE);
        }
        else
        {
            if (e.down)
                TimeMark("key-down");
            WinKeyEvent(e.vKey, e.down ? TRUE : FALSE);
        }
    }
}

} // namespace

BOOL WinInputScriptLoadText(const std::string& text)
{
    std::lock_guard<std::mutex> lock(gScriptLock);
    gScript = Script{};
    gScript.loaded = true;
    gScript.active = true;
    Parse(text);
    return gScript.events.empty() && gScript.endTime == 0 ? FALSE : TRUE;
}

void WinInputScriptLoadFromEnvironment(void)
{
    std::lock_guard<std::mutex> lock(gScriptLock);
    LoadFromEnvironment();
}

void WinInputScriptClear(void)
{
    std::lock_guard<std::mutex> lock(gScriptLock);
    gScript = Script{};
    gScript.loaded = true;
}

void WinInputScriptStart(void)
{
    std::lock_guard<std::mutex> lock(gScriptLock);
    LoadOnce();
    if (!gScript.active || gScript.started)
        return;
    gScript.started = true;
    gScript.startTime = timeGetTime();
}

void WinInputScriptPump(void)
{
    // The events are played under the lock, so that two threads pumping at once keep their
    // order; the key events take the queue's lock, which never waits on this one.
    std::lock_guard<std::mutex> lock(gScriptLock);
    LoadOnce();
    PlayDue();
}

void WinInputScriptTick(void)
{
    std::lock_guard<std::mutex> lock(gScriptLock);
    LoadOnce();
    ++guTicks;
    PlayDue();
}

BOOL WinInputScriptActive(void)
{
    std::lock_guard<std::mutex> lock(gScriptLock);
    LoadOnce();
    return gScript.active ? TRUE : FALSE;
}

BOOL WinInputScriptHoldsTicks(void)
{
    std::lock_guard<std::mutex> lock(gScriptLock);
    if (HoldWaits())
        return TRUE;
    return !gScript.pendingShot.empty() && gScript.shotHoldsTicks ? TRUE : FALSE;
}

BOOL WinInputScriptEnded(void)
{
    std::lock_guard<std::mutex> lock(gScriptLock);
    LoadOnce();
    if (!gScript.active || !gScript.started)
        return FALSE;
    return gScript.next >= gScript.events.size() && gScript.pendingShot.empty() && !HoldWaits() &&
                   Due(gScript.endSection, gScript.endTime, timeGetTime())
               ? TRUE
               : FALSE;
}

void WinInputScriptMark(const char* pszName)
{
    if (pszName == nullptr)
        return;
    std::lock_guard<std::mutex> lock(gScriptLock);
    // Sections are marked in their order: a moment counts for the first section still waiting,
    // so a later section waiting on a moment the game reports more than once (the start lights of
    // each stage) takes the report after the sections before it have taken theirs.
    for (Section& s : gScript.sections)
    {
        if (s.marked || s.name.empty())
            continue;
        if (s.name == pszName)
        {
            s.marked = true;
            s.markTime = timeGetTime();
            s.markTick = guTicks;
        }
        break;
    }
}

BOOL WinInputScriptWantsFrame(void)
{
    std::lock_guard<std::mutex> lock(gScriptLock);
    return gScript.pendingShot.empty() ? FALSE : TRUE;
}

BOOL WinInputScriptTakeShot(std::string* pName)
{
    std::lock_guard<std::mutex> lock(gScriptLock);
    if (gScript.pendingShot.empty())
        return FALSE;
    if (!gScript.shotFramePassed)
    {
        gScript.shotFramePassed = true;
        return FALSE;
    }
    *pName = std::move(gScript.pendingShot);
    gScript.pendingShot.clear();
    gScript.shotHoldsTicks = false;
    // The events after the shot keep their distance from it: a tap still holds its key a tick.
    Section& s = gScript.sections[gScript.shotSection];
    if (s.unit == Unit::Ticks)
        s.held += guTicks - gScript.shotTick;
    else
        s.held += timeGetTime() - gScript.shotTime;
    return TRUE;
}
