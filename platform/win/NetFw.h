#pragma once
// The firewall interfaces the program uses (policy, rule collection, rule), over the rule store
// of this layer. Rules read from the collection are live: a put_ writes through to the store.
// A rule made with CoCreateInstance lives in memory until INetFwRules::Add stores it.
#include "platform/win/ComBase.h"

#include <string>
#include <vector>

constexpr long NET_FW_IP_PROTOCOL_TCP = 6;
constexpr long NET_FW_IP_PROTOCOL_UDP = 17;
constexpr long NET_FW_IP_PROTOCOL_ANY = 256;
constexpr long NET_FW_PROFILE2_DOMAIN = 1;
constexpr long NET_FW_PROFILE2_PRIVATE = 2;
constexpr long NET_FW_PROFILE2_PUBLIC = 4;
constexpr long NET_FW_RULE_DIR_IN = 1;
constexpr long NET_FW_RULE_DIR_OUT = 2;
constexpr long NET_FW_ACTION_BLOCK = 0;
constexpr long NET_FW_ACTION_ALLOW = 1;

// {E2B3C97F-6AE1-41AC-817A-F6F92166D7DD}
constexpr CLSID CLSID_NetFwPolicy2{
    0xE2B3C97F, 0x6AE1, 0x41AC, {0x81, 0x7A, 0xF6, 0xF9, 0x21, 0x66, 0xD7, 0xDD}};
// {2C5BC43E-3369-4C33-AB0C-BE9469677AF4}
constexpr CLSID CLSID_NetFwRule{0x2C5BC43E, 0x3369, 0x4C33, {0xAB, 0x0C, 0xBE, 0x94, 0x69, 0x67, 0x7A, 0xF4}};
constexpr IID IID_INetFwPolicy2{0x98325047, 0xC671, 0x4174, {0x8D, 0x81, 0xDE, 0xFC, 0xD3, 0xF0, 0x31, 0x86}};
constexpr IID IID_INetFwRule{0xAF230D27, 0xBABA, 0x4E42, {0xAC, 0xED, 0xF5, 0x24, 0xF2, 0x2C, 0xFC, 0xE2}};

struct INetFwRule : IUnknown
{
    // Text getters hand out a BSTR the caller frees with SysFreeString.
    virtual HRESULT get_Name(BSTR* out) = 0;
    virtual HRESULT put_Name(BSTR value) = 0;
    virtual HRESULT get_Description(BSTR* out) = 0;
    virtual HRESULT put_Description(BSTR value) = 0;
    virtual HRESULT get_ApplicationName(BSTR* out) = 0;
    virtual HRESULT put_ApplicationName(BSTR value) = 0;
    virtual HRESULT get_ServiceName(BSTR* out) = 0;
    virtual HRESULT put_ServiceName(BSTR value) = 0;
    virtual HRESULT get_Protocol(long* out) = 0;
    virtual HRESULT put_Protocol(long value) = 0;
    virtual HRESULT get_LocalPorts(BSTR* out) = 0;
    virtual HRESULT put_LocalPorts(BSTR value) = 0;
    virtual HRESULT get_RemotePorts(BSTR* out) = 0;
    virtual HRESULT put_RemotePorts(BSTR value) = 0;
    virtual HRESULT get_IcmpTypesAndCodes(BSTR* out) = 0;
    virtual HRESULT put_IcmpTypesAndCodes(BSTR value) = 0;
    virtual HRESULT get_LocalAddresses(BSTR* out) = 0;
    virtual HRESULT put_LocalAddresses(BSTR value) = 0;
    virtual HRESULT get_RemoteAddresses(BSTR* out) = 0;
    virtual HRESULT put_RemoteAddresses(BSTR value) = 0;
    virtual HRESULT get_Profiles(long* out) = 0;
    virtual HRESULT put_Profiles(long value) = 0;
    virtual HRESULT get_Direction(long* out) = 0;
    virtual HRESULT put_Direction(long value) = 0;
    virtual HRESULT get_Action(long* out) = 0;
    virtual HRESULT put_Action(long value) = 0;
    // The interface names (no SAFEARRAY here).
    virtual HRESULT get_Interfaces(std::vector<std::wstring>* out) = 0;
    virtual HRESULT put_Interfaces(const std::vector<std::wstring>& value) = 0;
    virtual HRESULT get_InterfaceTypes(BSTR* out) = 0;
    virtual HRESULT put_InterfaceTypes(BSTR value) = 0;
    virtual HRESULT get_Enabled(VARIANT_BOOL* out) = 0;
    virtual HRESULT put_Enabled(VARIANT_BOOL value) = 0;
    virtual HRESULT get_Grouping(BSTR* out) = 0;
    virtual HRESULT put_Grouping(BSTR value) = 0;
    virtual HRESULT get_EdgeTraversal(VARIANT_BOOL* out) = 0;
    virtual HRESULT put_EdgeTraversal(VARIANT_BOOL value) = 0;
};

// Walks a snapshot of the rules, one at a time: S_OK with a rule, S_FALSE at the end.
struct IEnumNetFwRule : IUnknown
{
    virtual HRESULT Next(ULONG count, INetFwRule** rules, ULONG* fetched) = 0;
};

struct INetFwRules : IUnknown
{
    virtual HRESULT get_Count(long* count) = 0;
    virtual HRESULT Add(INetFwRule* rule) = 0;
    // Removes the first rule of that name; S_OK also when there is none.
    virtual HRESULT Remove(BSTR name) = 0;
    // The first rule of that name; HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) when there is none.
    virtual HRESULT Item(BSTR name, INetFwRule** rule) = 0;
    virtual HRESULT get__NewEnum(IEnumNetFwRule** out) = 0;
};

struct INetFwPolicy2 : IUnknown
{
    virtual HRESULT get_Rules(INetFwRules** rules) = 0;
};

// Used by CoCreateInstance: the policy and rule classes of this layer.
HRESULT NetFwCreateInstance(REFCLSID clsid, REFIID iid, void** out);
