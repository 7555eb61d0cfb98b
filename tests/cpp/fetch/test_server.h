// A tiny HTTP/1.1 server on a loopback port, run by threads of the test itself. Each
// connection is served on its own thread, gets one response and is closed.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vo::test {

struct SeenRequest {
  std::string target;                         // "/path?query"
  std::map<std::string, std::string> headers;  // lower-case names
};

class TestServer {
 public:
  // The handler writes the whole response through `send`, which never raises SIGPIPE.
  using Send = std::function<void(const std::string&)>;
  using Handler = std::function<void(const SeenRequest&, const Send&)>;

  explicit TestServer(Handler handler);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  int port() const { return port_; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<SeenRequest> requests() const;

  // A complete response with a Content-Length and "Connection: close".
  static std::string response(int status, const std::string& reason, const std::string& body,
                              const std::string& extra_headers = "");

 private:
  void run();
  void serve(int fd);  // one connection, on a thread of its own

  Handler handler_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<SeenRequest> requests_;
  std::vector<std::thread> workers_;  // touched only by thread_
  std::thread thread_;
};

}  // namespace vo::test
