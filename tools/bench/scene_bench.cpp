// Draws the benchmark scenes with our device and, in the same run, with OpenGL on Mesa's
// llvmpipe (through SDL's offscreen video driver), and prints the frame times on one thread and
// on N (the hardware threads, or --threads N): our device with DEZOR_RASTER_THREADS, llvmpipe
// with LP_NUM_THREADS. The scenes are the reference scene (one call, one texture) and a game-like
// frame (60 indexed calls, a texture change before each), each textured, fogged and
// alpha-blended; and the demo stage's race frame, recorded through the device's call log from a
// frame the race's display draws on the data kit's demo installation (tools/bench/race_log.h)
// and replayed call by call, its states, transforms, viewports and clears mapped onto GL's.
//
//   dezor-bench-scene [--frames N] [--threads N] [--runs N]
//
// Each run measures ours and then llvmpipe at every thread count, so the two alternate; a run's
// figure is the mean of its frames, and the table gives the min and median over the runs.
// llvmpipe takes its thread count when its context is made, so each of its measurements is made
// in a child process of its own.
#include <SDL.h>
#include <SDL_opengl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tools/bench/bench_scene.h"
#include "tools/bench/race_log.h"

namespace
{

using bench::kHeight;
using bench::kWidth;
using bench::Variant;

// Warm-up frames run untimed before each measurement, so first-frame costs stay out of the mean.
constexpr int kWarmUpFrames = 5;
// Row numbers follow scene * kVariantCount + variant: the game frame with alpha is 1 * 3 + 2 = 5.
// The race row is therefore 6, and kRows is 7.
constexpr Variant kVariants[] = {Variant::Plain, Variant::Fog, Variant::Alpha};
constexpr int kVariantCount = sizeof kVariants / sizeof kVariants[0];
constexpr const char* kSceneNames[] = {"reference", "game frame"};
constexpr int kSceneCount = sizeof kSceneNames / sizeof kSceneNames[0];
// The table's rows: each built scene in each variant, then the race frame as recorded.
constexpr int kRaceRow = kSceneCount * kVariantCount;
constexpr int kRows = kRaceRow + 1;

// Milliseconds a frame: the mean over `frames` frames, after the warm-up frames.
double MeanFrameMs(int frames, const std::function<void()>& frame)
{
    // The warm-up frames run first, then frames frames are timed in one span. The span is divided
    // by the count: 50 frames in 400 ms give 8 ms. Counts come from ParseCount or the defaults, so
    // frames is at least 1.
    for (int i = 0; i < kWarmUpFrames; ++i)
        frame();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i)
        frame();
    const std::chrono::duration<double, std::milli> total =
        std::chrono::steady_clock::now() - start;
    return total.count() / frames;
}

// The scene's vertices as GL takes them: clip coordinates (x w, y w, z w, w) under an
// orthographic projection onto the screen, so texture and colour are interpolated with the same
// perspective as our device's; pixel centres are at +0.5 in GL, at whole numbers in ours.
struct GlVertex
{
    float x, y, z, w;
    uint8_t rgba[4];
    float u, v;
    float fogCoord; // 0 = clear, 1 = all fog (linear fog from 0 to 1)
};

std::vector<GlVertex> GlVertices(const bench::Scene& s)
{
    std::vector<GlVertex> out;
    out.reserve(s.vertices.size());
    for (const D3DTLVERTEX& v : s.vertices)
    {
        // x, y and z are multiplied by w = 1 / rhw, so GL's divide by w restores the screen
        // position while interpolation stays perspective-correct. For rhw 0.5 and sx 100, w is 2
        // and x is 201, which divides back to 100.5.
        const float w = 1.0f / v.rhw;
        GlVertex g{};
        g.x = (v.sx + 0.5f) * w;
        g.y = (v.sy + 0.5f) * w;
        g.z = v.sz * w;
        g.w = w;
        // The vertex colour's 0xAARRGGBB bytes are split into GL's R, G, B, A byte order.
        g.rgba[0] = static_cast<uint8_t>(v.color >> 16);
        g.rgba[1] = static_cast<uint8_t>(v.color >> 8);
        g.rgba[2] = static_cast<uint8_t>(v.color);
        g.rgba[3] = static_cast<uint8_t>(v.color >> 24);
        g.u = v.tu;
        g.v = v.tv;
        // The fog factor in the specular colour's top byte is inverted onto GL's fog coordinate.
        // 255 gives 0 (no fog), 0 gives 1, and 128 gives about 0.498.
        g.fogCoord = 1.0f - static_cast<float>(v.specular >> 24) / 255.0f;
        out.push_back(g);
    }
    return out;
}

