#include "engine/pc/sound/dk_qsnd.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "engine/common/destruct.h"
#include "engine/common/dk_heap.h"
#include "engine/pc/core/dk_debug.h"
#include "engine/pc/core/dk_file.h"
#include "engine/pc/core/main.h"
#include "platform/qmix/qmix.h"

DK_QWAVE gaQWaves[MAX_WAVS];

namespace
{

constexpr DWORD kConfigFlags = QMIX_CONFIG_USEPRIMARY;
constexpr DWORD kSamplingRate = 22050;
constexpr int kConfigOutput = 2;
constexpr DWORD kEnableMode = 8;
constexpr DWORD kPlayParamsSize = 36;
// Bytes of a file that are not played: the header and the tail.
constexpr uint32_t kUnplayedBytes = DK_QWAV_HEADER_BYTES + DK_QWAV_TAIL_BYTES;

BOOL gboQSoundInitialised = FALSE;
HQMIXER ghQMixer = nullptr;
int gnNumQChannels = 0;
int gnNumQWaves = 0;
QMIXCONFIG gQMixConfig;
// The wave last started on each channel. Both game threads start sounds, on the same channels
// at times; the mixer locks for itself, so the table's entries are atomic instead.
std::atomic<int32_t> gaQChannelWaves[DK_MAX_QCHANNELS];
// Waves freed one by one: their handles are gone, and freeing all does not report them.
bool gaboQWaveFreed[MAX_WAVS];

int ChannelsInTable()
{
    return std::min(gnNumQChannels, DK_MAX_QCHANNELS);
}

bool ChannelInTable(int nChannel)
{
    return nChannel >= 0 && nChannel < DK_MAX_QCHANNELS;
}

LPMIXWAVE LoadedWave(int nWave)
{
    if (nWave < 0 || nWave >= MAX_WAVS)
        return nullptr;
    return gaQWaves[nWave].handle;
}

void Play(int nWave, int nChannel, int nRepeat, const QMIX_PLAYPARAMS* pParams)
{
    if (!gboQSoundInitialised)
        return;
    LPMIXWAVE handle = LoadedWave(nWave);
    if (handle == nullptr)
    {
        DKREPORT(DkFormatString("DkPlayQSample - Error - Wave File %d not loaded", nWave));
        return;
    }
    if (!ChannelInTable(nChannel))
    {
        DKREPORT(DkFormatString("DkPlayQSample - Error - Channel %d out of range", nChannel));
        return;
    }
    gaQChannelWaves[nChannel].store(nWave, std::memory_order_relaxed);
    QSWaveMixPlayEx(ghQMixer, nChannel, 0, handle, nRepeat, pParams);
}

// DEZOR_AUDIO_OUT: the file the ticks' output goes to. Everything here is under gAudioOutLock:
// the tick renders on the timer thread or the main thread, while sessions open and close on
// either. The mixer's own lock is taken inside it, never the other way round.
struct AudioOut
{
    std::string path;     // the file the variable named when last looked at
    bool created = false; // the run has written its header
    bool failed = false;  // reported; nothing more goes to this file
    FILE* file = nullptr; // open while a session renders into it
    HQMIXER hSession = nullptr;
    uint32_t dataBytes = 0;
    std::vector<int16_t> samples;
    std::vector<uint8_t> bytes;
};
std::mutex gAudioOutLock;
AudioOut gAudioOut;

constexpr uint32_t kWavHeaderBytes = 44;
constexpr int kWavChannels = 2;
constexpr int kWavFrameBytes = kWavChannels * 2;

void PutLittle32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void PutLittle16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// Under gAudioOutLock. Stops the hook for this file and says why, once.
void AudioOutFailed(const char* pszWhy)
{
    AudioOut& a = gAudioOut;
    if (a.file != nullptr)
        std::fclose(a.file);
    a.file = nullptr;
    a.hSession = nullptr;
    a.failed = true;
    std::fprintf(stderr, "dezor: cannot write the sound to %s (%s); no more sound is written\n",
                 a.path.c_str(), pszWhy);
}

// Under gAudioOutLock. The RIFF and data sizes for the frames written so far, then back to
// the end for the next tick's.
bool WriteAudioOutSizes()
{
    AudioOut& a = gAudioOut;
    uint8_t size[4];
    PutLittle32(size, kWavHeaderBytes - 8 + a.dataBytes);
    if (std::fseek(a.file, 4, SEEK_SET) != 0 || std::fwrite(size, 1, 4, a.file) != 4)
        return false;
    PutLittle32(size, a.dataBytes);
    if (std::fseek(a.file, kWavHeaderBytes - 4, SEEK_SET) != 0 ||
        std::fwrite(size, 1, 4, a.file) != 4)
        return false;
    return std::fseek(a.file, 0, SEEK_END) == 0 && std::fflush(a.file) == 0;
}

// Under gAudioOutLock. Opens the file for a new session: written afresh the first time the
// run names it, added to after that. FALSE leaves the session to the ordinary device.
bool OpenAudioOut()
{
    AudioOut& a = gAudioOut;
    const char* pszPath = std::getenv("DEZOR_AUDIO_OUT");
    if (pszPath == nullptr || *pszPath == '\0')
        return false;
    if (a.path != pszPath)
    {
        a.path = pszPath;
        a.created = false;
        a.failed = false;
        a.dataBytes = 0;
    }
    if (a.failed)
        return false;
    a.file = std::fopen(a.path.c_str(), a.created ? "r+b" : "w+b");
    if (a.file == nullptr)
    {
        AudioOutFailed(std::strerror(errno));
        return false;
    }
    if (!a.created)
    {
        uint8_t header[kWavHeaderBytes];
        std::memcpy(header, "RIFF", 4);
        PutLittle32(header + 4, kWavHeaderBytes - 8);
        std::memcpy(header + 8, "WAVEfmt ", 8);
        PutLittle32(header + 16, 16);
        PutLittle16(header + 20, WAVE_FORMAT_PCM);
        PutLittle16(header + 22, kWavChannels);
        PutLittle32(header + 24, kSamplingRate);
        PutLittle32(header + 28, kSamplingRate * kWavFrameBytes);
        PutLittle16(header + 32, kWavFrameBytes);
        PutLittle16(header + 34, 16);
        std::memcpy(header + 36, "data", 4);
        PutLittle32(header + 40, 0);
        if (std::fwrite(header, 1, kWavHeaderBytes, a.file) != kWavHeaderBytes ||
            std::fflush(a.file) != 0)
        {
            AudioOutFailed(std::strerror(errno));
            return false;
        }
        a.created = true;
    }
    // This session's ticks follow the last one's.
    if (std::fseek(a.file, static_cast<long>(kWavHeaderBytes + a.dataBytes), SEEK_SET) != 0)
    {
        AudioOutFailed(std::strerror(errno));
        return false;
    }
    return true;
}

// Under gAudioOutLock: the session's close leaves the file whole and shut.
void CloseAudioOut()
{
    AudioOut& a = gAudioOut;
    if (a.file == nullptr)
        return;
    if (!WriteAudioOutSizes())
    {
        AudioOutFailed(std::strerror(errno));
        return;
    }
    std::fclose(a.file);
    a.file = nullptr;
    a.hSession = nullptr;
}

// Opens the session; with the audio-out hook, on the loopback device.
HQMIXER OpenSession()
{
    std::lock_guard<std::mutex> lock(gAudioOutLock);
    if (!OpenAudioOut())
        return QSWaveMixInitEx(&gQMixConfig);
    QmixUseLoopbackForTests(TRUE);
    HQMIXER hSession = QSWaveMixInitEx(&gQMixConfig);
    QmixUseLoopbackForTests(FALSE);
    if (hSession == nullptr)
    {
        AudioOutFailed("no session renders it");
        return QSWaveMixInitEx(&gQMixConfig);
    }
    gAudioOut.hSession = hSession;
    return hSession;
}

} // namespace

