#pragma once
// The handler of the main window's bottom bar. Until the bar's links, version line and
// advertisement view are built it leaves every message alone.
#include "ui/dialogs/ISCtrlPartHandler.h"
#include "ui/dialogs/SCtrlPart.h"

namespace SOUI
{
class SPartBottomOvs : public ISCtrlPartHandler
{
public:
    SPartBottomOvs(SHostWnd* host, SCtrlPart* part) : ISCtrlPartHandler(host, part) {}
    void OnInit() override {}
    void OnCommand(UINT, int, HWND) override {}
    LRESULT OnMessage(UINT, WPARAM, LPARAM) override { return 0; }
    LRESULT OnCopyData(WPARAM, LPARAM) override { return 0; }
};
} // namespace SOUI
