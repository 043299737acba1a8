/*
 * Plays an AVI movie through MCI inside the game window. DkPlayMovieInWindow builds the path from
 * the hard-drive or CD root, flips DirectDraw to its GDI surface, opens the avivideo driver and
 * then the movie as a child of ghWnd, and pumps messages until MCI reports the play finished or
 * Return or Escape is pressed. The file-scope flags record whether a movie is open and playing;
 * the open, play, pause, rewind and close functions read and reset them, and the device ID means
 * something only while gboMovieOpen is set. DkCloseMovie closes the movie device before the
 * driver.
 */
#include "engine/pc/movies/dk_video.h"

#include <string>

#include "engine/pc/display/2dinit.h"
#include "engine/pc/core/dk_debug.h"
#include "engine/pc/core/dk_file.h"
#include "engine/pc/core/main.h"
#include "platform/ddraw/ddraw.h"
#include "platform/movie/movie.h"
#include "platform/win/keys.h"
#include "platform/win/win.h"

namespace
{

// The device type that InitAVIDriver opens and that DkCloseAVIDriver looks up again, so both reach
// the same driver.
constexpr const char* kDriverType = "avivideo";
constexpr UINT kShowState = SW_SHOW;

BOOL gboMovieOpen = FALSE;
BOOL gboMoviePlaying = FALSE;
BOOL gboMovieStarted = FALSE;
// Set by DkOpenMovie and zeroed by DkCloseMovieDevice; every command is sent to it only after
// gboMovieOpen is checked.
MCIDEVICEID gwMovieDeviceID = 0;

// The high bit of GetAsyncKeyState is the key's state at this moment, read past the message queue.
bool KeyDown(int vKey)
{
    return (GetAsyncKeyState(vKey) & 0x8000) != 0;
}

// Prefixes the load kind's root and drops one doubled separator: a root "D:\" and a name
// "\intro.avi" give "D:\intro.avi". Any other load kind, or a null root, returns the name alone; a
// null name becomes empty.
std::string MoviePath(const char* pszFileName, int nLoadKind)
{
    std::string name = pszFileName != nullptr ? pszFileName : "";
    const char* root = nullptr;
    if (nLoadKind == DKLF_HARDDRIVE)
        root = DkGetHardDrivePath();
    else if (nLoadKind == DKLF_CD)
        root = DkGetCDPath();
    if (root == nullptr)
        return name;
    std::string path = root;
    if (!path.empty() && path.back() == '\\' && !name.empty() && name.front() == '\\')
        path.pop_back();
    return path + name;
}

} // namespace

// A failed open is only reported; the result is 1 either way.
int InitAVIDriver(void)
{
    MCI_ANIM_OPEN_PARMSA open{};
    open.lpstrDeviceType = kDriverType;
    if (mciSendCommandA(0, MCI_OPEN, MCI_OPEN_TYPE, reinterpret_cast<DWORD_PTR>(&open)) != 0)
        DKREPORT("InitAVIDriver() failed");
    DkLog("avi driver initialised");
    return 1;
}

void DkCloseAVIDriver(void)
{
    MCIDEVICEID id = mciGetDeviceIDA(kDriverType);
    mciSendCommandA(id, MCI_CLOSE, 0, 0);
}

// An open movie is reported and closed first, so only one device is held. A null name or a failed
// open leaves the movie marked closed; on success the device's window becomes hWnd, shown, and the
// window is repainted.
BOOL DkOpenMovie(HWND hWnd, const char* pszFileName)
{
    if (gboMovieOpen)
    {
        DKREPORT("Movie open");
        DkCloseMovieDevice(hWnd);
    }
    MCI_ANIM_OPEN_PARMSA open{};
    open.lpstrElementName = pszFileName;
    open.dwStyle = WS_CHILD;
    open.hWndParent = hWnd;
    if (pszFileName == nullptr ||
        mciSendCommandA(0, MCI_OPEN, MCI_OPEN_ELEMENT | MCI_ANIM_OPEN_WS | MCI_ANIM_OPEN_PARENT,
                        reinterpret_cast<DWORD_PTR>(&open)) != 0)
    {
        DKREPORT(DkFormatString("Cannot open Movie - '%s'", pszFileName ? pszFileName : ""));
        gboMovieOpen = FALSE;
        return FALSE;
    }
    gwMovieDeviceID = open.wDeviceID;
    gboMovieOpen = TRUE;
    MCI_ANIM_WINDOW_PARMSA window{};
    window.hWnd = hWnd;
    window.nCmdShow = kShowState;
    mciSendCommandA(gwMovieDeviceID, MCI_WINDOW, MCI_ANIM_WINDOW_HWND | MCI_ANIM_WINDOW_STATE,
                    reinterpret_cast<DWORD_PTR>(&window));
    InvalidateRect(hWnd, nullptr, FALSE);
    UpdateWindow(hWnd);
    return TRUE;
}

void DkSetMovieRect(int nX, int nY, int nWidth, int nHeight)
{
    // Without an open movie the device ID is 0, so nothing is sent.
    if (!gboMovieOpen)
        return;
    MCI_ANIM_RECT_PARMS put{};
    put.rc = RECT{nX, nY, nWidth, nHeight};
    mciSendCommandA(gwMovieDeviceID, MCI_PUT, MCI_ANIM_RECT | MCI_ANIM_PUT_DESTINATION,
                    reinterpret_cast<DWORD_PTR>(&put));
}

