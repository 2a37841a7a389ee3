// Queue names as CUPS writes them into its URIs, against a private scheduler.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "shared/dmRegistry.h"
#include "tests/cups/MonitorOnScheduler.h"

using testing::UnorderedElementsAre;

namespace {

// The printer field of each data line.
std::vector<std::string> Printers(const std::vector<std::string>& lines) {
  std::vector<std::string> printers;
  for (const std::string& line : lines) {
    const size_t first = line.find(',');
    const size_t second = line.find(',', first + 1);
    const size_t third = line.find(',', second + 1);
    printers.push_back(line.substr(second + 1, third - second - 1));
  }
  return printers;
}

}  // namespace

// CUPS percent-encodes such names in a job's printer URI; the jobs still belong to their queue.
TEST(NamingCupsTest, RecordsTheJobsOfQueuesWithJapaneseNamesAndPercentSigns) {
  MonitorOnScheduler monitor({"事務所の複合機", "50%off"});
  ASSERT_TRUE(monitor.started());
  ASSERT_EQ(monitor.form->printerCount, 2);
  const std::string page = monitor.root / "one.txt";
  ASSERT_TRUE(CupsDaemon::WriteText(page, "one page of text\n"));
  ASSERT_GT(monitor.daemon.Print("事務所の複合機", page), 0);
  ASSERT_GT(monitor.daemon.Print("50%off", page), 0);
  EXPECT_TRUE(MonitorOnScheduler::WaitUntil([&] { return MonitorOnScheduler::Lines(monitor.DataPath()).size() >= 2; }));
  EXPECT_THAT(Printers(MonitorOnScheduler::Lines(monitor.DataPath())), UnorderedElementsAre("事務所の複合機", "50%off"));
}

namespace {

// A TCP port that nothing listens on at the moment.
int FreePort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  socklen_t length = sizeof address;
  int port = 0;
  if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(s);
  return port;
}

// The cables of OtherComputer below are named so; another test process may make and remove
// one at any moment.
constexpr const char* kCablePrefix = "vt";

// The addresses of this computer's interfaces that a peer could come from, as lp -h takes
// them: loopback and link-local ones left out, and the cables of other tests.
std::vector<std::string> InterfaceHosts() {
  std::vector<std::string> hosts;
  ifaddrs* interfaces = nullptr;
  if (getifaddrs(&interfaces) != 0) return hosts;
  for (const ifaddrs* i = interfaces; i != nullptr; i = i->ifa_next) {
    if (i->ifa_addr == nullptr || (i->ifa_flags & IFF_LOOPBACK) != 0 || (i->ifa_flags & IFF_UP) == 0) continue;
    if (std::string(i->ifa_name).starts_with(kCablePrefix)) continue;
    char text[INET6_ADDRSTRLEN] = {};
    if (i->ifa_addr->sa_family == AF_INET) {
      inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof text);
      hosts.push_back(text);
    } else if (i->ifa_addr->sa_family == AF_INET6) {
      const in6_addr& v6 = reinterpret_cast<const sockaddr_in6*>(i->ifa_addr)->sin6_addr;
      if (IN6_IS_ADDR_LINKLOCAL(&v6)) continue;
      inet_ntop(AF_INET6, &v6, text, sizeof text);
      hosts.push_back("[" + std::string(text) + "]");
    }
  }
  freeifaddrs(interfaces);
  return hosts;
}

std::string Field(const std::string& line, int index) {
  size_t begin = 0;
  for (int i = 0; i < index; ++i) begin = line.find(',', begin) + 1;
  return line.substr(begin, line.find(',', begin) - begin);
}

}  // namespace

// A job of this computer that reached the scheduler through one of the computer's network
// addresses is still this computer's: CUPS names its origin by that address.
TEST(NamingCupsTest, RecordsJobsSentThroughThisComputersAddressesAsItsOwn) {
  const std::vector<std::string> hosts = InterfaceHosts();
  if (hosts.empty()) GTEST_SKIP() << "this computer has no network address but loopback";
  const int port = FreePort();
  ASSERT_GT(port, 0);
  setenv("PRIVATE_CUPS_PORT", std::to_string(port).c_str(), 1);
  MonitorOnScheduler monitor({"alpha"});
  unsetenv("PRIVATE_CUPS_PORT");
  ASSERT_TRUE(monitor.started());
  const std::string page = monitor.root / "one.txt";
  ASSERT_TRUE(CupsDaemon::WriteText(page, "one page of text\n"));
  for (const std::string& host : hosts) {
    const std::string command = "lp -h '" + host + ":" + std::to_string(port) + "' -d alpha '" + page + "' >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  EXPECT_TRUE(MonitorOnScheduler::WaitUntil(
      [&] { return MonitorOnScheduler::Lines(monitor.DataPath()).size() >= hosts.size(); }));
  const std::vector<std::string> lines = MonitorOnScheduler::Lines(monitor.DataPath());
  ASSERT_EQ(lines.size(), hosts.size()) << testing::PrintToString(hosts);
  for (const std::string& line : lines) {
    EXPECT_EQ(Field(line, 3), "\\\\" + monitor.form->computerName) << line;
    EXPECT_EQ(Field(line, 4), monitor.form->userName) << line;
  }
  // The total grows just after each line is written.
  const auto counted = [&] {
    return monitor.form->registry->ReadInteger(platform::HKEY_CURRENT_USER, kUserKey, "PagesPrinted");
  };
  MonitorOnScheduler::WaitUntil([&] { return counted() >= static_cast<int32_t>(hosts.size()); }, std::chrono::seconds(5));
  EXPECT_EQ(counted(), static_cast<int32_t>(hosts.size())) << "each counts in this computer's totals";
}

