// The UI start-up: class registration, the resource loader's kinds and refusals, the global UI
// definitions, the language packs and the whole sequence over the real component libraries.
#include "platform/soui/controls/SMenuEx.h"
#include "platform/soui/res/SResProviderFiles.h"
#include "platform/win/MessageBox.h"
#include "tests/support/ScratchDir.h"
#include "ui/startup/GlobalUiDefSet.h"
#include "ui/startup/LanguagePacks.h"
#include "ui/startup/ObjectClass.h"
#include "ui/startup/ProgramClasses.h"
#include "ui/startup/UiStartup.h"
#include "ui/startup/UiTheme.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

using namespace SOUI;

namespace
{
// A folder provider over files written by the test; kept in the application's list while alive.
class FolderRes
{
public:
    // Writes each definition to its own numbered file and lists it in uires.idx as type, name and
    // file. The pair "UIDEFGLOBAL:c" at the first place gives f0.xml and the line "UIDEFGLOBAL c
    // f0.xml". The index is closed when the constructor ends, so its content is on disk before a
    // provider reads it.
    explicit FolderRes(const std::vector<std::pair<std::string, std::string>>& files)
    {
        std::ofstream idx(m_dir.Path() / "uires.idx");
        int n = 0;
        for (const auto& [id, xml] : files)
        {
            const std::string file = "f" + std::to_string(n++) + ".xml";
            std::ofstream(m_dir.Path() / file) << xml;
            const size_t colon = id.find(':');
            // The id needs a colon. Without one, find gives npos, npos + 1 wraps to 0, and the
            // whole id would be written both as type and as name.
            idx << id.substr(0, colon) << ' ' << id.substr(colon + 1) << ' ' << file << '\n';
        }
    }
    std::wstring Folder() const { return m_dir.Wide(); }
    // Needed only where the code under test searches the application's provider list, as
    // LoadLanguagePacks does. The loader tests pass Folder() instead and let the loader bring its
    // own provider.
    void Add()
    {
        // Attach takes over the reference that new created without adding another, so the object
        // goes away once this pointer and the provider list have let go.
        m_provider.Attach(new SResProviderFiles());
        // Folder() returns a temporary. The named copy keeps the characters alive while Init reads
        // them through the pointer packed into WPARAM.
        const std::wstring folder = Folder();
        m_provider->Init(reinterpret_cast<WPARAM>(folder.c_str()), 0);
        SUiContext::Get().Providers().AddResProvider(m_provider);
    }
    ~FolderRes()
    {
        // Null when Add was not called, and then there is nothing to take out of the list.
        if (m_provider)
            SUiContext::Get().Providers().RemoveResProvider(m_provider);
    }

private:
    // Declared before the provider, so it is destroyed after it and the folder outlasts the
    // provider that reads from it.
    ScratchDir m_dir;
    CAutoRefPtr<IResProvider> m_provider;
};

std::wstring StyleValue(const wchar_t* cls, const wchar_t* attr)
{
    SAttrList attrs;
    if (!SUiContext::Get().Styles().GetStyle(cls, attrs))
        return L"<none>";
    for (const auto& [k, v] : attrs)
        if (StrEqualNoCase(k, attr))
            return v;
    return L"<no attr>";
}

class SWrongKind : public SWindow
{
    // Declares the skin kind for a class that derives from SWindow. RegisterObjectClass has to
    // notice the mismatch and leave the name unregistered.
    VNSM_OBJECT_CLASS(SWindow, L"wrongkind", kObjectKindSkin, L"window")
};
} // namespace

