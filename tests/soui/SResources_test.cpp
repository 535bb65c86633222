/*
 * Checks that resources are found by type and name, and that the strings, colours, skins, styles,
 * translations and named ids built on them behave as the UI expects. The fixture resets the shared
 * UI context around each test and prepares two providers, one reading a folder and one reading
 * embedded data. Tests that load through the context add one of these to its provider manager
 * first, since without a provider nothing can be found. Expected values come from the resource
 * sources themselves or from small documents written inside the tests.
 */
#include "platform/soui/render/SRenderTarget.h"
#include "platform/soui/render/STextLayout.h"
#include "platform/soui/res/SResProviderFiles.h"
#include "platform/soui/res/SUiContext.h"
#include "tests/soui/GifMaker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

using namespace SOUI;

namespace
{
// The path in the third column is left out, because providers are asked by type and name only.
struct IndexEntry
{
    SStringW type, name;
};

// Parses the source index apart from the providers, so an entry that a provider drops still
// appears in the expected list.
std::vector<IndexEntry> ReadIndex()
{
    // If the file cannot be opened, the loop ends at once and the list is empty; the caller checks
    // the number of entries for that reason.
    std::ifstream in(VNSM_UIRES_SRC "/uires.idx");
    std::vector<IndexEntry> entries;
    std::string line;
    while (std::getline(in, line))
    {
        // Cuts a remark from '#' to the end of the line. A line that is only a remark becomes
        // empty and fails the extraction below.
        if (line.find('#') != std::string::npos)
            line.erase(line.find('#'));
        std::istringstream f(line);
        std::string t, n, p;
        // All three words must be there, so blank and incomplete lines are skipped: "LAYOUT part
        // part.xml" gives LAYOUT and part.
        if (f >> t >> n >> p)
            entries.push_back({S_CA2W(t), S_CA2W(n)});
    }
    return entries;
}

class ResourcesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The context is shared by the whole process, so pools and providers left by an earlier
        // test would otherwise answer lookups in this one.
        SUiContext::Reset();
        ASSERT_EQ(CreateResProvider(RES_FILE, &m_files), S_OK);
        // The empty wide literal joins the narrow macro text at compile time and makes the whole
        // path wide. Init takes it as a WPARAM, hence the cast.
        ASSERT_TRUE(m_files->Init(reinterpret_cast<WPARAM>(L"" VNSM_UIRES_DIR), 0));
        ASSERT_EQ(CreateResProvider(RES_PE, &m_embedded), S_OK);
        ASSERT_TRUE(m_embedded->Init(0, 0));
    }
    void TearDown() override { SUiContext::Reset(); }

    SUiContext& Ctx() { return SUiContext::Get(); }

    CAutoRefPtr<IResProvider> m_files;
    CAutoRefPtr<IResProvider> m_embedded;
};
} // namespace

