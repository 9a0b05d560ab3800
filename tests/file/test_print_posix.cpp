// POSIX only: PrintRaw against a CUPS scheduler of the test's own. Each test
// starts cupsd (from Debian's cups-daemon) with its configuration, spool,
// logs and listening socket in a sandbox folder, so nothing of the machine's
// CUPS is used or changed, and stops it at the end. Without cupsd or libcups
// the tests are skipped.
//
// The raw queue's device is the backend helper of these tests, which writes
// each job it is given to a file in the sandbox. A file: device cannot stand
// in for it: the scheduler writes into such a file only through the job's
// filters, and a raw job of one document has none, so it "completes" with
// nothing written.
#include "file/os_cosfile.h"

#include "support/osenv.h"
#include "support/osprocess.h"
#include "support/ossandbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kCupsd[] = "/usr/sbin/cupsd";
// The scheduler starts every backend through this program of its own.
constexpr char kCupsDaemonDir[] = "/usr/lib/cups/daemon";
constexpr char kPrinter[] = "zorcapture";
constexpr char kRefusing[] = "zorrefusing";

// Generous bounds: the machine may be busy; none is reached when all is well.
constexpr auto kStartWait = 30s;
constexpr auto kJobWait = 60s;
constexpr auto kStopWait = 10s;

std::string ReadFile(const fs::path& a_path) {
  std::ifstream ifs(a_path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(ifs), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& a_path, const std::string& a_sz) { std::ofstream(a_path, std::ios::binary) << a_sz; }

// True once the process has ended; it is left for the owner to collect.
bool Ended(pid_t a_pid) {
  siginfo_t siginfo{};
  return waitid(P_PID, static_cast<id_t>(a_pid), &siginfo, WEXITED | WNOHANG | WNOWAIT) == 0 && siginfo.si_pid == a_pid;
}

bool Connects(const std::string& a_szSocket) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  a_szSocket.copy(addr.sun_path, a_szSocket.size());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool bConnected = connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0;
  close(fd);
  return bConnected;
}

// A private scheduler with two raw queues: kPrinter, whose jobs arrive as
// files job-<id> in Out(), and kRefusing, which accepts no jobs.
class CupsServer {
public:
  CupsServer() = default;
  CupsServer(const CupsServer&) = delete;
  CupsServer& operator=(const CupsServer&) = delete;
  ~CupsServer() { Stop(); }

  // Empty when the scheduler answers on its socket, otherwise what failed.
  std::string Start() {
    const fs::path& root = m_sandbox.Path();
    if (Socket().size() >= sizeof(sockaddr_un::sun_path)) return "the sandbox's path is too long for a socket";
    for (const char* szDir : {"spool/tmp", "cache", "state", "log", "out", "bin/backend"})
      fs::create_directories(root / szDir);
    fs::create_directory_symlink(kCupsDaemonDir, root / "bin/daemon");
    // The scheduler runs a backend that only its owner may execute as root
    // (as the user running the test otherwise), and refuses one that others
    // could change.
    const fs::path backend = root / "bin/backend" / kPrinter;
    fs::copy_file(OS_TEST_HELPER_CUPSBACKEND_POSIX, backend);
    fs::permissions(backend, fs::perms::owner_all);

    // Every file the scheduler reads or writes, but its programs and data,
    // lies in the sandbox.
    const std::string szRoot = root.string();
    std::string szFiles = "SystemGroup root\n";
    for (const auto& [szKey, szPath] : {std::pair{"ServerRoot", ""},
                                        {"ServerBin", "/bin"},
                                        {"RequestRoot", "/spool"},
                                        {"TempDir", "/spool/tmp"},
                                        {"CacheDir", "/cache"},
                                        {"StateDir", "/state"},
                                        {"ErrorLog", "/log/error_log"},
                                        {"AccessLog", "/log/access_log"},
                                        {"PageLog", "/log/page_log"},
                                        {"Printcap", "/printcap"}})
      szFiles += std::string(szKey) + " " + szRoot + szPath + "\n";
    WriteFile(root / "cups-files.conf", szFiles);
    // Only the socket in the sandbox: no network port, no sharing, no
    // announcements, and every request allowed.
    WriteFile(root / "cupsd.conf", "LogLevel info\nListen " + Socket() +
                                       "\nBrowsing No\nBrowseLocalProtocols none\nWebInterface No\n"
                                       "DefaultAuthType None\n<Location />\n  Order allow,deny\n  Allow all\n"
                                       "</Location>\n<Policy default>\n  <Limit All>\n    Order deny,allow\n"
                                       "  </Limit>\n</Policy>\n");
    // Queues without a driver are raw: the job's bytes go to the device as
    // they came.
    const std::string szDevice = std::string("DeviceURI ") + kPrinter + ":" + szRoot + "/out\n";
    WriteFile(root / "printers.conf", std::string("<Printer ") + kPrinter + ">\n" + szDevice +
                                          "State Idle\nAccepting Yes\nErrorPolicy abort-job\n</Printer>\n"
                                          "<Printer " +
                                          kRefusing + ">\n" + szDevice + "State Idle\nAccepting No\n</Printer>\n");

    // The machine's message bus (colour management, notifications) is out of
    // its reach too.
    const ostest::ScopedEnv scopedenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + szRoot + "/no-bus").c_str());
    if (!m_process.Start(kCupsd, {"-f", "-c", szRoot + "/cupsd.conf", "-s", szRoot + "/cups-files.conf"}, {},
                         szRoot + "/log/cupsd_stderr"))
      return "cupsd did not start";
    m_bRunning = true;
    for (const auto start = std::chrono::steady_clock::now(); !Connects(Socket());) {
      if (Ended(m_process.Pid())) return "cupsd ended at start-up";
      if (std::chrono::steady_clock::now() - start > kStartWait) return "cupsd does not answer on its socket";
      std::this_thread::sleep_for(20ms);
    }
    return {};
  }

  void Stop() {
    if (!m_bRunning) return;
    m_bRunning = false;
    kill(m_process.Pid(), SIGTERM);
    const auto start = std::chrono::steady_clock::now();
    while (!Ended(m_process.Pid()) && std::chrono::steady_clock::now() - start < kStopWait)
      std::this_thread::sleep_for(20ms);
    if (!Ended(m_process.Pid())) kill(m_process.Pid(), SIGKILL);
    m_process.Wait();
  }

  std::string Socket() const { return (m_sandbox.Path() / "cupsd.sock").string(); }
  fs::path Out() const { return m_sandbox.Path() / "out"; }

  // The scheduler's own account, for the message of a failed check.
  std::string Log() const {
    return "cupsd's log:\n" + ReadFile(m_sandbox.Path() / "log/error_log") +
           ReadFile(m_sandbox.Path() / "log/cupsd_stderr");
  }

  // The jobs delivered (files job-<id>) in the order of their ids, waiting
  // until there are a_sizetJobs of them.
  std::vector<std::string> Jobs(size_t a_sizetJobs) const {
    std::vector<std::pair<long, fs::path>> vJobs;
    for (const auto start = std::chrono::steady_clock::now();;) {
      vJobs.clear();
      for (const auto& entry : fs::directory_iterator(Out())) {
        const std::string szName = entry.path().filename().string();
        if (szName.rfind("job-", 0) == 0 && szName.find('.') == std::string::npos)
          vJobs.emplace_back(std::strtol(szName.c_str() + 4, nullptr, 10), entry.path());
      }
      if (vJobs.size() >= a_sizetJobs || std::chrono::steady_clock::now() - start > kJobWait) break;
      std::this_thread::sleep_for(20ms);
    }
    std::sort(vJobs.begin(), vJobs.end());
    std::vector<std::string> vsz;
    for (const auto& job : vJobs) vsz.push_back(ReadFile(job.second));
    return vsz;
  }

