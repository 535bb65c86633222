#pragma once
// The kit application: one message loop per UI thread (all on the one pump of SMessageLoop), the
// object factory, the look context (resources, translators, render factory) and the tooltip
// factory the hosts ask. One exists at a time.
#include "platform/soui/core/IRealWndHandler.h"
#include "platform/soui/core/IToolTip.h"
#include "platform/soui/core/SMessageLoop.h"
#include "platform/soui/core/SObjectFactory.h"
#include "platform/soui/res/ITranslatorMgr.h"
#include "platform/soui/res/SUiContext.h"

#include <map>
#include <memory>
#include <mutex>

namespace SOUI
{
class SApplication
{
public:
    explicit SApplication(IRenderFactory* renderFactory = nullptr, HINSTANCE instance = nullptr,
                          const wchar_t* hostClassName = L"SOUIHOST");
    ~SApplication();
    SApplication(const SApplication&) = delete;
    SApplication& operator=(const SApplication&) = delete;

    // The living application, or null.
    static SApplication* getSingletonPtr();

    // The loop of a thread (the calling one for 0), made on the first request.
    SMessageLoop* GetMsgLoop(DWORD threadId = 0);
    // Runs the calling thread's loop until WM_QUIT; -1 when the main window is not a window.
    int Run(HWND mainWnd);

    SObjectFactory& GetObjectFactory() { return SObjectFactory::Get(); }
    SUiContext& GetUiContext() { return SUiContext::Get(); }
    SResProviderMgr& GetResProviderMgr() { return SUiContext::Get().Providers(); }
    STranslatorMgr& GetTranslator() { return SUiContext::Get().Translators(); }

    void SetToolTipFactory(IToolTipFactory* factory) { m_tipFactory = factory; }
    IToolTipFactory* GetToolTipFactory() const { return m_tipFactory; }
    // The maker of the "realwnd" controls' native windows (the application takes a reference).
    void SetRealWndHandler(IRealWndHandler* handler) { m_realWndHandler = handler; }
    IRealWndHandler* GetRealWndHandler() const { return m_realWndHandler; }

    // The translator manager the program installed (from its translator component), or null.
    void SetTranslator(ITranslatorMgr* mgr) { m_translatorMgr = mgr; }
    ITranslatorMgr* GetTranslatorMgr() const { return m_translatorMgr; }

    HINSTANCE GetInstance() const { return m_instance; }
    const SStringW& GetHostClassName() const { return m_hostClassName; }

private:
    HINSTANCE m_instance;
    SStringW m_hostClassName;
    CAutoRefPtr<IToolTipFactory> m_tipFactory;
    CAutoRefPtr<ITranslatorMgr> m_translatorMgr;
    CAutoRefPtr<IRealWndHandler> m_realWndHandler;
    std::mutex m_lock;
    std::map<DWORD, std::unique_ptr<SMessageLoop>> m_loops;
};
} // namespace SOUI
