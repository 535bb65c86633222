#pragma once
// Drop targets of a window container: each kit window (by its run-unique number) may have one.
// A registration keeps a reference to the target until it is revoked or replaced. Drops are not
// delivered yet: no control of the program takes them.
#include "platform/soui/base/SBase.h"
#include "platform/win/WinTypes.h"

#include <map>
#include <mutex>
#include <vector>

namespace SOUI
{
struct IDropTarget : IObjRef
{
    // Files dropped at a point of the container's client area; *effect says what was done.
    virtual HRESULT Drop(const std::vector<SStringW>& files, POINT pt, DWORD* effect) = 0;
};

class SDropTargetDispatcher
{
public:
    // The dispatcher of a container window, made on first use.
    static SDropTargetDispatcher& ForHost(HWND host);
    // Drops the container's dispatcher and the references it holds (when the container goes).
    static void RemoveHost(HWND host);

    // FALSE for window 0 or a null target; a second registration replaces the first.
    BOOL RegisterDragDrop(DWORD swnd, IDropTarget* target);
    BOOL RevokeDragDrop(DWORD swnd);
    IDropTarget* GetDropTarget(DWORD swnd) const;
    size_t Count() const;

private:
    mutable std::mutex m_lock;
    std::map<DWORD, CAutoRefPtr<IDropTarget>> m_targets;
};
} // namespace SOUI