TEST_F(ResourcesTest, BothProvidersServeEveryIndexEntryWithoutCase)
{
    const auto entries = ReadIndex();
    // Without this an unreadable index would make the loop below pass with nothing checked.
    ASSERT_GT(entries.size(), 50u);
    CAutoRefPtr<IRenderFactory> factory;
    ASSERT_EQ(CreateRenderFactory(&factory), S_OK);
    for (const auto& e : entries)
    {
        SCOPED_TRACE(S_CW2A(e.type + L":" + e.name));
        std::vector<BYTE> fromFiles, fromEmbedded;
        ASSERT_TRUE(m_files->GetRawBuffer(e.type, e.name, fromFiles));
        ASSERT_TRUE(m_embedded->GetRawBuffer(e.type, e.name, fromEmbedded));
        // Byte for byte, so embedded data that is out of step with the folder is noticed for the
        // very entry named in the trace.
        EXPECT_EQ(fromFiles, fromEmbedded);
        EXPECT_TRUE(m_files->HasResource(StrLower(e.type), e.name));
        // rfind with position 0 is a "starts with" test, so it takes PNG and PNGGLOBAL alike,
        // while ICON must match whole. Everything else in the index has to parse as XML.
        if (e.type.rfind(L"PNG", 0) == 0 || e.type == L"ICON") // pictures
        {
            CAutoRefPtr<IBitmap> bmp;
            EXPECT_EQ(factory->LoadBitmapFromMemory(&bmp, fromFiles.data(), fromFiles.size()), S_OK);
        }
        else
        {
            SXmlDoc doc;
            EXPECT_TRUE(doc.LoadBuffer(fromFiles.data(), fromFiles.size())) << S_CW2A(doc.Error());
        }
    }

    for (IResProvider* p : {m_files.get(), m_embedded.get()})
    {
        // A fresh manager for each provider, so that one cannot answer in place of the other.
        SResProviderMgr mgr;
        mgr.AddResProvider(p);
        std::vector<BYTE> a, b, c;
        EXPECT_TRUE(mgr.GetRawBuffer(L"layoutglobal:xml_tip", a));
        EXPECT_TRUE(mgr.GetRawBuffer(L"LAYOUTGLOBAL:XML_TIP", b));
        EXPECT_TRUE(mgr.GetRawBuffer(L"LayoutGlobal:Xml_Tip", c));
        EXPECT_EQ(a, b);
        EXPECT_EQ(a, c);
        // Without a colon there is no type, so the manager does not go looking for the name under
        // all types.
        EXPECT_FALSE(mgr.GetRawBuffer(L"XML_TIP", a));
        EXPECT_FALSE(mgr.GetRawBuffer(L"LAYOUTGLOBAL:no_such_layout", a));
        EXPECT_FALSE(mgr.HasResource(L"LAYOUT", L"XML_TIP")); // another type is another resource
    }
}

TEST_F(ResourcesTest, ResourceNamesAndProviderOrder)
{
    // The split is at the first colon, so "a:b:c" gives "a" and "b:c", and both parts must be
    // non-empty.
    const struct
    {
        const wchar_t* text;
        bool ok;
        const wchar_t* type;
        const wchar_t* name;
    } cases[] = {{L"UIDEF:XML_INIT", true, L"UIDEF", L"XML_INIT"},
                 {L"a:b:c", true, L"a", L"b:c"},
                 {L"XML_INIT", false, L"", L""},
                 {L":XML_INIT", false, L"", L""},
                 {L"UIDEF:", false, L"", L""},
                 {L"", false, L"", L""}};
    for (const auto& c : cases)
    {
        SStringW type, name;
        EXPECT_EQ(SplitResId(c.text, type, name), c.ok) << S_CW2A(c.text);
        // The outputs are compared only after success; a failed split promises nothing about them
        // here.
        if (c.ok)
        {
            EXPECT_EQ(type, c.type);
            EXPECT_EQ(name, c.name);
        }
    }

    // A folder of its own that also has "values:string": the newest provider answers first.
    const std::string dir = ::testing::TempDir() + "soui_res_" + std::to_string(getpid());
    // The process id in the folder name keeps test runs at the same time apart. This call makes
    // the folder and its "v" subfolder together.
    std::filesystem::create_directories(dir + "/v");
    // The temporary stream closes at the end of the statement, so the index is fully written
    // before Init reads it. Its second entry leads out of the folder on purpose.
    std::ofstream(dir + "/uires.idx") << "values string v/s.xml\nvalues evil ../../etc/passwd\n";
    std::ofstream(dir + "/v/s.xml") << "<string><title value=\"mine\"/></string>";
    CAutoRefPtr<IResProvider> mine;
    ASSERT_EQ(CreateResProvider(RES_FILE, &mine), S_OK);
    // The converted string lives until the end of this expression, so the pointer is good only
    // during the Init call.
    ASSERT_TRUE(mine->Init(reinterpret_cast<WPARAM>(S_CA2W(dir).c_str()), 0));
    EXPECT_FALSE(mine->HasResource(L"values", L"evil")); // paths stay inside the folder
    SResProviderMgr mgr;
    mgr.AddResProvider(m_files);
    mgr.AddResProvider(mine);
    SXmlDoc doc;
    ASSERT_TRUE(mgr.LoadXml(L"values:string", doc));
    EXPECT_EQ(doc.Root().Child(L"title").Attribute(L"value"), L"mine");
    // With the newer provider gone, the same id falls through to the one added first. The
    // attribute is then asked for as VALUE, which shows that attribute names match without case
    // too.
    mgr.RemoveResProvider(mine);
    ASSERT_TRUE(mgr.LoadXml(L"values:string", doc));
    EXPECT_EQ(doc.Root().Child(L"title").Attribute(L"VALUE"), L"Selvarinth Screen Mirroring");
    EXPECT_EQ(mgr.Count(), 1u);
    std::filesystem::remove_all(dir);

    CAutoRefPtr<IResProvider> missing;
    ASSERT_EQ(CreateResProvider(RES_FILE, &missing), S_OK);
    // Creating a provider does not look at the folder; Init does, and reports a missing one.
    EXPECT_FALSE(missing->Init(reinterpret_cast<WPARAM>(L"/no/such/folder"), 0));
    CAutoRefPtr<IResProvider> unknown;
    // An unknown provider kind must fail and also leave the pointer empty.
    EXPECT_NE(CreateResProvider(7, &unknown), S_OK);
    EXPECT_FALSE(unknown);
}

