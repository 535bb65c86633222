#pragma once
// The modal settings dialog over the main window's settings record: five sections in one
// scrolling pane with a column of buttons that jump to them and follow the scrolling. Every
// change goes into the record at once (the main window writes config.ini when it ends); the
// autostart entry is written at once, and the wireless connect runs adb at once, on a worker.
#include "ui/dialogs/SDlgBase.h"

#include <array>

class MirrorSetting;
class SDlgHoverTip;
namespace SOUI
{
class SScrollView;
}

class SDlgSetting : public SOUI::SDlgBase
{
public:
    static constexpr int kSections = 5;
    static constexpr int kFirstSectionId = 10;

    explicit SDlgSetting(MirrorSetting& setting);
    ~SDlgSetting() override;
    MirrorSetting& Setting() { return m_setting; }
    int GetCurrentSection() const { return m_section; }
    SDlgHoverTip* GetHoverTip() const { return m_hoverTip; }

    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID = 0) override;
    void EndDialog(int code) override;

protected:
    bool HandleEvent(SOUI::EventArgs* e) override;

private:
    BOOL OnInitDialog();
    void OnClose();
    void OnSettingScroll(int position);
    void OnSectionButton(int id);
    void OnComboSel(SOUI::EventArgs* e, const SOUI::SStringW& name);
    void OnSelectDir();
    void OnOutDirFocus(bool focused);
    void OnCheckFullRender();
    void OnCheckAutoStart();
    void OnCheckAutoWifiAdb();
    void OnAdbConnect();
    void OnAdbConnectResult(bool connected);
    bool OnFullRenderTipHover(SOUI::EventArgs* e);
    void SetOutDir(const std::wstring& path);
    bool OnPaneEvent(SOUI::EventArgs* e) { return HandleEvent(e); }
    SOUI::SStringW Tr(const wchar_t* text) const;
    int Scale() const;

    MirrorSetting& m_setting;
    SOUI::SScrollView* m_scroll = nullptr;
    std::array<SOUI::CRect, kSections> m_sections{};
    int m_section = 0;
    SOUI::SWindow* m_checkFullRender = nullptr;
    SOUI::SWindow* m_checkAutoWifiAdb = nullptr;
    SOUI::SWindow* m_checkAutoStart = nullptr;
    SOUI::SWindow* m_editOutDir = nullptr;
    bool m_initialised = false;
    SDlgHoverTip* m_hoverTip = nullptr; // deletes itself when its window ends
    BOOL m_msgHandled = TRUE;
};
