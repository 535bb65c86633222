// Device-change notices from uevents: which uevents are USB device arrivals and removals, and
// the registration's watcher posting them to its window in order (uevents sent to the test socket).
#include "platform/win/Dbt.h"
#include "platform/win/WinUser.h"
#include "tests/support/RecordingWindow.h"
#include "tests/support/ScratchDir.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

using namespace std::string_literals;

namespace
{
// Lays a message out as the kernel sends it: "action@devpath", then KEY=value fields, each ended
// by a NUL. An empty devtype leaves the DEVTYPE field out altogether. The NULs count towards the
// string's size, so the result has to be passed on with size(); read as a C string it would end
// after the devpath.
std::string Uevent(const std::string& action, const std::string& subsystem, const std::string& devtype)
{
    std::string devpath = "/devices/pci0000:00/0000:00:14.0/usb1/1-2";
    std::string text = action + "@" + devpath + '\0' + "ACTION=" + action + '\0' + "DEVPATH=" + devpath + '\0' +
                       "SUBSYSTEM=" + subsystem + '\0';
    if (!devtype.empty())
        text += "DEVTYPE=" + devtype + '\0';
    return text + "PRODUCT=18d1/4ee7/440" + '\0' + "SEQNUM=4711" + '\0';
}
} // namespace

TEST(DeviceNotify, OnlyUsbDevicesAddedOrRemovedAreNotices)
{
    struct Case
    {
        std::string uevent;
        // The notice's wParam, or 0 when the uevent is to be ignored.
        WPARAM want;
    } cases[] = {
        {Uevent("add", "usb", "usb_device"), DBT_DEVICEARRIVAL},
        {Uevent("remove", "usb", "usb_device"), DBT_DEVICEREMOVECOMPLETE},
        {Uevent("bind", "usb", "usb_device"), 0},
        {Uevent("add", "usb", "usb_interface"), 0},
        {Uevent("add", "tty", ""), 0},
        {Uevent("add", "usb", ""), 0},
        // udev's relayed messages start with "libudev", not "action@devpath".
        {"libudev\0ACTION=add\0SUBSYSTEM=usb\0DEVTYPE=usb_device\0"s, 0},
        {"add@/x\0ACTION=add\0SUBSYSTEM=usb\0DEVTYPE=usb_device"s, DBT_DEVICEARRIVAL}, // last field unended
        {"", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DeviceNotify::FromUevent(c.uevent.data(), c.uevent.size()), c.want) << c.uevent;
}

TEST(DeviceNotify, RegistrationPostsEachUsbDeviceChangeToItsWindowUntilUnregistered)
{
    ScratchDir dir;
    const std::string path = (dir.Path() / "uevents").string();
    ::setenv("VNSM_UEVENT_SOCKET", path.c_str(), 1);
    Recorder rec;
    HWND window = MakeWindow(&rec);
    ASSERT_TRUE(window);

    DEV_BROADCAST_DEVICEINTERFACE_W filter{};
    filter.dbcc_size = sizeof(filter);
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    // The filter's class GUID is still zeroed here, so the device type alone must not be enough to
    // get a watch.
    EXPECT_EQ(RegisterDeviceNotificationW(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE), nullptr)
        << "another interface class is not watched";
    filter.dbcc_classguid = GUID_DEVINTERFACE_USB_DEVICE;
    HDEVNOTIFY watch = RegisterDeviceNotificationW(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    ASSERT_NE(watch, nullptr);

    // One datagram carries one uevent. Sending to a path needs a socket already bound there, so
    // the registration must have bound it by the time it returned.
    const int out = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un to{};
    to.sun_family = AF_UNIX;
    std::strcpy(to.sun_path, path.c_str());
    auto send = [&](const std::string& text)
    {
        ASSERT_EQ(::sendto(out, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)),
                  static_cast<ssize_t>(text.size()));
    };
    // The two messages to be ignored come before the arrival and between it and the removal. A
    // notice posted for either would take one of the two places the loop below fills, and the
    // comparison would fail.
    send(Uevent("add", "usb", "usb_interface"));
    send(Uevent("add", "usb", "usb_device"));
    send("garbage"s);
    send(Uevent("remove", "usb", "usb_device"));

    std::vector<WPARAM> notices;
    MSG msg;
    // GetMessageW blocks until a message comes, so the watcher needs no sleep here, but a notice
    // that never comes leaves the test waiting. The null window takes messages for every window of
    // this thread, hence the check of hwnd.
    while (notices.size() < 2 && GetMessageW(&msg, nullptr, 0, 0) > 0)
    {
        if (msg.message == WM_DEVICECHANGE && msg.hwnd == window)
        {
            notices.push_back(msg.wParam);
            EXPECT_EQ(msg.lParam, 0);
        }
        DispatchMessageW(&msg);
    }
    EXPECT_EQ(notices, (std::vector<WPARAM>{DBT_DEVICEARRIVAL, DBT_DEVICEREMOVECOMPLETE}));

    EXPECT_TRUE(UnregisterDeviceNotification(watch));
    EXPECT_NE(::access(path.c_str(), F_OK), 0) << "the socket file goes with the watch";
    ::close(out);
    DestroyWindow(window);
    ::unsetenv("VNSM_UEVENT_SOCKET");
}