TEST_F(ResourcesTest, DefaultUiDefinition)
{
    // Comes first, because LoadUiDef finds the definition through the context's own providers.
    Ctx().Providers().AddResProvider(m_embedded);
    ASSERT_TRUE(Ctx().LoadUiDef(L"uidef:xml_init"));
    EXPECT_EQ(Ctx().GetDefaultFont().face, L"微软雅黑");
    EXPECT_EQ(Ctx().GetDefaultFont().size, 14);
    SStringW title;
    ASSERT_TRUE(Ctx().Strings().Get(L"title", title));
    // Only the start of the link is checked, so its address may change without touching this test.
    EXPECT_EQ(Ctx().Strings().Resolve(L"@string/applink").rfind(L"https://", 0), 0u);
    // A reference that cannot be resolved comes back unchanged, just like plain text.
    EXPECT_EQ(Ctx().Strings().Resolve(L"@string/nothing"), L"@string/nothing");
    EXPECT_EQ(Ctx().Strings().Resolve(L"plain"), L"plain");

    COLORREF c = 0;
    ASSERT_TRUE(ParseColor(L"@color/font_nm", c, &Ctx().Colors()));
    EXPECT_EQ(c, 0xFF444444u);
    EXPECT_FALSE(ParseColor(L"@color/nothing", c, &Ctx().Colors()));
    // COLORREF keeps red in the lowest byte, so ED,1C,24 is stored as 24,1C,ED from high to low.
    // With no alpha in the text, FF is filled in.
    ASSERT_TRUE(ParseColor(L"#ED1C24", c, &Ctx().Colors()));
    EXPECT_EQ(c, 0xFF241CEDu);

    // Class defaults: a class without its own takes its base's.
    auto baseOf = [](const SStringW& cls) -> SStringW
    {
        if (cls == L"imgex")
            return L"img";
        if (cls == L"img" || cls == L"button")
            return L"window";
        // An empty name ends the climb through the base classes.
        return L"";
    };
    SAttrList attrs;
    ASSERT_TRUE(Ctx().ObjDefAttrs().GetDefAttr(L"Button", attrs, baseOf));
    EXPECT_EQ(attrs, (SAttrList{{L"cursor", L"hand"}}));
    // Searched from imgex to img to window until defaults are found; the caller supplies these
    // links, since the pool itself does not know the class tree.
    ASSERT_TRUE(Ctx().ObjDefAttrs().GetDefAttr(L"imgex", attrs, baseOf));
    EXPECT_EQ(attrs, (SAttrList{{L"colorText", L"@color/font_nm"}}));
    // Without the base function only the class's own entry counts, which is why "text" fails
    // below.
    ASSERT_TRUE(Ctx().ObjDefAttrs().GetDefAttr(L"mclistviewex", attrs));
    EXPECT_EQ(attrs.size(), 3u);
    EXPECT_EQ(attrs[0].first, L"dividerSize"); // document order
    EXPECT_FALSE(Ctx().ObjDefAttrs().GetDefAttr(L"text", attrs));

    // The UI definition's own skins and styles.
    EXPECT_TRUE(Ctx().Skins().GetSkin(L"skin_blue_btn"));
    ASSERT_TRUE(Ctx().Styles().GetStyle(L"cls_btn_blue", attrs));

    // Two different failures: a well-formed id that no provider has, and a name without a type.
    EXPECT_FALSE(Ctx().LoadUiDef(L"uidef:nothing"));
    EXPECT_FALSE(Ctx().LoadUiDef(L"XML_INIT"));
}

