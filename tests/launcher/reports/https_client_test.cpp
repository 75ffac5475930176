/*
 * Checks the HTTPS client from its parsers up to whole requests. The first two tests feed text
 * straight to the address and reply parsers. The others post to a LoopbackService started for each
 * case with a chosen certificate, host or behaviour, then compare the reply with the expected
 * failure and, where it matters, with the request the service recorded. The last test probes the
 * TLS library and its certificate store.
 */
#include "https_client.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "loopback_service.h"

namespace {

using dvh::HttpFailure;
using dvh::HttpLimits;
using dvh::HttpReply;
using dvh::ServiceAddress;
using reports_test::LoopbackService;
using reports_test::ServiceOptions;

// Refused rows leave the later fields at their defaults, as they are not compared. The port must
// lie in 1 to 65535, with leading zeros allowed as in "00443"; a missing port means 443 and a
// missing path "/". The scheme must be in lower case, and a query, fragment, user name or IPv6
// zone refuses the whole address.
TEST(HttpsClient, ParsesServiceAddresses) {
  struct Case {
    std::string url;
    bool ok;
    std::string host;
    int port;
    std::string path;
  } cases[] = {
      {"https://host", true, "host", 443, "/"},
      {"https://host:8443/v1/incidents", true, "host", 8443, "/v1/incidents"},
      {"https://host-.", true, "host-.", 443, "/"},
      {"https://host:00443", true, "host", 443, "/"},
      {"https://[::1]:8443/x", true, "[::1]", 8443, "/x"},
      {"https://127.0.0.1:9", true, "127.0.0.1", 9, "/"},
      {"HTTPS://host", false},
      {"https://", false},
      {"https:///x", false},
      {"http://host", false},
      {"https://host/a?b", false},
      {"https://host/a#b", false},
      {"https://host/a\\b", false},
      {"https://host/a b", false},
      {"https://host/\xC3\xA9", false},
      {"https://user@host", false},
      {"https://:443", false},
      {"https://-host", false},
      {"https://.host", false},
      {"https://host:", false},
      {"https://host:0", false},
      {"https://host:65536", false},
      {"https://host:65535", true, "host", 65535, "/"},
      {"https://host:123456", false},
      {"https://host_x", false},
      {"https://[]", false},
      {"https://[::1", false},
      {"https://[::1]x", false},
      {"https://[fe80::1%25eth0]", false},
  };
  for (const Case &c : cases) {
    // Starts from recognisable values, so that a refused address can be seen to leave the caller's
    // host as it was.
    ServiceAddress address{"untouched", 1, "/kept"};
    EXPECT_EQ(dvh::ParseServiceAddress(c.url, address), c.ok) << c.url;
    if (c.ok) {
      EXPECT_EQ(address.host, c.host) << c.url;
      EXPECT_EQ(address.port, c.port) << c.url;
      EXPECT_EQ(address.path, c.path) << c.url;
    } else {
      EXPECT_EQ(address.host, "untouched") << c.url;
    }
  }
}

// A reply is framed when a length or chunking tells where the body ends; otherwise the body is
// whatever came before the close. A framed reply cut short fails but still reports its status, as
// "hel" for a length of 5 does, and bytes past the length are dropped. Chunking wins over a
// length: 1a is hexadecimal for 26, the whole alphabet, despite Content-Length 1. A space before
// the colon keeps the length header from counting, so "abc" arrives whole and unframed.
TEST(HttpsClient, ParsesReplies) {
  struct Case {
    std::string raw;
    bool ok, framed;
    int status;
    std::string body;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", true, true, 200, "hello"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhel", false, true, 200, ""},
      {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello!!", true, true, 200, "hello"},
      {"HTTP/1.1 200 OK\r\ncontent-LENGTH:  2\r\n\r\nok", true, true, 200, "ok"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nWiki\r\n0\r\n\r\n", true, true, 200, "Wiki"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 1\r\n\r\n1a;x=y\r\n"
       "abcdefghijklmnopqrstuvwxyz\r\n0\r\n",
       true, true, 200, "abcdefghijklmnopqrstuvwxyz"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n000000004\r\nWiki\r\n0\r\n\r\n", false, true, 200, ""},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nWiki\r\n", false, true, 200, ""},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nWikiX\r\n0\r\n", false, true, 200, ""},
      {"HTTP/1.1 200 OK\r\nX: y\r\n\r\nall of it", true, false, 200, "all of it"},
      {"HTTP/1.1 200 OK\r\nContent-Length : 2\r\n\r\nabc", true, false, 200, "abc"},
      {"HTTP/1.0 404 Not Found\r\n\r\nnope", true, false, 404, "nope"},
      {"HTTP/1.1 204\r\n\r\n", true, false, 204, ""},
      {"HTTP/2 200\r\n\r\n", false, false, 0, ""},
      {"HTTP/1.1 20 OK\r\n\r\n", false, false, 0, ""},
      {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n", false, false, 0, ""},
  };
  for (const Case &c : cases) {
    HttpReply reply;
    // Starts as true, so each row that expects false proves that the parser sets the flag, even
    // when it refuses the reply.
    bool framed = true;
    EXPECT_EQ(dvh::ParseHttpResponse(c.raw, reply, &framed), c.ok) << c.raw;
    EXPECT_EQ(framed, c.framed) << c.raw;
    EXPECT_EQ(reply.status, c.status) << c.raw;
    // The body is compared on success alone; after a refusal this test makes no demand on what it
    // holds.
    if (c.ok) {
      EXPECT_EQ(reply.body, c.body) << c.raw;
    }
  }
}

// Limits short enough for a test run, with the wait for data well below the total, so that a test
// can tell which of the two ended a request.
HttpLimits Short() {
  HttpLimits limits;
  limits.connect_ms = 3000;
  limits.receive_ms = 1500;
  limits.total_ms = 5000;
  return limits;
}

TEST(HttpsClient, ChecksTheServersCertificate) {
  struct Case {
    const char *cert, *host;
    HttpFailure failure;
  } cases[] = {
      {"good", "localhost", HttpFailure::None},
      {"good", "127.0.0.1", HttpFailure::None},
      {"wrong-name", "localhost", HttpFailure::Certificate},
      {"untrusted", "localhost", HttpFailure::Certificate},
      {"expired", "localhost", HttpFailure::Certificate},
      // A dotted address is checked as an address: a certificate for the name alone fails.
      {"dns-only", "127.0.0.1", HttpFailure::Certificate},
      {"dns-only", "localhost", HttpFailure::None},
  };
  for (const Case &c : cases) {
    ServiceOptions options;
    options.cert = c.cert;
    LoopbackService service(options);
    const HttpReply reply = dvh::PostJsonOverHttps(service.Url(c.host) + "/v1/incidents/status",
                                                   R"({"reports":[]})", Short());
    EXPECT_EQ(reply.failure, c.failure) << c.cert << " at " << c.host;
    if (c.failure == HttpFailure::None) {
      EXPECT_EQ(reply.status, 200);
      EXPECT_NE(reply.body.find("\"reports\""), std::string::npos);
      const auto requests = service.Requests();
      // Exactly one request also shows that the client did not send the report twice.
      ASSERT_EQ(requests.size(), 1u);
      // A name is sent as the server name, an address never is.
      const dvh::json::Value *sni = requests[0].Find("sni");
      ASSERT_NE(sni, nullptr);
      if (std::string(c.host) == "localhost")
        EXPECT_EQ(sni->text, "localhost");
      else
        EXPECT_EQ(sni->kind, dvh::json::Kind::Null);
      // The Host header carries the port, since the service does not listen on the default one.
      EXPECT_EQ(requests[0].Find("headers")->StringOr("Host"), std::string(c.host) + ":" +
                                                                   std::to_string(service.port()));
      EXPECT_EQ(requests[0].Find("headers")->StringOr("User-Agent"),
                "Dravenholt-Zuduriraza/0.1.4 bug-report");
    } else {
      // After a certificate failure nothing of a reply may reach the caller, so both status and
      // body stay empty.
      EXPECT_EQ(reply.status, 0);
      EXPECT_TRUE(reply.body.empty());
    }
  }
}

// The brackets belong to the URL and the Host header, while the address inside them is what gets
// connected to and verified. As with a dotted address, no server name is sent.
TEST(HttpsClient, BracketedIpv6IsCheckedAsAnAddressWithoutServerName) {
  ServiceOptions options;
  options.host = "::1";
  LoopbackService service(options);
  const HttpReply reply = dvh::PostJsonOverHttps(service.Url() + "/v1/incidents/status",
                                                 R"({"reports":[]})", Short());
  ASSERT_EQ(reply.failure, HttpFailure::None);
  const auto requests = service.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Find("sni")->kind, dvh::json::Kind::Null);
  EXPECT_EQ(requests[0].Find("headers")->StringOr("Host"), "[::1]:" + std::to_string(service.port()));
}

TEST(HttpsClient, ServersThatMisbehave) {
  {
    ServiceOptions silent;
    silent.mode = "silent";
    LoopbackService service(silent);
    const auto start = std::chrono::steady_clock::now();
    const HttpReply reply = dvh::PostJsonOverHttps(service.Url() + "/x", "{}", Short());
    EXPECT_EQ(reply.failure, HttpFailure::Timeout);
    // Under 4 seconds means that the 1.5 second receive limit ended the wait, not the 5 second
    // total.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  }
  {
    // A big write to a peer that closed: a write error, no signal left behind.
    ServiceOptions closing;
    closing.mode = "close";
    LoopbackService service(closing);
    // 8 MiB is meant to outgrow the socket buffers, so the client is still writing when the peer
    // has gone.
    const std::string body(8 << 20, 'x');
    const HttpReply reply = dvh::PostJsonOverHttps(service.Url() + "/x", body, Short());
    EXPECT_EQ(reply.failure, HttpFailure::Transport);
    // Writing to a closed connection can raise SIGPIPE, which by default ends the process. Getting
    // here shows it did not, and sigpending shows that no blocked SIGPIPE waits to strike later.
    sigset_t pending;
    sigemptyset(&pending);
    ASSERT_EQ(::sigpending(&pending), 0);
    EXPECT_FALSE(sigismember(&pending, SIGPIPE));
  }
  // Any complete HTTP answer counts as success for the transport, a 404 included; judging the
  // status is left to the caller. A reply that is cut off or unreadable gives Transport with an
  // empty body, never a partial one. The last two rows pin the size limit at 262144 bytes and show
  // that it covers the body alone: with its 19 bytes of header the accepted reply is 262163 bytes
  // long.
  struct Raw {
    std::string reply;
    HttpFailure failure;
    std::string body;
  } raws[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nabc", HttpFailure::Transport, ""},
      {"HTTP/1.1 200 OK\r\n\r\nunframed to the close", HttpFailure::None, "unframed to the close"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nWiki\r\n", HttpFailure::Transport, ""},
      {"HTTP/2 200\r\n\r\n", HttpFailure::Transport, ""},
      {"HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\nnope", HttpFailure::None, "nope"},
      {"HTTP/1.1 200 OK\r\n\r\n" + std::string(262145, 'b'), HttpFailure::Transport, ""},
      {"HTTP/1.1 200 OK\r\n\r\n" + std::string(262144, 'b'), HttpFailure::None, std::string(262144, 'b')},
  };
  for (const Raw &r : raws) {
    ServiceOptions options;
    options.mode = "raw";
    options.raw = r.reply;
    LoopbackService service(options);
    const HttpReply reply = dvh::PostJsonOverHttps(service.Url() + "/x", "{}", Short());
    EXPECT_EQ(reply.failure, r.failure) << r.reply.substr(0, 60);
    EXPECT_EQ(reply.body, r.body) << r.reply.substr(0, 60);
  }
  // An address the client refuses is told apart from one it cannot reach: plain http is
  // InvalidRequest, while a name under the reserved "invalid" domain, which never resolves, is
  // Transport.
  EXPECT_EQ(dvh::PostJsonOverHttps("http://127.0.0.1/", "{}", Short()).failure, HttpFailure::InvalidRequest);
  EXPECT_EQ(dvh::PostJsonOverHttps("https://name.invalid/", "{}", Short()).failure, HttpFailure::Transport);
}

TEST(HttpsClient, ProbeLoadsACertificateStore) {
  std::string detail;
  EXPECT_TRUE(dvh::ProbeHttpsClient(detail)) << detail;
  // Searching backwards from position 0 can match at the start alone, so this is a prefix test.
  // The prefix stops after the major version, which leaves minor versions free to change.
  EXPECT_EQ(detail.rfind("Bug Report transport: openssl (OpenSSL 3", 0), 0u) << detail;
}

}  // namespace
