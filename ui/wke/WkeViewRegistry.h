#pragma once
// Which control shows which engine view, so that script callbacks (given only the view) find
// their control and its window. UI thread only.
#include "platform/wke/wke.h"

namespace SOUI
{
class SWkeWebkit;
}

void RegisterWkeView(wkeWebView view, SOUI::SWkeWebkit* control);
void UnregisterWkeView(wkeWebView view);
// The control of the view, or null.
SOUI::SWkeWebkit* FindWkeWebkit(wkeWebView view);
