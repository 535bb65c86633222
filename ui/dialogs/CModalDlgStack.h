#pragma once
// The open modal dialogs (oldest first) and the program's owner windows, which stay disabled
// while any modal dialog is open. Chooses the parent of a new dialog. UI thread only.
#include "ui/dialogs/IDlgRecall.h"

#include <vector>

class CModalDlgStack
{
public:
    static CModalDlgStack& GetInstance();

    int Push(IDlgRecall* dlg);
    int Remove(IDlgRecall* dlg);
    int RemoveWithMode(IDlgRecall* dlg, int mode);
    int CloseAll();
    bool IsEmpty() const { return m_dialogs.empty(); }
    int Count() const { return static_cast<int>(m_dialogs.size()); }
    bool Contains(IDlgRecall* dlg) const;
    int EnableOwners(bool enable);
    void AddOwner(HWND hwnd, bool append);
    void RemoveOwner(HWND hwnd);
    bool IsOwner(HWND hwnd) const;
    const std::vector<HWND>& GetOwners() const { return m_owners; }
    void SetMainWnd(HWND hwnd) { m_mainWnd = hwnd; }
    HWND GetMainWnd() const { return m_mainWnd; }
    HWND GetTopParent() const;
    void SetAllTopmost();

    // Forgets every dialog and owner (tests).
    void Reset();

private:
    CModalDlgStack() = default;

    int m_removeMode = 0;
    std::vector<IDlgRecall*> m_dialogs;
    std::vector<HWND> m_owners;
    HWND m_mainWnd = nullptr;
};
