// The advertisement panel: the real promo stand-in loaded from a folder, the page's clicks going
// to its manager and its status coming back as an escaped adStatus(...) script; a missing library
// or entry point leaves an inert panel and the program running.
#include "ui/online/BLLAdvertiseUI.h"

#include "tests/support/TempHome.h"
#include "utility/CopyDataPacket.h"
#include "utility/TextConv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace
{
// The build passes the folder of the binaries as UTF-8; the panel takes it as a wide string and
// loads the promo library from there.
const std::wstring kBin = Utf8ToWide(VNSM_BIN_DIR);

// The web view's side as the panel sees it: bound functions that a test calls like a page.
class PageView : public IAdWebView
{
public:
    void BindFunction(const std::wstring& name, int argCount, Function fn) override
    {
        counts[name] = argCount;
        functions[name] = std::move(fn);
    }
    // at() throws for a name that was never bound, so a missing binding fails the test. The
    // arguments go through as given, even if there are too few.
    void Call(const std::wstring& name, const std::vector<std::wstring>& args) { functions.at(name)(args); }
    std::map<std::wstring, Function> functions;
    std::map<std::wstring, int> counts;
};

class UserSync : public IBLLAdvertiseUI
{
public:
    void SyncUserInfo(CBLLAdvertiseUI* panel) override
    {
        ++calls;
        // Works for an active panel only, as GetManager() is null for an inert one.
        panel->GetManager()->SetUserInfo(L"u-1");
    }
    int calls = 0;
};

// Global because the window procedure has no access to the test's locals; the test that uses it
// clears it first.
std::vector<std::wstring> g_scripts;
LRESULT HostProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_COPYDATA)
    {
        const CopyDataPacket* p = CopyDataPacketFrom(reinterpret_cast<const COPYDATASTRUCT*>(lParam));
        // The text is copied, since WM_COPYDATA data is valid only while the message is being
        // handled. Packets with another command or without text are answered but not recorded.
        if (p && p->command == CD_AD_STATUS && p->text)
            g_scripts.push_back(p->text);
        return 1;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// A file that cannot be opened reads as an empty string, so a missing log shows up as a failed
// comparison.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
} // namespace

TEST(AdvertisePanel, StatusTextsBecomeOneScriptString)
{
    struct Row
    {
        std::wstring status, script;
    };
    // Doubled backslashes belong to C++: L"\\n" is a backslash and an n in the script. Quotes and
    // backslashes are escaped so the text cannot end the string early, angle brackets so that it
    // cannot close a script element, and U+2028 because older JavaScript treats it as a line end.
    const Row rows[] = {
        {L"ok", L"adStatus(\"ok\")"},
        {L"it's", L"adStatus(\"it\\'s\")"},
        {L"'); alert(1); ('", L"adStatus(\"\\'); alert(1); (\\'\")"},
        {L"a\"b\\c", L"adStatus(\"a\\\"b\\\\c\")"},
        {L"line\nnext\r", L"adStatus(\"line\\nnext\\r\")"},
        {L"</script>", L"adStatus(\"\\u003c/script\\u003e\")"},
        {std::wstring(L"x\x01\x2028y"), L"adStatus(\"x\\u0001\\u2028y\")"},
        {L"广告", L"adStatus(\"广告\")"},
        {L"", L"adStatus(\"\")"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(CBLLAdvertiseUI::AdStatusScript(r.status), r.script);
}

TEST(AdvertisePanel, AClickComesBackAsTheEscapedStatus)
{
    TempHome home;
    const std::string log = home.Path("promo.log");
    // Set before the panel is built, so the variable is there when the library is loaded.
    home.SetEnv("VNSM_PROMO_LOG", log);
    WNDCLASSW wc{};
    wc.lpfnWndProc = HostProc;
    wc.lpszClassName = L"VnsmAdHost";
    RegisterClassW(&wc);
    HWND host = CreateWindowExW(0, L"VnsmAdHost", L"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(host);
    g_scripts.clear();
    {
        // view and sync are declared before the panel and so outlive it, as it is given pointers
        // to both. The inner block ends the panel before its host window is destroyed.
        PageView view;
        UserSync sync;
        CBLLAdvertiseUI panel(kBin);
        ASSERT_TRUE(panel.IsActive());
        panel.OnAdStatus(L"before the host");
        EXPECT_TRUE(g_scripts.empty()) << "nothing is sent without a host window";
        panel.SetWebView(&view);
        panel.SetHostWnd(host);
        panel.SetAdvertiseUI(&sync);
        EXPECT_TRUE(panel.Init());
        // One argument is declared, yet the calls below pass two, three and none; the callback has
        // to cope with each length.
        EXPECT_EQ(view.counts[L"adClick"], 1);

        view.Call(L"adClick", {L"it's'", L"b"}); // the third argument is missing
        // With an empty or missing first argument the user is still synchronised but no click
        // reaches the library. That is why the log has three user lines and one click line.
        view.Call(L"adClick", {L"", L"x", L"y"});
        view.Call(L"adClick", {});
        EXPECT_EQ(sync.calls, 3) << "the user value is synchronised on every click";
    }
    DestroyWindow(host);
    UnregisterClassW(L"VnsmAdHost", nullptr);
    EXPECT_EQ(g_scripts, std::vector<std::wstring>{L"adStatus(\"clicked:it\\'s\\'\")"});
    EXPECT_EQ(ReadFile(log), "user u-1\nclick it's'|b|\nuser u-1\nuser u-1\n");
}

TEST(AdvertisePanel, WithoutTheLibraryOrOneEntryThePanelIsInert)
{
    TempHome home;
    home.MakeDir("none");
    home.MakeDir("partial");
    // A file with the expected library name is present here, yet the panel must end up just as
    // inert as with the empty folder.
    std::filesystem::copy_file(std::string(VNSM_BIN_DIR) + "/libvnsm_noexport.so",
                               home.Path("partial/libpromo.so"));
    for (const char* dir : {"none", "partial"})
    {
        SCOPED_TRACE(dir);
        PageView view;
        CBLLAdvertiseUI panel(&view, home.WPath(dir));
        EXPECT_FALSE(panel.IsActive());
        EXPECT_EQ(panel.GetManager(), nullptr);
        // Init still reports success and adClick is still bound; otherwise the Call below would
        // throw.
        EXPECT_TRUE(panel.Init());
        view.Call(L"adClick", {L"a", L"b", L"c"}); // reaches no manager, and nothing breaks
        panel.OnAdStatus(L"x");
    }
}