// The scenes drawn through OpenGL, each call as a glDrawElements with its texture bound, from
// client arrays (which GL copies at each call, as our device copies a call's vertices).
class GlScenes
{
public:
    // False if GL could not be set up (the reason is in Error()).
    bool Open(const std::vector<bench::Scene>& scenes)
    {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            return Fail("SDL video: ", SDL_GetError());
        // A 5:6:5 colour buffer with no alpha and a 16-bit depth buffer is asked for, with a 2.1
        // compatibility context for the fixed-function calls below.
        SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 5);
        SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 6);
        SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 5);
        SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
        window_ = SDL_CreateWindow("dezor-bench-scene", 0, 0, kWidth, kHeight,
                                   SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (window_ == nullptr)
            return Fail("window: ", SDL_GetError());
        context_ = SDL_GL_CreateContext(window_);
        if (context_ == nullptr)
            return Fail("context: ", SDL_GetError());
        SDL_GL_MakeCurrent(window_, context_);
        // Swap interval 0 keeps vsync out of the timing.
        SDL_GL_SetSwapInterval(0);
        // glFogCoordPointer is fetched through SDL at run time. Without it the fog coordinate
        // array cannot be fed, so Open fails.
        fogCoordPointer_ =
            reinterpret_cast<PFNGLFOGCOORDPOINTERPROC>(SDL_GL_GetProcAddress("glFogCoordPointer"));
        if (fogCoordPointer_ == nullptr)
            return Fail("no glFogCoordPointer", "");

        // Only a pointer to the scenes is kept, so the caller's vector must outlive every Frame
        // call.
        scenes_ = &scenes;
        // The texels are 16-bit, so rows need only 2-byte alignment.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
        for (const bench::Scene& s : scenes)
        {
            vertices_.push_back(GlVertices(s));
            // One GL name is made per scene texture, at the same index, so a call's texture index
            // selects its name in Frame.
            std::vector<GLuint>& names = textures_.emplace_back(s.textures.size());
            glGenTextures(static_cast<GLsizei>(names.size()), names.data());
            for (size_t t = 0; t < names.size(); ++t)
            {
                glBindTexture(GL_TEXTURE_2D, names[t]);
                // Scene textures are square, so their size serves as both width and height. The
                // 5:6:5 texels go in unconverted.
                glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB5, s.textures[t].size, s.textures[t].size, 0,
                             GL_RGB, GL_UNSIGNED_SHORT_5_6_5, s.textures[t].texels.data());
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            }
        }
        // Modulate multiplies each texel by the vertex colour.
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glEnable(GL_TEXTURE_2D);

        glViewport(0, 0, kWidth, kHeight);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // x 0..640 and y 0..480 (down) onto the screen, z 0..1 onto depth 0..1.
        glOrtho(0, kWidth, kHeight, 0, 0, -1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glShadeModel(GL_SMOOTH);
        glDisable(GL_CULL_FACE);
        glDisable(GL_DITHER);
        glEnable(GL_DEPTH_TEST);
        // With LEQUAL, a fragment at the same depth as one drawn before it still passes.
        glDepthFunc(GL_LEQUAL);
        glDepthMask(GL_TRUE);
        glClearColor(0.125f, 0.1875f, 0.25f, 0.0f);
        glClearDepth(1.0);
        // The fog colour is taken from kFogColor's red, green and blue bytes, each scaled to 0..1.
        const float fog[4] = {((bench::kFogColor >> 16) & 0xFF) / 255.0f,
                              ((bench::kFogColor >> 8) & 0xFF) / 255.0f,
                              (bench::kFogColor & 0xFF) / 255.0f, 1.0f};
        glFogfv(GL_FOG_COLOR, fog);
        glFogi(GL_FOG_MODE, GL_LINEAR);
        // Linear fog from 0 to 1 makes the fog coordinate itself the fog amount.
        glFogf(GL_FOG_START, 0.0f);
        glFogf(GL_FOG_END, 1.0f);
        // Fog is taken from the fog coordinate array rather than from fragment depth.
        glFogi(GL_FOG_COORDINATE_SOURCE, GL_FOG_COORDINATE);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glEnableClientState(GL_FOG_COORDINATE_ARRAY);
        // A single glGetError after all the setup reports any error flag raised along the way.
        if (glGetError() != GL_NO_ERROR)
            return Fail("GL set-up failed", "");
        return true;
    }

    ~GlScenes()
    {
        // Textures are deleted only while a context exists. The video subsystem is quit in every
        // case.
        if (context_ != nullptr)
        {
            for (std::vector<GLuint>& names : textures_)
                glDeleteTextures(static_cast<GLsizei>(names.size()), names.data());
            SDL_GL_DeleteContext(context_);
        }
        if (window_ != nullptr)
            SDL_DestroyWindow(window_);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    const std::string& Error() const { return error_; }
    PFNGLFOGCOORDPOINTERPROC FogCoordPointer() const { return fogCoordPointer_; }

    // Reports the renderer, the GL version and the bit depths actually obtained, which can differ
    // from those asked for.
    std::string Describe() const
    {
        GLint r = 0, g = 0, b = 0, depth = 0;
        glGetIntegerv(GL_RED_BITS, &r);
        glGetIntegerv(GL_GREEN_BITS, &g);
        glGetIntegerv(GL_BLUE_BITS, &b);
        glGetIntegerv(GL_DEPTH_BITS, &depth);
        char text[256];
        std::snprintf(text, sizeof text, "%s, %s; colour %d:%d:%d, depth %d bits",
                      reinterpret_cast<const char*>(glGetString(GL_RENDERER)),
                      reinterpret_cast<const char*>(glGetString(GL_VERSION)), r, g, b, depth);
        return text;
    }

    // Plain turns both fog and blending off. Fog and Alpha each turn on only their own feature.
    static void SetVariant(Variant v)
    {
        if (v == Variant::Fog)
            glEnable(GL_FOG);
        else
            glDisable(GL_FOG);
        if (v == Variant::Alpha)
            glEnable(GL_BLEND);
        else
            glDisable(GL_BLEND);
    }

    void Frame(size_t scene)
    {
        // Each call binds its texture and points the arrays at its firstVertex, so the call's
        // indices count from that vertex.
        const bench::Scene& s = (*scenes_)[scene];
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        for (const bench::Call& c : s.calls)
        {
            glBindTexture(GL_TEXTURE_2D, textures_[scene][static_cast<size_t>(c.texture)]);
            const GlVertex* v = vertices_[scene].data() + c.firstVertex;
            const GLsizei stride = sizeof(GlVertex);
            glVertexPointer(4, GL_FLOAT, stride, &v->x);
            glColorPointer(4, GL_UNSIGNED_BYTE, stride, v->rgba);
            glTexCoordPointer(2, GL_FLOAT, stride, &v->u);
            fogCoordPointer_(GL_FLOAT, stride, &v->fogCoord);
            glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(c.indexCount), GL_UNSIGNED_SHORT,
                           s.indices.data() + c.firstIndex);
        }
        // glFinish waits until GL has finished drawing, so the timed span includes the rasterising
        // and not only the queuing.
        glFinish();
    }

    // 0xRRGGBB pixels, row by row from the top.
    static std::vector<uint32_t> Snapshot()
    {
        // Reads RGBA bytes, which GL returns from the bottom row up. Output row y takes GL row
        // kHeight - 1 - y, so row 0 reads GL row 479.
        std::vector<uint8_t> rgba(static_cast<size_t>(kWidth) * kHeight * 4);
        // Each row is 640 * 4 bytes, a multiple of 4, so rows pack with no padding.
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        std::vector<uint32_t> out(static_cast<size_t>(kWidth) * kHeight);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
            {
                const uint8_t* p = &rgba[(static_cast<size_t>(kHeight - 1 - y) * kWidth + x) * 4];
                out[static_cast<size_t>(y) * kWidth + x] =
                    static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
            }
        return out;
    }

