#pragma once
// The small part of COM the program's code is written against: reference-counted interfaces,
// BSTR texts and CoCreateInstance for the classes this platform layer provides.
#include "platform/win/Guid.h"

#include <atomic>

using BSTR = wchar_t*;
using VARIANT_BOOL = short;
constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;

// {00000000-0000-0000-C000-000000000046}
constexpr IID IID_IUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

struct IUnknown
{
    virtual HRESULT QueryInterface(REFIID iid, void** out) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    virtual ~IUnknown() = default;
};

// A copy of the text; a null text gives a null BSTR.
BSTR SysAllocString(const wchar_t* text);
void SysFreeString(BSTR text);

// Creates one of the classes of this layer (the firewall policy and rule); any other class
// gives REGDB_E_CLASSNOTREG, an interface the class lacks E_NOINTERFACE.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** out);

// Reference counting and QueryInterface shared by the classes of this layer: an object answers
// IUnknown and, when given, the one interface id it implements.
template <typename Interface, const IID* InterfaceId = nullptr> class CComObjectBase : public Interface
{
public:
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (iid == IID_IUnknown || (InterfaceId && iid == *InterfaceId))
        {
            AddRef();
            *out = static_cast<Interface*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }

private:
    std::atomic<ULONG> m_refs{1};
};
