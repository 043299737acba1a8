#include "frontend/fedraw.h"

void Frontend_ApplyPendingPalette(void) {}
