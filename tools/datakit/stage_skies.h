// Each stage's conditions and the sky they give it. The conditions are the game's: a weather
// (1 clear, 2 cloudy, 3 rain, 4 snow, 5 fog; 0 none), a time (3 a storm) and a light (1 dawn,
// 2 morning, 3 late morning, 4 midday, 5 afternoon, 6 late afternoon, 7 dusk, 8 night; 0
// none), by country and stage. Their sky cover, the colours of the sky, its clouds and the land
// far off, paints both the stage's sky ring and its loading pictures.
#pragma once

#include "tools/datakit/image_writer.h"

namespace datakit
{

struct StageConditions
{
    int weather = 2;
    int time = 1;
    int light = 2;
};

// Stage 1 to 7 of country 0 to 7 (NZ GR MC AU SW CO IN UK), and 8 its podium; throws Error for
// another.
StageConditions CountryStageConditions(int country, int stage);
// The secret stages' (and the rally school's courses').
StageConditions PlainStageConditions();

struct SkyCover
{
    Rgb zenith, horizon;          // the sky overhead and down at the horizon
    Rgb cloudShadow, cloudLit;    // the clouds' undersides and their lit tops
    Rgb landDark, landLight;      // the hills and land far off
    double cloudThreshold = 0.52; // a cloud where the noise passes it: lower, more cloud
};

SkyCover SkyCoverOf(const StageConditions& conditions);

// How the light falls on the land near by in pictures of a stage: the land's colours are mixed
// `tinted` of the way towards `tint` (the low sun's or the night's colour), then scaled by
// `brightness` (1 at midday and for no light).
struct LandLight
{
    double brightness = 1;
    Rgb tint{255, 255, 255};
    double tinted = 0;
};

LandLight LandLightOf(const StageConditions& conditions);
// The demo stage's: a cloudy morning.
SkyCover DemoSkyCover();

} // namespace datakit
