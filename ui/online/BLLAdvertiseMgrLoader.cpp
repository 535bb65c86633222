/*
 * Loads the advertisement library by its full path and keeps its entry points, all or none. The
 * constructor stores them only after each lookup has succeeded, so m_get alone tells whether the
 * library is usable. After a failure the getters return null, and the destructor has nothing to
 * release.
 */
#include "ui/online/BLLAdvertiseMgrLoader.h"

#include "platform/win/DebugOutput.h"
#include "utility/FilePath.h"
#include "utility/TextConv.h"

CBLLAdvertiseMgrLoader::CBLLAdvertiseMgrLoader(const std::wstring& folder)
{
    std::wstring dir = folder;
    if (dir.empty() && !GetModuleDir(dir))
    {
        OutputDebugStringA("promo: the program's folder is unknown; no advertisements\n");
        return;
    }
    if (dir.back() != L'/')
        dir += L'/';
    // The program's folder, never the current one or the search path.
    const std::wstring path = dir + Utf8ToWide(WinLibrary::SharedObjectName(L"promo.dll"));
    m_module = LoadLibraryW(path.c_str());
    if (!m_module)
    {
        OutputDebugStringA(("promo: can't load " + WideToUtf8(path) + "; no advertisements\n").c_str());
        return;
    }
    auto get = reinterpret_cast<GetBLLAdvertiseMgrFn>(GetProcAddress(m_module, "getBLLAdvertiseMgrDLL"));
    auto get2 = reinterpret_cast<GetBLLAdvertiseMgr2Fn>(GetProcAddress(m_module, "getBLLAdvertiseMgrDLL2"));
    auto release =
        reinterpret_cast<ReleaseBLLAdvertiseMgrFn>(GetProcAddress(m_module, "releaseBLLAdvertiseMgrDLL"));
    auto release2 =
        reinterpret_cast<ReleaseBLLAdvertiseMgr2Fn>(GetProcAddress(m_module, "releaseBLLAdvertiseMgrDLL2"));
    // A library that lacks even one entry is unloaded again, and the members stay null.
    if (!get || !get2 || !release || !release2)
    {
        OutputDebugStringA("promo: can't get promo function; no advertisements\n");
        FreeLibrary(m_module);
        m_module = nullptr;
        return;
    }
    m_get = get;
    m_get2 = get2;
    m_release = release;
    m_release2 = release2;
}

CBLLAdvertiseMgrLoader::~CBLLAdvertiseMgrLoader()
{
    // The release function is code inside the module, so it must run before FreeLibrary. Pointers
    // got from GetManager are dead after this.
    if (m_release)
        m_release();
    if (m_module)
        FreeLibrary(m_module);
    m_module = nullptr;
}
