// http_get against loopback servers run by the test: statuses, redirects, credentials,
// the size cap and the time limit.
#include "fetch/http_get.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "test_server.h"

namespace vo {
namespace {

using test::SeenRequest;
using test::TestServer;

std::string base64(const std::string& in) {
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(in[i]) << 16) |
                       (static_cast<unsigned char>(in[i + 1]) << 8) |
                       static_cast<unsigned char>(in[i + 2]);
    out += {abc[v >> 18], abc[(v >> 12) & 63], abc[(v >> 6) & 63], abc[v & 63]};
  }
  if (i + 1 == in.size()) {
    const unsigned v = static_cast<unsigned char>(in[i]) << 16;
    out += {abc[v >> 18], abc[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == in.size()) {
    const unsigned v = (static_cast<unsigned char>(in[i]) << 16) |
                       (static_cast<unsigned char>(in[i + 1]) << 8);
    out += {abc[v >> 18], abc[(v >> 12) & 63], abc[(v >> 6) & 63], '='};
  }
  return out;
}

std::string redirect(const std::string& location, int status = 302) {
  return TestServer::response(status, "Found", "moved", "Location: " + location + "\r\n");
}

class HttpGetTest : public ::testing::Test {
 protected:
  // Two servers, so that a redirect can leave the first one's origin.
  std::atomic<int> other_port{0};
  std::atomic<int> main_port{0};

  TestServer other{[this](const SeenRequest& r, const TestServer::Send& send) {
    if (r.target == "/auth") {
      const auto it = r.headers.find("authorization");
      send(TestServer::response(200, "OK", it == r.headers.end() ? "none" : it->second));
    } else if (r.target == "/bounce") {
      send(redirect("http://127.0.0.1:" + std::to_string(main_port) + "/auth"));
    } else {
      send(TestServer::response(404, "Not Found", ""));
    }
  }};

  TestServer server{[this](const SeenRequest& r, const TestServer::Send& send) {
    const std::string& t = r.target;
    if (t == "/spec.json") {
      send(TestServer::response(200, "OK", "{\"openapi\": \"3.0.0\"}"));
    } else if (t.rfind("/status/", 0) == 0) {
      const int code = std::stoi(t.substr(8));
      send(TestServer::response(code, "Whatever The Server Says", "oops"));
    } else if (t == "/no-location") {
      send(TestServer::response(302, "Found", "stay"));
    } else if (t.rfind("/hops/", 0) == 0) {
      const int left = std::stoi(t.substr(6));
      send(left == 0 ? TestServer::response(200, "OK", "arrived")
                     : redirect("/hops/" + std::to_string(left - 1), left % 2 ? 301 : 307));
    } else if (t == "/auth") {
      const auto it = r.headers.find("authorization");
      send(TestServer::response(200, "OK", it == r.headers.end() ? "none" : it->second));
    } else if (t == "/same-origin") {
      send(redirect("/auth"));
    } else if (t == "/cross-origin") {
      send(redirect("http://127.0.0.1:" + std::to_string(other_port) + "/auth"));
    } else if (t == "/cross-and-back") {
      send(redirect("http://127.0.0.1:" + std::to_string(other_port) + "/bounce"));
    } else if (t == "/ftp") {
      send(redirect("ftp://127.0.0.1/spec.json"));
    } else if (t == "/big") {
      send(TestServer::response(200, "OK", std::string(2000, 'x')));
    } else if (t == "/big-chunked") {
      std::string chunks = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
      for (int i = 0; i < 5; ++i) chunks += "190\r\n" + std::string(400, 'y') + "\r\n";
      send(chunks + "0\r\n\r\n");
    } else if (t == "/slow-head") {
      std::this_thread::sleep_for(std::chrono::milliseconds(2000));
      send(TestServer::response(200, "OK", "late"));
    } else if (t == "/slow-body") {
      send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\nConnection: close\r\n\r\nab");
      std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    } else {
      send(TestServer::response(404, "Not Found", ""));
    }
  }};

  void SetUp() override {
    other_port = other.port();
    main_port = server.port();
  }

  std::string url(const std::string& path) const { return server.base() + path; }
};

TEST_F(HttpGetTest, ReturnsTheBody) {
  auto r = http_get(url("/spec.json"));
  ASSERT_TRUE(r.ok()) << r.error().text;
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "{\"openapi\": \"3.0.0\"}");
  EXPECT_EQ(r->url, url("/spec.json"));
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].headers.at("accept"), "*/*");
  EXPECT_EQ(seen[0].headers.count("user-agent"), 0u);
}

