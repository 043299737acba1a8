#include "platform/win/win.h"

#include <SDL.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <iterator>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/time/time.h"
#include "platform/win/input_script.h"
#include "platform/win/keys.h"
#include "platform/win/win_internal.h"
#include "tests/support/test_env.h"

namespace
{

constexpr const char* kClass = "DezorTest";
constexpr const char* kTitle = "Test Window";
constexpr const char* kGameName = "Dravik Dezor";

struct Record
{
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// What the window procedures saw, in order.
std::vector<Record> gRecords;

LRESULT RecordingProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    gRecords.push_back({message, wParam, lParam});
    // A result of its own shows that SendMessageA and DispatchMessageA hand it back.
    if (message == WM_USER)
        return static_cast<LRESULT>(wParam) + lParam;
    return DefWindowProcA(hWnd, message, wParam, lParam);
}

LRESULT IgnoreCloseProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    gRecords.push_back({message, wParam, lParam});
    if (message == WM_CLOSE)
        return 0;
    return DefWindowProcA(hWnd, message, wParam, lParam);
}

bool IsDown(int vk)
{
    return (GetAsyncKeyState(vk) & 0x8000) != 0;
}

// Lets the queue take in what SDL and the input script have for it.
void Pump()
{
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
}

class WinTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        WinInputScriptClear();
        WinKeysReset();
        Drain();
        gRecords.clear();
    }

    void TearDown() override
    {
        if (HWND hWnd = WinCurrentWindow())
            DestroyWindow(hWnd);
        for (const std::string& name : classes_)
            UnregisterClassA(name.c_str(), nullptr);
        WinInputScriptClear();
        WinKeysReset();
        Drain();
        gRecords.clear();
    }

    ATOM Register(const char* className, WNDPROC proc)
    {
        WNDCLASSA wc{};
        wc.lpfnWndProc = proc;
        wc.lpszClassName = className;
        ATOM atom = RegisterClassA(&wc);
        if (atom != 0)
            classes_.push_back(className);
        return atom;
    }

    HWND MakeWindow(WNDPROC proc = RecordingProc, const char* className = kClass,
                    const char* title = kTitle)
    {
        if (Register(className, proc) == 0)
        {
            ADD_FAILURE() << "cannot register " << className;
            return nullptr;
        }
        HWND hWnd = CreateWindowExA(0, className, title, WS_CAPTION, 0, 0, 320, 240, nullptr,
                                    nullptr, nullptr, nullptr);
        EXPECT_NE(hWnd, nullptr);
        return hWnd;
    }

    // A new window, shown: the input script's clock starts.
    void ShowScriptWindow()
    {
        if (HWND hWnd = WinCurrentWindow())
            DestroyWindow(hWnd);
        for (const std::string& name : classes_)
            UnregisterClassA(name.c_str(), nullptr);
        classes_.clear();
        HWND hWnd = MakeWindow();
        ASSERT_NE(hWnd, nullptr);
        ShowWindow(hWnd, SW_SHOWNORMAL);
    }

    // The script loaded over a fresh window, frames captured or not (the caller keeps
    // DEZOR_CAPTURE's old value), and run to its "go" section's start.
    void StartScriptAtGo(const std::string& script, bool capture)
    {
        if (capture)
            setenv("DEZOR_CAPTURE", env.Root().c_str(), 1);
        else
            unsetenv("DEZOR_CAPTURE");
        WinKeysReset();
        ASSERT_TRUE(WinInputScriptLoadText(script));
        ShowScriptWindow();
        Pump();
        WinInputScriptTick();
        WinInputScriptMark("go");
        Pump();
    }

    // Takes every message that matches out of the queue.
    static std::vector<MSG> Drain(HWND hWnd = nullptr, UINT filterMin = 0, UINT filterMax = 0)
    {
        std::vector<MSG> taken;
        MSG msg;
        while (PeekMessageA(&msg, hWnd, filterMin, filterMax, PM_REMOVE))
            taken.push_back(msg);
        return taken;
    }

    static std::vector<MSG> DrainKeys() { return Drain(nullptr, WM_KEYDOWN, WM_SYSKEYUP); }

    static int Count(const std::vector<MSG>& messages, UINT message)
    {
        int n = 0;
        for (const MSG& m : messages)
            n += m.message == message;
        return n;
    }

    TestEnv env;
    std::vector<std::string> classes_;
};

// --- Message queue -------------------------------------------------------------------------

TEST_F(WinTest, PostedMessagesComeOutInOrder)
{
    for (UINT i = 1; i <= 3; ++i)
        ASSERT_TRUE(PostMessageA(nullptr, WM_USER + i, i, 10 * i));

    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, WM_USER + 1u);
    // PM_NOREMOVE left it at the head.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER + 1u);
    EXPECT_EQ(msg.wParam, 1u);
    EXPECT_EQ(msg.lParam, 10);

    ASSERT_TRUE(GetMessageA(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, WM_USER + 2u);
    ASSERT_TRUE(GetMessageA(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, WM_USER + 3u);
    EXPECT_EQ(msg.lParam, 30);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(WinTest, PeekFiltersByWindowAndRange)
{
    HWND hWnd = MakeWindow();
    ASSERT_NE(hWnd, nullptr);
    ASSERT_TRUE(PostMessageA(hWnd, WM_USER + 1, 0, 0));
    ASSERT_TRUE(PostMessageA(nullptr, WM_USER + 5, 0, 0));
    ASSERT_TRUE(PostMessageA(hWnd, WM_USER + 9, 0, 0));

    MSG msg;
    // Nothing in the range, and the thread message is not the window's.
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_USER + 2, WM_USER + 4, PM_REMOVE));
    EXPECT_FALSE(PeekMessageA(&msg, hWnd, WM_USER + 5, WM_USER + 5, PM_REMOVE));

    // A later message is taken past earlier ones, which stay in order.
    ASSERT_TRUE(PeekMessageA(&msg, hWnd, WM_USER + 2, WM_USER + 9, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER + 9u);
    EXPECT_EQ(msg.hwnd, hWnd);
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_USER + 5, WM_USER + 5, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, nullptr);

    std::vector<MSG> rest = Drain(nullptr, WM_USER, WM_USER + 100);
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(rest[0].message, WM_USER + 1u);
}

TEST_F(WinTest, GetMessageReturnsFalseForQuit)
{
    PostQuitMessage(7);
    MSG msg;
    EXPECT_FALSE(GetMessageA(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(msg.wParam, 7u);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));

    // No filter keeps WM_QUIT out.
    PostQuitMessage(3);
    EXPECT_FALSE(GetMessageA(&msg, nullptr, WM_USER, WM_USER));
    EXPECT_EQ(msg.wParam, 3u);
}

TEST_F(WinTest, DispatchAndSendCallTheWindowProcedure)
{
    HWND hWnd = MakeWindow();
    ASSERT_NE(hWnd, nullptr);
    gRecords.clear();

    ASSERT_TRUE(PostMessageA(hWnd, WM_USER, 3, 4));
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_USER, WM_USER, PM_REMOVE));
    EXPECT_EQ(DispatchMessageA(&msg), 7);
    ASSERT_EQ(gRecords.size(), 1u);
    EXPECT_EQ(gRecords[0].message, static_cast<UINT>(WM_USER));
    EXPECT_EQ(gRecords[0].wParam, 3u);
    EXPECT_EQ(gRecords[0].lParam, 4);

    // Sent messages go straight to the procedure, not through the queue.
    EXPECT_EQ(SendMessageA(hWnd, WM_USER, 20, 22), 42);
    ASSERT_EQ(gRecords.size(), 2u);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE));
}

