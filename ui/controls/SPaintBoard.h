#pragma once
// The annotation board laid over a mirrored picture ("paintBoard"). What is finished lives on a
// committed surface of the board's size whose background is almost transparent (alpha 1, so the
// board still takes the mouse); the stroke under way is drawn over a copy of it, the composed
// surface, which is the board's current picture. Every finished stroke is saved as a PNG
// history step ("<folder>/<n>.png") with the rotation it was drawn at, for undo and for
// redrawing after a size change or a rotation.
#include "platform/soui/core/SHostTimers.h"
#include "platform/soui/core/SWindow.h"
#include "platform/soui/render/IRenderTarget.h"

#include <vector>

namespace SOUI
{
class SHostWnd;

class SPaintBoard : public SWindow, public ITimelineHandler
{
public:
    enum PenType
    {
        PenRectangle = 0,
        PenCircle = 1,
        PenLine = 2,
        PenArrow = 3,
        PenFree = 4,
        PenText = 5
    };
    static constexpr COLORREF kBoardColor = RGBA(255, 0, 0, 1);

    static const wchar_t* GetClassName() { return L"paintBoard"; }
    static int GetClassType() { return 1; }
    static const wchar_t* BaseClassName() { return L"window"; }
    const wchar_t* GetObjectClass() const override { return GetClassName(); }
    BOOL IsClass(const wchar_t* name) const override;

    SPaintBoard();
    ~SPaintBoard() override;

    // History: the folder is made when missing; without one no step is saved.
    void SetHistoryDir(const SStringW& dir);
    SStringW GetHistoryDir() const { return m_historyDir; }
    bool IsHistoryEnabled() const { return m_historyEnabled; }
    // Saves the committed surface as the next step (with a surface and history only).
    void SaveHistoryStep();
    // Deletes the PNG files of the history folder and forgets the steps; 0 when the folder cannot
    // be listed.
    int ClearHistoryFiles();
    const std::vector<SStringW>& GetHistoryPaths() const { return m_historyPaths; }
    const std::vector<int>& GetHistoryAngles() const { return m_historyAngles; }
    int GetStep() const { return m_step; }

    // Empties the board.
    void Clear();
    // The picture's angle (0, 90, 180, 270): the drawing is rebuilt from the last step.
    void SetRotation(int degrees);
    int GetRotation() const { return m_rotation; }
    void SetPenColor(COLORREF color) { m_penColor = color; }
    COLORREF GetPenColor() const { return m_penColor; }
    void SetPenWidth(int width);
    int GetPenWidth() const { return m_penWidth; }
    void SetCanHistory(bool can) { m_canHistory = can; }
    bool GetCanHistory() const { return m_canHistory; }
    void SetPenType(int type);
    int GetPenType() const { return m_penType; }
    // Back to the step before the last one; at the first step the board is emptied.
    void Undo();
    // The current picture (false) or the committed surface's (true); null before the first paint.
    IBitmap* GetBitmap(bool fromSurface = false);

    // The text pen's typed text and caret.
    const SStringW& GetText() const { return m_text; }
    const SStringW& GetComposition() const { return m_compStr; }
    int GetCaretIndex() const { return m_caretIndex; }
    // Where the text pen's text starts (host coordinates).
    CPoint GetTextOrigin() const { return m_textOrigin; }
    // Draws the typed text onto the board as a finished step.
    void CommitText();

    // ITimelineHandler: the text caret blinks.
    void OnNextFrame() override;

protected:
    HRESULT OnAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) override;
    BOOL ProcessSwndMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    void OnPaint(IRenderTarget* rt) override;
    BOOL OnRelayout(const CRect& rcWnd) override;

private:
    void OnLButtonDown(POINT pt);
    void OnLButtonUp(POINT pt);
    void OnMouseMove(POINT pt);
    void OnMouseLeave();
    void OnChar(wchar_t ch);
    void OnKeyDown(UINT key);
    void OnTextInput(const SStringW& text);
    void OnComposition(const SStringW& text);
    // The surfaces at the board's size; the committed one cleared to the board colour.
    bool FillBoard();
    // The stroke under way onto a target in board coordinates.
    void DrawStroke(IRenderTarget* rt);
    void DrawText(IRenderTarget* rt, const CPoint& origin);
    // A finished free stroke straight onto the committed surface.
    void CommitFreeStroke();
    void ResetStroke();
    // Replaces a surface's pixels with the picture's (the same size).
    static void CopyPixels(IRenderTarget* dst, IBitmap* src);
    CSize MeasureText(const SStringW& text);
    IFont* BoardFont();
    void JoinTimeline(bool join);
    // Paints now through a target of its own: the text is committed without waiting.
    void RepaintNow();

    COLORREF m_penColor = RGBA(255, 0, 0, 255);
    COLORREF m_boardColor = kBoardColor;
    int m_penWidth = 2;
    int m_fontSize = 16;
    int m_penType = PenLine;
    bool m_resetAfterPaint = true;
    bool m_strokeActive = false;
    bool m_strokeFinished = false;
    CPoint m_start;
    CPoint m_end;
    std::vector<POINT> m_points;
    CAutoRefPtr<IPath> m_path;

    CPoint m_textOrigin;
    SStringW m_text;
    SStringW m_compStr;
    CRect m_textRect;
    bool m_caretVisible = false; // blinks
    bool m_textPlaced = false;   // a press chose where the text goes
    CPoint m_caret;
    int m_caretIndex = 0;
    CAutoRefPtr<IFont> m_font;
    int m_fontFor = 0;

    CAutoRefPtr<IRenderTarget> m_committed;
    CAutoRefPtr<IRenderTarget> m_composed;
    CAutoRefPtr<IBitmap> m_background;
    IBitmap* m_current = nullptr; // one of the surfaces' bitmaps

    std::vector<SStringW> m_historyPaths;
    std::vector<int> m_historyAngles;
    int m_step = 0;
    bool m_canHistory = true;
    bool m_strokeDrawn = false;
    bool m_historyEnabled = false;
    SStringW m_historyDir;
    int m_rotation = 0;
    SHostWnd* m_timelineHost = nullptr;
};
} // namespace SOUI