private:
  ostest::Sandbox m_sandbox{"cups"};
  ostest::Process m_process;
  bool m_bRunning = false;
};

class PrintRawCups : public ::testing::Test {
protected:
  void SetUp() override {
    if (access(kCupsd, X_OK) != 0 || access((std::string(kCupsDaemonDir) + "/cups-exec").c_str(), X_OK) != 0)
      GTEST_SKIP() << "cupsd is not installed (Debian's cups-daemon): PrintRaw is not tried against a CUPS server";
    // Loaded the way PrintRaw loads it, which keeps it.
    void* hinstance = dlopen("libcups.so.2", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!hinstance) GTEST_SKIP() << "libcups.so.2 is not installed (Debian's libcups2): PrintRaw has no CUPS to use";
    dlclose(hinstance);
    const std::string szWhy = m_server.Start();
    ASSERT_EQ(szWhy, "") << m_server.Log();
  }

  // Runs a_fn on a thread of its own with the client pointed at the private
  // scheduler: libcups keeps the server it first used for each thread, and
  // another test may have printed from this one already.
  template <class Fn>
  void OnCupsThread(Fn a_fn) {
    const ostest::ScopedEnv scopedenv("CUPS_SERVER", m_server.Socket().c_str());
    std::thread(a_fn).join();
  }

  CupsServer m_server;
};

// Two jobs from one thread, one after the other on its connection,
// arrive whole and unchanged: every byte value, in runs of 256 that each
// start one value later than the one before, so that a lost, repeated or
// moved block shows; then a job of a single byte.
TEST_F(PrintRawCups, JobsArriveByteForByte) {
  std::string szBig(256 * 1024 + 13, '\0');
  for (size_t i = 0; i < szBig.size(); ++i) szBig[i] = static_cast<char>(i * 167 + (i >> 8));
  const std::string szSmall = "\f";
  EOSSTS eosstsBig = OS_STS_FAILURE;
  EOSSTS eosstsSmall = OS_STS_FAILURE;
  OnCupsThread([&] {
    COsFile osfile;
    eosstsBig = osfile.PrintRaw(kPrinter, szBig.data(), static_cast<uint32_t>(szBig.size()));
    eosstsSmall = osfile.PrintRaw(kPrinter, szSmall.data(), static_cast<uint32_t>(szSmall.size()));
  });
  ASSERT_EQ(eosstsBig, OS_STS_SUCCESS) << m_server.Log();
  ASSERT_EQ(eosstsSmall, OS_STS_SUCCESS) << m_server.Log();

  const std::vector<std::string> vszJobs = m_server.Jobs(2);
  ASSERT_EQ(vszJobs.size(), 2u) << m_server.Log();
  EXPECT_TRUE(vszJobs[0] == szBig) << "the first job arrived changed: " << vszJobs[0].size() << " bytes of "
                                   << szBig.size();
  EXPECT_EQ(vszJobs[1], szSmall);
}

// A printer the scheduler does not know, or one that takes no jobs, fails
// the call.
TEST_F(PrintRawCups, RefusedJobsFail) {
  const char ab[] = "refused\f";
  for (const char* szPrinter : {"zor-no-such-printer", kRefusing}) {
    SCOPED_TRACE(szPrinter);
    EOSSTS eossts = OS_STS_SUCCESS;
    OnCupsThread([&] { eossts = COsFile().PrintRaw(szPrinter, ab, sizeof(ab) - 1); });
    EXPECT_EQ(eossts, OS_STS_FAILURE) << m_server.Log();
  }
}

}  // namespace