TEST_F(ResourcesTest, StylePoolsOnAStackWithThemes)
{
    Ctx().Providers().AddResProvider(m_files);
    SXmlDoc tip, global;
    ASSERT_TRUE(Ctx().Providers().LoadXml(L"LAYOUTGLOBAL:XML_TIP", tip));
    ASSERT_TRUE(Ctx().Providers().LoadXml(L"UIDEFGLOBAL:global_theme_style", global));

    // The global pool takes the theme's section only.
    SStylePool* globalPool = Ctx().Styles().GlobalPool();
    // A theme that is not in the document fails and leaves the pool empty, so the next load starts
    // from nothing.
    EXPECT_FALSE(globalPool->InitFromThemeStyle(global.Root(), L"no_such_theme"));
    EXPECT_EQ(globalPool->Count(), 0u);
    ASSERT_TRUE(globalPool->InitFromThemeStyle(global.Root(), L"default"));
    SAttrList attrs;
    ASSERT_TRUE(Ctx().Styles().GetStyle(L"gts_btn_close", attrs));
    EXPECT_EQ(attrs[0], std::make_pair(SStringW(L"skin"), SStringW(L"gs_btn_dlg_close")));

    auto themePool = [&](const wchar_t* theme)
    {
        auto pool = MakeRef<SStylePool>();
        // An EXPECT rather than an ASSERT, because ASSERT returns without a value and this lambda
        // returns the pool.
        EXPECT_TRUE(pool->InitFromThemeStyle(tip.Root().Child(L"themeStyle"), theme));
        return pool;
    };
    auto colorText = [&](const wchar_t* cls)
    {
        // Keeps two cases apart: "none" when no pool has the style, "unset" when the style is
        // there but has no colorText.
        SAttrList a;
        if (!Ctx().Styles().GetStyle(cls, a))
            return SStringW(L"none");
        for (const auto& kv : a)
            if (kv.first == L"colorText")
                return kv.second;
        return SStringW(L"unset");
    };
    auto light = themePool(L"default");
    auto dark = themePool(L"dark");
    // The baseline: the global pool does not have this style, so the colours below can only come
    // from the pushed pools.
    EXPECT_EQ(colorText(L"cls_tip_txt"), L"none");
    Ctx().Styles().PushStylePool(light);
    EXPECT_EQ(colorText(L"cls_tip_txt"), L"#666666");
    Ctx().Styles().PushStylePool(dark);
    EXPECT_EQ(colorText(L"cls_tip_txt"), L"#ffffff"); // the top pool first
    EXPECT_EQ(Ctx().Styles().Depth(), 2u);
    // Pools are removed by identity, not by position: light goes although dark lies on top, and
    // the answer stays dark's. Popping a pool that is no longer there returns false.
    EXPECT_TRUE(Ctx().Styles().PopStylePool(light)); // from under the top
    EXPECT_EQ(colorText(L"cls_tip_txt"), L"#ffffff");
    EXPECT_TRUE(Ctx().Styles().PopStylePool(dark));
    EXPECT_FALSE(Ctx().Styles().PopStylePool(dark));
    EXPECT_EQ(colorText(L"cls_tip_txt"), L"none");
    EXPECT_EQ(colorText(L"gts_tip_btn_strong"), L"#FFFFFF"); // the global pool still answers
}

