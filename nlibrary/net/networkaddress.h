// NNetworkAddress: one IPv4 endpoint (host name, address, port), its text
// form, name resolution and reverse lookup.
//
// A plain value owned by the socket streams. The address is kept in network
// byte order, the port in host order. Resolution failures throw NException
// code 512 and leave the record as it was; a failed reverse lookup only
// empties the host name.
#pragma once

#include "nlibrary/core/string.h"
#include "nlibrary/platform/socket.h"

#include <cstdint>

class NNetworkAddress {
public:
    // The dotted text of a network-order address, first octet first.
    static NString ToText(uint32_t address);
    // The decimal text of a port, without padding.
    static NString PortToText(uint16_t port);
    // Parses dotted text with the system's address parser into *address.
    // Returns true when the text is NOT a numeric address; 255.255.255.255
    // parses to the parser's "no address" value and so counts as not numeric.
    static bool ParseIp(const NString& text, uint32_t& address);

    // Takes the entry's first address and official name; valid.
    void SetFromHostEntry(const NHostEntry& entry);
    // Fills the socket address (IPv4; a non-zero port first replaces the port).
    void FillSockAddr(uint16_t port);
    // This computer's address: its host name, then Resolve of it. Throws
    // "Could not resolve host network name." when the system gives no name.
    void ResolveLocalHost();
    // The first address and the official name of a host; the port stays.
    // Throws "Could not resolve network name "{0}"." when there is none.
    void Resolve(const NString& name);
    // Stores a network-order address (valid) and looks its name up; without
    // a reverse entry the host name is empty.
    void SetIp(uint32_t address, int32_t type);
    // A numeric text goes to SetIp with type 0, any other to Resolve.
    void SetHost(const NString& text);

    uint32_t m_valid = 0;
    NString m_hostName;
    uint32_t m_address = 0; // network order
    uint16_t m_port = 0;    // host order
    NSocketAddress m_sockAddr;
};
