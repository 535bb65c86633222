// The icon control's picture from the program's icon resources.
#include "ui/controls/IconCore.h"

#include "platform/soui/render/IRenderFactory.h"
#include "platform/soui/res/IResProvider.h"
#include "platform/soui/res/SUiContext.h"

#include <gtest/gtest.h>

using namespace SOUI;

namespace
{
// Gives each test a freshly reset SUiContext with the two things icon loading needs here: a render
// factory and a provider over the resource folder.
class IconCoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The context is global, so whatever an earlier test installed has to go first.
        SUiContext::Reset();
        CAutoRefPtr<IRenderFactory> factory;
        ASSERT_EQ(CreateRenderFactory(&factory), S_OK);
        SUiContext::Get().SetRenderFactory(factory);
        CAutoRefPtr<IResProvider> files;
        ASSERT_EQ(CreateResProvider(RES_FILE, &files), S_OK);
        ASSERT_TRUE(files->Init(reinterpret_cast<WPARAM>(L"" VNSM_UIRES_DIR), 0));
        SUiContext::Get().Providers().AddResProvider(files);
    }
    void TearDown() override { SUiContext::Reset(); }
};
} // namespace

TEST_F(IconCoreTest, TheLogoComesInPngSizes)
{
    const auto sizes = IconCore::AvailableSizes(L"ICON_LOGO");
    EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64, 256}));
    // The requested 36 lies between two available sizes, and the result is still exactly 36 x 36.
    auto icon = IconCore::LoadIcon(L"ICON_LOGO", 36, 36);
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->Size(), CSize(36, 36));
    EXPECT_EQ(GetAValue(icon->GetPixel(0, 0)), 0) << "rounded corner";
    EXPECT_EQ(GetAValue(icon->GetPixel(18, 3)), 255) << "the tile itself";
    EXPECT_FALSE(IconCore::LoadIcon(L"NO_SUCH_ICON", 24, 24));
}

// The base size is what survives a change of scale: 24 loads at 36 for 150 % and at 48 for 200 %.
// Without a size in the text, the base comes from the default icon, 32 * 100 / 200 = 16 in the
// fourth row.
TEST_F(IconCoreTest, Src2LoadsAtTheScaleAndReloadsOnAChange)
{
    struct Case
    {
        const wchar_t* src2;
        int scale, size, base, after200;
    } cases[] = {
        {L"ICON_LOGO:24", 150, 36, 24, 48},
        {L"ICON_LOGO:24", 100, 24, 24, 48},
        {L"ICON_LOGO:29", 125, 36, 29, 58},
        // Without a size the default icon's width at 100 % is the base: it keeps its size.
        {L"ICON_LOGO", 200, 32, 16, 32},
        {L"ICON_LOGO", 100, 32, 32, 64},
    };
    for (const auto& c : cases)
    {
        IconCore core;
        // S_FALSE is the normal result for a source that loaded; the icon itself is checked below.
        EXPECT_EQ(core.SetSrc2(c.src2, c.scale), S_FALSE);
        EXPECT_EQ(core.SourceName(), L"ICON_LOGO");
        ASSERT_TRUE(core.Icon()) << c.scale;
        EXPECT_EQ(static_cast<int>(core.Icon()->Width()), c.size) << c.scale;
        EXPECT_EQ(core.BaseSize(), c.base) << c.scale;
        core.OnScaleChanged(200);
        ASSERT_TRUE(core.Icon());
        EXPECT_EQ(static_cast<int>(core.Icon()->Width()), c.after200) << c.scale;
    }
}

TEST_F(IconCoreTest, AnIconSetDirectlyIsShownAndNotReloaded)
{
    IconCore core;
    core.SetSrc2(L"ICON_LOGO:24", 100);
    SOUI::CAutoRefPtr<IBitmap> own = IconCore::LoadIcon(L"ICON_LOGO", 20, 20);
    ASSERT_TRUE(own);
    // Setting an icon directly clears the source name, which leaves the scale change below nothing
    // to reload.
    core.SetIcon(own);
    EXPECT_TRUE(core.SourceName().empty());
    core.OnScaleChanged(200);
    EXPECT_EQ(core.Icon(), own.get()) << "the caller's icon stays";

    // Painted centred with its ratio kept: a 20 x 20 icon in 20 x 40.
    CAutoRefPtr<IRenderTarget> rt;
    ASSERT_EQ(SUiContext::Get().RenderFactory()->CreateRenderTarget(&rt, 20, 40), S_OK);
    // The icon is centred in the taller canvas with (40 - 20) / 2 = 10 clear rows above and below
    // it.
    core.Paint(rt, CRect(0, 0, 20, 40));
    IBitmap* canvas = rt->GetCurrentBitmap();
    EXPECT_EQ(GetAValue(canvas->GetPixel(10, 5)), 0);
    EXPECT_EQ(GetAValue(canvas->GetPixel(10, 11)), 255);
    EXPECT_EQ(GetAValue(canvas->GetPixel(10, 35)), 0);
}
