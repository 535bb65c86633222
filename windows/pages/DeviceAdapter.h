#pragma once
// The device list's model and row factory: the wired entries (adb phones, iPhones on USB) first,
// the wireless ones after them. A scan is merged into the wired part without losing the state
// of running connections; a press on a row becomes a message to the list's host window.
#include "mirror/android/AdbDeviceMonitor.h"
#include "mirror/ios/IPhoneDeviceInfo.h"
#include "platform/soui/controls/SAdapterBase.h"
#include "platform/soui/core/SEvents.h"
#include "windows/pages/DeviceItem.h"

#include <vector>

namespace SOUI
{
class SWindow;
}

class DeviceAdapter : public SOUI::SAdapterBase
{
public:
    // The look of a row's connect button for an entry state.
    struct ButtonLook
    {
        const wchar_t* skin;
        bool enabled;
        const wchar_t* text;  // untranslated; empty: no text
        const wchar_t* cls;   // null: the class stays as it is
    };
    static ButtonLook ButtonFor(std::int32_t state);

    // `view` is the list that shows the adapter (not owned): presses go to its host window.
    explicit DeviceAdapter(SOUI::SWindow* view);

    int getCount() override;
    void getView(int position, SOUI::SItemPanel* pItem, SOUI::SXmlNode xmlTemplate) override;

    // Merges a scan (authorised adb phones, iPhones on USB) into the wired list and tells the
    // view. A forced merge closes the windows of entries in error and makes them idle.
    void Rebuild(std::vector<Android::AdbDevice> adb, std::vector<IOS::IPhoneDeviceInfo> iphones, bool force);
    // Posts UM_DEVICE_ITEM_CONNECT for the row: wParam its position, lParam its entry's key.
    void PostConnect(int position);

    std::vector<DeviceItem>& Wired() { return m_wired; }
    std::vector<DeviceItem>& Wireless() { return m_wireless; }
    // The entry at a list position, or null.
    DeviceItem* ItemAt(int position);
    // The list position of the entry with this key, or -1 (it left the list).
    int FindByKey(std::uint64_t key) const;
    // Gives an entry added by the page a key of its own.
    void Enroll(DeviceItem& item) { item.key = ++m_lastKey; }
    void ClearWired() { m_wired.clear(); }
    void NotifyItem(int position) { notifyItemDataChanged(position); }
    void NotifyAll() { notifyDataSetChanged(); }

private:
    bool OnNameButtonDown(SOUI::EventArgs* e);
    bool OnConnectButtonDown(SOUI::EventArgs* e);
    HWND HostWnd() const;

    SOUI::SWindow* m_view;
    std::vector<DeviceItem> m_wired;
    std::vector<DeviceItem> m_wireless;
    std::uint64_t m_lastKey = 0;
};
