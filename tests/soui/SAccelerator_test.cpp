// Accelerators: the layouts' key texts, and the host's key order (accelerator, then the focused
// control, else the key is left to the window's own map).
#include "platform/soui/core/SAccelerator.h"
#include "platform/soui/core/SHostWnd.h"
#include "platform/soui/core/SObjectFactory.h"
#include "platform/soui/res/SUiContext.h"
#include "platform/win/VirtualKeys.h"

#include <gtest/gtest.h>

using namespace SOUI;

TEST(SAccelerator, ReadsTheLayoutsKeyTexts)
{
    using A = SAccelerator;
    // A key of 0 means the text could not be read: an empty text, a modifier with no key, an
    // unknown modifier, a function key past F12, or two letters. Function key codes are
    // consecutive, so VK_F1 + 3 is F4 and VK_F1 + 11 is F12.
    const struct
    {
        const wchar_t* text;
        DWORD key;
    } cases[] = {
        {L"esc", A::Make(VK_ESCAPE, 0)},
        {L"Enter", A::Make(VK_RETURN, 0)},
        {L"n", A::Make('N', 0)},
        {L"N", A::Make('N', 0)},
        {L"7", A::Make('7', 0)},
        {L"ctrl+s", A::Make('S', A::kCtrl)},
        {L"Ctrl+Shift+Z", A::Make('Z', A::kCtrl | A::kShift)},
        {L"alt+f4", A::Make(VK_F1 + 3, A::kAlt)},
        {L"f12", A::Make(VK_F1 + 11, 0)},
        {L"space", A::Make(VK_SPACE, 0)},
        {L"", 0},
        {L"ctrl+", 0},
        {L"hyper+a", 0},
        {L"f13", 0},
        {L"nn", 0},
    };
    // A failure prints the length of the text, for example 6 for ctrl+s, to help find the row.
    for (const auto& c : cases)
        EXPECT_EQ(A::TranslateAccelKey(c.text), c.key) << std::wstring(c.text).size();
}

namespace
{
// Shared by the whole process, because the factory creates the controls and the test has no list
// to hand them. It must be cleared before each use.
std::vector<std::pair<SStringW, UINT>> g_keys; // (control, message) the controls got

class SKeyCtl : public SWindow
{
public:
    static const wchar_t* GetClassName() { return L"keyctl"; }
    const wchar_t* GetObjectClass() const override { return GetClassName(); }

protected:
    BOOL ProcessSwndMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override
    {
        if (msg == WM_KEYDOWN || msg == WM_CHAR)
        {
            g_keys.push_back({GetName(), msg});
            // The raw value is compared, so the down of E (69) is taken but its character e (101)
            // is not. Both are recorded first, and neither gets to the base class.
            return wParam == 'E'; // the control takes only its own key
        }
        return SWindow::ProcessSwndMessage(msg, wParam, lParam, result);
    }
};

class HostKeys : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SUiContext::Reset();
        MessageCore::ResetKeyStates();
        SObjectFactory::Get().Register<SKeyCtl>(1, L"window"); // once per process
        g_keys.clear();
        SXmlDoc doc;
        // Two windows share the accelerator n, with the hidden one first, so a search that stopped
        // at the first match would miss the visible one. The window named off is shown but
        // disabled, and save needs Ctrl held.
        ASSERT_TRUE(doc.LoadString(
            L"<SOUI width=\"200\" height=\"100\"><root>"
            L"<keyctl name=\"edit\" size=\"10,10\" focusable=\"1\"/>"
            L"<window name=\"close\" accel=\"esc\"/><window name=\"ok\" accel=\"enter\"/>"
            L"<window name=\"hidden\" accel=\"n\" show=\"0\"/><window name=\"no\" accel=\"n\"/>"
            L"<window name=\"off\" accel=\"f2\" enable=\"0\"/><window name=\"save\" accel=\"ctrl+s\"/>"
            L"</root></SOUI>"));
        ASSERT_TRUE(host.InitFromXml(doc.Root()));
        ASSERT_TRUE(host.CreateEx(nullptr, WS_POPUP, 0, 0, 0, 0, 0));
        host.SetFocus(host.FindChildByName(L"edit"));
        // Subscribing at the root is enough to hear the children's commands; nameFrom tells which
        // window sent each one.
        host.GetRoot()->subscribeEvent(EVT_CMD, Subscriber(&HostKeys::OnCmd, this));
    }
    void TearDown() override
    {
        host.DestroyWindow();
        MessageCore::ResetKeyStates();
        SUiContext::Reset();
    }
    bool OnCmd(EventArgs* e)
    {
        commands.push_back(e->nameFrom);
        return true;
    }
    // The key's down and its character, as the input path sends them; TRUE when the host took the down.
    BOOL Press(WPARAM vk, wchar_t ch)
    {
        LRESULT r = 0;
        const BOOL handled = host.ProcessWindowMessage(host.m_hWnd, WM_KEYDOWN, vk, 1, r);
        // A ch of 0 stands for a key that yields no character. The result of WM_CHAR is dropped,
        // so the return value speaks for the down alone.
        if (ch)
            host.ProcessWindowMessage(host.m_hWnd, WM_CHAR, ch, 1, r);
        return handled;
    }
    // Built with the fixture, so it exists before SetUp resets the context and is destroyed after
    // TearDown. Each test gets a new one.
    SHostWnd host;
    std::vector<SStringW> commands;
};
} // namespace

