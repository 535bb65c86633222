/*
 * Gives a connected USB device a driver by matching the device id against the sysfs devices,
 * copying the information file into the store's folder and recording device, driver and copy
 * together. Nothing is written until the device is found, and a copy whose assignment fails is
 * deleted again. The copy of an earlier driver goes last, once the new record has been made.
 */
#include "platform/libwdi/WdiStoreBackend.h"

#include "platform/win/PlatformRoot.h"
#include "platform/win/UsbDriverStore.h"
#include "platform/win/UsbSysfs.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace
{
// A read-only file system counts as missing access, like EACCES and EPERM; other errors become a
// plain I/O error.
int FromErrno(int err)
{
    return err == EACCES || err == EPERM || err == EROFS ? WDI_ERROR_ACCESS : WDI_ERROR_IO;
}

// Copies the file to a new "oem<n>.inf" of the folder, as the system keeps installed copies.
int CopyToNewInf(const std::string& from, const std::string& folder, std::string& copy)
{
    if (int err = PlatformRoot::MakeFolders(folder))
        return err;
    const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return errno;
    int out = -1;
    for (int n = 0; n < 10000 && out < 0; ++n)
    {
        copy = folder + "/oem" + std::to_string(n) + ".inf";
        // O_EXCL makes a taken name fail with EEXIST, so the first free number wins and no
        // existing copy is overwritten, even with two installers at work. With oem0.inf and
        // oem1.inf present, the third pass creates oem2.inf.
        out = open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (out < 0 && errno != EEXIST)
            break;
    }
    if (out < 0)
    {
        // Saved before close, which may change errno. When all 10000 names are taken this is
        // EEXIST.
        const int err = errno;
        close(in);
        return err;
    }
    int err = 0;
    char buf[4096];
    for (;;)
    {
        const ssize_t n = read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
        {
            err = errno;
            break;
        }
        if (n == 0)
            break;
        // A write may take only part of the buffer, so the rest is offered again from where it
        // stopped.
        for (ssize_t done = 0; done < n;)
        {
            const ssize_t w = write(out, buf + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0)
            {
                err = errno;
                break;
            }
            done += w;
        }
        if (err)
            break;
    }
    close(in);
    // A delayed write error can first show at close, but an earlier error is kept.
    if (close(out) != 0 && err == 0)
        err = errno;
    if (err != 0)
        unlink(copy.c_str());
    return err;
}
} // namespace

int CWdiStoreBackend::Install(const wdi_device_info& device, const std::string& infPath,
                              const std::string& driver, const wdi_options_install_driver&)
{
    // The entry names its device by the instance after the last backslash of its device id.
    const std::string deviceId = device.device_id ? device.device_id : "";
    const size_t slash = deviceId.find_last_of('\\');
    if (slash == std::string::npos)
        return WDI_ERROR_INVALID_PARAM;
    const std::string instance = deviceId.substr(slash + 1);
    std::string instanceId;
    // The serial, or the sysfs name when there is none, is the same instance that wdi_create_list
    // puts at the end of its interface ids. An interface entry such as
    // "USB\VID_0ABC&PID_0012&MI_01\SN1" therefore leads to the whole device SN1.
    for (const auto& d : UsbSysfs::List())
        if (d.hasIds && !d.rootHub && d.vendorId == device.vid && d.productId == device.pid &&
            (d.serial.empty() ? d.name : d.serial) == instance)
            instanceId = UsbDriverStore::InstanceId(d);
    if (instanceId.empty())
        return WDI_ERROR_NO_DEVICE;

    UsbDriverAssignment previous;
    // Must come before Assign, which records the new copy under the same instance id.
    const bool hadPrevious = UsbDriverStore::Find(instanceId, previous);
    std::string copy;
    if (int err = CopyToNewInf(infPath, UsbDriverStore::InfFolder(), copy))
        return FromErrno(err);
    if (int err = UsbDriverStore::Assign({instanceId, driver, copy}))
    {
        unlink(copy.c_str());
        return FromErrno(err);
    }
    // The replaced driver's copy is no longer anyone's.
    if (hadPrevious && !previous.infPath.empty() && previous.infPath != copy &&
        previous.infPath.rfind(UsbDriverStore::InfFolder() + "/", 0) == 0)
        unlink(previous.infPath.c_str());
    return WDI_SUCCESS;
}