TEST_F(WinTest, QueueHoldsOnePaint)
{
    HWND hWnd = MakeWindow();
    ASSERT_NE(hWnd, nullptr);
    ASSERT_TRUE(PostMessageA(hWnd, WM_PAINT, 0, 0));
    // A peek that leaves it in place still counts it as held.
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, hWnd, WM_PAINT, WM_PAINT, PM_NOREMOVE));
    ASSERT_TRUE(PostMessageA(hWnd, WM_PAINT, 0, 0));
    EXPECT_EQ(Count(Drain(), WM_PAINT), 1);

    // Once taken, the next one is queued again.
    ASSERT_TRUE(PostMessageA(hWnd, WM_PAINT, 0, 0));
    EXPECT_EQ(Count(Drain(), WM_PAINT), 1);

    // Invalidating the window queues its paint the same way, once however often it is asked.
    EXPECT_TRUE(InvalidateRect(hWnd, nullptr, FALSE));
    EXPECT_TRUE(InvalidateRect(hWnd, nullptr, TRUE));
    EXPECT_EQ(Count(Drain(), WM_PAINT), 1);
    EXPECT_FALSE(InvalidateRect(nullptr, nullptr, TRUE));
    EXPECT_EQ(Count(Drain(), WM_PAINT), 0);
}

TEST_F(WinTest, PostFromAnotherThreadWakesGetMessage)
{
    HWND hWnd = MakeWindow();
    ASSERT_NE(hWnd, nullptr);
    Drain();
    std::thread poster(
        [hWnd]
        {
            // Give the main thread a moment to block; the result holds either way. A refused
            // post quits, so that the wait below ends.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (!PostMessageA(hWnd, WM_USER + 7, 5, 0))
                PostQuitMessage(1);
        });
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) && msg.message != WM_USER + 7)
    {
    }
    poster.join();
    EXPECT_EQ(msg.message, WM_USER + 7u);
    EXPECT_EQ(msg.wParam, 5u);
}

TEST_F(WinTest, SdlEventsBecomeMessages)
{
    HWND hWnd = MakeWindow();
    ASSERT_NE(hWnd, nullptr);
    Uint32 id = SDL_GetWindowID(WinGetSdlWindow(hWnd));
    Drain();

    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    close.window.windowID = id;
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.windowID = id;
    key.key.keysym.scancode = SDL_SCANCODE_RETURN;
    // Auto-repeat is not a new press.
    SDL_Event repeat = key;
    repeat.key.repeat = 1;
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    for (SDL_Event* e : {&close, &key, &repeat, &quit})
        ASSERT_EQ(SDL_PushEvent(e), 1);

    std::vector<MSG> messages = Drain(nullptr, WM_CLOSE, WM_SYSKEYUP);
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].message, static_cast<UINT>(WM_CLOSE));
    EXPECT_EQ(messages[0].hwnd, hWnd);
    EXPECT_EQ(messages[1].message, static_cast<UINT>(WM_KEYDOWN));
    EXPECT_EQ(messages[1].wParam, static_cast<WPARAM>(VK_RETURN));
    EXPECT_EQ(messages[2].message, static_cast<UINT>(WM_QUIT));
}

// --- Window --------------------------------------------------------------------------------

TEST_F(WinTest, RegisterClassRefusesDuplicatesAndMissingProcedure)
{
    EXPECT_NE(Register(kClass, RecordingProc), 0);
    EXPECT_EQ(Register("dezortest", RecordingProc), 0);
    EXPECT_EQ(Register("NoProcedure", nullptr), 0);
    WNDCLASSA unnamed{};
    unnamed.lpfnWndProc = RecordingProc;
    EXPECT_EQ(RegisterClassA(&unnamed), 0);
    EXPECT_EQ(RegisterClassA(nullptr), 0);

    EXPECT_TRUE(UnregisterClassA("DEZORTEST", nullptr));
    EXPECT_FALSE(UnregisterClassA(kClass, nullptr));
    // The name is free again.
    EXPECT_NE(Register(kClass, RecordingProc), 0);
}

TEST_F(WinTest, CreateSendsCreateAndAllowsOneWindow)
{
    EXPECT_EQ(CreateWindowExA(0, "Unregistered", kTitle, WS_CAPTION, 0, 0, 320, 240, nullptr,
                              nullptr, nullptr, nullptr),
              nullptr);
    HWND hWnd = MakeWindow();
    ASSERT_NE(hWnd, nullptr);
    ASSERT_FALSE(gRecords.empty());
    EXPECT_EQ(gRecords[0].message, static_cast<UINT>(WM_CREATE));
    EXPECT_TRUE(IsWindow(hWnd));
    EXPECT_NE(WinGetSdlWindow(hWnd), nullptr);
    EXPECT_EQ(CreateWindowExA(0, kClass, "Second", WS_CAPTION, 0, 0, 320, 240, nullptr, nullptr,
                              nullptr, nullptr),
              nullptr);

    EXPECT_FALSE(UnregisterClassA("dezortest", nullptr));
    ASSERT_TRUE(DestroyWindow(hWnd));
    EXPECT_TRUE(UnregisterClassA(kClass, nullptr));
}

TEST_F(WinTest, FirstShowPostsOneActivation)
{
    HWND hWnd = MakeWindow();
    ASSERT_NE(hWnd, nullptr);
    Drain();

    EXPECT_FALSE(ShowWindow(hWnd, SW_SHOWNORMAL));
    std::vector<MSG> messages = Drain();
    ASSERT_EQ(Count(messages, WM_ACTIVATEAPP), 1);
    for (const MSG& m : messages)
        if (m.message == WM_ACTIVATEAPP)
        {
            EXPECT_EQ(m.wParam, static_cast<WPARAM>(TRUE));
            EXPECT_EQ(m.hwnd, hWnd);
        }

    EXPECT_TRUE(ShowWindow(hWnd, SW_SHOW));
    EXPECT_EQ(Count(Drain(), WM_ACTIVATEAPP), 0);

    // A window manager's focus events post only changes.
    Uint32 id = SDL_GetWindowID(WinGetSdlWindow(hWnd));
    for (Uint8 event :
         {SDL_WINDOWEVENT_FOCUS_GAINED, SDL_WINDOWEVENT_FOCUS_LOST, SDL_WINDOWEVENT_FOCUS_LOST})
    {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = event;
        e.window.windowID = id;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    messages = Drain(nullptr, WM_ACTIVATEAPP, WM_ACTIVATEAPP);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].wParam, static_cast<WPARAM>(FALSE));
}

TEST_F(WinTest, DestroySendsDestroyAndDropsTheWindowsMessages)
{
    HWND hWnd = MakeWindow();
    ASSERT_NE(hWnd, nullptr);
    ASSERT_TRUE(PostMessageA(hWnd, WM_USER + 1, 0, 0));
    ASSERT_TRUE(PostMessageA(nullptr, WM_USER + 2, 0, 0));
    gRecords.clear();

    ASSERT_TRUE(DestroyWindow(hWnd));
    ASSERT_EQ(gRecords.size(), 1u);
    EXPECT_EQ(gRecords[0].message, static_cast<UINT>(WM_DESTROY));
    EXPECT_FALSE(IsWindow(hWnd));
    EXPECT_FALSE(DestroyWindow(hWnd));
    EXPECT_FALSE(PostMessageA(hWnd, WM_USER + 3, 0, 0));

    std::vector<MSG> rest = Drain();
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(rest[0].message, WM_USER + 2u);
}

// --- FindWindowA ---------------------------------------------------------------------------

