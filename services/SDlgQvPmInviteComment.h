#pragma once
// The rating invitation: a small popup with the product's name and a row of stars that sticks
// to the bottom-right corner of the window it follows. Closed once, it stays away for the rest
// of the process.
#include "platform/soui/core/SHostWnd.h"
#include "ui/dialogs/SDpiHandler.h"
#include "utility/SubclassWnd.h"

#include <string>

class SDlgQvPmInviteComment : public SOUI::SHostWnd, public SOUI::SDpiHandler<SDlgQvPmInviteComment>
{
public:
    // The one window object, created on first use; null once the window has been closed or
    // destroyed.
    static SDlgQvPmInviteComment* GetInstance();

    // A hidden popup of the layout's size owned by owner; WM_INITDIALOG is the creator's to send.
    HWND Create(HWND owner);
    void SetTexts(const std::wstring& text, const std::wstring& productName);
    // Re-places the popup at the corner each time the window moves or resizes; null unhooks.
    void FollowWindow(HWND owner);
    void PlaceAtCorner(HWND owner);

    // How far the window grows to the right for a product name of this width in pixels.
    static int GrowthForNameWidth(int width) { return width > 194 ? width - 195 : 0; }

    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID = 0) override;

protected:
    void OnFinalMessage(HWND) override;

private:
    SDlgQvPmInviteComment();
    ~SDlgQvPmInviteComment() override;
    bool OnCommand(SOUI::EventArgs* e);
    void OnInitDialog();

    CSubclassWnd m_follow;
    SOUI::SWindow* m_tip = nullptr;
    std::wstring m_text;
    std::wstring m_productName;
};
