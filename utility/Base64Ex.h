#pragma once
// Base64 (standard alphabet with padding, no line breaks) of bytes, texts and whole files.
// Failures return an empty result and leave a message in the error text, which only a
// later failure replaces.
#include "utility/TextBuffer.h"

#include <cstddef>
#include <string>

class CBase64Ex
{
public:
    CBase64Ex();
    virtual ~CBase64Ex();

    std::string EncodeBytes(const unsigned char* bytes, std::size_t length);
    std::wstring Encode(const unsigned char* bytes, std::size_t length);
    // Encodes the UTF-8 form of the text.
    std::wstring EncodeString(const std::wstring& text);
    // Encodes the whole file; a missing or empty file gives an empty text and an error.
    std::wstring EncodeFile(const std::wstring& path);

    // Line breaks where a group starts are skipped; characters outside the alphabet below
    // "z" count as 0; a character above "z" stops with an error and an empty result. A last
    // group without its padding is decoded as if it were padded.
    std::string DecodeBytes(const char* text, std::size_t length);
    // DecodeBytes, read as UTF-8.
    std::wstring Decode(const char* text, std::size_t length);
    std::wstring DecodeString(const std::wstring& text);
    // Writes the decoded bytes, unchanged, to the file (created or replaced).
    bool DecodeToFile(const std::wstring& text, const std::wstring& path);

    const wchar_t* GetErrText() const { return m_errText.GetText(); }

private:
    CTextBuffer m_errText;
};