TEST(ProgramClasses, RegisteredOnceUnderTheirNamesAndBases)
{
    // The return value counts newly added classes, 4 here and 10 in the next call. The registry is
    // shared by the process and is not reset here, so these numbers hold only if nothing
    // registered the same classes earlier in the run, such as a test that runs CUiStartup.
    EXPECT_EQ(RegisterProgramClassesBeforeWebEngine(), 4);
    EXPECT_EQ(RegisterProgramClassesAfterWebEngine(), 10); // the kit leaves "gifplayer" to the program
    // A second registration changes nothing and keeps the first factories.
    EXPECT_EQ(RegisterProgramClassesBeforeWebEngine(), 0);
    EXPECT_EQ(RegisterProgramClassesAfterWebEngine(), 0);
    // Offers a plain window factory under a name already in use. If it were accepted, the "part"
    // created in the loop below would be a bare SWindow and fail IsClass(L"part").
    EXPECT_FALSE(SObjectFactory::Get().RegisterObjectClass(L"part", 1, L"window", [] { return new SWindow(); }));

    struct Row
    {
        const wchar_t* name;
        const wchar_t* base;
    };
    const Row rows[] = {{L"mclistviewex", L"div"}, {L"header2", L"header"},   {L"part", L"captionex"},
                        {L"captionex", L"caption"}, {L"wkeWebkit", L"window"}, {L"imgex", L"img"},
                        {L"gifplayer", L"window"},  {L"ctrlcontrol", L"window"}, {L"iconex", nullptr},
                        {L"ctrlimgcore", L"window"}, {L"realwnd2", L"realwnd"}, {L"paintBoard", L"window"},
                        {L"ctrlblurwindow", L"window"}};
    for (const Row& r : rows)
    {
        SCOPED_TRACE(S_CW2A(r.name));
        if (r.base) // null: the class's own choice (the icon control falls back on "icon")
            EXPECT_EQ(SObjectFactory::Get().BaseName(r.name), r.base);
        // CreateObject hands over a new object, which the test owns and deletes at the end of each
        // round.
        std::unique_ptr<SObject> obj(SObjectFactory::Get().CreateObject(r.name));
        ASSERT_TRUE(obj);
        EXPECT_TRUE(obj->IsClass(r.name));
        EXPECT_TRUE(obj->IsClass(L"window"));
    }
    EXPECT_TRUE(SUiContext::Get().SkinFactory().Has(L"gif"));
}

TEST(ProgramClasses, AClassOfAnotherKindIsRefused)
{
    EXPECT_FALSE(RegisterObjectClass<SWrongKind>());
    EXPECT_FALSE(SObjectFactory::Get().IsRegistered(L"wrongkind"));
}

TEST(UiTheme, DefaultAndStyleFollowingTheTheme)
{
    EXPECT_EQ(GetUiThemeName(), L"default");
    EXPECT_EQ(GetUiStyleName(), L"default");
    // An empty style means that the style takes the theme's name, here "dark". A style that is
    // given, like "plain" below, stays independent of the theme.
    SetUiTheme(L"dark", L"");
    EXPECT_EQ(GetUiStyleName(), L"dark");
    SetUiTheme(L"panda", L"plain");
    EXPECT_EQ(GetUiThemeName(), L"panda");
    EXPECT_EQ(GetUiStyleName(), L"plain");
    SetUiTheme(L"default");
}

