#pragma once
// The device-installation calls the program uses, for the "USB" enumerator only, over the
// devices the kernel lists in sysfs. A node is a USB device; its service is the driver bound to
// it (see UsbSysfsDevice::driver), or the driver the installer assigned to it (UsbDriverStore.h);
// removing a node takes an assignment away, else unbinds the kernel driver. Kernel drivers have
// no information file, so their InfFileName is empty. A device set is a snapshot taken when it
// is made.
#include "platform/win/Guid.h"
#include "platform/win/Handle.h"
#include "platform/win/WinError.h"

#include <cstdint>

using HDEVINFO = void*;

constexpr DWORD DIGCF_PRESENT = 0x2;
constexpr DWORD DIGCF_ALLCLASSES = 0x4;

constexpr DWORD SPDRP_DEVICEDESC = 0x0;
constexpr DWORD SPDRP_HARDWAREID = 0x1;
constexpr DWORD SPDRP_SERVICE = 0x4;
constexpr DWORD SPDRP_CLASS = 0x7;
constexpr DWORD SPDRP_CLASSGUID = 0x8;
constexpr DWORD SPDRP_MFG = 0xB;

constexpr DWORD SPDIT_CLASSDRIVER = 0x1;
constexpr DWORD DI_ENUMSINGLEINF = 0x00010000;
constexpr DWORD DI_FLAGSEX_INSTALLEDDRIVER = 0x04000000;
constexpr DWORD DI_FLAGSEX_ALLOWEXCLUDEDDRVS = 0x00000800;

constexpr int LINE_LEN = 256;

struct SP_DEVINFO_DATA
{
    DWORD cbSize;
    GUID ClassGuid;
    DWORD DevInst;
    ULONG_PTR Reserved;
};

struct SP_DEVINSTALL_PARAMS_W
{
    DWORD cbSize;
    DWORD Flags;
    DWORD FlagsEx;
    wchar_t DriverPath[MAX_PATH];
};

struct SP_DRVINFO_DATA_W
{
    DWORD cbSize;
    DWORD DriverType;
    ULONG_PTR Reserved;
    wchar_t Description[LINE_LEN];
    wchar_t MfgName[LINE_LEN];
    wchar_t ProviderName[LINE_LEN];
    std::uint64_t DriverVersion;
};

struct SP_DRVINFO_DETAIL_DATA_W
{
    DWORD cbSize;
    DWORD CompatIDsOffset;
    DWORD CompatIDsLength;
    ULONG_PTR Reserved;
    wchar_t SectionName[LINE_LEN];
    wchar_t InfFileName[MAX_PATH];
    wchar_t DrvDescription[LINE_LEN];
    wchar_t HardwareID[1];
};

// The class every node reports: "USB" {36FC9E60-C465-11CF-8056-444553540000}.
constexpr GUID GUID_DEVCLASS_USB{
    0x36FC9E60, 0xC465, 0x11CF, {0x80, 0x56, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};

// Only the enumerator "USB" (any case) is known; a class filter must come with DIGCF_ALLCLASSES
// or be the USB class. Failure gives INVALID_HANDLE_VALUE as a HDEVINFO.
HDEVINFO SetupDiGetClassDevsW(const GUID* classGuid, const wchar_t* enumerator, HWND parent, DWORD flags);
BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set);
BOOL SetupDiEnumDeviceInfo(HDEVINFO set, DWORD index, SP_DEVINFO_DATA* device);
// Texts are wide; REG_SZ (1) or REG_MULTI_SZ (7) goes to `type`. A property the node lacks
// fails with ERROR_INVALID_DATA, a short buffer with ERROR_INSUFFICIENT_BUFFER and the size.
BOOL SetupDiGetDeviceRegistryPropertyW(HDEVINFO set, SP_DEVINFO_DATA* device, DWORD property, DWORD* type,
                                       BYTE* buffer, DWORD size, DWORD* required);
// "USB\VID_vvvv&PID_pppp\<serial>", or the sysfs name in place of a missing serial.
BOOL SetupDiGetDeviceInstanceIdW(HDEVINFO set, SP_DEVINFO_DATA* device, wchar_t* id, DWORD size,
                                 DWORD* required);
BOOL SetupDiGetDeviceInstallParamsW(HDEVINFO set, SP_DEVINFO_DATA* device, SP_DEVINSTALL_PARAMS_W* params);
BOOL SetupDiSetDeviceInstallParamsW(HDEVINFO set, SP_DEVINFO_DATA* device,
                                    const SP_DEVINSTALL_PARAMS_W* params);
// With DI_FLAGSEX_INSTALLEDDRIVER set the list holds the bound driver only; without it the
// list is empty (no driver packages are known on this system).
BOOL SetupDiBuildDriverInfoList(HDEVINFO set, SP_DEVINFO_DATA* device, DWORD driverType);
BOOL SetupDiEnumDriverInfoW(HDEVINFO set, SP_DEVINFO_DATA* device, DWORD driverType, DWORD index,
                            SP_DRVINFO_DATA_W* driver);
BOOL SetupDiDestroyDriverInfoList(HDEVINFO set, SP_DEVINFO_DATA* device, DWORD driverType);
BOOL SetupDiGetDriverInfoDetailW(HDEVINFO set, SP_DEVINFO_DATA* device, SP_DRVINFO_DATA_W* driver,
                                 SP_DRVINFO_DETAIL_DATA_W* detail, DWORD size, DWORD* required);
// Unbinds the node's driver; fails (with the errno as a Win32-style error) when it cannot.
BOOL SetupDiRemoveDevice(HDEVINFO set, SP_DEVINFO_DATA* device);
