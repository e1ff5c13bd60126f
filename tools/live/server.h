// The live server: the embedded page, a JSON API over the live phone and a
// stream of state changes (Server-Sent Events), behind the gate of
// security.h. Listens on the loopback address unless told otherwise.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "tools/live/live_phone.h"

namespace zefo::tool::live {

struct ServerOptions {
  std::string address = "127.0.0.1";
  int port = 0;                            // 0: any free port
  std::size_t json_limit = 64 * 1024;      // request bodies of the JSON API
  std::size_t upload_limit = 1024 * 1024;  // a calendar upload
  // Every connection, before the gate: the request line and headers in
  // bytes and lines, the time to send the whole request, the time one write
  // of an answer may wait, and how many may still be sending theirs before
  // the oldest is cut off for a newcomer.
  std::size_t header_limit = 16 * 1024;
  std::size_t header_count_limit = 64;
  std::chrono::milliseconds request_deadline{10'000};
  int write_timeout_ms = 10'000;
  std::size_t most_pending = 32;
  // A calendar import through the page ends with an error, the store as it
  // was, when it takes longer than this (a hostile calendar's recurrences
  // can keep the expansion busy for minutes).
  std::chrono::milliseconds import_time_limit{30'000};
};

class LiveServer {
 public:
  // Binds at once; throws Failure naming the address when it cannot.
  LiveServer(LivePhone& phone, ServerOptions options);
  ~LiveServer();
  LiveServer(const LiveServer&) = delete;
  LiveServer& operator=(const LiveServer&) = delete;

  int port() const;
  // The path the page lives under ("/" and 32 hex digits), and its cookie's.
  const std::string& prefix() const;
  // The address to open: the page's login with a code that works once.
  std::string url() const;
  // Serves until stop() (from another thread or a signal handler's thread).
  void run();
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zefo::tool::live