TEST(SSouiResourceLoader, ThemeStyleTakesOnlyTheCurrentThemesSection)
{
    const std::string xml = "<themeStyle>"
                            "<style theme=\"default\"><class name=\"gts_x\" colorText=\"#111111\"/></style>"
                            "<style theme=\"dark\"><class name=\"gts_x\" colorText=\"#222222\"/>"
                            "<class name=\"gts_dark_only\" colorText=\"#333333\"/></style>"
                            "<style theme=\"panda\"><class name=\"gts_x\" colorText=\"#444444\"/></style>"
                            "</themeStyle>";
    struct Row
    {
        const wchar_t* theme;
        const wchar_t* x;
        const wchar_t* darkOnly;
    };
    // "gts_x" exists in three sections with different colours, so its value tells which section
    // was read; "gts_dark_only" shows that no other section was mixed in. An unknown theme still
    // loads successfully but adds no style, with no fallback to "default".
    const Row rows[] = {{L"default", L"#111111", L"<none>"},
                        {L"dark", L"#222222", L"#333333"},
                        {L"panda", L"#444444", L"<none>"},
                        {L"nosuch", L"<none>", L"<none>"}};
    for (const Row& r : rows)
    {
        SCOPED_TRACE(S_CW2A(r.theme));
        // Empties the shared pools, so a style left by the previous row cannot pass for one loaded
        // in this row.
        SUiContext::Reset();
        // Must come before Load, which picks the section by the theme current at that time.
        SetUiTheme(r.theme);
        FolderRes res({{"UIDEFGLOBAL:theme", xml}});
        SSouiResourceLoader loader(SSouiResourceLoader::kThemeStyle);
        const std::wstring folder = res.Folder();
        EXPECT_TRUE(loader.Load(reinterpret_cast<WPARAM>(folder.c_str()), L"UIDEFGLOBAL:theme", RES_FILE));
        EXPECT_EQ(StyleValue(L"gts_x", L"colortext"), r.x);
        EXPECT_EQ(StyleValue(L"gts_dark_only", L"colortext"), r.darkOnly);
    }
    SetUiTheme(L"default");
}

TEST(SSouiResourceLoader, KindsFillTheirPoolsAndBadNamesChangeNothing)
{
    SUiContext::Reset();
    FolderRes res({{"UIDEFGLOBAL:c", "<color><border value=\"#DDDDDD\"/></color>"},
                   {"UIDEFGLOBAL:s", "<string><title value=\"Hello\"/></string>"},
                   {"UIDEFGLOBAL:st", "<style><class name=\"cls_a\" colorText=\"#666666\"/></style>"}});
    const std::wstring folder = res.Folder();
    const WPARAM f = reinterpret_cast<WPARAM>(folder.c_str());
    // The baseline for the provider count. Checking differences keeps the test independent of
    // providers that are already in the list.
    const size_t before = SUiContext::Get().Providers().Count();
    {
        // The inner block ends the loaders' lives before the last check, which expects the
        // provider count to fall back to the baseline.
        SSouiResourceLoader color(SSouiResourceLoader::kColor), text(SSouiResourceLoader::kString),
            style(SSouiResourceLoader::kStyle);
        EXPECT_TRUE(color.Load(f, L"UIDEFGLOBAL:c", RES_FILE));
        EXPECT_TRUE(text.Load(f, L"UIDEFGLOBAL:s", RES_FILE));
        EXPECT_TRUE(style.Load(f, L"UIDEFGLOBAL:st", RES_FILE));
        COLORREF cr = 0;
        EXPECT_TRUE(SUiContext::Get().Colors().Get(L"border", cr));
        SStringW title;
        EXPECT_TRUE(SUiContext::Get().Strings().Get(L"title", title));
        EXPECT_EQ(title, L"Hello");
        EXPECT_EQ(StyleValue(L"cls_a", L"colortext"), L"#666666");
        // Each of the three successful loads has added one provider of its own.
        EXPECT_EQ(SUiContext::Get().Providers().Count(), before + 3);

        SSouiResourceLoader bad(SSouiResourceLoader::kColor);
        EXPECT_FALSE(bad.Load(f, L"UIDEFGLOBAL_c", RES_FILE)); // no colon
        EXPECT_FALSE(bad.Load(f, L"UIDEFGLOBAL:missing", RES_FILE));
        EXPECT_FALSE(SUiContext::Get().Colors().Get(L"missing", cr));
    }
    // Each loader takes its provider out when it goes.
    EXPECT_EQ(SUiContext::Get().Providers().Count(), before);
}

