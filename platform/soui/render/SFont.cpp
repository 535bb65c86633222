#include "platform/soui/render/SFont.h"

namespace SOUI
{
namespace
{
const wchar_t* const kMappedFaces[] = {
    L"微软雅黑", // never shown: a font's name
    L"Microsoft YaHei",
    L"Microsoft YaHei UI",
    L"宋体", // never shown: a font's name
    L"SimSun",
    L"新宋体", // never shown: a font's name
    L"NSimSun",
    L"黑体", // never shown: a font's name
    L"SimHei",
    L"楷体", // never shown: a font's name
    L"KaiTi",
    L"仿宋", // never shown: a font's name
    L"FangSong",
    L"Arial",
    L"Tahoma",
    L"Segoe UI",
    L"Verdana",
    L"MS Shell Dlg",
    L"MS Shell Dlg 2",
};
constexpr const wchar_t* kKitFamily = L"WenQuanYi Micro Hei";
} // namespace

SStringW SFont::MapFamily(const SStringW& face)
{
    const SStringW trimmed = StrTrim(face);
    if (trimmed.empty())
        return kKitFamily;
    for (const wchar_t* f : kMappedFaces)
        if (StrEqualNoCase(trimmed, f))
            return kKitFamily;
    return trimmed;
}

SFont::SFont(const FontDesc& desc) : m_desc(desc), m_pango(pango_font_description_new())
{
    const SStringA family = S_CW2A(MapFamily(desc.face)) + ",WenQuanYi Micro Hei,Sans";
    pango_font_description_set_family(m_pango, family.c_str());
    pango_font_description_set_absolute_size(m_pango, static_cast<double>(desc.size > 0 ? desc.size : 1) *
                                                          PANGO_SCALE);
    pango_font_description_set_weight(m_pango, desc.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(m_pango, desc.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
}

SFont::~SFont()
{
    pango_font_description_free(m_pango);
}

SStringW SFont::FamilyName() const
{
    return MapFamily(m_desc.face);
}
} // namespace SOUI
