#pragma once
// A kit window laid out from an XML string the test writes inline.
#include "ui/dialogs/SDlgBaseWnd.h"

#include "platform/win/WinUser.h"

class XmlWnd : public SOUI::SDlgBaseWnd
{
public:
    explicit XmlWnd(const wchar_t* xml)
    {
        m_doc.LoadString(xml);
        InitFromXml(m_doc.Root());
    }

private:
    SOUI::SXmlDoc m_doc;
};

// Where the window sits on the screen now.
inline RECT RectOf(HWND h)
{
    RECT r{};
    GetWindowRect(h, &r);
    return r;
}