TEST_F(WinTest, FindWindowFindsThisProcessesWindow)
{
    HWND hWnd = MakeWindow(RecordingProc, kGameName, kGameName);
    ASSERT_NE(hWnd, nullptr);

    struct Case
    {
        const char* className;
        const char* title;
        bool found;
    };
    const Case cases[] = {
        {"Dravik Dezor", "Dravik Dezor", true},
        {"DRAVIK DEZOR", "dravik dezor", true},
        {"Dravik Dezor", nullptr, true},
        {nullptr, "Dravik Dezor", true},
        {"Other", nullptr, false},
        {"Dravik Dezor", "Other", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.className ? c.className : "NULL") + " / " +
                     (c.title ? c.title : "NULL"));
        EXPECT_EQ(FindWindowA(c.className, c.title), c.found ? hWnd : nullptr);
    }

    ASSERT_TRUE(DestroyWindow(hWnd));
    EXPECT_EQ(FindWindowA(kGameName, kGameName), nullptr);
}

TEST_F(WinTest, FindWindowTellsHeldLocksFromStaleOnes)
{
    std::string dir = env.Path("run") + "/dezor";
    mkdir(dir.c_str(), 0700);
    const std::string path = dir + "/Dravik_Dezor-Dravik_Dezor.lock";
    WriteWholeFile(path, "Dravik Dezor\nDravik Dezor\n");
    // Left behind by a window that is gone: nobody holds it.
    EXPECT_EQ(FindWindowA(kGameName, kGameName), nullptr);

    int ready[2];
    int release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        // Holds the lock as another instance's window would, until the parent lets go.
        close(ready[0]);
        close(release[1]);
        int fd = open(path.c_str(), O_RDWR);
        char ok = (fd >= 0 && flock(fd, LOCK_EX) == 0) ? 1 : 0;
        if (write(ready[1], &ok, 1) != 1)
            _exit(1);
        char c;
        while (read(release[0], &c, 1) > 0)
        {
        }
        _exit(0);
    }
    close(ready[1]);
    close(release[0]);

    char ok = 0;
    EXPECT_EQ(read(ready[0], &ok, 1), 1);
    EXPECT_EQ(ok, 1);
    EXPECT_NE(FindWindowA(kGameName, kGameName), nullptr);
    EXPECT_NE(FindWindowA("dravik dezor", nullptr), nullptr);
    EXPECT_EQ(FindWindowA(kGameName, "Other"), nullptr);

    close(release[1]);
    close(ready[0]);
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(FindWindowA(kGameName, kGameName), nullptr);
}

// --- DefWindowProcA ------------------------------------------------------------------------

TEST_F(WinTest, DefaultCloseDestroysTheWindow)
{
    HWND hWnd = MakeWindow();
    ASSERT_NE(hWnd, nullptr);
    gRecords.clear();
    SendMessageA(hWnd, WM_CLOSE, 0, 0);
    ASSERT_EQ(gRecords.size(), 2u);
    EXPECT_EQ(gRecords[0].message, static_cast<UINT>(WM_CLOSE));
    EXPECT_EQ(gRecords[1].message, static_cast<UINT>(WM_DESTROY));
    EXPECT_FALSE(IsWindow(hWnd));
}

TEST_F(WinTest, AltF4EndsInCloseForTheProcedureToHandle)
{
    using Step = std::pair<UINT, WPARAM>;
    struct Case
    {
        const char* name;
        WNDPROC proc;
        std::vector<Step> steps;
        bool survives;
    };
    const std::vector<Step> common = {
        {WM_SYSKEYDOWN, VK_MENU}, {WM_SYSKEYDOWN, VK_F4}, {WM_SYSCOMMAND, SC_CLOSE}, {WM_CLOSE, 0}};
    std::vector<Step> destroyed = common;
    destroyed.push_back({WM_DESTROY, 0});
    const Case cases[] = {
        {"default close", RecordingProc, destroyed, false},
        {"close ignored", IgnoreCloseProc, common, true},
    };

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        HWND hWnd = MakeWindow(c.proc);
        ASSERT_NE(hWnd, nullptr);
        gRecords.clear();
        WinKeyEvent(VK_LMENU, TRUE);
        WinKeyEvent(VK_F4, TRUE);
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);

        std::vector<Step> steps;
        for (const Record& r : gRecords)
            if (r.message == WM_SYSKEYDOWN || r.message == WM_SYSCOMMAND || r.message == WM_CLOSE ||
                r.message == WM_DESTROY)
                steps.push_back({r.message, r.wParam});
        EXPECT_EQ(steps, c.steps);
        EXPECT_EQ(IsWindow(hWnd), c.survives ? TRUE : FALSE);

        if (IsWindow(hWnd))
            DestroyWindow(hWnd);
        UnregisterClassA(kClass, nullptr);
        classes_.clear();
        WinKeysReset();
    }
}

// --- Keys ----------------------------------------------------------------------------------

TEST_F(WinTest, AsyncKeyStateReportsDownAndPressesSinceTheLastQuery)
{
    WinKeyEvent('A', TRUE);
    EXPECT_EQ(GetAsyncKeyState('A') & 0xFFFF, 0x8001);
    EXPECT_EQ(GetAsyncKeyState('A') & 0xFFFF, 0x8000);
    WinKeyEvent('A', FALSE);
    EXPECT_EQ(GetAsyncKeyState('A'), 0);

    // A press missed between two queries still shows once.
    WinKeyEvent('A', TRUE);
    WinKeyEvent('A', FALSE);
    EXPECT_EQ(GetAsyncKeyState('A'), 1);
    EXPECT_EQ(GetAsyncKeyState('A'), 0);

    EXPECT_EQ(GetAsyncKeyState(-1), 0);
    EXPECT_EQ(GetAsyncKeyState(0x100), 0);
}

TEST_F(WinTest, KeyStateTogglesOnEachPress)
{
    const int startToggle = GetKeyState(VK_NUMLOCK) & 1;
    BYTE keys[256];

    WinKeyEvent(VK_NUMLOCK, TRUE);
    EXPECT_LT(GetKeyState(VK_NUMLOCK), 0);
    EXPECT_EQ(GetKeyState(VK_NUMLOCK) & 1, !startToggle);
    ASSERT_TRUE(GetKeyboardState(keys));
    EXPECT_EQ(keys[VK_NUMLOCK], 0x80 | !startToggle);

    // Held keys do not toggle again; release keeps the toggle.
    WinKeyEvent(VK_NUMLOCK, TRUE);
    WinKeyEvent(VK_NUMLOCK, FALSE);
    EXPECT_GE(GetKeyState(VK_NUMLOCK), 0);
    EXPECT_EQ(GetKeyState(VK_NUMLOCK) & 1, !startToggle);
    ASSERT_TRUE(GetKeyboardState(keys));
    EXPECT_EQ(keys[VK_NUMLOCK], !startToggle);

    WinKeyEvent(VK_NUMLOCK, TRUE);
    WinKeyEvent(VK_NUMLOCK, FALSE);
    EXPECT_EQ(GetKeyState(VK_NUMLOCK) & 1, startToggle);
    EXPECT_FALSE(GetKeyboardState(nullptr));
}

// NumLock set through the keyboard state stays set: GetKeyState reads it back, SDL is told,
// a later press toggles from there, and keys held meanwhile stay held.
TEST_F(WinTest, SetKeyboardStateSetsTheLockKeysAndKeepsHeldKeys)
{
    HWND hWnd = MakeWindow();
    ASSERT_NE(hWnd, nullptr);
    BYTE keys[256];
    ASSERT_TRUE(GetKeyboardState(keys)); // read before 'A' goes down
    WinKeyEvent('A', TRUE);

    for (BYTE numLock : {0x81, 0x00, 0x01, 0x00})
    {
        SCOPED_TRACE(static_cast<int>(numLock));
        keys[VK_NUMLOCK] = numLock;
        ASSERT_TRUE(SetKeyboardState(keys));
        EXPECT_EQ(GetKeyState(VK_NUMLOCK) & 0xFFFF, numLock & 1);
        EXPECT_EQ((SDL_GetModState() & KMOD_NUM) != 0, (numLock & 1) != 0);
        BYTE after[256];
        ASSERT_TRUE(GetKeyboardState(after));
        EXPECT_EQ(after[VK_NUMLOCK], numLock & 1) << "the key is not held";
        EXPECT_TRUE(IsDown('A')) << "a key pressed after the state was read is still held";
    }

    WinKeyEvent(VK_NUMLOCK, TRUE);
    WinKeyEvent(VK_NUMLOCK, FALSE);
    EXPECT_EQ(GetKeyState(VK_NUMLOCK) & 1, 1);
    EXPECT_FALSE(SetKeyboardState(nullptr));
    WinKeyEvent('A', FALSE);
}