namespace {

// Another computer on a network of its own: a network namespace joined to this one by a
// virtual cable, this side 10.231.N.1, the other 10.231.N.2. Needs root; ok() is false
// without.
class OtherComputer {
 public:
  OtherComputer() {
    const int n = getpid() % 250;
    name_ = "vantorel" + std::to_string(getpid());
    here_ = kCablePrefix + std::to_string(getpid()) + "a";
    const std::string there = kCablePrefix + std::to_string(getpid()) + "b";
    address_ = "10.231." + std::to_string(n) + ".2";
    const std::string ours = "10.231." + std::to_string(n) + ".1/24";
    ok_ = Run("ip netns add " + name_) && Run("ip link add " + here_ + " type veth peer name " + there) &&
          Run("ip link set " + there + " netns " + name_) && Run("ip addr add " + ours + " dev " + here_) &&
          Run("ip link set " + here_ + " up") && Run(In("ip addr add " + address_ + "/24 dev " + there)) &&
          Run(In("ip link set " + there + " up")) && Run(In("ip link set lo up"));
  }
  ~OtherComputer() {
    Run("ip link del " + here_);
    Run("ip netns del " + name_);
  }
  OtherComputer(const OtherComputer&) = delete;
  OtherComputer& operator=(const OtherComputer&) = delete;

  bool ok() const { return ok_; }
  const std::string& netns() const { return name_; }
  const std::string& address() const { return address_; }

 private:
  static bool Run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }
  std::string In(const std::string& command) const { return "ip netns exec " + name_ + " " + command; }

  std::string name_, here_, address_;
  bool ok_ = false;
};

}  // namespace

// With CUPS_SERVER naming a scheduler on another computer, its queues are that computer's
// printers: this computer's jobs on them are recorded, that computer's own are not.
TEST(NamingCupsTest, TreatsTheQueuesOfAnotherComputersSchedulerAsThatComputersPrinters) {
  if (geteuid() != 0) GTEST_SKIP() << "a network namespace needs root";
  OtherComputer other;
  if (!other.ok()) GTEST_SKIP() << "no network namespace could be made here";
  setenv("PRIVATE_CUPS_NETNS", other.netns().c_str(), 1);
  setenv("PRIVATE_CUPS_PORT", "631", 1);
  CupsDaemon daemon({"alpha"});
  unsetenv("PRIVATE_CUPS_NETNS");
  unsetenv("PRIVATE_CUPS_PORT");
  ASSERT_TRUE(daemon.started());
  TempRoot root;
  MessageBoxRecorder boxes;
  spooler::cups::Endpoint there = daemon.endpoint();
  there.server = other.address();
  there.port = 631;
  auto previous = spooler::InstallSpooler(std::make_unique<spooler::cups::CupsSpooler>(there));
  TfrmMain monitor;
  frmMain = &monitor;
  monitor.FormCreate();
  // Closed on every way out of the test, so that no watcher outlives its form.
  struct Closing {
    TfrmMain& form;
    std::unique_ptr<spooler::Spooler> previous;
    ~Closing() {
      form.FormClose();
      frmMain = nullptr;
      spooler::InstallSpooler(std::move(previous));
    }
  } closing{monitor, std::move(previous)};
  TfrmMain* form = &monitor;
  ASSERT_EQ(form->printerCount, 1);
  EXPECT_EQ(form->printerNames[0], "\\\\" + other.address() + "\\alpha");
  EXPECT_EQ(form->serverNames[0], "\\\\" + other.address());

  const std::string page = root / "one.txt";
  ASSERT_TRUE(CupsDaemon::WriteText(page, "one page of text\n"));
  // The other computer's own job, through its local socket: its origin is its localhost.
  const int theirs = daemon.Print("alpha", page);
  ASSERT_TRUE(daemon.WaitForJobState(theirs, CupsDaemon::kAnyFinished));
  const std::string ours = "lp -h " + other.address() + ":631 -d alpha '" + page + "' >/dev/null";
  ASSERT_EQ(std::system(ours.c_str()), 0);
  const std::string dataPath = form->dataFileDirectory + "/PrintData_" + form->userName + ".dat";
  EXPECT_TRUE(MonitorOnScheduler::WaitUntil([&] { return !MonitorOnScheduler::Lines(dataPath).empty(); }));
  // The other computer's job came first: had it counted, its line would be there by now.
  const std::vector<std::string> lines = MonitorOnScheduler::Lines(dataPath);
  ASSERT_EQ(lines.size(), 1u) << testing::PrintToString(lines);
  // As jobs of another computer's printer are recorded: the queue's own name (the tally puts
  // the server's name in front).
  EXPECT_EQ(Field(lines[0], 2), "alpha");
  EXPECT_EQ(Field(lines[0], 3), "\\\\" + form->computerName);
}
