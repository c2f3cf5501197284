#include "platform/windows/firewall.hpp"

#include "platform/windows/win32.hpp"

#include <netfw.h>

#include "core/win32_text.hpp"
#include "platform/windows/com.hpp"

namespace quorbit {

std::vector<std::string> firewallProfilesNotCovered(const std::string& ruleName) {
    ComApartment com;
    ComPtr<INetFwPolicy2> policy;
    if (FAILED(CoCreateInstance(__uuidof(NetFwPolicy2), nullptr, CLSCTX_INPROC_SERVER, __uuidof(INetFwPolicy2),
                                reinterpret_cast<void**>(policy.out()))))
        return {};
    long current = 0;
    if (FAILED(policy->get_CurrentProfileTypes(&current))) return {};
    long covered = NET_FW_PROFILE2_PRIVATE;
    ComPtr<INetFwRules> rules;
    ComPtr<INetFwRule> rule;
    if (auto wideName = toWide(ruleName); wideName && SUCCEEDED(policy->get_Rules(rules.out()))) {
        BSTR name = SysAllocString(wideName->c_str());
        if (name && SUCCEEDED(rules->Item(name, rule.out()))) rule->get_Profiles(&covered);
        SysFreeString(name);
    }
    std::vector<std::string> uncovered;
    for (auto [profile, text] : {std::pair{NET_FW_PROFILE2_PUBLIC, "Public"}, std::pair{NET_FW_PROFILE2_DOMAIN, "Domain"},
                                 std::pair{NET_FW_PROFILE2_PRIVATE, "Private"}})
        if ((current & profile) && !(covered & profile)) uncovered.push_back(text);
    return uncovered;
}

}  // namespace quorbit