// The menus run on the timer thread: there the cursor, the window and the lock keys change in
// the calls' results at once, and on screen when the video thread next pumps its queue.
TEST_F(WinTest, CursorWindowAndLockKeysSetFromAnotherThreadReachSdlAtThePump)
{
    HWND hWnd = MakeWindow();
    ASSERT_NE(hWnd, nullptr);
    SDL_Window* window = WinGetSdlWindow(hWnd);
    // The cursor hidden by one hide too many, as the game keeps it.
    int count = ShowCursor(FALSE);
    while (count < -1)
        count = ShowCursor(TRUE);
    while (count > -1)
        count = ShowCursor(FALSE);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE) << "on this thread at once";
    BYTE keys[256];
    ASSERT_TRUE(GetKeyboardState(keys));
    keys[VK_NUMLOCK] = 0x81;
    ASSERT_TRUE(SetKeyboardState(keys));
    keys[VK_NUMLOCK] = 0;

    BOOL wasShown = TRUE;
    std::thread(
        [&]
        {
            count = ShowCursor(TRUE);
            wasShown = ShowWindow(hWnd, SW_SHOWNORMAL);
            SetKeyboardState(keys);
        })
        .join();
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(wasShown);
    EXPECT_EQ(GetKeyState(VK_NUMLOCK) & 1, 0) << "the table changes at once";
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    EXPECT_FALSE(SDL_GetWindowFlags(window) & SDL_WINDOW_SHOWN);
    EXPECT_TRUE(SDL_GetModState() & KMOD_NUM);

    Pump();
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
    EXPECT_TRUE(SDL_GetWindowFlags(window) & SDL_WINDOW_SHOWN);
    EXPECT_EQ(Count(Drain(), WM_ACTIVATEAPP), 1) << "shown the first time";
    EXPECT_FALSE(SDL_GetModState() & KMOD_NUM);
    EXPECT_TRUE(ShowWindow(hWnd, SW_SHOW));
    EXPECT_EQ(ShowCursor(FALSE), -1);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
}

TEST_F(WinTest, EitherSideHoldsTheGenericModifier)
{
    const int pairs[][3] = {
        {VK_LSHIFT, VK_RSHIFT, VK_SHIFT},
        {VK_LCONTROL, VK_RCONTROL, VK_CONTROL},
        {VK_LMENU, VK_RMENU, VK_MENU},
    };
    for (const auto& [left, right, generic] : pairs)
    {
        SCOPED_TRACE(generic);
        WinKeyEvent(left, TRUE);
        EXPECT_TRUE(IsDown(generic));
        WinKeyEvent(right, TRUE);
        GetAsyncKeyState(generic);
        WinKeyEvent(left, FALSE);
        // Still held by the right side, and letting one side go is no new press.
        EXPECT_EQ(GetAsyncKeyState(generic) & 0xFFFF, 0x8000);
        EXPECT_FALSE(IsDown(left));
        WinKeyEvent(right, FALSE);
        EXPECT_FALSE(IsDown(generic));
        EXPECT_FALSE(IsDown(right));
    }
}

TEST_F(WinTest, KeyEventsPostKeyMessagesWithTheGenericCode)
{
    // No window, no message: only the state changes.
    WinKeyEvent('Q', TRUE);
    WinKeyEvent('Q', FALSE);
    EXPECT_TRUE(DrainKeys().empty());

    HWND hWnd = MakeWindow();
    ASSERT_NE(hWnd, nullptr);
    WinKeyEvent(VK_RSHIFT, TRUE);
    WinKeyEvent('A', TRUE);
    WinKeyEvent('A', FALSE);
    WinKeyEvent(VK_RSHIFT, FALSE);
    WinKeyEvent(VK_LMENU, TRUE);
    WinKeyEvent('B', TRUE);
    WinKeyEvent('B', FALSE);

    const std::pair<UINT, WPARAM> expected[] = {
        {WM_KEYDOWN, VK_SHIFT},   {WM_KEYDOWN, 'A'},    {WM_KEYUP, 'A'},    {WM_KEYUP, VK_SHIFT},
        {WM_SYSKEYDOWN, VK_MENU}, {WM_SYSKEYDOWN, 'B'}, {WM_SYSKEYUP, 'B'},
    };
    std::vector<MSG> messages = DrainKeys();
    ASSERT_EQ(messages.size(), std::size(expected));
    for (size_t i = 0; i < messages.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(messages[i].hwnd, hWnd);
        EXPECT_EQ(messages[i].message, expected[i].first);
        EXPECT_EQ(messages[i].wParam, expected[i].second);
    }
    // lParam: bit 30 the previous state, bit 31 the transition.
    EXPECT_EQ(messages[1].lParam, 1);
    EXPECT_EQ(messages[2].lParam, 1 | (1L << 30) | (1L << 31));
}

// The name a network of the original system's kind would show: the first label of the host
// name in capitals, cut to 15 characters; a buffer too small fails and tells the size needed.
TEST(GetComputerNameA, FirstLabelInCapitalsCutTo15AndTheSizeNeeded)
{
    struct Case
    {
        const char* host;
        DWORD size;
        BOOL result;
        const char* name; // the buffer afterwards ("#..." untouched)
        DWORD sizeAfter;
    };
    const Case cases[] = {
        {"dezor-box", 255, TRUE, "DEZOR-BOX", 9},
        {"rally.example.org", 255, TRUE, "RALLY", 5},
        {"averyverylonghostname", 255, TRUE, "AVERYVERYLONGHO", 15},
        {"seven77", 8, TRUE, "SEVEN77", 7}, // the terminator just fits
        {"seven77", 7, FALSE, "#######", 8},
        {"seven77", 0, FALSE, "#######", 8},
        {"", 255, FALSE, "#######", 255},
        {".dot", 255, FALSE, "#######", 255},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.host) + " in " + std::to_string(c.size));
        WinSetHostNameForTests(c.host);
        char buffer[256];
        std::memset(buffer, '#', sizeof buffer);
        DWORD size = c.size;
        EXPECT_EQ(GetComputerNameA(buffer, &size), c.result);
        EXPECT_EQ(size, c.sizeAfter);
        const std::string expected = c.result ? std::string(c.name) + '\0' : std::string(c.name);
        EXPECT_EQ(std::string(buffer, expected.size()), expected);
        EXPECT_EQ(buffer[expected.size()], '#') << "nothing written past the name";
    }
    WinSetHostNameForTests("seven77");
    DWORD size = 255;
    EXPECT_FALSE(GetComputerNameA(nullptr, &size));
    EXPECT_EQ(size, 8u) << "the size a buffer needs";
    EXPECT_FALSE(GetComputerNameA(nullptr, nullptr));

    // The system's own name, read the same way.
    WinSetHostNameForTests(nullptr);
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    std::string expected;
    for (const char* p = host; *p != '\0' && *p != '.' && expected.size() < 15; ++p)
        expected += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    char buffer[255];
    size = sizeof buffer;
    EXPECT_EQ(GetComputerNameA(buffer, &size), expected.empty() ? FALSE : TRUE);
    if (!expected.empty())
    {
        EXPECT_EQ(std::string(buffer), expected);
    }
}

