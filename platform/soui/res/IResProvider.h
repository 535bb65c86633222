#pragma once
// Where the kit's resources come from. A resource is named by its type and name ("LAYOUT" and
// "XML_TIP"), both compared without case; code writes them as one text, "LAYOUT:XML_TIP".
#include "platform/soui/base/SBase.h"

#include <vector>

namespace SOUI
{
constexpr int RES_PE = 0;   // resources embedded into the program
constexpr int RES_FILE = 1; // a folder with its index file "uires.idx"

struct IResProvider : IObjRef
{
    // RES_PE: wParam is the module (0 for the program itself). RES_FILE: wParam points at the
    // folder's path (const wchar_t*). False when nothing can be read from there.
    virtual BOOL Init(WPARAM wParam, LPARAM lParam) = 0;
    virtual BOOL HasResource(const SStringW& type, const SStringW& name) = 0;
    virtual bool GetRawBuffer(const SStringW& type, const SStringW& name, std::vector<BYTE>& out) = 0;
};

// Splits "TYPE:name" at its first colon. A text without a colon, or with nothing on either side
// of it, is refused.
bool SplitResId(const SStringW& full, SStringW& type, SStringW& name);

HRESULT CreateResProvider(int type, IResProvider** out);
} // namespace SOUI
