/*
 * Lists, finds, adds and removes Windows Firewall rules through the COM policy object that the
 * constructor creates. Each operation fetches the rule collection anew with GetRules and releases
 * it before returning. Listing and finding share EnumerateRules, which hands each rule with its
 * reference to a callback; adding and removing work on the collection directly. Results travel as
 * HRESULTs, while messages and rule dumps go through Print to an output setting shared by the
 * whole process, not kept per object.
 */
#include "utility/FirewallPolicy.h"

#include "platform/win/DebugOutput.h"
#include "utility/TextConv.h"

#include <atomic>
#include <cstdarg>

namespace
{
// Shared by all policy objects and atomic, so it can be switched while another thread prints; null
// silences the stream output.
std::atomic<FILE*> g_output{stdout};

// One stream family only: glibc drops the output of the other once a stream is oriented, so
// wide texts are printed as UTF-8 through the narrow functions.
std::atomic<bool> g_toDebug{false};

// The debug switch wins over the stream. Debug text is formatted into a fixed buffer, so one
// message is cut after 1023 bytes; the stream has no such limit.
void Print(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    if (g_toDebug.load())
    {
        char line[1024];
        std::vsnprintf(line, sizeof line, fmt, args);
        OutputDebugStringA(line);
    }
    else if (FILE* out = g_output.load())
        std::vfprintf(out, fmt, args);
    va_end(args);
}

// Going through 32 unsigned bits stops sign extension where long has 64 bits: 0x80070002 would
// otherwise print as ffffffff80070002.
unsigned long Hex(HRESULT hr)
{
    return static_cast<unsigned long>(static_cast<std::uint32_t>(hr));
}

// Takes over a BSTR from a getter.
std::string TakeText(BSTR text)
{
    // A null text gives an empty string, and SysFreeString accepts null. The caller must not use
    // the BSTR afterwards.
    std::string out = text ? WideToUtf8(text) : std::string();
    SysFreeString(text);
    return out;
}

// Frees the texts made for a call on every path.
class CBstr
{
public:
    // The conversion to BSTR only lends the text; this object still frees it, so a callee must
    // not.
    explicit CBstr(const std::wstring& text) : m_text(SysAllocString(text.c_str())) {}
    ~CBstr() { SysFreeString(m_text); }
    CBstr(const CBstr&) = delete;
    CBstr& operator=(const CBstr&) = delete;
    operator BSTR() const { return m_text; }

private:
    BSTR m_text;
};

// The code by which the collection's Item says that no rule has the name; it ends the loop in
// RemoveRulesByName.
const HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
} // namespace

CFirewallPolicy::CFirewallPolicy()
{
    // A constructor cannot return the HRESULT, so a failure shows later: m_policy stays null and
    // GetRules answers E_POINTER.
    Create();
}

CFirewallPolicy::~CFirewallPolicy()
{
    if (m_policy)
        m_policy->Release();
}

FILE* CFirewallPolicy::SetOutput(FILE* out)
{
    // The previous stream is returned so that a caller can restore it; neither stream is closed
    // here.
    return g_output.exchange(out);
}

void CFirewallPolicy::SetOutputToDebug(bool on)
{
    g_toDebug.store(on);
}

HRESULT CFirewallPolicy::Create()
{
    // A repeated call replaces the policy, so the old reference is released first.
    if (m_policy)
    {
        m_policy->Release();
        m_policy = nullptr;
    }
    HRESULT hr = CoCreateInstance(CLSID_NetFwPolicy2, nullptr, CLSCTX_INPROC_SERVER, IID_INetFwPolicy2,
                                  reinterpret_cast<void**>(&m_policy));
    if (FAILED(hr))
    {
        m_policy = nullptr;
        Print("CoCreateInstance for INetFwPolicy2 failed: 0x%08lx\n", Hex(hr));
    }
    return hr;
}

// On success the caller owns the collection reference and must release it.
HRESULT CFirewallPolicy::GetRules(INetFwRules** rules)
{
    if (!m_policy)
        return E_POINTER;
    return m_policy->get_Rules(rules);
}