// Refused while already playing or with no movie open. MCI_NOTIFY with hWnd as the callback makes
// MCI post MM_MCINOTIFY to the window when the play ends, which is what ends the loop in
// DkPlayMovieInWindow.
void DkPlayMovie(HWND hWnd)
{
    if (gboMoviePlaying || !gboMovieOpen)
    {
        DKREPORT("failed to send play command to device");
        return;
    }
    gboMoviePlaying = TRUE;
    MCI_PLAY_PARMS play{};
    play.dwCallback = reinterpret_cast<DWORD_PTR>(hWnd);
    mciSendCommandA(gwMovieDeviceID, MCI_PLAY, MCI_NOTIFY, reinterpret_cast<DWORD_PTR>(&play));
}

// Pauses a playing movie, or resumes it from where it stands; the resuming play carries no notify
// flag.
void DkToggleMoviePause(void)
{
    if (!gboMovieOpen)
        return;
    MCI_GENERIC_PARMS generic{};
    if (gboMoviePlaying)
    {
        mciSendCommandA(gwMovieDeviceID, MCI_PAUSE, 0, reinterpret_cast<DWORD_PTR>(&generic));
        gboMoviePlaying = FALSE;
    }
    else
    {
        MCI_PLAY_PARMS play{};
        mciSendCommandA(gwMovieDeviceID, MCI_PLAY, 0, reinterpret_cast<DWORD_PTR>(&play));
        gboMoviePlaying = TRUE;
    }
}

void DkCloseMovieDevice(HWND hWnd)
{
    if (!gboMovieOpen)
        return;
    mciSendCommandA(gwMovieDeviceID, MCI_CLOSE, 0, 0);
    gboMovieOpen = FALSE;
    // A closed movie plays nothing; left set, the next movie's play would be refused.
    gboMoviePlaying = FALSE;
    gwMovieDeviceID = 0;
    InvalidateRect(hWnd, nullptr, TRUE);
    UpdateWindow(hWnd);
}

void DkCloseMovie(void)
{
    DkCloseMovieDevice(ghWnd);
    DkCloseAVIDriver();
    gboMovieStarted = FALSE;
    gboMovieOpen = FALSE;
}

BOOL DkIsMoviePlaying(void)
{
    return gboMoviePlaying;
}

BOOL DkIsMovieOpen(void)
{
    return gboMovieOpen;
}

// Seeks to the first frame and marks the movie not playing, so a following DkPlayMovie is
// accepted.
void DkRewindMovie(void)
{
    if (!gboMovieOpen)
        return;
    MCI_SEEK_PARMS seek{};
    mciSendCommandA(gwMovieDeviceID, MCI_SEEK, MCI_SEEK_TO_START,
                    reinterpret_cast<DWORD_PTR>(&seek));
    gboMoviePlaying = FALSE;
}

// Blocks until the movie ends or is skipped, then closes the movie and the driver.
void DkPlayMovieInWindow(const char* pszFileName, const DK_RECT* pRect, int nLoadKind)
{
    std::string path = MoviePath(pszFileName, nLoadKind);
    // The movie is drawn through GDI, so the GDI surface must be the one on screen.
    if (d2d != nullptr && d2d->lpDD2 != nullptr)
        d2d->lpDD2->FlipToGDISurface();
    InitAVIDriver();
    if (!DkOpenMovie(ghWnd, path.c_str()))
    {
        // The driver opened above must not stay open.
        DkCloseAVIDriver();
        return;
    }
    if (pRect != nullptr)
        DkSetMovieRect(pRect->x, pRect->y, pRect->w, pRect->h);
    DkPlayMovie(ghWnd);
    // Test hook: an input script times its keys from the movie's start, however long the
    // opening took.
    WinInputScriptMark("movie");

    // Space pauses or resumes when it goes down; one held from before the movie does nothing.
    bool spaceWasDown = KeyDown(VK_SPACE);
    for (;;)
    {
        MSG msg;
        if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        {
            // The play's end notification finishes the movie.
            if (msg.message == MM_MCINOTIFY)
                break;
            // WM_ACTIVATEAPP is removed unhandled while the movie plays.
            if (msg.message != WM_ACTIVATEAPP)
            {
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
        }
        // While inactive the loop blocks in WaitMessage and GetMessage instead of spinning, and
        // keys are not polled.
        if (gfIsActive)
        {
            bool spaceDown = KeyDown(VK_SPACE);
            if (spaceDown && !spaceWasDown)
                DkToggleMoviePause();
            spaceWasDown = spaceDown;
            // Return or Escape skips the rest of the movie.
            if (KeyDown(VK_RETURN) || KeyDown(VK_ESCAPE))
                break;
        }
        else
        {
            WaitMessage();
            if (GetMessageA(&msg, nullptr, 0, 0))
            {
                // The end of the movie ends the play here too, or it would wait for a key
                // after the game came back.
                if (msg.message == MM_MCINOTIFY)
                    break;
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
        }
    }
    DkCloseMovie();
}
