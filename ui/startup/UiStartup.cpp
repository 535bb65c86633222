/*
 * Builds the UI kit in dependency order and takes it down again. Start obtains the render factory,
 * picture decoder and translator from the component loader, creates the application between them,
 * registers the program's classes and loads resources, language packs and global definitions.
 * Start stops at the first of the three components that is missing and leaves the reason in
 * m_error. Shutdown releases the objects before the loader they came from.
 */
#include "ui/startup/UiStartup.h"

#include "ui/dialogs/TipMessageBox.h"
#include "ui/dialogs/ToolTipFactory.h"

#include "platform/win/DebugOutput.h"
#include "ui/CtrlNames.h"
#include "ui/startup/LanguagePacks.h"
#include "ui/startup/ProgramClasses.h"

#include <string>
#include <unistd.h>

namespace
{
using namespace SOUI;

// Makes the program's own folder the current one. For /opt/app/main the part up to and including
// the last slash, /opt/app/, is entered; when the link cannot be read the folder stays as it was.
void ToProgramFolder()
{
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0)
        return;
    // readlink writes no terminating zero, so the string is built from the returned length.
    std::string path(buf, static_cast<size_t>(n));
    if (::chdir(path.substr(0, path.rfind('/') + 1).c_str()) != 0)
        OutputDebugStringA("Err: cannot enter the program's folder\n");
}

// Turns the reference received from a create call into a typed pointer. A null object or one of
// the wrong type gives null, and the creation's reference is released in the second case too.
template <class T> CAutoRefPtr<T> Take(IObjRef* obj)
{
    CAutoRefPtr<T> typed(dynamic_cast<T*>(obj));
    if (obj)
        obj->Release(); // the creation's reference; typed holds its own
    return typed;
}
} // namespace

// Always returns false, so that Start can record the message and leave in one statement.
bool CUiStartup::Fail(const std::wstring& component, const std::wstring& library)
{
    m_error = L"The " + component + L" component (" + library + L") could not be loaded; the program cannot show "
              L"its windows without it.";
    return false;
}

bool CUiStartup::Start(HINSTANCE instance, const wchar_t* decoderName, IRealWndHandler* realWndHandler)
{
    m_error.clear();
    m_loader = std::make_unique<CComponentLoader>(decoderName);
    ToProgramFolder();
    m_tipFactory.Attach(new ToolTipFactory());

    IObjRef* obj = nullptr;
    m_loader->CreateRenderFactory(&obj);
    m_render = Take<IRenderFactory>(obj);
    if (!m_render)
        return Fail(L"render", L"render-skia.dll");
    obj = nullptr;
    m_loader->CreateImgDecoder(&obj);
    m_decoder = Take<IImgDecoderFactory>(obj);
    // The name is used only for the message here; a null decoderName is reported as
    // imgdecoder-gdip.dll.
    if (!m_decoder)
        return Fail(L"picture decoder", std::wstring(decoderName ? decoderName : L"imgdecoder-gdip") + L".dll");
    m_render->SetImgDecoderFactory(m_decoder);

    m_app = std::make_unique<SApplication>(m_render, instance, kHostClassName);
    RegisterProgramClassesBeforeWebEngine();
    // Only named here: the engine starts with the first web view that loads a page, so the main
    // window, which shows none, comes up without it.
    m_webEngine = std::make_unique<CWkeEngine>();
    RegisterProgramClassesAfterWebEngine();
    m_app->SetToolTipFactory(m_tipFactory);

    SUiContext& ui = m_app->GetUiContext();
    {
        // The kit's own skins; the application keeps the provider, we drop our reference.
        CAutoRefPtr<IResProvider> sys;
        CreateResProvider(RES_PE, &sys);
        sys->Init(reinterpret_cast<WPARAM>(instance), 0);
        ui.Providers().AddResProvider(sys);
        ui.LoadSystemSkins();
    }
    // Unlike the kit's provider above, this one is kept in a member, because Shutdown has to name
    // it to remove it from the list.
    CreateResProvider(RES_PE, &m_mainProvider);
    m_mainProvider->Init(reinterpret_cast<WPARAM>(instance), 0);
    ui.NamedIds().Init(kCtrlNameRows, kCtrlNameRowCount, true);
    ui.Providers().AddResProvider(m_mainProvider);
    ui.LoadUiDef(L"UIDEF:XML_INIT");
    if (realWndHandler)
        m_app->SetRealWndHandler(realWndHandler);

    obj = nullptr;
    m_loader->CreateTranslator(&obj);
    m_translator = Take<ITranslatorMgr>(obj);
    if (!m_translator)
        return Fail(L"translator", L"translator.dll");
    m_app->SetTranslator(m_translator);

    // A missing language pack is only recorded in m_langLoaded; Start still succeeds.
    m_langLoaded = LoadLanguagePacks(L"en", L"lang", L"en", L"LANGGLOBAL");
    m_uiDefs.Load(instance, L"default");
    // From here on the program's questions and notices are its own message box.
    TipMessageBox::Install();
    return true;
}

// Runs roughly backwards through Start. The members that a Start broken off early leaves empty are
// tested before use.
void CUiStartup::Shutdown()
{
    TipMessageBox::Uninstall();
    m_uiDefs.Reset();
    // The application lets go of the translator and the tooltip factory before the members drop
    // theirs.
    if (m_app)
        m_app->SetTranslator(nullptr);
    m_translator = nullptr;
    if (m_app)
        m_app->SetToolTipFactory(nullptr);
    m_app.reset();
    m_webEngine.reset();
    if (m_mainProvider)
    {
        // Reached through SUiContext::Get(), since m_app is already gone at this point.
        SUiContext::Get().Providers().RemoveResProvider(m_mainProvider);
        m_mainProvider = nullptr;
    }
    m_tipFactory = nullptr;
    // The context must not keep objects of libraries about to be freed.
    if (m_render && SUiContext::Get().RenderFactory() == m_render.get())
        SUiContext::Get().SetRenderFactory(nullptr);
    if (m_render)
        m_render->SetImgDecoderFactory(nullptr);
    m_render = nullptr;
    m_decoder = nullptr;
    // Last, after the render, decoder and translator pointers obtained through it are released.
    m_loader.reset();
}
