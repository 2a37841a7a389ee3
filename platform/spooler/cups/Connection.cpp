#include "platform/spooler/cups/Connection.h"

#include <cups/cups.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace spooler::cups {

namespace {
// Long enough for a busy scheduler, short enough that a hung one does not freeze a watcher.
constexpr int kConnectTimeoutMs = 10000;
constexpr double kRequestTimeoutSeconds = 30.0;

// ippReadIO's source: an answer already read whole.
struct Cursor {
  const std::string& bytes;
  size_t at = 0;
};

ssize_t ReadFromMemory(void* context, ipp_uchar_t* buffer, size_t wanted) {
  auto& cursor = *static_cast<Cursor*>(context);
  size_t count = std::min(wanted, cursor.bytes.size() - cursor.at);
  std::memcpy(buffer, cursor.bytes.data() + cursor.at, count);
  cursor.at += count;
  return static_cast<ssize_t>(count);
}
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
  reply.response = Exchange(request.get());
  // Without an answer the scheduler is as good as unreachable.
  reply.status = reply.response ? ippGetStatusCode(reply.response.get()) : IPP_STATUS_ERROR_SERVICE_UNAVAILABLE;
  if (SocketIdentity() != socket_) {
    replaced_ = true;
    socket_ = SocketIdentity();
  }
  error_ = reply.ok() ? 0 : (reply.response ? ErrnoOfStatus(reply.status) : EHOSTDOWN);
  return reply;
}

// libcups sends the request (reconnecting and authenticating as it needs), but it would
// read the answer attribute by attribute, two system calls each: the answer is read here in
// large pieces and decoded from memory.
IppPtr Connection::Exchange(ipp_t* request) {
  http_status_t status = cupsSendRequest(http_, request, "/", ippLength(request));
  while (status == HTTP_STATUS_CONTINUE) status = httpUpdate(http_);
  if (status != HTTP_STATUS_OK) {
    httpFlush(http_);
    return nullptr;
  }
  std::string bytes;
  char piece[32768];
  for (ssize_t count; (count = httpRead2(http_, piece, sizeof piece)) > 0;) {
    bytes.append(piece, static_cast<size_t>(count));
  }
  IppPtr response(ippNew());
  Cursor cursor{bytes};
  if (ippReadIO(&cursor, ReadFromMemory, 1, nullptr, response.get()) != IPP_STATE_DATA) return nullptr;
  return response;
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
