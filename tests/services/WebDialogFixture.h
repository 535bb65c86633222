#pragma once
// A web dialog over an owner window, run modally with steps inside its loop; the product service
// is the test's, the opener records what it was asked to open.
#include "platform/win/ShellExecute.h"
#include "services/SDlgWke.h"
#include "tests/support/TestProductService.h"
#include "tests/ui/dialogs/DialogKitFixture.h"
#include "tests/ui/dialogs/PostedSteps.h"
#include "ui/startup/ProgramClasses.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class WebDialogTest : public DialogKitTest
{
protected:
    void SetUp() override
    {
        DialogKitTest::SetUp();
        RegisterProgramClassesAfterWebEngine();
        service.statSwitch = L"1";
        ShellExecuteService::SetHandler(
            [this](const ShellExecuteService::Call& call, const std::vector<std::string>&)
            {
                opened.push_back(call.file);
                return true;
            });
        host = std::make_unique<SOUI::SHostWnd>();
        SOUI::SXmlDoc doc;
        doc.LoadString(
            LR"(<SOUI title="owner" width="1000" height="760"><root colorBkgnd="#3070C0"/></SOUI>)");
        host->InitFromXml(doc.Root());
        owner = host->CreateEx(nullptr, WS_POPUP, 0, 10, 4, 1000, 760);
        ShowWindow(owner, SW_SHOWNOACTIVATE);
    }
    void TearDown() override
    {
        ShellExecuteService::SetHandler(nullptr);
        host->DestroyWindow();
        host.reset();
        DialogKitTest::TearDown();
    }
    // Runs the dialog; `during` runs once it is up, inside its loop.
    int Run(SDlgWke& dlg, std::function<void()> during)
    {
        steps.Post(std::move(during));
        return dlg.DoModal(owner);
    }
    // The reports of failed pages so far.
    size_t FailReports() const
    {
        size_t n = 0;
        for (const auto& e : service.Events())
            n += e.kind == L"3" && e.json.find(L"load_web_page_fail") != std::wstring::npos;
        return n;
    }

    TestProductService service;
    std::vector<std::wstring> opened;
    HWND owner = nullptr;
    std::unique_ptr<SOUI::SHostWnd> host;
    PostedSteps steps;
};

inline SIZE SizeOf(HWND h)
{
    RECT r{};
    GetWindowRect(h, &r);
    return {r.right - r.left, r.bottom - r.top};
}

inline bool Shown(SDlgWke& dlg, const wchar_t* name)
{
    SOUI::SWindow* w = dlg.FindChildByName(name);
    return w && w->IsVisible(TRUE);
}
