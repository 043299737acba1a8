#include "frontend/carselect.h"

void CarSelect_HideModels(void) {}