private:
    // Stores the two parts of the reason and returns false, so each set-up step can fail in one
    // line.
    bool Fail(const char* what, const char* why)
    {
        error_ = std::string(what) + why;
        return false;
    }

    SDL_Window* window_ = nullptr;
    SDL_GLContext context_ = nullptr;
    PFNGLFOGCOORDPOINTERPROC fogCoordPointer_ = nullptr;
    const std::vector<bench::Scene>* scenes_ = nullptr;
    std::vector<std::vector<GlVertex>> vertices_;
    std::vector<std::vector<GLuint>> textures_;
    std::string error_;
};

// The recorded race frame drawn through OpenGL: each draw as a glDrawArrays or glDrawElements
// from client arrays with the GL state its render states ask for; transformed vertices through
// a projection that maps the device's clip volume onto GL's and its viewport onto glViewport,
// screen-space ones as the scenes' are; clears inside the viewport with glScissor.
class GlRace
{
public:
    struct Vertex
    {
        float x, y, z, w;
        uint8_t rgba[4];
        float u, v;
        float fogCoord;
    };

    // Needs a current context, and keeps the frame by pointer. Textures are keyed by their
    // recorded handle. Each draw's vertices are converted once here, in call order, and Frame
    // consumes them in the same order.
    void Open(const bench::RecordedFrame& frame, PFNGLFOGCOORDPOINTERPROC fogCoordPointer)
    {
        frame_ = &frame;
        fogCoordPointer_ = fogCoordPointer;
        for (const bench::RecordedTexture& t : frame.textures)
        {
            GLuint name = 0;
            glGenTextures(1, &name);
            glBindTexture(GL_TEXTURE_2D, name);
            const std::vector<uint8_t> rgba = Rgba(t);
            // The upload is RGBA8, so rows are 4-byte aligned.
            glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, t.width, t.height, 0, GL_RGBA,
                         GL_UNSIGNED_BYTE, rgba.data());
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            // linear starts false to match the NEAREST filters just set, so ApplyStates changes
            // the filters only when a draw asks for another one.
            textures_[t.handle] = {name, t.hasKey, false};
        }
        for (const D3dLoggedCall& c : frame.calls)
            if (c.call == D3dCall::Draw)
                vertices_.push_back(Vertices(c));
    }

    ~GlRace()
    {
        for (auto& [handle, t] : textures_)
            glDeleteTextures(1, &t.name);
    }

    void Frame()
    {
        // States are reset each frame, and the starting-state entries at the front of calls set
        // them again. Matrices and viewport are not reset but are overwritten by the same entries.
        std::fill(std::begin(states_), std::end(states_), 0);
        size_t draw = 0;
        for (const D3dLoggedCall& c : frame_->calls)
            switch (c.call)
            {
                case D3dCall::RenderState:
                    // Out-of-range state numbers are ignored, so states_ is never indexed past its
                    // end.
                    if (c.what < D3DRENDERSTATE_COUNT)
                        states_[c.what] = c.value;
                    break;
                case D3dCall::Transform:
                    if (c.what >= D3DTRANSFORMSTATE_WORLD && c.what <= D3DTRANSFORMSTATE_PROJECTION)
                        matrices_[c.what - 1] = c.matrix;
                    break;
                case D3dCall::SetViewport:
                case D3dCall::CurrentViewport:
                    viewport_ = c.viewport;
                    break;
                case D3dCall::Clear:
                    Clear(c);
                    break;
                case D3dCall::Draw:
                    // The draw counter walks vertices_ in the order Open built it, one entry per
                    // Draw call.
                    Draw(c, vertices_[draw++]);
                    break;
                // Begin and end of scene and light states have no GL counterpart here.
                default:
                    break;
            }
        glFinish();
    }