TEST_F(ResourcesTest, SkinsLoadDrawAndScale)
{
    Ctx().Providers().AddResProvider(m_embedded);
    SXmlDoc skins, system;
    ASSERT_TRUE(Ctx().Providers().LoadXml(L"UIDEFGLOBAL:global_skin", skins));
    // Every skin of the global and the system definitions loads: their pictures exist.
    EXPECT_EQ(Ctx().Skins().GlobalPool()->LoadSkins(skins.Root(), &Ctx()),
              static_cast<int>(skins.Root().Children().size()));
    // Loaded through the context, then counted against the same document read again below, so a
    // system skin that fails to load shows as a difference.
    ASSERT_TRUE(Ctx().LoadSystemSkins());
    ASSERT_TRUE(Ctx().Providers().LoadXml(L"XML:SYS_XML_SKIN", system));
    EXPECT_EQ(Ctx().Skins().SystemPool()->Count(), system.Root().Children().size());

    CAutoRefPtr<ISkinObj> close = Ctx().Skins().GetSkin(L"gs_btn_dlg_close");
    ASSERT_TRUE(close);
    EXPECT_EQ(close->GetClassName(), L"imglist");
    EXPECT_EQ(close->GetStates(), 4);
    EXPECT_EQ(close->GetSkinSize(), CSize(24, 24));
    // Sizes follow the scale in percent: 24 * 150 / 100 = 36.
    CAutoRefPtr<ISkinObj> big = Ctx().Skins().GetSkin(L"gs_btn_dlg_close", 150);
    ASSERT_TRUE(big);
    EXPECT_EQ(big->GetSkinSize(), CSize(36, 36));
    EXPECT_EQ(big->GetScale(), 150);
    // The same object comes back for the same name and scale, so pointers are compared, not
    // contents.
    EXPECT_EQ(Ctx().Skins().GetSkin(L"gs_btn_dlg_close", 150).get(), big.get()); // made once
    EXPECT_FALSE(Ctx().Skins().GetSkin(L"no_such_skin"));

    CAutoRefPtr<IRenderTarget> rt;
    ASSERT_EQ(Ctx().RenderFactory()->CreateRenderTarget(&rt, 200, 100), S_OK);
    // A nine-patch frame keeps its corners: compare with the picture itself.
    CAutoRefPtr<ISkinObj> shadow = Ctx().Skins().GetSkin(L"gs_bg_border_shadow");
    ASSERT_TRUE(shadow);
    CAutoRefPtr<IBitmap> picture = Ctx().LoadImage(L"PNGGLOBAL:BG_SHADOWBORDER");
    ASSERT_TRUE(picture);
    shadow->DrawByState(rt, CRect(0, 0, 200, 100), 0);
    // Walks 12 pixels along the diagonal in from the top left and bottom right corners. The last
    // pixel is 199,99 in the target and 47,47 in the picture, so for i = 0 these two must match
    // unscaled.
    for (int i = 0; i < 12; ++i)
    {
        EXPECT_EQ(rt->GetCurrentBitmap()->GetPixel(i, i), picture->GetPixel(i, i));
        EXPECT_EQ(rt->GetCurrentBitmap()->GetPixel(199 - i, 99 - i), picture->GetPixel(47 - i, 47 - i));
    }
    // The middle of the stretched frame is opaque white.
    EXPECT_EQ(rt->GetCurrentBitmap()->GetPixel(100, 50), 0xFFFFFFFFu);

    // Colour skins: one colour per state, the normal one where a state has none.
    SXmlDoc def;
    ASSERT_TRUE(
        def.LoadString(L"<skin><colorrect name=\"c\" normalColor=\"#FF0000\" pushColor=\"@color/nothing\"/>"
                       L"<colorrect name=\"d\" normalColor=\"#FF0000\" hoverColor=\"#00FF00\"/>"
                       L"<nosuchclass name=\"e\"/><imglist name=\"f\" src=\"PNGGLOBAL:missing\"/>"
                       L"<imglist src=\"PNGGLOBAL:star1\"/></skin>"));
    auto pool = MakeRef<SSkinPool>();
    EXPECT_EQ(pool->LoadSkins(def.Root(), &Ctx()), 1); // bad colour, class, picture and no name
    // GetSkin searches the context's pools, so the new pool has to be pushed before "d" can be
    // found, and "d" is gone again after the pop.
    Ctx().Skins().PushSkinPool(pool);
    CAutoRefPtr<ISkinObj> d = Ctx().Skins().GetSkin(L"d");
    ASSERT_TRUE(d);
    // Two squares side by side, sampled at their centres. Hover has its own green; disabled has no
    // colour and takes the normal red, which reads as 0xFF0000FF because red is the lowest byte.
    d->DrawByState(rt, CRect(0, 0, 10, 10), WndState_Hover);
    d->DrawByState(rt, CRect(10, 0, 20, 10), WndState_Disable);
    EXPECT_EQ(rt->GetCurrentBitmap()->GetPixel(5, 5), 0xFF00FF00u);
    EXPECT_EQ(rt->GetCurrentBitmap()->GetPixel(15, 5), 0xFF0000FFu);
    EXPECT_TRUE(Ctx().Skins().PopSkinPool(pool));
    EXPECT_FALSE(Ctx().Skins().GetSkin(L"d"));

    CAutoRefPtr<ISkinObj> sb = Ctx().Skins().GetSkin(L"gs_scrollbar");
    ASSERT_TRUE(sb);
    EXPECT_EQ(sb->GetSkinSize(), CSize(12, 24));
}

