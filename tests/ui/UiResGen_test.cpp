/*
 * Checks the generated name table and records that are compiled in, then runs the generator itself
 * as a separate process. RunGenerator writes a small resource folder, starts UiResGen on it and
 * hands back the exit code with the text of both generated headers; the id test reads those
 * headers, while the table of cases compares only the exit code. The last test builds its own
 * command, because it needs the error output and the program's real folders. The generator must
 * have been built into VNSM_BIN_DIR before these tests run.
 */
#include "ui/CtrlNames.h"
#include "ui/ResIndex.h"

#include "platform/soui/res/SNamedValue.h"
#include "tests/support/ScratchDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <map>
#include <sys/wait.h>

namespace
{
TEST(UiResNames, TableIsSortedStartsWithNameStartAndFeedsTheKit)
{
    // Stops the test here if the table is too short, since the next lines read row 0 directly.
    ASSERT_GE(kCtrlNameRowCount, 2u);
    EXPECT_STREQ(kCtrlNameRows[0].name, L"_name_start");
    EXPECT_EQ(kCtrlNameRows[0].id, 65535);
    // Strictly less between neighbours proves two things at once: the rows are sorted by character
    // code, and no name appears twice.
    for (size_t i = 1; i < kCtrlNameRowCount; ++i)
        EXPECT_LT(std::wcscmp(kCtrlNameRows[i - 1].name, kCtrlNameRows[i].name), 0) << i;

    // Hands the generated table to the kit's own lookup and asks once in each direction, name to
    // id and id to name, against the generated constants.
    SOUI::SNamedID ids;
    ids.Init(kCtrlNameRows, kCtrlNameRowCount, true);
    EXPECT_EQ(ids.Name2ID(CTRLNAME.btn_close), CtrlId::btn_close);
    EXPECT_EQ(ids.ID2Name(CtrlId::title_name), L"title_name");
    // Each name of the record is the text held in its own row.
    const wchar_t* const* record = reinterpret_cast<const wchar_t* const*>(&CTRLNAME);
    // EXPECT_EQ on two pointers compares addresses, not characters: the record must point at the
    // very text of the row, and its members must stand in the same order as the rows,
    // "_name_start" first.
    for (size_t i = 0; i < kCtrlNameRowCount; ++i)
        EXPECT_EQ(record[i], kCtrlNameRows[i].name);

    EXPECT_STREQ(UIRES.UIDEF.XML_INIT, L"UIDEF:XML_INIT");
    EXPECT_STREQ(UIRES.LAYOUTGLOBAL.XML_TIP, L"LAYOUTGLOBAL:XML_TIP");
    EXPECT_STREQ(UIRES.UIDEFGLOBAL.global_theme_style, L"UIDEFGLOBAL:global_theme_style");
}

// Runs the generator over a resource folder of the test's own; returns its exit code.
struct Generated
{
    // Stays -1 unless the generator ran to a normal end. A real exit code lies between 0 and 255,
    // so the two cannot be mixed up.
    int exitCode = -1;
    std::string names; // CtrlNames.h
    std::string index; // ResIndex.h
};

// A file that does not exist gives an empty string and no error, so after a failed run the header
// texts may simply be empty.
std::string ReadFile(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The keys of the map are file names placed directly in the folder, and the values are their
// contents. The map needs an entry "uires.idx", as that is the file the generator is pointed at.
Generated RunGenerator(const std::map<std::string, std::string>& files)
{
    ScratchDir dir;
    // Each stream is a temporary that closes at the end of its statement, so all files are
    // complete on disk before the generator starts.
    for (const auto& [name, text] : files)
        std::ofstream(dir.Path() / name, std::ios::binary) << text;
    // The arguments are the index file, the resource folder, the folder for the generated headers
    // and the code to scan. One folder serves for all, which is why a case can put a .cpp or .h
    // file beside its layouts.
    const std::string cmd = std::string(VNSM_BIN_DIR) + "/UiResGen " + (dir.Path() / "uires.idx").string() +
                            " " + dir.Path().string() + " " + dir.Path().string() + " " + dir.Path().string() +
                            " 2>/dev/null"; // the folder is also the code scanned
    Generated g;
    int status = std::system(cmd.c_str());
    // std::system returns a wait status, not the exit code itself, so it has to be unpacked. If
    // the shell cannot find the generator it exits with 127, which matches neither the 0 nor the 1
    // that the cases expect.
    g.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    g.names = ReadFile(dir.Path() / "CtrlNames.h");
    g.index = ReadFile(dir.Path() / "ResIndex.h");
    return g;
}

// The only translation the small folders have: 确定 in the context "text". The cases use 取消, 未知 and
// 设置 as texts without English, and another context to make even 确定 count as untranslated.
const std::string kPack =
    R"(<language name="en"><context name="text"><item src="确定" dst="OK"/></context></language>)";

// Wraps the controls in a complete layout. The style class cls_x is put in each time so that a
// name attribute outside the root is present too; the id test checks that it gets no id.
std::string Layout(const std::string& body, const std::string& trCtx = "text")
{
    return "<SOUI trCtx=\"" + trCtx +
           "\"><themeStyle><style theme=\"default\"><class name=\"cls_x\"/></style>"
           "</themeStyle><root>" +
           body + "</root></SOUI>";
}

// The index lists the global layout first and the menu between two layouts, so ids given in file
// order would come out differently. By group, a.xml gives part_caption 65536 and btn_close 65537,
// b.xml adds imgLogo 65538 and img_logo 65539, then the menu takes 65540 and the global layout
// 65541.
TEST(UiResGen, IdsFollowFirstOccurrenceInGroupOrder)
{
    auto g = RunGenerator(
        {{"uires.idx",
          "LAYOUTGLOBAL g  g.xml\nLAYOUT a a.xml\nSMENUEX m m.xml\nLAYOUT b b.xml\nlang en en.xml\n"},
         {"a.xml", Layout("<text name=\"part_caption\"/><text name=\"btn_close\" text=\"确定\"/>")},
         {"b.xml", Layout("<text name=\"btn_close\"/><text name=\"imgLogo\"/><text name=\"img_logo\"/>")},
         {"m.xml", "<menu trCtx=\"text\"><item name=\"menu_item\">确定</item></menu>"},
         {"g.xml", Layout("<text name=\"global_one\"/>")},
         {"en.xml", kPack}});
    // Ends the test on a failed run, whose header texts would make the searches below meaningless.
    ASSERT_EQ(g.exitCode, 0);
    EXPECT_NE(g.names.find("constexpr int part_caption = 65536;"), std::string::npos);
    EXPECT_NE(g.names.find("constexpr int btn_close = 65537;"), std::string::npos); // once, first id
    EXPECT_NE(g.names.find("constexpr int imgLogo = 65538;"), std::string::npos);
    EXPECT_NE(g.names.find("constexpr int menu_item = 65540;"), std::string::npos);  // menus after layouts
    EXPECT_NE(g.names.find("constexpr int global_one = 65541;"), std::string::npos); // global layouts last
    EXPECT_EQ(g.names.find("cls_x"), std::string::npos); // style classes are no controls
    // Upper case sorts before "_", which sorts before lower case.
    EXPECT_LT(g.names.find("{L\"_name_start\""), g.names.find("{L\"btn_close\""));
    // The two names part at the fourth character, where "L" (76) is less than "_" (95). A sort
    // that ignores case would put them the other way round.
    EXPECT_LT(g.names.find("{L\"imgLogo\""), g.names.find("{L\"img_logo\""));
    EXPECT_NE(g.index.find("L\"LAYOUT:a\""), std::string::npos);
}

struct FailCase
{
    // Becomes the last part of the test's name, so it must be unique and made of letters, digits
    // or underscores.
    const char* name;
    std::map<std::string, std::string> files;
    // Not always a failure: cases with 0 stand beside those with 1 to show where the limit lies.
    int exitCode;
};

// GoogleTest picks this overload up when it prints a parameter, so a failing case shows its name
// and not a dump of its files.
void PrintTo(const FailCase& c, std::ostream* os)
{
    *os << c.name;
}

class UiResGenFailTest : public ::testing::TestWithParam<FailCase>
{
};

TEST_P(UiResGenFailTest, ExitCode)
{
    // Compares the exact code, not just zero against non-zero, so a generator that crashes or
    // cannot be started does not pass for one that refused its input.
    EXPECT_EQ(RunGenerator(GetParam().files).exitCode, GetParam().exitCode);
}

const std::string k51(51, 'n');
// Many cases come in pairs that differ in one point: 51 characters pass and 52 do not, 确定 passes
// in the context "text" and fails in "dialog". DuplicateResource writes the same type and name in
// another case, so both are compared without regard to case. In EveryShownTextWithEnglish the two
// neighbouring literals 确 and 定 must be joined before the lookup, as neither half has a
// translation.
INSTANTIATE_TEST_SUITE_P(
    Cases, UiResGenFailTest,
    ::testing::Values(
        FailCase{"Name51",
                 {{"uires.idx", "LAYOUT a a.xml\n"}, {"a.xml", Layout("<text name=\"" + k51 + "\"/>")}},
                 0},
        FailCase{"Name52",
                 {{"uires.idx", "LAYOUT a a.xml\n"}, {"a.xml", Layout("<text name=\"" + k51 + "x\"/>")}},
                 1},
        FailCase{"DuplicateResource",
                 {{"uires.idx", "LAYOUT a a.xml\nlayout A a.xml\n"}, {"a.xml", Layout("")}},
                 1},
        FailCase{"MissingFile", {{"uires.idx", "LAYOUT a nothing.xml\n"}}, 1},
        FailCase{"ChineseWithEnglish",
                 {{"uires.idx", "LAYOUT a a.xml\nlang en en.xml\n"},
                  {"a.xml", Layout("<button text=\"确定\"/>")},
                  {"en.xml", kPack}},
                 0},
        FailCase{"ChineseWithoutEnglish",
                 {{"uires.idx", "LAYOUT a a.xml\nlang en en.xml\n"},
                  {"a.xml", Layout("<button tip=\"取消\"/>")},
                  {"en.xml", kPack}},
                 1},
        FailCase{"EnglishInAnotherContext",
                 {{"uires.idx", "LAYOUT a a.xml\nlang en en.xml\n"},
                  {"a.xml", Layout("<button text=\"确定\"/>", "dialog")},
                  {"en.xml", kPack}},
                 1},
        FailCase{"ChineseMenuItemWithoutEnglish",
                 {{"uires.idx", "SMENUEX m m.xml\nlang en en.xml\n"},
                  {"m.xml", "<menu trCtx=\"text\"><item>设置</item></menu>"},
                  {"en.xml", kPack}},
                 1},
        FailCase{"TranslatedLiteralWithEnglish",
                 {{"uires.idx", "lang en en.xml\n"},
                  {"a.cpp", "auto t = ctx.Tr(L\"确定\");\nauto u = SUiContext::Get().Tr( L\"确定\", L\"text\");"},
                  {"en.xml", kPack}},
                 0},
        FailCase{"TranslatedLiteralWithoutEnglish",
                 {{"uires.idx", "lang en en.xml\n"}, {"a.h", "auto t = mgr.tr(L\"取消\", L\"text\");"}, {"en.xml", kPack}},
                 1},
        FailCase{"TranslatedLiteralEnglishInAnotherContext",
                 {{"uires.idx", "lang en en.xml\n"}, {"a.cpp", "auto t = ctx.Tr(L\"确定\", L\"menu\");"}, {"en.xml", kPack}},
                 1},
        // Every way a text reaches the screen, not only the translator: a box, a window's text,
        // a table of texts shown later; both sides of a choice.
        FailCase{"TextHandedToABoxWithoutEnglish",
                 {{"uires.idx", "lang en en.xml\n"}, {"a.cpp", "Ask(L\"确定\", L\"\", L\"取消\");"}, {"en.xml", kPack}},
                 1},
        FailCase{"WindowTextWithoutEnglish",
                 {{"uires.idx", "lang en en.xml\n"}, {"a.cpp", "w->SetWindowText(L\"未知\");"}, {"en.xml", kPack}},
                 1},
        FailCase{"TableTextWithoutEnglish",
                 {{"uires.idx", "lang en en.xml\n"}, {"a.h", "const wchar_t* k[] = {L\"确定\", L\"未知\"};"}, {"en.xml", kPack}},
                 1},
        FailCase{"SecondChoiceInsideTrWithoutEnglish",
                 {{"uires.idx", "lang en en.xml\n"}, {"a.cpp", "auto t = Tr(ok ? L\"确定\" : L\"取消\");"}, {"en.xml", kPack}},
                 1},
        FailCase{"NarrowTextWithoutEnglish",
                 {{"uires.idx", "lang en en.xml\n"}, {"a.cpp", "error.text = \"未知\";"}, {"en.xml", kPack}},
                 1},
        FailCase{"RawTextWithoutEnglish",
                 {{"uires.idx", "lang en en.xml\n"}, {"a.cpp", "auto t = LR\"x(未知)x\";"}, {"en.xml", kPack}},
                 1},
        FailCase{"TranslateTextEnglishInAnotherContext",
                 {{"uires.idx", "lang en en.xml\n"}, {"a.cpp", "auto t = TranslateText(L\"menu\", L\"确定\");"}, {"en.xml", kPack}},
                 1},
        FailCase{"EveryShownTextWithEnglish",
                 {{"uires.idx", "lang en en.xml\n"},
                  {"a.cpp", "Ask(L\"确定\");\nw->SetWindowText(ok ? L\"确定\" : L\"OK\");\nauto t = TranslateText(L\"text\", "
                            "L\"确定\");\nauto u = L\"确\" /* joined */ L\"定\";\nauto v = u8R\"(确定)\";"},
                  {"en.xml", kPack}},
                 0},
        // Comments, digit separators and texts that say they are never shown are not asked about.
        FailCase{"CommentsAndNeverShownTexts",
                 {{"uires.idx", "lang en en.xml\n"},
                  {"a.cpp", "// 未知 \"未知\"\n/* 未知 */ int n = 1'000; char q = '\"'; auto s = \"ok\";\n"
                            "OutputDebugStringW(L\"未知\"); // never shown: the log's"},
                  {"en.xml", kPack}},
                 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The program's own resources and code: every text it can show has English. A pack that lost an
// entry the code asks for (the unpaired-phone box's text, once changed in the pack alone) is found,
// by file and line.
TEST(UiResGen, TheProgramShowsNoTextWithoutEnglish)
{
    const std::filesystem::path source = VNSM_SOURCE_DIR;
    // Each folder brings its own leading space, so the list can be appended straight after the
    // output folder in the command.
    std::string folders;
    for (const char* dir : {"platform", "utility", "mirror", "ui", "windows", "services"})
        folders += " " + (source / dir).string();
    // Like RunGenerator, but for a resource folder that already exists, and with the error output
    // kept in errors. The code scanned is the program's own in both calls; only the resources
    // change.
    auto run = [&](const std::filesystem::path& resources, std::string& errors)
    {
        // The generated headers and the log go to a folder of their own, so a run writes nothing
        // into the source tree.
        ScratchDir out;
        const std::filesystem::path log = out.Path() / "errors.txt";
        const std::string cmd = std::string(VNSM_BIN_DIR) + "/UiResGen " + (resources / "uires.idx").string() + " " +
                                resources.string() + " " + out.Path().string() + folders + " 2>" + log.string();
        const int status = std::system(cmd.c_str());
        errors = ReadFile(log);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    std::string errors;
    EXPECT_EQ(run(source / "resources", errors), 0) << errors;
    // An exit code of 0 is not enough: a message printed by a run that otherwise succeeds fails
    // the test as well.
    EXPECT_EQ(errors, "");

    // The second half spoils a translation, so it works on a copy and leaves the program's
    // resources as they are.
    ScratchDir copy;
    std::filesystem::copy(source / "resources", copy.Path(), std::filesystem::copy_options::recursive);
    const std::filesystem::path pack = copy.Path() / "lang" / "en.xml";
    std::string text = ReadFile(pack);
    const std::string asked = "在配对后点击刷新。";
    // Must stop the test when the sentence is gone, since replace with the position npos would
    // throw. If the wording in the pack is changed on purpose, this sentence and the full text
    // expected below have to change with it.
    ASSERT_NE(text.find(asked), std::string::npos);
    // Changes the Chinese text by which the entry is looked up, while the code still asks for the
    // old wording.
    text.replace(text.find(asked), asked.size(), "在配对后点击重新启动。");
    std::ofstream(pack, std::ios::binary | std::ios::trunc) << text;
    EXPECT_EQ(run(copy.Path(), errors), 1);
    EXPECT_NE(errors.find("SPageDeviceConnect.cpp:"), std::string::npos) << errors;
    EXPECT_NE(errors.find("\"手机未完成配对！请在手机上点击信任并在配对后点击刷新。\" can be shown but has no English"),
              std::string::npos)
        << errors;
    // One line of output means one complaint: the changed entry is missed in a single place, and
    // the new wording, which no code asks for, is not reported.
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
}
} // namespace
