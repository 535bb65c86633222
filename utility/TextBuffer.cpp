#include "utility/TextBuffer.h"

#include <cstdlib>
#include <cwchar>
#include <limits>
#include <new>

namespace
{
wchar_t* Allocate(std::size_t chars)
{
    // A block of at least one character, so even a size of 0 has room for the terminator.
    void* p = std::calloc(chars ? chars : 1, sizeof(wchar_t));
    if (!p)
        throw std::bad_alloc();
    return static_cast<wchar_t*>(p);
}
} // namespace

CTextBuffer::CTextBuffer(std::uint32_t size) : m_text(Allocate(size)), m_size(size) {}

CTextBuffer::~CTextBuffer()
{
    std::free(m_text);
}

void CTextBuffer::Store(const std::wstring& text)
{
    if (text.size() >= std::numeric_limits<std::uint32_t>::max())
        throw std::bad_alloc();
    const auto need = static_cast<std::uint32_t>(text.size() + 1);
    // need > size - 1, written so that a size of 0 cannot wrap around.
    if (need >= m_size)
    {
        // The new block is taken before the old one is freed, so a text that was formatted
        // from this buffer's own content is never read after it is gone.
        wchar_t* block = Allocate(need);
        std::free(m_text);
        m_text = block;
    }
    m_size = need;
    std::wmemcpy(m_text, text.c_str(), need);
}
