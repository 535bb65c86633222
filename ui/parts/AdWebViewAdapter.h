#pragma once
// Lets the advertisement panel talk to a real web view: its script functions become per-view
// bindings whose arguments arrive as texts, and the panel's scripts go to the view itself
// (SWkeWebkit::RunJS).
#include "ui/online/BLLAdvertiseUI.h"

#include <list>
#include <string>

namespace SOUI
{
class SWkeWebkit;

class AdWebViewAdapter : public IAdWebView
{
public:
    explicit AdWebViewAdapter(SWkeWebkit* view) : m_view(view) {}
    AdWebViewAdapter(const AdWebViewAdapter&) = delete;
    AdWebViewAdapter& operator=(const AdWebViewAdapter&) = delete;

    // At most three arguments are read; missing ones are left out.
    void BindFunction(const std::wstring& name, int argCount, Function fn) override;
    SWkeWebkit* View() const { return m_view; }

private:
    SWkeWebkit* m_view;
    // The engine keeps a pointer to each function: a list never moves its elements.
    std::list<Function> m_functions;
};
} // namespace SOUI
