// The drawing routines the menus share, and the palette bank of 8-bit displays: a palette is
// only made pending by either thread and applied once a pass on the main thread.
#pragma once

// Applies the pending palette, if any; the main thread calls it once a front-end frame.
void Frontend_ApplyPendingPalette(void);
