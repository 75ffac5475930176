#include "http.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "desktop/fake_program.h"
#include "task.h"
#include "temp_files.h"
#include "update/release_service.h"
#include "json.h"

namespace {

namespace fs = std::filesystem;
using zel::HttpOptions;
using zel::HttpReport;
using zel::http_detail::ParsedUrl;
using zel_test::ReleaseService;
using zel_test::TempDir;

// The processes named curl whose parent is this test (a zombie counts).
int CurlChildren() {
  int count = 0;
  for (const auto &entry : fs::directory_iterator("/proc")) {
    std::ifstream in(entry.path() / "stat");
    // The stat file begins with the process number, the name in brackets, the state and the
    // parent's number. A name with a blank would shift the fields, but it could not read as
    // "(curl)" either. Entries that are no process, or one that has just ended, fail to read and
    // are not counted.
    std::string pid, comm, state;
    long parent = 0;
    if (in >> pid >> comm >> state >> parent && comm == "(curl)" && parent == ::getpid()) ++count;
  }
  return count;
}

// A missing key reads as "", so a header that was not sent can be compared like one that was.
std::string Text(const zel::json::Value &v, const char *key) {
  const auto *m = v.Find(key);
  return m ? m->string : "";
}

TEST(ZelHttp, ParsesAddresses) {
  // Rows that must be refused give just the address and false; their other fields stay empty and
  // are not compared. In the accepted rows the scheme and host come out in lower case, the
  // fragment is dropped, an empty path becomes "/", and the origin names the port only when it is
  // not the scheme's own: http with 443 keeps it, https with 00443 does not.
  struct Case {
    std::string url;
    bool ok;
    std::string scheme, host;
    int port;
    std::string path, origin;
  } cases[] = {
      {"HTTPS://Example.ORG/a/b?q=1#frag", true, "https", "example.org", 443, "/a/b?q=1", "https://example.org"},
      {"https://host", true, "https", "host", 443, "/", "https://host"},
      {"https://host?x", true, "https", "host", 443, "/?x", "https://host"},
      {"https://host:", true, "https", "host", 443, "/", "https://host"},
      {"https://host:65535/", true, "https", "host", 65535, "/", "https://host:65535"},
      {"https://host:8443/", true, "https", "host", 8443, "/", "https://host:8443"},
      {"http://host:443/", true, "http", "host", 443, "/", "http://host:443"},
      {"https://[::1]:8443/x", true, "https", "::1", 8443, "/x", "https://[::1]:8443"},
      {"https://[::1]x/", false},
      {"https://[::1/", false},
      {"https://ho st/", false},
      {"https://host\\x/", false},
      {"https://h\xC3\xA9/", false},
      {"ftp://host/", false},
      {"https://user@host/", false},
      {"https:///x", false},
      {"https://host:0/", false},
      {"https://host:65536/", false},
      {"https://host:8a/", false},
      {"https://host:+443/", false},
      {"https://host:-443/", false},
      {"https://host:00443/", true, "https", "host", 443, "/", "https://host"},
      // The ends of each range of host characters, and the bytes just past them.
      {"https://AZ.az.09-x/", true, "https", "az.az.09-x", 443, "/", "https://az.az.09-x"},
      {"https://h@st/", false},
      {"https://h[st/", false},
      {"https://h`st/", false},
      {"https://h{st/", false},
      {"host/path", false},
  };
  for (const Case &c : cases) {
    ParsedUrl url;
    // ASSERT, because the parts of an address that was wrongly refused would mean nothing.
    ASSERT_EQ(zel::http_detail::ParseUrl(c.url, url), c.ok) << c.url;
    if (!c.ok) continue;
    EXPECT_EQ(url.scheme, c.scheme) << c.url;
    EXPECT_EQ(url.host, c.host) << c.url;
    EXPECT_EQ(url.port, c.port) << c.url;
    EXPECT_EQ(url.path, c.path) << c.url;
    EXPECT_EQ(url.Origin(), c.origin) << c.url;
  }
  HttpReport report;
  // One report serves all four statuses, with the retryable ones first, so StatusError must also
  // clear the flag that 503 and 429 have set.
  for (const auto &[status, retry] : std::vector<std::pair<int, bool>>{{503, true}, {429, true}, {404, false}, {403, false}}) {
    report.status = status;
    EXPECT_EQ(zel::http_detail::StatusError(report), "The server answered " + std::to_string(status) + ".");
    EXPECT_EQ(report.retryable, retry) << status;
  }
}

TEST(ZelHttp, FetchesThroughRealCurl) {
  ReleaseService service;
  std::vector<std::string> lines;
  HttpOptions options;
  options.purpose = "update package";
  options.user_agent = "Dravenholt-Zuduriraza-Updater/0.1.4";
  options.headers = {{"Accept", "application/octet-stream"}, {"X-Token", "first-origin-only"}};
  options.log = [&](const std::string &line) { lines.push_back(line); };
  HttpReport report;
  // Options hold just the address of the report, and each request fills it anew, so it has to be
  // read before the next call.
  options.report = &report;

  std::string body;
  // The null stands for the Task: this request reports no progress and cannot be cancelled.
  EXPECT_EQ(zel::HttpGet(service.Url("/latest"), body, nullptr, options), "");
  EXPECT_NE(body.find("\"tag_name\": \"v0.2.0\""), std::string::npos);

  // A redirect to another origin, by its host or by its port alone: the headers stay with the
  // first, the user agent goes everywhere. A redirect within the first origin keeps them.
  const struct {
    const char *path;
    const char *origin;  // the service's name of the second hop's server
    const char *host;
    std::size_t bytes;
    bool headers;  // the second hop carries the extra headers
  } redirects[] = {
      {"/pkg", "127.0.0.2", "127.0.0.2", 3000, false},
      {"/pkg/port", "127.0.0.1 second port", "127.0.0.1", 3000, false},
      {"/chain/1", "127.0.0.1", "127.0.0.1", 16, true},
  };
  for (const auto &r : redirects) {
    lines.clear();
    // The service's list of requests grows through the whole test, so the two hops of this fetch
    // are found by counting from here.
    const std::size_t before = service.Requests().size();
    EXPECT_EQ(zel::HttpGet(service.Url(r.path), body, nullptr, options), "") << r.path;
    EXPECT_EQ(body.size(), r.bytes) << r.path;
    EXPECT_EQ(report.redirects, 1) << r.path;
    EXPECT_EQ(report.host, r.host) << r.path;
    const auto requests = service.Requests();
    // Stops here when a hop is missing, because the lines below index both entries.
    ASSERT_EQ(requests.size(), before + 2) << r.path;
    EXPECT_EQ(Text(requests[before], "origin"), "127.0.0.1") << r.path;
    EXPECT_EQ(Text(requests[before + 1], "origin"), r.origin) << r.path;
    const auto *first = requests[before].Find("headers");
    const auto *second = requests[before + 1].Find("headers");
    EXPECT_EQ(Text(*first, "X-Token"), "first-origin-only") << r.path;
    // For another origin the expected text is "", which is what Text gives for a header that is
    // absent.
    EXPECT_EQ(Text(*second, "X-Token"), r.headers ? "first-origin-only" : "") << r.path;
    EXPECT_EQ(Text(*first, "User-Agent"), options.user_agent) << r.path;
    EXPECT_EQ(Text(*second, "User-Agent"), options.user_agent) << r.path;
    ASSERT_EQ(lines.size(), 2u) << r.path;
    // The time taken differs from run to run, so just the beginning of the line, up to
    // "elapsed_ms=", is compared.
    EXPECT_EQ(lines[0].rfind("http update package: redirect host=127.0.0.1 status=302 error=0 bytes=0/-1 redirects=1 elapsed_ms=", 0), 0u)
        << lines[0];
    EXPECT_EQ(lines[1].rfind(std::string("http update package: done host=") + r.host + " status=200 error=0 bytes=" +
                                 std::to_string(r.bytes) + "/-1 redirects=1 elapsed_ms=", 0),
              0u)
        << lines[1];
  }

  // Two redirects logged, then the end.
  lines.clear();
  EXPECT_EQ(zel::HttpGet(service.Url("/chain/2"), body, nullptr, options), "");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find(" redirects=1 "), std::string::npos);
  EXPECT_NE(lines[1].find(" redirects=2 "), std::string::npos);
  EXPECT_NE(lines[2].find(": done "), std::string::npos);
  EXPECT_EQ(body, "end of the chain");

