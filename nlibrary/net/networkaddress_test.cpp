#include "nlibrary/net/networkaddress.h"

#include "loopback_name_service.h"
#include "test_support.h"

#include <cstring>

namespace {

// A text holding U+0000 (FromChar(0) gives the empty text).
NString WithNul(const char* before, const char* after) {
    NString text(before);
    const char16_t zero = 0;
    text.AppendChars(&zero, 1);
    return text + NString(after);
}

uint32_t Parse(const char* text) {
    uint32_t address = 0;
    EXPECT_FALSE(NNetworkAddress::ParseIp(NString(text), address)) << text;
    return address;
}

// Answers every reverse lookup with "no entry", and forward lookups of
// "localhost" only.
bool NoReverse(uint32_t, int32_t, NString&) {
    return false;
}
const NNameService kNoReverse{loopback_names::HostName, loopback_names::Resolve, NoReverse};

int g_resolveCalls = 0;
bool CountingResolve(const NString& name, NHostEntry& entry) {
    ++g_resolveCalls;
    return loopback_names::Resolve(name, entry);
}
const NNameService kCounting{loopback_names::HostName, CountingResolve, loopback_names::Reverse};

} // namespace

TEST(NetworkAddress, TextForms) {
    EXPECT_EQ(NNetworkAddress::ToText(Parse("10.1.2.3")).ToUtf8(), "10.1.2.3");
    EXPECT_EQ(NNetworkAddress::ToText(Parse("192.168.0.1")).ToUtf8(), "192.168.0.1");
    // Network order: the first octet is the first byte in memory.
    const uint8_t bytes[4] = {127, 0, 0, 1};
    uint32_t loopback;
    std::memcpy(&loopback, bytes, 4);
    EXPECT_EQ(Parse("127.0.0.1"), loopback);
    EXPECT_EQ(NNetworkAddress::PortToText(8080).ToUtf8(), "8080");
    EXPECT_EQ(NNetworkAddress::PortToText(0).ToUtf8(), "0");
    EXPECT_EQ(NNetworkAddress::PortToText(65535).ToUtf8(), "65535");
}

TEST(NetworkAddress, ParseIpAnswersTrueForNonNumericText) {
    const char* notNumeric[] = {"localhost", "255.255.255.255", "", "1.2.3.4.5", "10.0.0.x"};
    for (const char* text : notNumeric) {
        uint32_t address = 0;
        EXPECT_TRUE(NNetworkAddress::ParseIp(NString(text), address)) << text;
        EXPECT_EQ(address, 0xFFFFFFFFu) << text;
    }
    // A text is never cut at a U+0000 or read through the low bytes of its characters.
    uint32_t address = 0;
    EXPECT_TRUE(NNetworkAddress::ParseIp(WithNul("127.0.0.1", "x"), address));
    EXPECT_TRUE(NNetworkAddress::ParseIp(NString::FromChar(u'\u0131') + U("27.0.0.1"), address));
}

TEST(NetworkAddress, SetHostResolvesNamesAndLooksNumbersUpBackwards) {
    const NNameService* previous = NPlatformReplaceNameService(&kCounting);
    g_resolveCalls = 0;
    NNetworkAddress a;
    EXPECT_EQ(a.m_valid, 0u);
    a.m_port = 80;
    a.SetHost("localhost"_ns);
    EXPECT_EQ(g_resolveCalls, 1);
    EXPECT_EQ(a.m_valid, 1u);
    EXPECT_EQ(NNetworkAddress::ToText(a.m_address).ToUtf8(), "127.0.0.1");
    EXPECT_EQ(a.m_hostName.ToUtf8(), "localhost");
    EXPECT_EQ(a.m_port, 80); // resolution leaves the port alone

    NNetworkAddress b;
    b.SetHost("127.0.0.1"_ns);
    EXPECT_EQ(g_resolveCalls, 1); // no forward resolution for a numeric text
    EXPECT_EQ(b.m_valid, 1u);
    EXPECT_EQ(NNetworkAddress::ToText(b.m_address).ToUtf8(), "127.0.0.1");
    EXPECT_EQ(b.m_hostName.ToUtf8(), "localhost"); // the reverse entry of /etc/hosts
    NPlatformReplaceNameService(previous);
}

