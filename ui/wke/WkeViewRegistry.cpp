/*
 * Maps engine views to their controls; registering a view again replaces its control.
 */
#include "ui/wke/WkeViewRegistry.h"

#include <map>

namespace
{
std::map<wkeWebView, SOUI::SWkeWebkit*>& Views()
{
    // Created on first use, so it is ready even during static initialisation.
    static std::map<wkeWebView, SOUI::SWkeWebkit*> views;
    return views;
}
} // namespace

void RegisterWkeView(wkeWebView view, SOUI::SWkeWebkit* control)
{
    Views()[view] = control;
}

void UnregisterWkeView(wkeWebView view)
{
    Views().erase(view);
}

SOUI::SWkeWebkit* FindWkeWebkit(wkeWebView view)
{
    auto it = Views().find(view);
    return it == Views().end() ? nullptr : it->second;
}
