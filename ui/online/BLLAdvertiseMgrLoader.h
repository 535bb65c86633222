#pragma once
// Loads the advertisement library "promo" from the program's folder and resolves its four
// entry points. A missing library or entry leaves a debug line and an empty loader: the panel
// then stays inert and the program runs on.
#include "platform/promo/PromoExport.h"
#include "platform/win/Library.h"

#include <string>

class CBLLAdvertiseMgrLoader
{
public:
    // folder: where the library lies; empty for the program's own folder.
    explicit CBLLAdvertiseMgrLoader(const std::wstring& folder = std::wstring());
    virtual ~CBLLAdvertiseMgrLoader();
    CBLLAdvertiseMgrLoader(const CBLLAdvertiseMgrLoader&) = delete;
    CBLLAdvertiseMgrLoader& operator=(const CBLLAdvertiseMgrLoader&) = delete;

    bool IsLoaded() const { return m_get != nullptr; }
    IBLLAdvertiseMgr* GetManager() const { return m_get ? m_get() : nullptr; }
    void* GetManager2() const { return m_get2 ? m_get2() : nullptr; }
    void ReleaseManager2(void* p) const
    {
        if (m_release2)
            m_release2(p);
    }

private:
    HMODULE m_module = nullptr;
    GetBLLAdvertiseMgrFn m_get = nullptr;
    GetBLLAdvertiseMgr2Fn m_get2 = nullptr;
    ReleaseBLLAdvertiseMgrFn m_release = nullptr;
    ReleaseBLLAdvertiseMgr2Fn m_release2 = nullptr;
};
