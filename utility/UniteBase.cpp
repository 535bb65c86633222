/*
 * Keeps an error text and an information text in a buffer each, and clears either by writing a
 * terminator over its first character, so the next read gives an empty text.
 */
#include "utility/UniteBase.h"

CUniteBase::CUniteBase() : m_errText(260), m_infoText(260) {}

CUniteBase::~CUniteBase() = default;

void CUniteBase::Init() {}

const wchar_t* CUniteBase::GetErrText()
{
    return m_errText.GetText();
}

void CUniteBase::ClearErrText()
{
    m_errText.GetText()[0] = L'\0';
}

const wchar_t* CUniteBase::GetInfoText()
{
    return m_infoText.GetText();
}

void CUniteBase::ClearInfoText()
{
    m_infoText.GetText()[0] = L'\0';
}

const wchar_t* CUniteBase::LastErrText()
{
    return GetErrText();
}

void CUniteBase::ResetErrText()
{
    ClearErrText();
}

const wchar_t* CUniteBase::LastInfoText()
{
    return GetInfoText();
}

void CUniteBase::ResetInfoText()
{
    ClearInfoText();
}
