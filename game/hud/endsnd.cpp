/*
 * Speaks a comment on local player 0's place at the end of a one-player stage. EndSnd_Load takes
 * the mixer's current sample and channel counts as the first wave number and the comment channel,
 * loads the sixteen waves from there, and calls EndSnd_Init to set the flag PlayComment checks.
 * EndSnd_PlayEndOfStageComment filters out games that get no comment and picks the stage, rally or
 * final table. PlayComment turns the place into a group and a random offset from the first wave
 * number.
 */
#include "game/hud/endsnd.h"

#include "engine/common/destruct.h"
#include "engine/common/dk_rand.h"
#include "engine/include/dk_ff.h"
#include "engine/include/dk_services.h"
#include "engine/pc/core/dk_file.h"
#include "engine/pc/sound/dk_qsnd.h"
#include "game/data/gamedata.h"
#include "game/data/soundvol.h"
#include "game/effects/codriver.h"
#include "game/hud/results.h"
#include "game/race/gameflow.h"
#include "game/race/netplay.h"
#include "game/vehicle/gencoll.h"

namespace
{

constexpr int kSampleRate = 11025;
constexpr int kBonusRallyBit = 0x20; // of the game type byte

// A comment's samples by the group of the place: 1 to 3, 4 to 6, 7 and worse. Each group
// lists its samples in the order the random pick numbers them.
struct CommentGroup
{
    int nCount;
    int anSample[5];
};
struct Comment
{
    CommentGroup aGroups[3];
};
// Offset n plays the wave loaded as "n+1.WAV", so the stage table's 9 plays "10.WAV".
constexpr Comment kStageComment = {{{4, {0, 1, 9, 10}}, {4, {2, 3, 4, 8}}, {3, {5, 6, 7}}}};
constexpr Comment kRallyComment = {{{4, {11, 14, 10, 9}}, {3, {2, 3, 4}}, {3, {12, 13, 15}}}};
constexpr Comment kFinalComment = {{{3, {14, 10, 9}}, {5, {2, 3, 4, 15, 1}}, {3, {12, 13, 7}}}};

// Both stay -1 until EndSnd_Load and keep their values after EndSnd_Destroy.
int32_t gnFirstSample = -1;
int32_t gnChannel = -1;
BOOL gboInitialised = FALSE;

// The group of a 1-based place; -1 for a place no comment speaks of (outside 1-16, or 1-8 at
// difficulty 0).
int GroupOfPlace(int32_t nPlace)
{
    // Example: place 9 gives -1 at difficulty 0 but group 2 at any other difficulty.
    const int32_t nWorst = GameData_GetDifficulty() == 0 ? 8 : 16;
    if (nPlace < 1 || nPlace > nWorst)
        return -1;
    return nPlace <= 3 ? 0 : nPlace <= 6 ? 1 : 2;
}

// Picks the comment's sample for the place and plays it on the comment channel.
void PlayComment(const Comment& comment, int32_t nPlace)
{
    const int nGroup = GroupOfPlace(nPlace);
    if (nGroup < 0)
        return;
    const CommentGroup& group = comment.aGroups[nGroup];
    // The draw comes before the initialised check, so the random sequence advances even when
    // nothing plays. Example: stage table, place 5, group 1 of four; a draw of 6 gives 6 % 4 = 2,
    // offset 4.
    const int nSample = group.anSample[DkRand() % group.nCount];
    if (!gboInitialised)
        return;
    SoundMix_SetEffectChannelVolume(gnChannel, ENDSND_VOLUME);
    DkPlayQSample(gnFirstSample + nSample, gnChannel, 0);
}

} // namespace

void EndSnd_Load(void)
{
    // The counts before loading are taken as the indices the first new sample and the new channel
    // receive.
    gnFirstSample = DkGetNumQSamples();
    gnChannel = DkGetNumQChannels();
    DkOpenQChannel(gnChannel);
    SoundMix_SetEffectChannelVolume(gnChannel, ENDSND_VOLUME);
    const char* pszRoot = DkGetCDPath() != nullptr ? DkGetCDPath() : "";
    const char* pszFolder = CoDriver_GetSpeechFolder();
    for (int k = 0; k < ENDSND_SAMPLES; ++k)
        DkLoadQSample(DkFormatString("%s%sendstage\\%d.WAV", pszRoot, pszFolder, k + 1),
                      kSampleRate, 16, 0);
    EndSnd_Init();
}

void EndSnd_Init(void)
{
    if (gboInitialised)
        DKREPORT("EndSnd_Init() : Already initialised");
    DkAddDestructor(EndSnd_Destroy, "EndSnd_Destroy");
    gboInitialised = TRUE;
}

BOOL EndSnd_Destroy(void)
{
    gboInitialised = FALSE;
    return TRUE;
}

void EndSnd_PlayStageComment(void)
{
    if (gboNetworkGame)
        return;
    // Four stages in five stay silent; this draw is made before the place is checked.
    if (DkRand() % 5 != 0)
        return;
    PlayComment(kStageComment, gnStagePlace[0]);
}

void EndSnd_PlayRallyComment(void)
{
    if (!gboNetworkGame)
        PlayComment(kRallyComment, gnRallyPlace[0]);
}

void EndSnd_PlayFinalComment(void)
{
    if (!gboNetworkGame)
        PlayComment(kFinalComment, gnPlayerPlace[0]);
}

void EndSnd_PlayEndOfStageComment(void)
{
    if (gNumberOfPlayers != 1 || GameData_IsRallySchool() || GameData_IsAttractDemo() ||
        IsTwoPlayerGame() || IsAlternatingGame())
        return;
    const uint8_t uType = GameData_GetByte(GD_GAME_TYPE);
    if (gboCarsCollided || (uType & kBonusRallyBit) != 0)
        return;
    // A last stage in any mode other than rally or championship still gets the stage comment.
    const bool boLastStage = Results_IsRallyFinished() != FALSE;
    const int nMode = GameData_GetGameMode();
    if (boLastStage && nMode == GAME_MODE_RALLY)
        EndSnd_PlayRallyComment();
    else if (boLastStage && nMode == GAME_MODE_CHAMPIONSHIP)
        EndSnd_PlayFinalComment();
    else
        EndSnd_PlayStageComment();
}

int32_t EndSnd_Update(void)
{
    return 0;
}

int32_t EndSnd_GetFirstSampleForTests(void)
{
    return gnFirstSample;
}

int32_t EndSnd_GetChannelForTests(void)
{
    return gnChannel;
}

BOOL EndSnd_IsInitialisedForTests(void)
{
    return gboInitialised;
}
