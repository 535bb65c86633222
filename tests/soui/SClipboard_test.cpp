// The kit's clipboard: texts in and out through the window system's clipboard, as other programs
// see it (UTF-8), with texts beyond ASCII intact.
#include "platform/soui/sdl/SClipboard.h"

#include "tests/support/KitFixture.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

using SOUI::SClipboard;

TEST(SClipboard, TextsGoInAndComeOutWhole)
{
    KitFixture kit;
    ASSERT_TRUE(kit.Started());
    for (const wchar_t* text : {L"plain", L"联系客服 — naïve 😀", L"two\nlines"})
    {
        ASSERT_TRUE(SClipboard::SetText(text));
        EXPECT_EQ(SClipboard::GetText(), text);
    }
    // What another program put there, as UTF-8.
    ASSERT_EQ(SDL_SetClipboardText("从别处 copied"), 0);
    EXPECT_EQ(SClipboard::GetText(), L"从别处 copied");
    ASSERT_TRUE(SClipboard::SetText(L"文字"));
    char* raw = SDL_GetClipboardText();
    ASSERT_NE(raw, nullptr);
    EXPECT_STREQ(raw, "文字");
    SDL_free(raw);
}
