/*
 * Tracks open modal dialogs and the owner windows they block. Push disables the owners, and the
 * Remove that empties the list enables them again. Closing a dialog leads back into Remove, so the
 * methods that close dialogs work on copies of the list. The pointers are not owned: a dialog must
 * leave the stack before it is destroyed.
 */
#include "ui/dialogs/CModalDlgStack.h"

#include <algorithm>
#include <utility>

namespace
{
bool Usable(HWND hwnd)
{
    return hwnd && IsWindow(hwnd) && IsWindowVisible(hwnd) && !IsIconic(hwnd);
}
} // namespace

CModalDlgStack& CModalDlgStack::GetInstance()
{
    static auto* stack = new CModalDlgStack(); // lives to the end of the process
    return *stack;
}

int CModalDlgStack::Push(IDlgRecall* dlg)
{
    if (dlg)
        m_dialogs.push_back(dlg);
    if (!m_dialogs.empty())
        EnableOwners(false);
    return 101;
}

bool CModalDlgStack::Contains(IDlgRecall* dlg) const
{
    return dlg && std::find(m_dialogs.begin(), m_dialogs.end(), dlg) != m_dialogs.end();
}

int CModalDlgStack::Remove(IDlgRecall* dlg)
{
    auto it = dlg ? std::find(m_dialogs.begin(), m_dialogs.end(), dlg) : m_dialogs.end();
    if (it == m_dialogs.end())
        return 100;
    // Copied before the erase, which ends these dialogs' place in the list.
    const std::vector<IDlgRecall*> newer(it + 1, m_dialogs.end());
    if (m_removeMode == 0)
    {
        // The newer dialogs leave the list before they are closed, so a Remove called from their
        // CloseDlg finds nothing and returns at once.
        m_dialogs.erase(it, m_dialogs.end());
        for (auto n = newer.rbegin(); n != newer.rend(); ++n)
            if (IsWindow((*n)->GetHwnd()))
                (*n)->CloseDlg();
    }
    else if (m_removeMode == 1)
        m_dialogs.erase(it);
    if (m_dialogs.empty())
        EnableOwners(true);
    return 100;
}

int CModalDlgStack::RemoveWithMode(IDlgRecall* dlg, int mode)
{
    const int saved = std::exchange(m_removeMode, mode);
    const int result = Remove(dlg);
    m_removeMode = saved;
    return result;
}

int CModalDlgStack::CloseAll()
{
    if (m_dialogs.empty())
        return 100;
    const std::vector<IDlgRecall*> all = m_dialogs;
    // Newest first, over a copy. Closing one dialog may take others off the stack, so each is
    // looked up again before it is called.
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if (Contains(*it))
            (*it)->CloseDlg();
    return 101;
}

int CModalDlgStack::EnableOwners(bool enable)
{
    for (HWND owner : m_owners)
        if (IsWindow(owner))
            EnableWindow(owner, enable ? TRUE : FALSE);
    return static_cast<int>(m_owners.size());
}

void CModalDlgStack::AddOwner(HWND hwnd, bool append)
{
    if (!hwnd || IsOwner(hwnd))
        return;
    if (append)
        m_owners.push_back(hwnd);
    else
        m_owners.insert(m_owners.begin(), hwnd);
    // An owner that joins while a dialog is open missed the disabling in Push.
    if (!m_dialogs.empty())
        EnableWindow(hwnd, FALSE);
}

void CModalDlgStack::RemoveOwner(HWND hwnd)
{
    auto it = std::find(m_owners.rbegin(), m_owners.rend(), hwnd);
    if (it == m_owners.rend())
        return;
    // A reverse iterator's base() is one element further on, so next() is needed to erase the
    // element found.
    m_owners.erase(std::next(it).base());
    if (IsWindow(hwnd))
        EnableWindow(hwnd, TRUE);
}

bool CModalDlgStack::IsOwner(HWND hwnd) const
{
    return std::find(m_owners.begin(), m_owners.end(), hwnd) != m_owners.end();
}

HWND CModalDlgStack::GetTopParent() const
{
    // The newest usable dialog wins, then the main window, then the latest owner; hidden or
    // minimised windows are passed over.
    for (auto it = m_dialogs.rbegin(); it != m_dialogs.rend(); ++it)
        if (Usable((*it)->GetHwnd()))
            return (*it)->GetHwnd();
    if (Usable(m_mainWnd))
        return m_mainWnd;
    for (auto it = m_owners.rbegin(); it != m_owners.rend(); ++it)
        if (Usable(*it))
            return *it;
    return GetDesktopWindow();
}

void CModalDlgStack::SetAllTopmost()
{
    for (auto it = m_dialogs.rbegin(); it != m_dialogs.rend(); ++it)
        SetWindowPos((*it)->GetHwnd(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

void CModalDlgStack::Reset()
{
    m_removeMode = 0;
    m_dialogs.clear();
    m_owners.clear();
    m_mainWnd = nullptr;
}
