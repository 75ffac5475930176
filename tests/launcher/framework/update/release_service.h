// The loopback release service of download/release_service.py: shared by the download
// client's and the updater's tests.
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

#include "json.h"
#include "temp_files.h"
#include "test_pki.h"

namespace zel_test {

// The bytes /asset/N answers.
inline std::string AssetBytes(std::size_t n) {
  // Byte i is i * 7 modulo 256: 0, 7, 14 and so on, with byte 37 wrapping from 259 to 3. The
  // pattern repeats after 256 bytes.
  std::string out(n, '\0');
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>((i * 7) & 0xFF);
  return out;
}

// Owns one Python server process: the constructor forks it and waits for its port file, the
// destructor kills and reaps it.
class ReleaseService {
 public:
  // `tls1_1_only`: the service offers TLS 1.1 and nothing newer; `extra`: more of the script's
  // options (the AppImage release's).
  explicit ReleaseService(const std::string &cert = "good", const std::string &serve = "",
                          bool tls1_1_only = false, const std::vector<std::string> &extra = {})
      : dir_("release-service") {
    const std::filesystem::path pki = TestPki();
    pid_ = ::fork();
    if (pid_ == 0) {
      const std::string script = std::string(DVH_TEST_SOURCE_DIR) + "/launcher/framework/download/release_service.py";
      const std::string c = (pki / (cert + ".pem")).string(), k = (pki / (cert + ".key")).string();
      const std::string port = dir_ / "port", log = dir_ / "requests.jsonl";
      std::vector<std::string> words{
          "python3",     script, "--cert", c,   "--key",   k,
          "--port-file", port,   "--log",  log, "--serve", serve.empty() ? "/nonexistent" : serve};
      if (tls1_1_only) words.push_back("--tls1-1-only");
      words.insert(words.end(), extra.begin(), extra.end());
      // The pointers lead into the strings of `words`, so they are taken only after its last
      // insertion; a later one could move the strings.
      std::vector<char *> argv;
      for (std::string &w : words) argv.push_back(w.data());
      argv.push_back(nullptr);
      ::execvp("python3", argv.data());
      ::_exit(127);
    }
    // Waits at most 200 times 25 ms, 5 s, for the script to name its ports.
    for (int i = 0; i < 200 && !std::filesystem::exists(dir_ / "port"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    std::ifstream in(dir_ / "port");
    in >> port1_ >> port2_;
  }
  ~ReleaseService() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  // A copy would kill and reap the same process a second time.
  ReleaseService(const ReleaseService &) = delete;
  ReleaseService &operator=(const ReleaseService &) = delete;

  std::string Url(const std::string &path) const { return "https://127.0.0.1:" + std::to_string(port1_) + path; }
  int port2() const { return port2_; }
  // Reads the whole log again on each call and skips a line that does not parse.
  std::vector<zel::json::Value> Requests() const {
    std::vector<zel::json::Value> out;
    std::ifstream in(dir_ / "requests.jsonl");
    for (std::string line; std::getline(in, line);)
      if (auto v = zel::json::Parse(line, nullptr)) out.push_back(*v);
    return out;
  }

 private:
  // Members are destroyed after the destructor's body, so the folder outlives the process that
  // writes its log there.
  TempDir dir_;
  pid_t pid_ = -1;
  int port1_ = 0, port2_ = 0;
};

}  // namespace zel_test
