// The annotation board, headless: strokes of each pen on the board's picture, a free stroke that
// leaves the board, the history steps in their folder (none with canHistory 0), the drawing
// coming back after a resize, undo (at the first step, after a rotation between two strokes) and
// the text pen fed through the window system's text events.
#include "ui/controls/SPaintBoard.h"

#include "platform/soui/sdl/SdlWindowSystem.h"
#include "tests/support/ScratchDir.h"
#include "tests/ui/dialogs/DialogKitFixture.h"
#include "ui/controls/RotateBitmap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace SOUI;
namespace fs = std::filesystem;

namespace
{
// Must match the penColor in Make. Drawn compares for equality, so a pixel blended at a smooth
// edge counts as not drawn, and checks belong well inside or outside a stroke.
constexpr COLORREF kGreen = RGBA(0, 255, 0, 255);

// Feeds a board with SDL events and reads its picture back. Mouse, Drag and the text events go in
// through the window system in host coordinates; Pixel and Drawn read board coordinates, which are
// 10 less on both axes.
class PaintBoardTest : public DialogKitTest
{
protected:
    void SetUp() override
    {
        DialogKitTest::SetUp();
        // A fatal failure in the base SetUp returns from that function only, so it has to be asked
        // for here before going on.
        if (HasFatalFailure())
            return;
        RegisterProgramClassesAfterWebEngine();
    }

    // A host holding one board at (10, 10) of 200 x 100 with the extra attributes.
    void Make(const std::wstring& attributes = L"")
    {
        // A test's attributes are appended after the defaults. Tests that give penType, penWidth
        // or size a second time rely on the later value winning, so the order must stay.
        host = kit->Build(L"<SOUI width=\"320\" height=\"240\"><root>"
                          L"<paintBoard name=\"painter\" pos=\"10,10\" size=\"200,100\" penWidth=\"4\" "
                          L"penColor=\"#00FF00\" penType=\"free\" " +
                              attributes + L"/></root></SOUI>",
                          0, 0);
        ASSERT_NE(host, nullptr);
        board = host->FindChildByName<SPaintBoard>(L"painter");
        ASSERT_NE(board, nullptr);
        // The folder is set before the first stroke and lies in the scratch directory, so PngFiles
        // counts this board's steps alone.
        board->SetHistoryDir(S_CA2W(dir.Path().string() + "/steps"));
        // This holds for canHistory="0" as well, since one test calls Make with it. It therefore
        // doesn't tell whether strokes will be saved.
        ASSERT_TRUE(board->IsHistoryEnabled());
        kit->Pump();
    }

    // Builds the SDL event and hands it to the window system directly, without SDL's queue. Any
    // type other than a motion is filled in as a left button event, and held remembers the button
    // so that later motions report it as pressed.
    void Mouse(Uint32 type, int x, int y)
    {
        SDL_Event e{};
        // SDL events name their window by id, so the id is looked up from the host's handle each
        // time.
        const Uint32 id = SDL_GetWindowID(SdlWindowSystem::Instance().SdlWindowOf(host->m_hWnd));
        if (type == SDL_MOUSEMOTION)
        {
            e.type = type;
            e.motion.windowID = id;
            e.motion.x = x;
            e.motion.y = y;
            e.motion.state = held ? SDL_BUTTON_LMASK : 0;
        }
        else
        {
            e.type = type;
            e.button.windowID = id;
            e.button.button = SDL_BUTTON_LEFT;
            e.button.clicks = 1;
            e.button.x = x;
            e.button.y = y;
            held = type == SDL_MOUSEBUTTONDOWN;
        }
        SdlWindowSystem::Instance().HandleEvent(e);
        kit->Pump();
    }
    // A drag along the points (host coordinates), pressed at the first and released at the last.
    void Drag(const std::vector<POINT>& points)
    {
        // The pointer is moved to the start before the press, as a real mouse would arrive there.
        // The list must not be empty, since front() and back() are read unchecked. A click without
        // movement is a list of one point.
        Mouse(SDL_MOUSEMOTION, points.front().x, points.front().y);
        Mouse(SDL_MOUSEBUTTONDOWN, points.front().x, points.front().y);
        for (size_t i = 1; i < points.size(); ++i)
            Mouse(SDL_MOUSEMOTION, points[i].x, points[i].y);
        Mouse(SDL_MOUSEBUTTONUP, points.back().x, points.back().y);
        Paint();
    }
    void Resize(const wchar_t* size)
    {
        board->SetAttribute(L"size", size);
        // The new size takes effect through the parent's layout, and the paint that follows is
        // needed before the picture is read.
        board->GetParent()->UpdateLayout();
        Paint();
    }
    void Paint()
    {
        host->PaintNow();
        kit->Pump();
    }
    // A pixel of the board's picture, in board coordinates.
    COLORREF Pixel(int x, int y)
    {
        IBitmap* bmp = board->GetBitmap(false);
        // Without a picture the result is 0, which is not the pen colour. An
        // EXPECT_FALSE(Drawn(...)) therefore also passes when there is no picture at all, so pair
        // it with a check that finds something drawn.
        return bmp ? bmp->GetPixel(x, y) : 0;
    }
    bool Drawn(int x, int y) { return Pixel(x, y) == kGreen; }
    // Copies the whole picture, so it can be compared after the board has changed. The copy takes
    // width times height 32-bit pixels in one run and so relies on rows without padding.
    std::vector<std::uint32_t> Pixels()
    {
        IBitmap* bmp = board->GetBitmap(false);
        if (!bmp)
            return {};
        const auto* p = static_cast<const std::uint32_t*>(bmp->GetPixelBits());
        return std::vector<std::uint32_t>(p, p + bmp->Width() * bmp->Height());
    }
    int PngFiles()
    {
        int n = 0;
        // With an error code, a folder that doesn't exist yet yields an empty loop and a count of
        // 0 instead of an exception.
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir.Path() / "steps", ec))
            n += e.path().extension() == ".png";
        return n;
    }

    ScratchDir dir;
    SHostWnd* host = nullptr;
    SPaintBoard* board = nullptr;
    bool held = false;
};
} // namespace

