// http_get over TLS: a test CA and a server certificate made with the openssl command,
// served by `openssl s_server -HTTP` on a loopback port. In that mode the server sends
// the file named by the request path, from its working directory, as the whole response.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fetch/http_get.h"
#include "test_server.h"

namespace vo {
namespace {

namespace fs = std::filesystem;

bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// Makes two CAs in a fresh directory: "ca" signs the server's certificate for
// 127.0.0.1, "other" signs nothing.
class TlsFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new fs::path(fs::temp_directory_path() / ("vo-fetch-tls-" + std::to_string(::getpid())));
    fs::create_directories(*dir_);
    const std::string d = dir_->string();
    const std::string ca =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -addext basicConstraints=critical,CA:TRUE"
        " -addext keyUsage=critical,keyCertSign,cRLSign";
    ready_ = run(ca + " -subj /CN=vo-test-ca -keyout " + d + "/ca.key -out " + d + "/ca.pem") &&
             run(ca + " -subj /CN=vo-other-ca -keyout " + d + "/other.key -out " + d + "/other.pem") &&
             run("openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout " + d +
                 "/server.key -out " + d + "/server.csr") &&
             run("printf 'subjectAltName=IP:127.0.0.1\\n' > " + d + "/ext.cnf") &&
             run("openssl x509 -req -days 1 -in " + d + "/server.csr -CA " + d + "/ca.pem -CAkey " + d +
                 "/ca.key -CAcreateserial -extfile " + d + "/ext.cnf -out " + d + "/server.pem");
    if (ready_) start_server();
  }

  static void TearDownTestSuite() {
    if (server_pid_ > 0) {
      ::kill(server_pid_, SIGTERM);
      ::waitpid(server_pid_, nullptr, 0);
    }
    std::error_code ignored;
    fs::remove_all(*dir_, ignored);
    delete dir_;
  }

  // Starts s_server on a port the kernel picks and reads the port from its first line.
  static void start_server() {
    int out[2];
    if (::pipe(out) != 0) return;
    const std::string cert = (*dir_ / "server.pem").string();
    const std::string key = (*dir_ / "server.key").string();
    write_file("spec", "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nserved over TLS");
    server_pid_ = ::fork();
    if (server_pid_ == 0) {
      if (::chdir(dir_->c_str()) != 0) ::_exit(127);
      ::dup2(out[1], STDOUT_FILENO);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, STDERR_FILENO);
      ::close(out[0]);
      ::execlp("openssl", "openssl", "s_server", "-HTTP", "-accept", "127.0.0.1:0", "-cert",
               cert.c_str(), "-key", key.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    std::string text;
    char c;
    while (text.find("ACCEPT") == std::string::npos || text.back() != '\n') {
      if (::read(out[0], &c, 1) != 1) break;
      text += c;
      if (text.size() > 4096) break;
    }
    ::close(out[0]);
    const size_t colon = text.rfind(':');
    if (text.find("ACCEPT") != std::string::npos && colon != std::string::npos) {
      port_ = std::atoi(text.c_str() + colon + 1);
    }
  }

  static void write_file(const std::string& name, const std::string& content) {
    FILE* f = std::fopen((*dir_ / name).c_str(), "wb");
    if (f == nullptr) return;
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
  }

  void SetUp() override {
    if (!ready_ || port_ == 0) GTEST_SKIP() << "the openssl command could not set up the TLS server";
  }

  static std::string url(const std::string& path = "spec") {
    return "https://127.0.0.1:" + std::to_string(port_) + "/" + path;
  }

  static inline fs::path* dir_ = nullptr;
  static inline bool ready_ = false;
  static inline pid_t server_pid_ = -1;
  static inline int port_ = 0;
};

TEST_F(TlsFixture, TrustedCertificateIsAccepted) {
  HttpGetOptions options;
  options.ca_file = (*dir_ / "ca.pem").string();
  auto r = http_get(url(), options);
  ASSERT_TRUE(r.ok()) << r.error().text << " / " << r.error().detail;
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "served over TLS");
}

TEST_F(TlsFixture, CredentialsDoNotFollowARedirectToPlainHttp) {
  std::string authorization = "unset";
  test::TestServer plain([&](const test::SeenRequest& req, const test::TestServer::Send& send) {
    const auto it = req.headers.find("authorization");
    authorization = it == req.headers.end() ? "none" : it->second;
    send(test::TestServer::response(200, "OK", "{}"));
  });
  write_file("to-http", "HTTP/1.0 302 Found\r\nLocation: " + plain.base() + "/spec.json\r\n\r\n");
  HttpGetOptions options;
  options.ca_file = (*dir_ / "ca.pem").string();
  const std::string with_credentials = "https://user:secret@127.0.0.1:" + std::to_string(port_) + "/to-http";
  auto r = http_get(with_credentials, options);
  ASSERT_TRUE(r.ok()) << r.error().text << " / " << r.error().detail;
  EXPECT_EQ(r->url, plain.base() + "/spec.json");
  EXPECT_EQ(authorization, "none");
}

TEST_F(TlsFixture, UntrustedCertificateIsRefused) {
  HttpGetOptions other_ca;
  other_ca.ca_file = (*dir_ / "other.pem").string();
  // The system's trust store knows nothing of the test CA either.
  for (const HttpGetOptions& options : {HttpGetOptions{}, other_ca}) {
    auto r = http_get(url(), options);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text, "error sending request for url (" + url() + ")");
    EXPECT_NE(r.error().detail.find("certificate"), std::string::npos) << r.error().detail;
  }
}

TEST_F(TlsFixture, HostNameMustMatchTheCertificate) {
  HttpGetOptions options;
  options.ca_file = (*dir_ / "ca.pem").string();
  // The certificate names 127.0.0.1 only.
  const std::string by_name = "https://localhost:" + std::to_string(port_) + "/spec";
  auto r = http_get(by_name, options);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text, "error sending request for url (" + by_name + ")");
  EXPECT_NE(r.error().detail.find("certificate"), std::string::npos) << r.error().detail;
}

}  // namespace
}  // namespace vo
