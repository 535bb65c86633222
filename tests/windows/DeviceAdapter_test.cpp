// The device list's model: the merge of a scan into the wired entries, the connect button by
// entry state, and presses that name the entry pressed even after a rebuild moved it.
#include "windows/pages/DeviceAdapter.h"

#include "platform/soui/controls/SListView.h"
#include "platform/soui/res/SUiContext.h"
#include "tests/support/KitFixture.h"
#include "windows/main/AppWindowIds.h"
#include "windows/pages/DeviceScanMerge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace SOUI;

namespace
{
SDlgFrame* Frame(int n)
{
    return reinterpret_cast<SDlgFrame*>(static_cast<uintptr_t>(0x1000 * n));
}

// Each phone made here is authorized, so the scans in these tests hold no phone still waiting for
// its permission.
Android::AdbDevice Adb(const wchar_t* serial, const wchar_t* name)
{
    Android::AdbDevice d;
    d.serial = serial;
    d.name = name;
    d.authorized = true;
    return d;
}

// The braces fill the fields by position, and the last two are both bool: reordering them in
// IOS::IPhoneDeviceInfo would swap their meaning here without a compile error.
IOS::IPhoneDeviceInfo Phone(const wchar_t* udid, const wchar_t* name, bool libusb0, bool paired)
{
    return IOS::IPhoneDeviceInfo{udid, name, libusb0, paired};
}

// Without a name the serial doubles as the name. A wireless entry made with an empty serial
// therefore has an empty name too, unless one is passed.
DeviceItem Entry(const wchar_t* serial, int state, SDlgFrame* frame = nullptr, const wchar_t* name = L"")
{
    DeviceItem d;
    d.serial = serial;
    d.name = *name ? name : serial;
    d.state = state;
    d.frame = frame;
    return d;
}

// "serial:state[:frame number]" per entry, joined by blanks.
std::string Show(const std::vector<DeviceItem>& items)
{
    std::string out;
    for (const DeviceItem& d : items)
    {
        if (!out.empty())
            out += ' ';
        // Copies each wchar_t into a char, which keeps the text intact only for ASCII serials such
        // as the ones used here.
        out += std::string(d.serial.begin(), d.serial.end()) + ":" + std::to_string(d.state);
        if (d.frame)
            out += ":f" + std::to_string(reinterpret_cast<uintptr_t>(d.frame) / 0x1000);
    }
    return out;
}
} // namespace

TEST(DeviceScanMerge, KeepsRunningEntriesDropsGonePhonesAndHoldsErrorsUntilForced)
{
    struct Case
    {
        const char* what;
        std::vector<DeviceItem> wired;
        std::vector<DeviceItem> wireless;
        std::vector<Android::AdbDevice> adb;
        bool force;
        // Compared with Show's text, so the order of the entries is checked as well as their
        // states. An empty string means no entries at all, while an entry with an empty serial
        // still shows, as in ":1:f4".
        std::string wantWired;
        std::string wantWireless;
        // The exact windows the merge must report, in order. In the forced case both wired errors
        // are listed, B's too although its phone is gone, but not Frame(3) of the wireless entry
        // that is dropped.
        std::vector<SDlgFrame*> closed;
    } cases[] = {
        {"new phones join idle, in scan order", {}, {}, {Adb(L"A", L"a"), Adb(L"B", L"b")}, false, "A:0 B:0", "", {}},
        {"a present phone keeps its state, window and place; a gone idle one is dropped",
         {Entry(L"A", kDeviceMirroring, Frame(1)), Entry(L"B", kDeviceIdle)},
         {},
         {Adb(L"C", L"c"), Adb(L"A", L"a")},
         false,
         "A:1:f1 C:0",
         "",
         {}},
        {"an entry in error whose phone left stays, after the others",
         {Entry(L"A", kDeviceError, Frame(1)), Entry(L"B", kDeviceIdle)},
         {},
         {Adb(L"B", L"b")},
         false,
         "B:0 A:3:f1",
         "",
         {}},
        {"forced: the error's window is closed and the entry idle when the phone is still there",
         {Entry(L"A", kDeviceError, Frame(1)), Entry(L"B", kDeviceError, Frame(2))},
         {Entry(L"", kDeviceError, Frame(3)), Entry(L"", kDeviceMirroring, Frame(4))},
         {Adb(L"A", L"a")},
         true,
         "A:0",
         ":1:f4",
         {Frame(1), Frame(2)}},
        {"forced: an error whose window already stopped closes nothing",
         {Entry(L"A", kDeviceError, nullptr)},
         {},
         {Adb(L"A", L"a")},
         true,
         "A:0",
         "",
         {}},
        {"unforced: wireless entries in error stay",
         {},
         {Entry(L"", kDeviceError, Frame(3))},
         {},
         false,
         "",
         ":3:f3",
         {}},
    };
    for (const Case& c : cases)
    {
        // The merge works on plain lists and hands back the windows to close instead of closing
        // them, so it can be tested without a list view or a host window.
        DeviceScanMerge m = MergeDeviceScan(c.wired, c.wireless, c.adb, {}, c.force);
        EXPECT_EQ(Show(m.wired), c.wantWired) << c.what;
        EXPECT_EQ(Show(m.wireless), c.wantWireless) << c.what;
        EXPECT_EQ(m.framesToClose, c.closed) << c.what;
    }
}

