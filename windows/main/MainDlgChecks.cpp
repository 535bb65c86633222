// The main window's checks: the network line and IPv4 changes, the firewall rules at start-up and
// the restore of the Apple devices' USB driver.
#include "windows/main/MainDlg.h"

#include "platform/soui/res/SUiContext.h"
#include "platform/win/DebugOutput.h"
#include "platform/win/WindowDirectory.h"
#include "ui/dialogs/SDlgTipChina.h"
#include "ui/parts/SPartCaption.h"
#include "utility/FilePath.h"
#include "utility/FirewallPolicy.h"
#include "utility/NetAdapter.h"
#include "utility/PrepAgentLauncher.h"
#include "windows/main/FirewallRuleCheck.h"
#include "windows/main/NetworkLine.h"

#include <vector>

using namespace SOUI;

namespace
{
// How long closing waits for a firewall agent that still runs.
constexpr DWORD kFirewallAgentWaitMs = 10000;

void ApplyClass(SWindow* w, const wchar_t* cls)
{
    SAttrList style;
    if (w && SUiContext::Get().Styles().GetStyle(cls, style))
        for (const auto& [name, value] : style)
            w->SetAttribute(name, value);
}
} // namespace

int CMainDlg::UpdateNetworkStatus()
{
    SWindow* netInfo = Find(L"text_netinfo");
    SWindow* address = Find(L"text_ipaddress");
    std::unique_ptr<NetAdapterInfo> adapter(GetBestNetAdapter());
    const NetworkLine line = DescribeNetworkLine(adapter.get());
    if (!line.usable)
    {
        if (netInfo)
            netInfo->SetWindowText(Tr(L"无网络"));
        if (address)
        {
            address->SetWindowText(Tr(L"请检查网络设置"));
            ApplyClass(address, L"ft-wryh-14--ct-dd2421");
        }
        return -22;
    }
    if (netInfo && !line.keepName)
        netInfo->SetWindowText(line.name);
    if (address)
    {
        // An adapter left with IPv6 only shows no IPv4 address rather than one it no longer has.
        ApplyClass(address, L"ft-wryh-14--ct-252525");
        address->SetWindowText(line.address);
    }
    return 0;
}

void CMainDlg::OnIpInterfaceChange(void* context, MIB_IPINTERFACE_ROW* row, MIB_NOTIFICATION_TYPE type)
{
    auto* dlg = static_cast<CMainDlg*>(context);
    if (!dlg || !row)
        return;
    MIB_IPINTERFACE_ROW current = *row;
    GetIpInterfaceEntry(&current);
    if (type == MibDeleteInstance || (type == MibParameterNotification && !current.Connected))
    {
        PostMessageW(dlg->m_ipNoticeWnd, WM_DEVICECHANGE, 5, 0);
        return;
    }
    if (!current.Connected || current.Family != AF_INET)
        return;
    ULONG size = 0;
    if (GetIpAddrTable(nullptr, &size, FALSE) != ERROR_INSUFFICIENT_BUFFER)
        return;
    std::vector<unsigned char> buffer(size);
    auto* table = reinterpret_cast<MIB_IPADDRTABLE*>(buffer.data());
    if (GetIpAddrTable(table, &size, FALSE) != NO_ERROR)
        return;
    for (DWORD i = 0; i < table->dwNumEntries; ++i)
        if (table->table[i].dwIndex == current.InterfaceIndex)
        {
            PostMessageW(dlg->m_ipNoticeWnd, WM_DEVICECHANGE, 5, 0);
            return;
        }
}

void CMainDlg::OnDeviceChange(WPARAM kind, LPARAM data)
{
    // Left unconsumed: the Android page refreshes its codes from the same notice.
    if (kind == 5 && data == 0)
        UpdateNetworkStatus();
}

void CMainDlg::CancelIpChangeNotify()
{
    if (m_ipNotify == INVALID_HANDLE_VALUE)
        return;
    CancelMibChangeNotify2(m_ipNotify);
    m_ipNotify = INVALID_HANDLE_VALUE;
}

