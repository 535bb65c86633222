#pragma once
// Resources read from a folder through its index "uires.idx": one resource a line, as
// "TYPE name path" (path relative to the folder; '#' starts a comment). A picture listed by its
// ".svg" source is read as the ".png" the build renders beside it.
#include "platform/soui/res/IResProvider.h"

#include <map>

namespace SOUI
{
class SResProviderFiles : public TObjRefImpl<IResProvider>
{
public:
    BOOL Init(WPARAM wParam, LPARAM lParam) override;
    BOOL HasResource(const SStringW& type, const SStringW& name) override;
    bool GetRawBuffer(const SStringW& type, const SStringW& name, std::vector<BYTE>& out) override;

    bool InitFolder(const SStringW& folder);

private:
    SStringW PathOf(const SStringW& type, const SStringW& name) const;

    SStringW m_folder;
    std::map<SStringW, SStringW> m_files; // folded "type:name" -> path inside the folder
};
} // namespace SOUI
