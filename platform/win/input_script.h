// The input script: a test hook that plays timed key events into the message queue, as if a
// player pressed them. DEZOR_INPUT names the file; its clock starts when the window is first
// shown. One event a line, blank lines and lines starting with '#' ignored:
//
//   # ms   event  argument
//   500    down   RETURN        key goes down (a virtual-key name, see keys.h, or a number)
//   540    up     RETURN        key comes up
//   600    tap    ESCAPE        down now, up 40 ms later
//   800    focus  lost          the window loses the focus to another and gets it back at once
//   900    shot   table-before  the next frame presented is also saved as table-before.png
//   950    hold-until /tmp/on   the game's ticks and the events after it wait until the file
//                               /tmp/on exists
//   3000   end                  the script ends here (else after its last event)
//   0      from   go            the lines below count from the moment the game reports "go"
//   tick 120 down UP            in a `from` section: at the 120th game tick after the moment
//
// A `from` line starts a section whose times count from its own time after the game reports the
// name (WinInputScriptMark, win.h); the events of a section not yet reported wait, and so does
// everything after them. Sections take their reports in order: a report counts for the first
// section still waiting, and only when it waits for that name. A test times its keys from a
// moment of the game (the start lights going out) that way, whatever the loading before it took.
//
// A `from` section counts milliseconds, or game ticks: its lines then start with `tick`
// (`tick 0 down UP`); when its own line says so (`tick 0 from go`, or `0 from go ticks`), its
// plain times count ticks as well, and the line's own time is ticks after the moment. Tick 0 is
// the first tick that reads the controllers after the moment; the tick that reads tick N plays
// exactly the events due by then (WinInputScriptTick), however late the ticks run, so a drive
// timed in ticks is the same drive on an idle machine, a loaded one, and at any clock rate. A tap
// holds its key for one tick. The first section, from the window's showing, counts milliseconds.
//
// A shot's name is made of letters, digits, '-' and '_', at most 40 of them. When DEZOR_CAPTURE
// names a directory, the frame presented next after the shot falls due is saved there as
// NAME.png beside its numbered file, and the section's clock stands still from the shot until
// that frame has been presented: the events after it come that much later, as far apart as
// written, so a frame that lags behind the ticks still shows the screen as it was before them.
// `tick 222 shot NAME hold` holds the game's ticks as well (WinInputScriptHoldsTicks): the race
// stands still from the shot's tick until its frame has been presented, so the frame shows the
// race as that very tick left it, however far the frames lag behind the ticks.
// Without DEZOR_CAPTURE a shot does nothing.
//
// `tick 5 hold-until PATH` (a path without spaces) holds the race's ticks
// (WinInputScriptHoldsTicks) and the script's events from its time until the file PATH exists:
// a test keeps the game standing at an exact tick while something outside it happens (another
// machine of a network game reaching a moment), and lets it go on by making the file. What
// arrives meanwhile waits for the next tick, the first after the file is there; the events
// after the line come as many ticks after it as written.
//
// Lines must be in time order within a section, and a section's lines in one unit. A bad line is
// reported on standard error and skipped; a file that cannot be read is reported and counts as
// an ended script, so a run never waits on it.
#pragma once

#include <string>

#include "platform/win/wintypes.h"

// Loads a script from text (tests) or from the file DEZOR_INPUT names; FALSE when the text
// has no usable line.
BOOL WinInputScriptLoadText(const std::string& text);
void WinInputScriptLoadFromEnvironment(void);
void WinInputScriptClear(void);
// The shot due whose frame is being presented: its name, and the events after it are let go.
// FALSE when no shot waits, or for the first frame presented after the shot was played, which
// may have been drawn before it. The presenting thread asks at each frame it saves.
BOOL WinInputScriptTakeShot(std::string* pName);
// Whether a shot waits for frames to be presented: a screen that stands still and draws nothing
// new must draw while this holds, or the shot and every event after it would wait for ever.
BOOL WinInputScriptWantsFrame(void);