  EXPECT_EQ(zel::HttpGet(service.Url("/rel/x"), body, nullptr, options), "");
  EXPECT_EQ(body.size(), 5u);

  // max_redirects is the number of redirects that may be followed: with 5, a chain of five
  // succeeds and the sixth is refused. A refused redirect is not counted, so the report says 5
  // there, and 0 when the very first is turned down.
  struct Refusal {
    std::string path;
    int max_redirects;
    std::string error;
    int redirects;
  } refusals[] = {
      {"/insecure", 5, "The server redirected to an insecure address.", 0},
      {"/chain/5", 5, "", 5},
      {"/chain/6", 5, "The server redirected too many times.", 5},
      {"/chain/1", 0, "The server redirected too many times.", 0},
  };
  for (const Refusal &r : refusals) {
    options.max_redirects = r.max_redirects;
    EXPECT_EQ(zel::HttpGet(service.Url(r.path), body, nullptr, options), r.error) << r.path;
    EXPECT_EQ(report.redirects, r.redirects) << r.path;
  }
  // Put back, since the last refusal left the limit at 0 and a later request needs its redirect.
  options.max_redirects = 5;

  // The limit itself is still allowed: 3000 bytes pass with 3000 and fail with 2999. On failure
  // the body is emptied, so no caller can take the first part for the whole. Setting 0 afterwards
  // lifts the limit for the requests below.
  options.max_bytes = 3000;
  EXPECT_EQ(zel::HttpGet(service.Url("/asset/3000"), body, nullptr, options), "");
  options.max_bytes = 2999;
  EXPECT_EQ(zel::HttpGet(service.Url("/asset/3000"), body, nullptr, options), "The server sent more data than expected.");
  EXPECT_TRUE(body.empty());
  options.max_bytes = 0;

