/*
 * Fills one IPv4 endpoint record from a host name, a numeric text or this computer's own name, and
 * turns it into a socket address. Lookups go through the service that NPlatformNameService
 * returns, so a replaced service decides their outcome. Forward lookups end in SetFromHostEntry,
 * while SetIp stores the address first and then asks for its name. FillSockAddr copies the address
 * as it stands, so it belongs after them.
 */
#include "nlibrary/net/networkaddress.h"

#include "nlibrary/core/exception.h"
#include "nlibrary/core/format.h"
#include "nlibrary/core/globals.h"
#include "nlibrary/core/translation.h"

StartWinSock::StartWinSock() {
    if (!NPlatformStartSockets())
        throw NException(tr("WinSock could not be initialized."_ns), 512);
}

StartWinSock::~StartWinSock() {
    NPlatformStopSockets();
}

NString NNetworkAddress::ToText(uint32_t address) {
    // In network order the first octet lies lowest in memory, so reading bytes gives the same text
    // on any processor.
    const uint8_t* octets = reinterpret_cast<const uint8_t*>(&address);
    return NFormat("{0}.{1}.{2}.{3}"_ns)
        .Arg(unsigned{octets[0]})
        .Arg(unsigned{octets[1]})
        .Arg(unsigned{octets[2]})
        .Arg(unsigned{octets[3]})
        .GetText();
}

NString NNetworkAddress::PortToText(uint16_t port) {
    return NString::FromInt(static_cast<int32_t>(port));
}

bool NNetworkAddress::ParseIp(const NString& text, uint32_t& address) {
    address = NPlatformParseAddress(text);
    return address == 0xFFFFFFFFu;
}

void NNetworkAddress::SetFromHostEntry(const NHostEntry& entry) {
    m_address = entry.address;
    m_hostName = entry.name;
    m_valid = 1;
}

void NNetworkAddress::FillSockAddr(uint16_t port) {
    m_sockAddr.family = kNAddressFamilyIPv4;
    if (port != 0)
        m_port = port;
    m_sockAddr.port = NPortToNetwork(m_port);
    m_sockAddr.address = m_address;
}

void NNetworkAddress::ResolveLocalHost() {
    NString name;
    if (!NPlatformNameService().hostName(name))
        throw NException(tr("Could not resolve host network name."_ns), 512);
    m_hostName = name;
    Resolve(name);
}

void NNetworkAddress::Resolve(const NString& name) {
    // The entry is local, so a refused lookup throws before Resolve has changed a member.
    NHostEntry entry;
    if (!NPlatformNameService().resolve(name, entry))
        throw NException(
            NFormat(tr("Could not resolve network name \"{0}\"."_ns)).Arg(name).GetText(), 512);
    SetFromHostEntry(entry);
}

void NNetworkAddress::SetIp(uint32_t address, int32_t type) {
    m_address = address;
    m_valid = 1;
    NString name;
    if (NPlatformNameService().reverse(address, type, name))
        m_hostName = name;
    else
        m_hostName.Clear();
}

void NNetworkAddress::SetHost(const NString& text) {
    uint32_t address = 0;
    // True means not numeric, so this branch takes the names.
    if (ParseIp(text, address))
        Resolve(text);
    else
        SetIp(address, 0);
}
