#pragma once
// The base of the program's modal dialogs: registered on the modal-dialog stack while open (so
// the program's other windows take no input), with a translucent mask over the owner that
// follows it, and the window bases' styles, tooltips, DPI scaling and part forwarding.
#include "ui/dialogs/IDlgRecall.h"
#include "ui/dialogs/SDlgBaseWnd.h"
#include "ui/dialogs/SDlgShared.h"
#include "ui/dialogs/SDpiHandler.h"
#include "ui/dialogs/SHostDialog.h"

#include <functional>
#include <map>
#include <memory>

namespace SOUI
{
class SMgrTooltip;

class SDlgBase : public SHostDialog, public IDlgRecall, public SDpiHandler<SDlgBase>
{
public:
    using MsgHandler = std::function<void(SDlgBase*, WPARAM, LPARAM)>;

    explicit SDlgBase(const SStringW& layoutName);
    ~SDlgBase() override;

    SMessageLoop* GetMsgLoop() override;
    BOOL InitFromXml(SXmlNode node) override;
    int DoModal(HWND owner = nullptr) override;
    void EndDialog(int code) override;
    virtual int DoModalAuto();

    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID = 0) override;

    void SetMsgHandler(UINT msg, MsgHandler handler) { m_handlers[msg] = std::move(handler); }
    // The owner's rectangle grown by its shadow, and the corner size it answered.
    void GetOwnerRect(RECT& rc, SIZE& corner) const;

    int CloseDlg() override;
    HWND GetHwnd() override { return m_hWnd; }

    void AddPartWnd(SWindow* part) { m_shared.AddPartWnd(part); }
    void RemovePartWnd(SWindow* part) { m_shared.RemovePartWnd(part); }
    void ClearPartWnds() { m_shared.ClearPartWnds(); }
    SMgrTooltip* GetMgrTooltip() const;

    void SetShowMask(bool show) { m_maskOption = show; }
    SDlgBaseWnd* GetMask() const { return m_mask.get(); }
    HWND GetOwnerWnd() const { return m_owner; }
    bool IsModal() const { return m_modal; }

protected:
    SDlgShared m_shared;
    SStringW m_styleName;
    bool m_useMgrTooltip = true;

private:
    void UpdateMask();

    std::shared_ptr<SDlgBaseWnd> m_mask;
    std::map<UINT, MsgHandler> m_handlers;
    bool m_maskOption = true;
    HWND m_owner = nullptr;
    bool m_modal = false;
};
} // namespace SOUI
