/*
 * Holds the table of game-side entry points the engine calls, starting from idle defaults that do
 * nothing, return zero or FALSE, or empty an output string. DkRegisterEntries overlays a caller's
 * table one field at a time and skips null members, so a partial table keeps the defaults for the
 * rest. DkEntries hands out the live table, and DkResetEntries puts the idle one back.
 */
#include "engine/include/dk_entries.h"

namespace
{

int NoPass(void)
{
    return 0;
}
void NoCommandLine(char*) {}
int OnePlayerGame(void)
{
    return 0;
}
BOOL No(void)
{
    return FALSE;
}
// Empties the buffer only when there is a buffer and room for the terminator; a null pointer or a
// size of zero or less leaves memory untouched. It also serves as the idle input-line getter and
// as part of NoLine.
void NoSessionName(char* pszOut, int nSize)
{
    if (pszOut != nullptr && nSize > 0)
        pszOut[0] = '\0';
}
void NoChatLine(const char*, int) {}
int NoChar(char)
{
    return 0;
}
void NoLine(int, char* pszOut, int nSize, int* pnOrigin)
{
    NoSessionName(pszOut, nSize);
    if (pnOrigin != nullptr)
        *pnOrigin = 0;
}
void NoAnswer(void) {}
void NoLobbyMessage(const void*, uint32_t, DPID) {}

int NoCars(void)
{
    return 0;
}

// The defaults the live table starts from and returns to on reset.
constexpr DK_ENTRIES kIdle = {
    .Frontend_Update = NoPass,
    .Frontend_LogCommandLine = NoCommandLine,
    .GetGameType = OnePlayerGame,
    .IsRallySchool = No,
    .Network_FormatSessionName = NoSessionName,
    .Chat_AddLine = NoChatLine,
    .Chat_Clear = NoAnswer,
    .Chat_AddChar = NoChar,
    .Chat_RemoveChar = NoAnswer,
    .Chat_SendLine = NoAnswer,
    .Chat_GetLine = NoLine,
    .Chat_GetInputLine = NoSessionName,
    .Network_SendGameRunning = NoAnswer,
    .Network_HandleLobbyMessage = NoLobbyMessage,
    .IsGameDisplayReady = No,
    .IsLoadingScreenUp = No,
    .IsStageRunning = No,
    .IsMediumDetailCar = No,
    .GetNumMechCars = NoCars,
};

DK_ENTRIES gEntries = kIdle;

// Replaces a slot only with a non-null pointer, so a registered table can never put a null into
// the live one.
template <typename Fn> void Take(Fn& to, Fn from)
{
    if (from != nullptr)
        to = from;
}

} // namespace

// Registrations layer: a later call overwrites only the fields it supplies, and fields from
// earlier calls stay. A null table is ignored.
void DkRegisterEntries(const DK_ENTRIES* pEntries)
{
    if (pEntries == nullptr)
        return;
    Take(gEntries.Frontend_Update, pEntries->Frontend_Update);
    Take(gEntries.Frontend_LogCommandLine, pEntries->Frontend_LogCommandLine);
    Take(gEntries.GetGameType, pEntries->GetGameType);
    Take(gEntries.IsRallySchool, pEntries->IsRallySchool);
    Take(gEntries.Network_FormatSessionName, pEntries->Network_FormatSessionName);
    Take(gEntries.Chat_AddLine, pEntries->Chat_AddLine);
    Take(gEntries.Chat_Clear, pEntries->Chat_Clear);
    Take(gEntries.Chat_AddChar, pEntries->Chat_AddChar);
    Take(gEntries.Chat_RemoveChar, pEntries->Chat_RemoveChar);
    Take(gEntries.Chat_SendLine, pEntries->Chat_SendLine);
    Take(gEntries.Chat_GetLine, pEntries->Chat_GetLine);
    Take(gEntries.Chat_GetInputLine, pEntries->Chat_GetInputLine);
    Take(gEntries.Network_SendGameRunning, pEntries->Network_SendGameRunning);
    Take(gEntries.Network_HandleLobbyMessage, pEntries->Network_HandleLobbyMessage);
    Take(gEntries.IsGameDisplayReady, pEntries->IsGameDisplayReady);
    Take(gEntries.IsLoadingScreenUp, pEntries->IsLoadingScreenUp);
    Take(gEntries.IsStageRunning, pEntries->IsStageRunning);
    Take(gEntries.IsMediumDetailCar, pEntries->IsMediumDetailCar);
    Take(gEntries.GetNumMechCars, pEntries->GetNumMechCars);
}

const DK_ENTRIES& DkEntries(void)
{
    return gEntries;
}

// Drops every registered entry at once, not just the last registration.
void DkResetEntries(void)
{
    gEntries = kIdle;
}