TEST_F(HostKeys, AnAcceleratorFiresItsCommandBeforeTheFocusedControlSeesTheKey)
{
    using Keys = std::vector<std::pair<SStringW, UINT>>;
    // handled is TRUE when an accelerator fires or when the focused control takes the down. S
    // without Ctrl does neither, so edit hears both messages and the result is FALSE; E has no
    // accelerator, but edit takes it, so the result is TRUE with no command.
    const struct
    {
        WPARAM vk;
        wchar_t ch;
        bool ctrl;
        BOOL handled;
        std::vector<SStringW> commands;
        Keys keys;
    } cases[] = {
        {VK_ESCAPE, 27, false, TRUE, {L"close"}, {}},
        {VK_RETURN, 13, false, TRUE, {L"ok"}, {}},
        {'N', L'n', false, TRUE, {L"no"}, {}}, // the hidden one is passed over
        {VK_F1 + 1, 0, false, FALSE, {}, {{L"edit", WM_KEYDOWN}}}, // disabled: no accelerator
        {'S', L's', false, FALSE, {}, {{L"edit", WM_KEYDOWN}, {L"edit", WM_CHAR}}},
        {'S', 0, true, TRUE, {L"save"}, {}},
        {'E', L'e', false, TRUE, {}, {{L"edit", WM_KEYDOWN}, {L"edit", WM_CHAR}}},
    };
    for (const auto& c : cases)
    {
        commands.clear();
        g_keys.clear();
        // The key message carries no modifier, so Ctrl is set in the shared key state. Setting it
        // for every row also releases it after the ctrl+s row.
        MessageCore::SetKeyDown(VK_CONTROL, c.ctrl);
        EXPECT_EQ(Press(c.vk, c.ch), c.handled) << c.vk;
        EXPECT_EQ(commands, c.commands) << c.vk;
        EXPECT_EQ(g_keys, c.keys) << c.vk;
    }
}

TEST_F(HostKeys, WithoutAcceleratorOrFocusEscIsLeftToTheWindowsOwnMap)
{
    // An empty text reads as key 0, which removes the accelerator. Edit still has the focus here
    // but refuses Escape, so the down stays unhandled.
    host.FindChildByName(L"close")->SetAttribute(L"accel", L"");
    EXPECT_FALSE(Press(VK_ESCAPE, 0));
    // With no focus there is no control to offer the key to, which is the second way to end up
    // with FALSE.
    host.SetFocus(nullptr);
    EXPECT_FALSE(Press(VK_ESCAPE, 0));
    EXPECT_TRUE(commands.empty());
}

TEST_F(HostKeys, AnUnreadableAcceleratorIsRejected)
{
    SWindow* ok = host.FindChildByName(L"ok");
    // A rejected text leaves the earlier accelerator in place, here Enter.
    EXPECT_EQ(ok->SetAttribute(L"accel", L"hyper+q"), E_FAIL);
    EXPECT_EQ(ok->GetAccelKey(), SAccelerator::Make(VK_RETURN, 0));
    // The attribute name matches in any case. S_FALSE still counts as success, as the new key F5
    // (VK_F1 + 4) shows.
    EXPECT_EQ(ok->SetAttribute(L"ACCEL", L"f5"), S_FALSE);
    EXPECT_EQ(ok->GetAccelKey(), SAccelerator::Make(VK_F1 + 4, 0));
}

TEST_F(HostKeys, AKeyWithoutCharacterLeavesTheNextCharacterToTheControl)
{
    // An accelerator swallows the character of its own key, but ctrl+s produces none. The
    // swallowing must not last until the next unrelated character, or typed text would be lost.
    MessageCore::SetKeyDown(VK_CONTROL, true);
    LRESULT r = 0;
    host.ProcessWindowMessage(host.m_hWnd, WM_KEYDOWN, 'S', 1, r); // ctrl+s: no WM_CHAR follows
    host.ProcessWindowMessage(host.m_hWnd, WM_KEYUP, 'S', 1, r);
    MessageCore::SetKeyDown(VK_CONTROL, false);
    host.ProcessWindowMessage(host.m_hWnd, WM_CHAR, L'中', 1, r); // text input without a key down
    EXPECT_EQ(commands, std::vector<SStringW>{L"save"});
    // Edit hears the later character alone: the down of S went to the accelerator.
    EXPECT_EQ(g_keys, (std::vector<std::pair<SStringW, UINT>>{{L"edit", WM_CHAR}}));
}