TEST(WinKeyNames, NamesAndNumbersGiveVirtualKeys)
{
    const std::pair<const char*, int> cases[] = {
        {"escape", VK_ESCAPE},
        {"ESCAPE", VK_ESCAPE},
        {"A", 'A'},
        {"a", 'A'},
        {"7", '7'},
        {"f10", VK_F10},
        {"F1", VK_F1},
        {"F12", VK_F12},
        {"NUMPAD4", VK_NUMPAD4},
        {"numpad0", VK_NUMPAD0},
        {"lshift", VK_LSHIFT},
        {"Oem_Minus", VK_OEM_MINUS},
        {"0x1B", 0x1B},
        {"27", 27},
        {"010", 10}, // decimal, not octal
        {"255", 255},
        {"F13", 0},
        {"F1X", 0},
        {"NUMPAD10", 0},
        {"256", 0},
        {"0x", 0},
        {"27z", 0},
        {"BOGUS", 0},
        {"", 0},
        {nullptr, 0},
    };
    for (const auto& [name, vk] : cases)
        EXPECT_EQ(WinVirtualKeyFromName(name), vk) << (name ? name : "NULL");
}

TEST(WinKeyNames, ScancodesGiveVirtualKeys)
{
    const std::pair<int, int> cases[] = {
        {SDL_SCANCODE_A, 'A'},
        {SDL_SCANCODE_Z, 'Z'},
        {SDL_SCANCODE_0, '0'},
        {SDL_SCANCODE_9, '9'},
        {SDL_SCANCODE_F1, VK_F1},
        {SDL_SCANCODE_F12, VK_F12},
        {SDL_SCANCODE_KP_0, VK_NUMPAD0},
        {SDL_SCANCODE_KP_1, VK_NUMPAD1},
        {SDL_SCANCODE_KP_9, VK_NUMPAD9},
        {SDL_SCANCODE_KP_ENTER, VK_RETURN},
        {SDL_SCANCODE_KP_PERIOD, VK_DECIMAL},
        {SDL_SCANCODE_LSHIFT, VK_LSHIFT},
        {SDL_SCANCODE_RSHIFT, VK_RSHIFT},
        {SDL_SCANCODE_LCTRL, VK_LCONTROL},
        {SDL_SCANCODE_RALT, VK_RMENU},
        {SDL_SCANCODE_F13, 0},
        {SDL_SCANCODE_UNKNOWN, 0},
    };
    for (const auto& [scancode, vk] : cases)
        EXPECT_EQ(WinVirtualKeyFromScancode(scancode), vk)
            << SDL_GetScancodeName(static_cast<SDL_Scancode>(scancode));
}

// The key VkKeyScanA names for a character is the one the keyboard's key for it sends on a US
// layout, so a character looked up is the character typed.
TEST(WinKeyNames, CharactersAreFoundOnTheKeysThatTypeThem)
{
    struct Case
    {
        char ch;
        int scancode;
        bool shift;
    };
    const Case cases[] = {
        {'.', SDL_SCANCODE_PERIOD, false},
        {',', SDL_SCANCODE_COMMA, false},
        {'\'', SDL_SCANCODE_APOSTROPHE, false},
        {':', SDL_SCANCODE_SEMICOLON, true},
        {'?', SDL_SCANCODE_SLASH, true},
        {'!', SDL_SCANCODE_1, true},
        {'(', SDL_SCANCODE_9, true},
        {')', SDL_SCANCODE_0, true},
        {'-', SDL_SCANCODE_MINUS, false},
        {'a', SDL_SCANCODE_A, false},
        {'7', SDL_SCANCODE_7, false},
        {' ', SDL_SCANCODE_SPACE, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(1, c.ch));
        const SHORT scan = VkKeyScanA(c.ch);
        EXPECT_EQ(scan & 0xFF, WinVirtualKeyFromScancode(c.scancode));
        EXPECT_EQ((scan >> 8) & 0xFF, c.shift ? 1 : 0);
    }

    // Every printable character has a key, and that key can be pressed.
    for (int ch = 32; ch < 127; ++ch)
    {
        const SHORT scan = VkKeyScanA(static_cast<CHAR>(ch));
        ASSERT_NE(scan, -1) << static_cast<char>(ch);
        bool pressable = false;
        for (int code = 0; code < SDL_NUM_SCANCODES && !pressable; ++code)
            pressable = WinVirtualKeyFromScancode(code) == (scan & 0xFF);
        EXPECT_TRUE(pressable) << static_cast<char>(ch);
    }
}

// --- Input script --------------------------------------------------------------------------

TEST_F(WinTest, ScriptPlaysEventsOnceTheirTimeHasCome)
{
    ASSERT_TRUE(WinInputScriptLoadText("# warm-up\n\n0 down A\n60000 down B\n"));
    HWND hWnd = MakeWindow();
    ASSERT_NE(hWnd, nullptr);
    // The clock starts when the window is shown.
    Pump();
    EXPECT_FALSE(IsDown('A'));
    EXPECT_TRUE(DrainKeys().empty());

    ShowWindow(hWnd, SW_SHOWNORMAL);
    Pump();
    EXPECT_TRUE(IsDown('A'));
    EXPECT_FALSE(IsDown('B'));
    std::vector<MSG> keys = DrainKeys();
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].message, static_cast<UINT>(WM_KEYDOWN));
    EXPECT_EQ(keys[0].wParam, static_cast<WPARAM>('A'));
}

TEST_F(WinTest, ScriptTapIsDownThenUp)
{
    ASSERT_TRUE(WinInputScriptLoadText("0 tap SPACE\n"));
    HWND hWnd = MakeWindow();
    ASSERT_NE(hWnd, nullptr);
    ShowWindow(hWnd, SW_SHOWNORMAL);

    // The key-up is due shortly after the key-down. The deadline is only there so that a
    // lost key-up fails the test instead of hanging it.
    std::vector<MSG> keys;
    DWORD deadline = timeGetTime() + 10000;
    while (keys.size() < 2 && static_cast<int32_t>(deadline - timeGetTime()) > 0)
    {
        for (const MSG& m : DrainKeys())
            keys.push_back(m);
        Sleep(5);
    }
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].message, static_cast<UINT>(WM_KEYDOWN));
    EXPECT_EQ(keys[0].wParam, static_cast<WPARAM>(VK_SPACE));
    EXPECT_EQ(keys[1].message, static_cast<UINT>(WM_KEYUP));
    EXPECT_EQ(keys[1].wParam, static_cast<WPARAM>(VK_SPACE));
    EXPECT_FALSE(IsDown(VK_SPACE));
    EXPECT_TRUE(WinInputScriptEnded());
}

struct BadLine
{
    const char* script;
    const char* report; // expected on stderr
    int skipped;        // the key of the bad line, which must stay up
};

void PrintTo(const BadLine& c, std::ostream* os)
{
    *os << '"' << c.script << '"';
}

class WinScriptBadLineTest : public WinTest, public ::testing::WithParamInterface<BadLine>
{
};

TEST_P(WinScriptBadLineTest, IsReportedAndSkipped)
{
    const BadLine& c = GetParam();
    testing::internal::CaptureStderr();
    BOOL loaded = WinInputScriptLoadText(c.script);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(loaded);
    EXPECT_NE(err.find(c.report), std::string::npos) << err;

    HWND hWnd = MakeWindow();
    ASSERT_NE(hWnd, nullptr);
    ShowWindow(hWnd, SW_SHOWNORMAL);
    Pump();
    // The good line around it still plays.
    EXPECT_TRUE(IsDown('A'));
    EXPECT_FALSE(IsDown(c.skipped));
}

