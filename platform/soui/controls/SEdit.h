#pragma once
// "edit" (also "richedit"): a text field. Typing inserts at the caret (replacing a selection),
// Backspace/Delete, arrows, Home/End (Shift extends the selection), Ctrl+A/C/X/V with SDL's
// clipboard, a press places the caret and a drag selects. "readOnly" keeps the text from the
// user (selecting and copying still work); "cueText" shows in "cueColor" only while the text is
// empty. Positions count characters: a character outside the BMP is one step of the caret. The
// caret and the selection are drawn on one line; "multiLines"/"wordWrap" text is shown wrapped.
#include "platform/soui/core/SWindow.h"

namespace SOUI
{
class SEdit : public SWindow
{
public:
    SEdit();
    ~SEdit() override;
    static const wchar_t* GetClassName() { return L"edit"; }
    const wchar_t* GetObjectClass() const override { return GetClassName(); }
    BOOL IsClass(const wchar_t* name) const override;

    // The content as typed (never translated).
    SStringW GetWindowText(BOOL bRawText = FALSE) const override;
    // Replaces the content; the caret goes to the end, nothing is selected.
    void SetWindowText(const SStringW& text) override;

    BOOL GetReadOnly() const { return m_readOnly; }
    void SetReadOnly(BOOL readOnly) { m_readOnly = readOnly; }
    SStringW GetCueText() const { return m_cueText; }
    // True while the cue text is what the edit shows.
    BOOL IsCueShown() const { return m_content.empty() && !m_cueText.empty(); }

    // The selection [start, end) in characters; start == end is the caret alone. SetSel clamps,
    // end -1 means the end of the text; the caret goes to end.
    void GetSel(long& start, long& end) const;
    void SetSel(long start, long end);
    // Puts text in place of the selection (also when read-only: the program may).
    void ReplaceSel(const SStringW& text);
    long GetCaretPos() const { return m_caret; }
    // The caret is drawn now (focused and in the visible half of its blink).
    BOOL IsCaretVisible() const;

    static constexpr UINT kCaretTimer = 1;
    static constexpr UINT kCaretBlinkMs = 500;

protected:
    HRESULT OnAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) override;
    BOOL ProcessSwndMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    void OnPaint(IRenderTarget* rt) override;
    void OnClick() override {}

private:
    void OnChar(wchar_t ch);
    bool OnKeyDown(WPARAM key);
    void Insert(const SStringW& text);
    void DeleteSelection();
    void MoveCaret(long to, bool extend);
    void Copy() const;
    void Paste();
    // The x offset of the character boundary from the text's start, in pixels.
    int XOfPos(long pos) const;
    // The nearest character boundary to a host x.
    long PosOfX(int x) const;
    void KeepCaretInView();
    void RestartBlink();

    SStringW m_content;
    long m_caret = 0;
    long m_anchor = 0; // the selection runs from the anchor to the caret
    BOOL m_readOnly = FALSE;
    SStringW m_cueText;
    COLORREF m_cueColor = RGBA(0xA0, 0xA0, 0xA0, 0xFF);
    COLORREF m_selColor = RGBA(0x33, 0x99, 0xFF, 0x80);
    bool m_caretOn = false;
    int m_scrollX = 0;      // pixels of the line scrolled out on the left
    wchar_t m_highSurrogate = 0; // the first half of a pair that came as two WM_CHARs
    bool m_dragging = false;
};
} // namespace SOUI