TEST_F(PaintBoardTest, PenTypeTakesOnlyTheExactNames)
{
    Make();
    // The order matters: "text" is the last accepted name, so the refused ones after it must leave
    // type 5 in place. The number "4" is refused even though 4 is the value of the free pen.
    const struct
    {
        const wchar_t* value;
        int type;
        bool ok;
    } rows[] = {
        {L"rectangle", 0, true}, {L"circle", 1, true}, {L"line", 2, true},  {L"arrow", 3, true},
        {L"free", 4, true},      {L"text", 5, true},   {L"Free", 5, false}, {L"", 5, false},
        {L"LINE", 5, false},     {L"4", 5, false},
    };
    for (const auto& r : rows)
    {
        EXPECT_EQ(board->SetAttribute(L"penType", r.value) == S_OK, r.ok) << S_CW2A(r.value);
        EXPECT_EQ(board->GetPenType(), r.type) << S_CW2A(r.value);
    }
    EXPECT_EQ(board->SetAttribute(L"PENWIDTH", L"0x10"), S_OK) << "attribute names without case";
    EXPECT_EQ(board->GetPenWidth(), 16);
    // Unlike a bad pen type or an empty colour, text that is no number isn't ignored: the width
    // becomes 0 instead of staying 16.
    board->SetAttribute(L"penWidth", L"wide");
    EXPECT_EQ(board->GetPenWidth(), 0);
    EXPECT_NE(board->SetAttribute(L"penColor", L""), S_OK);
    EXPECT_EQ(board->GetPenColor(), kGreen);
}

TEST_F(PaintBoardTest, ARectangleHasTheSameOutlineDrawnEitherWayInsideItsCorners)
{
    Make(L"penType=\"rectangle\"");
    Drag({{40, 40}, {70, 60}, {100, 80}}); // board (30, 30) to (90, 70)
    const std::vector<std::uint32_t> forward = Pixels();
    ASSERT_FALSE(forward.empty());
    // With a pen of 4 the left edge covers x 30 to 33, so 34 is free again. The far corner (90,
    // 70) itself is left out, which makes (89, 69) the last drawn pixel.
    EXPECT_TRUE(Drawn(30, 30));
    EXPECT_TRUE(Drawn(33, 50)) << "the pen's width lies inside the corners";
    EXPECT_FALSE(Drawn(34, 50));
    EXPECT_TRUE(Drawn(89, 69));
    EXPECT_FALSE(Drawn(90, 70));
    EXPECT_FALSE(Drawn(29, 29));
    EXPECT_FALSE(Drawn(60, 50)) << "an outline only";

    // Takes the first rectangle away, so the second one is drawn on an empty board and the two
    // pictures can be compared pixel by pixel.
    board->Undo(); // the first step: the board is empty again
    Paint();
    EXPECT_FALSE(Drawn(30, 30));
    Drag({{100, 80}, {70, 60}, {40, 40}});
    EXPECT_EQ(Pixels(), forward);
}

