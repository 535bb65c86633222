#pragma once
// A font: its description and the pango description text is laid out with.
#include "platform/soui/render/IFont.h"

#include <pango/pango.h>

namespace SOUI
{
class SFont : public TObjRefImpl<IFont>
{
public:
    explicit SFont(const FontDesc& desc);
    ~SFont() override;

    const FontDesc& Desc() const override { return m_desc; }
    SStringW FamilyName() const override;
    int TextSize() const override { return m_desc.size; }
    bool IsBold() const override { return m_desc.bold; }
    bool IsItalic() const override { return m_desc.italic; }
    bool IsUnderline() const override { return m_desc.underline; }
    bool IsStrikeOut() const override { return m_desc.strike; }

    const PangoFontDescription* PangoDesc() const { return m_pango; }

    // The family a face name is drawn with. Windows faces ("微软雅黑", "宋体", "Arial", ...) go to
    // WenQuanYi Micro Hei, which holds Latin and CJK in one face, so one text never mixes fonts.
    static SStringW MapFamily(const SStringW& face);

private:
    FontDesc m_desc;
    PangoFontDescription* m_pango;
};
} // namespace SOUI