// The program's own skins name their pictures by index name: a picture renamed in the index and
// not in a skin would leave that skin out, and its buttons blank.
TEST_F(ResourcesTest, TheProgramsOwnSkinsFindTheirPictures)
{
    Ctx().Providers().AddResProvider(m_embedded);
    SXmlDoc skins;
    ASSERT_TRUE(Ctx().Providers().LoadXml(L"values:skin", skins));
    auto pool = MakeRef<SSkinPool>();
    // The count is not checked here; the loop below asks for each skin by name, so a failure can
    // tell which picture was wanted.
    pool->LoadSkins(skins.Root(), &Ctx());
    size_t checked = 0;
    for (SXmlNode def : skins.Root().Children())
    {
        // Asked of this pool directly, so a skin of the same name in another pool cannot hide one
        // that failed to load.
        EXPECT_TRUE(pool->GetSkin(def.Attribute(L"name"), 100)) << def.Attribute(L"src").c_str();
        ++checked;
    }
    // A document without skins would otherwise pass unnoticed.
    EXPECT_GT(checked, 0u);
}

TEST_F(ResourcesTest, GifSkinIsRegisteredOnceAndGivesFrames)
{
    EXPECT_FALSE(Ctx().SkinFactory().Has(L"gif"));
    EXPECT_TRUE(Ctx().SkinFactory().Register<SSkinGif>(L"gif"));
    // Class names are compared without case, so "GIF" is already taken and the first registration
    // stays.
    EXPECT_FALSE(Ctx().SkinFactory().Register<SSkinImgList>(L"GIF")); // no replacing
    CAutoRefPtr<ISkinObj> skin = Ctx().SkinFactory().Create(L"gif", &Ctx());
    ASSERT_TRUE(skin);
    auto* gif = static_cast<SSkinGif*>(skin.get());
    // Each frame is 4x4 pixels given as palette indices: index 0 is red and index 2 is blue.
    const std::vector<BYTE> red(16, 0), blue(16, 2);
    const auto data = TestPictures::MakeGif({red, blue}, {10, 30});
    ASSERT_TRUE(gif->LoadFromMemory(data.data(), data.size()));
    EXPECT_EQ(gif->GetFrameCount(), 2);
    EXPECT_EQ(gif->GetStates(), 2);
    // GIF delays are in hundredths of a second, so the 30 given above becomes 300 milliseconds. A
    // frame that does not exist has delay 0.
    EXPECT_EQ(gif->GetFrameDelay(1), 300);
    EXPECT_EQ(gif->GetFrameDelay(5), 0);
    CAutoRefPtr<IRenderTarget> rt;
    ASSERT_EQ(Ctx().RenderFactory()->CreateRenderTarget(&rt, 4, 4), S_OK);
    gif->SelectActiveFrame(1);
    // State -1 draws the active frame. Frame 1 is blue, and blue sits above green and red in the
    // pixel value, hence 0xFFFF0000.
    gif->DrawByState(rt, CRect(0, 0, 4, 4), -1);
    EXPECT_EQ(rt->GetCurrentBitmap()->GetPixel(2, 2), 0xFFFF0000u);
    // A signature with nothing after it is refused.
    EXPECT_FALSE(gif->LoadFromMemory("GIF89a", 6));
}

