/*
 * Turns CUPS host and queue names into the names the watcher and the printer listing use, which
 * are a bare queue or a "\\host" prefix. Helpers remove CUPS's bracketed IPv6 form and decide
 * whether a host is this computer. RemoteHost reads a device URI to find another computer that
 * jobs are sent on to. HostNaming combines that host with the scheduler's own host to build
 * listing entries and job machine names, and QueueOfPrinterName turns a listed name back into its
 * queue.
 */
#include "platform/spooler/cups/Naming.h"

#include <cups/cups.h>

#include <strings.h>

#include <string_view>
#include <utility>

#include "platform/os/ThisComputer.h"

namespace spooler::cups {

namespace {

// CUPS writes an IPv6 peer in the URI form for future address versions: "[v1.fd00::2]".
std::string WithoutCupsBrackets(const std::string& host) {
  // The four leading characters and the closing bracket are dropped: "[v1.fd00::2]" has size 12,
  // and substr(4, 7) gives "fd00::2".
  if (host.starts_with("[v1.") && host.ends_with("]")) return host.substr(4, host.size() - 5);
  return host;
}

bool IsHere(const std::string& host) { return platform::IsThisComputer(WithoutCupsBrackets(host)); }

// The host of another computer whose queue the device URI sends jobs to, or "".
std::string RemoteHost(const std::string& deviceUri, bool markedRemote) {
  char scheme[HTTP_MAX_URI], user[HTTP_MAX_URI], host[HTTP_MAX_URI], resource[HTTP_MAX_URI];
  int port = 0;
  // A URI that httpSeparateURI cannot split counts as local, so it names no remote host.
  if (httpSeparateURI(HTTP_URI_CODING_ALL, deviceUri.c_str(), scheme, sizeof scheme, user, sizeof user,
                      host, sizeof host, &port, resource, sizeof resource) < HTTP_URI_STATUS_OK) {
    return {};
  }
  std::string_view s = scheme, path = resource;
  bool ippFamily = s == "ipp" || s == "ipps" || s == "http" || s == "https";
  bool schedulerQueue = ippFamily && (path.starts_with("/printers/") || path.starts_with("/classes/"));
  bool sharedPrinter = s == "smb";
  // An unmarked queue whose device is neither another scheduler's queue nor an SMB share is local,
  // for example a USB device.
  if (!markedRemote && !schedulerQueue && !sharedPrinter) return {};
  // A forward with no host, or to this computer itself, stays local.
  if (host[0] == '\0' || IsHere(host)) return {};
  return host;
}

}  // namespace

HostNaming::HostNaming(std::string computerName, std::string schedulerHost)
    : computerName_(std::move(computerName)), schedulerHost_(std::move(schedulerHost)) {}

std::string HostNaming::SchedulerHost(const Endpoint& endpoint) {
  // A server beginning with '/' is a local domain socket.
  if (endpoint.server.empty() || endpoint.server.front() == '/' || IsHere(endpoint.server)) return {};
  return endpoint.server;
}

PrinterInfo HostNaming::ListingEntry(const QueueInfo& queue) const {
  PrinterInfo info;
  std::string host = RemoteHost(queue.deviceUri, (queue.type & CUPS_PRINTER_REMOTE) != 0);
  // Falls back to the scheduler's host, so every queue of a remote scheduler is listed under it:
  // host "srv" and queue "hp" give "\\srv" and "\\srv\hp".
  if (host.empty()) host = schedulerHost_;
  if (host.empty()) {
    info.printerName = queue.name;
  } else {
    info.serverName = "\\\\" + host;
    info.printerName = info.serverName + "\\" + queue.name;
  }
  return info;
}

std::string HostNaming::MachineName(const std::string& originatingHost) const {
  const std::string host = WithoutCupsBrackets(originatingHost);
  // A scheduler on another computer names its own jobs after its loopback.
  const bool schedulersOwn = !schedulerHost_.empty() && (host.empty() || platform::IsLoopbackHost(host));
  // Tested before the next branch, so a remote scheduler's loopback or empty host is not taken for
  // this computer.
  if (schedulersOwn) return "\\\\" + schedulerHost_;
  if (host.empty() || strcasecmp(host.c_str(), computerName_.c_str()) == 0 || platform::IsThisComputer(host)) {
    return "\\\\" + computerName_;
  }
  return "\\\\" + originatingHost;
}

std::string QueueOfPrinterName(const std::string& printerName) {
  if (!printerName.starts_with("\\\\")) return printerName;
  // Searches after the leading two backslashes: "\\srv\hp" gives "hp", and a name with no third
  // backslash is returned whole.
  auto separator = printerName.find('\\', 2);
  return separator == std::string::npos ? printerName : printerName.substr(separator + 1);
}

}  // namespace spooler::cups