TEST_F(PaintBoardTest, AFreeStrokeThatLeavesTheBoardEndsThereAndDoesNotComeBack)
{
    Make();
    // Along y = 60 (board 50) to the right, out of the board, and back in with the button held.
    Drag({{30, 60}, {80, 60}, {150, 60}, {205, 60}, {300, 60}, {160, 100}, {120, 100}});
    // The board ends at host x 210. The point at 205 is still on it, at board x 195, and 300 is
    // outside. The two points after that are inside again but must add nothing, even though the
    // button is still down.
    EXPECT_TRUE(Drawn(70, 50));
    EXPECT_TRUE(Drawn(190, 50)) << "the stroke reaches the board's edge";
    EXPECT_FALSE(Drawn(140, 80)) << "nothing is drawn once the stroke left";
    EXPECT_FALSE(Drawn(110, 90));
    EXPECT_EQ(board->GetHistoryPaths().size(), 1u) << "the stroke is one step";
    EXPECT_EQ(PngFiles(), 1);

    // The next stroke starts afresh.
    Drag({{60, 30}, {60, 50}, {60, 90}});
    // Shows that leaving the board ended just that stroke: a new press draws again and adds a
    // second step.
    EXPECT_TRUE(Drawn(50, 60));
    EXPECT_EQ(board->GetHistoryPaths().size(), 2u);
}

TEST_F(PaintBoardTest, StrokesOfEveryPenAreSavedAsStepsUnlessCanHistoryIsOff)
{
    for (const wchar_t* can : {L"1", L"0", L"false"})
    {
        SCOPED_TRACE(S_CW2A(can));
        Make(std::wstring(L"canHistory=\"") + can + L"\"");
        // Both "0" and "false" turn the history off. The flag then adds 0 per stroke, so the
        // expected count stays at zero for every pen.
        const bool history = std::wstring(can) == L"1";
        int steps = 0;
        for (const wchar_t* pen : {L"line", L"circle", L"arrow", L"free", L"rectangle"})
        {
            ASSERT_EQ(board->SetAttribute(L"penType", pen), S_OK);
            Drag({{30, 30}, {60, 50}, {120, 80}});
            steps += history;
            EXPECT_EQ(static_cast<int>(board->GetHistoryPaths().size()), steps) << S_CW2A(pen);
            EXPECT_EQ(PngFiles(), steps) << S_CW2A(pen);
        }
        // Board (20, 20) is where each stroke was pressed, so it is green whether or not steps
        // were saved.
        EXPECT_TRUE(Drawn(20, 20)) << "the drawing is there all the same";
        // Leaves the folder empty, so the next turn counts from zero. The host is destroyed after
        // that, and the board pointer isn't usable again until Make has run.
        board->ClearHistoryFiles();
        host->DestroyWindow();
    }
}

TEST_F(PaintBoardTest, TheArrowIsALineOfTwiceThePenWidthWithACapAtItsEnd)
{
    Make(L"penType=\"arrow\"");
    Drag({{30, 60}, {150, 60}}); // board (20, 50) to (140, 50), pen 4: a line 8 wide, a cap 32
    EXPECT_TRUE(Drawn(40, 47));
    EXPECT_TRUE(Drawn(40, 53));
    EXPECT_FALSE(Drawn(40, 56)) << "the line is 8 wide";
    EXPECT_TRUE(Drawn(112, 62)) << "the cap is 32 wide at its base";
    EXPECT_TRUE(Drawn(112, 38));
    EXPECT_FALSE(Drawn(112, 67));
    EXPECT_FALSE(Drawn(100, 62));
    EXPECT_TRUE(Drawn(134, 50)) << "it ends at the release point";
    EXPECT_FALSE(Drawn(142, 50));
}

TEST_F(PaintBoardTest, AfterAResizeTheDrawingComesBackFromTheLastStepScaled)
{
    Make(L"penType=\"rectangle\"");
    Drag({{30, 30}, {70, 50}}); // board (20, 20) to (60, 40)
    ASSERT_TRUE(Drawn(20, 20));
    // Both sides double, so the corners (20, 20) and (60, 40) move to (40, 40) and (120, 80). The
    // points (41, 41) and (118, 78) lie on that outline, and (80, 60) is its hollow middle.
    Resize(L"400,200");
    ASSERT_EQ(board->GetBitmap(false)->Width(), 400u);
    EXPECT_TRUE(Drawn(41, 41)) << "the outline at twice its place";
    EXPECT_TRUE(Drawn(118, 78));
    EXPECT_FALSE(Drawn(80, 60));
    EXPECT_FALSE(Drawn(200, 150));
}