// The scan's name replaces the old one when the entry was unpaired or lacked its driver; a paired
// entry with its driver keeps "old" even though the phone now reports "Other". The missing-driver
// flag is the reverse of the scan's libusb0 flag.
TEST(DeviceScanMerge, AnIPhoneTakesItsNameUntilPairedWithItsDriver)
{
    struct Case
    {
        const char* what;
        bool paired, driverMissing;
        IOS::IPhoneDeviceInfo seen;
        const wchar_t* wantName;
        bool wantPaired, wantMissing;
    } cases[] = {
        {"unpaired: new name and flags", false, false, Phone(L"U", L"Anna's iPhone", true, true), L"Anna's iPhone", true, false},
        {"paired with its driver: name stays", true, false, Phone(L"U", L"Other", true, true), L"old", true, false},
        {"driver missing: takes everything", true, true, Phone(L"U", L"Anna", true, true), L"Anna", true, false},
        {"unpaired, same name, still untrusted: unchanged", false, false, Phone(L"U", L"old", true, false), L"old", false, false},
    };
    for (const Case& c : cases)
    {
        // The udid equals the one in each scan, so the merge must update this entry and not add a
        // second. The name differs from the serial, so a kept name can be told from a replaced
        // one.
        DeviceItem old = Entry(L"U", kDeviceIdle, nullptr, L"old");
        old.iPhone = true;
        old.paired = c.paired;
        old.driverMissing = c.driverMissing;
        DeviceScanMerge m = MergeDeviceScan({old}, {}, {}, {c.seen}, false);
        ASSERT_EQ(m.wired.size(), 1u) << c.what;
        EXPECT_EQ(m.wired[0].name, c.wantName) << c.what;
        EXPECT_EQ(m.wired[0].paired, c.wantPaired) << c.what;
        EXPECT_EQ(m.wired[0].driverMissing, c.wantMissing) << c.what;
        EXPECT_TRUE(m.wired[0].iPhone) << c.what;
    }
    // A phone with no earlier entry takes its flags straight from the scan: libusb0 false gives
    // driverMissing true.
    DeviceScanMerge fresh = MergeDeviceScan({}, {}, {}, {Phone(L"V", L"Pad (未安装驱动)", false, false)}, false);
    ASSERT_EQ(fresh.wired.size(), 1u);
    EXPECT_TRUE(fresh.wired[0].iPhone && fresh.wired[0].driverMissing && !fresh.wired[0].paired);
}

TEST(DeviceAdapter, TheConnectButtonFollowsTheEntryState)
{
    struct Case
    {
        int state;
        const wchar_t* skin;
        bool enabled;
        const wchar_t* text;
        const wchar_t* cls;
    } cases[] = {
        {kDeviceIdle, L"btn_lv_connect", true, L"连接", L"style_btn_connect"},
        {kDeviceMirroring, L"btn_lv_disconnect", true, L"断开", L"style_btn_disconnect"},
        {kDeviceConnecting, L"btn_lv_connecting", false, L"", nullptr},
        {kDeviceError, L"btn_lv_error", false, L"", nullptr},
    };
    for (const Case& c : cases)
    {
        const DeviceAdapter::ButtonLook look = DeviceAdapter::ButtonFor(c.state);
        EXPECT_STREQ(look.skin, c.skin);
        EXPECT_EQ(look.enabled, c.enabled);
        EXPECT_STREQ(look.text, c.text);
        if (c.cls)
            EXPECT_STREQ(look.cls, c.cls);
        else
            EXPECT_EQ(look.cls, nullptr);
    }
}

