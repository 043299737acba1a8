// Movies: libavformat reads the file, libavcodec decodes it, libswscale scales each frame to
// the rectangle and libswresample turns the sound into 16-bit PCM for the mixer. Everything
// runs on the thread that pumps the window's messages (the main thread).

#include "platform/movie/movie.h"

// The headers declare the libraries' types and give each function its type for decltype; the
// functions themselves are reached only through gAv, once LoadAv has found them.
extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <strings.h>
#include <vector>

#include "platform/ddraw/ddraw_internal.h"
#include "platform/fs/fs.h"
#include "platform/qmix/qmix.h"
#include "platform/time/time.h"
#include "platform/win/win.h"

namespace
{

// The libraries are loaded at the first movie opened, not at start-up: the game's first frame
// does not wait for them, and without them the game goes on with its movies skipped.
#define DEZOR_AV_FUNCTIONS(X)                                                                      \
    X(av_channel_layout_default)                                                                   \
    X(av_channel_layout_uninit)                                                                    \
    X(av_find_best_stream)                                                                         \
    X(av_find_input_format)                                                                        \
    X(av_frame_alloc)                                                                              \
    X(av_frame_free)                                                                               \
    X(av_frame_move_ref)                                                                           \
    X(av_frame_unref)                                                                              \
    X(av_packet_alloc)                                                                             \
    X(av_packet_free)                                                                              \
    X(av_packet_unref)                                                                             \
    X(av_read_frame)                                                                               \
    X(av_seek_frame)                                                                               \
    X(avcodec_alloc_context3)                                                                      \
    X(avcodec_flush_buffers)                                                                       \
    X(avcodec_free_context)                                                                        \
    X(avcodec_open2)                                                                               \
    X(avcodec_parameters_to_context)                                                               \
    X(avcodec_receive_frame)                                                                       \
    X(avcodec_send_packet)                                                                         \
    X(avformat_close_input)                                                                        \
    X(avformat_find_stream_info)                                                                   \
    X(avformat_open_input)                                                                         \
    X(swr_alloc_set_opts2)                                                                         \
    X(swr_convert)                                                                                 \
    X(swr_free)                                                                                    \
    X(swr_get_out_samples)                                                                         \
    X(swr_init)                                                                                    \
    X(sws_freeContext)                                                                             \
    X(sws_getCachedContext)                                                                        \
    X(sws_scale)

// One pointer per function named in DEZOR_AV_FUNCTIONS, each typed from the header's declaration
// so that a call through gAv has its arguments checked like a direct call; all are null until a
// load succeeds.
struct AvLibrary
{
#define DEZOR_AV_POINTER(name) decltype(&::name) name = nullptr;
    DEZOR_AV_FUNCTIONS(DEZOR_AV_POINTER)
#undef DEZOR_AV_POINTER
};

// Filled all at once, and only after every function was found, so gAv never holds a partial set;
// Destroy tests one of its pointers to learn whether the libraries were ever loaded.
AvLibrary gAv;
// Makes LoadAv try once per run; MovieFailLibrariesForTests clears it so that the next movie
// opened tries again.
bool gbAvTried = false;
bool gbAvLoaded = false;
// While set, dlopen is skipped, so the first library counts as missing and the load fails the same
// way a machine without the libraries would.
bool gbAvFailForTests = false;

// Opens the libraries (their major versions as built against) and finds every function, once;
// a failure is reported on standard error.
bool LoadAv()
{
    // Later calls give the first answer again without touching the file system.
    if (gbAvTried)
        return gbAvLoaded;
    gbAvTried = true;
    // Each name carries the major version of the header built against; a major of 60, for example,
    // gives "libavcodec.so.60", so an installed library with another major is not picked up.
    static const char* const kLibraries[] = {
        "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR),
        "libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR),
        "libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR),
        "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR),
        "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR),
    };
    std::vector<void*> handles;
    std::string missing;
    for (const char* name : kLibraries)
    {
        // RTLD_NOW resolves the library's own symbols when it is opened, so a library that cannot
        // be completed fails here; RTLD_LOCAL keeps its symbols out of the global namespace.
        void* handle = gbAvFailForTests ? nullptr : dlopen(name, RTLD_NOW | RTLD_LOCAL);
        // The first library that will not open ends the loop; those after it are not tried, and
        // its name is the one reported.
        if (handle == nullptr)
        {
            missing = name;
            break;
        }
        handles.push_back(handle);
    }
    // Searches every opened library in turn, since the functions are spread over all five. Only
    // the first name not found is kept, so the message names the first gap.
    auto find = [&](const char* name) -> void*
    {
        for (void* handle : handles)
            if (void* symbol = dlsym(handle, name))
                return symbol;
        if (missing.empty())
            missing = name;
        return nullptr;
    };
    // A local table, copied into gAv only when nothing was missing.
    AvLibrary av;
    if (missing.empty())
    {
// One lookup per function, cast to that function's own pointer type.
#define DEZOR_AV_FIND(name) av.name = reinterpret_cast<decltype(&::name)>(find(#name));
        DEZOR_AV_FUNCTIONS(DEZOR_AV_FIND)
#undef DEZOR_AV_FIND
    }
    // Reached when a library or a function is missing: every library that did open is closed again
    // and gAv keeps what it held.
    if (!missing.empty())
    {
        std::fprintf(stderr,
                     "dezor: movies cannot be played: %s was not found (the movie player needs "
                     "libavformat, libavcodec, libavutil, libswscale and libswresample)\n",
                     missing.c_str());
        for (void* handle : handles)
            dlclose(handle);
        // Devices opened before keep the functions they were opened with.
        gbAvLoaded = false;
        return false;
    }
    // Commits the full table.
    gAv = av;
    gbAvLoaded = true;
    return true;
}

// The device type accepted by an open without a file; it is also the driver device's name for
// mciGetDeviceIDA.
constexpr const char* kDriverName = "avivideo";
// Caps both sides of the movie at open and both sides of the rectangle it is scaled into.
constexpr int kMaxSide = 4096;
// Marks a pixelCache entry whose surface value has not been worked out yet.
constexpr DWORD kUnknownPixel = 0xFFFFFFFFu;
// Sound longer than this is cut: the whole track is decoded when the movie opens.
constexpr size_t kMaxSoundBytes = 64u << 20;

// One open MCI device: either the driver device, which holds no library objects and only answers
// open and close, or a movie with its decoder, drawing cache, placement, clock and sound.
struct Device
{
    // Given from gNextId, which only counts up, so an id is never handed out twice in a run.
    MCIDEVICEID id = 0;
    bool driver = false;
    std::string name;

    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    int videoStream = -1;
    // Replaced by the video stream's own time base when the movie opens.
    AVRational timeBase{1, 25};
    // Forty milliseconds is one frame at 25 frames a second. It stamps frames that have no
    // timestamp and is how long the last frame stays up before the movie counts as ended.
    double frameMs = 40.0;
    AVPacket* packet = nullptr;
    AVFrame* pending = nullptr; // decoded, waiting for its time
    AVFrame* shown = nullptr;   // the last frame drawn
    // Whether pending holds a decoded frame not yet drawn; pending is reused for every frame, so
    // its allocation alone does not tell.
    bool pendingValid = false;
    // The movie time, in milliseconds, at which pending is due.
    double pendingMs = 0.0;
    // The time of the last frame drawn; -1 until one is drawn.
    double lastMs = -1.0;
    // Frames decoded since the open or the last rewind; with frameMs 40, a third frame without a
    // timestamp (count 2) is due at 80 ms.
    int framesDecoded = 0;
    // demuxEnded: the file has no more packets. decodeEnded: the decoder has been drained, which
    // is the end DecodeNext reports.
    bool demuxEnded = false;
    bool decodeEnded = false;
    // Reused through sws_getCachedContext for as long as sizes and pixel formats stay the same.
    SwsContext* scaler = nullptr;
    // The scaled frame as packed RGB, three bytes a pixel and width * 3 bytes a row.
    std::vector<uint8_t> rgb;
    // 32768 entries, one per 15-bit colour, each holding that colour as a pixel of the surface;
    // cacheFormat and cachePalette tell which surface format and palette the entries were made
    // for.
    std::vector<DWORD> pixelCache;
    DWORD cacheFormat = 0;
    const void* cachePalette = nullptr;

