// A stub HTTP server on 127.0.0.1 (an ephemeral port) for the online
// services' tests: it records each request line and answers every request
// with the response the test set last.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tobra::testsupport {

class StubServer {
 public:
  StubServer();
  ~StubServer();
  StubServer(const StubServer&) = delete;
  StubServer& operator=(const StubServer&) = delete;
  std::string Address() const { return "http://127.0.0.1:" + std::to_string(port); }
  // What every following request is answered with (a whole HTTP response).
  void Answer(const std::string& response);
  void Answer(int32_t status, const std::string& body);
  std::vector<std::string> Requests();
  // Waits until n requests came (bounded, so a fault fails and never hangs).
  bool WaitFor(size_t n);
  int port = 0;

 private:
  void Serve();
  int listener = -1;
  std::atomic<bool> stop{false};
  std::thread worker;
  std::mutex lock;
  std::condition_variable came;
  std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nConnection: close\r\n\r\n0";
  std::vector<std::string> requests;
};

}  // namespace tobra::testsupport