TEST_F(ResourcesTest, TranslatorsFirstPackWinsAndKeepTheSource)
{
    Ctx().Providers().AddResProvider(m_files);
    auto load = [&](const wchar_t* id)
    {
        CAutoRefPtr<ITranslator> t;
        // EXPECT again because the lambda returns a value; an ASSERT would not compile here.
        EXPECT_EQ(Ctx().Translators().CreateTranslator(&t), S_OK);
        SXmlDoc doc;
        EXPECT_TRUE(Ctx().Providers().LoadXml(id, doc));
        EXPECT_TRUE(t->Load(doc.Root()));
        return t;
    };
    CAutoRefPtr<ITranslator> program = load(L"lang:en"), global = load(L"LANGGLOBAL:en");
    EXPECT_EQ(program->name(), L"en");
    STranslatorMgr& mgr = Ctx().Translators();
    // With no pack installed the source text itself is the answer, so the UI always has something
    // to show.
    EXPECT_EQ(mgr.tr(L"提示", L"text"), L"提示");
    ASSERT_TRUE(mgr.InstallTranslator(program));
    ASSERT_TRUE(mgr.InstallTranslator(global));
    // The same pack cannot be installed twice.
    EXPECT_FALSE(mgr.InstallTranslator(global));
    mgr.SetLanguage(program->name());
    EXPECT_EQ(Ctx().Tr(L"提示"), L"Tip");               // both packs have it: the first installed wins
    EXPECT_EQ(mgr.tr(L"最小化", L"text"), L"Minimize"); // only the second has it
    EXPECT_EQ(mgr.tr(L"提示", L"other"), L"提示");      // another context keeps the source
    EXPECT_EQ(mgr.tr(L"版本号：v", L"text"), L"Version: v");
    EXPECT_EQ(mgr.tr(L"没有", L"text"), L"没有");
    // Neither pack is for this language, so lookups fall back to the source although both stay
    // installed.
    mgr.SetLanguage(L"fr");
    EXPECT_EQ(mgr.tr(L"提示", L"text"), L"提示");
    mgr.SetLanguage(L"en");
    ASSERT_TRUE(mgr.UninstallTranslator(program));
    // Both packs translate this text, so removing the first uncovers the second one's wording:
    // "Tip" becomes "Notice".
    EXPECT_EQ(mgr.tr(L"提示", L"text"), L"Notice");
    EXPECT_FALSE(mgr.UninstallTranslator(program));

    // Texts outside the BMP survive parsing and translation.
    SXmlDoc doc;
    // The emoji lies above U+FFFF: it takes four bytes in UTF-8 and would need two units in a
    // 16-bit wchar_t, so a conversion that assumes less would break it.
    ASSERT_TRUE(doc.LoadString(L"<language name=\"en\"><context name=\"text\">"
                               L"<item src=\"\U0001F600提示\">\U0001F600 Tip</item></context></language>"));
    CAutoRefPtr<ITranslator> emoji;
    ASSERT_EQ(mgr.CreateTranslator(&emoji), S_OK);
    ASSERT_TRUE(emoji->Load(doc.Root()));
    ASSERT_TRUE(mgr.InstallTranslator(emoji));
    EXPECT_EQ(mgr.tr(L"\U0001F600提示", L"text"), L"\U0001F600 Tip");
    // An empty node is no language document, so Load reports failure.
    EXPECT_FALSE(emoji->Load(SXmlNode()));
}

TEST_F(ResourcesTest, NamedIdsBySearch)
{
    // Sorted by character code, not alphabetically without case: 'L' comes before '_', so imgLogo
    // stands before img_header. Rows in another order must not be passed as sorted, or the search
    // could miss them.
    static const SNamedIdRow sorted[] = {{L"_name_start", 65535}, {L"btn_close", 65540},
                                         {L"btn_ok", 65541},      {L"imgLogo", 65560},
                                         {L"img_header", 65561},  {L"wnd_tip", 65570}};
    SNamedID ids;
    ids.Init(sorted, std::size(sorted), true);
    for (const auto& row : sorted)
        EXPECT_EQ(ids.Name2ID(row.name), row.id) << S_CW2A(row.name);
    // 0 is the answer for an unknown name, so it cannot serve as a real id.
    EXPECT_EQ(ids.Name2ID(L"btn_Close"), 0); // exact case
    EXPECT_EQ(ids.Name2ID(L"nothing"), 0);
    // A name far longer than any in the table must also just be unknown.
    EXPECT_EQ(ids.Name2ID(SStringW(60, L'a')), 0);
    EXPECT_EQ(ids.ID2Name(65561), L"img_header");

    static const SNamedIdRow unsorted[] = {{L"wnd_tip", 3}, {L"btn_ok", 1}, {L"_name_start", 65535}};
    // The last argument says the rows are not in order. This second Init replaces the first table:
    // btn_ok now gives 1, not 65541.
    ids.Init(unsorted, std::size(unsorted), false);
    EXPECT_EQ(ids.Name2ID(L"btn_ok"), 1);
    EXPECT_EQ(ids.Name2ID(L"wnd_tip"), 3);
}

