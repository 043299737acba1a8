#include "frontend/carselect.h"

void CarSelect_ResetModels(void) {}

void CarSelect_LoadModels(void) {}

void CarSelect_HideModels(void) {}

void CarSelect_ForgetLastCar(void) {}