private:
    struct Texture
    {
        GLuint name = 0;
        bool hasKey = false;
        bool linear = false;
    };

    // The texels as the device decodes them: each channel scaled to 0..255, alpha 255 where the
    // format has none, 0 on the colour key.
    static std::vector<uint8_t> Rgba(const bench::RecordedTexture& t)
    {
        // Scales a masked field to 0..255. With mask 0xF800, the shift is 11 and the field's
        // maximum is 31, so a field of 16 gives 16 * 255 / 31 = 131. A zero mask gives 0.
        auto channel = [](DWORD pixel, DWORD mask) -> uint8_t
        {
            if (mask == 0)
                return 0;
            const int shift = __builtin_ctz(mask);
            return static_cast<uint8_t>(((pixel & mask) >> shift) * 255 / (mask >> shift));
        };
        const bool palettised = (t.format.dwFlags & DDPF_PALETTEINDEXED8) != 0;
        const bool alpha = (t.format.dwFlags & DDPF_ALPHAPIXELS) != 0;
        std::vector<uint8_t> out(static_cast<size_t>(t.width) * t.height * 4);
        for (size_t i = 0; i < static_cast<size_t>(t.width) * t.height; ++i)
        {
            DWORD pixel = 0;
            // The pixel's bytes, at most 4, are copied into a zeroed DWORD, so narrower pixels
            // leave its upper bytes zero.
            std::memcpy(&pixel, &t.pixels[i * t.bytesPerPixel],
                        static_cast<size_t>(std::min(t.bytesPerPixel, 4)));
            uint8_t* o = &out[i * 4];
            if (palettised)
            {
                // The low byte indexes the palette. A texture without a palette decodes to black.
                const PALETTEENTRY e = t.palette.empty() ? PALETTEENTRY{} : t.palette[pixel & 0xFF];
                o[0] = e.peRed, o[1] = e.peGreen, o[2] = e.peBlue, o[3] = 255;
            }
            else
            {
                o[0] = channel(pixel, t.format.dwRBitMask);
                o[1] = channel(pixel, t.format.dwGBitMask);
                o[2] = channel(pixel, t.format.dwBBitMask);
                o[3] = alpha ? channel(pixel, t.format.dwRGBAlphaBitMask) : 255;
            }
            // The key is matched against the raw pixel value, after decoding, so a keyed texel
            // gets alpha 0 in both palettised and direct formats.
            if (t.hasKey && pixel == t.key)
                o[3] = 0;
        }
        return out;
    }

    // A draw's vertex type is held in value. Screen-space vertices are pre-multiplied by w as the
    // scenes' are, and any other type passes x, y, z with w 1 for the matrices in LoadProjection.
    static std::vector<Vertex> Vertices(const D3dLoggedCall& c)
    {
        std::vector<Vertex> out;
        out.reserve(c.vertices.size());
        const bool screen = c.value == D3DVT_TLVERTEX;
        for (const D3DLVERTEX& l : c.vertices)
        {
            Vertex g{};
            if (screen)
            {
                // The same 32 bytes as a screen-space vertex: sx, sy, sz, rhw.
                float rhw = 1.0f;
                std::memcpy(&rhw, &l.dwReserved, sizeof rhw);
                // An rhw of 0 is taken as w 1, so there is no divide by zero.
                const float w = rhw != 0.0f ? 1.0f / rhw : 1.0f;
                g.x = (l.x + 0.5f) * w, g.y = (l.y + 0.5f) * w, g.z = l.z * w, g.w = w;
            }
            else
                g.x = l.x, g.y = l.y, g.z = l.z, g.w = 1.0f;
            g.rgba[0] = static_cast<uint8_t>(l.color >> 16);
            g.rgba[1] = static_cast<uint8_t>(l.color >> 8);
            g.rgba[2] = static_cast<uint8_t>(l.color);
            g.rgba[3] = static_cast<uint8_t>(l.color >> 24);
            g.u = l.tu, g.v = l.tv;
            g.fogCoord = 1.0f - static_cast<float>(l.specular >> 24) / 255.0f;
            out.push_back(g);
        }
        return out;
    }

    // The viewport's rectangle on the target, GL's way up, as glScissor takes it.
    void Scissor(LONG x1, LONG y1, LONG x2, LONG y2) const
    {
        // The rectangle is clamped to the frame, then flipped, since GL's scissor counts from the
        // bottom. For y1 100 and y2 200 on a 480-high frame, it gets y 280 and height 100. An
        // empty or inverted rectangle gets width or height 0.
        x1 = std::max<LONG>(x1, 0), y1 = std::max<LONG>(y1, 0);
        x2 = std::min<LONG>(x2, frame_->width), y2 = std::min<LONG>(y2, frame_->height);
        glScissor(x1, frame_->height - std::max(y1, y2), std::max<LONG>(x2 - x1, 0),
                  std::max<LONG>(y2 - y1, 0));
    }

    void ScissorViewport() const
    {
        // The viewport's rectangle, from its origin and its size.
        const auto x = static_cast<LONG>(viewport_.dwX), y = static_cast<LONG>(viewport_.dwY);
        Scissor(x, y, x + static_cast<LONG>(viewport_.dwWidth),
                y + static_cast<LONG>(viewport_.dwHeight));
    }

    void Clear(const D3dLoggedCall& c) const
    {
        // The device's target and z-buffer flags become GL's colour and depth bits. Any other flag
        // has no effect.
        GLbitfield mask = 0;
        if (c.what & D3DCLEAR_TARGET)
            mask |= GL_COLOR_BUFFER_BIT;
        if (c.what & D3DCLEAR_ZBUFFER)
            mask |= GL_DEPTH_BUFFER_BIT;
        const D3DCOLORVALUE& b = frame_->background;
        glClearColor(b.r, b.g, b.b, b.a);
        glClearDepth(1.0);
        // Depth writes are turned on because glClear of the depth buffer obeys glDepthMask.
        glDepthMask(GL_TRUE);
        const auto x = static_cast<LONG>(viewport_.dwX), y = static_cast<LONG>(viewport_.dwY);
        const LONG x2 = x + static_cast<LONG>(viewport_.dwWidth);
        const LONG y2 = y + static_cast<LONG>(viewport_.dwHeight);
        for (const D3DRECT& r : c.rects)
        {
            // Each rectangle is cut to the viewport and set as the scissor, so glClear fills only
            // their overlap.
            Scissor(std::max(r.x1, x), std::max(r.y1, y), std::min(r.x2, x2), std::min(r.y2, y2));
            glClear(mask);
        }
    }

    // Clip coordinates of the device (x/w over dvClipX.., y/w up to dvClipY, z/w over
    // dvMinZ..dvMaxZ) onto GL's -1..1 within the viewport, pixel centres moved to GL's +0.5.
    void LoadProjection() const
    {
        // The depth range falls back to 1 when it is empty. m is column-major with the translation
        // in m[12..14]. For dvClipX -1 and dvClipWidth 2 on a 640-wide viewport, m[0] is 1 and
        // m[12] is 1/640, a half-pixel shift. For dvMinZ 0 and dvMaxZ 1, z 0..1 becomes -1..1.
        const D3DVIEWPORT2& vp = viewport_;
        const float depth = vp.dvMaxZ - vp.dvMinZ != 0.0f ? vp.dvMaxZ - vp.dvMinZ : 1.0f;
        GLfloat m[16] = {};
        m[0] = 2.0f / vp.dvClipWidth;
        m[5] = 2.0f / vp.dvClipHeight;
        m[10] = 2.0f / depth;
        m[12] = -2.0f * vp.dvClipX / vp.dvClipWidth - 1.0f + 1.0f / static_cast<float>(vp.dwWidth);
        m[13] = 1.0f - 2.0f * vp.dvClipY / vp.dvClipHeight - 1.0f / static_cast<float>(vp.dwHeight);
        m[14] = -2.0f * vp.dvMinZ / depth - 1.0f;
        m[15] = 1.0f;
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixf(m);
        // GL reads the device's row-vector matrices as their transposes: p * W * V * P.
        glMultMatrixf(&matrices_[2]._11);
        glMultMatrixf(&matrices_[1]._11);
        glMultMatrixf(&matrices_[0]._11);
        // The viewport is flipped to GL's bottom-up rows. A 480-high viewport at dwY 0 on a
        // 480-high frame starts at 0.
        glViewport(static_cast<GLint>(vp.dwX),
                   frame_->height - static_cast<GLint>(vp.dwY + vp.dwHeight),
                   static_cast<GLsizei>(vp.dwWidth), static_cast<GLsizei>(vp.dwHeight));
    }

    // Derives all of the GL state a draw uses from states_ each time, so no state carries over
    // between draws except each texture's filter.
    void ApplyStates(const D3dLoggedCall& c)
    {
        const DWORD* st = states_;
        // A texture handle of 0, or one with no recorded texture, turns texturing off.
        const auto found = textures_.find(st[D3DRENDERSTATE_TEXTUREHANDLE]);
        Texture* t = found != textures_.end() ? &found->second : nullptr;
        if (t != nullptr)
        {
            glEnable(GL_TEXTURE_2D);
            glBindTexture(GL_TEXTURE_2D, t->name);
            // The magnification state picks the filter for both magnification and minification.
            // The texture's parameters are changed only when that choice differs from the last one
            // set on it.
            const bool linear = st[D3DRENDERSTATE_TEXTUREMAG] == D3DFILTER_LINEAR;
            if (linear != t->linear)
            {
                const GLint filter = linear ? GL_LINEAR : GL_NEAREST;
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
                t->linear = linear;
            }
            const DWORD blend = st[D3DRENDERSTATE_TEXTUREMAPBLEND];
            // Copy and decal take the texel as it is, and every other blend mode multiplies it by
            // the vertex colour.
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE,
                      blend == D3DTBLEND_COPY || blend == D3DTBLEND_DECAL ? GL_REPLACE
                                                                          : GL_MODULATE);
        }
        else
            glDisable(GL_TEXTURE_2D);
        // Keyed texels were given alpha 0 in Rgba, so an alpha test above 0 drops them, but only
        // for keyed textures with colour keying on.
        if (t != nullptr && t->hasKey && st[D3DRENDERSTATE_COLORKEYENABLE] != 0)
        {
            glEnable(GL_ALPHA_TEST);
            glAlphaFunc(GL_GREATER, 0.0f);
        }
        else
            glDisable(GL_ALPHA_TEST);

        // One and zero draws as no blending. The three additive pairs map directly, and any other
        // pair falls back to source alpha over its inverse.
        const DWORD src = st[D3DRENDERSTATE_SRCBLEND], dst = st[D3DRENDERSTATE_DESTBLEND];
        if (st[D3DRENDERSTATE_ALPHABLENDENABLE] != 0 &&
            !(src == D3DBLEND_ONE && dst == D3DBLEND_ZERO))
        {
            glEnable(GL_BLEND);
            if (src == D3DBLEND_ONE && dst == D3DBLEND_ONE)
                glBlendFunc(GL_ONE, GL_ONE);
            else if (src == D3DBLEND_INVSRCCOLOR && dst == D3DBLEND_ONE)
                glBlendFunc(GL_ONE_MINUS_SRC_COLOR, GL_ONE);
            else if (src == D3DBLEND_ONE && dst == D3DBLEND_INVSRCCOLOR)
                glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_COLOR);
            else
                glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        }
        else if (st[D3DRENDERSTATE_ALPHABLENDENABLE] == 0 && st[D3DRENDERSTATE_STIPPLEDALPHA] != 0)
        {
            // The device's screen door by alpha, drawn as the blend it stands for.
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        }
        else
            glDisable(GL_BLEND);

        if (st[D3DRENDERSTATE_FOGENABLE] != 0)
        {
            // The fog colour comes from the state's red, green and blue bytes. Fog start, end and
            // coordinate source stay as GlScenes::Open left them in the same context.
            const DWORD f = st[D3DRENDERSTATE_FOGCOLOR];
            const float fog[4] = {((f >> 16) & 0xFF) / 255.0f, ((f >> 8) & 0xFF) / 255.0f,
                                  (f & 0xFF) / 255.0f, 1.0f};
            glFogfv(GL_FOG_COLOR, fog);
            glEnable(GL_FOG);
        }
        else
            glDisable(GL_FOG);

        if (st[D3DRENDERSTATE_ZENABLE] != 0)
        {
            glEnable(GL_DEPTH_TEST);
            // Depth writes follow ZWRITEENABLE, but only while the depth test is on. The depth
            // function stays the LEQUAL set in GlScenes::Open.
            glDepthMask(st[D3DRENDERSTATE_ZWRITEENABLE] != 0 ? GL_TRUE : GL_FALSE);
        }
        else
            glDisable(GL_DEPTH_TEST);

        // Clockwise on the device's screen (y down) is clockwise in GL's picture too.
        const DWORD cull = st[D3DRENDERSTATE_CULLMODE];
        // D3DCULL_CW removes clockwise triangles, so GL's front face becomes counter-clockwise and
        // back faces are culled. D3DCULL_CCW is the reverse.
        if (cull == D3DCULL_CW || cull == D3DCULL_CCW)
        {
            glEnable(GL_CULL_FACE);
            glCullFace(GL_BACK);
            glFrontFace(cull == D3DCULL_CW ? GL_CCW : GL_CW);
        }
        else
            glDisable(GL_CULL_FACE);
        glShadeModel(st[D3DRENDERSTATE_SHADEMODE] == D3DSHADE_FLAT ? GL_FLAT : GL_SMOOTH);

        // Scissoring is always on for draws, so every draw is limited to a rectangle.
        glEnable(GL_SCISSOR_TEST);
        // Screen-space draws use the same full-frame orthographic projection as the scenes.
        // D3DDP_DONOTCLIP widens the scissor to the whole frame, and otherwise the viewport bounds
        // them.
        if (c.value == D3DVT_TLVERTEX)
        {
            glMatrixMode(GL_PROJECTION);
            glLoadIdentity();
            glOrtho(0, frame_->width, frame_->height, 0, 0, -1);
            glViewport(0, 0, frame_->width, frame_->height);
            if (c.flags & D3DDP_DONOTCLIP)
                Scissor(0, 0, frame_->width, frame_->height);
            else
                ScissorViewport();
        }
        else
        {
            // Transformed draws go through the viewport-mapped projection and are scissored to the
            // viewport.
            LoadProjection();
            ScissorViewport();
        }
    }

    void Draw(const D3dLoggedCall& c, const std::vector<Vertex>& v)
    {
        // An empty draw is skipped. Frame has already advanced its counter, so later draws still
        // get their own vertices.
        if (v.empty())
            return;
        // Each primitive type maps to GL's like-named mode. Anything unlisted, the triangle list
        // included, is drawn as triangles.
        GLenum mode = GL_TRIANGLES;
        switch (c.what)
        {
            case D3DPT_POINTLIST:
                mode = GL_POINTS;
                break;
            case D3DPT_LINELIST:
                mode = GL_LINES;
                break;
            case D3DPT_LINESTRIP:
                mode = GL_LINE_STRIP;
                break;
            case D3DPT_TRIANGLESTRIP:
                mode = GL_TRIANGLE_STRIP;
                break;
            case D3DPT_TRIANGLEFAN:
                mode = GL_TRIANGLE_FAN;
                break;
            default:
                break;
        }
        ApplyStates(c);
        const GLsizei stride = sizeof(Vertex);
        glVertexPointer(4, GL_FLOAT, stride, &v[0].x);
        glColorPointer(4, GL_UNSIGNED_BYTE, stride, v[0].rgba);
        glTexCoordPointer(2, GL_FLOAT, stride, &v[0].u);
        fogCoordPointer_(GL_FLOAT, stride, &v[0].fogCoord);
        // Unindexed draws use every converted vertex. Indexed ones use the recorded 16-bit indices
        // against the same arrays.
        if (c.indices.empty())
            glDrawArrays(mode, 0, static_cast<GLsizei>(v.size()));
        else
            glDrawElements(mode, static_cast<GLsizei>(c.indices.size()), GL_UNSIGNED_SHORT,
                           c.indices.data());
    }

    const bench::RecordedFrame* frame_ = nullptr;
    PFNGLFOGCOORDPOINTERPROC fogCoordPointer_ = nullptr;
    std::map<DWORD, Texture> textures_;
    std::vector<std::vector<Vertex>> vertices_; // one for each draw, in order
    DWORD states_[D3DRENDERSTATE_COUNT] = {};
    D3DMATRIX matrices_[3] = {};
    D3DVIEWPORT2 viewport_{};
};

