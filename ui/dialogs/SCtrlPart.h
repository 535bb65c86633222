#pragma once
// A caption control whose children come from a layout resource named by "src" and whose
// forwarded host messages go to a part handler.
#include "ui/dialogs/ISCtrlPartHandler.h"
#include "ui/dialogs/SCaptionEx.h"

namespace SOUI
{
class SCtrlPart : public SCaptionEx
{
public:
    static const wchar_t* GetClassName() { return L"part"; }
    static int GetClassType() { return 1; }
    static const wchar_t* BaseClassName() { return L"captionex"; }
    const wchar_t* GetObjectClass() const override { return GetClassName(); }
    BOOL IsClass(const wchar_t* name) const override;

    // Stores the handler and sends the part WM_INITDIALOG, so the handler starts at once.
    void SetPartHandler(ISCtrlPartHandler* handler);
    ISCtrlPartHandler* GetPartHandler() const { return m_handler; }
    const SStringW& GetSource() const { return m_source; }

    // The handler's word on the message being handled: TRUE stops the host's forwarding here.
    void SetMsgHandled(BOOL handled) { m_msgHandled = handled; }
    BOOL IsMsgHandled() const { return m_msgHandled; }

protected:
    HRESULT OnAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) override;
    BOOL ProcessSwndMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

private:
    bool LoadSource(const SStringW& value);

    SStringW m_source;
    ISCtrlPartHandler* m_handler = nullptr;
    BOOL m_msgHandled = TRUE;
};
} // namespace SOUI