void CMainDlg::CheckFirewallRules()
{
    std::wstring program;
    if (!GetModuleFilePath(program))
        return;
    {
        CFirewallPolicy policy;
        if (!policy.IsValid() || ProgramFirewallRulesPresent(policy, SPartCaption::kProductName, program))
            return;
    }
    SDlgTipChina box(Tr(L"提示"), Tr(L"确认"), Tr(L"取消"));
    box.AddText(Tr(L"检测到防火墙规则未启用，可能会影响软件运行,是否启用规则？"));
    box.SetShowMask(false);
    if (box.DoModalAuto() != 1 || m_closing.load())
        return;
    // The agent may wait for a password: the start-up goes on, and closing collects the agent.
    auto agent = std::make_unique<CProcessEx>();
    if (CPrepAgentLauncher::Start(*agent, L"createrule", {{L"path", program}, {L"name", SPartCaption::kProductName}}) != 0)
    {
        OutputDebugStringA("Err:the setup agent for the firewall rules did not start\n");
        return;
    }
    {
        std::lock_guard<std::mutex> guard(m_firewallLock);
        m_firewallAgent = std::move(agent);
    }
    SetTimer(m_hWnd, kFirewallAgentTimer, kFirewallAgentPollMs, nullptr);
}

void CMainDlg::PollFirewallAgent()
{
    std::unique_ptr<CProcessEx> ended;
    {
        // The exit thread may take the agent meanwhile.
        std::lock_guard<std::mutex> guard(m_firewallLock);
        if (m_firewallAgent && !m_firewallAgent->Wait(false, nullptr))
            return;
        ended = std::move(m_firewallAgent);
    }
    KillTimer(m_hWnd, kFirewallAgentTimer);
}

void CMainDlg::ReleaseFirewallAgent()
{
    std::unique_ptr<CProcessEx> agent;
    {
        std::lock_guard<std::mutex> guard(m_firewallLock);
        agent = std::move(m_firewallAgent);
    }
    if (!agent)
        return;
    // An agent that is still writing the rules is left to finish: it is not ended, only not waited for.
    if (!agent->WaitTimeout(kFirewallAgentWaitMs, nullptr))
        OutputDebugStringA("Err:the setup agent for the firewall rules still runs at exit\n");
    agent->CloseProcess();
}

void CMainDlg::OnRestoreDriver()
{
    // Made before the question: the action runs at most once per run, also after a refusal.
    if (m_restoreAgent || m_closing.load())
        return;
    m_restoreAgent = std::make_unique<CProcessEx>();
    SDlgTipChina box(Tr(L"提示"), Tr(L"确认"), Tr(L"取消"));
    box.AddText(Tr(L"还原iTunes驱动后需要重启电脑生效，并且需要重新安装驱动才能进行投屏"));
    // Closing may have begun in the box's loop: the exit thread must not miss a thread started now.
    if (box.DoModal(m_hWnd) != 1 || m_closing.load())
        return;
    if (CPrepAgentLauncher::Start(*m_restoreAgent, L"uninstall_libusbwin32", {}) != 0)
        OutputDebugStringA("Err:the setup agent for the driver restore did not start\n");
    m_restoreThread = std::thread([this, main = m_hWnd] { RestoreDriverThreadProc(main); });
}

void CMainDlg::RestoreDriverThreadProc(HWND main)
{
    while (!m_restoreAgent->Wait(false, nullptr) && !m_closing.load())
        Sleep(200);
    // An elevated agent may refuse the signal: then it is only no longer waited for.
    if (!m_restoreAgent->Terminate())
        m_restoreAgent->CloseProcess();
    // A window destroyed meanwhile answers the send at once.
    SendMessageW(main, UM_DRIVER_RESTORED, 0, 0);
}

void CMainDlg::EndDriverRestore()
{
    if (!m_restoreThread.joinable())
        return;
    m_closing.store(true);
    m_restoreThread.join();
}