// How far two frames are apart: the mean difference of a channel (0..255) and the share of
// pixels with a channel more than 32 apart.
std::string Compare(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
    // Sizes that differ, or an empty frame, give "not compared". Otherwise each channel's
    // difference is summed, and a pixel counts as far when its largest is over 32. 0x102030
    // against 0x103070 differs by 64 in blue and counts.
    if (a.size() != b.size() || a.empty())
        return "not compared";
    double sum = 0;
    size_t far = 0;
    for (size_t i = 0; i < a.size(); ++i)
    {
        int most = 0;
        for (int shift : {0, 8, 16})
        {
            const int d = std::abs(static_cast<int>((a[i] >> shift) & 0xFF) -
                                   static_cast<int>((b[i] >> shift) & 0xFF));
            sum += d;
            most = std::max(most, d);
        }
        far += most > 32;
    }
    char text[128];
    std::snprintf(text, sizeof text, "mean channel difference %.2f, %.2f%% of pixels > 32 apart",
                  sum / (3.0 * static_cast<double>(a.size())),
                  100.0 * static_cast<double>(far) / static_cast<double>(a.size()));
    return text;
}

// Accepts only a whole decimal string from 1 to 1000000. Anything else, including trailing text,
// leaves out unchanged.
bool ParseCount(const char* text, int& out)
{
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || n < 1 || n > 1000000)
        return false;
    out = static_cast<int>(n);
    return true;
}

