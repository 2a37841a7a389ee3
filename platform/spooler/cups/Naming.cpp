#include "platform/spooler/cups/Naming.h"

#include <cups/cups.h>

#include <string_view>

namespace spooler::cups {

namespace {

bool IsThisComputer(std::string_view host) {
  return host.empty() || host == "localhost" || host == "localhost.localdomain" ||
         host == "127.0.0.1" || host == "::1" || host == "[::1]";
}

// The host of another computer whose queue the device URI sends jobs to, or "".
std::string RemoteHost(const std::string& deviceUri, bool markedRemote) {
  char scheme[HTTP_MAX_URI], user[HTTP_MAX_URI], host[HTTP_MAX_URI], resource[HTTP_MAX_URI];
  int port = 0;
  if (httpSeparateURI(HTTP_URI_CODING_ALL, deviceUri.c_str(), scheme, sizeof scheme, user, sizeof user,
                      host, sizeof host, &port, resource, sizeof resource) < HTTP_URI_STATUS_OK) {
    return {};
  }
  std::string_view s = scheme, path = resource;
  bool ippFamily = s == "ipp" || s == "ipps" || s == "http" || s == "https";
  bool schedulerQueue = ippFamily && (path.starts_with("/printers/") || path.starts_with("/classes/"));
  bool sharedPrinter = s == "smb";
  if (!markedRemote && !schedulerQueue && !sharedPrinter) return {};
  if (IsThisComputer(host)) return {};
  return host;
}

}  // namespace

PrinterInfo ListingEntry(const QueueInfo& queue) {
  PrinterInfo info;
  std::string host = RemoteHost(queue.deviceUri, (queue.type & CUPS_PRINTER_REMOTE) != 0);
  if (host.empty()) {
    info.printerName = queue.name;
  } else {
    info.serverName = "\\\\" + host;
    info.printerName = info.serverName + "\\" + queue.name;
  }
  return info;
}

std::string QueueOfPrinterName(const std::string& printerName) {
  if (!printerName.starts_with("\\\\")) return printerName;
  auto separator = printerName.find('\\', 2);
  return separator == std::string::npos ? printerName : printerName.substr(separator + 1);
}

std::string MachineName(const std::string& originatingHost, const std::string& computerName) {
  return "\\\\" + (IsThisComputer(originatingHost) ? computerName : originatingHost);
}

}  // namespace spooler::cups
