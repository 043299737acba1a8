#include "frontend/chat.h"

#include <cstdio>
#include <cstring>

#include "engine/include/dk_entries.h"
#include "engine/pc/display/dk_font.h"
#include "engine/common/dk_text.h"
#include "frontend/netdraw.h"
#include "frontend/netlink.h"
#include "frontend/startup.h"
#include "game/data/gameinfo.h"
#include "game/race/netmsg.h"

char gaszChatLines[CHAT_LINES][CHAT_LINE_SIZE];
char gszChatLine[CHAT_INPUT_LENGTH + 1];

namespace
{
static_assert(CHAT_LINE_SIZE == NETMSG_CHAT_TEXT);

constexpr int kTextMenuHint = 222;
constexpr int kTextTypingHint = 251;

// The lines' font: small enough for the twelve pixels between two lines.
constexpr int kChatFont = FONT_WHITSEAR;

uint8_t gauOrigins[CHAT_LINES];
bool gboCursorShown = false;

// Copies text into a line of n bytes, cut and terminated.
void CopyLine(char* pszTo, const char* pszFrom, size_t n)
{
    std::snprintf(pszTo, n, "%s", pszFrom != nullptr ? pszFrom : "");
}

void GetLineEntry(int n, char* pszOut, int nSize, int* pnOrigin)
{
    if (pszOut != nullptr && nSize > 0)
        CopyLine(pszOut, Chat_GetLine(n, pnOrigin), static_cast<size_t>(nSize));
}

void GetInputEntry(char* pszOut, int nSize)
{
    if (pszOut != nullptr && nSize > 0)
        CopyLine(pszOut, gszChatLine, static_cast<size_t>(nSize));
}

} // namespace

void Chat_Clear(void)
{
    std::memset(gaszChatLines, 0, sizeof gaszChatLines);
    std::memset(gauOrigins, 0, sizeof gauOrigins);
    std::memset(gszChatLine, 0, sizeof gszChatLine);
    gboCursorShown = false;
}

void Chat_AddLine(const char* pszText, int nOrigin)
{
    std::memmove(gaszChatLines[0], gaszChatLines[1], sizeof gaszChatLines[0] * (CHAT_LINES - 1));
    std::memmove(&gauOrigins[0], &gauOrigins[1], CHAT_LINES - 1);
    CopyLine(gaszChatLines[CHAT_LINES - 1], pszText, CHAT_LINE_SIZE);
    gauOrigins[CHAT_LINES - 1] = nOrigin == CHAT_RECEIVED ? CHAT_RECEIVED : CHAT_TYPED_HERE;
}

int Chat_AddChar(char c)
{
    const int nLength = static_cast<int>(std::strlen(gszChatLine));
    if (nLength < CHAT_INPUT_LENGTH && c != '\0')
    {
        gszChatLine[nLength] = c;
        gszChatLine[nLength + 1] = '\0';
    }
    return nLength;
}

void Chat_RemoveChar(void)
{
    const size_t uLength = std::strlen(gszChatLine);
    if (uLength > 0)
        gszChatLine[uLength - 1] = '\0';
}

void Chat_FormatOwnLine(char* pszOut, int nSize)
{
    if (pszOut != nullptr && nSize > 0)
        std::snprintf(pszOut, static_cast<size_t>(nSize), "%.*s: %s", PLAYER_NAME_SIZE - 1,
                      pGameInfo->aPlayers[0].szName, gszChatLine);
}

void Chat_SendLine(void)
{
    char szText[NETMSG_CHAT_TEXT];
    Chat_FormatOwnLine(szText, sizeof szText);
    uint8_t aMessage[NETMSG_SIZE_CHAT];
    Network_Send(aMessage, NetMsg_WriteChat(szText, aMessage), NET_SEND_GUARANTEED);
    std::memset(gszChatLine, 0, sizeof gszChatLine);
}

const char* Chat_GetLine(int n, int* pnOrigin)
{
    const bool boValid = n >= 0 && n < CHAT_LINES;
    if (pnOrigin != nullptr)
        *pnOrigin = boValid ? gauOrigins[n] : CHAT_TYPED_HERE;
    return boValid ? gaszChatLines[n] : "";
}

void Chat_DrawPanel(DK_MENU* pMenu, int nSlide, BOOL boTyping)
{
    const uint8_t* pTyped = gaFrontendStandardColours[0];
    const uint8_t* pReceived = gaFrontendStandardColours[1];
    if (!boTyping)
    {
        const bool boReceived = gauOrigins[CHAT_LINES - 1] == CHAT_RECEIVED;
        NetDraw_Print(pMenu, 83 + nSlide, 375, gaszChatLines[CHAT_LINES - 1], kChatFont,
                      boReceived ? pReceived : pTyped, 0);
        NetDraw_Print(pMenu, 546 + nSlide, 391, DkGetText(kTextMenuHint), FONT_WHITE, pTyped,
                      DKJ_RIGHT);
        return;
    }
    for (int n = 0; n < CHAT_LINES; ++n)
        NetDraw_Print(pMenu, 83 + nSlide, 122 + 12 * n, gaszChatLines[n], kChatFont,
                      gauOrigins[n] == CHAT_RECEIVED ? pReceived : pTyped, 0);
    char szInput[CHAT_INPUT_LENGTH + 2];
    gboCursorShown = !gboCursorShown;
    std::snprintf(szInput, sizeof szInput, gboCursorShown ? "%s." : "%s", gszChatLine);
    NetDraw_Print(pMenu, 83 + nSlide, 375, szInput, kChatFont, pTyped, 0);
    NetDraw_Print(pMenu, 546 + nSlide, 391, DkGetText(kTextTypingHint), FONT_WHITE, pTyped,
                  DKJ_RIGHT);
}

void Chat_RegisterEntries(void)
{
    DK_ENTRIES entries{};
    entries.Chat_AddLine = Chat_AddLine;
    entries.Chat_Clear = Chat_Clear;
    entries.Chat_AddChar = Chat_AddChar;
    entries.Chat_RemoveChar = Chat_RemoveChar;
    entries.Chat_SendLine = Chat_SendLine;
    entries.Chat_GetLine = GetLineEntry;
    entries.Chat_GetInputLine = GetInputEntry;
    DkRegisterEntries(&entries);
}