namespace
{
// Packs a mouse position as window messages carry it, x in the low word and y in the high one:
// (250, 20) becomes 0x001400FA. The cast to WORD keeps the sign bits of a negative x out of y.
LPARAM Pt(int x, int y)
{
    return static_cast<LPARAM>((static_cast<DWORD>(static_cast<WORD>(y)) << 16) | static_cast<WORD>(x));
}

class DeviceListView : public ::testing::Test
{
protected:
    // The translator goes in before the window is built, and its context name "text" matches the
    // window's trCtx. A failed ASSERT here makes googletest skip the test body, so the tests can
    // use host, lv and adapter unchecked.
    void SetUp() override
    {
        ASSERT_TRUE(kit.Started());
        CAutoRefPtr<ITranslator> t;
        ASSERT_EQ(SUiContext::Get().Translators().CreateTranslator(&t), S_OK);
        SXmlDoc lang;
        ASSERT_TRUE(lang.LoadString(L"<language name=\"en\"><context name=\"text\"><item src=\"连接\">Connect</item>"
                                    L"<item src=\"断开\">Disconnect</item></context></language>"));
        ASSERT_TRUE(t->Load(lang.Root()));
        SUiContext::Get().Translators().InstallTranslator(t);
        // The presses rely on this geometry: rows are 40 px high, the name covers x 40 to 200 and
        // the button x 200 to 300. So (250, 20) hits row 0's button and (100, 60) row 1's name.
        host = kit.Build(L"<SOUI title=\"t\" trCtx=\"text\" width=\"300\" height=\"200\"><root>"
                         L"<listview name=\"lv_devicelist\" pos=\"0,0\" size=\"300,200\">"
                         L"<template itemHeight=\"40px\"><img name=\"img_type\" pos=\"0,0\" size=\"40,40\"/>"
                         L"<text name=\"txt_devicename\" pos=\"40,0\" size=\"160,40\" msgTransparent=\"0\"/>"
                         L"<imgbtn name=\"btn_connect\" pos=\"200,0\" size=\"100,40\"/>"
                         L"</template></listview></root></SOUI>");
        ASSERT_NE(host, nullptr);
        lv = host->FindChildByName<SListView>(L"lv_devicelist");
        ASSERT_NE(lv, nullptr);
        // Attach takes over the reference the new object starts with; an assignment would add a
        // second one that nobody releases.
        adapter.Attach(new DeviceAdapter(lv));
        lv->SetAdapter(adapter);
    }
    // SendMessageW returns once the window has handled the message, so whatever a press posts is
    // already queued when Posted is called.
    void Press(int x, int y)
    {
        SendMessageW(host->m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, Pt(x, y));
        SendMessageW(host->m_hWnd, WM_LBUTTONUP, 0, Pt(x, y));
    }
    // The messages of these ids posted to the host, in order: (id, wParam, lParam).
    std::vector<std::tuple<UINT, WPARAM, LPARAM>> Posted()
    {
        // Collected one id after the other: all connect requests come before all activations,
        // whatever order they were posted in. Only messages of the same id keep their order.
        // Reading removes them, so a call also clears the queue for the next check.
        std::vector<std::tuple<UINT, WPARAM, LPARAM>> out;
        MSG msg;
        for (UINT id : {UM_DEVICE_ITEM_CONNECT, UM_FRAME_ACTIVATE})
            while (PeekMessageW(&msg, host->m_hWnd, id, id, PM_REMOVE))
                out.emplace_back(msg.message, msg.wParam, msg.lParam);
        return out;
    }

    KitFixture kit;
    SHostWnd* host = nullptr;
    SListView* lv = nullptr;
    CAutoRefPtr<DeviceAdapter> adapter;
};
} // namespace