TEST_F(ResourcesTest, ChineseTextsOfTheResourcesHaveGlyphs)
{
    // Every attribute value and text with a CJK character, from every XML resource.
    std::vector<SStringW> texts;
    // A std::function and not auto, because the lambda calls itself for the child nodes.
    std::function<void(SXmlNode)> walk = [&](SXmlNode node)
    {
        auto take = [&](const SStringW& t)
        {
            // 0x2E80 is where the CJK blocks of Unicode begin. One such character is enough to
            // take the whole text, including its Latin parts.
            if (std::any_of(t.begin(), t.end(), [](wchar_t c) { return c >= 0x2E80; }))
                texts.push_back(t);
        };
        for (const auto& a : node.Attributes())
            take(a.second);
        take(node.Text());
        for (SXmlNode c : node.Children())
            walk(c);
    };
    // Walks the source folder instead of the index, so an XML file that the index does not list is
    // checked as well.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(VNSM_UIRES_SRC))
        if (entry.path().extension() == ".xml")
        {
            std::ifstream in(entry.path(), std::ios::binary);
            // The extra parentheses around the first argument keep this from being read as a
            // function declaration.
            const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            SXmlDoc doc;
            ASSERT_TRUE(doc.LoadBuffer(bytes.data(), bytes.size())) << entry.path();
            walk(doc.Root());
        }
    // Guards against a walk that finds nothing, which would let the glyph check pass on an empty
    // list.
    ASSERT_GT(texts.size(), 10u);
    CAutoRefPtr<IRenderTarget> rt;
    // One pixel is enough: the target only lends its drawing context to the text layout, and
    // nothing is drawn.
    ASSERT_EQ(Ctx().RenderFactory()->CreateRenderTarget(&rt, 1, 1), S_OK);
    CAutoRefPtr<IFont> font;
    // No UI definition is loaded in this test, so this is the default font the context has after a
    // reset.
    ASSERT_EQ(Ctx().RenderFactory()->CreateFont(&font, Ctx().GetDefaultFont()), S_OK);
    for (const SStringW& t : texts)
        EXPECT_EQ(STextLayout(static_cast<SRenderTarget*>(rt.get())->Context(), font, t, -1, DT_SINGLELINE)
                      .UnknownGlyphs(),
                  0)
            << S_CW2A(t);
}

TEST(ResProviderFiles, AFolderWhereAFileShouldBeIsAFailedRead)
{
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("uires-dirs-" + std::to_string(getpid()));
    // Makes a folder with the name of a file, so the path exists but cannot be read as one.
    std::filesystem::create_directories(dir / "part.xml");
    std::ofstream(dir / "uires.idx") << "LAYOUT part part.xml\nLAYOUT real real.xml\n";
    std::ofstream(dir / "real.xml") << "<include/>";
    CAutoRefPtr<SResProviderFiles> files;
    files.Attach(new SResProviderFiles);
    // One bad entry does not stop the provider from starting; it shows only when that entry is
    // read.
    ASSERT_TRUE(files->InitFolder(S_CA2W(dir.string())));
    std::vector<BYTE> bytes;
    EXPECT_FALSE(files->GetRawBuffer(L"LAYOUT", L"part", bytes));
    EXPECT_TRUE(files->GetRawBuffer(L"LAYOUT", L"real", bytes)) << "the other entries still serve";

    // An index that is a folder makes no provider.
    const std::filesystem::path odd = dir / "odd";
    // The index name exists here, but as a folder, so a mere check that the path exists would not
    // be enough.
    std::filesystem::create_directories(odd / "uires.idx");
    CAutoRefPtr<SResProviderFiles> none;
    none.Attach(new SResProviderFiles);
    EXPECT_FALSE(none->InitFolder(S_CA2W(odd.string())));
    std::filesystem::remove_all(dir);
}
