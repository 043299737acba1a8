#include "frontend/chat.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/common/dk_text.h"
#include "engine/include/dk_entries.h"
#include "engine/pc/display/2dinit.h"
#include "engine/pc/display/dk_font.h"
#include "frontend/netdraw.h"
#include "frontend/netlink.h"
#include "frontend/screenwipe.h"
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

// The lines are printed in the menus' own text size, typed ones white and received ones blue:
// the menu fonts keep their inks whatever colour a text is given, so the font makes the colour.
constexpr int kTypedFont = FONT_WHITE;
constexpr int kReceivedFont = FONT_BLUE_DY;

// The box the lines stand in, in the 640 x 480 layout: under the host's choice, over the input
// line, as far from the panel's right edge as from its left. As many of the newest lines as fit
// it whole are shown, and each is cut at its right side. The input line's row ends where the
// hint's begins.
constexpr int kBoxLeft = 83, kBoxTop = 122, kBoxRight = 557, kBoxBottom = 368;
constexpr int kInputY = 373;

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

DK_FONT* Font(int nFont)
{
    return gapFrontendFonts[nFont];
}

// The chat box on the screen, in pixels.
struct ChatBox
{
    int nLeft, nTop, nRight, nBottom;
};

ChatBox Box(const DK_MENU* pMenu, int nSlide)
{
    const FrontendPoint a = NetDraw_Point(pMenu, kBoxLeft + nSlide, kBoxTop);
    const FrontendPoint b = NetDraw_Point(pMenu, kBoxRight + nSlide, kBoxBottom);
    return ChatBox{Frontend_Pixels(a.xX, d2d->nWidth), Frontend_Pixels(a.xY, d2d->nHeight),
                   Frontend_Pixels(b.xX, d2d->nWidth), Frontend_Pixels(b.xY, d2d->nHeight)};
}

// A line from (x, y) in pixels, as much of it as the box's width holds.
void PrintCut(const ChatBox& box, int nY, const char* pszText, int nFont, const uint8_t* pColour)
{
    DK_FONT* pFont = Font(nFont);
    const std::string cut(pszText, DkFittingLength(pszText, pFont, box.nRight - box.nLeft));
    DkPrintLine(box.nLeft, nY, cut.c_str(), pFont, &d2d->BackSurface, pColour, 0);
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
    if (d2d == nullptr || Font(kTypedFont) == nullptr || Font(kReceivedFont) == nullptr)
        return;
    const uint8_t* pTyped = gaFrontendStandardColours[0];
    const uint8_t* pReceived = gaFrontendStandardColours[1];
    const ChatBox box = Box(pMenu, nSlide);
    const int nInputY = Frontend_Pixels(NetDraw_Point(pMenu, 0, kInputY).xY, d2d->nHeight);
    const auto print = [&](int nLine, int nY)
    {
        const bool boReceived = gauOrigins[nLine] == CHAT_RECEIVED;
        PrintCut(box, nY, gaszChatLines[nLine], boReceived ? kReceivedFont : kTypedFont,
                 boReceived ? pReceived : pTyped);
    };
    if (!boTyping)
    {
        print(CHAT_LINES - 1, nInputY);
        NetDraw_Print(pMenu, 546 + nSlide, 391, DkGetText(kTextMenuHint), FONT_WHITE, pTyped,
                      DKJ_RIGHT);
        return;
    }
    // The newest lines that fit the box whole, the newest at the bottom.
    const DK_FONT* pFont = Font(kTypedFont);
    const int nPitch = std::max(1, pFont->nHeight + pFont->nVSpacing);
    const int nRoom = box.nBottom - box.nTop - pFont->nHeight;
    const int nRows = nRoom < 0 ? 0 : std::min(CHAT_LINES, nRoom / nPitch + 1);
    for (int n = 0; n < nRows; ++n)
        print(CHAT_LINES - nRows + n, box.nTop + nPitch * n);
    // The input line keeps its end in view, where the player types.
    gboCursorShown = !gboCursorShown;
    const char* pszInput =
        gszChatLine + DkFittingEnd(gszChatLine, ".", pFont, box.nRight - box.nLeft);
    char szInput[CHAT_INPUT_LENGTH + 2];
    std::snprintf(szInput, sizeof szInput, gboCursorShown ? "%s." : "%s", pszInput);
    PrintCut(box, nInputY, szInput, kTypedFont, pTyped);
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
