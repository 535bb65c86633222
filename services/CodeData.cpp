/*
 * Fills "ext_data" just before the base class writes the JSON.
 */
#include "services/CodeData.h"

std::string CCodeData::ToJson()
{
    SetObject(L"ext_data", m_ext);
    return CjJsonCpp::ToJson();
}