TEST_F(HttpGetTest, TheUrlIsReadAsABrowserWould) {
  const std::string port = std::to_string(server.port());
  // Scheme in capitals, white space around, a space and a dot segment in the path, a
  // fragment: fetched as the parser serialises it, fragment not sent.
  auto r = http_get("  HTTP://127.0.0.1:" + port + "/x/../spec%20copy.json#frag\n");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text, "HTTP status client error (404 Not Found) for url (" +
                                url("/spec%20copy.json#frag") + ")");
  auto spaced = http_get("http://127.0.0.1:" + port + "/spec copy.json");
  ASSERT_FALSE(spaced.ok());
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].target, "/spec%20copy.json");
  EXPECT_EQ(seen[1].target, "/spec%20copy.json");
}

TEST_F(HttpGetTest, ErrorTexts) {
  struct Case {
    std::string path;
    std::string text;
  };
  const Case cases[] = {
      {"/status/404", "HTTP status client error (404 Not Found) for url (" + url("/status/404") + ")"},
      {"/status/400", "HTTP status client error (400 Bad Request) for url (" + url("/status/400") + ")"},
      {"/status/499",
       "HTTP status client error (499 <unknown status code>) for url (" + url("/status/499") + ")"},
      {"/status/500",
       "HTTP status server error (500 Internal Server Error) for url (" + url("/status/500") + ")"},
      {"/status/503",
       "HTTP status server error (503 Service Unavailable) for url (" + url("/status/503") + ")"},
      {"/hops/11", "error following redirect for url (" + url("/hops/1") + ")"},
      {"/ftp", "error following redirect for url (" + url("/ftp") + ")"},
  };
  for (const Case& c : cases) {
    auto r = http_get(url(c.path));
    ASSERT_FALSE(r.ok()) << c.path;
    EXPECT_EQ(r.error().text, c.text);
  }
}

TEST_F(HttpGetTest, AcceptsOtherStatuses) {
  for (const char* path : {"/status/204", "/status/299", "/status/304", "/no-location"}) {
    auto r = http_get(url(path));
    EXPECT_TRUE(r.ok()) << path << ": " << r.error().text;
  }
  auto r = http_get(url("/no-location"));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->status, 302);
  EXPECT_EQ(r->body, "stay");
}

TEST_F(HttpGetTest, FollowsAtMostTenRedirects) {
  auto r = http_get(url("/hops/10"));
  ASSERT_TRUE(r.ok()) << r.error().text;
  EXPECT_EQ(r->body, "arrived");
  EXPECT_EQ(r->url, url("/hops/0"));
  EXPECT_FALSE(http_get(url("/hops/11")).ok());
}

TEST_F(HttpGetTest, RefusesWhatIsNotAnHttpUrl) {
  EXPECT_EQ(http_get("not a url").error().text, "builder error");
  EXPECT_EQ(http_get("").error().text, "builder error");
  EXPECT_EQ(http_get("http://[::1/").error().text, "builder error");
  EXPECT_EQ(http_get("ftp://127.0.0.1/x").error().text, "builder error for url (ftp://127.0.0.1/x)");
}

TEST_F(HttpGetTest, ConnectionRefused) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);  // nobody listens there now
  const std::string target = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/";
  EXPECT_EQ(http_get(target).error().text, "error sending request for url (" + target + ")");
}

