#include "frontend/menusound.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "engine/pc/core/dk_debug.h"
#include "engine/pc/core/dk_file.h"
#include "engine/pc/sound/dk_qsnd.h"
#include "game/data/gameinfo.h"

DK_MENU_FEEDBACK gMainMenuSounds{};
DK_MENU_FEEDBACK gStandardMenuSounds{};
DK_MENU_FEEDBACK gNameEntryMenuSounds{};

namespace
{

constexpr int kSampleRate = 22050;
constexpr int kSampleBits = 16;
constexpr int kMenuChannels = 3;
constexpr int kLevelsToPercent = 20;
constexpr uint8_t kLevelBits = 0x7F;
constexpr uint8_t kLanguageBits = 0x07;
constexpr int kLoopForEver = -1;
constexpr char kSoundsFolder[] = "sounds\\";
constexpr char kMusicTail[] = "\\new_fe\\sounds\\music\\frontend.wav";

// The samples' files under the disc root's sounds folder, in sample order.
constexpr const char* kSampleFiles[MENU_SAMPLE_COUNT] = {
    "WHEEL.WAV",    "UPDOWN.WAV",   "LEFTRIGH.WAV", "FORWARD.WAV",  "BACKWARD.WAV",
    "BOXMOVE.WAV",  "CHEAT_E.WAV",  "SECRET_E.WAV", "CHEAT_F.WAV",  "SECRET_F.WAV",
    "CHEAT_G.WAV",  "SECRET_G.WAV", "CHEAT_I.WAV",  "SECRET_I.WAV", "CHEAT_S.WAV",
    "SECRET_S.WAV", "COMPO.WAV",    "CHEATON.WAV",  "CHEATOFF.WAV"};

// The spoken cheat by the record's language: English, French, German, Spanish, Italian.
constexpr MenuSample kCheatByLanguage[] = {MENU_SAMPLE_CHEAT_ENGLISH, MENU_SAMPLE_CHEAT_FRENCH,
                                           MENU_SAMPLE_CHEAT_GERMAN, MENU_SAMPLE_CHEAT_SPANISH,
                                           MENU_SAMPLE_CHEAT_ITALIAN};

// The menus' state is set up on the main thread before the menu tick starts; the sound options
// change the percentage on the tick while the main thread's draw plays the music.
std::atomic<int> gnEffectsPercent{0};
std::atomic<int> gnFirstSample{0};
std::atomic<int> gnFirstChannel{0};

// The music: its channel (-1 until it is set up) and wave, the fade's count, and whether this
// build's set-up failed (nothing more is tried until the next build: every try would take a
// channel and a wave slot for good).
std::atomic<int> gnMusicChannel{-1};
std::atomic<int> gnMusicSample{-1};
std::atomic<int> gnMusicFade{0};
std::atomic<bool> gboMusicFailed{false};

int Channel(int nMenuChannel)
{
    return gnFirstChannel + nMenuChannel;
}

int Sample(MenuSample eSample)
{
    return gnFirstSample + eSample;
}

// Stops menu channel 0 and plays the sample once on it when something happened.
bool PlayOnChannelZero(MenuSample eSample, int32_t nHappened)
{
    if (!nHappened)
        return false;
    DkStopQChannel(Channel(0));
    DkPlayQSample(Sample(eSample), Channel(0), 0);
    return true;
}

int MusicTarget()
{
    return (pGameInfo->Options.uMusicVolume & kLevelBits) * kLevelsToPercent;
}

// The stream's path: the registry's WAVPath without a trailing backslash, then the fixed tail.
// No value (a value too long for the registry reader reads as none) leaves the tail alone; a
// value that does not fit the file layer's names counts as none.
void BuildMusicPath(char (&szPath)[DK_MAX_FILE_NAME + 1])
{
    const char* pszWav = DkRegGetString("WAVPath");
    size_t uLength = std::strlen(pszWav);
    if (uLength > 0 && pszWav[uLength - 1] == '\\')
        --uLength;
    if (uLength + sizeof kMusicTail > sizeof szPath)
    {
        DkLog(DkFormatString("WAVPath is too long (%u characters): the music is looked for "
                             "without it",
                             static_cast<unsigned>(uLength)));
        uLength = 0;
    }
    else if (uLength == 0)
        DkLog("NO REGISTRY ENTRY : WAVPath (none, or too long): the music is looked for "
              "without it");
    std::memcpy(szPath, pszWav, uLength);
    std::memcpy(szPath + uLength, kMusicTail, sizeof kMusicTail);
}

// Sets up the stream and its channel, once a build; false when it cannot be played.
bool SetUpMusic()
{
    const int nChannel = DkGetNumQChannels();
    const int nSample = DkGetNumQSamples();
    char szPath[DK_MAX_FILE_NAME + 1];
    BuildMusicPath(szPath);
    if (nChannel >= DK_MAX_QCHANNELS || nSample >= MAX_WAVS)
    {
        DkLog("The menus' music has no channel or wave left: it stays silent");
        return false;
    }
    DkSetUpQStream(szPath);
    if (DkGetNumQSamples() != nSample + 1 || gaQWaves[nSample].handle == nullptr)
    {
        DkLog(DkFormatString("The menus' music %s cannot be played: it stays silent", szPath));
        return false;
    }
    DkOpenQChannel(nChannel);
    gnMusicSample = nSample;
    gnMusicChannel = nChannel;
    return true;
}

} // namespace

