// The loopback report service of report_service.py, under the tests' certificate authority.
#pragma once

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "report_json.h"
#include "temp_files.h"
#include "test_pki.h"

namespace reports_test {

// `cert` picks a .pem and .key pair of that name from the test PKI folder. An empty `script` or
// `raw` means that its option is not passed at all.
struct ServiceOptions {
  std::string cert = "good";
  std::string host = "127.0.0.1";
  std::string mode = "service";
  std::string script;  // JSON list of scripted answers
  std::string raw;     // the whole reply of "raw" mode
};

// Owns one Python child process for as long as the object lives. The constructor returns after the
// wait for the port file, so Url() can be used at once.
class LoopbackService {
 public:
  explicit LoopbackService(const ServiceOptions &options = {}) : dir_("report-service") {
    const std::filesystem::path pki = zel_test::TestPki();
    std::vector<std::string> argv = {"python3", std::string(DVH_TEST_SOURCE_DIR) + "/launcher/reports/report_service.py",
                                     "--cert", (pki / (options.cert + ".pem")).string(),
                                     "--key", (pki / (options.cert + ".key")).string(),
                                     "--port-file", dir_ / "port", "--log", dir_ / "requests.jsonl",
                                     "--host", options.host, "--mode", options.mode};
    if (!options.script.empty()) {
      zel_test::Write(dir_ / "script.json", options.script);
      argv.insert(argv.end(), {"--script", dir_ / "script.json"});
    }
    if (!options.raw.empty()) {
      zel_test::Write(dir_ / "raw", options.raw);
      argv.insert(argv.end(), {"--raw", dir_ / "raw"});
    }
    pid_ = ::fork();
    // The child only collects pointers into `argv`, which was completed before the fork and lives
    // until exec replaces the process. If exec fails, _exit ends the child without running the
    // test program's exit handlers.
    if (pid_ == 0) {
      std::vector<char *> cargv;
      for (std::string &a : argv) cargv.push_back(a.data());
      cargv.push_back(nullptr);
      ::execvp("python3", cargv.data());
      ::_exit(127);
    }
    // Polls for at most 200 × 25 ms = 5 seconds; the port file also tells which port was taken.
    for (int i = 0; i < 200 && !std::filesystem::exists(dir_ / "port"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    port_ = std::stoi(zel_test::ReadAll(dir_ / "port"));
    // A colon means an IPv6 address, which a URL needs in brackets: "::1" becomes "[::1]".
    host_ = options.host.find(':') != std::string::npos ? "[" + options.host + "]" : options.host;
  }
  // Waiting after the kill reaps the child, and both happen before the folder member is destroyed.
  ~LoopbackService() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  // A copy would kill and wait for the same process a second time.
  LoopbackService(const LoopbackService &) = delete;
  LoopbackService &operator=(const LoopbackService &) = delete;

  int port() const { return port_; }
  // "https://HOST:PORT", with `host` in place of the address the service listens on.
  std::string Url(const std::string &host = "") const {
    return "https://" + (host.empty() ? host_ : host) + ":" + std::to_string(port_);
  }
  // Every request the service recorded, in order.
  std::vector<dvh::json::Value> Requests() const {
    // Reads the log afresh on each call; lines that do not parse are skipped.
    std::vector<dvh::json::Value> out;
    std::ifstream in(dir_ / "requests.jsonl");
    for (std::string line; std::getline(in, line);)
      if (auto v = dvh::json::Parse(line)) out.push_back(std::move(*v));
    return out;
  }

 private:
  zel_test::TempDir dir_;
  pid_t pid_ = -1;
  int port_ = 0;
  std::string host_;
};

}  // namespace reports_test