  EXPECT_EQ(zel::HttpGet(service.Url("/status/503"), body, nullptr, options), "The server answered 503.");
  EXPECT_TRUE(report.retryable);
  EXPECT_EQ(zel::HttpGet(service.Url("/status/404"), body, nullptr, options), "The server answered 404.");
  EXPECT_FALSE(report.retryable);
  // Data had begun to arrive when the connection ended, which is worth another try, unlike the 404
  // above.
  EXPECT_EQ(zel::HttpGet(service.Url("/cut"), body, nullptr, options), "The download was interrupted.");
  EXPECT_TRUE(report.connection_lost && report.retryable);

  options.allow_url = [](const std::string &address) { return address.find("127.0.0.2") == std::string::npos; };
  EXPECT_EQ(zel::HttpGet(service.Url("/pkg"), body, nullptr, options), "The download address is not allowed.");
  options.allow_url = nullptr;

  // One second of silence is the limit; the ten seconds below are generous for slow machines and
  // merely tell a working timeout from a hang.
  options.stall_timeout_ms = 1000;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(zel::HttpGet(service.Url("/stall"), body, nullptr, options), "The server took too long to answer.");
  EXPECT_TRUE(report.timed_out && report.retryable);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(ZelHttp, CancelEndsTheTransferAndReapsCurl) {
  ReleaseService service;
  zel::Task task;
  std::string error, body;
  ASSERT_TRUE(task.Start("download", [&](zel::Task &t) {
    // Passing the Task lets the transfer see the cancel flag. The error is also stored outside the
    // job, because the test wants the text of HttpGet itself.
    error = zel::HttpGet(service.Url("/stall"), body, &t, HttpOptions{});
    return error;
  }));
  // Time for curl to start and connect, so that the cancel meets a transfer under way and not one
  // that has yet to begin.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  const auto cancelled_at = std::chrono::steady_clock::now();
  task.cancel.store(true);
  while (task.state.load() == zel::Task::State::Running) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Well under a second shows that the flag is polled during the wait and that the cancel does not
  // depend on the server sending something.
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled_at, std::chrono::milliseconds(1000));
  // The job returned an error text, yet with the flag set the task ends as Cancelled and not as
  // failed.
  EXPECT_EQ(task.Finish(nullptr), zel::Task::State::Cancelled);
  EXPECT_EQ(error, "Cancelled.");
  EXPECT_EQ(CurlChildren(), 0) << "a curl of ours is left, running or unreaped";
}

