#pragma once
// The application's resource providers. The newest provider is asked first; a lock guards the
// list, never held while a provider reads.
#include "platform/soui/render/IRenderFactory.h"
#include "platform/soui/res/IResProvider.h"
#include "platform/soui/res/SXml.h"

#include <mutex>
#include <vector>

namespace SOUI
{
class SResProviderMgr
{
public:
    void AddResProvider(IResProvider* provider);
    void RemoveResProvider(IResProvider* provider);
    void RemoveAll();
    size_t Count() const;

    // The provider that has the resource, newest first; null when none has it.
    CAutoRefPtr<IResProvider> GetMatchResProvider(const SStringW& type, const SStringW& name) const;
    bool HasResource(const SStringW& type, const SStringW& name) const;
    bool GetRawBuffer(const SStringW& type, const SStringW& name, std::vector<BYTE>& out) const;
    // By "TYPE:name"; a text without a colon is refused.
    bool GetRawBuffer(const SStringW& resId, std::vector<BYTE>& out) const;
    bool LoadXml(const SStringW& resId, SXmlDoc& doc) const;
    // A picture by "TYPE:name", decoded with the factory; null when it is missing or damaged.
    CAutoRefPtr<IBitmap> LoadImage(const SStringW& resId, IRenderFactory* factory) const;

private:
    mutable std::mutex m_lock;
    std::vector<CAutoRefPtr<IResProvider>> m_providers;
};
} // namespace SOUI
