/*
 * Serves connections one after another on a single worker thread, which the constructor starts and
 * the destructor stops and joins before closing the listener. The reply and the request list are
 * shared with the test's thread under one lock, and each recorded request wakes WaitFor. A reply
 * has to be set before the request it is meant for.
 */
#include "exchange/tests/stubserver_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace tobra::testsupport {

StubServer::StubServer() {
  listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free one. It is read back before the worker starts, so Address
  // is right once the constructor returns.
  a.sin_port = 0;
  bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
  listen(listener, 16);
  socklen_t len = sizeof a;
  getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  worker = std::thread([this] { Serve(); });
}

StubServer::~StubServer() {
  stop = true;
  worker.join();
  close(listener);
}

void StubServer::Answer(const std::string& response) {
  std::lock_guard<std::mutex> hold(lock);
  reply = response;
}

void StubServer::Answer(int32_t status, const std::string& body) {
  Answer("HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
}

std::vector<std::string> StubServer::Requests() {
  std::lock_guard<std::mutex> hold(lock);
  return requests;
}

bool StubServer::WaitFor(size_t n) {
  std::unique_lock<std::mutex> hold(lock);
  return came.wait_for(hold, std::chrono::seconds(30), [&] { return requests.size() >= n; });
}

void StubServer::Serve() {
  while (!stop) {
    pollfd p{listener, POLLIN, 0};
    // The 20 ms limit lets the loop notice stop when no request comes, so the join ends.
    if (poll(&p, 1, 20) <= 0) continue;
    const int c = accept(listener, nullptr, nullptr);
    if (c < 0) continue;
    std::string in;
    char buf[4096];
    while (in.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = recv(c, buf, sizeof buf, 0);
      if (n <= 0) break;
      in.append(buf, size_t(n));
    }
    std::string out;
    {
      std::lock_guard<std::mutex> hold(lock);
      requests.push_back(in.substr(0, in.find("\r\n")));
      out = reply;
    }
    came.notify_all();
    for (size_t sent = 0; sent < out.size();) {
      // MSG_NOSIGNAL turns a connection closed by the client into an error here, not a signal that
      // ends the test.
      const ssize_t n = send(c, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += size_t(n);
    }
    close(c);
  }
}

}  // namespace tobra::testsupport