TEST(ZelHttp, DownloadFilePutsTheFileInPlaceOrLeavesNothing) {
  ReleaseService service;
  TempDir dir("download");
  const std::string target = dir / "package.AppImage";
  zel_test::Write(target, "old");
  // Counts temporary files by their extension; the comparison adds 1 for a match and 0 otherwise.
  auto parts = [&] {
    int n = 0;
    for (const auto &e : fs::directory_iterator(dir.path())) n += e.path().extension() == ".part";
    return n;
  };
  zel::Task task;
  HttpOptions options;
  options.expected_bytes = 3000;
  // The task was never started: DownloadFile runs on this thread and uses it for the progress
  // counters and the cancel flag.
  EXPECT_EQ(zel::DownloadFile(task, service.Url("/pkg"), target, options), "");
  EXPECT_EQ(fs::file_size(target), 3000u);
  EXPECT_EQ(task.done.load(), 3000);
  EXPECT_EQ(task.total.load(), 3000);
  EXPECT_EQ(parts(), 0);

  zel_test::Write(target, "old");
  // The old file must survive a failed download, which it would not if the target were opened
  // before the answer was complete.
  EXPECT_EQ(zel::DownloadFile(task, service.Url("/status/404"), target, options), "The server answered 404.");
  EXPECT_EQ(zel_test::ReadAll(target), "old");
  EXPECT_EQ(parts(), 0);

  const std::string missing = dir / "no/such/folder/file";
  EXPECT_EQ(zel::DownloadFile(task, service.Url("/asset/10"), missing, options), "Cannot write " + missing + ".");
  // The missing folders are not created on the way to the error.
  EXPECT_FALSE(fs::exists(dir.path() / "no"));

  // A full disk: the file size limit, with its signal ignored, makes the writes fall short.
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  // The limit and the ignored signal would hold for the rest of the process, so they are set in a
  // child and end with it.
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // Soft and hard limit in bytes. With the signal ignored, a write past byte 1000 returns an
    // error instead of killing the process, and the 200000 bytes asked for below are sure to get
    // there.
    const rlimit limit{1000, 1000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    zel::Task own;
    // The child reports through its exit code: 0 when the error names the target and the old
    // contents are still there. It leaves by _exit, which runs no destructors, so the service and
    // the folder remain the parent's to clean up.
    const std::string error = zel::DownloadFile(own, service.Url("/asset/200000"), target, HttpOptions{});
    ::_exit(error == "Cannot write " + target + "." && zel_test::ReadAll(target) == "old" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // WIFEXITED comes first because a child killed by a signal has no exit code to read.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(parts(), 0);
}

// A download stopped by the end of its process leaves its temporary file; the next download of
// the same target removes those a day old, and leaves a younger one (a download may still be
// writing it), links and the files of other targets alone.
TEST(ZelHttp, DownloadFileRemovesTheStalePartsOfItsTarget) {
  TempDir dir("download");
  const std::string target = dir / "package.AppImage";
  // Plants a file and sets its modification time back by the given hours, since age is judged by
  // that time.
  const auto age = [&](const std::string &name, std::chrono::hours hours) {
    zel_test::Write(dir / name, "partial");
    fs::last_write_time(dir.path() / name, fs::file_time_type::clock::now() - hours);
  };
  age("package.AppImage.aB3xYz.part", std::chrono::hours(25));
  age("package.AppImage.Qw12er.part", std::chrono::hours(23));
  age("other.AppImage.aB3xYz.part", std::chrono::hours(48));
  age("package.AppImage.aB3xYz.part.keep", std::chrono::hours(48));
  // Another target's, whose name begins with this one's, and names one shorter or longer.
  age("package.AppImage.backup.aB3xYz.part", std::chrono::hours(48));
  age("package.AppImage.aB3xY.part", std::chrono::hours(48));
  age("package.AppImage.aB3xYz1.part", std::chrono::hours(48));
  // The name fits the writer's pattern, six characters and the suffix, and the link points at an
  // old file, so it must be spared for being a link. The check below uses symlink_status to look
  // at the link itself and not at its target.
  fs::create_symlink(dir / "other.AppImage.aB3xYz.part", dir.path() / "package.AppImage.link00.part");
  zel::Task task;
  // An invalid address keeps the network out of this test, and shows that the sweep takes place
  // even when the download itself is refused.
  EXPECT_EQ(zel::DownloadFile(task, "not an address", target, HttpOptions{}), "Not a valid web address.");
  EXPECT_FALSE(fs::exists(dir.path() / "package.AppImage.aB3xYz.part")) << "a day old";
  for (const char *kept : {"package.AppImage.Qw12er.part", "other.AppImage.aB3xYz.part",
                           "package.AppImage.aB3xYz.part.keep", "package.AppImage.link00.part",
                           "package.AppImage.backup.aB3xYz.part", "package.AppImage.aB3xY.part",
                           "package.AppImage.aB3xYz1.part"})
    EXPECT_TRUE(fs::exists(fs::symlink_status(dir.path() / kept))) << kept;
}

// The user's curlrc never weakens the checks: "insecure" there changes nothing.
TEST(ZelHttp, TheUsersCurlrcIsNotRead) {
  ReleaseService service("untrusted");
  TempDir home("curl-home");
  // Had curl read this file, it would have accepted the untrusted certificate and the request
  // would have succeeded.
  zel_test::Write(home / ".curlrc", "insecure\n");
  std::string error;
  std::string body;
  HttpReport report;
  {
    // CURL_HOME is where curl looks first for its configuration. The scope keeps the variable set
    // for this one request.
    const zel_test::ScopedEnv curl_home("CURL_HOME", home.path().string());
    HttpOptions options;
    options.report = &report;
    error = zel::HttpGet(service.Url("/latest"), body, nullptr, options);
  }
  EXPECT_EQ(error, "Could not reach the server. Check your internet connection and try again.");
  // The message is the same as for an unreachable server, so the exit code gives the real cause:
  // 60 is curl's failed certificate check. Trying again would not help, hence no retry.
  EXPECT_EQ(report.exit_code, 60u);
  EXPECT_FALSE(report.retryable);
}

// A server that offers TLS 1.1 only is refused because the client asks curl for TLS 1.2 or
// newer, whatever this system allows: under an OpenSSL configuration that allows TLS 1.0 and
// the old ciphers, curl left to its defaults completes the handshake, the download client not.
TEST(ZelHttp, ATls11OnlyServerIsRefusedWhateverTheDefaults) {
  ReleaseService service("good", "", true);
  TempDir conf("weak-openssl");
  // Allows TLS from 1.0 on and drops the cipher security level to 0, so the library itself no
  // longer stands in the way of TLS 1.1.
  zel_test::Write(conf / "openssl.cnf",
                  "openssl_conf = openssl_init\n[openssl_init]\nssl_conf = ssl_sect\n[ssl_sect]\n"
                  "system_default = system_default_sect\n[system_default_sect]\nMinProtocol = TLSv1\n"
                  "CipherString = DEFAULT:@SECLEVEL=0\n");
  int defaults = 0;
  std::string error;
  std::string body;
  HttpReport report;
  {
    const zel_test::ScopedEnv weak("OPENSSL_CONF", (conf.path() / "openssl.cnf").string());
    // The control run: plain curl, under the same configuration, must reach the server. Without
    // it, the refusal below could just as well come from a server that is down or a configuration
    // that was not read.
    defaults = std::system(("curl -q -s -o /dev/null '" + service.Url("/latest") + "'").c_str());
    HttpOptions options;
    options.report = &report;
    error = zel::HttpGet(service.Url("/latest"), body, nullptr, options);
  }
  ASSERT_TRUE(WIFEXITED(defaults)) << defaults;
  EXPECT_EQ(WEXITSTATUS(defaults), 0) << "curl with its defaults did not reach the TLS 1.1 server";
  EXPECT_EQ(error, "Could not reach the server. Check your internet connection and try again.");
  // 35 is curl's failed TLS handshake, so the connection was made and then refused over the
  // protocol.
  EXPECT_EQ(report.exit_code, 35u);
  EXPECT_TRUE(body.empty());
}

// What real curl cannot be made to do, through a stand-in curl on PATH.
TEST(ZelHttp, CurlExitStatusesAndArguments) {
  struct Case {
    std::string body;
    std::string error;
    bool retryable, lost, timed_out;
  } cases[] = {
      {"printf 'data'; exit 0", "", false, false, false},
      {"printf 'x'; printf 'DORADAD 200 \\n' >&2; exit 18", "The download was interrupted.", true, true, false},
      {"exit 18", "Could not reach the server. Check your internet connection and try again.", true, true, false},
      {"printf 'DORADAD 404 \\n' >&2; exit 22", "The server answered 404.", false, false, false},
      {"exit 28", "The server took too long to answer.", true, false, true},
      {"exit 35", "Could not reach the server. Check your internet connection and try again.", false, false, false},
      {"exit 52", "Could not reach the server. Check your internet connection and try again.", true, true, false},
      {"exit 55", "Could not reach the server. Check your internet connection and try again.", true, true, false},
      {"printf 'x'; exit 56", "The download was interrupted.", true, true, false},
      {"exit 60", "Could not reach the server. Check your internet connection and try again.", false, false, false},
      {"exit 77", "Could not reach the server. Check your internet connection and try again.", false, false, false},
      {"exit 6", "Could not reach the server. Check your internet connection and try again.", true, false, false},
      {"printf 'DORADAD 301 \\n' >&2; exit 0", "The server answered 301.", false, false, false},
      {"printf 'DORADAD 204 \\n' >&2; exit 0", "The server answered 204.", false, false, false},
  };
  for (const Case &c : cases) {
    fake::Bin bin;
    // With UseOnly in force the bodies can rely on shell builtins such as printf and exit, but not
    // on programs looked up by name.
    bin.AddScript("curl", c.body);
    bin.UseOnly();
    std::string body;
    HttpReport report;
    HttpOptions options;
    options.report = &report;
    EXPECT_EQ(zel::HttpGet("https://host.example/x", body, nullptr, options), c.error) << c.body;
    EXPECT_EQ(report.retryable, c.retryable) << c.body;
    EXPECT_EQ(report.connection_lost, c.lost) << c.body;
    EXPECT_EQ(report.timed_out, c.timed_out) << c.body;
    // The body is compared just for the successful row, which is the one that prints "data".
    if (c.error.empty()) {
      EXPECT_EQ(body, "data");
    }
  }

  fake::Bin bin;
  bin.AddScript("curl", "printf 'DORADAD 200 \\n' >&2");
  bin.UseOnly();
  HttpOptions options;
  options.user_agent = "UA/1";
  options.headers = {{"X-A", "1"}};
  // curl is given whole seconds, and a fraction is rounded up: 1500 ms becomes "2", while 30000
  // and 5000 become "30" and "5". Rounding down would turn a limit below one second into 0.
  options.connect_timeout_ms = 1500;
  options.stall_timeout_ms = 30000;
  options.total_timeout_ms = 5000;
  std::string body;
  ASSERT_EQ(zel::HttpGet("https://host.example/x", body, nullptr, options), "");
  const std::vector<std::string> args = bin.ArgsOf("curl");
  // The order matters at both ends: curl heeds -q, which skips the user's configuration, only as
  // the first argument, and "--" ends the options so that the address cannot be read as one.
  const std::vector<std::string> expected = {"-q",
                                             "-sS",
                                             "-f",
                                             "-N",
                                             "--proto",
                                             "=https",
                                             "--tlsv1.2",
                                             "--connect-timeout",
                                             "2",
                                             "--speed-limit",
                                             "1",
                                             "--speed-time",
                                             "30",
                                             "-A",
                                             "UA/1",
                                             "-w",
                                             "%{stderr}DORADAD %{http_code} %{redirect_url}\\n",
                                             "--max-time",
                                             "5",
                                             "-H",
                                             "X-A: 1",
                                             "--",
                                             "https://host.example/x"};
  // Joined with brackets, a difference shows up as one readable line, and an argument split in two
  // does not look the same as a whole one.
  EXPECT_EQ(fake::Join(args), fake::Join(expected));

  // A header name may not hold a blank, so the request is refused with its own message.
  options.headers = {{"Bad Name", "1"}};
  EXPECT_EQ(zel::HttpGet("https://host.example/x", body, nullptr, options), "The request headers are not valid.");
  // Cleared, so that the next error is about the address and not about the headers again.
  options.headers = {};
  EXPECT_EQ(zel::HttpGet("not an address", body, nullptr, options), "Not a valid web address.");
}

TEST(ZelHttp, AHangingOrMissingCurl) {
  {
    fake::Bin bin;
    bin.AddScript("curl", "exec /bin/sleep 3600");
    bin.UseOnly();
    HttpOptions options;
    options.connect_timeout_ms = 300;
    options.stall_timeout_ms = 300;
    std::string body;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(zel::HttpGet("https://host.example/x", body, nullptr, options), "The server took too long to answer.");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    // -1 means that this process has no children at all. A program still running would give 0, and
    // one that ended without being waited for would give its process number.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  }
  fake::Bin empty;
  // PATH now leads to a folder without curl, so starting it fails, and the user is told what to
  // install instead of getting a network error.
  empty.UseOnly();
  std::string body;
  EXPECT_EQ(zel::HttpGet("https://host.example/x", body, nullptr, HttpOptions{}),
            "curl is needed to download. Install it with your package manager.");
}

}  // namespace