void MenuSound_Initialise(void)
{
    gnEffectsPercent = (pGameInfo->Options.uCarVolume & kLevelBits) * kLevelsToPercent;
    gnFirstSample = DkGetNumQSamples();
    gnFirstChannel = DkGetNumQChannels();
    for (int n = 0; n < kMenuChannels; ++n)
        DkOpenQChannel(Channel(n));
    MenuSound_SetChannelVolume(0, MENU_SOUND_FULL);

    const char* pszRoot = DkGetCDPath() != nullptr ? DkGetCDPath() : "";
    char szPath[DK_CD_PATH_SIZE + sizeof kSoundsFolder + 16];
    for (const char* pszFile : kSampleFiles)
    {
        std::snprintf(szPath, sizeof szPath, "%s%s%s", pszRoot, kSoundsFolder, pszFile);
        DkLoadQSample(szPath, kSampleRate, kSampleBits, 0);
    }

    gMainMenuSounds = {MenuSound_PlayWheel, nullptr, MenuSound_PlayForward, nullptr};
    gStandardMenuSounds = {MenuSound_PlayMove, MenuSound_PlayLeftRight, MenuSound_PlayForward,
                           MenuSound_PlayBackward};
    gNameEntryMenuSounds = {MenuSound_PlayMove, MenuSound_PlayMove, MenuSound_PlayLeftRight,
                            MenuSound_PlayBackward};

    // The last build's channel and wave died with its mixer session.
    gnMusicChannel = -1;
    gnMusicSample = -1;
    gnMusicFade = 0;
    gboMusicFailed = false;
}

void MenuSound_PlayMove(DK_MENU* /*pMenu*/, DK_MENU_ITEM* /*pItem*/, int32_t nHappened)
{
    PlayOnChannelZero(MENU_SAMPLE_UPDOWN, nHappened);
    MenuSound_SetChannelVolume(0, MENU_SOUND_FULL);
}

void MenuSound_PlayLeftRight(DK_MENU* /*pMenu*/, DK_MENU_ITEM* /*pItem*/, int32_t nHappened)
{
    PlayOnChannelZero(MENU_SAMPLE_LEFTRIGHT, nHappened);
    MenuSound_SetChannelVolume(0, MENU_SOUND_FULL);
}

void MenuSound_PlayForward(DK_MENU* /*pMenu*/, DK_MENU_ITEM* /*pItem*/, int32_t nHappened)
{
    if (PlayOnChannelZero(MENU_SAMPLE_FORWARD, nHappened))
        MenuSound_SetChannelVolume(0, MENU_SOUND_FULL);
}

