#include "../../platform/win/win.h"
#include "frontend/frontend.h"
#include "game/data/gameinfo.h"
