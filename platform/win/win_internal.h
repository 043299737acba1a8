// What the parts of platform/win share among themselves.
#pragma once

#include "platform/win/win.h"

union SDL_Event;

// Queue.
void WinQueuePost(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
void WinQueueRemoveWindow(HWND hWnd);

// The one window (NULL when none) and its procedure.
HWND WinCurrentWindow(void);
LRESULT WinCallWindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
BOOL WinVideoStarted(void);
// Whether the calling thread may call SDL's video (the one that started it; any thread before
// it is started).
BOOL WinOnVideoThread(void);
// Carries out what other threads asked of the cursor, the window and the lock keys since the
// last call; the queue's pump calls it (on the video thread).
void WinApplyDeferredCalls(void);

// X errors (x11_errors.cpp): watched once the X11 video driver runs; the loss of the window
// they report is a quit.
void WinWatchX11Errors(void);
// The game's window, made on the X11 driver: the errors that concern it are its loss.
void WinX11WindowCreated(SDL_Window* pWindow);
BOOL WinWindowLost(void);

// Activation as last posted to the queue, so that focus events post only changes.
void WinPostActivation(BOOL active);

// Keys: records a key going down or up and posts its message to the window.
void WinKeyEvent(int vKey, BOOL down);
// The virtual key of an SDL scancode, 0 for keys the game has no code for.
int WinVirtualKeyFromScancode(int scancode);
void WinKeysReset(void);
// Hands the lock keys' state set through SetKeyboardState to SDL (video thread only).
void WinKeysApplyDeferred(void);

// Input script: starts its clock (when the window is first shown) and plays what is due.
void WinInputScriptStart(void);