int DkInitQSound(void)
{
    if (gboQSoundInitialised)
    {
        // A second session would leave the first open with nobody to close it.
        DKREPORT("DkInitQSound() : *** WARNING ***\nQSound already initialised");
        return 0;
    }
    std::memset(&gQMixConfig, 0, sizeof gQMixConfig);
    gQMixConfig.dwSize = sizeof gQMixConfig;
    gQMixConfig.dwFlags = kConfigFlags;
    gQMixConfig.dwSamplingRate = kSamplingRate;
    gQMixConfig.iChannels = DK_MAX_QCHANNELS;
    gQMixConfig.iOutput = kConfigOutput;
    gQMixConfig.hwnd = ghWnd;
    ghQMixer = OpenSession();
    if (ghQMixer == nullptr)
        return 0;
    QSWaveMixActivate(ghQMixer, TRUE);
    for (DK_QWAVE& wave : gaQWaves)
        wave.handle = nullptr;
    std::fill(std::begin(gaboQWaveFreed), std::end(gaboQWaveFreed), false);
    gboQSoundInitialised = TRUE;
    return DkAddDestructor(DkQSoundDestructor, "QSound Destructor");
}

BOOL DkQSoundDestructor(void)
{
    DkFreeAllQSamples();
    {
        std::lock_guard<std::mutex> lock(gAudioOutLock);
        CloseAudioOut();
    }
    if (ghQMixer != nullptr)
        QSWaveMixCloseSession(ghQMixer);
    ghQMixer = nullptr;
    gnNumQChannels = 0;
    gnNumQWaves = 0;
    gboQSoundInitialised = FALSE;
    DkLog("QSound Destructor done");
    return TRUE;
}