INSTANTIATE_TEST_SUITE_P(
    Lines, WinScriptBadLineTest,
    ::testing::Values(BadLine{"0 down BOGUS\n0 down A\n", "line 1: unknown key", 0},
                      BadLine{"0 down A\n0 jump B\n", "line 2: unknown event", 'B'},
                      BadLine{"0 down A\nsoon down B\n", "line 2: the time is not", 'B'},
                      BadLine{"0 down A\n5x down B\n", "line 2: the time is not", 'B'},
                      BadLine{"0 down A\n-5 down B\n", "line 2: the time is not", 'B'},
                      BadLine{"0 down A\n60000 down C\n0 down B\n", "line 3: the time goes back",
                              'B'},
                      BadLine{"0 down A\n0 from\n", "line 2: a section needs", 0},
                      BadLine{"0 down A\n0 focus found\n", "line 2: the focus can only be lost", 0},
                      BadLine{"0 down A\n0 shot\n", "line 2: a shot needs a name", 0},
                      BadLine{"0 down A\n0 shot ../table\n", "line 2: a shot needs a name", 0},
                      BadLine{"0 down A\n0 shot table.png\n", "line 2: a shot needs a name", 0},
                      BadLine{"0 down A\n0 shot abcdefghijabcdefghijabcdefghijabcdefghijk\n",
                              "line 2: a shot needs a name", 0},
                      BadLine{"0 down A\n0 shot table later\n", "line 2: a shot can only hold", 0},
                      BadLine{"0 down A\n0 snap table\n", "line 2: unknown event", 0},
                      BadLine{"0 down A\n0 hold-until\n", "line 2: a hold needs the file", 0},
                      BadLine{"0 down A\n0 hold-until a b\n", "line 2: a hold needs the file", 0}));

// `focus lost` takes the focus away and gives it back, as another window taking it would: the
// program is told it is inactive, then active again, at the line's tick; a key after it plays in
// its turn.
TEST_F(WinTest, ScriptFocusLostPostsTheActivationOffAndOnAtItsTick)
{
    ASSERT_TRUE(WinInputScriptLoadText("tick 0 from go\ntick 1 focus lost\ntick 1 down A\n"));
    ShowScriptWindow();
    Drain();
    WinInputScriptTick();
    WinInputScriptMark("go");
    WinInputScriptTick();
    Pump();
    EXPECT_TRUE(Drain(nullptr, WM_ACTIVATEAPP, WM_ACTIVATEAPP).empty()) << "not before its tick";
    WinInputScriptTick();
    Pump();
    const std::vector<MSG> messages = Drain(nullptr, WM_ACTIVATEAPP, WM_ACTIVATEAPP);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].wParam, static_cast<WPARAM>(FALSE));
    EXPECT_EQ(messages[1].wParam, static_cast<WPARAM>(TRUE));
    EXPECT_TRUE(IsDown('A'));
    EXPECT_TRUE(WinInputScriptEnded());
}

// A section waits for the game's moment, then counts from it; what follows a waiting section
// waits with it, and a moment nothing waits for, or reported again, changes nothing.
TEST_F(WinTest, ScriptSectionCountsFromTheMomentTheGameReports)
{
    ASSERT_TRUE(WinInputScriptLoadText("0 down A\n0 from go\n0 down B\n60000 down C\n"
                                       "0 from other\n0 down D\n"));
    HWND hWnd = MakeWindow();
    ASSERT_NE(hWnd, nullptr);
    ShowWindow(hWnd, SW_SHOWNORMAL);
    WinInputScriptMark("unknown");
    Pump();
    EXPECT_TRUE(IsDown('A'));
    EXPECT_FALSE(IsDown('B'));

    WinInputScriptMark("go");
    Pump();
    EXPECT_TRUE(IsDown('B'));
    EXPECT_FALSE(IsDown('C'));
    // "other" counts from its own report, but its events queue behind C's.
    WinInputScriptMark("other");
    WinInputScriptMark("go");
    Pump();
    EXPECT_FALSE(IsDown('C'));
    EXPECT_FALSE(IsDown('D'));
    EXPECT_FALSE(WinInputScriptEnded());
}

// A section's time offsets its clock; the end counts in the section it stands in.
TEST_F(WinTest, ScriptSectionOffsetAndEndCountInTheSection)
{
    struct Case
    {
        const char* script;
        bool down; // B, once "go" is reported
        bool ended;
    };
    const Case cases[] = {
        {"0 from go\n0 down B\n", true, true},
        {"60000 from go\n0 down B\n", false, false},
        {"0 from go\n0 down B\n60000 end\n", true, false},
        {"0 down B\n0 from go\n60000 end\n", true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.script);
        WinKeysReset();
        ASSERT_TRUE(WinInputScriptLoadText(c.script));
        HWND hWnd = MakeWindow();
        ASSERT_NE(hWnd, nullptr);
        ShowWindow(hWnd, SW_SHOWNORMAL);
        Pump();
        EXPECT_FALSE(WinInputScriptEnded()) << "nothing has been reported yet";
        WinInputScriptMark("go");
        Pump();
        EXPECT_EQ(IsDown('B'), c.down);
        EXPECT_EQ(WinInputScriptEnded(), c.ended ? TRUE : FALSE);
        DestroyWindow(hWnd);
        UnregisterClassA(kClass, nullptr);
        classes_.clear();
        WinInputScriptClear();
    }
}

TEST_F(WinTest, ScriptEndsWhenItsLastEventOrEndIsDue)
{
    struct Case
    {
        const char* script;
        bool ended;
    };
    const Case cases[] = {
        {"0 down A\n0 up A\n", true},
        {"0 down A\n60000 end\n", false},
        {"0 down A\n60000 down B\n", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.script);
        ASSERT_TRUE(WinInputScriptLoadText(c.script));
        EXPECT_TRUE(WinInputScriptActive());
        HWND hWnd = MakeWindow();
        ASSERT_NE(hWnd, nullptr);
        Pump();
        EXPECT_FALSE(WinInputScriptEnded());

        ShowWindow(hWnd, SW_SHOWNORMAL);
        Pump();
        EXPECT_EQ(WinInputScriptEnded(), c.ended ? TRUE : FALSE);

        DestroyWindow(hWnd);
        UnregisterClassA(kClass, nullptr);
        classes_.clear();
        WinInputScriptClear();
        EXPECT_FALSE(WinInputScriptActive());
    }
}

// --- Input script: sections timed in ticks ------------------------------------------------

// The keys each of a run of ticks found held, as the game's controller read sees them: one
// string a tick, with the letters of `watched` that were down.
std::vector<std::string> HeldAtTicks(int nTicks, const std::string& watched,
                                     void (*between)(int nTick) = nullptr)
{
    std::vector<std::string> held;
    for (int t = 0; t < nTicks; ++t)
    {
        if (between != nullptr)
            between(t);
        WinInputScriptTick();
        std::string now;
        for (char c : watched)
            if (IsDown(c))
                now += c;
        held.push_back(now);
    }
    return held;
}

// Each case: the script, then what ticks 0.. after "go" find held (A and B watched), and whether
// the script has ended after them. The tick that reports "go" itself reads nothing of the
// section.
TEST_F(WinTest, ScriptTicksPlayEachEventAtItsTick)
{
    struct Case
    {
        const char* script;
        std::vector<std::string> held;
        bool ended;
    };
    const Case cases[] = {
        {"tick 0 from go\ntick 0 down A\ntick 2 up A\n", {"A", "A", "", ""}, true},
        {"0 from go\ntick 1 down A\ntick 1 down B\ntick 3 up B\n", {"", "AB", "AB", "A"}, true},
        {"0 from go ticks\n2 tap A\n", {"", "", "A", ""}, true},
        {"tick 2 from go\ntick 0 down A\n", {"", "", "A", "A"}, true},
        {"tick 0 from go\ntick 1 down A\ntick 3 end\n", {"", "A", "A", "A"}, true},
        {"tick 0 from go\ntick 1 down A\ntick 5 end\n", {"", "A", "A", "A"}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.script);
        WinKeysReset();
        ASSERT_TRUE(WinInputScriptLoadText(c.script));
        ShowScriptWindow();
        Pump();
        // The tick on which the lights go out reports the moment after its own read.
        WinInputScriptTick();
        WinInputScriptMark("go");
        Pump();
        EXPECT_EQ(HeldAtTicks(static_cast<int>(c.held.size()), "AB"), c.held);
        EXPECT_EQ(WinInputScriptEnded(), c.ended ? TRUE : FALSE);
    }
}

