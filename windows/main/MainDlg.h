#pragma once
// The program's main window. For now a small stand-in: it exists once, hosts the UI-thread task
// queue and tells the user when the audio output failed; the pages and parts come later.
#include "ui/dialogs/SDlgBaseWnd.h"

class CMainDlg : public SOUI::SDlgBaseWnd
{
public:
    // Creates the object and its window on the first call (on the UI thread, at start-up) and makes
    // the window the host of the UI-thread task queue; later calls return the same object.
    static CMainDlg* GetInstance();
    // Destroys the window and the object; the program does this after its message loop returned.
    static void ReleaseInstance();

    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID = 0) override;

    void OnAudioInitFailed();

private:
    CMainDlg() = default;
    ~CMainDlg() override = default;

    bool m_audioBoxOpen = false;
};
