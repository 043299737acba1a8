// The demo stage's race frame as the 3D device is told it: recorded through the device's call
// log from one frame the race's display draws on the data kit's demo installation (the stage
// loaded as a race starts it, two ticks run), with the device's state when the frame began and
// the texels of every texture the frame names. Made afresh each run from the data kit, so it
// follows the engine as it changes; the simulation is deterministic, so every run records the
// same frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3d/d3d.h"

namespace bench
{

class OurDevice;

// A texture's surface as it was when the frame was drawn.
struct RecordedTexture
{
    D3DTEXTUREHANDLE handle = 0; // as the frame's calls name it
    int width = 0;
    int height = 0;
    int bytesPerPixel = 0;
    DDPIXELFORMAT format{};
    std::vector<uint8_t> pixels; // rows of width * bytesPerPixel bytes
    bool hasKey = false;
    DWORD key = 0;                     // the source colour key's pixel value
    std::vector<PALETTEENTRY> palette; // 256 entries for a palettised texture
};

struct RecordedFrame
{
    int width = 0;
    int height = 0;
    // What the device was told, in order: first the state the frame found (every render
    // state, the three transforms and the current viewport), then the frame's own calls.
    std::vector<D3dLoggedCall> calls;
    std::vector<RecordedTexture> textures;
    D3DCOLORVALUE background{}; // what a clear of the target fills with
    size_t draws = 0;
    size_t triangles = 0;
    // The frame as the game drew it: 0xRRGGBB pixels, row by row from the top.
    std::vector<uint32_t> picture;
};

// Records the frame (on the SDL video driver the environment names, "dummy" if none) on the
// demo installation written under installDir, or under a fresh directory once a run when it is
// empty; false, with the reason in `problem`, when the display or the stage could not be made.
// The display is torn down again before it returns.
bool RecordRaceFrame(RecordedFrame* pFrame, std::string* problem,
                     const std::string& installDir = "");

// The recorded frame drawn again through our device: its textures made with the same formats,
// keys and palettes, then every call as it was made (texture handles mapped to the new ones,
// clears on the device's one viewport with the frame's background colour).
class RaceReplay
{
public:
    RaceReplay(OurDevice& device, const RecordedFrame& frame);
    ~RaceReplay();
    RaceReplay(const RaceReplay&) = delete;
    RaceReplay& operator=(const RaceReplay&) = delete;

    // One frame, its drawing finished.
    void Frame();

private:
    struct Made
    {
        IDirectDrawSurface* surface = nullptr;
        IDirectDrawPalette* palette = nullptr;
        IDirect3DTexture2* texture = nullptr;
        D3DTEXTUREHANDLE handle = 0;
    };

    D3DTEXTUREHANDLE Mapped(DWORD handle) const;

    OurDevice& device_;
    const RecordedFrame& frame_;
    std::vector<Made> made_; // one for each of frame_.textures
};

} // namespace bench