TEST(CGlobalUiDefSet, LoadsTheProgramsDefinitionsAndResetReleasesTheProviders)
{
    SUiContext::Reset();
    const size_t before = SUiContext::Get().Providers().Count();
    CGlobalUiDefSet set;
    set.Load(nullptr, L"dark"); // the argument is not what chooses the theme
    // No string definitions are loaded, so this slot stays empty. The other four slots hold a
    // loader each, which is where the count of before + 4 further down comes from.
    EXPECT_FALSE(set.Loader(CGlobalUiDefSet::kString));
    for (auto slot : {CGlobalUiDefSet::kSkin, CGlobalUiDefSet::kStyle, CGlobalUiDefSet::kThemeStyle,
                      CGlobalUiDefSet::kColor})
        EXPECT_TRUE(set.Loader(slot));
    COLORREF cr = 0;
    EXPECT_TRUE(SUiContext::Get().Colors().Get(L"font_nm", cr));
    EXPECT_NE(StyleValue(L"ft-wryh-12--ct-333333", L"colortext"), L"<none>");
    EXPECT_GT(SUiContext::Get().Skins().GlobalPool()->Count(), 0u);
    EXPECT_EQ(SUiContext::Get().Providers().Count(), before + 4);
    set.Reset();
    EXPECT_EQ(SUiContext::Get().Providers().Count(), before);
    set.Reset(); // empty slots are skipped
}

TEST(LoadLanguagePacks, EachPackOnItsOwn)
{
    const std::string own = "<language name=\"en\"><context name=\"text\"><item src=\"提示\" dst=\"Tip\"/></context></language>";
    const std::string global =
        "<language name=\"en\"><context name=\"text\"><item src=\"确定\" dst=\"OK\"/></context></language>";
    struct Row
    {
        bool haveOwn, haveGlobal, withMgr, result;
        const wchar_t* tip;
        const wchar_t* ok;
    };
    // The result is true only if both packs were loaded, yet one pack works without the other:
    // with only the own pack the call returns false, "提示" becomes "Tip" and "确定" stays as it is.
    // Without a translator manager nothing is translated, even though both files exist.
    const Row rows[] = {{true, true, true, true, L"Tip", L"OK"},
                        {true, false, true, false, L"Tip", L"确定"},
                        {false, true, true, false, L"提示", L"OK"},
                        {true, true, false, false, L"提示", L"确定"}};
    for (const Row& r : rows)
    {
        SCOPED_TRACE(testing::Message() << r.haveOwn << r.haveGlobal << r.withMgr);
        SUiContext::Reset();
        std::vector<std::pair<std::string, std::string>> files;
        if (r.haveOwn)
            files.push_back({"testlang:en", own});
        if (r.haveGlobal)
            files.push_back({"TESTLANGGLOBAL:en", global});
        FolderRes res(files);
        // LoadLanguagePacks is given types and names but no folder, so it can find the packs only
        // through the application's provider list.
        res.Add();
        // Created after the resources, so it is destroyed before the folder provider is removed.
        SApplication app;
        CAutoRefPtr<ITranslatorMgr> mgr;
        if (r.withMgr)
        {
            CreateTranslatorMgr(&mgr);
            app.SetTranslator(mgr);
        }
        EXPECT_EQ(LoadLanguagePacks(L"en", L"testlang", L"en", L"TESTLANGGLOBAL"), r.result);
        EXPECT_EQ(SUiContext::Get().Tr(L"提示"), r.tip);
        EXPECT_EQ(SUiContext::Get().Tr(L"确定"), r.ok);
        // The current language is checked only where the program's own pack could be loaded.
        if (r.haveOwn && r.withMgr)
            EXPECT_EQ(SUiContext::Get().Translators().GetLanguage(), L"en");
    }
}

