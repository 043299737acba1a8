#include "tools/datakit/stage_skies.h"

#include <algorithm>
#include <string>

#include "tools/datakit/file_io.h" // Error

namespace datakit
{
namespace
{

// By country, stages 1 to 7.
constexpr int kWeather[8][7] = {
    {2, 1, 3, 2, 3, 2, 0}, {1, 1, 1, 1, 1, 1, 1}, {2, 2, 2, 2, 2, 2, 0}, {1, 1, 1, 2, 1, 1, 1},
    {2, 4, 2, 2, 4, 4, 0}, {1, 1, 1, 2, 1, 1, 1}, {2, 2, 3, 3, 2, 1, 0}, {2, 2, 2, 2, 5, 3, 3},
};
constexpr int kTime[8][7] = {
    {1, 1, 1, 1, 2, 1, 0}, {1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 0}, {1, 1, 1, 1, 1, 1, 1},
    {1, 2, 1, 1, 2, 2, 0}, {1, 1, 1, 1, 1, 1, 1}, {1, 1, 3, 2, 1, 1, 0}, {1, 1, 1, 1, 1, 1, 2},
};
constexpr int kLight[8][7] = {
    {1, 2, 4, 5, 6, 7, 0}, {1, 2, 5, 5, 6, 7, 4}, {2, 2, 5, 8, 2, 5, 0}, {2, 4, 5, 8, 2, 4, 7},
    {2, 4, 7, 8, 2, 5, 0}, {2, 4, 7, 8, 2, 4, 4}, {2, 4, 7, 8, 2, 4, 0}, {2, 3, 4, 6, 7, 8, 4},
};
// The podium is raced on a cloudy midday.
constexpr StageConditions kPodium = {2, 1, 4};

// The sky of each light, 0 to 8, under broken cloud.
struct LightSky
{
    Rgb zenith, horizon, cloudShadow, cloudLit, landDark, landLight;
};
constexpr LightSky kMorningSky = {{70, 120, 200},  {200, 220, 235}, {168, 176, 192},
                                  {252, 253, 248}, {40, 70, 50},    {90, 120, 90}};
constexpr LightSky kLightSkies[9] = {
    // none: as the morning
    kMorningSky,
    // dawn: pink and gold low down under a deep blue
    {{52, 62, 120}, {236, 168, 120}, {120, 100, 124}, {250, 196, 164}, {26, 36, 38}, {62, 74, 64}},
    // morning
    kMorningSky,
    // late morning
    {{60, 115, 210},
     {190, 215, 240},
     {170, 178, 194},
     {252, 253, 250},
     {40, 72, 48},
     {92, 126, 90}},
    // midday: the deepest blue, white clouds
    {{48, 104, 216},
     {180, 208, 240},
     {176, 184, 198},
     {255, 255, 255},
     {42, 78, 48},
     {96, 134, 92}},
    // afternoon
    {{62, 112, 200},
     {196, 214, 232},
     {170, 176, 190},
     {252, 250, 244},
     {42, 74, 48},
     {94, 126, 88}},
    // late afternoon: a warm low sun
    {{80, 110, 180},
     {236, 200, 150},
     {150, 140, 150},
     {255, 232, 200},
     {44, 64, 44},
     {104, 112, 80}},
    // dusk: orange under a deep violet
    {{34, 34, 88}, {220, 118, 78}, {86, 68, 92}, {230, 150, 120}, {18, 20, 28}, {44, 44, 48}},
    // night: black-blue, the land barely there
    {{4, 6, 18}, {22, 28, 54}, {14, 16, 28}, {38, 42, 60}, {5, 7, 9}, {16, 20, 24}},
};

// How a weather greys and darkens the sky and how much cloud it brings.
struct WeatherCover
{
    double grey;   // 0 the light's own colours to 1 all grey
    double bright; // the grey's brightness against the colour's own
    double cloudThreshold;
};
// Weather 0 to 5, then a storm.
constexpr WeatherCover kWeatherCovers[7] = {
    {0.0, 1.0, 0.52},   // none: as cloudy
    {0.0, 1.0, 0.64},   // clear: a few clouds
    {0.0, 1.0, 0.52},   // cloudy
    {0.6, 0.8, 0.36},   // rain: grey and low
    {0.55, 1.05, 0.4},  // snow: a pale grey
    {0.75, 0.95, 0.3},  // fog
    {0.75, 0.55, 0.24}, // a storm: dark and overcast
};

Rgb Greyed(Rgb c, const WeatherCover& w)
{
    const double grey = (0.3 * c.red + 0.59 * c.green + 0.11 * c.blue) * w.bright;
    const auto channel = [&](uint8_t v)
    { return static_cast<uint8_t>(std::clamp(v + (grey - v) * w.grey, 0.0, 255.0) + 0.5); };
    if (w.grey == 0.0)
        return c;
    return {channel(c.red), channel(c.green), channel(c.blue)};
}

} // namespace

StageConditions CountryStageConditions(int country, int stage)
{
    if (country < 0 || country > 7 || stage < 1 || stage > 8)
        throw Error("no stage " + std::to_string(stage) + " of country " + std::to_string(country));
    if (stage == 8)
        return kPodium;
    return {kWeather[country][stage - 1], kTime[country][stage - 1], kLight[country][stage - 1]};
}

StageConditions PlainStageConditions()
{
    return {1, 1, 2};
}

SkyCover SkyCoverOf(const StageConditions& conditions)
{
    const LightSky& sky = kLightSkies[std::clamp(conditions.light, 0, 8)];
    const WeatherCover& w =
        kWeatherCovers[conditions.time == 3 ? 6 : std::clamp(conditions.weather, 0, 5)];
    SkyCover cover;
    cover.zenith = Greyed(sky.zenith, w);
    cover.horizon = Greyed(sky.horizon, w);
    cover.cloudShadow = Greyed(sky.cloudShadow, w);
    cover.cloudLit = Greyed(sky.cloudLit, w);
    cover.landDark = Greyed(sky.landDark, w);
    cover.landLight = Greyed(sky.landLight, w);
    cover.cloudThreshold = w.cloudThreshold;
    return cover;
}

LandLight LandLightOf(const StageConditions& conditions)
{
    constexpr LandLight kLandLights[9] = {
        {1.0, {255, 255, 255}, 0},     {0.65, {255, 170, 110}, 0.2}, {0.78, {255, 230, 190}, 0.1},
        {0.9, {255, 255, 255}, 0},     {1.0, {255, 255, 255}, 0},    {0.9, {255, 255, 255}, 0},
        {0.78, {255, 215, 150}, 0.12}, {0.6, {240, 120, 90}, 0.25},  {0.3, {40, 60, 120}, 0.3},
    };
    return kLandLights[std::clamp(conditions.light, 0, 8)];
}

SkyCover DemoSkyCover()
{
    return SkyCoverOf({2, 1, 2});
}

} // namespace datakit