void MenuSound_PlayBackward(DK_MENU* /*pMenu*/, DK_MENU_ITEM* /*pItem*/, int32_t nHappened)
{
    if (PlayOnChannelZero(MENU_SAMPLE_BACKWARD, nHappened))
        MenuSound_SetChannelVolume(0, MENU_SOUND_FULL);
}

void MenuSound_PlayWheel(DK_MENU* /*pMenu*/, DK_MENU_ITEM* /*pItem*/, int32_t nHappened)
{
    if (PlayOnChannelZero(MENU_SAMPLE_WHEEL, nHappened))
        MenuSound_SetChannelVolume(0, MENU_SOUND_FULL);
}

void MenuSound_PlayBoxMove(void)
{
    PlayOnChannelZero(MENU_SAMPLE_BOXMOVE, 1);
    MenuSound_SetChannelVolume(0, MENU_SOUND_FULL);
}

void MenuSound_PlayCheatOn(void)
{
    DkStopQChannel(Channel(2));
    DkStopQChannel(Channel(1));
    const unsigned uLanguage = pGameInfo->Options.uLanguage & kLanguageBits;
    // Languages past the five speak English.
    const MenuSample eCheat =
        uLanguage < std::size(kCheatByLanguage) ? kCheatByLanguage[uLanguage] : kCheatByLanguage[0];
    DkPlayQSample(Sample(eCheat), Channel(2), 0);
    MenuSound_SetChannelVolume(2, MENU_SOUND_FULL);
    DkPlayQSample(Sample(MENU_SAMPLE_CHEATON), Channel(1), 0);
    MenuSound_SetChannelVolume(1, MENU_SOUND_JINGLE);
}

void MenuSound_PlayCheatOff(void)
{
    DkPlayQSample(Sample(MENU_SAMPLE_CHEATOFF), Channel(1), 0);
    MenuSound_SetChannelVolume(1, MENU_SOUND_FULL);
}

void MenuSound_PlaySecret(void)
{
    DkStopAllQChannels();
    DkPlayQSample(Sample(MENU_SAMPLE_COMPO), Channel(0), 0);
    MenuSound_SetChannelVolume(0, MENU_SOUND_FULL);
}

void MenuSound_SetEffectsPercent(int nPercent)
{
    gnEffectsPercent = nPercent;
}

void MenuSound_SetChannelVolume(int nChannel, int nLevel)
{
    if (nChannel < 0 || nChannel >= kMenuChannels)
        return;
    DkSetQChannelVolume(Channel(nChannel), nLevel * gnEffectsPercent / 100);
}

void Music_Update(void)
{
    const int nChannel = gnMusicChannel;
    if (nChannel >= 0 && DkIsQChannelPlaying(nChannel))
    {
        if (MenuSound_GetMusicVolume() < MusicTarget())
            Music_SetVolume(++gnMusicFade);
        return;
    }
    if (gboMusicFailed)
        return;
    if (nChannel < 0 && !SetUpMusic())
    {
        gboMusicFailed = true;
        return;
    }
    // First start, or the stream ended: it plays again from silence on its own channel.
    gnMusicFade = 0;
    Music_SetVolume(0);
    DkPlayQSample(gnMusicSample, gnMusicChannel, kLoopForEver);
}

void Music_SetVolume(int nVolume)
{
    const int nChannel = gnMusicChannel;
    if (nChannel >= 0)
        DkSetQChannelVolume(nChannel, nVolume * MUSIC_FULL_VOLUME / 100);
}

int MenuSound_GetMusicVolume(void)
{
    const int nChannel = gnMusicChannel;
    return nChannel >= 0 ? DkGetQChannelVolume(nChannel) * 100 / MUSIC_FULL_VOLUME : 0;
}

void Music_Stop(void)
{
    const int nChannel = gnMusicChannel;
    if (nChannel >= 0 && DkIsQChannelPlaying(nChannel))
        DkStopQChannel(nChannel);
}