TEST_F(DeviceListView, RowsShowTheirEntryInEnglishAndAPressNamesTheEntryPressedOnce)
{
    adapter->Rebuild({Adb(L"A", L"Phone A"), Adb(L"B", L"Phone B")}, {}, false);
    // State and window are set by hand in place of a real connection; the next Rebuild has to
    // carry them over, since phone B is still in its scan.
    adapter->Wired()[1].state = kDeviceMirroring;
    adapter->Wired()[1].frame = Frame(7);
    DeviceItem wifi = Entry(L"", kDeviceConnecting, Frame(8), L"Wi-Fi phone");
    // The list stores a copy of wifi, so Enroll has to come before push_back for anything it sets
    // on the entry to reach the list.
    adapter->Enroll(wifi);
    adapter->Wireless().push_back(wifi);
    // Rebuilding again makes every row's subscriptions once more: each press still acts once.
    adapter->Rebuild({Adb(L"A", L"Phone A"), Adb(L"B", L"Phone B")}, {}, false);
    adapter->NotifyAll();
    kit.Pump();
    // Rows run through the wired entries first and then the wireless ones: A, B, then the Wi-Fi
    // phone as row 2.
    ASSERT_EQ(adapter->getCount(), 3);

    auto button = [&](int row) { return lv->GetItemPanel(row)->FindChildByName(L"btn_connect"); };
    EXPECT_EQ(button(0)->GetWindowText(), L"Connect");
    EXPECT_EQ(button(1)->GetWindowText(), L"Disconnect");
    EXPECT_EQ(button(2)->GetWindowText(), L"");
    EXPECT_FALSE(button(0)->IsDisabled());
    EXPECT_TRUE(button(2)->IsDisabled());
    EXPECT_EQ(lv->GetItemPanel(2)->FindChildByName(L"txt_devicename")->GetWindowText(), L"Wi-Fi phone");

    // Throws away what the set-up may have posted, so that the next reading holds the effects of
    // the three presses alone.
    Posted();
    Press(250, 20); // row 0's button
    Press(100, 60); // row 1's name: its window comes forward
    Press(100, 20); // row 0's name: no window, nothing
    const auto posted = Posted();
    const std::uint64_t keyA = adapter->Wired()[0].key;
    ASSERT_NE(keyA, 0u);
    // The whole list is compared, so a press handled twice or a message for row 0's name would
    // fail it. A connect carries the entry's key in lParam, an activation the window in wParam
    // with lParam 1 to bring it forward.
    EXPECT_EQ(posted, (std::vector<std::tuple<UINT, WPARAM, LPARAM>>{
                          {UM_DEVICE_ITEM_CONNECT, 0, static_cast<LPARAM>(keyA)},
                          {UM_FRAME_ACTIVATE, reinterpret_cast<WPARAM>(Frame(7)), 1}}));

    // A scan puts a new phone first: the pressed entry is found by its key at its new place.
    adapter->Rebuild({Adb(L"B", L"Phone B"), Adb(L"A", L"Phone A")}, {}, false);
    // Both phones were listed already, so the scan's new order moves neither.
    EXPECT_EQ(adapter->FindByKey(keyA), 0) << "kept entries stay in their order";
    adapter->Rebuild({Adb(L"B", L"Phone B")}, {}, false);
    EXPECT_EQ(adapter->FindByKey(keyA), -1) << "a phone that left is no longer found";
    // The index counts on from the wired entries: B alone is left there at 0, which puts the first
    // wireless entry at 1.
    EXPECT_EQ(adapter->FindByKey(adapter->Wireless()[0].key), 1);
}

TEST_F(DeviceListView, AForcedRebuildAsksTheHostToCloseTheWindowsOfEntriesInError)
{
    adapter->Rebuild({Adb(L"A", L"Phone A")}, {}, false);
    adapter->Wired()[0].state = kDeviceError;
    adapter->Wired()[0].frame = Frame(3);
    // The phone is missing from this scan, yet without force its failed entry has to survive; the
    // forced scan below removes it.
    adapter->Rebuild({}, {}, false);
    ASSERT_EQ(adapter->getCount(), 1) << "the entry in error stays";
    Posted();
    adapter->Rebuild({}, {}, true);
    EXPECT_EQ(adapter->getCount(), 0);
    // The same message as for bringing a window forward, told apart by lParam: 0 asks for the
    // window to be closed.
    EXPECT_EQ(Posted(), (std::vector<std::tuple<UINT, WPARAM, LPARAM>>{
                            {UM_FRAME_ACTIVATE, reinterpret_cast<WPARAM>(Frame(3)), 0}}));
}
