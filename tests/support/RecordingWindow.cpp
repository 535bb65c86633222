/*
 * Creates windows of one class whose procedure logs messages into a Recorder, then lets its
 * handler answer before DefWindowProcW. The Recorder pointer goes in as the last argument of
 * CreateWindowExW and is kept in the window's user data, so windows can share a recorder.
 */
#include "tests/support/RecordingWindow.h"

namespace
{
LRESULT RecordingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // WM_NCCREATE brings the creation pointer. A message that comes earlier finds no recorder and
    // gets default handling, unrecorded.
    if (msg == WM_NCCREATE)
        SetWindowLongPtrW(
            hwnd, GWLP_USERDATA,
            reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
    auto* rec = reinterpret_cast<Recorder*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (rec)
    {
        {
            // The lock is released before the handler runs, because a handler that sends a message
            // re-enters this procedure on the same thread.
            std::lock_guard<std::mutex> lock(rec->mutex);
            rec->seen.push_back({hwnd, msg, wParam, lParam, GetCurrentThreadId()});
        }
        LRESULT result = 0;
        if (rec->handler && rec->handler(hwnd, msg, wParam, lParam, result))
            return result;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

const wchar_t* const kClass = L"VnsmRecordingWindow";
} // namespace

std::vector<Seen> Recorder::From(UINT first)
{
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<Seen> out;
    // From(WM_USER), for example, leaves out the system messages numbered below it.
    for (const Seen& s : seen)
        if (s.msg >= first)
            out.push_back(s);
    return out;
}

std::vector<UINT> Recorder::Messages()
{
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<UINT> out;
    for (const Seen& s : seen)
        out.push_back(s.msg);
    return out;
}

namespace
{
void RegisterRecordingClass()
{
    // The static makes registration happen once per process, since registering the same class name
    // again would fail.
    static const bool registered = []
    {
        WNDCLASSW wc{};
        wc.lpfnWndProc = RecordingProc;
        wc.lpszClassName = kClass;
        return RegisterClassW(&wc) != 0;
    }();
    (void)registered;
}
} // namespace

HWND MakeWindow(Recorder* rec, HWND parent, const wchar_t* title)
{
    RegisterRecordingClass();
    return CreateWindowExW(0, kClass, title, 0, 0, 0, 10, 10, parent, nullptr, nullptr, rec);
}

HWND MakeStyledWindow(Recorder* rec, DWORD style, DWORD exStyle, RECT r, HWND parent)
{
    RegisterRecordingClass();
    return CreateWindowExW(exStyle, kClass, L"", style, r.left, r.top, r.right - r.left, r.bottom - r.top, parent,
                           nullptr, nullptr, rec);
}