BOOL DkIsQSoundInitialised(void)
{
    return gboQSoundInitialised;
}

QMixSession* DkGetQSoundSession(void)
{
    return gboQSoundInitialised ? ghQMixer : nullptr;
}

int DkOpenQChannel(int nChannel)
{
    if (!gboQSoundInitialised)
        return 0;
    if (gnNumQChannels >= DK_MAX_QCHANNELS)
        DKREPORT("DkOpenQChannel - Error - Too many channels open");
    QSWaveMixOpenChannel(ghQMixer, nChannel, 0);
    int result = static_cast<int>(QSWaveMixEnableChannel(ghQMixer, nChannel, kEnableMode, 0));
    ++gnNumQChannels;
    return result;
}

int DkGetNumQChannels(void)
{
    return gnNumQChannels;
}

int DkLoadQSample(const char* pszFileName, int nSampleRate, int nBitsPerSample, int nStereo)
{
    if (!gboQSoundInitialised)
        return 0;
    if (gnNumQWaves >= MAX_WAVS)
    {
        DKREPORT("wavs loaded > MAX_WAVS");
        return gnNumQWaves;
    }
    const char* name = pszFileName != nullptr ? pszFileName : "";
    LPMIXWAVE handle = nullptr;
    auto* file = static_cast<const uint8_t*>(DkMallocLoadFile(name, DKLF_AS_GIVEN));
    if (file == nullptr)
        DKREPORT(DkFormatString("Can't find %s", name));
    else
    {
        uint32_t size = DkGetLastFileSize();
        DkHeapAddWaveBytes(size);
        PCMWAVEFORMAT format{};
        format.wFormatTag = WAVE_FORMAT_PCM;
        format.nChannels = nStereo ? 2 : 1;
        format.nSamplesPerSec = static_cast<DWORD>(nSampleRate);
        format.nBlockAlign = static_cast<WORD>(format.nChannels * nBitsPerSample / 8);
        format.nAvgBytesPerSec = format.nBlockAlign * format.nSamplesPerSec;
        format.wBitsPerSample = static_cast<WORD>(nBitsPerSample);
        // A file too short to hold the header and the tail has nothing to play; reading it as
        // if it had would run past its end.
        if (size > kUnplayedBytes)
        {
            QMIXWAVEPARAMS params{&format, file + DK_QWAV_HEADER_BYTES, size - kUnplayedBytes};
            handle = QSWaveMixOpenWave(ghQMixer, &params, nullptr, QMIX_WAVE_MEMORY);
        }
    }
    if (handle == nullptr)
        DKREPORT(DkFormatString("DkLoadQSample - Error - Wave File %s not loaded properly", name));

    DK_QWAVE& entry = gaQWaves[gnNumQWaves];
    entry.handle = handle;
    entry.number = gnNumQWaves;
    std::strncpy(entry.name, name, DK_QWAVE_NAME_SIZE - 1);
    entry.name[DK_QWAVE_NAME_SIZE - 1] = '\0';
    gaboQWaveFreed[gnNumQWaves] = false;
    return ++gnNumQWaves;
}