TEST_F(HttpGetTest, CredentialsAreSentButNeverShown) {
  const std::string authority = "user:p%40ss@127.0.0.1:" + std::to_string(server.port());
  auto ok = http_get("http://" + authority + "/auth");
  ASSERT_TRUE(ok.ok()) << ok.error().text;
  EXPECT_EQ(ok->body, "Basic " + base64("user:p@ss"));
  EXPECT_EQ(ok->url, url("/auth"));

  auto failed = http_get("http://" + authority + "/status/404");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().text,
            "HTTP status client error (404 Not Found) for url (" + url("/status/404") + ")");
  EXPECT_EQ(failed.error().text.find("p%40ss"), std::string::npos);
  EXPECT_EQ(failed.error().detail.find("p%40ss"), std::string::npos);
}

TEST_F(HttpGetTest, CredentialsStayWithinTheOrigin) {
  const std::string authority = "http://user:secret@127.0.0.1:" + std::to_string(server.port());
  struct Case {
    const char* path;
    bool kept;
  };
  for (const Case& c : {Case{"/same-origin", true}, Case{"/cross-origin", false},
                        Case{"/cross-and-back", false}}) {
    auto r = http_get(authority + c.path);
    ASSERT_TRUE(r.ok()) << c.path << ": " << r.error().text;
    EXPECT_EQ(r->body, c.kept ? "Basic " + base64("user:secret") : "none") << c.path;
  }
  for (const auto& seen : other.requests()) EXPECT_EQ(seen.headers.count("authorization"), 0u);
}

TEST_F(HttpGetTest, SizeCap) {
  HttpGetOptions options;
  options.max_body_size = 2000;
  for (const char* path : {"/big", "/big-chunked"}) {
    auto r = http_get(url(path), options);
    ASSERT_TRUE(r.ok()) << path << ": " << r.error().text;
    EXPECT_EQ(r->body.size(), 2000u);
  }
  options.max_body_size = 1999;
  for (const char* path : {"/big", "/big-chunked"}) {
    auto r = http_get(url(path), options);
    ASSERT_FALSE(r.ok()) << path;
    EXPECT_EQ(r.error().text, "error decoding response body for url (" + url(path) +
                                  "): the body is larger than 1999 bytes");
  }
  EXPECT_EQ(HttpGetOptions{}.max_body_size, size_t{64} << 20);
  EXPECT_EQ(HttpGetOptions{}.timeout, std::chrono::seconds(10));
  EXPECT_EQ(HttpGetOptions{}.max_redirects, 10);
}

TEST_F(HttpGetTest, TimeLimits) {
  HttpGetOptions options;
  options.timeout = std::chrono::milliseconds(300);
  auto head = http_get(url("/slow-head"), options);
  ASSERT_FALSE(head.ok());
  EXPECT_EQ(head.error().text, "error sending request for url (" + url("/slow-head") + ")");
  auto body = http_get(url("/slow-body"), options);
  ASSERT_FALSE(body.ok());
  EXPECT_EQ(body.error().text, "error decoding response body for url (" + url("/slow-body") + ")");
}

TEST(UrlPath, PathWithoutQueryOrFragment) {
  struct Case {
    const char* url;
    const char* path;
  };
  for (const Case& c : {Case{"http://h/a/spec.yaml?x=1#f", "/a/spec.yaml"}, Case{"https://h", "/"},
                        Case{"http://h/a%20b.yml", "/a%20b.yml"}, Case{"http://h/a b.yml", "/a%20b.yml"},
                        Case{"http://h/a/../b.yaml", "/b.yaml"}, Case{"http://h\\x\\s.yaml", "/x/s.yaml"}}) {
    std::string path;
    ASSERT_TRUE(url_path(c.url, path)) << c.url;
    EXPECT_EQ(path, c.path);
  }
  std::string path;
  EXPECT_FALSE(url_path("not a url", path));
  EXPECT_FALSE(url_path("/relative/spec.yaml", path));
}

}  // namespace
}  // namespace vo
