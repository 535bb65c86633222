/*
 * Feeds the device list view with rows, the wired devices first and the wireless ones after them.
 * Rebuild merges a new scan into both lists and has the view ask for its rows again through
 * getView. A row's controls carry their position, and clicks become messages posted to the host
 * window, so connecting and activating happen outside the adapter.
 */
#include "windows/pages/DeviceAdapter.h"

#include "platform/soui/controls/SItemPanel.h"
#include "platform/soui/res/SUiContext.h"
#include "windows/main/AppWindowIds.h"
#include "windows/pages/DeviceScanMerge.h"

using namespace SOUI;

namespace
{
// A class given after the row was built: its style's attributes, as the layout would give them.
void ApplyClass(SWindow* w, const wchar_t* cls)
{
    SAttrList style;
    if (SUiContext::Get().Styles().GetStyle(cls, style))
        for (const auto& [k, v] : style)
            w->SetAttribute(k, v);
}
} // namespace

DeviceAdapter::ButtonLook DeviceAdapter::ButtonFor(std::int32_t state)
{
    switch (state)
    {
    case kDeviceIdle:
        return {L"btn_lv_connect", true, L"连接", L"style_btn_connect"};
    case kDeviceMirroring:
        return {L"btn_lv_disconnect", true, L"断开", L"style_btn_disconnect"};
    case kDeviceConnecting:
        return {L"btn_lv_connecting", false, L"", nullptr};
    // Any state not listed above shows the error look with a disabled button.
    default:
        return {L"btn_lv_error", false, L"", nullptr};
    }
}

DeviceAdapter::DeviceAdapter(SWindow* view) : m_view(view) {}

int DeviceAdapter::getCount()
{
    return static_cast<int>(m_wired.size() + m_wireless.size());
}

DeviceItem* DeviceAdapter::ItemAt(int position)
{
    if (position < 0)
        return nullptr;
    const size_t p = static_cast<size_t>(position);
    if (p < m_wired.size())
        return &m_wired[p];
    // With 2 wired devices, position 3 is the wireless entry 1. The pointer returned holds only
    // until Rebuild replaces the lists.
    if (p - m_wired.size() < m_wireless.size())
        return &m_wireless[p - m_wired.size()];
    return nullptr;
}

int DeviceAdapter::FindByKey(std::uint64_t key) const
{
    // Key 0 marks an item not yet enrolled; several may have it, so it never matches.
    if (key == 0)
        return -1;
    for (size_t i = 0; i < m_wired.size(); ++i)
        if (m_wired[i].key == key)
            return static_cast<int>(i);
    for (size_t i = 0; i < m_wireless.size(); ++i)
        if (m_wireless[i].key == key)
            return static_cast<int>(m_wired.size() + i);
    return -1;
}

void DeviceAdapter::getView(int position, SItemPanel* pItem, SXmlNode xmlTemplate)
{
    // A panel that already has children is being reused, so it is only filled again. Everything
    // that differs between rows must therefore be set below, or the former device's values would
    // stay.
    if (pItem->Children().empty())
        pItem->InitFromXml(xmlTemplate);
    const DeviceItem* item = ItemAt(position);
    if (!item)
        return;
    const bool wired = static_cast<size_t>(position) < m_wired.size();
    if (SWindow* type = pItem->FindChildByName(L"img_type"))
        type->SetAttribute(L"skin", wired ? L"icon_usb" : L"icon_wifi");
    if (SWindow* name = pItem->FindChildByName(L"txt_devicename"))
    {
        name->SetWindowText(item->name);
        // The click handlers find their device through this position.
        name->SetUserData(static_cast<ULONG_PTR>(position));
        name->subscribeEvent(EVT_LBUTTONDOWN, Subscriber(&DeviceAdapter::OnNameButtonDown, this));
    }
    if (SWindow* button = pItem->FindChildByName(L"btn_connect"))
    {
        const ButtonLook look = ButtonFor(item->state);
        button->SetAttribute(L"skin", look.skin);
        button->EnableWindow(look.enabled ? TRUE : FALSE);
        // The row's texts are translated in its list's context when shown.
        button->SetWindowText(look.text);
        // The connecting and error looks have no class, so the button keeps the attributes of its
        // last one.
        if (look.cls)
            ApplyClass(button, look.cls);
        button->SetUserData(static_cast<ULONG_PTR>(position));
        button->subscribeEvent(EVT_LBUTTONDOWN, Subscriber(&DeviceAdapter::OnConnectButtonDown, this));
    }
}

void DeviceAdapter::Rebuild(std::vector<Android::AdbDevice> adb, std::vector<IOS::IPhoneDeviceInfo> iphones,
                            bool force)
{
    // m_wired is given up to the merge and must not be read until it is assigned again in the next
    // lines.
    DeviceScanMerge merge = MergeDeviceScan(std::move(m_wired), m_wireless, adb, iphones, force);
    m_wired = std::move(merge.wired);
    m_wireless = std::move(merge.wireless);
    // Items that already have a key keep it, so a key handed out earlier still finds its device
    // after a new scan.
    for (DeviceItem& item : m_wired)
        if (item.key == 0)
            Enroll(item);
    HWND host = HostWnd();
    // The last parameter tells the two uses of this message apart: 0 for frames the merge wants
    // closed, 1 for a click on a device's name.
    for (SDlgFrame* frame : merge.framesToClose)
        PostMessageW(host, UM_FRAME_ACTIVATE, reinterpret_cast<WPARAM>(frame), 0);
    // Comes last, so the view asks for rows only when lists and keys are complete.
    notifyDataSetChanged();
}

void DeviceAdapter::PostConnect(int position)
{
    // The key travels with the position because a Rebuild may shift the rows before the message is
    // handled. It is 0 when the position has no device.
    const DeviceItem* item = ItemAt(position);
    PostMessageW(HostWnd(), UM_DEVICE_ITEM_CONNECT, static_cast<WPARAM>(position),
                 static_cast<LPARAM>(item ? item->key : 0));
}

bool DeviceAdapter::OnNameButtonDown(EventArgs* e)
{
    auto* sender = dynamic_cast<SWindow*>(e->sender);
    // The stored position is checked against the present lists, so a click on a row that no longer
    // exists does nothing.
    const DeviceItem* item = sender ? ItemAt(static_cast<int>(sender->GetUserData())) : nullptr;
    if (item && item->frame)
        PostMessageW(HostWnd(), UM_FRAME_ACTIVATE, reinterpret_cast<WPARAM>(item->frame), 1);
    return true;
}

bool DeviceAdapter::OnConnectButtonDown(EventArgs* e)
{
    if (auto* sender = dynamic_cast<SWindow*>(e->sender))
        PostConnect(static_cast<int>(sender->GetUserData()));
    return true;
}

HWND DeviceAdapter::HostWnd() const
{
    return m_view ? m_view->GetHostHwnd() : nullptr;
}
