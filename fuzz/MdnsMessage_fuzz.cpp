// A datagram off the network as each mDNS reader takes it: the responder's question reader and
// the clients' response and enumeration readers. Whatever they hand over lies inside the message.
#include "mirror/android/MdnsClient.h"
#include "mirror/android/MdnsMessage.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
int Check(int, const sockaddr*, size_t, MdnsEntryType, uint16_t, uint16_t rtype, uint16_t, uint32_t,
          const void* data, size_t size, size_t nameOffset, size_t nameLength, size_t recordOffset,
          size_t recordLength, void*)
{
    if (nameOffset > size || nameLength > size - nameOffset || recordOffset > size ||
        recordLength > size - recordOffset)
        std::abort();
    char text[257];
    size_t at = nameOffset;
    const MdnsString name = ReadDnsName(data, size, at, text, sizeof text);
    if (name.length >= sizeof text || text[name.length] != 0)
        std::abort();
    // The record parsers on whatever data came with it.
    std::string target;
    uint16_t priority, weight, port;
    if (rtype == MDNS_RECORDTYPE_SRV)
        ParseSrvRecord(data, size, recordOffset, recordLength, priority, weight, port, target);
    else if (rtype == MDNS_RECORDTYPE_PTR)
        ParsePtrRecord(data, size, recordOffset, recordLength, target);
    else if (rtype == MDNS_RECORDTYPE_A)
        ParseARecord(data, recordOffset, recordLength);
    else if (rtype == MDNS_RECORDTYPE_AAAA)
        ParseAaaaRecord(data, recordOffset, recordLength);
    else if (rtype == MDNS_RECORDTYPE_TXT)
        ParseTxtStrings(static_cast<const uint8_t*>(data) + recordOffset, recordLength, 128);
    return 0;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // An exact-size copy, so a read past the end is caught.
    std::vector<std::uint8_t> message(data, data + size);
    ParseMdnsQuestions(-1, nullptr, 0, message.data(), message.size(), Check, nullptr);
    ParseMdnsResponse(-1, nullptr, 0, message.data(), message.size(), Check, nullptr, 0);
    ParseMdnsDiscovery(-1, nullptr, 0, message.data(), message.size(), Check, nullptr);
    // The name readers from every offset.
    for (size_t offset = 0; offset < size && offset < 512; ++offset)
    {
        size_t at = offset, other = offset;
        char small[16];
        ReadDnsName(message.data(), message.size(), at, small, sizeof small);
        if (at > size)
            std::abort();
        at = offset;
        if (SkipDnsName(message.data(), message.size(), at) && at > size)
            std::abort();
        at = offset;
        DnsNamesEqual(message.data(), message.size(), at, message.data(), message.size(), other);
    }
    return 0;
}
