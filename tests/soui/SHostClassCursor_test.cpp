// A host's window class and the mouse pointer's shape over it.
#include "platform/soui/core/SApplication.h"
#include "platform/soui/core/SHostWnd.h"
#include "platform/soui/sdl/SdlCursor.h"
#include "platform/win/WindowDirectory.h"
#include "tests/support/KitFixture.h"

#include <gtest/gtest.h>

using namespace SOUI;

namespace
{
// Checks which window class name a host is created with and which pointer name it reports for
// points inside it and on its borders. The class name is read back from the native window, once
// while an application object exists and once after it has gone. The pointer is first asked for
// directly at a table of points, then observed as the current one after simulated mouse moves.
std::wstring ClassOf(HWND hwnd)
{
    wchar_t cls[128] = {};
    GetClassNameW(hwnd, cls, 128);
    return cls;
}

// The margin of 4 on a resizable window makes the resize borders that the pointer test probes.
const wchar_t* const kXml = LR"(<SOUI title="cursors" width="300" height="200" resizable="1" margin="4">
  <root colorBkgnd="#FFFFFF">
    <button name="button" pos="20,20" size="80,30" cursor="hand"/>
    <edit name="edit" pos="20,70" size="120,30"/>
    <link name="link" pos="20,120" size="80,20" text="link"/>
    <window name="plain" pos="150,20" size="100,100"/>
  </root>
</SOUI>)";
} // namespace

TEST(SHostClass, HostsTakeTheApplicationsClassName)
{
    KitFixture kit;
    ASSERT_TRUE(kit.Started());
    {
        // Another program finds the running one by this class (the single-instance check).
        SApplication app(nullptr, nullptr, L"MainClsVNPhoneMirrorOvs");
        SHostWnd* host = kit.Build(L"<SOUI title=\"a\" width=\"50\" height=\"50\"><root/></SOUI>");
        ASSERT_NE(host, nullptr);
        EXPECT_EQ(ClassOf(host->m_hWnd), L"MainClsVNPhoneMirrorOvs");
    }
    // The application object left its scope above, so this host falls back to the default name.
    SHostWnd* plain = kit.Build(L"<SOUI title=\"b\" width=\"50\" height=\"50\"><root/></SOUI>");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(ClassOf(plain->m_hWnd), L"SOUIHOST") << "without an application the kit's own class";
}

TEST(SHostCursor, ControlsAndEdgesAskForTheirPointer)
{
    KitFixture kit;
    ASSERT_TRUE(kit.Started());
    SHostWnd* host = kit.Build(kXml);
    ASSERT_NE(host, nullptr);
    // In a 300 by 200 window with a margin of 4, x = 298 lies in the right border and y = 198 in
    // the bottom one. A point in two borders is a corner and gets a diagonal pointer: (298,1) is
    // top right, hence sizenesw.
    struct Case
    {
        POINT at;
        const wchar_t* cursor;
    } cases[] = {
        {{40, 30}, L"hand"},      {{40, 80}, L"ibeam"},     {{40, 125}, L"hand"},
        {{200, 60}, L"arrow"},    {{1, 100}, L"sizewe"},    {{298, 100}, L"sizewe"},
        {{150, 1}, L"sizens"},    {{150, 198}, L"sizens"},  {{1, 1}, L"sizenwse"},
        {{298, 198}, L"sizenwse"}, {{298, 1}, L"sizenesw"}, {{1, 198}, L"sizenesw"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(host->CursorAt(c.at), c.cursor) << c.at.x << "," << c.at.y;

    // Moving the mouse shows it.
    kit.Move(host, 40, 80);
    EXPECT_EQ(SdlCursor::Current(), L"ibeam");
    kit.Move(host, 200, 60);
    EXPECT_EQ(SdlCursor::Current(), L"arrow");
}
