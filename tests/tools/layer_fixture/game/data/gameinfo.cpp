#include "engine/pc/core/dk_file.h"
#include "game/race/loading.h"
