#pragma once
// Common base of the library classes that report failures as text instead of throwing:
// a failing call returns false or an error code and leaves a readable message here.
#include "utility/TextBuffer.h"

class CUniteBase
{
public:
    CUniteBase();
    virtual ~CUniteBase();
    CUniteBase(const CUniteBase&) = delete;
    CUniteBase& operator=(const CUniteBase&) = delete;

    // Hook for subclasses that reset their members; nothing to do here.
    virtual void Init();
    // Never null; empty when there is no text.
    virtual const wchar_t* GetErrText();
    virtual void ClearErrText();
    virtual const wchar_t* GetInfoText();
    virtual void ClearInfoText();
    // Forwarders that always dispatch virtually, so overrides of the four above are honoured.
    virtual const wchar_t* LastErrText();
    virtual void ResetErrText();
    virtual const wchar_t* LastInfoText();
    virtual void ResetInfoText();

protected:
    // Replaces the error text with StrFormat of the format and values; a text given alone
    // is stored unchanged, percent signs included.
    template <typename... A> void SetErrText(const wchar_t* fmt, const A&... args)
    {
        m_errText.Format(fmt, args...);
    }

private:
    CTextBuffer m_errText;
    CTextBuffer m_infoText;
};