// A tick-timed line in the wrong place is reported and skipped; the lines around it still play.
TEST_F(WinTest, ScriptTickLinesOutOfPlaceAreReportedAndSkipped)
{
    struct Case
    {
        const char* script;
        const char* report;
    };
    const Case cases[] = {
        {"tick 0 down B\n0 from go\ntick 0 down A\n", "line 1: ticks count only in a section"},
        {"0 from go\ntick 0 down A\n100 down B\n", "line 3: this section counts ticks"},
        {"0 from go\n0 down A\ntick 1 down B\n", "line 3: this section counts milliseconds"},
        {"0 from go\ntick 3 down A\ntick 2 down B\n", "line 3: the time goes backwards"},
        {"0 from go\ntick 0 down A\ntick x down B\n", "line 3: the time is not a number of ticks"},
        {"0 from go\ntick 0 down A\ntick -1 down B\n", "line 3: the time is not a number of ticks"},
        {"0 from go\ntick 0 down A\ntick 1 jump B\n", "line 3: unknown event"},
        {"0 from go weeks\n0 from go\ntick 0 down A\n", "line 1: a section counts milliseconds"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.script);
        WinKeysReset();
        testing::internal::CaptureStderr();
        EXPECT_TRUE(WinInputScriptLoadText(c.script));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.report), std::string::npos) << err;
        ShowScriptWindow();
        Pump();
        WinInputScriptMark("go");
        HeldAtTicks(4, "AB");
        Pump();
        EXPECT_TRUE(IsDown('A'));
        EXPECT_FALSE(IsDown('B'));
    }
}

// The ticks are held back (a slow or busy machine: here the clock jumps half a second while the
// message loop pumps on): every key still arrives at its own tick, none early on the clock's
// account and none late.
TEST_F(WinTest, ScriptTicksHeldBackStillGetEachKeyAtItsTick)
{
    TimeFakeClock(TRUE);
    ASSERT_TRUE(WinInputScriptLoadText("tick 0 from go\ntick 0 down A\ntick 3 up A\n"
                                       "tick 4 down B\ntick 5 up B\ntick 7 end\n"));
    HWND hWnd = MakeWindow();
    ASSERT_NE(hWnd, nullptr);
    ShowWindow(hWnd, SW_SHOWNORMAL);
    Pump();
    WinInputScriptTick();
    WinInputScriptMark("go");
    const auto between = [](int nTick)
    {
        // 40 ms a tick, but 500 ms before tick 3, with the message loop pumping throughout.
        for (int i = 0; i < (nTick == 3 ? 50 : 4); ++i)
        {
            TimeFakeSetNs(TimeNowNs() + 10000000u);
            Pump();
        }
    };
    EXPECT_EQ(HeldAtTicks(8, "AB", between),
              (std::vector<std::string>{"A", "A", "A", "", "B", "", "", ""}));
    EXPECT_TRUE(WinInputScriptEnded());
    TimeFakeClock(FALSE);
}

// Sections take the game's reports in their order: a moment reported before the sections ahead
// of it have had theirs does not start a later section that waits for it.
TEST_F(WinTest, ScriptSectionsTakeTheirMomentsInOrder)
{
    ASSERT_TRUE(WinInputScriptLoadText("tick 0 from go\ntick 0 down A\n0 from back\n0 down B\n"
                                       "tick 0 from go\ntick 0 up A\n"));
    HWND hWnd = MakeWindow();
    ASSERT_NE(hWnd, nullptr);
    ShowWindow(hWnd, SW_SHOWNORMAL);
    WinInputScriptMark("back");
    WinInputScriptMark("go");
    Pump();
    WinInputScriptTick();
    EXPECT_TRUE(IsDown('A'));
    EXPECT_FALSE(IsDown('B')) << "\"back\" came before \"go\" was taken";
    WinInputScriptMark("go");
    WinInputScriptTick();
    EXPECT_TRUE(IsDown('A')) << "the second \"go\" section waits behind \"back\"";
    WinInputScriptMark("back");
    Pump();
    EXPECT_TRUE(IsDown('B'));
    WinInputScriptMark("go");
    WinInputScriptTick();
    EXPECT_FALSE(IsDown('A'));
    EXPECT_TRUE(WinInputScriptEnded());
}

// --- Input script: shots ------------------------------------------------------------------

// A shot due goes to the second frame presented after it (WinInputScriptTakeShot): the first
// may have been drawn before the shot was played on the tick thread. The script's clock stands
// still until the shot's frame, so a frame that lags behind the ticks still shows the screen
// before the events after it, which keep their spacing.
// Each case: the script, whether the frames are captured, after which ticks following "go" a
// frame is presented ('F'), then what each tick finds held (A watched) with the shot its frame
// took ("@name"), and whether the script has ended after them.
TEST_F(WinTest, ScriptShotGoesToAFrameDrawnAfterItAndHoldsTheEventsAfterIt)
{
    const std::string longest(40, 'x');
    struct Case
    {
        std::string script;
        bool capture;
        std::string frames;
        std::vector<std::string> held;
        bool ended;
    };
    const Case cases[] = {
        // A frame after every tick: the frame presented with the shot's tick is let pass, the
        // next is the shot, and the key due with the shot comes a tick after that.
        {"tick 0 from go\ntick 1 shot table-before\ntick 1 down A\n",
         true,
         "FFFFF",
         {"", "", "@table-before", "A", "A"},
         true},
        // The frames lag behind the ticks: the tap waits for the shot's frame, and still holds
        // its key for a tick.
        {"0 from go ticks\n1 shot s_1\n2 tap A\n",
         true,
         "...F..F...",
         {"", "", "", "", "", "", "@s_1", "A", "", ""},
         true},
        // Two shots due at once go to two frames drawn after them.
        {"0 from go ticks\n1 shot one\n1 shot two\n2 down A\n",
         true,
         "FFFFFF",
         {"", "", "@one", "", "@two", "A"},
         true},
        // In the first section's milliseconds, with the longest name.
        {"0 shot " + longest + "\n0 down A\n", true, "FFF", {"", "@" + longest, "A"}, true},
        // A script that ends with a shot ends with its frame.
        {"0 from go ticks\n1 shot last\n", true, "...FF", {"", "", "", "", "@last"}, true},
        {"0 from go ticks\n1 shot last\n", true, "...F", {"", "", "", ""}, false},
        // Without a capture, a shot is nothing.
        {"0 from go ticks\n1 shot one\n2 down A\n", false, "FFFF", {"", "", "A", "A"}, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.script);
        SavedVariable capture("DEZOR_CAPTURE");
        StartScriptAtGo(c.script, c.capture);
        if (HasFatalFailure())
            return;
        std::vector<std::string> held;
        for (size_t t = 0; t < c.held.size(); ++t)
        {
            WinInputScriptTick();
            held.push_back(IsDown('A') ? "A" : "");
            std::string name;
            if (t < c.frames.size() && c.frames[t] == 'F' && WinInputScriptTakeShot(&name))
                held.back() += "@" + name;
        }
        EXPECT_EQ(held, c.held);
        EXPECT_EQ(WinInputScriptEnded(), c.ended ? TRUE : FALSE);
        WinInputScriptClear();
    }
}

