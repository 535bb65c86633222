#pragma once
// Resources embedded into the program at build time, found through FindResourceW.
#include "platform/soui/res/IResProvider.h"
#include "platform/win/Resource.h"

namespace SOUI
{
class SResProviderPE : public TObjRefImpl<IResProvider>
{
public:
    BOOL Init(WPARAM wParam, LPARAM lParam) override;
    BOOL HasResource(const SStringW& type, const SStringW& name) override;
    bool GetRawBuffer(const SStringW& type, const SStringW& name, std::vector<BYTE>& out) override;

private:
    HMODULE m_module = nullptr;
};
} // namespace SOUI
