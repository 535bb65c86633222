#pragma once
// The program's message box: a title, an optional icon, paragraphs and up to two buttons, sized
// to its text. Results: 1 primary button, 2 secondary button or close request, 8 close button,
// 100 closed by the modal-dialog stack.
#include "ui/dialogs/SDlgBase.h"

#include <functional>
#include <vector>

namespace SOUI
{
class SDlgTipChina : public SDlgBase
{
public:
    using Callback = std::function<bool()>;

    SDlgTipChina();
    SDlgTipChina(const SStringW& title, const SStringW& okText, const SStringW& noText);
    SDlgTipChina(const SStringW& title, const SStringW& text1, const SStringW& text2, const SStringW& iconSkin,
                 const SStringW& okText, const SStringW& noText);

    void AddText(const SStringW& text) { m_paragraphs.push_back(text); }
    void SetTitle(const SStringW& text) { m_title = text; }
    void SetOkText(const SStringW& text) { m_okText = text; }
    void SetNoText(const SStringW& text) { m_noText = text; }
    void SetIcon(const SStringW& skin) { m_iconSkin = skin; }
    void SetCenter(bool center) { m_center = center; }
    void SetUseEdit(bool useEdit) { m_useEdit = useEdit; }
    void SetLineLimit(int limit) { m_lineLimit = limit; }
    void SetOkCallback(Callback cb) { m_okCallback = std::move(cb); }
    void SetNoCallback(Callback cb) { m_noCallback = std::move(cb); }
    // Stored for the caller's sake; building the content again would repeat the paragraphs.
    void SetCloseFlag(int flag) { m_closeFlag = flag; }
    int GetCloseFlag() const { return m_closeFlag; }

    static void SetWndText(SWindow* wnd, const SStringW& text);
    virtual void PlaceWindow();

    BOOL InitFromXml(SXmlNode node) override;
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID = 0) override;

    static constexpr int kMaxWidth = 800;
    static constexpr int kMinWidth = 320;

protected:
    bool HandleEvent(EventArgs* e) override;

private:
    void OnInitDialog();
    void BuildContent();
    void EnforceMinWidth();

    SStringW m_title, m_iconSkin, m_okText, m_noText;
    std::vector<SStringW> m_paragraphs;
    Callback m_okCallback, m_noCallback;
    int m_lineLimit = -1;
    int m_maxWidth = kMaxWidth;
    int m_minWidth = kMinWidth;
    bool m_center = false;
    bool m_built = false;
    int m_closeFlag = 1;
    bool m_useEdit = false;
    int m_rootMarginLeft = 0, m_rootMarginRight = 0;
    SWindow* m_imgTip = nullptr;
    SWindow* m_wndTip = nullptr;
    SWindow* m_titleName = nullptr;
    SWindow* m_bkgnd = nullptr;
    SWindow* m_btnOk = nullptr;
    SWindow* m_btnNo = nullptr;
    SWindow* m_btnClose = nullptr;
};
} // namespace SOUI