// Each rule's reference passes to the callback, which must release or keep it. A complete walk
// normally ends with S_FALSE from Next, so callers should test the result with SUCCEEDED and not
// compare it with S_OK.
template <typename F> HRESULT CFirewallPolicy::EnumerateRules(F each)
{
    INetFwRules* rules = nullptr;
    HRESULT hr = GetRules(&rules);
    if (FAILED(hr))
    {
        Print("get_Rules failed: 0x%08lx\n", Hex(hr));
        return hr;
    }
    long count = 0;
    hr = rules->get_Count(&count);
    if (FAILED(hr))
    {
        Print("get_Count failed: 0x%08lx\n", Hex(hr));
        rules->Release();
        return hr;
    }
    Print("The number of rules in the Windows Firewall are %d\n", static_cast<int>(count));

    IEnumNetFwRule* items = nullptr;
    hr = rules->get__NewEnum(&items);
    if (SUCCEEDED(hr))
    {
        for (;;)
        {
            INetFwRule* rule = nullptr;
            ULONG fetched = 0;
            hr = items->Next(1, &rule, &fetched);
            // S_FALSE or nothing fetched marks the end; no rule was handed over then, so there is
            // none to release.
            if (FAILED(hr) || hr == S_FALSE || fetched == 0)
                break;
            each(rule);
        }
        items->Release();
    }
    rules->Release();
    return hr;
}

// The comparison is exact, including case. Matches are appended to what the vector already holds,
// and the caller must release each of them; the other rules are released during the walk.
HRESULT CFirewallPolicy::FindRulesByName(std::vector<INetFwRule*>& found, const std::wstring& name)
{
    return EnumerateRules(
        [&](INetFwRule* rule)
        {
            BSTR ruleName = nullptr;
            if (SUCCEEDED(rule->get_Name(&ruleName)) && ruleName && name == ruleName)
                found.push_back(rule);
            else
                rule->Release();
            SysFreeString(ruleName);
        });
}

HRESULT CFirewallPolicy::ListRules()
{
    return EnumerateRules(
        [](INetFwRule* rule)
        {
            DumpRule(rule);
            rule->Release();
        });
}

// Builds an enabled inbound allow rule for one program, with the name also used as description and
// any port and address accepted. Both interface pointers start as null, so the shared cleanup at
// the end releases just what was obtained.
HRESULT CFirewallPolicy::AddRule(const std::wstring& name, const std::wstring& path, int protocol)
{
    CBstr ruleName(name);
    CBstr program(path);
    CBstr any(L"*");
    INetFwRules* rules = nullptr;
    INetFwRule* rule = nullptr;

    HRESULT hr = GetRules(&rules);
    if (FAILED(hr))
        Print("get_Rules failed: 0x%08lx\n", Hex(hr));
    else
    {
        hr = CoCreateInstance(CLSID_NetFwRule, nullptr, CLSCTX_INPROC_SERVER, IID_INetFwRule,
                              reinterpret_cast<void**>(&rule));
        if (FAILED(hr))
        {
            rule = nullptr;
            Print("create rule failed: 0x%08lx\n", Hex(hr));
        }
    }
    if (rule)
    {
        // A rule is stored only when every property took.
        const HRESULT steps[] = {
            rule->put_Name(ruleName),
            rule->put_Description(ruleName),
            rule->put_ApplicationName(program),
            rule->put_Protocol(protocol),
            rule->put_LocalPorts(any),
            rule->put_LocalAddresses(any),
            rule->put_RemotePorts(any),
            rule->put_RemoteAddresses(any),
            rule->put_Profiles(NET_FW_PROFILE2_PRIVATE | NET_FW_PROFILE2_PUBLIC),
            rule->put_Action(NET_FW_ACTION_ALLOW),
            rule->put_Enabled(VARIANT_TRUE),
            rule->put_Direction(NET_FW_RULE_DIR_IN),
        };
        // The setters have all run by now, in the listed order, which a braced list guarantees;
        // the protocol thus comes before the ports that depend on it. The first failure becomes
        // the result and keeps the rule out of the store.
        for (HRESULT step : steps)
        {
            hr = step;
            if (FAILED(hr))
                break;
        }
        if (SUCCEEDED(hr))
        {
            hr = rules->Add(rule);
            if (FAILED(hr))
                Print("Firewall Rule Add failed: 0x%08lx\n", Hex(hr));
        }
    }
    if (rule)
        rule->Release();
    if (rules)
        rules->Release();
    return hr;
}

// Several rules may share a name, so lookup and removal repeat until Item finds none. Two rules
// named X take two removals and a third lookup, which ends with S_OK; a name without a rule is
// S_OK at once.
HRESULT CFirewallPolicy::RemoveRulesByName(const std::wstring& name)
{
    INetFwRules* rules = nullptr;
    HRESULT hr = GetRules(&rules);
    if (FAILED(hr))
        return hr;
    CBstr ruleName(name);
    HRESULT result = S_OK;
    for (;;)
    {
        INetFwRule* rule = nullptr;
        HRESULT found = rules->Item(ruleName, &rule);
        if (found == kNotFound)
            break;
        // Success without a rule object also counts as a failure and becomes E_FAIL.
        if (FAILED(found) || !rule)
        {
            // A store that cannot be read is a failure, not "no such rule".
            result = FAILED(found) ? found : E_FAIL;
            break;
        }
        // The lookup only proves that a rule exists; removal goes by name, so the object is not
        // needed.
        rule->Release();
        result = rules->Remove(ruleName);
        // A rule that cannot be removed would be found again for ever.
        if (FAILED(result))
            break;
    }
    rules->Release();
    return result;
}

