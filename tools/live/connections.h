// The limits every connection meets before the gate looks at it: a byte
// budget for the request (headers first, then the body the gate allows), a
// deadline for reading all of it, a cap on the connections still reading a
// request (the oldest gives way to a newcomer) and a thread per connection, so
// that slow or silent clients hold only their own connection.
#pragma once

#include <httplib.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>

namespace zefo::tool::live {

using SteadyClock = std::chrono::steady_clock;

// A connection's socket as the library's request parser reads it. Reading
// stops (the parser sees an error) past the byte budget or the deadline;
// `over_budget()` tells the first from a client that went away.
class LimitedStream final : public httplib::Stream {
 public:
  LimitedStream(int sock, std::size_t budget, SteadyClock::time_point deadline, int write_timeout_ms)
      : sock_(sock), budget_(budget), deadline_(deadline), write_timeout_ms_(write_timeout_ms) {}

  // The gate let the request in: its body may take `bytes` more (counted as
  // they arrive, chunked or not).
  void allow_body(std::size_t bytes) {
    budget_ = consumed_ + bytes;
    body_allowed_ = bytes;
  }
  std::size_t body_allowed() const { return body_allowed_; }
  bool over_budget() const { return over_budget_; }

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, size_t size) override;
  ssize_t write(const char* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override { ip.clear(), port = 0; }
  void get_local_ip_and_port(std::string& ip, int& port) const override { ip.clear(), port = 0; }
  socket_t socket() const override { return sock_; }

 private:
  bool wait_readable() const;
  int sock_;
  std::size_t budget_;
  std::size_t consumed_ = 0;
  std::size_t body_allowed_ = 0;
  bool over_budget_ = false;
  SteadyClock::time_point deadline_;
  int write_timeout_ms_;
  std::array<char, 4096> buffer_{};
  std::size_t start_ = 0, end_ = 0;
};

// The open connections. One still reading its request (not yet let in by
// the gate) is "pending": when too many are, the oldest is cut off.
class ConnectionTable {
 public:
  explicit ConnectionTable(std::size_t most_pending) : most_pending_(most_pending) {}
  // False when the server is stopping: the connection is not served.
  bool add(int sock);
  void admitted(int sock);
  void remove(int sock);
  // Cuts every connection off (the server is stopping).
  void hang_up_all();

 private:
  struct Entry {
    SteadyClock::time_point since;
    bool pending = true;
  };
  std::mutex mutex_;
  std::map<int, Entry> open_;
  std::size_t most_pending_;
  bool stopping_ = false;
};

// The library's task queue, as a thread for each connection: a slow
// connection never keeps another waiting for a worker. shutdown() waits for
// every thread; the server's stop has cut their connections by then.
class ThreadPerConnection final : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> work) override;
  void shutdown() override;

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  std::size_t running_ = 0;
};

}  // namespace zefo::tool::live