// Milliseconds a frame of each row (each scene in each variant, then the race frame).
using Times = std::array<double, kRows>;
// Our last frame of each row, to compare with llvmpipe's.
using Frames = std::array<std::vector<uint32_t>, kRows>;

// What a child process measured with llvmpipe, sent back through a pipe.
struct GlResult
{
    // Every member is a fixed-size array or plain value, so the struct can be written through the
    // pipe and read back as one block of bytes.
    bool ok = false;
    char text[256] = {}; // the renderer, or why GL could not be used
    Times ms = {};
    char comparison[kRows][128] = {};
};

// Measures our device on `threads` threads; its frames go to `last` when given.
bool MeasureOurs(const std::vector<bench::Scene>& scenes, const bench::RecordedFrame* race,
                 int threads, int frames, Times& ms, Frames* last)
{
    // The device takes its thread count when it is made.
    setenv("DEZOR_RASTER_THREADS", std::to_string(threads).c_str(), 1);
    bench::OurDevice ours;
    if (!ours.Ok())
        return false;
    for (int s = 0; s < kSceneCount; ++s)
    {
        // A scene's textures are loaded once and shared by its three variants.
        ours.LoadTextures(scenes[s].textures);
        for (int i = 0; i < kVariantCount; ++i)
        {
            const int row = s * kVariantCount + i;
            ours.SetVariant(kVariants[i]);
            ms[row] = MeanFrameMs(frames,
                                  [&]
                                  {
                                      ours.Clear();
                                      ours.BeginScene();
                                      ours.Draw(scenes[s]);
                                      ours.EndScene();
                                  });
            // The snapshot is taken after the timed frames, so it holds the last frame drawn.
            if (last != nullptr)
                (*last)[row] = ours.Snapshot();
        }
    }
    if (race != nullptr)
    {
        // The replay is made for each measurement, so its textures belong to this device and are
        // released before ours is destroyed at scope end.
        bench::RaceReplay replay(ours, *race);
        ms[kRaceRow] = MeanFrameMs(frames, [&] { replay.Frame(); });
        if (last != nullptr)
            (*last)[kRaceRow] = ours.Snapshot();
    }
    return true;
}

