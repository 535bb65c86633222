/*
 * Reads a rule's direction, action, protocol and program path in turn, answering false at the
 * first getter that fails or value that differs.
 */
#include "utility/FirewallRuleMatch.h"

bool FirewallRuleCoversProgram(INetFwRule* rule, const std::wstring& path, long protocol)
{
    if (!rule)
        return false;
    long direction = 0, action = NET_FW_ACTION_BLOCK, ruleProtocol = 0;
    if (FAILED(rule->get_Direction(&direction)) || direction != NET_FW_RULE_DIR_IN)
        return false;
    if (FAILED(rule->get_Action(&action)) || action != NET_FW_ACTION_ALLOW)
        return false;
    if (FAILED(rule->get_Protocol(&ruleProtocol)) || ruleProtocol != protocol)
        return false;
    BSTR program = nullptr;
    if (FAILED(rule->get_ApplicationName(&program)))
        return false;
    const bool same = program && path == program;
    // Freed only after the comparison, which still reads the buffer.
    SysFreeString(program);
    return same;
}
