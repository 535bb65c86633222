#pragma once
// The IP helper calls the main window follows IPv4 changes with. Interface and address changes
// come from an rtnetlink socket (IPv4 addresses and links) read on a watcher thread, which calls
// the callback there. An IPv4 address that goes away is reported as the deletion of that
// interface's IPv4 instance, so a listener refreshes also when no address is left to look up.
#include "platform/win/Handle.h"
#include "platform/win/WinError.h"

#include <sys/socket.h>

constexpr DWORD NO_ERROR = 0;
constexpr DWORD ERROR_NOT_FOUND = 1168;

using ADDRESS_FAMILY = unsigned short;
using NET_IFINDEX = ULONG;
using BOOLEAN = unsigned char;

enum MIB_NOTIFICATION_TYPE
{
    MibParameterNotification = 0,
    MibAddInstance = 1,
    MibDeleteInstance = 2,
    MibInitialNotification = 3
};

// The fields of an interface row that are filled in here.
struct MIB_IPINTERFACE_ROW
{
    ADDRESS_FAMILY Family = AF_UNSPEC;
    NET_IFINDEX InterfaceIndex = 0;
    BOOLEAN Connected = 0; // up and with a carrier
};
using PMIB_IPINTERFACE_ROW = MIB_IPINTERFACE_ROW*;

using PIPINTERFACE_CHANGE_CALLBACK = void (*)(void* callerContext, PMIB_IPINTERFACE_ROW row,
                                              MIB_NOTIFICATION_TYPE notificationType);

// Starts watching (AF_INET or AF_UNSPEC); the callback runs on the watcher thread, with a null
// row for the initial notification. The handle goes to CancelMibChangeNotify2.
DWORD NotifyIpInterfaceChange(ADDRESS_FAMILY family, PIPINTERFACE_CHANGE_CALLBACK callback, void* callerContext,
                              BOOLEAN initialNotification, HANDLE* notificationHandle);
// Ends the watcher and waits until its thread is gone: after it returns the callback never runs
// again. Never call it from the callback.
DWORD CancelMibChangeNotify2(HANDLE notificationHandle);

// Refreshes a row by its InterfaceIndex; ERROR_NOT_FOUND when the interface is gone.
DWORD GetIpInterfaceEntry(PMIB_IPINTERFACE_ROW row);

struct MIB_IPADDRROW
{
    DWORD dwAddr; // network byte order, as the socket address holds it
    DWORD dwIndex;
    DWORD dwMask;
    DWORD dwBCastAddr;
    DWORD dwReasmSize;
    unsigned short unused1;
    unsigned short wType;
};

struct MIB_IPADDRTABLE
{
    DWORD dwNumEntries;
    MIB_IPADDRROW table[1];
};

// The IPv4 addresses of every interface. With a null table or a size too small for it: the
// size needed in *size and ERROR_INSUFFICIENT_BUFFER.
DWORD GetIpAddrTable(MIB_IPADDRTABLE* table, ULONG* size, BOOL order);
