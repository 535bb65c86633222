#pragma once
// Steps that run, in order, on the UI thread's message loop that is running when they come up:
// a modal dialog's own loop included. Each step is a posted message to a helper window.
#include "platform/win/WinUser.h"

#include <functional>

class PostedSteps
{
public:
    PostedSteps()
    {
        static const bool registered = []
        {
            WNDCLASSW wc{};
            wc.lpfnWndProc = &PostedSteps::Proc;
            wc.lpszClassName = L"DialogTestSteps";
            return RegisterClassW(&wc) != 0;
        }();
        (void)registered;
        m_hwnd = CreateWindowExW(0, L"DialogTestSteps", L"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    }
    ~PostedSteps()
    {
        // Steps never run are freed with their messages.
        MSG msg;
        while (PeekMessageW(&msg, m_hwnd, kStep, kStep, PM_REMOVE))
            delete reinterpret_cast<std::function<void()>*>(msg.lParam);
        DestroyWindow(m_hwnd);
    }
    PostedSteps(const PostedSteps&) = delete;
    PostedSteps& operator=(const PostedSteps&) = delete;

    void Post(std::function<void()> step)
    {
        PostMessageW(m_hwnd, kStep, 0, reinterpret_cast<LPARAM>(new std::function<void()>(std::move(step))));
    }

private:
    static constexpr UINT kStep = WM_USER + 77;
    static LRESULT Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
    {
        if (msg != kStep)
            return DefWindowProcW(hwnd, msg, wParam, lParam);
        auto* step = reinterpret_cast<std::function<void()>*>(lParam);
        (*step)();
        delete step;
        return 0;
    }
    HWND m_hwnd = nullptr;
};
