#pragma once
// Builds the UI kit application from the program's own resources in its fixed order, and
// releases it in reverse. The temporary folder is not emptied here: that waits for the
// single-instance check, so a second start never deletes the running instance's files.
#include "platform/soui/core/SApplication.h"
#include "platform/soui/render/IRenderFactory.h"
#include "ui/ComponentLoader.h"
#include "ui/startup/GlobalUiDefSet.h"
#include "ui/wke/CWkeEngine.h"

#include <memory>
#include <string>

class CUiStartup
{
public:
    static constexpr const wchar_t* kHostClassName = L"MainClsVNPhoneMirrorOvs";

    CUiStartup() = default;
    ~CUiStartup() { Shutdown(); }
    CUiStartup(const CUiStartup&) = delete;
    CUiStartup& operator=(const CUiStartup&) = delete;

    // The start-up steps. False, with Error() saying which, when the render factory, the picture
    // decoder or the translator cannot be had: without them no window can be drawn or read.
    // decoderName: the decoder library without ".dll" (null: the default one). realWndHandler:
    // the application's maker of real windows, which the application takes a reference to.
    bool Start(HINSTANCE instance, const wchar_t* decoderName = nullptr,
               SOUI::IRealWndHandler* realWndHandler = nullptr);
    // Everything Start made, in reverse; safe to call twice and after a failed Start.
    void Shutdown();

    const std::wstring& Error() const { return m_error; }
    SOUI::SApplication* App() const { return m_app.get(); }
    CComponentLoader* Loader() const { return m_loader.get(); }
    CWkeEngine* WebEngine() const { return m_webEngine.get(); }
    const CGlobalUiDefSet& UiDefs() const { return m_uiDefs; }
    bool LanguagePacksLoaded() const { return m_langLoaded; }

private:
    bool Fail(const std::wstring& component, const std::wstring& library);

    std::unique_ptr<CComponentLoader> m_loader;
    SOUI::CAutoRefPtr<SOUI::IRenderFactory> m_render;
    SOUI::CAutoRefPtr<SOUI::IImgDecoderFactory> m_decoder;
    SOUI::CAutoRefPtr<SOUI::IToolTipFactory> m_tipFactory;
    std::unique_ptr<SOUI::SApplication> m_app;
    std::unique_ptr<CWkeEngine> m_webEngine; // stopped after the application is gone
    SOUI::CAutoRefPtr<SOUI::IResProvider> m_mainProvider;
    SOUI::CAutoRefPtr<SOUI::ITranslatorMgr> m_translator;
    CGlobalUiDefSet m_uiDefs;
    bool m_langLoaded = false;
    std::wstring m_error;
};
