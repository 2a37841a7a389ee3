/*
 * Decides whether a host string names this machine. Address text is normalised to 16 bytes, with
 * IPv4 held as IPv4-mapped IPv6, and tested for loopback first; any other text is compared with
 * names. A cached Identity of names and interface addresses, guarded by a mutex, is rebuilt by
 * LookUp on a miss once the last look-up is a second old.
 */
#include "platform/os/ThisComputer.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <strings.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/os/SystemInfo.h"

namespace platform {
namespace {

// An IPv4 address as 16 bytes: IPv4-mapped IPv6, so that both families compare alike.
using Address = std::array<unsigned char, 16>;

// Ten zero bytes, then two 0xff bytes, then the four address bytes in network order as in_addr
// holds them.
Address Mapped(const in_addr& v4) {
  Address a{};
  a[10] = a[11] = 0xff;
  std::memcpy(a.data() + 12, &v4, 4);
  return a;
}

Address Of(const in6_addr& v6) {
  Address a{};
  std::memcpy(a.data(), &v6, 16);
  return a;
}

std::optional<Address> ParseAddress(std::string text) {
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
  if (auto percent = text.find('%'); percent != std::string::npos) text.resize(percent);  // a scope: fe80::1%eth0
  in_addr v4{};
  // inet_pton accepts only a complete address, so text such as "1.2" or a host name fails both
  // attempts and gives no address.
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return Mapped(v4);
  in6_addr v6{};
  if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) return Of(v6);
  return std::nullopt;
}

bool IsLoopback(const Address& a) {
  static const Address v6Loopback = [] {
    Address l{};
    l[15] = 1;
    return l;
  }();
  const bool mappedV4 = std::all_of(a.begin(), a.begin() + 10, [](unsigned char b) { return b == 0; }) &&
                        a[10] == 0xff && a[11] == 0xff;
  return a == v6Loopback || (mappedV4 && a[12] == 127);
}

// What this computer answers to at one moment.
struct Identity {
  std::vector<std::string> names;
  std::vector<Address> addresses;
};

std::string CanonicalName(const std::string& hostName) {
  addrinfo hints{};
  hints.ai_flags = AI_CANONNAME;
  addrinfo* found = nullptr;
  // An empty host name skips the resolver. Any failure gives an empty name, which LookUp leaves
  // out.
  if (hostName.empty() || getaddrinfo(hostName.c_str(), nullptr, &hints, &found) != 0) return {};
  std::string canonical = found->ai_canonname != nullptr ? found->ai_canonname : "";
  freeaddrinfo(found);
  return canonical;
}

Identity LookUp() {
  Identity identity;
  // The two localhost spellings are present even when the host name or the interfaces cannot be
  // read.
  identity.names = {"localhost", "localhost.localdomain"};
  const std::string hostName = ComputerName();
  if (!hostName.empty()) identity.names.push_back(hostName);
  if (std::string fqdn = CanonicalName(hostName); !fqdn.empty()) identity.names.push_back(fqdn);
  ifaddrs* interfaces = nullptr;
  if (getifaddrs(&interfaces) == 0) {
    for (const ifaddrs* i = interfaces; i != nullptr; i = i->ifa_next) {
      // Entries without an address or of another family are skipped. Link-local scopes are
      // dropped, as in ParseAddress.
      if (i->ifa_addr == nullptr) continue;
      if (i->ifa_addr->sa_family == AF_INET) {
        identity.addresses.push_back(Mapped(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr));
      } else if (i->ifa_addr->sa_family == AF_INET6) {
        identity.addresses.push_back(Of(reinterpret_cast<const sockaddr_in6*>(i->ifa_addr)->sin6_addr));
      }
    }
    freeifaddrs(interfaces);
  }
  return identity;
}

// Address text is matched only against interface addresses; other text is compared with names,
// ignoring letter case.
bool Answers(const Identity& identity, const std::optional<Address>& address, const std::string& host) {
  if (address) return std::find(identity.addresses.begin(), identity.addresses.end(), *address) != identity.addresses.end();
  return std::any_of(identity.names.begin(), identity.names.end(),
                     [&](const std::string& name) { return strcasecmp(name.c_str(), host.c_str()) == 0; });
}

// A look-up costs a name resolution, and jobs come in bursts: what the computer answers to
// is kept, and looked up again when a host is not among it (at most once a second, so a
// burst of other computers' jobs costs one look-up a second).
constexpr std::chrono::seconds kLookUpAgainAfter{1};

}  // namespace

bool IsLoopbackHost(const std::string& host) {
  // No name other than "localhost" is resolved, so only address text can be loopback here.
  if (strcasecmp(host.c_str(), "localhost") == 0) return true;
  const std::optional<Address> address = ParseAddress(host);
  return address && IsLoopback(*address);
}

bool IsThisComputer(const std::string& host) {
  if (host.empty()) return false;
  const std::optional<Address> address = ParseAddress(host);
  if (address && IsLoopback(*address)) return true;
  static std::mutex mutex;
  static std::optional<Identity> identity;
  static std::chrono::steady_clock::time_point lookedUp;
  std::lock_guard lock(mutex);
  if (identity && Answers(*identity, address, host)) return true;
  const auto now = std::chrono::steady_clock::now();
  // A miss within a second of the last look-up is trusted: a burst of 50 foreign hosts in one
  // second costs one look-up, not 50.
  if (identity && now - lookedUp < kLookUpAgainAfter) return false;
  // Runs under the mutex, so concurrent callers wait for this look-up instead of each resolving.
  identity = LookUp();
  lookedUp = now;
  return Answers(*identity, address, host);
}

}  // namespace platform