int DkGetNumQSamples(void)
{
    return gnNumQWaves;
}

void DkSetUpQStream(const char* pszFileName)
{
    if (!gboQSoundInitialised)
        return;
    if (gnNumQWaves >= MAX_WAVS)
    {
        DKREPORT("wavs loaded > MAX_WAVS");
        return;
    }
    LPMIXWAVE handle = nullptr;
    if (pszFileName != nullptr)
        handle =
            QSWaveMixOpenWave(ghQMixer, const_cast<char*>(pszFileName), nullptr, QMIX_WAVE_STREAM);
    gaQWaves[gnNumQWaves].handle = handle;
    gaboQWaveFreed[gnNumQWaves] = false;
    ++gnNumQWaves;
    if (handle == nullptr)
        DKREPORT("DkSetUpQStream - Error - Link to Wave file not set up properly");
}

void DkPlayQSample(int nWave, int nChannel, int nRepeat)
{
    Play(nWave, nChannel, nRepeat, nullptr);
}

void DkPlayQSampleEx(int nWave, int nChannel, int nRepeat, int32_t nParam1, int32_t nParam2,
                     int32_t nParam3, int32_t nParam4)
{
    QMIX_PLAYPARAMS params{};
    params.dwSize = kPlayParamsSize;
    params.lStart = nParam1;
    params.lStartLoop = nParam2;
    params.lEndLoop = nParam3;
    params.lEnd = nParam4;
    Play(nWave, nChannel, nRepeat, &params);
}

void DkStopQChannel(int nChannel)
{
    if (gboQSoundInitialised)
        QSWaveMixStopChannel(ghQMixer, nChannel, 0);
}

void DkStopAllQChannels(void)
{
    if (!gboQSoundInitialised)
        return;
    for (int channel = 0; channel < gnNumQChannels; ++channel)
        QSWaveMixStopChannel(ghQMixer, channel, 0);
}

void DkFlushQChannel(int nChannel)
{
    if (gboQSoundInitialised)
        QSWaveMixFlushChannel(ghQMixer, nChannel, 0);
}

void DkFlushAllQChannels(void)
{
    if (gboQSoundInitialised)
        QSWaveMixFlushChannel(ghQMixer, 0, QMIX_ALL);
}

int DkSetQChannelVolume(int nChannel, int nVolume)
{
    if (!gboQSoundInitialised)
        return 0;
    return static_cast<int>(QSWaveMixSetVolume(ghQMixer, nChannel, 0, nVolume));
}

int DkGetQChannelVolume(int nChannel)
{
    int volume = 0;
    if (gboQSoundInitialised)
        QSWaveMixGetVolume(ghQMixer, nChannel, &volume);
    return volume;
}

int DkSetQChannelFrequency(int nChannel, int nFrequency)
{
    if (!gboQSoundInitialised)
        return 0;
    return static_cast<int>(
        QSWaveMixSetFrequency(ghQMixer, nChannel, 0, static_cast<DWORD>(std::max(nFrequency, 0))));
}

int DkGetQChannelFrequency(int nChannel)
{
    DWORD frequency = 0;
    if (gboQSoundInitialised)
        QSWaveMixGetFrequency(ghQMixer, nChannel, &frequency);
    return static_cast<int>(frequency);
}

void DkSetQChannelPosition(int nChannel, int nAzimuth, int nRange, int nElevation)
{
    if (!gboQSoundInitialised)
        return;
    if (nAzimuth < -180 || nAzimuth > 360)
        DKREPORT("error - sample position out of range (-180 to 360)");
    if (nRange < 0 || nRange > 32767)
        DKREPORT("error - sample range out of range (0 to 32767)");
    if (nElevation < -90 || nElevation > 90)
        DKREPORT("error - sample elevation out of range (-90 to 90)");
    QSPOLAR position{nAzimuth, nRange, nElevation};
    QSWaveMixSetPosition(ghQMixer, nChannel, 0, &position);
}