TEST(CUiStartup, BuildsTheApplicationOverTheComponentLibraries)
{
    SUiContext::Reset();
    CUiStartup startup;
    // The sequence runs over the real component libraries, so they must be present for this test.
    // On failure the start-up's own error text says which step stopped.
    ASSERT_TRUE(startup.Start(nullptr)) << S_CW2A(startup.Error());
    ASSERT_TRUE(startup.App());
    EXPECT_EQ(startup.App()->GetHostClassName(), L"MainClsVNPhoneMirrorOvs");
    EXPECT_TRUE(startup.App()->GetToolTipFactory());
    // The libraries' objects live in the program's one kit state.
    ASSERT_TRUE(SUiContext::Get().RenderFactory());
    EXPECT_TRUE(SUiContext::Get().RenderFactory()->GetImgDecoderFactory());
    ASSERT_TRUE(startup.App()->GetTranslatorMgr());
    EXPECT_TRUE(startup.LanguagePacksLoaded());
    EXPECT_EQ(SUiContext::Get().Translators().GetLanguage(), L"en");
    // Compares with the source text and not with a fixed translation, so rewording the English
    // pack does not break this line.
    EXPECT_NE(SUiContext::Get().Tr(L"提示"), L"提示");
    EXPECT_EQ(SUiContext::Get().NamedIds().Name2ID(L"_name_start"), 65535);
    EXPECT_TRUE(SObjectFactory::Get().IsRegistered(L"realwnd2"));
    COLORREF cr = 0;
    EXPECT_TRUE(SUiContext::Get().Colors().Get(L"border", cr));
    // A picture decodes through the decoder component.
    EXPECT_TRUE(SUiContext::Get().LoadImage(L"PNGGLOBAL:BTN_NORMAL"));
    for (int slot : {CComponentLoader::kImgDecoder, CComponentLoader::kRender, CComponentLoader::kTranslator})
        EXPECT_TRUE(startup.Loader()->Module(slot));

    // Ends the application object and empties the kit's shared state, as the next two lines check.
    // The second call then finds nothing left to end and must simply return.
    startup.Shutdown();
    EXPECT_FALSE(SApplication::getSingletonPtr());
    EXPECT_FALSE(SUiContext::Get().RenderFactory());
    startup.Shutdown();
}

// The application's maker of real windows, as the program hands it to the start-up.
class NoRealWnds : public TObjRefImpl<IRealWndHandler>
{
public:
    // Declines to create a window. The test needs a handler that can be installed and counted, so
    // the methods do nothing or report that they did nothing.
    HWND OnRealWndCreate(SRealWnd*) override { return nullptr; }
    void OnRealWndDestroy(SRealWnd*) override {}
    BOOL OnRealWndInit(SRealWnd*) override { return FALSE; }
    BOOL OnRealWndSize(SRealWnd*) override { return FALSE; }
    BOOL OnRealWndPosition(SRealWnd*, const CRect&) override { return FALSE; }
};

TEST(CUiStartup, InstallsTheRealWindowHandlerTheApplicationThenHolds)
{
    SUiContext::Reset();
    // Starts with one reference, which belongs to this test. A raw pointer is enough, because the
    // object deletes itself when its count reaches zero.
    auto* handler = new NoRealWnds;
    CUiStartup startup;
    ASSERT_TRUE(startup.Start(nullptr, nullptr, handler)) << S_CW2A(startup.Error());
    EXPECT_EQ(startup.App()->GetRealWndHandler(), handler);
    // Start adds a reference for the application, giving 2. Shutdown drops it back to 1, and the
    // Release at the end of the test gives up the last one.
    EXPECT_EQ(handler->GetRefCount(), 2) << "the caller's reference and the application's";
    startup.Shutdown();
    EXPECT_EQ(handler->GetRefCount(), 1) << "the application let its reference go";
    handler->Release();
}

