/*
 * Makes and checks the secrets that guard the live server. random_token draws 32 kernel bytes and
 * spells them in hex, and same_token compares two tokens without stopping at the first difference.
 * LoginCode and Gate build on these two to accept the one-time login code and the session cookie,
 * and Gate also checks the Host and Origin headers and the path prefix. allowed_hosts builds the
 * host:port list that Gate's Host and Origin checks match against, so both must spell a bracketed
 * IPv6 address the same way.
 */
#include "tools/live/security.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <stdexcept>

#include "tools/common/text.h"

namespace zefo::tool::live {

std::string random_token() {
  std::array<unsigned char, 32> bytes{};
  std::size_t got = 0;
  while (got < bytes.size()) {
    // getrandom may return fewer bytes than asked, so the loop keeps an offset and asks only for
    // the rest. EINTR retries; any other failure, or zero bytes, throws rather than hand out a
    // short token.
    const ssize_t n = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("no random bytes from the kernel for the access token");
    got += static_cast<std::size_t>(n);
  }
  static constexpr char digits[] = "0123456789abcdef";
  std::string token;
  for (const unsigned char b : bytes) {
    // High nibble first: a byte 0xA7 gives "a" then "7", so the 32 bytes become 64 characters.
    token += digits[b >> 4];
    token += digits[b & 15];
  }
  return token;
}

bool same_token(std::string_view a, std::string_view b) {
  // An empty value never matches, so an empty cookie or query value can never pass for a token.
  if (a.size() != b.size() || a.empty()) return false;
  // Every byte difference is ORed in and the loop always runs the full length, so the time taken
  // does not show where the first mismatch is.
  unsigned char differ = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    differ |= static_cast<unsigned char>(a[i] ^ b[i]);
  return differ == 0;
}

bool LoginCode::redeem(std::string_view offered) {
  if (!same_token(offered, code_)) return false;
  // exchange sets the flag and returns its old value in one atomic step. Of two requests carrying
  // the right code, only the one that sees false gets in. A wrong code leaves the flag alone.
  return !used_.exchange(true);
}

bool Gate::inside(std::string_view path) const {
  // For prefix "/abc", "/abc/x" and "/abc/" are inside, while "/abc" alone and "/abcdef" are not.
  // An empty prefix admits nothing.
  return !prefix.empty() && path.size() > prefix.size() && path.starts_with(prefix) && path[prefix.size()] == '/';
}

bool Gate::host_allowed(std::string_view host) const {
  for (const auto& allowed : hosts)
    if (iequals(host, allowed)) return true;
  return false;
}

bool Gate::origin_allowed(std::string_view origin) const {
  constexpr std::string_view scheme = "http://";
  if (origin.size() <= scheme.size() || !iequals(origin.substr(0, scheme.size()), scheme)) return false;
  return host_allowed(origin.substr(scheme.size()));
}

bool Gate::cookie_allowed(std::string_view header) const {
  // "a=1; zefo_live_8080=TOKEN; b=2"
  while (!header.empty()) {
    // Each piece up to the next ';' is trimmed, and pieces without '=' are skipped. The name must
    // equal cookie_name exactly, while the value goes through the token comparison.
    const auto end = header.find(';');
    std::string_view pair = trim(header.substr(0, end));
    header = end == std::string_view::npos ? std::string_view() : header.substr(end + 1);
    const auto equals = pair.find('=');
    if (equals == std::string_view::npos) continue;
    if (trim(pair.substr(0, equals)) == cookie_name && same_token(trim(pair.substr(equals + 1)), session))
      return true;
  }
  return false;
}

std::string Gate::set_cookie() const {
  // The Path ends in "/", so the browser sends the cookie back only for addresses under the
  // prefix.
  return cookie_name + "=" + session + "; Path=" + prefix + "/; HttpOnly; SameSite=Strict";
}

bool is_loopback(std::string_view address) {
  return address == "localhost" || address == "::1" || address == "[::1]" || address.starts_with("127.");
}

std::vector<std::string> allowed_hosts(std::string_view listen_address, int port) {
  // Appended, not ":" + number: g++ 12 at -O3 warns wrongly about the latter.
  std::string p = ":";
  p += std::to_string(port);
  std::vector<std::string> hosts{"127.0.0.1" + p, "localhost" + p, "[::1]" + p};
  std::string address(listen_address);
  // A bare IPv6 address such as "::1" becomes "[::1]", the form a Host header carries, so it
  // matches the loopback entry and is not added twice.
  if (address.find(':') != std::string::npos && !address.starts_with("[")) address = "[" + address + "]";
  // Wildcard and empty addresses are left out, since no Host header names them.
  if (!address.empty() && address != "0.0.0.0" && address != "[::]") {
    bool known = false;
    for (const auto& h : hosts) known = known || h == address + p;
    if (!known) hosts.push_back(address + p);
  }
  return hosts;
}

}  // namespace zefo::tool::live
