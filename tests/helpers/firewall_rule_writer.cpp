// Adds rules "<prefix><n>" for n in [0, count) through the firewall policy; exits 0 when every
// add succeeded. Tests run several at once against one store.
#include "utility/FirewallPolicy.h"

#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    CFirewallPolicy::SetOutput(nullptr);
    CFirewallPolicy policy;
    if (!policy.IsValid())
        return 3;
    const std::wstring prefix(argv[1], argv[1] + std::char_traits<char>::length(argv[1]));
    const int count = std::atoi(argv[2]);
    for (int i = 0; i < count; ++i)
    {
        if (FAILED(policy.AddRule(prefix + std::to_wstring(i), L"/opt/vnsm/VNScreenMirroring",
                                  i % 2 ? NET_FW_IP_PROTOCOL_UDP : NET_FW_IP_PROTOCOL_TCP)))
            return 1;
    }
    return 0;
}
