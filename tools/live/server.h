// The live server: the embedded page, a JSON API over the live phone and a
// stream of state changes (Server-Sent Events), behind the gate of
// security.h. Listens on the loopback address unless told otherwise.
#pragma once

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
};

class LiveServer {
 public:
  // Binds at once; throws Failure naming the address when it cannot.
  LiveServer(LivePhone& phone, ServerOptions options);
  ~LiveServer();
  LiveServer(const LiveServer&) = delete;
  LiveServer& operator=(const LiveServer&) = delete;

  int port() const;
  const std::string& token() const;
  // The address to open, with the token.
  std::string url() const;
  // Serves until stop() (from another thread or a signal handler's thread).
  void run();
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zefo::tool::live
