#include "platform/spooler/cups/Requests.h"

#include <cups/cups.h>

#include <array>
#include <cstring>
#include <set>
#include <vector>

namespace spooler::cups {

namespace {

void AddUri(ipp_t* request, const char* name, const std::string& uri) {
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, name, nullptr, uri.c_str());
}

template <size_t N>
void AddRequested(ipp_t* request, const std::array<const char*, N>& names) {
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", N, nullptr,
                names.data());
}

std::string Text(ipp_attribute_t* attribute) {
  const char* text = ippGetString(attribute, 0, nullptr);
  return text ? text : "";
}

// One record per group of the given tag (groups are separated by a change of tag or by a
// separator): each starts empty, fill(record, attribute, name) takes in its attributes, and
// it is kept when keep(record).
template <class Record, class Fill, class Keep>
std::vector<Record> Collect(ipp_t* response, ipp_tag_t tag, Fill fill, Keep keep) {
  std::vector<Record> records;
  Record current{};
  bool inGroup = false;
  auto close = [&] {
    if (inGroup && keep(current)) records.push_back(current);
    current = Record{};
    inGroup = false;
  };
  for (ipp_attribute_t* a = ippFirstAttribute(response); a; a = ippNextAttribute(response)) {
    if (ippGetName(a) == nullptr || ippGetGroupTag(a) != tag) {
      close();
      continue;
    }
    inGroup = true;
    fill(current, a, ippGetName(a));
  }
  close();
  return records;
}

bool Is(const char* name, const char* wanted) { return std::strcmp(name, wanted) == 0; }

// What a job's record needs, asked of Get-Job-Attributes and Get-Jobs alike, so that a
// listing brings every job whole and no job needs a request of its own.
constexpr std::array kJobAttributes{"job-id",
                                    "job-printer-uri",
                                    "job-state",
                                    "job-originating-user-name",
                                    "job-originating-host-name",
                                    "copies",
                                    "job-impressions",
                                    "job-impressions-completed",
                                    "time-at-completed"};

void FillJob(JobFacts& job, ipp_attribute_t* a, const char* name) {
  if (Is(name, "job-id")) job.id = ippGetInteger(a, 0);
  if (Is(name, "job-printer-uri")) job.printer = QueueOfUri(Text(a));
  if (Is(name, "job-state")) job.state = ippGetInteger(a, 0);
  if (Is(name, "job-originating-user-name")) job.user = Text(a);
  if (Is(name, "job-originating-host-name")) job.host = Text(a);
  if (Is(name, "copies")) job.copies = ippGetInteger(a, 0);
  if (Is(name, "job-impressions")) job.impressions = ippGetInteger(a, 0);
  if (Is(name, "job-impressions-completed")) job.impressionsCompleted = ippGetInteger(a, 0);
  // A job that has not ended has no value here (ippGetInteger gives 0 for it).
  if (Is(name, "time-at-completed")) job.completedAt = ippGetInteger(a, 0);
}

// One Get-Jobs request: the jobs of the kind from the position on (1 the first), at most
// limit of them (0: every one).
bool GetJobs(Connection& connection, const char* which, int first, int limit, std::vector<JobFacts>& jobs) {
  IppPtr request = connection.NewRequest(IPP_OP_GET_JOBS);
  AddUri(request.get(), "printer-uri", kServerUri);
  ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, which);
  ippAddInteger(request.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "first-index", first);
  if (limit > 0) ippAddInteger(request.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "limit", limit);
  AddRequested(request.get(), kJobAttributes);
  Reply reply = connection.Send(std::move(request));
  if (!reply.ok()) return false;
  jobs = Collect<JobFacts>(reply.response.get(), IPP_TAG_JOB, FillJob, [](const JobFacts& job) { return job.id > 0; });
  return true;
}

// The scheduler answers at most this many jobs of its history a request.
constexpr int kEndedJobsPerPage = 500;