    // The window handed to the mixer when its session opens.
    HWND parent = nullptr;
    bool haveDest = false;
    RECT dest{}; // left, top, width, height

    // The clock runs only while playing is set; startedAt is timeGetTime at the last start.
    bool playing = false;
    DWORD startedAt = 0;
    double playedMs = 0.0; // before the last start
    // The window that gets MM_MCINOTIFY when the play ends or is cut short; null once it has been
    // notified.
    HWND notify = nullptr;

    // Sound: the whole track as 16-bit PCM, played through a session of its own.
    std::vector<uint8_t> sound;
    PCMWAVEFORMAT soundFormat{};
    // The mixer session, made at the first play and kept until close; wave is the sound loaded
    // into it.
    HQMIXER mixer = nullptr;
    LPMIXWAVE wave = nullptr;
};

// Owns every open device. The unique_ptr keeps each Device at one address while the vector grows,
// so a pointer from Find stays valid until that device is closed.
std::vector<std::unique_ptr<Device>> gaDevices;
// Starts at 1 because mciGetDeviceIDA answers 0 for a name that matches no device.
MCIDEVICEID gNextId = 1;

void Advance();

// The window's message pump calls Advance only while some device is open; this runs after each
// open and close.
void UpdateHook()
{
    WinSetPumpHook(gaDevices.empty() ? nullptr : Advance);
}

// A linear search; an unknown id, 0 among them, gives null.
Device* Find(MCIDEVICEID id)
{
    for (auto& d : gaDevices)
        if (d->id == id)
            return d.get();
    return nullptr;
}

// The movie clock: time played before the last start plus time since then. Played 1500 ms, paused,
// started 200 ms ago: 1700. The unsigned difference of two timeGetTime values stays right across
// one wrap of the counter.
double ElapsedMs(const Device& d)
{
    if (!d.playing)
        return d.playedMs;
    return d.playedMs + static_cast<double>(timeGetTime() - d.startedAt);
}

// Only AVI files are read, through the file protocol whatever the name looks like.
int OpenAvi(AVFormatContext** format, const std::string& hostPath)
{
    // Naming the demuxer skips probing the file's content, and the "file:" prefix makes
    // libavformat read the name as a path even when it contains a colon.
    const AVInputFormat* avi = gAv.av_find_input_format("avi");
    if (avi == nullptr)
        return -1;
    return gAv.avformat_open_input(format, ("file:" + hostPath).c_str(), avi, nullptr);
}

// Decodes the whole sound track of the file into 16-bit PCM (mono or stereo, its own rate).
void DecodeSound(const std::string& hostPath, Device& d)
{
    // The file gets a second, separate reader, so reading the whole sound track leaves the video's
    // position alone. On any failure d.sound stays empty and the movie plays silent; the frees at
    // the end run on every path, with the pointers of steps not reached still null.
    AVFormatContext* fmt = nullptr;
    if (OpenAvi(&fmt, hostPath) < 0)
        return;
    const AVCodec* codec = nullptr;
    int stream = -1;
    AVCodecContext* ctx = nullptr;
    SwrContext* swr = nullptr;
    AVPacket* packet = gAv.av_packet_alloc();
    AVFrame* frame = gAv.av_frame_alloc();
    // If the stream information cannot be read, stream stays -1 and no sound is decoded.
    if (gAv.avformat_find_stream_info(fmt, nullptr) >= 0)
        stream = gAv.av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (stream >= 0 && codec != nullptr && packet != nullptr && frame != nullptr)
    {
        ctx = gAv.avcodec_alloc_context3(codec);
        // A rate outside 1000..192000 Hz or a track with no channels leaves the movie without
        // sound.
        if (ctx != nullptr &&
            gAv.avcodec_parameters_to_context(ctx, fmt->streams[stream]->codecpar) >= 0 &&
            gAv.avcodec_open2(ctx, codec, nullptr) >= 0 && ctx->sample_rate >= 1000 &&
            ctx->sample_rate <= 192000 && ctx->ch_layout.nb_channels > 0)
        {
            // More than two channels are mixed down to stereo by libswresample: six channels
            // become two, and mono stays mono.
            int channels = std::min(ctx->ch_layout.nb_channels, 2);
            AVChannelLayout out{};
            gAv.av_channel_layout_default(&out, channels);
            // Only the sample format and channel layout change; input and output rates are the
            // same, so the PCM keeps the file's own rate.
            if (gAv.swr_alloc_set_opts2(&swr, &out, AV_SAMPLE_FMT_S16, ctx->sample_rate,
                                        &ctx->ch_layout, ctx->sample_fmt, ctx->sample_rate, 0,
                                        nullptr) >= 0 &&
                gAv.swr_init(swr) >= 0)
            {
                // The header the mixer reads: stereo at 22050 Hz gives nBlockAlign 4 and 88200
                // bytes a second.
                d.soundFormat.wFormatTag = WAVE_FORMAT_PCM;
                d.soundFormat.nChannels = static_cast<WORD>(channels);
                d.soundFormat.nSamplesPerSec = static_cast<DWORD>(ctx->sample_rate);
                d.soundFormat.wBitsPerSample = 16;
                d.soundFormat.nBlockAlign = static_cast<WORD>(channels * 2);
                d.soundFormat.nAvgBytesPerSec = d.soundFormat.nSamplesPerSec * channels * 2;
                // Takes every frame the decoder has ready, converts each, and appends the PCM to
                // d.sound.
                auto take = [&]()
                {
                    while (gAv.avcodec_receive_frame(ctx, frame) >= 0)
                    {
                        // room is the most samples libswresample may give for this frame, buffered
                        // ones included. The buffer grows by that much, then shrinks to what
                        // swr_convert really wrote, with a failure counted as zero samples.
                        int room = gAv.swr_get_out_samples(swr, frame->nb_samples);
                        // Past kMaxSoundBytes (64 MiB, about 380 seconds of 44100 Hz stereo)
                        // frames are still received and freed but no longer stored.
                        if (room > 0 && d.sound.size() < kMaxSoundBytes)
                        {
                            size_t at = d.sound.size();
                            d.sound.resize(at + static_cast<size_t>(room) * channels * 2);
                            uint8_t* outData[1] = {d.sound.data() + at};
                            int got =
                                gAv.swr_convert(swr, outData, room,
                                                const_cast<const uint8_t**>(frame->extended_data),
                                                frame->nb_samples);
                            d.sound.resize(at +
                                           static_cast<size_t>(std::max(got, 0)) * channels * 2);
                        }
                        gAv.av_frame_unref(frame);
                    }
                };
                // Reads the whole file; packets of other streams are released untouched.
                while (gAv.av_read_frame(fmt, packet) >= 0)
                {
                    if (packet->stream_index == stream && gAv.avcodec_send_packet(ctx, packet) >= 0)
                        take();
                    gAv.av_packet_unref(packet);
                }
                // The null packet starts draining, and take then collects the frames the decoder
                // was still holding back.
                gAv.avcodec_send_packet(ctx, nullptr);
                take();
            }
            // The layout is freed whether or not the converter was set up.
            gAv.av_channel_layout_uninit(&out);
        }
    }
    gAv.swr_free(&swr);
    gAv.avcodec_free_context(&ctx);
    gAv.av_frame_free(&frame);
    gAv.av_packet_free(&packet);
    gAv.avformat_close_input(&fmt);
}

// Fills d's video fields. On false, d may hold some of the objects already made; the caller frees
// them with Destroy.
bool OpenVideo(const std::string& hostPath, Device& d)
{
    if (OpenAvi(&d.format, hostPath) < 0)
        return false;
    if (gAv.avformat_find_stream_info(d.format, nullptr) < 0)
        return false;
    const AVCodec* codec = nullptr;
    d.videoStream = gAv.av_find_best_stream(d.format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (d.videoStream < 0 || codec == nullptr)
        return false;
    AVStream* stream = d.format->streams[d.videoStream];
    d.video = gAv.avcodec_alloc_context3(codec);
    if (d.video == nullptr || gAv.avcodec_parameters_to_context(d.video, stream->codecpar) < 0 ||
        gAv.avcodec_open2(d.video, codec, nullptr) < 0)
        return false;
    // Both sides must lie in 1..kMaxSide.
    if (d.video->width <= 0 || d.video->height <= 0 || d.video->width > kMaxSide ||
        d.video->height > kMaxSide)
        return false;
    // Used by DecodeNext to turn timestamps into milliseconds.
    d.timeBase = stream->time_base;
    // The average rate is preferred and the base rate is the fallback; 30000/1001 gives 33.37 ms.
    // The clamp keeps frameMs within 1..1000 ms, whatever rate the file claims.
    AVRational rate =
        stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
    if (rate.num > 0 && rate.den > 0)
        d.frameMs = 1000.0 * rate.den / rate.num;
    d.frameMs = std::clamp(d.frameMs, 1.0, 1000.0);
    // Allocated once and reused for every packet and frame of the movie.
    d.packet = gAv.av_packet_alloc();
    d.pending = gAv.av_frame_alloc();
    d.shown = gAv.av_frame_alloc();
    return d.packet != nullptr && d.pending != nullptr && d.shown != nullptr;
}

// Only the session is closed; both handles are cleared, so a later OpenSound would make them
// afresh.
void CloseSound(Device& d)
{
    if (d.mixer != nullptr)
        QSWaveMixCloseSession(d.mixer);
    d.mixer = nullptr;
    d.wave = nullptr;
}

void Destroy(Device& d)
{
    CloseSound(d);
    // The driver's device, or a movie refused before the libraries were loaded, holds none of
    // theirs.
    if (gAv.av_frame_free == nullptr)
        return;
    // The scaler goes first; the codec context is freed before the format context it read from.
    gAv.sws_freeContext(d.scaler);
    d.scaler = nullptr;
    gAv.av_frame_free(&d.pending);
    gAv.av_frame_free(&d.shown);
    gAv.av_packet_free(&d.packet);
    gAv.avcodec_free_context(&d.video);
    gAv.avformat_close_input(&d.format);
}

// The next video frame into d.pending; false when the movie has no more.
bool DecodeNext(Device& d)
{
    for (;;)
    {
        // Receiving comes first, because one packet can yield several frames or none, so the
        // decoder may still hold frames from an earlier packet.
        int got = gAv.avcodec_receive_frame(d.video, d.pending);
        if (got >= 0)
        {
            // The timestamp turned into milliseconds: pts 50 in a 1/25 time base gives 2000 ms.
            int64_t pts = d.pending->best_effort_timestamp;
            if (pts != AV_NOPTS_VALUE)
                d.pendingMs = 1000.0 * static_cast<double>(pts) * d.timeBase.num / d.timeBase.den;
            else
                d.pendingMs = d.framesDecoded * d.frameMs;
            ++d.framesDecoded;
            return true;
        }
        // After the drain has been sent, any try that gives no frame ends the movie.
        if (got == AVERROR_EOF || d.decodeEnded)
        {
            d.decodeEnded = true;
            return false;
        }
        // Reached when the drain sent after the last read gave no frame yet; it is sent once more
        // and marked, so the next empty receive ends the loop.
        if (d.demuxEnded)
        {
            gAv.avcodec_send_packet(d.video, nullptr);
            d.decodeEnded = true;
            continue;
        }
        if (gAv.av_read_frame(d.format, d.packet) < 0)
        {
            d.demuxEnded = true;
            gAv.avcodec_send_packet(d.video, nullptr);
            continue;
        }
        // Only the video stream's packets are decoded here; the sound was decoded whole at open.
        if (d.packet->stream_index == d.videoStream)
            gAv.avcodec_send_packet(d.video, d.packet);
        gAv.av_packet_unref(d.packet);
    }
}

// Seeks to the start (the backward flag takes the key frame at or before 0) and flushes the
// decoder so no frame from before the seek comes out. The clock goes back to 0; playing and the
// sound are left as they are.
void Rewind(Device& d)
{
    gAv.av_seek_frame(d.format, d.videoStream, 0, AVSEEK_FLAG_BACKWARD);
    gAv.avcodec_flush_buffers(d.video);
    d.pendingValid = false;
    d.demuxEnded = false;
    d.decodeEnded = false;
    d.framesDecoded = 0;
    d.lastMs = -1.0;
    d.playedMs = 0.0;
}

// Lowest byte first: the value 0xF800 written as two bytes gives 0x00 then 0xF8.
void WritePixel(uint8_t* at, DWORD bytes, DWORD value)
{
    for (DWORD i = 0; i < bytes; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Scales the frame into the rectangle of the display's back surface and flips the display.
void Draw(Device& d, const AVFrame* frame)
{
    // Without a display that has a back surface the frame is simply not shown; the clock goes on.
    DdSurfaceData* primary = DdPrimarySurface();
    if (primary == nullptr || primary->back == nullptr)
        return;
    IDirectDrawSurface* back = primary->back;
    DdSurfaceData& surface = *back->data;
    // Without MCI_PUT the whole surface is used. In dest, right and bottom hold the width and
    // height.
    RECT r = d.haveDest
                 ? d.dest
                 : RECT{0, 0, static_cast<LONG>(surface.width), static_cast<LONG>(surface.height)};
    // Capped at kMaxSide; parts of the rectangle lying off the surface are clipped pixel by pixel
    // below.
    int width = std::min<LONG>(r.right, kMaxSide), height = std::min<LONG>(r.bottom, kMaxSide);
    if (width <= 0 || height <= 0)
        return;
    // Gives back the same scaler while sizes and formats are unchanged; otherwise a new one is
    // made in its place.
    d.scaler = gAv.sws_getCachedContext(d.scaler, frame->width, frame->height,
                                        static_cast<AVPixelFormat>(frame->format), width, height,
                                        AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (d.scaler == nullptr)
        return;
    d.rgb.resize(static_cast<size_t>(width) * height * 3);
    uint8_t* dst[4] = {d.rgb.data(), nullptr, nullptr, nullptr};
    int dstStride[4] = {width * 3, 0, 0, 0};
    gAv.sws_scale(d.scaler, frame->data, frame->linesize, 0, frame->height, dst, dstStride);

    // Colours reach the surface's format through a cache of 15-bit colours.
    const DdPaletteData* palette = DdSurfacePalette(surface);
    // Shifting the green and blue masks keeps swapped masks apart: a 5-6-5 surface with red and
    // blue swapped gets a different key.
    DWORD formatKey = surface.format.dwRGBBitCount ^ surface.format.dwRBitMask ^
                      surface.format.dwGBitMask << 1 ^ surface.format.dwBBitMask << 2;
    // The cache is rebuilt when the surface format or the palette object changes.
    if (d.pixelCache.empty() || d.cacheFormat != formatKey || d.cachePalette != palette)
    {
        d.pixelCache.assign(32768, kUnknownPixel);
        d.cacheFormat = formatKey;
        d.cachePalette = palette;
    }
    DDSURFACEDESC desc{};
    desc.dwSize = sizeof desc;
    // If the lock fails, this frame is neither written nor flipped.
    if (back->Lock(nullptr, &desc, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr) != DD_OK)
        return;
    auto* base = static_cast<uint8_t*>(desc.lpSurface);
    DWORD bytes = surface.bytesPerPixel;
    for (int y = 0; y < height; ++y)
    {
        LONG sy = r.top + y;
        // Rows off the surface are skipped, and columns likewise below.
        if (sy < 0 || sy >= static_cast<LONG>(surface.height))
            continue;
        uint8_t* row = base + static_cast<size_t>(sy) * static_cast<size_t>(desc.lPitch);
        const uint8_t* src = d.rgb.data() + static_cast<size_t>(y) * width * 3;
        for (int x = 0; x < width; ++x, src += 3)
        {
            LONG sx = r.left + x;
            if (sx < 0 || sx >= static_cast<LONG>(surface.width))
                continue;
            // The top five bits of each channel: red 255, green 128, blue 0 gives 31 << 10 | 16 <<
            // 5 | 0 = 32256. Colours sharing that key share the value worked out for the first of
            // them seen.
            unsigned key = (src[0] >> 3) << 10 | (src[1] >> 3) << 5 | (src[2] >> 3);
            DWORD& value = d.pixelCache[key];
            if (value == kUnknownPixel)
                value = DdPixelFromRgb(surface, src[0], src[1], src[2]);
            WritePixel(row + static_cast<size_t>(sx) * bytes, bytes, value);
        }
    }
    back->Unlock(nullptr);
    // One flip per frame drawn.
    primary->iface.Flip(nullptr, 0);
}

// Channel 0 is the only channel OpenSound opens.
void StopSound(Device& d)
{
    if (d.mixer != nullptr)
        QSWaveMixStopChannel(d.mixer, 0, 0);
}

// The movie's mixer and its sound, made on its first play. That can take a while (the sound
// device opens), so it is done before the movie's clock starts: none of the movie is passed over
// for it.
void OpenSound(Device& d)
{
    // Nothing to do for a silent movie, or for a session made at an earlier play.
    if (d.sound.empty() || d.mixer != nullptr)
        return;
    QMIXCONFIG config{};
    config.dwSize = sizeof config;
    // The session asks for the track's own rate held within 8000..48000 Hz; a 96000 Hz track asks
    // for 48000.
    config.dwSamplingRate = std::clamp<DWORD>(d.soundFormat.nSamplesPerSec, 8000, 48000);
    config.iChannels = 1;
    config.hwnd = d.parent;
    d.mixer = QSWaveMixInitEx(&config);
    if (d.mixer == nullptr)
        return;
    QSWaveMixOpenChannel(d.mixer, 0, 0);
    // The wave is played from d.sound in memory; d.sound lives in the Device, and CloseSound runs
    // before the Device is freed.
    QMIXWAVEPARAMS params{&d.soundFormat, d.sound.data(), static_cast<DWORD>(d.sound.size())};
    d.wave = QSWaveMixOpenWave(d.mixer, &params, nullptr, QMIX_WAVE_MEMORY);
}

// The sound from where the movie stood when it was played.
void StartSound(Device& d)
{
    if (d.mixer == nullptr || d.wave == nullptr)
        return;
    QMIX_PLAYPARAMS params{};
    params.dwSize = sizeof params;
    // lStart counts samples: 2500 ms played at 22050 Hz starts at sample 55125.
    params.lStart = static_cast<LONG>(d.playedMs * d.soundFormat.nSamplesPerSec / 1000.0);
    QSWaveMixPlayEx(d.mixer, 0, 0, d.wave, 0, &params);
}

// Posts at most once per request, since notify is cleared afterwards.
void Notify(Device& d, WPARAM how)
{
    if (d.notify != nullptr)
        PostMessageA(d.notify, MM_MCINOTIFY, how, static_cast<LPARAM>(d.id));
    d.notify = nullptr;
}

void AdvanceDevice(Device& d)
{
    // Taken once, so every decision in this pump uses the same time.
    double now = ElapsedMs(d);
    bool due = false;
    for (;;)
    {
        if (!d.pendingValid)
        {
            if (!DecodeNext(d))
                break;
            d.pendingValid = true;
        }
        // A frame not yet due stays in pending for a later pump.
        if (d.pendingMs > now)
            break;
        // Of the frames due, only the latest is drawn: late ones are passed over.
        d.lastMs = d.pendingMs;
        // shown is unreferenced first because av_frame_move_ref expects an empty destination.
        gAv.av_frame_unref(d.shown);
        gAv.av_frame_move_ref(d.shown, d.pending);
        d.pendingValid = false;
        due = true;
    }
    // At most one draw per pump.
    if (due)
        Draw(d, d.shown);
    // Ends once the decoder is done and the last frame has stood for a frame time: last frame at
    // 4960 ms with frameMs 40 ends at 5000 ms. playedMs keeps that time for ElapsedMs.
    if (d.decodeEnded && !d.pendingValid && now >= d.lastMs + d.frameMs)
    {
        d.playedMs = now;
        d.playing = false;
        StopSound(d);
        Notify(d, MCI_NOTIFY_SUCCESSFUL);
    }
}

// Driver devices have no movie, and paused movies are skipped.
void Advance()
{
    for (auto& d : gaDevices)
        if (d->playing && !d->driver)
            AdvanceDevice(*d);
}

// Without MCI_OPEN_ELEMENT only the driver device can be opened, by its type name; with it, an AVI
// movie.
MCIERROR Open(DWORD_PTR flags, MCI_ANIM_OPEN_PARMSA* p)
{
    if (p == nullptr)
        return MCIERR_MISSING_PARAMETER;
    auto d = std::make_unique<Device>();
    if (!(flags & MCI_OPEN_ELEMENT))
    {
        if (!(flags & MCI_OPEN_TYPE) || p->lpstrDeviceType == nullptr ||
            strcasecmp(p->lpstrDeviceType, kDriverName) != 0)
            return MCIERR_INVALID_DEVICE_NAME;
        // There is only one driver device; a second open answers with its id and
        // MCIERR_DEVICE_OPEN.
        for (auto& other : gaDevices)
            if (other->driver)
            {
                p->wDeviceID = other->id;
                return MCIERR_DEVICE_OPEN;
            }
        d->driver = true;
        d->name = kDriverName;
    }
    else
    {
        if (p->lpstrElementName == nullptr)
            return MCIERR_MISSING_PARAMETER;
        std::string hostPath;
        // The name must map to a host path and the file must exist.
        if (!FsHostPath(p->lpstrElementName, hostPath) ||
            GetFileAttributesA(p->lpstrElementName) == 0xFFFFFFFFu)
            return MCIERR_FILE_NOT_FOUND;
        // The libraries load at the first movie here, so missing ones refuse only movies.
        if (!LoadAv())
            return MCIERR_CANNOT_LOAD_DRIVER;
        if (!OpenVideo(hostPath, *d))
        {
            // Frees whatever OpenVideo made; the device is dropped without having taken an id.
            Destroy(*d);
            return MCIERR_INVALID_FILE;
        }
        // A movie whose sound cannot be decoded still opens, silent.
        DecodeSound(hostPath, *d);
        d->name = p->lpstrElementName;
        if (flags & MCI_ANIM_OPEN_PARENT)
            d->parent = p->hWndParent;
    }
    // Ids are given only to opens that succeed.
    d->id = gNextId++;
    p->wDeviceID = d->id;
    gaDevices.push_back(std::move(d));
    UpdateHook();
    return 0;
}

// Takes the device's notifications that were posted but not yet taken out of the queue; those
// of other devices go back in their order.
void DropQueuedNotifications(MCIDEVICEID id)
{
    // Takes every MM_MCINOTIFY out of the calling thread's queue, keeps the other devices' ones
    // and posts those back in the order they came out.
    std::vector<MSG> others;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, MM_MCINOTIFY, MM_MCINOTIFY, PM_REMOVE))
        if (static_cast<MCIDEVICEID>(msg.lParam) != id)
            others.push_back(msg);
    for (const MSG& other : others)
        PostMessageA(other.hwnd, other.message, other.wParam, other.lParam);
}

MCIERROR Close(MCIDEVICEID id)
{
    auto it = std::find_if(gaDevices.begin(), gaDevices.end(),
                           [id](const auto& d) { return d->id == id; });
    if (it == gaDevices.end())
        return MCIERR_INVALID_DEVICE_ID;
    // A closed movie notifies nobody: a late notification would end the next movie's play. That
    // holds for one it posted just before (a busy machine can reach the end in a single pump).
    Destroy(**it);
    // Erasing frees the Device itself.
    gaDevices.erase(it);
    UpdateHook();
    DropQueuedNotifications(id);
    return 0;
}

} // namespace

// Open and close take their own paths; every other command needs an open movie device.
MCIERROR mciSendCommandA(MCIDEVICEID IDDevice, UINT uMsg, DWORD_PTR fdwCommand, DWORD_PTR dwParam)
{
    if (uMsg == MCI_OPEN)
        return Open(fdwCommand, reinterpret_cast<MCI_ANIM_OPEN_PARMSA*>(dwParam));
    if (uMsg == MCI_CLOSE)
        return Close(IDDevice);
    Device* d = Find(IDDevice);
    if (d == nullptr)
        return MCIERR_INVALID_DEVICE_ID;
    // The driver device answers only open and close.
    if (d->driver)
        return MCIERR_UNRECOGNIZED_COMMAND;
    switch (uMsg)
    {
        case MCI_WINDOW:
        {
            auto* p = reinterpret_cast<MCI_ANIM_WINDOW_PARMSA*>(dwParam);
            // The parent is read only when the mixer session opens, so a change after the first
            // play has no effect.
            if (p != nullptr && (fdwCommand & MCI_ANIM_WINDOW_HWND))
                d->parent = p->hWnd;
            return 0;
        }
        case MCI_PUT:
        {
            auto* p = reinterpret_cast<MCI_ANIM_RECT_PARMS*>(dwParam);
            if (p == nullptr || !(fdwCommand & MCI_ANIM_RECT))
                return MCIERR_MISSING_PARAMETER;
            // Draw reads right and bottom as the width and height.
            d->dest = p->rc;
            d->haveDest = true;
            return 0;
        }
        case MCI_PLAY:
        {
            auto* p = reinterpret_cast<MCI_PLAY_PARMS*>(dwParam);
            if (fdwCommand & MCI_NOTIFY)
            {
                // A new request supersedes the old one, whose window is told first.
                if (d->notify != nullptr)
                    Notify(*d, MCI_NOTIFY_SUPERSEDED);
                d->notify = p != nullptr ? reinterpret_cast<HWND>(p->dwCallback) : nullptr;
            }
            // Already playing: only the notification may change, and the clock is left running.
            if (d->playing)
                return 0;
            // Playing a movie that has ended plays it again.
            if (d->decodeEnded && !d->pendingValid)
                Rewind(*d);
            // Cleared so the next Draw rebuilds it for the current surface and palette.
            d->pixelCache.clear();
            // Opened before startedAt is taken, so the time the sound device takes to open does
            // not count against the movie.
            OpenSound(*d);
            d->playing = true;
            d->startedAt = timeGetTime();
            StartSound(*d);
            return 0;
        }
        // Pause and stop both freeze the clock and keep the position, so the next play resumes
        // there; a pending notification stays pending.
        case MCI_PAUSE:
        case MCI_STOP:
            if (d->playing)
            {
                d->playedMs = ElapsedMs(*d);
                d->playing = false;
                StopSound(*d);
            }
            return 0;
        // Always goes back to the start, whatever the parameters, and aborts any pending
        // notification.
        case MCI_SEEK:
            if (d->playing)
                StopSound(*d);
            d->playing = false;
            Notify(*d, MCI_NOTIFY_ABORTED);
            Rewind(*d);
            return 0;
        default:
            return MCIERR_UNRECOGNIZED_COMMAND;
    }
}

// The first device in open order whose name matches without regard to case; 0 when none matches.
MCIDEVICEID mciGetDeviceIDA(LPCSTR pszDevice)
{
    if (pszDevice == nullptr)
        return 0;
    for (auto& d : gaDevices)
        if (strcasecmp(d->name.c_str(), pszDevice) == 0)
            return d->id;
    return 0;
}

// Driver and movie devices alike.
int MovieOpenDevices(void)
{
    return static_cast<int>(gaDevices.size());
}

// The driver device is never playing, so only movies count.
BOOL MovieAnyPlaying(void)
{
    for (auto& d : gaDevices)
        if (d->playing)
            return TRUE;
    return FALSE;
}

void MovieFailLibrariesForTests(BOOL bFail)
{
    // Clearing gbAvTried makes the next movie opened try the load again; gAv keeps the functions
    // of an earlier successful load.
    gbAvFailForTests = bFail != FALSE;
    gbAvTried = false;
}

// Null for an unknown id, for a movie not yet played and for a silent movie.
QMixSession* MovieMixerForTests(MCIDEVICEID IDDevice)
{
    Device* d = Find(IDDevice);
    return d != nullptr ? d->mixer : nullptr;
}