TEST_F(PaintBoardTest, UndoGoesBackAStepAndAtTheFirstStepClearsTheBoardAndItsFiles)
{
    Make(L"penType=\"line\"");
    Drag({{20, 30}, {200, 30}}); // board y 20
    Drag({{20, 80}, {200, 80}}); // board y 70
    ASSERT_TRUE(Drawn(100, 20));
    ASSERT_TRUE(Drawn(100, 70));
    ASSERT_EQ(PngFiles(), 2);

    // Undo drops the newest step and shows the one before it. A paint has to follow before the
    // pixels are read.
    board->Undo();
    Paint();
    EXPECT_TRUE(Drawn(100, 20));
    EXPECT_FALSE(Drawn(100, 70));
    EXPECT_EQ(board->GetHistoryPaths().size(), 1u);

    // No earlier step is left to show, so the board goes back to its ground colour and the saved
    // files are removed too.
    board->Undo(); // the first step
    Paint();
    EXPECT_FALSE(Drawn(100, 20));
    EXPECT_EQ(board->GetHistoryPaths().size(), 0u);
    EXPECT_EQ(PngFiles(), 0);
    EXPECT_EQ(Pixel(100, 20), SPaintBoard::kBoardColor) << "the board's almost transparent ground";
}

TEST_F(PaintBoardTest, UndoAfterARotationShowsTheEarlierStepTurnedByTheDifference)
{
    Make(L"penType=\"rectangle\" size=\"200,100\"");
    // A small square near the top-left corner at 0 degrees.
    Drag({{20, 20}, {40, 40}}); // board (10, 10) to (30, 30)
    ASSERT_TRUE(Drawn(10, 10));
    // The picture turns a quarter: the board turns with it and takes the turned size.
    board->SetRotation(90);
    EXPECT_EQ(board->GetBitmap(false), nullptr) << "no picture until the turned one is painted";
    // A quarter turn swaps width and height, so the board goes from 200 x 100 to 100 x 200.
    // Clockwise, (x, y) moves to (99 - y, x): (10, 10) goes to (89, 10), and (29, 29) goes to (70,
    // 29).
    Resize(L"100,200");
    EXPECT_TRUE(Drawn(89, 10)) << "the drawing comes back turned a quarter clockwise";
    Drag({{60, 150}, {90, 190}}); // a second step at 90 degrees
    // Each step keeps the angle it was drawn at. Undo needs it to work out how far to turn the
    // saved picture: 90 - 0 here.
    EXPECT_EQ(board->GetHistoryAngles(), (std::vector<int>{0, 90}));

    board->Undo();
    Paint();
    // The first step, saved at 0 degrees, is turned by 90: its top-left square goes top right.
    EXPECT_TRUE(Drawn(89, 10));
    EXPECT_TRUE(Drawn(70, 29));
    EXPECT_FALSE(Drawn(10, 10));
    EXPECT_FALSE(Drawn(60, 170)) << "the second step is gone";
}