BOOL DkIsQChannelPlaying(int nChannel)
{
    return gboQSoundInitialised && !QSWaveMixIsChannelDone(ghQMixer, nChannel);
}

BOOL DkIsQSamplePlaying(int nWave)
{
    if (!gboQSoundInitialised)
        return FALSE;
    for (int channel = 0; channel < ChannelsInTable(); ++channel)
        if (gaQChannelWaves[channel].load(std::memory_order_relaxed) == nWave &&
            DkIsQChannelPlaying(channel))
            return TRUE;
    return FALSE;
}

int DkGetQChannelSampleId(int nChannel)
{
    if (!ChannelInTable(nChannel))
        return -1;
    int wave = gaQChannelWaves[nChannel].load(std::memory_order_relaxed);
    return wave >= 0 && wave < MAX_WAVS ? gaQWaves[wave].number : -1;
}

const char* DkGetQChannelSampleName(int nChannel)
{
    if (!ChannelInTable(nChannel))
        return "";
    int wave = gaQChannelWaves[nChannel].load(std::memory_order_relaxed);
    return wave >= 0 && wave < MAX_WAVS ? gaQWaves[wave].name : "";
}

void DkFreeQSample(int nWave)
{
    if (!gboQSoundInitialised)
        return;
    LPMIXWAVE handle = LoadedWave(nWave);
    if (handle == nullptr)
    {
        DKREPORT("DkFreeQSample - Error - Wave File not loaded");
        return;
    }
    QSWaveMixFreeWave(ghQMixer, handle);
    // The handle dies with the wave: playing or freeing it again must not reach the mixer.
    gaQWaves[nWave].handle = nullptr;
    gaboQWaveFreed[nWave] = true;
}

void DkFreeAllQSamples(void)
{
    if (!gboQSoundInitialised)
        return;
    for (int wave = 0; wave < gnNumQWaves; ++wave)
    {
        if (gaQWaves[wave].handle == nullptr)
        {
            if (!gaboQWaveFreed[wave])
                DKREPORT("DkFreeAllQSamples - Error - Wave File not loaded");
        }
        else
            QSWaveMixFreeWave(ghQMixer, gaQWaves[wave].handle);
        gaQWaves[wave].handle = nullptr;
        gaboQWaveFreed[wave] = false;
    }
    gnNumQWaves = 0;
}

void DkRenderQSoundTick(int nTicksPerSecond)
{
    std::lock_guard<std::mutex> lock(gAudioOutLock);
    AudioOut& a = gAudioOut;
    if (a.file == nullptr || a.hSession == nullptr || nTicksPerSecond <= 0)
        return;
    // A whole number of frames a tick, the same every tick: 882 at 25 ticks a second.
    const int nFrames = static_cast<int>(kSamplingRate) / nTicksPerSecond;
    const uint32_t uBytes = static_cast<uint32_t>(nFrames) * kWavFrameBytes;
    if (a.dataBytes > UINT32_MAX - kWavHeaderBytes - uBytes)
    {
        AudioOutFailed("the file is full");
        return;
    }
    a.samples.resize(static_cast<size_t>(nFrames) * kWavChannels);
    if (!QmixRenderForTests(a.hSession, a.samples.data(), nFrames))
    {
        AudioOutFailed("the session does not render");
        return;
    }
    a.bytes.resize(uBytes);
    for (size_t i = 0; i < a.samples.size(); ++i)
        PutLittle16(&a.bytes[2 * i], static_cast<uint16_t>(a.samples[i]));
    if (std::fwrite(a.bytes.data(), 1, uBytes, a.file) != uBytes)
    {
        AudioOutFailed(std::strerror(errno));
        return;
    }
    a.dataBytes += uBytes;
    // Kept right as it grows, so that a run that is killed still leaves a file to read.
    if (!WriteAudioOutSizes())
        AudioOutFailed(std::strerror(errno));
}
