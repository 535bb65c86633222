#pragma once
// A text face at a size in pixels.
#include "platform/soui/base/SBase.h"

namespace SOUI
{
struct FontDesc
{
    SStringW face = L"微软雅黑"; // never shown: a font's name
    int size = 14; // pixels, not points
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;

    // "face:微软雅黑,size:14,bold:1,italic:1,underline:1,strike:1", any subset and order; keys
    // without case. Starts from base. False for an unknown key or a bad size.
    static bool Parse(const SStringW& text, FontDesc& out, const FontDesc& base);
    static bool Parse(const SStringW& text, FontDesc& out);
    SStringW ToString() const;
    bool operator==(const FontDesc& o) const = default;
};

struct IFont : IObjRef
{
    virtual const FontDesc& Desc() const = 0;
    // The family text is drawn with (after the kit's own face mapping).
    virtual SStringW FamilyName() const = 0;
    virtual int TextSize() const = 0;
    virtual bool IsBold() const = 0;
    virtual bool IsItalic() const = 0;
    virtual bool IsUnderline() const = 0;
    virtual bool IsStrikeOut() const = 0;
};
} // namespace SOUI
