#include "platform/spooler/cups/Connection.h"

#include <cups/cups.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <utility>

namespace spooler::cups {

namespace {
// Long enough for a busy scheduler, short enough that a hung one does not freeze a watcher.
constexpr int kConnectTimeoutMs = 10000;
constexpr double kRequestTimeoutSeconds = 30.0;
}  // namespace

Connection::Connection(Endpoint endpoint) : endpoint_(std::move(endpoint)) {}

Connection::~Connection() { Close(); }

bool Connection::Open() {
  Close();
  http_ = httpConnect2(endpoint_.server.c_str(), endpoint_.port, nullptr, AF_UNSPEC,
                       endpoint_.encryption, 1, kConnectTimeoutMs, nullptr);
  if (http_ == nullptr) {
    // libcups closes its sockets before it returns, so errno no longer tells why.
    error_ = ECONNREFUSED;
    return false;
  }
  httpSetTimeout(http_, kRequestTimeoutSeconds, nullptr, nullptr);
  socket_ = SocketIdentity();
  replaced_ = false;
  error_ = 0;
  return true;
}

void Connection::Close() {
  if (http_ != nullptr) httpClose(http_);
  http_ = nullptr;
}

IppPtr Connection::NewRequest(ipp_op_t operation) const {
  IppPtr request(ippNewRequest(operation));
  ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               endpoint_.user.c_str());
  return request;
}

Reply Connection::Send(IppPtr request) {
  Reply reply;
  if (http_ == nullptr && !Open()) {
    reply.status = IPP_STATUS_ERROR_SERVICE_UNAVAILABLE;
    return reply;
  }
  reply.response.reset(cupsDoRequest(http_, request.release(), "/"));
  reply.status = reply.response ? ippGetStatusCode(reply.response.get()) : cupsLastError();
  if (reply.response == nullptr && reply.status <= IPP_STATUS_OK_EVENTS_COMPLETE) {
    reply.status = IPP_STATUS_ERROR_INTERNAL;
  }
  if (SocketIdentity() != socket_) {
    replaced_ = true;
    socket_ = SocketIdentity();
  }
  error_ = reply.ok() ? 0 : (reply.response ? ErrnoOfStatus(reply.status) : EHOSTDOWN);
  return reply;
}

bool Connection::Replaced() { return std::exchange(replaced_, false); }

ino_t Connection::SocketIdentity() const {
  struct stat info {};
  if (http_ == nullptr || httpGetFd(http_) < 0 || fstat(httpGetFd(http_), &info) != 0) return 0;
  return info.st_ino;
}

int ErrnoOfStatus(ipp_status_t status) {
  switch (status) {
    case IPP_STATUS_ERROR_NOT_FOUND:
    case IPP_STATUS_ERROR_GONE:
      return ENOENT;
    case IPP_STATUS_ERROR_FORBIDDEN:
    case IPP_STATUS_ERROR_NOT_AUTHENTICATED:
    case IPP_STATUS_ERROR_NOT_AUTHORIZED:
      return EACCES;
    case IPP_STATUS_ERROR_SERVICE_UNAVAILABLE:
      return EHOSTDOWN;
    default:
      return EIO;
  }
}

std::string PrinterUri(const std::string& queue) {
  char uri[HTTP_MAX_URI];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/printers/%s",
                   queue.c_str());
  return uri;
}

}  // namespace spooler::cups
