// The rules the live server applies to every request before it routes it.
// A server on the user's machine reads and writes their files, so a request
// must come from the page the user opened: a session cookie (given once for
// the login code of the printed address, and scoped to the random path the
// page lives under, so that the browser sends it to no other server on this
// computer, whatever its port), a Host header naming the address the server
// listens on (against DNS rebinding), and for every change a POST whose
// Origin is that address (against cross-site requests).
#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

namespace zefo::tool::live {

// 32 random bytes from the kernel, as 64 hex digits.
std::string random_token();
// Compares in time that does not depend on where the two differ.
bool same_token(std::string_view a, std::string_view b);

// The code in the printed address: it logs in once, then never again, so
// that the address kept by the history, a log or a screen is worthless.
class LoginCode {
 public:
  LoginCode() : code_(random_token()) {}
  const std::string& code() const { return code_; }
  // True for the right code, the first time only.
  bool redeem(std::string_view offered);

 private:
  std::string code_;
  std::atomic<bool> used_{false};
};

struct Gate {
  std::string session;             // the cookie's value
  std::vector<std::string> hosts;  // "127.0.0.1:8080", "localhost:8080"...
  std::string prefix;              // "/" and 32 hex digits: the page's path and its cookie's
  std::string cookie_name = "zefo_live";

  // The Host header names one of `hosts` (ASCII case ignored).
  bool host_allowed(std::string_view host) const;
  // "http://" and one of `hosts`.
  bool origin_allowed(std::string_view origin) const;
  // The path is the page's own, under the prefix.
  bool inside(std::string_view path) const;
  // The Cookie header carries our cookie with the session.
  bool cookie_allowed(std::string_view cookie_header) const;
  std::string set_cookie() const;
};

// The Host header values that mean this server: the loopback names and the
// address it listens on, with the port.
std::vector<std::string> allowed_hosts(std::string_view listen_address, int port);
// The address is a loopback one (127.0.0.0/8, ::1, localhost).
bool is_loopback(std::string_view address);

// The Content-Security-Policy of every response: nothing but the server's
// own scripts, styles, images and connections.
inline constexpr const char* content_security_policy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' blob: data:; "
    "connect-src 'self'; form-action 'none'; frame-ancestors 'none'; base-uri 'none'";

}  // namespace zefo::tool::live
