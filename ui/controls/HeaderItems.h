#pragma once
// The columns a header's layout lists: <items><item width userData sortFlag>text</item></items>.
#include "platform/soui/res/SXml.h"

#include <functional>
#include <vector>

struct HeaderItem
{
    SOUI::SStringW text;
    int width = 50;
    UINT userData = 0;
    UINT sortFlag = 0;
};

namespace HeaderItems
{
// The items in order: texts trimmed, "@string/" references resolved and translated in the
// context; false (and nothing) without an `items` child.
bool Read(SOUI::SXmlNode header, const SOUI::SStringW& trContext, std::vector<HeaderItem>& out);
// The same with the window's own translation.
bool Read(SOUI::SXmlNode header, const std::function<SOUI::SStringW(const SOUI::SStringW&)>& translate,
          std::vector<HeaderItem>& out);
} // namespace HeaderItems
