#pragma once
#include <cups/ipp.h>
#include <sys/types.h>

#include <memory>

#include "platform/spooler/cups/Endpoint.h"

namespace spooler::cups {

struct IppDeleter {
  void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
using IppPtr = std::unique_ptr<ipp_t, IppDeleter>;

// The answer to one request: the response (null when none came) and its status.
struct Reply {
  IppPtr response;
  ipp_status_t status = IPP_STATUS_ERROR_INTERNAL;
  bool ok() const { return response && status <= IPP_STATUS_OK_EVENTS_COMPLETE; }
};

// One connection to the scheduler, used by one thread at a time. libcups reconnects on its
// own when the scheduler has dropped the connection; Replaced() tells that it happened,
// since a dropped connection can mean that the scheduler restarted.
class Connection {
 public:
  explicit Connection(Endpoint endpoint);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Connects; false (and the reason as an errno code in error()) when the scheduler cannot
  // be reached.
  bool Open();
  bool IsOpen() const { return http_ != nullptr; }
  void Close();

  // A new request of the operation, with the attributes every request carries.
  IppPtr NewRequest(ipp_op_t operation) const;
  // Sends the request and waits for the answer, read off the socket in a few large reads.
  // On failure error() gives the errno code.
  Reply Send(IppPtr request);

  // The socket was replaced by libcups since Open (or since the last call of this).
  bool Replaced();
  int error() const { return error_; }
  const Endpoint& endpoint() const { return endpoint_; }

 private:
  ino_t SocketIdentity() const;
  IppPtr Exchange(ipp_t* request);

  Endpoint endpoint_;
  http_t* http_ = nullptr;
  ino_t socket_ = 0;
  bool replaced_ = false;
  int error_ = 0;
};

// The errno code that stands for an IPP status (for a request that failed).
int ErrnoOfStatus(ipp_status_t status);

// "ipp://localhost/printers/NAME", and the server-wide "ipp://localhost/".
std::string PrinterUri(const std::string& queue);
inline constexpr const char* kServerUri = "ipp://localhost/";

}  // namespace spooler::cups