// A shot written with `hold` holds the game's ticks as well until its frame is presented
// (WinInputScriptHoldsTicks), so that frame shows the game as the shot's own tick left it; the
// events after it then come as many ticks after the shot as written. Here the game runs a tick
// at each step unless held, and a frame is presented at each 'F'; each step shows 'H' while the
// ticks are held and 'A' while A is down.
TEST_F(WinTest, ScriptShotWithHoldHoldsTheTicksUntilItsFrame)
{
    struct Case
    {
        std::string script;
        bool capture;
        std::string frames;
        std::vector<std::string> steps;
    };
    const Case cases[] = {
        // Held from the shot's tick through the frame let pass to the shot's own frame; A comes
        // with the first tick after it, the shot's tick and one.
        {"0 from go ticks\n1 shot s hold\n2 down A\n",
         true,
         "...F..F...",
         {"", "H", "H", "H", "H", "H", "", "A", "A", "A"}},
        // Without `hold` the ticks run on beside the pending shot.
        {"0 from go ticks\n1 shot s\n2 down A\n",
         true,
         "...F..F...",
         {"", "", "", "", "", "", "", "A", "A", "A"}},
        // Without a capture, a held shot is nothing either.
        {"0 from go ticks\n1 shot s hold\n2 down A\n",
         false,
         "...F..F...",
         {"", "", "A", "A", "A", "A", "A", "A", "A", "A"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.script);
        SavedVariable capture("DEZOR_CAPTURE");
        StartScriptAtGo(c.script, c.capture);
        if (HasFatalFailure())
            return;
        std::vector<std::string> steps;
        for (size_t t = 0; t < c.steps.size(); ++t)
        {
            if (!WinInputScriptHoldsTicks())
                WinInputScriptTick();
            std::string name;
            if (c.frames[t] == 'F')
                WinInputScriptTakeShot(&name);
            steps.push_back(std::string(WinInputScriptHoldsTicks() ? "H" : "") +
                            (IsDown('A') ? "A" : ""));
        }
        EXPECT_EQ(steps, c.steps);
        EXPECT_TRUE(WinInputScriptEnded());
        WinInputScriptClear();
    }
}

// `hold-until PATH` holds the script from its time until the file exists: in a race the game
// runs no tick meanwhile (WinInputScriptHoldsTicks), so it stands at the hold's own tick however
// long the file takes; where the ticks run on regardless (the menus), only the script waits. The
// events after the hold then come as many ticks after it as written, and the script has not
// ended while it waits. Each step runs a tick (unless the game heeds the hold and it holds),
// after the file is made at an 'M'; it shows 'H' while the ticks are held and 'A' while A is
// down.
TEST_F(WinTest, ScriptHoldUntilHoldsTheTicksUntilItsFileExists)
{
    struct Case
    {
        std::string script; // "FILE" stands for the file's path
        bool heeded;        // the game runs no tick while held, as a race does
        std::string made;
        std::vector<std::string> steps;
        bool ended;
    };
    const Case cases[] = {
        // Held from the hold's tick, for as long as the file is missing; A comes with the first
        // tick after it is made, the hold's tick and one.
        {"0 from go ticks\n1 hold-until FILE\n2 down A\n",
         true,
         ".....M...",
         {"", "H", "H", "H", "H", "A", "A", "A", "A"},
         true},
        // A file already there holds nothing.
        {"0 from go ticks\n1 hold-until FILE\n2 down A\n", true, "M...", {"", "", "A", "A"}, true},
        // The ticks run on beside the hold: the script still waits for the file, and A keeps its
        // tick after the hold.
        {"0 from go ticks\n1 hold-until FILE\n2 down A\n",
         false,
         "....M...",
         {"", "H", "H", "H", "", "A", "A", "A"},
         true},
        // A script whose last line is a hold ends only with the file.
        {"0 from go ticks\n1 down A\n2 hold-until FILE\n",
         true,
         "......",
         {"", "A", "AH", "AH", "AH", "AH"},
         false},
        {"0 from go ticks\n1 down A\n2 hold-until FILE\n",
         true,
         "....M.",
         {"", "A", "AH", "AH", "A", "A"},
         true},
        // In the first section's milliseconds: the key after the hold waits for the file, then
        // keeps its distance from the hold.
        {"0 hold-until FILE\n0 down A\n", true, "..M", {"H", "H", "A"}, true},
    };
    int nCase = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.script);
        const std::string path = env.Path("hold-" + std::to_string(++nCase));
        std::string script = c.script;
        script.replace(script.find("FILE"), 4, path);
        StartScriptAtGo(script, false);
        if (HasFatalFailure())
            return;
        std::vector<std::string> steps;
        for (size_t t = 0; t < c.steps.size(); ++t)
        {
            if (c.made[t] == 'M')
                WriteWholeFile(path, "");
            if (!c.heeded || !WinInputScriptHoldsTicks())
                WinInputScriptTick();
            Pump();
            steps.push_back(std::string(IsDown('A') ? "A" : "") +
                            (WinInputScriptHoldsTicks() ? "H" : ""));
        }
        EXPECT_EQ(steps, c.steps);
        EXPECT_EQ(WinInputScriptEnded(), c.ended ? TRUE : FALSE);
        WinInputScriptClear();
    }
}

TEST_F(WinTest, ScriptComesFromTheFileDezorInputNames)
{
    const std::string path = env.Path("input.txt");
    WriteWholeFile(path, "0 down A\n60000 end\n");
    setenv("DEZOR_INPUT", path.c_str(), 1);
    WinInputScriptLoadFromEnvironment();
    unsetenv("DEZOR_INPUT");
    EXPECT_TRUE(WinInputScriptActive());

    HWND hWnd = MakeWindow();
    ASSERT_NE(hWnd, nullptr);
    ShowWindow(hWnd, SW_SHOWNORMAL);
    Pump();
    EXPECT_TRUE(IsDown('A'));
    EXPECT_FALSE(WinInputScriptEnded());
}

TEST_F(WinTest, UnreadableScriptCountsAsEndedOnceStarted)
{
    setenv("DEZOR_INPUT", env.Path("missing.txt").c_str(), 1);
    testing::internal::CaptureStderr();
    WinInputScriptLoadFromEnvironment();
    std::string err = testing::internal::GetCapturedStderr();
    unsetenv("DEZOR_INPUT");
    EXPECT_NE(err.find("missing.txt"), std::string::npos) << err;
    EXPECT_TRUE(WinInputScriptActive());
    EXPECT_FALSE(WinInputScriptEnded());

    HWND hWnd = MakeWindow();
    ASSERT_NE(hWnd, nullptr);
    ShowWindow(hWnd, SW_SHOWNORMAL);
    EXPECT_TRUE(WinInputScriptEnded());
}

// --- Cursor --------------------------------------------------------------------------------

// The suite runs with DEZOR_DEBUG=1, the debugger's stand-in: the text reaches standard error
// as it is, with nothing added. (Without it a run's standard error stays empty: see
// dezor_run_test.)
TEST_F(WinTest, DebuggerOutputReachesStandardErrorUnderDezorDebug)
{
    ASSERT_STREQ(std::getenv("DEZOR_DEBUG"), "1");
    testing::internal::CaptureStderr();
    OutputDebugStringA("first line\nno newline");
    OutputDebugStringA(nullptr);
    OutputDebugStringA("");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "first line\nno newline");
}

TEST_F(WinTest, ShowCursorCountsShowsAndHides)
{
    int hidden = ShowCursor(FALSE);
    EXPECT_EQ(ShowCursor(TRUE), hidden + 1);
    EXPECT_EQ(ShowCursor(TRUE), hidden + 2);
    EXPECT_EQ(ShowCursor(FALSE), hidden + 1);
}

} // namespace