TEST(CUiStartup, AMissingComponentStopsWithAMessageNamingIt)
{
    SUiContext::Reset();
    CUiStartup startup;
    // Replaces the picture decoder's name with one that does not exist. The message must give the
    // file looked for, with ".dll" added to the name, and also the part it plays, "picture
    // decoder".
    EXPECT_FALSE(startup.Start(nullptr, L"imgdecoder-nosuch"));
    EXPECT_NE(startup.Error().find(L"imgdecoder-nosuch.dll"), std::wstring::npos);
    EXPECT_NE(startup.Error().find(L"picture decoder"), std::wstring::npos);
    // A failed start leaves no application behind, so callers must check the result before they
    // use App().
    EXPECT_FALSE(startup.App());
}

// The program's menus and bar parts load through the kit once the start-up has run, in English.
TEST(CUiStartup, TheProgramsMenusAndPartsLoadInEnglish)
{
    SUiContext::Reset();
    CUiStartup startup;
    ASSERT_TRUE(startup.Start(nullptr)) << S_CW2A(startup.Error());
    struct MenuRow
    {
        const wchar_t* res;
        int id;
        const wchar_t* text; // null: no such item
    };
    // "menu_caption_ovs" exists under two resource types with different content: the SMENUEX one
    // has item 888 and the LAYOUTGLOBAL one does not. The prefix therefore decides which menu is
    // loaded, and both are expected in English.
    const MenuRow menus[] = {{L"SMENUEX:menu_caption_ovs", 888, L"Preferences"},
                             {L"SMENUEX:menu_caption_ovs", 1, L"Software Guide"},
                             {L"SMENUEX:menu_caption_ovs", 4, L"Check for Updates"},
                             {L"LAYOUTGLOBAL:menu_caption_ovs", 4, L"Check for Updates"},
                             {L"LAYOUTGLOBAL:menu_caption_ovs", 888, nullptr},
                             {L"SMENUEX:menu", 888, L"Preferences"},
                             {L"SMENUEX:menu", 3, L"Feedback"},
                             {L"SMENUEX:menu", 6, L"About Us"}};
    for (const MenuRow& r : menus)
    {
        SCOPED_TRACE(testing::Message() << S_CW2A(r.res) << " " << r.id);
        SMenuEx menu;
        ASSERT_TRUE(menu.LoadMenu(r.res));
        SWindow* item = menu.GetMenuItem(r.id);
        if (!r.text)
        {
            EXPECT_EQ(item, nullptr);
            // Skips the text check, which would read through the null item.
            continue;
        }
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->GetWindowText(), r.text);
    }
    SMenuEx empty;
    EXPECT_FALSE(empty.LoadMenu(L"SMENUEX:menu_empty")); // a menu without items

    struct PartRow
    {
        const wchar_t* src;
        std::vector<const wchar_t*> names;
    };
    const PartRow parts[] = {
        {L"LAYOUTGLOBAL:part_main_caption_ovs",
         {L"img_head", L"text_title", L"btn_menu", L"btn_min", L"btn_max", L"btn_restore", L"btn_close"}},
        {L"LAYOUTGLOBAL:part_main_bottom_ovs", {L"btn_web", L"btn_customer", L"ui_ad", L"btn_update", L"version"}}};
    for (const PartRow& r : parts)
    {
        SCOPED_TRACE(S_CW2A(r.src));
        // The factory knows "part" only after the program's classes have been registered, so this
        // relies on the start-up above. obj owns the window, and part is a second view of the same
        // object.
        std::unique_ptr<SObject> obj(SObjectFactory::Get().CreateObject(L"part"));
        auto* part = dynamic_cast<SWindow*>(obj.get());
        ASSERT_NE(part, nullptr);
        // Setting "src" loads the layout and creates its children at once, so they can be looked
        // up without a host window. The bar handlers find controls by these names, among them
        // "text_title", "btn_web", "btn_update" and "version", so renaming one in the layout would
        // break them.
        EXPECT_EQ(part->SetAttribute(L"src", r.src), S_OK);
        for (const wchar_t* name : r.names)
            EXPECT_NE(part->FindChildByName(name), nullptr) << S_CW2A(name);
    }
}
