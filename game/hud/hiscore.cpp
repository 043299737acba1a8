#include "game/hud/hiscore.h"

#include <cstdio>
#include <string>

namespace
{

bool gboRecording = false;
std::vector<HiScoreCall> gCalls;
std::string gTestCode;

} // namespace

void HiScore_MakeCode(int nKey, uint32_t* puDatum, uint8_t* puExtra, char* pszOut)
{
    if (pszOut == nullptr)
        return;
    if (gboRecording)
    {
        gCalls.push_back(HiScoreCall{nKey, puDatum != nullptr ? *puDatum : 0u,
                                     puExtra != nullptr ? *puExtra : uint8_t{0}});
        std::snprintf(pszOut, HISCORE_CODE_SIZE, "%s", gTestCode.c_str());
        return;
    }
    // No code is made yet: the scrambling of the datum into digits comes later, and until then
    // every result shows without one.
    pszOut[0] = '\0';
}

void HiScore_StartRecordingForTests(const char* pszCode)
{
    gboRecording = true;
    gCalls.clear();
    gTestCode = pszCode != nullptr ? pszCode : "";
}

const std::vector<HiScoreCall>& HiScore_GetCallsForTests(void)
{
    return gCalls;
}

void HiScore_ResetForTests(void)
{
    gboRecording = false;
    gCalls.clear();
    gTestCode.clear();
}
