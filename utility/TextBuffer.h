#pragma once
// A heap block of wide characters that keeps a formatted text inside an object (error and
// information texts). The block only grows when a text does not fit the recorded size.
#include "utility/TextFormat.h"

#include <cstdint>
#include <string>

class CTextBuffer
{
public:
    explicit CTextBuffer(std::uint32_t size = 260);
    ~CTextBuffer();
    CTextBuffer(const CTextBuffer&) = delete;
    CTextBuffer& operator=(const CTextBuffer&) = delete;

    // Replaces the text with StrFormat of the format and values (the format alone is
    // stored unchanged).
    template <typename... A> void Format(const wchar_t* fmt, const A&... args)
    {
        Store(StrFormat(fmt, args...));
    }

    // The block itself: owners empty the text by writing 0 into its first character.
    wchar_t* GetText() { return m_text; }
    const wchar_t* GetText() const { return m_text; }
    // The number of characters the block holds as far as the object knows: after a
    // Format it is the text's length plus one.
    std::uint32_t GetSize() const { return m_size; }

private:
    void Store(const std::wstring& text);

    wchar_t* m_text;
    std::uint32_t m_size;
};