// Measures llvmpipe on `threads` threads in a child process; with `ours`, our frames, its last
// frames are compared with them.
GlResult MeasureGl(const std::vector<bench::Scene>& scenes, const bench::RecordedFrame* race,
                   int threads, int frames, const Frames* ours)
{
    GlResult result;
    int fds[2];
    if (pipe(fds) != 0)
    {
        std::snprintf(result.text, sizeof result.text, "no pipe");
        return result;
    }
    // stdout is flushed before the fork, so buffered output is not written twice when the child
    // exits.
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0)
    {
        close(fds[0]);
        // The thread count is set in the child before its context is made, since llvmpipe reads it
        // then.
        setenv("LP_NUM_THREADS", std::to_string(threads).c_str(), 1);
        GlResult r;
        {
            GlScenes gl;
            r.ok = gl.Open(scenes);
            // The text holds the renderer description on success and GL's set-up error otherwise.
            std::snprintf(r.text, sizeof r.text, "%s",
                          r.ok ? gl.Describe().c_str() : gl.Error().c_str());
            for (int s = 0; r.ok && s < kSceneCount; ++s)
                for (int i = 0; i < kVariantCount; ++i)
                {
                    const int row = s * kVariantCount + i;
                    GlScenes::SetVariant(kVariants[i]);
                    r.ms[row] = MeanFrameMs(frames, [&] { gl.Frame(static_cast<size_t>(s)); });
                    if (ours != nullptr)
                        std::snprintf(r.comparison[row], sizeof r.comparison[row], "%s",
                                      Compare((*ours)[row], GlScenes::Snapshot()).c_str());
                }
            if (r.ok && race != nullptr)
            {
                GlRace glRace;
                // The race reuses the scenes' context and fog pointer. ApplyStates sets each state
                // it depends on, whatever the scenes left behind.
                glRace.Open(*race, gl.FogCoordPointer());
                r.ms[kRaceRow] = MeanFrameMs(frames, [&] { glRace.Frame(); });
                if (ours != nullptr)
                    std::snprintf(r.comparison[kRaceRow], sizeof r.comparison[kRaceRow], "%s",
                                  Compare((*ours)[kRaceRow], GlScenes::Snapshot()).c_str());
            }
        }
        const bool sent = write(fds[1], &r, sizeof r) == static_cast<ssize_t>(sizeof r);
        // _exit leaves without atexit handlers or a stdio flush, so nothing of the parent's is run
        // or written twice.
        _exit(sent ? 0 : 1);
    }
    close(fds[1]);
    // A failed fork or a short read gives an empty result with ok false and a fixed reason.
    if (child < 0 || read(fds[0], &result, sizeof result) != static_cast<ssize_t>(sizeof result))
    {
        result = GlResult{};
        std::snprintf(result.text, sizeof result.text, "the GL process failed");
    }
    close(fds[0]);
    if (child > 0)
        waitpid(child, nullptr, 0);
    return result;
}

struct Stats
{
    double min, median;
};

// Takes a copy and sorts it, and needs at least one value. For {3, 1, 4, 2}, the minimum is 1 and
// the median is (2 + 3) / 2 = 2.5.
Stats Summarise(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return {v.front(), n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2};
}

void DescribeScene(const char* name, const bench::Scene& s)
{
    std::printf("%s: %zu triangles in %zu calls, %zu textures, triangles of %.0f to %.0f pixels "
                "(mean %.0f), overdraw %.2f%s\n",
                name, s.Triangles(), s.calls.size(), s.textures.size(), s.minArea, s.maxArea,
                s.meanArea, s.overdraw, s.staged ? ", vertices staged per call" : "");
}

} // namespace

