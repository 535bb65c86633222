#pragma once
// Reads one UI-definition resource ("UIDEFGLOBAL:global_skin") into the kit's global pools. The
// loader adds a resource provider of its own to the application's list on its first load and
// takes it out again when it goes.
#include "platform/soui/res/IResProvider.h"

#include <memory>

namespace SOUI
{
class SSouiResourceLoader
{
public:
    enum Kind
    {
        kStyle = 0,
        kThemeStyle = 1,
        kSkin = 2,
        kColor = 3,
        kString = 4
    };

    explicit SSouiResourceLoader(Kind kind) : m_kind(kind) {}
    ~SSouiResourceLoader();
    SSouiResourceLoader(const SSouiResourceLoader&) = delete;
    SSouiResourceLoader& operator=(const SSouiResourceLoader&) = delete;

    // moduleOrFolder: the module (RES_PE, 0 the program) or the folder's path as const wchar_t*
    // (RES_FILE). name: "TYPE:name". False for a name without a colon or a resource that does not
    // load; the pools then stay as they were. A theme style with no section for the current
    // theme takes nothing and still succeeds.
    bool Load(WPARAM moduleOrFolder, const SStringW& name, int providerType = RES_PE);

    Kind GetKind() const { return m_kind; }
    IResProvider* GetProvider() const { return m_provider; }

private:
    Kind m_kind;
    CAutoRefPtr<IResProvider> m_provider;
};

using SSouiResourceLoaderPtr = std::shared_ptr<SSouiResourceLoader>;
} // namespace SOUI
