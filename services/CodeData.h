#pragma once
// One usage event: "window", "button", "type" and the event's own pairs under "ext_data",
// written as compact UTF-8 JSON with members in name order at every level.
#include "utility/jJsonCpp.h"

#include <string>
#include <vector>

class CCodeData : public CjJsonCpp
{
public:
    void SetWindow(const std::wstring& window) { SetString(L"window", window); }
    void SetButton(const std::wstring& button) { SetString(L"button", button); }
    void SetType(const std::wstring& type) { SetString(L"type", type); }

    void AddExt(const std::wstring& key, const std::wstring& value) { m_ext.SetString(key, value); }
    void AddExtObject(const std::wstring& key, const CjJsonCpp& object) { m_ext.SetObject(key, object); }
    void AddExtStringList(const std::wstring& key, const std::vector<std::wstring>& list)
    {
        m_ext.SetStringList(key, list);
    }
    void AddExtObjectList(const std::wstring& key, const std::vector<CjJsonCpp>& list)
    {
        m_ext.SetObjectList(key, list);
    }

    std::string ToJson() override;

private:
    CjJsonCpp m_ext;
};