TEST(NetworkAddress, SetIpWithoutReverseEntryEmptiesTheName) {
    const NNameService* previous = NPlatformReplaceNameService(&kNoReverse);
    NNetworkAddress a;
    a.m_hostName = "old"_ns;
    a.SetIp(Parse("10.1.2.3"), 0);
    EXPECT_EQ(a.m_valid, 1u);
    EXPECT_TRUE(a.m_hostName.IsEmpty());
    EXPECT_EQ(NNetworkAddress::ToText(a.m_address).ToUtf8(), "10.1.2.3");
    NPlatformReplaceNameService(previous);
}

TEST(NetworkAddress, FailedResolveLeavesTheRecord) {
    LoopbackNames names;
    NNetworkAddress a;
    a.SetHost("localhost"_ns);
    a.m_port = 99;
    const NNetworkAddress before = a;
    // Refused by the test's name service: no such name reaches a resolver.
    EXPECT_NEXCEPTION(a.Resolve("no-such-host.invalid"_ns),
                      "Could not resolve network name \"no-such-host.invalid\".", 512);
    EXPECT_EQ(a.m_valid, before.m_valid);
    EXPECT_EQ(a.m_address, before.m_address);
    EXPECT_EQ(a.m_port, before.m_port);
    EXPECT_EQ(a.m_hostName, before.m_hostName);
}

TEST(NetworkAddress, SystemResolverRefusesNamesWithU0000) {
    // The system's own service: the text would be cut to "localhost" at the
    // U+0000. It is refused before any lookup, so nothing is asked here.
    NHostEntry entry;
    const NString name = WithNul("localhost", "x");
    ASSERT_EQ(name.Length(), 11);
    EXPECT_FALSE(NPlatformSystemNameService().resolve(name, entry));
    EXPECT_FALSE(NPlatformSystemNameService().resolve(NString(), entry));
}

TEST(NetworkAddress, ResolveLocalHostUsesTheComputersName) {
    LoopbackNames names; // this computer is called "localhost" here
    NNetworkAddress a;
    a.ResolveLocalHost();
    EXPECT_EQ(a.m_valid, 1u);
    EXPECT_EQ(a.m_hostName.ToUtf8(), "localhost");
    EXPECT_EQ(NNetworkAddress::ToText(a.m_address).ToUtf8(), "127.0.0.1");
}

TEST(NetworkAddress, ResolveLocalHostWithoutAName) {
    static const NNameService noName{[](NString&) { return false; }, loopback_names::Resolve,
                                     loopback_names::Reverse};
    const NNameService* previous = NPlatformReplaceNameService(&noName);
    NNetworkAddress a;
    EXPECT_NEXCEPTION(a.ResolveLocalHost(), "Could not resolve host network name.", 512);
    EXPECT_EQ(a.m_valid, 0u);
    NPlatformReplaceNameService(previous);
}

TEST(NetworkAddress, FillSockAddr) {
    LoopbackNames names;
    NNetworkAddress a;
    a.SetIp(Parse("10.1.2.3"), 0);
    a.m_port = 80;
    a.FillSockAddr(0);
    EXPECT_EQ(a.m_sockAddr.family, kNAddressFamilyIPv4);
    EXPECT_EQ(a.m_port, 80);
    const uint8_t* port = reinterpret_cast<const uint8_t*>(&a.m_sockAddr.port);
    EXPECT_EQ(port[0], 0);
    EXPECT_EQ(port[1], 80);
    a.FillSockAddr(0x1234);
    EXPECT_EQ(a.m_port, 0x1234);
    EXPECT_EQ(port[0], 0x12);
    EXPECT_EQ(port[1], 0x34);
    EXPECT_EQ(a.m_sockAddr.address, a.m_address);
}
