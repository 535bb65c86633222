#pragma once
// Stand-ins for the program's classes that are not built yet, one line each. Whoever builds one
// deletes its line here and includes the real class's header in ProgramClasses.cpp.
#include "ui/startup/ObjectClass.h"

namespace SOUI
{
VNSM_PLACEHOLDER_WND(SMCListViewEx, L"mclistviewex", L"div")
VNSM_PLACEHOLDER_WND(SHeaderCtrlEx, L"header2", L"header")
VNSM_PLACEHOLDER_WND(SWkeWebkit, L"wkeWebkit", L"window")
VNSM_PLACEHOLDER_WND(SImageWndEx, L"imgex", L"img")
VNSM_PLACEHOLDER_WND(SGifPlayer, L"gifplayer", L"window")
VNSM_PLACEHOLDER_WND(SCtrlIConEx, L"iconex", L"window")
VNSM_PLACEHOLDER_WND(SPaintBoard, L"paintBoard", L"window")
VNSM_PLACEHOLDER_WND(SCtrlBlurWindow, L"ctrlblurwindow", L"window")
} // namespace SOUI

VNSM_PLACEHOLDER_WND(SCtrlControlWnd, L"ctrlcontrol", L"window")
VNSM_PLACEHOLDER_WND(SCtrlImgCore, L"ctrlimgcore", L"window")
