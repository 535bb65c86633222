#include "windows/MainDlg.h"

#include "platform/win/MessageBox.h"
#include "utility/MainThreadDispatcher.h"
#include "utility/MainWindowRef.h"

#include <atomic>
#include <mutex>

namespace
{
std::atomic<CMainDlg*> g_instance{nullptr};
std::mutex g_instanceLock;
} // namespace

CMainDlg* CMainDlg::GetInstance()
{
    if (CMainDlg* dlg = g_instance.load())
        return dlg;
    std::lock_guard<std::mutex> guard(g_instanceLock);
    if (CMainDlg* dlg = g_instance.load())
        return dlg;
    auto* dlg = new CMainDlg;
    dlg->Create();
    // The host must be known before start-up sends WM_INITDIALOG, which delivers queued tasks.
    CMainThreadDispatcher::GetInstance().SetHostWnd(dlg->m_hWnd);
    MainWindowRef::Set(dlg->m_hWnd);
    g_instance.store(dlg);
    return dlg;
}

void CMainDlg::ReleaseInstance()
{
    CMainDlg* dlg = nullptr;
    {
        std::lock_guard<std::mutex> guard(g_instanceLock);
        dlg = g_instance.exchange(nullptr);
    }
    if (!dlg)
        return;
    dlg->DestroyWindow();
    delete dlg;
}

BOOL CMainDlg::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                    DWORD dwMsgMapID)
{
    if (SDlgBaseWnd::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID))
        return TRUE;
    switch (uMsg)
    {
    case UM_AUDIO_INIT_FAILED:
        OnAudioInitFailed();
        lResult = 0;
        return TRUE;
    case WM_NCDESTROY:
        if (MainWindowRef::Get() == hWnd)
            MainWindowRef::Set(nullptr);
        return FALSE;
    default:
        return FALSE;
    }
}

void CMainDlg::OnAudioInitFailed()
{
    // The box may run a loop of its own; more failure notices meanwhile add no second box.
    if (m_audioBoxOpen)
        return;
    m_audioBoxOpen = true;
    MessageBoxW(m_hWnd, L"音频环境初始化失败,请检测音频输出设备是否正常工作", L"异常", MB_OK);
    m_audioBoxOpen = false;
}