int main(int argc, char** argv)
{
    int frames = 50;
    int runs = 5;
    // The default thread count is the online processors. It is clamped below to 1..64, which also
    // covers a sysconf failure.
    int threads = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        // A flag consumes its value only when the value parses. A bad value, a missing value or an
        // unknown argument prints the usage and exits with 2.
        if (arg == "--frames" && i + 1 < argc && ParseCount(argv[i + 1], frames))
            ++i;
        else if (arg == "--threads" && i + 1 < argc && ParseCount(argv[i + 1], threads))
            ++i;
        else if (arg == "--runs" && i + 1 < argc && ParseCount(argv[i + 1], runs))
            ++i;
        else
        {
            std::fprintf(stderr, "usage: %s [--frames N] [--threads N] [--runs N]\n", argv[0]);
            return 2;
        }
    }
    threads = std::clamp(threads, 1, 64);
    // Mesa's software rasteriser, on no display.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    setenv("GALLIUM_DRIVER", "llvmpipe", 1);
    // One thread is always measured, and the chosen count is added when it is more than 1.
    std::vector<int> counts = {1};
    if (threads > 1)
        counts.push_back(threads);

    const std::vector<bench::Scene> scenes = {bench::BuildReferenceScene(),
                                              bench::BuildGameFrame()};
    for (int s = 0; s < kSceneCount; ++s)
        DescribeScene(kSceneNames[s], scenes[s]);
    // The race frame is recorded on SDL's dummy driver, before GL is first used (in the
    // children, on the offscreen driver).
    bench::RecordedFrame race;
    std::string problem;
    // The driver is switched to dummy only for the recording, then back to offscreen for the GL
    // children.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    const bool raceOk = bench::RecordRaceFrame(&race, &problem);
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    if (raceOk)
        std::printf("race frame: %zu triangles in %zu draw calls, %zu textures (the demo stage's "
                    "race frame, recorded through the device's call log)\n",
                    race.triangles, race.draws, race.textures.size());
    else
        std::printf("race frame not recorded (%s): its row is left out\n", problem.c_str());
    const bench::RecordedFrame* pRace = raceOk ? &race : nullptr;
    std::printf("640x480 16-bit 5:6:5 target, 16-bit Z, bilinear modulated textures; %d runs of "
                "%d frames after %d warm-up frames, ours and llvmpipe alternating; threads: ours "
                "DEZOR_RASTER_THREADS, llvmpipe LP_NUM_THREADS\n",
                runs, frames, kWarmUpFrames);

    {
        // The probe device is destroyed at the end of this block, before any measuring starts.
        bench::OurDevice probe;
        if (!probe.Ok())
        {
            std::printf("our device could not be made\n");
            return 1;
        }
        if (!probe.DrawsFog() || !probe.DrawsAlphaBlend())
            std::printf("(our device does not draw fog or alpha blending as expected)\n");
    }

    // oursMs[c][run], glMs[c][run]
    std::vector<std::vector<Times>> oursMs(counts.size()), glMs(counts.size());
    std::vector<Frames> lastFrames(counts.size());
    std::vector<GlResult> firstGl(counts.size());
    bool glOk = true;
    // Runs are the outer loop and thread counts the inner, so ours and llvmpipe alternate at each
    // count within every run.
    for (int run = 0; run < runs; ++run)
        for (size_t c = 0; c < counts.size(); ++c)
        {
            Times ours{};
            if (!MeasureOurs(scenes, pRace, counts[c], frames, ours,
                             run == 0 ? &lastFrames[c] : nullptr))
            {
                std::printf("our device could not be made\n");
                return 1;
            }
            oursMs[c].push_back(ours);
            // After the first GL failure, GL is not tried again, but our figures are still
            // gathered for every run.
            if (!glOk)
                continue;
            GlResult gl =
                MeasureGl(scenes, pRace, counts[c], frames, run == 0 ? &lastFrames[c] : nullptr);
            if (!gl.ok)
            {
                std::printf("OpenGL could not be used (%s): only our figures follow\n", gl.text);
                glOk = false;
                continue;
            }
            if (run == 0)
                firstGl[c] = gl;
            glMs[c].push_back(gl.ms);
        }
    if (glOk)
        std::printf("OpenGL: %s\n", firstGl[0].text);

    std::printf("\n%-11s %-14s %7s %17s %17s %15s\n", "scene", "variant", "threads",
                "ours ms min/med", "llvmpipe min/med", "ratio min/med");
    for (int row = 0; row < kRows; ++row)
    {
        if (row == kRaceRow && pRace == nullptr)
            continue;
        const bool isRace = row == kRaceRow;
        // Row 6, the race row, also gives variant 0, but isRace picks its names instead.
        const int variant = row % kVariantCount;
        for (size_t c = 0; c < counts.size(); ++c)
        {
            std::vector<double> o, g;
            for (const Times& t : oursMs[c])
                o.push_back(t[row]);
            for (const Times& t : glMs[c])
                g.push_back(t[row]);
            const Stats os = Summarise(o);
            // Scene and variant names print only on the first thread count's line. Scene names
            // print only on each scene's first variant.
            const char* scene = isRace                   ? (c == 0 ? "race frame" : "")
                                : variant == 0 && c == 0 ? kSceneNames[row / kVariantCount]
                                                         : "";
            const char* variantName = c != 0   ? ""
                                      : isRace ? "as recorded"
                                               : bench::VariantName(kVariants[variant]);
            if (g.empty())
            {
                std::printf("%-11s %-14s %7d %8.3f %8.3f %17s %15s\n", scene, variantName,
                            counts[c], os.min, os.median, "-", "-");
                continue;
            }
            const Stats gs = Summarise(g);
            // A ratio is ours divided by llvmpipe's, so below 1 means ours is faster: 4 ms against
            // 8 ms gives 0.50.
            std::printf("%-11s %-14s %7d %8.3f %8.3f %8.3f %8.3f %7.2f %7.2f\n", scene, variantName,
                        counts[c], os.min, os.median, gs.min, gs.median, os.min / gs.min,
                        os.median / gs.median);
        }
        // The comparison line comes from the first thread count's run 0 frames.
        if (glOk)
            std::printf("%-11s %-14s last frames: %s\n", "", "", firstGl[0].comparison[row]);
    }
    return 0;
}