// Borrows the rule and does not release it. A property whose getter fails is left out and the dump
// goes on. The variable text is reused throughout, which works because TakeText frees each value
// before the next getter overwrites the pointer.
void CFirewallPolicy::DumpRule(INetFwRule* rule)
{
    if (!rule)
        return;
    BSTR text = nullptr;
    long number = 0;
    VARIANT_BOOL flag = VARIANT_FALSE;

    Print("---------------------------------------------\n");
    if (SUCCEEDED(rule->get_Name(&text)))
        Print("Name:             %s\n", TakeText(text).c_str());
    if (SUCCEEDED(rule->get_Description(&text)))
        Print("Description:      %s\n", TakeText(text).c_str());
    if (SUCCEEDED(rule->get_ApplicationName(&text)))
        Print("Application Name: %s\n", TakeText(text).c_str());
    if (SUCCEEDED(rule->get_ServiceName(&text)))
        Print("Service Name:     %s\n", TakeText(text).c_str());
    if (SUCCEEDED(rule->get_Protocol(&number)))
    {
        if (number == NET_FW_IP_PROTOCOL_TCP)
            Print("IP Protocol:      %s\n", "TCP");
        else if (number == NET_FW_IP_PROTOCOL_UDP)
            Print("IP Protocol:      %s\n", "UDP");
        // Protocol numbers 0 and 1 show the ICMP types in place of ports. Other numbers show
        // ports, even when neither TCP nor UDP was printed above.
        if (number != 0 && number != 1)
        {
            if (SUCCEEDED(rule->get_LocalPorts(&text)))
                Print("Local Ports:      %s\n", TakeText(text).c_str());
            if (SUCCEEDED(rule->get_RemotePorts(&text)))
                Print("Remote Ports:      %s\n", TakeText(text).c_str());
        }
        else if (SUCCEEDED(rule->get_IcmpTypesAndCodes(&text)))
            Print("ICMP TypeCode:      %s\n", TakeText(text).c_str());
    }
    if (SUCCEEDED(rule->get_LocalAddresses(&text)))
        Print("LocalAddresses:   %s\n", TakeText(text).c_str());
    if (SUCCEEDED(rule->get_RemoteAddresses(&text)))
        Print("RemoteAddresses:  %s\n", TakeText(text).c_str());
    if (SUCCEEDED(rule->get_Profiles(&number)))
    {
        // Profiles are bit flags, so one rule can print several lines: the value 6, private 2 plus
        // public 4 as AddRule sets it, prints Private and Public.
        if (number & NET_FW_PROFILE2_DOMAIN)
            Print("Profile:  %s\n", "Domain");
        if (number & NET_FW_PROFILE2_PRIVATE)
            Print("Profile:  %s\n", "Private");
        if (number & NET_FW_PROFILE2_PUBLIC)
            Print("Profile:  %s\n", "Public");
    }
    if (SUCCEEDED(rule->get_Direction(&number)))
    {
        // Direction, like the action below, is a single value and not a set of bits, so it is
        // compared whole; an unknown value prints nothing.
        if (number == NET_FW_RULE_DIR_IN)
            Print("Direction:        %s\n", "In");
        else if (number == NET_FW_RULE_DIR_OUT)
            Print("Direction:        %s\n", "Out");
    }
    if (SUCCEEDED(rule->get_Action(&number)))
    {
        if (number == NET_FW_ACTION_BLOCK)
            Print("Action:           %s\n", "Block");
        else if (number == NET_FW_ACTION_ALLOW)
            Print("Action:           %s\n", "Allow");
    }
    std::vector<std::wstring> interfaces;
    if (SUCCEEDED(rule->get_Interfaces(&interfaces)))
        for (const auto& i : interfaces)
            Print("Interfaces:       %s\n", WideToUtf8(i).c_str());
    if (SUCCEEDED(rule->get_InterfaceTypes(&text)))
        Print("Interface Types:  %s\n", TakeText(text).c_str());
    // VARIANT_TRUE is -1, so the flag is tested for non-zero and not compared with 1.
    if (SUCCEEDED(rule->get_Enabled(&flag)))
        Print("Enabled:          %s\n", flag ? "TRUE" : "FALSE");
    if (SUCCEEDED(rule->get_Grouping(&text)))
        Print("Grouping:         %s\n", TakeText(text).c_str());
    if (SUCCEEDED(rule->get_EdgeTraversal(&flag)))
        Print("Edge Traversal:   %s\n", flag ? "TRUE" : "FALSE");
}
