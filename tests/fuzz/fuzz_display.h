// A headless display for the image and font targets, set up and torn down around each input
// the way a phase of the game does, so every surface, texture and heap block an input made is
// gone before the next.
#pragma once

struct DK_SURFACE;

namespace fuzz
{
// An 8-bit display (software device) or a 16-bit one (hardware-like device), 320x240, with
// Direct3D set up when `with3D`, on heaps of its own unless the caller has made them. False when
// it could not be set up; a display of another depth than the one asked for aborts the run, as
// the inputs would never reach the paths of the depth they chose. The game window is made on the
// first call and stays for the whole run, as the game's does across its phases.
bool OpenDisplay(int bits, bool with3D);
// The end of the phase: the display and everything made since it torn down, both heaps emptied.
void CloseDisplay();
// The bits per pixel of the surface's pixels as the platform made them (0 for no surface).
int SurfaceBits(const DK_SURFACE* pSurface);
} // namespace fuzz
