/*
 * Stores driver assignments as lines of text and edits them by parsing the whole content, changing
 * the list and formatting it again. Lookups go through Read, while Assign and Remove do their work
 * inside a callback passed to the store's Update, so they act on the content handed to them there
 * and not on an earlier read. Assign checks its fields before that, because the text format has no
 * escaping.
 */
#include "platform/win/UsbDriverStore.h"

#include "platform/win/LockedStore.h"
#include "platform/win/PlatformRoot.h"

#include <cerrno>
#include <cstdio>

namespace
{
// Built anew for each operation, so the path is asked for every time and no state is kept between
// calls.
CLockedStore DriverStore()
{
    return CLockedStore(PlatformRoot::MachinePath("usb/drivers.txt"));
}

bool CleanField(const std::string& text)
{
    // A tab would shift the fields and a line break would split the record when it is read back.
    return text.find_first_of("\t\r\n") == std::string::npos;
}

// One assignment a line: instance id, driver, information file, separated by tabs.
std::vector<UsbDriverAssignment> Parse(const std::string& content)
{
    std::vector<UsbDriverAssignment> out;
    size_t start = 0;
    while (start < content.size())
    {
        size_t end = content.find('\n', start);
        // A last line without a line break still counts.
        if (end == std::string::npos)
            end = content.size();
        const std::string line = content.substr(start, end - start);
        start = end + 1;
        const size_t a = line.find('\t');
        const size_t b = a == std::string::npos ? a : line.find('\t', a + 1);
        // Exactly two tabs are required. The third field may be empty, so "id<tab>driver<tab>" is
        // a valid line, while "id<tab>driver" is skipped.
        if (b == std::string::npos || line.find('\t', b + 1) != std::string::npos)
            continue;
        UsbDriverAssignment item{line.substr(0, a), line.substr(a + 1, b - a - 1), line.substr(b + 1)};
        if (item.instanceId.empty() || item.driver.empty() || item.instanceId.find('\r') != std::string::npos)
            continue;
        out.push_back(std::move(item));
    }
    return out;
}

// Writes only what Parse accepted, so a malformed line disappears at the next successful change.
std::string Format(const std::vector<UsbDriverAssignment>& items)
{
    std::string content;
    for (const auto& item : items)
        content += item.instanceId + "\t" + item.driver + "\t" + item.infPath + "\n";
    return content;
}
} // namespace

std::string UsbDriverStore::InstanceId(const UsbSysfsDevice& device)
{
    char ids[32];
    // Ids 0x1234 and 0xABCD give "USB\VID_1234&PID_ABCD\", 22 characters, which fits the buffer.
    // The hex digits are upper case, and Find compares ids exactly, so the format must not change
    // while stored entries use it.
    std::snprintf(ids, sizeof ids, "USB\\VID_%04X&PID_%04X\\", static_cast<unsigned>(device.vendorId),
                  static_cast<unsigned>(device.productId));
    return ids + (device.serial.empty() ? device.name : device.serial);
}

int UsbDriverStore::Read(std::vector<UsbDriverAssignment>& assignments)
{
    std::string content;
    const int err = DriverStore().Read(content);
    // The output list is replaced even when the read reports an error.
    assignments = Parse(content);
    return err;
}

bool UsbDriverStore::Find(const std::string& instanceId, UsbDriverAssignment& assignment)
{
    std::vector<UsbDriverAssignment> items;
    Read(items);
    for (const auto& item : items)
        if (item.instanceId == instanceId)
        {
            assignment = item;
            return true;
        }
    return false;
}

int UsbDriverStore::Assign(const UsbDriverAssignment& assignment)
{
    if (assignment.instanceId.empty() || assignment.driver.empty() || !CleanField(assignment.instanceId) ||
        !CleanField(assignment.driver) || !CleanField(assignment.infPath))
        return EINVAL;
    return DriverStore().Update(
        [&](std::string& content)
        {
            auto items = Parse(content);
            // Every entry with this id is overwritten, not just the first; a new id goes to the
            // end of the list.
            bool replaced = false;
            for (auto& item : items)
                if (item.instanceId == assignment.instanceId)
                {
                    item = assignment;
                    replaced = true;
                }
            if (!replaced)
                items.push_back(assignment);
            content = Format(items);
            return true;
        });
}

int UsbDriverStore::Remove(const std::string& instanceId)
{
    bool found = false;
    const int err = DriverStore().Update(
        [&](std::string& content)
        {
            auto items = Parse(content);
            std::vector<UsbDriverAssignment> kept;
            for (auto& item : items)
            {
                if (item.instanceId == instanceId)
                    found = true;
                else
                    kept.push_back(std::move(item));
            }
            // Returns before the content is changed, as there is nothing to remove.
            if (!found)
                return false;
            content = Format(kept);
            return true;
        });
    // The store's error comes first: `found` may already be true when the update itself failed.
    if (err != 0)
        return err;
    return found ? 0 : ENOENT;
}

std::string UsbDriverStore::InfFolder()
{
    return PlatformRoot::MachinePath("usb/inf");
}
