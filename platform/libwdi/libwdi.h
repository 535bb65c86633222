#pragma once
// The USB driver-installation calls the program and PrepAgent use. Devices come from sysfs
// (VNSM_USB_SYSFS_ROOT): each device lists as its device node, then one entry per interface;
// a device the installer gave a driver lists as one node with that driver. Installing records
// the assignment through the install back end (WdiInstallBackend.h); the default one keeps it
// in the platform root's driver store and changes no kernel binding.
#include "platform/win/WinTypes.h"

#include <cstdint>

enum wdi_error
{
    WDI_SUCCESS = 0,
    WDI_ERROR_IO = -1,
    WDI_ERROR_INVALID_PARAM = -2,
    WDI_ERROR_ACCESS = -3,
    WDI_ERROR_NO_DEVICE = -4,
    WDI_ERROR_NOT_FOUND = -5,
    WDI_ERROR_BUSY = -6,
    WDI_ERROR_TIMEOUT = -7,
    WDI_ERROR_OVERFLOW = -8,
    WDI_ERROR_PENDING_INSTALLATION = -9,
    WDI_ERROR_INTERRUPTED = -10,
    WDI_ERROR_RESOURCE = -11,
    WDI_ERROR_NOT_SUPPORTED = -12,
    WDI_ERROR_EXISTS = -13,
    WDI_ERROR_USER_CANCEL = -14,
    WDI_ERROR_NEEDS_ADMIN = -15,
    WDI_ERROR_WOW64 = -16,
    WDI_ERROR_INF_SYNTAX = -17,
    WDI_ERROR_CAT_MISSING = -18,
    WDI_ERROR_UNSIGNED = -19,
    WDI_ERROR_OTHER = -99
};

enum wdi_driver_type
{
    WDI_WINUSB = 0,
    WDI_LIBUSB0 = 1,
    WDI_LIBUSBK = 2,
    WDI_CDC = 3,
    WDI_USER = 4,
    WDI_NB_DRIVERS = 5
};

// One device node or interface. Texts are UTF-8 and may be null.
struct wdi_device_info
{
    wdi_device_info* next;
    std::uint16_t vid;
    std::uint16_t pid;
    BOOL is_composite;
    std::uint8_t mi;
    char* desc;
    char* driver;
    char* device_id;
    char* hardware_id;
    char* compatible_id;
    char* upper_filter;
    std::uint64_t driver_version;
    // The device's USB serial number; empty when it has none.
    char* serial;
};

struct wdi_options_create_list
{
    BOOL list_all;         // also devices that already have a driver
    BOOL list_hubs;        // also hubs
    BOOL trim_whitespaces; // trim the descriptions
};

struct wdi_options_prepare_driver
{
    int driver_type;
    char* vendor_name;
    char* device_guid;
    BOOL disable_cat;
    BOOL disable_signing;
    char* cert_subject;
    BOOL use_wcid_driver;
    BOOL external_inf;
};

struct wdi_options_install_driver
{
    HWND hWnd;
    BOOL install_filter_driver;
    std::uint32_t pending_install_timeout; // seconds
};

// The list of devices; WDI_ERROR_NO_DEVICE when it would be empty (then *list is null).
int wdi_create_list(wdi_device_info** list, wdi_options_create_list* options);
int wdi_destroy_list(wdi_device_info* list);
// Writes the driver information file `inf_name` for the device into `path` (made when missing).
int wdi_prepare_driver(wdi_device_info* device_info, const char* path, const char* inf_name,
                       wdi_options_prepare_driver* options);
// Installs the driver that wdi_prepare_driver prepared in `path` on the device.
int wdi_install_driver(wdi_device_info* device_info, const char* path, const char* inf_name,
                       wdi_options_install_driver* options);