// The scheduler's history, latest end first, page by page while morePages(the last page)
// asks for the next one. A job that ends while paging pushes the rest one place on, so a
// job may come twice but is never skipped: each is listed once.
template <class MorePages>
bool ListHistory(Connection& connection, int perPage, MorePages morePages, std::vector<JobFacts>& jobs) {
  jobs.clear();
  std::set<int> listed;
  for (int first = 1;; first += perPage) {
    std::vector<JobFacts> page;
    if (!GetJobs(connection, "completed", first, perPage, page)) return false;
    for (const JobFacts& job : page) {
      if (listed.insert(job.id).second) jobs.push_back(job);
    }
    if (page.size() < static_cast<size_t>(perPage) || !morePages(page)) return true;
  }
}

}  // namespace

std::string QueueOfUri(const std::string& uri) {
  // CUPS percent-encodes the queue name in its URIs (a Japanese name, a '%').
  char scheme[HTTP_MAX_URI], user[HTTP_MAX_URI], host[HTTP_MAX_URI], resource[HTTP_MAX_URI];
  int port = 0;
  std::string path = uri;
  if (httpSeparateURI(HTTP_URI_CODING_ALL, uri.c_str(), scheme, sizeof scheme, user, sizeof user, host,
                      sizeof host, &port, resource, sizeof resource) >= HTTP_URI_STATUS_OK) {
    path = resource;
  }
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool ListQueues(Connection& connection, std::vector<QueueInfo>& queues) {
  IppPtr request = connection.NewRequest(IPP_OP_CUPS_GET_PRINTERS);
  AddRequested(request.get(), std::array{"printer-name", "device-uri", "printer-type"});
  Reply reply = connection.Send(std::move(request));
  if (!reply.ok()) return false;
  queues = Collect<QueueInfo>(
      reply.response.get(), IPP_TAG_PRINTER,
      [](QueueInfo& queue, ipp_attribute_t* a, const char* name) {
        if (Is(name, "printer-name")) queue.name = Text(a);
        if (Is(name, "device-uri")) queue.deviceUri = Text(a);
        if (Is(name, "printer-type")) queue.type = ippGetInteger(a, 0);
      },
      [](const QueueInfo& queue) { return !queue.name.empty(); });
  return true;
}

bool QueueExists(Connection& connection, const std::string& queue) {
  IppPtr request = connection.NewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  AddUri(request.get(), "printer-uri", PrinterUri(queue));
  AddRequested(request.get(), std::array{"printer-name"});
  return connection.Send(std::move(request)).ok();
}

ReadResult ReadJob(Connection& connection, int jobId, JobFacts& facts) {
  IppPtr request = connection.NewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
  AddUri(request.get(), "printer-uri", kServerUri);
  ippAddInteger(request.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", jobId);
  AddRequested(request.get(), kJobAttributes);
  Reply reply = connection.Send(std::move(request));
  if (reply.status == IPP_STATUS_ERROR_NOT_FOUND) return ReadResult::NotFound;
  if (!reply.ok()) return ReadResult::Failed;
  auto read = Collect<JobFacts>(reply.response.get(), IPP_TAG_JOB, FillJob, [](const JobFacts&) { return true; });
  facts = read.empty() ? JobFacts{} : read.front();
  facts.id = jobId;
  return ReadResult::Read;
}

// In one answer: paged by position, the listing would skip the jobs pushed back across a
// page boundary by jobs that end meanwhile. The scheduler limits only its history's answers.
bool ListQueuedJobs(Connection& connection, std::vector<JobFacts>& jobs) {
  return GetJobs(connection, "not-completed", 1, 0, jobs);
}

// The scheduler lists its history by the time of each job's end, the latest first (ties
// by job id); it ignores first-job-id, so a listing is bounded by the times alone.
bool LatestEnd(Connection& connection, time_t& when) {
  std::vector<JobFacts> latest;
  if (!ListHistory(connection, 1, [](const std::vector<JobFacts>&) { return false; }, latest)) return false;
  when = latest.empty() ? 0 : latest.front().completedAt;
  return true;
}

bool ListEndedJobs(Connection& connection, time_t since, std::vector<JobFacts>& jobs) {
  auto reachesBack = [since](const std::vector<JobFacts>& page) { return page.back().completedAt >= since; };
  if (!ListHistory(connection, kEndedJobsPerPage, reachesBack, jobs)) return false;
  std::erase_if(jobs, [since](const JobFacts& job) { return job.completedAt < since; });
  return true;
}

std::optional<int> Subscribe(Connection& connection, int leaseSeconds) {
  IppPtr request = connection.NewRequest(IPP_OP_CREATE_PRINTER_SUBSCRIPTIONS);
  AddUri(request.get(), "printer-uri", kServerUri);
  ippAddString(request.get(), IPP_TAG_SUBSCRIPTION, IPP_TAG_KEYWORD, "notify-pull-method", nullptr,
               "ippget");
  // A job's start and end are all that its record needs: two events a job keep the
  // scheduler's event limit per subscription from being reached between two polls.
  // Cancelled and aborted jobs end with job-completed too.
  static const std::array events{"job-created",    "job-completed",    "printer-deleted",
                                 "server-started", "server-restarted", "server-stopped"};
  ippAddStrings(request.get(), IPP_TAG_SUBSCRIPTION, IPP_TAG_KEYWORD, "notify-events", events.size(),
                nullptr, events.data());
  ippAddInteger(request.get(), IPP_TAG_SUBSCRIPTION, IPP_TAG_INTEGER, "notify-lease-duration",
                leaseSeconds);
  Reply reply = connection.Send(std::move(request));
  if (!reply.ok()) return std::nullopt;
  ipp_attribute_t* id =
      ippFindAttribute(reply.response.get(), "notify-subscription-id", IPP_TAG_INTEGER);
  if (id == nullptr) return std::nullopt;
  return ippGetInteger(id, 0);
}

bool RenewSubscription(Connection& connection, int subscriptionId, int leaseSeconds) {
  IppPtr request = connection.NewRequest(IPP_OP_RENEW_SUBSCRIPTION);
  AddUri(request.get(), "printer-uri", kServerUri);
  ippAddInteger(request.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-subscription-id",
                subscriptionId);
  ippAddInteger(request.get(), IPP_TAG_SUBSCRIPTION, IPP_TAG_INTEGER, "notify-lease-duration",
                leaseSeconds);
  return connection.Send(std::move(request)).ok();
}

void CancelSubscription(Connection& connection, int subscriptionId) {
  IppPtr request = connection.NewRequest(IPP_OP_CANCEL_SUBSCRIPTION);
  AddUri(request.get(), "printer-uri", kServerUri);
  ippAddInteger(request.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-subscription-id",
                subscriptionId);
  connection.Send(std::move(request));
}

FetchResult FetchEvents(Connection& connection, int subscriptionId, int fromSequence,
                        std::vector<Event>& events, time_t& schedulerTime) {
  IppPtr request = connection.NewRequest(IPP_OP_GET_NOTIFICATIONS);
  AddUri(request.get(), "printer-uri", kServerUri);
  ippAddInteger(request.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-subscription-ids",
                subscriptionId);
  ippAddInteger(request.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-sequence-numbers",
                fromSequence);
  Reply reply = connection.Send(std::move(request));
  if (reply.status == IPP_STATUS_ERROR_NOT_FOUND) return FetchResult::SubscriptionGone;
  if (!reply.ok()) return FetchResult::Failed;
  // The operation group's printer-up-time, the first one: each event has its own.
  ipp_attribute_t* now = ippFindAttribute(reply.response.get(), "printer-up-time", IPP_TAG_INTEGER);
  schedulerTime = now ? ippGetInteger(now, 0) : 0;
  events = Collect<Event>(
      reply.response.get(), IPP_TAG_EVENT_NOTIFICATION,
      [](Event& event, ipp_attribute_t* a, const char* name) {
        if (Is(name, "notify-sequence-number")) event.sequence = ippGetInteger(a, 0);
        if (Is(name, "notify-subscribed-event")) event.kind = Text(a);
        if (Is(name, "notify-job-id")) event.jobId = ippGetInteger(a, 0);
        if (Is(name, "job-state")) event.jobState = ippGetInteger(a, 0);
        if (Is(name, "printer-name")) event.printer = Text(a);
        if (Is(name, "job-impressions-completed")) event.impressionsCompleted = ippGetInteger(a, 0);
      },
      [](const Event& event) { return event.sequence > 0; });
  return FetchResult::Fetched;
}

}  // namespace spooler::cups