TEST_F(PaintBoardTest, RotateBitmapTurnsClockwiseByQuarterTurns)
{
    CAutoRefPtr<IBitmap> src;
    ASSERT_EQ(SUiContext::Get().RenderFactory()->CreateBitmap(&src), S_OK);
    // 3 x 2: a marked pixel at the top-left, another at the bottom-right.
    std::uint32_t px[6] = {0xFFFF0000, 0, 0, 0, 0, 0xFF0000FF};
    ASSERT_EQ(src->Init(3, 2, px), S_OK);
    // For 90 degrees a pixel (x, y) of the 3 x 2 source goes to (1 - y, x): red from (0, 0) to (1,
    // 0), blue from (2, 1) to (0, 2). The sizes given are those of the turned picture, so nothing
    // is scaled and the colours can be compared exactly.
    const struct
    {
        int degrees, w, h;
        POINT red, blue;
    } rows[] = {
        {90, 2, 3, {1, 0}, {0, 2}},
        {180, 3, 2, {2, 1}, {0, 0}},
        {270, 2, 3, {0, 2}, {1, 0}},
        {0, 3, 2, {0, 0}, {2, 1}},
    };
    for (const auto& r : rows)
    {
        CAutoRefPtr<IBitmap> out;
        ASSERT_EQ(RotateBitmap(src, &out, r.w, r.h, r.degrees, kNone_FilterLevel), S_OK) << r.degrees;
        ASSERT_EQ(out->Width(), static_cast<UINT>(r.w));
        EXPECT_EQ(out->GetPixel(r.red.x, r.red.y), RGBA(255, 0, 0, 255)) << r.degrees;
        EXPECT_EQ(out->GetPixel(r.blue.x, r.blue.y), RGBA(0, 0, 255, 255)) << r.degrees;
    }
    CAutoRefPtr<IBitmap> out;
    // The turned picture is 2 x 3 and is doubled to 4 x 6, so the red pixel at (1, 0) grows to
    // cover x 2 to 3 and y 0 to 1. The size passed in is the one after the turn.
    EXPECT_EQ(RotateBitmap(src, &out, 4, 6, 90, kNone_FilterLevel), S_OK) << "turned, then scaled";
    EXPECT_EQ(out->Size(), CSize(4, 6));
    EXPECT_EQ(out->GetPixel(3, 0), RGBA(255, 0, 0, 255));
    CAutoRefPtr<IBitmap> none;
    EXPECT_EQ(RotateBitmap(nullptr, &none, 4, 6, 90), E_INVALIDARG);
}

TEST_F(PaintBoardTest, TheTextPenTakesTypedAndComposedTextAndCommitsIt)
{
    Make(L"penType=\"line\" penWidth=\"2\"");
    board->SetPenType(SPaintBoard::PenText);
    // The click places the text at board (20, 30). Typing before it would have no position to go
    // to.
    Mouse(SDL_MOUSEMOTION, 30, 40);
    Mouse(SDL_MOUSEBUTTONDOWN, 30, 40);
    Mouse(SDL_MOUSEBUTTONUP, 30, 40);
    // Half a second on: the caret blinks off, typing still goes on.
    for (int i = 0; i < 60; ++i)
        kit->Advance(10);
    // With no text there is nothing in front of the caret, and the key must leave the text empty.
    kit->Key(host, SDLK_BACKSPACE, true); // before the first character: nothing
    kit->Key(host, SDLK_BACKSPACE, false);
    EXPECT_TRUE(board->GetText().empty());

    // An input method composes, then commits Chinese text.
    SDL_Event e{};
    e.type = SDL_TEXTEDITING;
    e.edit.windowID = SDL_GetWindowID(SdlWindowSystem::Instance().SdlWindowOf(host->m_hWnd));
    // The event's text is a small fixed array inside SDL_Event, so only short strings may be
    // copied into it.
    std::strcpy(e.edit.text, "ni");
    SdlWindowSystem::Instance().HandleEvent(e);
    kit->Pump();
    // Text still being composed is kept apart from the text already entered. The text event that
    // follows puts the result into GetText() and empties the composition.
    EXPECT_EQ(board->GetComposition(), L"ni");
    kit->Text(host, "你好");
    kit->Text(host, "A");
    EXPECT_EQ(board->GetText(), L"你好A");
    EXPECT_TRUE(board->GetComposition().empty());
    kit->Key(host, SDLK_LEFT, true);
    kit->Key(host, SDLK_LEFT, false);
    // The caret counts characters, not bytes: three were entered, and Left moves it from 3 to 2.
    // Backspace then removes the one before it, the second, and leaves the "A" behind the caret.
    EXPECT_EQ(board->GetCaretIndex(), 2);
    kit->Key(host, SDLK_BACKSPACE, true);
    kit->Key(host, SDLK_BACKSPACE, false);
    EXPECT_EQ(board->GetText(), L"你A");
    Paint();

    board->SetPenType(SPaintBoard::PenLine); // leaving the text pen commits the text as a step
    EXPECT_TRUE(board->GetText().empty());
    EXPECT_EQ(board->GetHistoryPaths().size(), 1u);
    Paint();
    // Counts pixels in a region around the click instead of checking fixed points, because the
    // shapes of the letters depend on the font. Smoothed edges aren't counted, so the limit is
    // low.
    int green = 0;
    for (int y = 20; y < 70; ++y)
        for (int x = 20; x < 120; ++x)
            green += Drawn(x, y);
    EXPECT_GT(green, 20) << "the text is on the board in the pen colour";
}
