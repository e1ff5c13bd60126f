// The only file that talks to the HTTP library.
#include "tools/live/server.h"

#include <httplib.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <set>
#include <thread>
#include <utility>
#include <nlohmann/json.hpp>

#include "host/display/png_io.h"
#include "tools/common/errors.h"
#include "tools/common/text.h"
#include "tools/gif/gif_writer.h"
#include "tools/live/actions.h"
#include "tools/live/assets.h"
#include "tools/live/connections.h"
#include "tools/live/security.h"
#include "tools/session/lines.h"

namespace zefo::tool::live {

namespace {

// A folder of its own under the temporary folder, removed with what it holds.
class ScratchFolder {
 public:
  // mkdtemp rewrites the XXXXXX in place, which is why the pattern is a mutable string whose
  // data() is passed. Failure reports the folder and the system's reason.
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zefo-live.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
      throw Failure("cannot make a temporary folder under " +
                    std::filesystem::temp_directory_path().string() + ": " + std::strerror(errno));
    path_ = pattern;
  }
  ~ScratchFolder() {
    // The error_code overload keeps the destructor from throwing when the folder is already gone
    // or cannot be emptied.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // Copies are forbidden: two owners would each remove the same folder.
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

std::string read_whole_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  // Streaming rdbuf() reads the whole file. A file that could not be opened leaves the stream
  // failed, which becomes a Failure.
  bytes << in.rdbuf();
  if (!in) throw Failure(file.string() + ": cannot read the animation back");
  return bytes.str();
}

// How long the event stream stays silent before a comment line checks that
// the page is still there.
constexpr auto keep_alive = std::chrono::seconds(15);
// The longest GIF export export_gif accepts, in seconds.
constexpr int longest_gif_seconds = 600;

// The one shape of the phone's state that /api/state, every state event and every change's answer
// send, so the page can read all three the same way.
Json state_json(const LiveState& s) {
  return Json{{"version", s.version}, {"frame", s.frame},   {"clock", s.clock},
              {"ticks", s.ticks},     {"speed", s.speed},   {"running", s.running},
              {"locked", s.locked},   {"guis", s.guis},     {"log_seq", s.log_seq},
              {"faults", s.faults},   {"hint", s.hint},     {"cpu", s.cpu},
              {"family", s.family},   {"folder", s.folder}, {"busy", s.busy}};
}

void send_json(httplib::Response& res, const Json& body, int status = 200) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

void send_error(httplib::Response& res, int status, const std::string& message) {
  send_json(res, Json{{"error", message}}, status);
}

// The JSON body of a POST: an object, or a 400 answer.
Json body_object(const httplib::Request& req) {
  // Parsing with exceptions off turns malformed text into a discarded value. That value, or any
  // non-object, becomes a UsageError, which guarded answers with 400.
  Json body = Json::parse(req.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) throw UsageError("the request body is not a JSON object");
  return body;
}

std::string text_field(const Json& body, const char* key) {
  const auto it = body.find(key);
  if (it == body.end() || !it->is_string()) throw UsageError(std::string(key) + ": text expected");
  return it->get<std::string>();
}

int int_field(const Json& body, const char* key) {
  const auto it = body.find(key);
  // Only integer JSON numbers pass: 1.5 or "3" are refused.
  if (it == body.end() || !it->is_number_integer()) throw UsageError(std::string(key) + ": a whole number expected");
  const auto value = it->get<int64_t>();
  // The value is bounded to ±1e9 before the cast, so narrowing to int cannot wrap.
  if (value < -1'000'000'000 || value > 1'000'000'000) throw UsageError(std::string(key) + ": out of range");
  return static_cast<int>(value);
}

int int_param(const httplib::Request& req, const char* key, int fallback, int low, int high) {
  if (!req.has_param(key)) return fallback;
  const std::string text = req.get_param_value(key);
  std::size_t used = 0;
  int value = 0;
  try {
    // stoi throws on text with no digits or on overflow. Both set used to 0, so the same range
    // message follows.
    value = std::stoi(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  // used != text.size() refuses trailing text: "4x" parses as 4 with used 1 and is still refused.
  if (used == 0 || used != text.size() || value < low || value > high)
    throw UsageError(std::string(key) + ": \"" + text + "\" is not in " + std::to_string(low) + ".." +
                     std::to_string(high));
  return value;
}

// A count in the query (0 when absent): any size a counter reaches.
uint64_t count_param(const httplib::Request& req, const char* key) {
  if (!req.has_param(key)) return 0;
  const std::string text = req.get_param_value(key);
  uint64_t value = 0;
  // from_chars takes no sign or spaces, so "-1", " 5" and "5 " are refused. Empty text is refused
  // explicitly.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size())
    throw UsageError(std::string(key) + ": \"" + text + "\" is not a count");
  return value;
}

// Runs a handler, turning the errors of the work into answers: the page's
// own mistakes are 400, the work's failures 422 with the message.
template <typename F>
httplib::Server::Handler guarded(F handler) {
  // Catches run in this order: a UsageError becomes 400 and a Failure 422 before the general
  // std::exception catch answers 500.
  return [handler](const httplib::Request& req, httplib::Response& res) {
    try {
      handler(req, res);
    } catch (const UsageError& error) {
      send_error(res, 400, error.what());
    } catch (const Failure& error) {
      send_error(res, 422, error.what());
    } catch (const std::exception& error) {
      send_error(res, 500, error.what());
    }
  };
}

std::string too_large(std::size_t limit) {
  return "refused: the body is larger than " + std::to_string(limit) + " bytes";
}

// The library's server with the limits of connections.h under it: one
// request a connection, read through LimitedStream on a thread of its own.
// (The library's own connection loop also polls every 10 ms while it waits
// for a request, which a browser's spare connections would turn into steady
// CPU use with the clock paused; here an idle connection costs nothing.)
class LimitedServer final : public httplib::Server {
 public:
  // options_ is kept as a reference, so the options must outlive this server. The connection table
  // is sized by most_pending.
  explicit LimitedServer(const ServerOptions& options) : options_(options), connections_(options.most_pending) {
    // The library's task queue factory is replaced, so each accepted connection goes to
    // ThreadPerConnection.
    new_task_queue = [] { return new ThreadPerConnection; };
  }
  // Cuts every connection off (stop()).
  void hang_up() { connections_.hang_up_all(); }
  // The gate let this thread's request in: its body may take `bytes`, and
  // the connection is no longer one that gives way to newcomers.
  void let_in(std::size_t bytes) {
    // With no request under way on this thread there is no stream to widen, and nothing happens.
    if (current_stream_ == nullptr) return;
    current_stream_->allow_body(bytes);
    connections_.admitted(current_stream_->socket());
  }
  // The request ran past its byte budget: its headers, or the body the gate
  // allowed.
  static bool over_budget() { return current_stream_ != nullptr && current_stream_->over_budget(); }
  // A GET gets let_in(0), so only a POST the gate let through counts as admitted. This decides 413
  // against 431 after routing.
  static bool admitted() { return current_stream_ != nullptr && current_stream_->body_allowed() > 0; }
  static std::size_t allowed_body() { return current_stream_ != nullptr ? current_stream_->body_allowed() : 0; }

 private:
  // A socket the connection table refuses is closed at once. An accepted one serves exactly one
  // request, since process_request runs once with the close flag set.
  bool process_and_close_socket(socket_t sock) override {
    if (connections_.add(sock)) {
      LimitedStream stream(sock, options_.header_limit, SteadyClock::now() + options_.request_deadline,
                           options_.write_timeout_ms);
      // thread_local and set only for the length of the request, so admit (through let_in) and the
      // post-routing handler, both running on this thread, find this request's stream.
      current_stream_ = &stream;
      bool closed = false;
      if (stream.is_readable()) process_request(stream, true, closed, nullptr);
      current_stream_ = nullptr;
      // Still listed while it lingers: stopping cuts that short too.
      linger(sock);
      connections_.remove(sock);
    }
    ::close(sock);
    return true;
  }
  // The answer may go out before the body was read (a refusal): reading
  // what the client still sends, for a moment, before closing lets it see
  // the answer rather than a reset connection.
  static void linger(int sock) {
    ::shutdown(sock, SHUT_WR);
    // The drain stops at 4 MiB read or after one second, whichever comes first.
    std::array<char, 16384> sink{};
    std::size_t drained = 0;
    const auto until = SteadyClock::now() + std::chrono::seconds(1);
    for (;;) {
      // The time left is recomputed every round, so the whole drain takes at most one second, not
      // one second per poll.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - SteadyClock::now()).count();
      pollfd p{sock, POLLIN, 0};
      // A poll timeout (0) or error (-1) ends the drain, as does reaching either limit.
      if (left <= 0 || drained >= 4 * 1024 * 1024 || ::poll(&p, 1, static_cast<int>(left)) <= 0) break;
      const ssize_t got = ::recv(sock, sink.data(), sink.size(), 0);
      // recv returning 0 means the client closed its side; a negative value is an error. Either
      // ends the drain.
      if (got <= 0) break;
      drained += static_cast<std::size_t>(got);
    }
  }
  // One per thread: each connection runs on its own thread, so each sees only its own stream.
  static thread_local LimitedStream* current_stream_;
  const ServerOptions& options_;
  ConnectionTable connections_;
};

thread_local LimitedStream* LimitedServer::current_stream_ = nullptr;

}  // namespace

// The server's state behind LiveServer: the phone it drives, the options, the library server, the
// gate, the login code, the bound port, and the run/stop flags that stop() waits on.
struct LiveServer::Impl {
  LivePhone& phone;
  ServerOptions options;
  // server holds a reference to options, so options must stay declared above server to be built
  // first.
  LimitedServer server{options};
  Gate gate;
  LoginCode login;
  int port = 0;
  // run() and stop() may run on different threads. These flags let stop() know whether the
  // listener has started or already returned.
  std::atomic<bool> run_called{false}, run_done{false}, stop_called{false};

  Impl(LivePhone& p, ServerOptions o) : phone(p), options(std::move(o)) {}

  // What a request's body may be: none (GET), a JSON object within the JSON
  // limit, or a calendar (any text) within the upload limit.
  enum class Body { none, json, calendar };
  // Every route the page has: the gate reads a request's method and path
  // here to know what body to let in before the handler runs.
  using Handler = void (Impl::*)(const httplib::Request&, httplib::Response&);
  // One entry per route. The same table drives registration in routes() and the body check in
  // admit.
  struct Route {
    const char* method;  // "GET" or "POST"
    const char* path;    // under the page's prefix; a pattern for the assets
    Body body;
    Handler handle;
  };
  static const Route table[];
  static const Route* find_route(std::string_view method, std::string_view path);

  void routes();
  httplib::Server::HandlerResponse admit(const httplib::Request& req, httplib::Response& res);
  // Only POST routes reach this, and those take json or calendar bodies. Anything that is not json
  // gets the upload limit.
  std::size_t body_limit(Body body) const { return body == Body::json ? options.json_limit : options.upload_limit; }
  // Ends a page's import when it is cancelled, when the server stops or when
  // it runs past the time limit; says how long it has taken meanwhile.
  ImportControl import_control();
  // A change's answer: its message and the state after it.
  void answer(httplib::Response& res, const std::string& message) {
    // The state is read after the change, so the answer shows its effect.
    send_json(res, Json{{"message", message}, {"state", state_json(phone.state())}});
  }

  void page(const httplib::Request&, httplib::Response& res);
  void asset(const httplib::Request& req, httplib::Response& res);
  void state(const httplib::Request&, httplib::Response& res);
  void events(const httplib::Request&, httplib::Response& res);
  void screen_png(const httplib::Request& req, httplib::Response& res);
  void screen_rgba(const httplib::Request&, httplib::Response& res);
  void log(const httplib::Request& req, httplib::Response& res);
  void lines(const httplib::Request&, httplib::Response& res);
  void settings(const httplib::Request&, httplib::Response& res);
  void settings_file(const httplib::Request&, httplib::Response& res);
  void organizer(const httplib::Request&, httplib::Response& res);
  void clock(const httplib::Request& req, httplib::Response& res);
  void phone_change(const httplib::Request& req, httplib::Response& res);
  void setting_change(const httplib::Request& req, httplib::Response& res);
  void settings_reset(const httplib::Request&, httplib::Response& res);
  void organizer_add(const httplib::Request& req, httplib::Response& res);
  void organizer_edit(const httplib::Request& req, httplib::Response& res);
  void organizer_remove(const httplib::Request& req, httplib::Response& res);
  void organizer_import(const httplib::Request& req, httplib::Response& res);
  void export_gif(const httplib::Request& req, httplib::Response& res);
};

// The order matters only to routes(), which registers the entries in turn. Only the asset entry is
// a pattern, and it is a GET, so find_route's exact comparison never meets it.
const LiveServer::Impl::Route LiveServer::Impl::table[] = {
    {"GET", "/", Body::none, &Impl::page},
    // Exactly the embedded names: nothing here maps a URL onto a file.
    {"GET", R"(/assets/([A-Za-z0-9_.-]+))", Body::none, &Impl::asset},
    {"GET", "/api/state", Body::none, &Impl::state},
    {"GET", "/api/events", Body::none, &Impl::events},
    {"GET", "/api/screen.png", Body::none, &Impl::screen_png},
    {"GET", "/api/screen.rgba", Body::none, &Impl::screen_rgba},
    {"GET", "/api/log", Body::none, &Impl::log},
    {"GET", "/api/lines", Body::none, &Impl::lines},
    {"GET", "/api/settings", Body::none, &Impl::settings},
    {"GET", "/api/settings/file", Body::none, &Impl::settings_file},
    {"GET", "/api/organizer", Body::none, &Impl::organizer},
    {"POST", "/api/clock", Body::json, &Impl::clock},
    {"POST", "/api/phone", Body::json, &Impl::phone_change},
    {"POST", "/api/settings", Body::json, &Impl::setting_change},
    {"POST", "/api/settings/reset", Body::json, &Impl::settings_reset},
    {"POST", "/api/organizer/add", Body::json, &Impl::organizer_add},
    {"POST", "/api/organizer/edit", Body::json, &Impl::organizer_edit},
    {"POST", "/api/organizer/remove", Body::json, &Impl::organizer_remove},
    // The calendar is the body itself; the options are in the query.
    {"POST", "/api/organizer/import", Body::calendar, &Impl::organizer_import},
    {"POST", "/api/export/gif", Body::json, &Impl::export_gif},
};

// A POST's route, by its path as sent (the page's prefix taken off).
const LiveServer::Impl::Route* LiveServer::Impl::find_route(std::string_view method, std::string_view path) {
  // The method and path are compared as text and must match exactly. A trailing slash or a query
  // in the path finds nothing.
  for (const Route& route : table)
    if (route.method == method && route.path == path) return &route;
  return nullptr;
}

httplib::Server::HandlerResponse LiveServer::Impl::admit(const httplib::Request& req,
                                                          httplib::Response& res) {
  using R = httplib::Server::HandlerResponse;
  // Returning Handled makes the library send this answer with no route handler run.
  auto refuse = [&](int status, const std::string& why) {
    res.status = status;
    res.set_content(why + "\n", "text/plain; charset=utf-8");
    return R::Handled;
  };
  // Headers are capped in bytes while they are read; in number here.
  if (req.headers.size() > options.header_count_limit)
    return refuse(431, "refused: more than " + std::to_string(options.header_count_limit) + " header lines");
  // DNS rebinding: a page of another site that resolves its name to us still
  // sends its own name.
  if (!gate.host_allowed(req.get_header_value("Host")))
    return refuse(403, "refused: the Host header does not name this server's address");
  // A request with the wrong Host, or outside the prefix, stops here before the login and cookie
  // checks. The login path comes before the cookie check, because a browser logging in has no
  // cookie yet.
  if (!gate.inside(req.path)) return refuse(404, "no such page\n");
  // A successful login sets the cookie and answers 303, so the browser follows with a GET to the
  // page. The code then leaves the address bar.
  if (req.path == gate.prefix + "/login") {
    if (!login.redeem(req.get_param_value("code")))
      return refuse(403,
                    "refused: this login address is wrong or was used already. A tab logged in with it "
                    "keeps working (open new ones from it); otherwise restart `zefo live` for a new address");
    res.set_header("Set-Cookie", gate.set_cookie());
    res.set_redirect(gate.prefix + "/", 303);
    return R::Handled;
  }
  if (!gate.cookie_allowed(req.get_header_value("Cookie")))
    return refuse(403, "refused: not logged in; open the address `zefo live` printed");
  if (req.method == "POST") {
    if (!gate.origin_allowed(req.get_header_value("Origin")))
      return refuse(403, "refused: a change must come from this server's own page (Origin)");
    // "/<prefix>/api/clock" becomes "/api/clock", the form the table holds.
    const Route* route = find_route("POST", std::string_view(req.path).substr(gate.prefix.size()));
    // Unread: a body for no handler.
    if (route == nullptr) return refuse(404, "no such page");
    const std::size_t limit = body_limit(route->body);
    // A declared length is judged before any body byte is read. A body without Content-Length,
    // such as a chunked one, is held to the same limit as it is counted.
    const std::string length = req.get_header_value("Content-Length");
    if (!length.empty()) {
      std::size_t n = 0;
      try {
        n = std::stoull(length);
      } catch (const std::exception&) {
        return refuse(400, "refused: a Content-Length that is not a number");
      }
      // A length over the route's limit, for example 2 MiB against a 1 MiB JSON limit, is refused
      // with 413 unread.
      if (n > limit) return refuse(413, too_large(limit));
    }
    // starts_with lets "application/json; charset=utf-8" through. Calendar bodies may carry any
    // type.
    if (route->body == Body::json && !req.get_header_value("Content-Type").starts_with("application/json"))
      return refuse(415, "refused: the body must be application/json");
    // Counted as it arrives, chunked or not, framing included.
    server.let_in(limit);
  } else if (req.method == "GET" || req.method == "HEAD") {
    // GET and HEAD still go through let_in with no body allowed, which marks the connection as
    // admitted.
    server.let_in(0);
  } else {
    return refuse(405, "refused: only GET and POST");
  }
  // Unhandled lets the library go on to the handlers routes() registered.
  return R::Unhandled;
}

void LiveServer::Impl::routes() {
  for (const Route& route : table) {
    // Each route's member pointer is captured by value and wrapped in guarded, so every handler's
    // exceptions become 400, 422 or 500.
    auto handler = guarded([this, handle = route.handle](const httplib::Request& req, httplib::Response& res) {
      (this->*handle)(req, res);
    });
    // Paths are registered with the prefix in front; the library reads the asset entry as a
    // regular expression.
    if (std::string_view(route.method) == "GET")
      server.Get(gate.prefix + route.path, std::move(handler));
    else
      server.Post(gate.prefix + route.path, std::move(handler));
  }
}

void LiveServer::Impl::page(const httplib::Request&, httplib::Response& res) {
  // The page is looked up by name from the embedded assets, with its own content type.
  const Asset* page = find_asset("index.html");
  res.set_content(reinterpret_cast<const char*>(page->bytes.data()), page->bytes.size(),
                  std::string(page->type).c_str());
}

void LiveServer::Impl::asset(const httplib::Request& req, httplib::Response& res) {
  // matches[1] is the name captured by the route's pattern, whose characters exclude '/'.
  // index.html is refused here so the page is served only at the prefix's "/".
  const Asset* asset = find_asset(req.matches[1].str());
  if (asset == nullptr || asset->name == "index.html") {
    res.status = 404;
    res.set_content("no such file\n", "text/plain; charset=utf-8");
    return;
  }
  res.set_content(reinterpret_cast<const char*>(asset->bytes.data()), asset->bytes.size(),
                  std::string(asset->type).c_str());
}

void LiveServer::Impl::state(const httplib::Request&, httplib::Response& res) {
  send_json(res, state_json(phone.state()));
}

void LiveServer::Impl::events(const httplib::Request&, httplib::Response& res) {
  // The counter starts at the largest uint64_t, so unless a version equals that, the first round
  // differs and sends a state event. It is held in a shared_ptr so that every copy of the provider
  // updates one counter.
  auto seen = std::make_shared<uint64_t>(~uint64_t{0});
  res.set_header("Cache-Control", "no-store");
  res.set_chunked_content_provider("text/event-stream", [this, seen](size_t, httplib::DataSink& sink) {
    // The call is given the last version sent and the keep_alive wait.
    const LiveState s = phone.wait_change(*seen, keep_alive);
    // On shutdown the stream is ended with done() rather than left waiting.
    if (phone.shutting_down()) {
      sink.done();
      return true;
    }
    std::string event;
    if (s.version == *seen) {
      // A line starting with ':' is an event-stream comment the page ignores. If the page has
      // gone, the write fails and returning false ends the stream.
      event = ": still here\n\n";
    } else {
      *seen = s.version;
      event = "event: state\ndata: " + state_json(s).dump() + "\n\n";
    }
    return sink.write(event.data(), event.size());
  });
}

void LiveServer::Impl::screen_png(const httplib::Request& req, httplib::Response& res) {
  // The scale must be 1..16 and defaults to 1. Scale 1 takes the phone's own PNG; any other scale
  // re-encodes the frame image.
  const int scale = int_param(req, "scale", 1, 1, 16);
  uint64_t frame = 0;
  std::vector<uint8_t> png;
  if (scale == 1)
    png = phone.frame_png(frame);
  else
    png = host::encode_png(phone.frame_image(frame), scale);
  // frame is filled in by the call, so the header names the frame whose pixels follow.
  res.set_header("X-Zefo-Frame", std::to_string(frame));
  if (req.has_param("download")) res.set_header("Content-Disposition", "attachment; filename=\"zefo-screen.png\"");
  res.set_content(reinterpret_cast<const char*>(png.data()), png.size(), "image/png");
}

// What the page shows: the pixels as they are, RGBA rows top down.
void LiveServer::Impl::screen_rgba(const httplib::Request&, httplib::Response& res) {
  uint64_t frame = 0;
  const host::Image image = phone.frame_image(frame);
  const auto pixels = image.pixels();
  res.set_header("X-Zefo-Frame", std::to_string(frame));
  res.set_header("X-Zefo-Width", std::to_string(image.width()));
  res.set_header("X-Zefo-Height", std::to_string(image.height()));
  // The raw pixel bytes are sent as they are, and the page sizes them with the width and height
  // headers.
  res.set_content(reinterpret_cast<const char*>(pixels.data()), pixels.size_bytes(), "application/octet-stream");
}

// The latest lines after `after`, and every fault from the `faults`th on.
void LiveServer::Impl::log(const httplib::Request& req, httplib::Response& res) {
  // Both counts are 0 when absent, which asks for lines and faults from the start.
  const uint64_t after = count_param(req, "after");
  const uint64_t faults = count_param(req, "faults");
  auto line_json = [](const LogLine& line) {
    return Json{{"seq", line.seq}, {"t", line.t}, {"clock", line.clock}, {"what", line.what}, {"text", line.text}};
  };
  Json lines = Json::array(), fault_lines = Json::array();
  for (const auto& line : phone.log_since(after, 500)) lines.push_back(line_json(line));
  // faults is narrowed to size_t before it is passed to faults_from.
  for (const auto& line : phone.faults_from(static_cast<std::size_t>(faults))) fault_lines.push_back(line_json(line));
  send_json(res, Json{{"lines", lines}, {"faults", fault_lines}});
}

// The five lines and the globals, as `zefo run --lines` prints them.
void LiveServer::Impl::lines(const httplib::Request&, httplib::Response& res) {
  res.set_content(phone.call([](Session& s) { return to_json_lines(s.lines()); }), "text/plain; charset=utf-8");
}

void LiveServer::Impl::settings(const httplib::Request&, httplib::Response& res) {
  send_json(res, phone.call([](Session& s) { return settings_json(s); }));
}

void LiveServer::Impl::settings_file(const httplib::Request&, httplib::Response& res) {
  const auto bytes = phone.call([](Session& s) { return settings_file_bytes(s); });
  res.set_header("Content-Disposition", "attachment; filename=\"Zefo.bcfg\"");
  res.set_content(reinterpret_cast<const char*>(bytes.data()), bytes.size(), "application/octet-stream");
}

void LiveServer::Impl::organizer(const httplib::Request&, httplib::Response& res) {
  send_json(res, Json{{"entries", phone.call([](Session& s) { return organizer_json(s); })}});
}

void LiveServer::Impl::clock(const httplib::Request& req, httplib::Response& res) {
  const Json body = body_object(req);
  std::string message;
  // The first key present wins, in the order speed, step, cancel, jump, set. A body holding both
  // speed and step only sets the speed.
  if (body.contains("speed")) {
    const int speed = int_field(body, "speed");
    phone.set_speed(speed);
    // Speed 0 is reported as paused, and speed 4 as "running at 4x".
    message = speed == 0 ? "paused" : "running at " + std::to_string(speed) + "x";
  } else if (body.contains("step")) {
    const int seconds = int_field(body, "step");
    const uint64_t done = phone.step(seconds);
    // Fewer seconds done than asked means the step was cancelled: asking 60 and being cut off
    // after 20 reads "stepped 20 s of 60 (cancelled)".
    message = "stepped " + std::to_string(done) + " s" +
              (done < static_cast<uint64_t>(seconds) ? " of " + std::to_string(seconds) + " (cancelled)" : "");
  } else if (body.contains("cancel")) {
    // Not through the engine thread: it is busy with the long work.
    phone.cancel();
    message = "cancelling the step, jump or import under way";
  } else if (body.contains("jump")) {
    const std::string to = text_field(body, "jump");
    if (to != "start" && to != "end") throw UsageError("jump: start or end");
    // In pieces, as a long step: it shows how far it got and can be cancelled.
    const auto [moved, wanted] = phone.long_call([&](Session& s) {
      const uint64_t ticks = ticks_to_appointment(s, to == "end");
      return std::pair{phone.advance_in_pieces(s, ticks, "jumping to the next appointment's " + to), ticks};
    });
    const auto whole_seconds = [](uint64_t ticks) {
      // Rounds up to whole seconds: ticks worth 1.5 s read as 2. The moved amount in the cancelled
      // message is rounded down instead.
      return std::to_string((ticks + host::ticks_per_second - 1) / host::ticks_per_second);
    };
    message = moved == wanted ? "moved " + whole_seconds(wanted) + " s to the next appointment's " + to
                              : "moved " + std::to_string(moved / host::ticks_per_second) + " s of " +
                                    whole_seconds(wanted) + " to the next appointment's " + to + " (cancelled)";
  } else if (body.contains("set")) {
    const std::string text = text_field(body, "set");
    // The moment is parsed before the phone is touched, so bad text fails without a change.
    const base::DateTime moment = parse_moment(text, "set");
    phone.call([&](Session& s) {
      set_clock(s, moment);
      return 0;
    });
    message = "clock set";
  } else {
    throw UsageError("give speed, step, jump, set or cancel");
  }
  answer(res, message);
}

void LiveServer::Impl::phone_change(const httplib::Request& req, httplib::Response& res) {
  const Json body = body_object(req);
  std::string message;
  if (body.contains("lock")) {
    const auto it = body.find("lock");
    // Only a JSON true or false is accepted; 1 or "true" are refused.
    if (!it->is_boolean()) throw UsageError("lock: true or false");
    const bool lock = it->get<bool>();
    phone.call([lock](Session& s) {
      s.phone().display.set_keypad_locked(lock);
      return 0;
    });
    message = lock ? "keypad locked" : "keypad unlocked";
  } else if (body.contains("gui")) {
    const std::string what = text_field(body, "gui");
    if (what != "push" && what != "pop") throw UsageError("gui: push or pop");
    message = phone.call([&](Session& s) {
      auto& display = s.phone().display;
      if (what == "push") {
        display.push_gui("menu");
        return std::string("a menu covers the idle screen");
      }
      // At least one gui must stay, so the idle screen is never popped.
      if (display.gui_count() <= 1) throw Failure("only the idle screen is shown");
      display.pop_gui();
      return std::string("popped");
    });
  } else if (body.contains("applet")) {
    const std::string what = text_field(body, "applet");
    if (what != "stop" && what != "start") throw UsageError("applet: stop or start");
    phone.call([&](Session& s) {
      if (what == "stop") {
        // Closing an applet that is not running is refused with a message, not ignored.
        if (!s.running()) throw Failure("the applet is not running");
        s.close();
      } else {
        s.start();
      }
      return 0;
    });
    message = what == "stop" ? "applet closed" : "applet started";
  } else {
    throw UsageError("give lock, gui or applet");
  }
  answer(res, message);
}

void LiveServer::Impl::setting_change(const httplib::Request& req, httplib::Response& res) {
  const Json body = body_object(req);
  const std::string name = text_field(body, "name");
  const std::string value = text_field(body, "value");
  answer(res, phone.call([&](Session& s) { return change_setting(s, name, value); }));
}

void LiveServer::Impl::settings_reset(const httplib::Request&, httplib::Response& res) {
  phone.call([](Session& s) {
    reset_settings(s);
    return 0;
  });
  answer(res, "defaults written");
}

void LiveServer::Impl::organizer_add(const httplib::Request& req, httplib::Response& res) {
  // The appointment is parsed from the body before the phone call, so a bad body changes nothing.
  const auto appointment = appointment_from_json(body_object(req));
  const int number = phone.call([&](Session& s) { return add_entry(s, appointment); });
  answer(res, "added " + std::to_string(number));
}

void LiveServer::Impl::organizer_edit(const httplib::Request& req, httplib::Response& res) {
  const Json body = body_object(req);
  const int number = int_field(body, "number");
  const auto appointment = appointment_from_json(body);
  phone.call([&](Session& s) {
    edit_entry(s, number, appointment);
    return 0;
  });
  answer(res, "changed " + std::to_string(number));
}

void LiveServer::Impl::organizer_remove(const httplib::Request& req, httplib::Response& res) {
  const int number = int_field(body_object(req), "number");
  phone.call([&](Session& s) {
    remove_entry(s, number);
    return 0;
  });
  answer(res, "removed " + std::to_string(number));
}

void LiveServer::Impl::organizer_import(const httplib::Request& req, httplib::Response& res) {
  ImportRequest request;
  request.text = req.body;
  // tz and from are passed as sent, empty when absent. days defaults to 30 within 1..3660, and
  // only write=1 asks to write.
  request.zone = req.get_param_value("tz");
  request.from = req.get_param_value("from");
  request.days = int_param(req, "days", 30, 1, 3660);
  request.write = req.get_param_value("write") == "1";
  // import_control() gives the import its cancel, stop, time limit and progress checks.
  Json out = phone.long_call([&](Session& s) { return import_calendar(s, request, import_control()); });
  // The import's own answer gets the state after it added.
  out["state"] = state_json(phone.state());
  send_json(res, out);
}

void LiveServer::Impl::export_gif(const httplib::Request& req, httplib::Response& res) {
  const Json body = body_object(req);
  const int seconds = int_field(body, "seconds");
  if (seconds < 1 || seconds > longest_gif_seconds)
    throw UsageError("seconds: " + std::to_string(seconds) + " is not in 1.." + std::to_string(longest_gif_seconds));
  // scale is optional and defaults to 1, with the same 1..16 range as the PNG screen.
  const int scale = body.contains("scale") ? int_field(body, "scale") : 1;
  if (scale < 1 || scale > 16) throw UsageError("scale: " + std::to_string(scale) + " is not in 1..16");
  // The animation is written frame by frame into a private folder, then
  // sent whole: an export is at most a few minutes of the screen.
  const auto gif = phone.call([&](Session& s) {
    // The folder lives inside the call: the file is read back before the function returns, and the
    // folder's destructor then removes both.
    const ScratchFolder folder;
    const auto file = folder.path() / "zefo-screen.gif";
    s.start_animation(file, scale, 1);
    // seconds is at most 600, so the product stays far inside uint64_t.
    s.advance(static_cast<uint64_t>(seconds) * host::ticks_per_second);
    // What stop_animation writes is collected here and not sent.
    std::ostringstream quiet;
    s.stop_animation(quiet);
    return read_whole_file(file);
  });
  res.set_header("Content-Disposition", "attachment; filename=\"zefo-screen.gif\"");
  res.set_content(gif, "image/gif");
}

ImportControl LiveServer::Impl::import_control() {
  // started fixes the time limit. said is shared, so each call sees when progress was last
  // reported.
  const auto started = SteadyClock::now();
  auto said = std::make_shared<SteadyClock::time_point>(started);
  const auto limit = options.import_time_limit;
  // Each call first ends the import if the server is stopping or a cancel was asked, then enforces
  // the time limit, then reports progress.
  return ImportControl{[this, started, said, limit] {
    if (phone.abandoning()) throw Failure("the server is stopping; nothing was written");
    if (phone.stop_asked()) throw Failure("the import was cancelled; nothing was written");
    const auto now = SteadyClock::now();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - started).count();
    if (now - started > limit) {
      const auto ms = limit.count();
      // A limit of 30000 reads "30 s", and one of 2500 reads "2500 ms".
      throw Failure("the import took more than " +
                    (ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms") +
                    ", the page's limit; nothing was written (a shorter window, or `zefo organizer "
                    "import`, which has no limit, may do)");
    }
    // Progress goes out at most every 250 ms, however often the import calls this.
    if (now - *said >= std::chrono::milliseconds(250)) {
      phone.say_busy("importing the calendar: " + std::to_string(seconds) + " s");
      *said = now;
    }
  }};
}

namespace {

// Why a port cannot be had, in words: binding once more tells.
std::string bind_failure(const std::string& address, int port) {
  // The library only says the bind failed, so binding a throwaway socket once more yields the
  // errno that explains why.
  std::string where = "cannot listen on " + address + " port " + std::to_string(port);
  // An address with a ':' is taken as IPv6, any other as IPv4.
  const int probe = ::socket(address.find(':') == std::string::npos ? AF_INET : AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return where;
  int error = 0;
  if (address.find(':') == std::string::npos) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    // Text that is not a numeric address skips the bind and leaves error at 0, which falls to the
    // last message.
    if (::inet_pton(AF_INET, address.c_str(), &a.sin_addr) == 1 &&
        ::bind(probe, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0)
      error = errno;
  } else {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(static_cast<uint16_t>(port));
    if (::inet_pton(AF_INET6, address.c_str(), &a.sin6_addr) == 1 &&
        ::bind(probe, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0)
      error = errno;
  }
  ::close(probe);
  if (error == EADDRINUSE)
    return where + ": the port is in use (another program listens there, perhaps another `zefo live`); "
                   "give another --port, or none for any free one";
  if (error == EADDRNOTAVAIL) return where + ": not an address of this computer";
  if (error == EACCES) return where + ": a port below 1024 needs privileges; give one above";
  // Any other errno is spelled out by strerror. With no errno, the address itself is the likeliest
  // cause.
  return where + (error != 0 ? std::string(": ") + std::strerror(error) : std::string(" (not an address of this computer?)"));
}

}  // namespace

LiveServer::LiveServer(LivePhone& phone, ServerOptions options)
    : impl_(std::make_unique<Impl>(phone, std::move(options))) {
  Impl& s = *impl_;
  // The library's cap is the upload limit, the largest body any route takes. admit narrows it per
  // route.
  s.server.set_payload_max_length(s.options.upload_limit);
  s.server.set_write_timeout(std::chrono::milliseconds(s.options.write_timeout_ms));
  // Headers and body go out as separate writes: without this, Nagle's
  // algorithm and the browser's delayed acknowledgement hold every small
  // answer (a frame, an event) for tens of milliseconds.
  s.server.set_tcp_nodelay(true);
  // SO_REUSEADDR alone: a port another program (or another `zefo live`)
  // listens on is refused, where SO_REUSEPORT would share it.
  s.server.set_socket_options([](socket_t sock) {
    // setsockopt's result is not checked; the option only eases rebinding a recently closed port.
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  s.server.set_default_headers({
      {"Content-Security-Policy", content_security_policy},
      {"X-Content-Type-Options", "nosniff"},
      {"X-Frame-Options", "DENY"},
      {"Referrer-Policy", "no-referrer"},
      {"Cross-Origin-Opener-Policy", "same-origin"},
      {"Cross-Origin-Resource-Policy", "same-origin"},
      {"Cache-Control", "no-store"},
  });
  // admit runs before any route for every request, so no handler sees a request the gate refused.
  s.server.set_pre_routing_handler(
      [&s](const httplib::Request& req, httplib::Response& res) { return s.admit(req, res); });
  // A request cut off at its byte budget: the library answers 400; say why.
  s.server.set_post_routing_handler([&s](const httplib::Request&, httplib::Response& res) {
    // Runs after the library has answered. It only acts when this thread's request ran past its
    // byte budget.
    if (!LimitedServer::over_budget()) return;
    // An admitted POST ran past its body allowance, giving 413; otherwise the headers were too
    // long, giving 431.
    res.status = LimitedServer::admitted() ? 413 : 431;
    res.set_content(LimitedServer::admitted() ? too_large(LimitedServer::allowed_body())
                                        : "refused: the request line and headers are larger than " +
                                              std::to_string(s.options.header_limit) + " bytes\n",
                    "text/plain; charset=utf-8");
  });
  std::string bind = s.options.address;
  if (bind == "localhost") bind = "127.0.0.1";
  if (bind.starts_with("[") && bind.ends_with("]")) bind = bind.substr(1, bind.size() - 2);
  if (s.options.port == 0) {
    // Port 0 asks for any free port, and bind_to_any_port returns the one it got or a non-positive
    // value on failure.
    s.port = s.server.bind_to_any_port(bind);
    if (s.port <= 0) throw Failure("cannot listen on " + s.options.address + " (not an address of this computer?)");
  } else if (s.server.bind_to_port(bind, s.options.port)) {
    s.port = s.options.port;
  } else {
    throw Failure(bind_failure(bind, s.options.port));
  }
  // The session and the prefix are separate tokens. The prefix keeps 32 of the 64 hex digits.
  s.gate.session = random_token();
  s.gate.prefix = "/" + random_token().substr(0, 32);
  // Built from the address as given and the port actually bound, so a port chosen by the system is
  // in the list.
  s.gate.hosts = allowed_hosts(s.options.address, s.port);
  // Registration waits for the prefix, which every registered path starts with.
  s.routes();
}

// Destruction stops the server first, so no handler is left using the Impl.
LiveServer::~LiveServer() { stop(); }

int LiveServer::port() const { return impl_->port; }
const std::string& LiveServer::prefix() const { return impl_->gate.prefix; }

std::string LiveServer::url() const {
  std::string host = impl_->options.address;
  if (host == "0.0.0.0" || host == "::" || host == "[::]") host = "127.0.0.1";
  if (host.find(':') != std::string::npos && !host.starts_with("[")) host = "[" + host + "]";
  return "http://" + host + ":" + std::to_string(impl_->port) + impl_->gate.prefix + "/login?code=" +
         impl_->login.code();
}

void LiveServer::run() {
  Impl& s = *impl_;
  s.run_called = true;
  // A stop() that came first leaves the listener unstarted, and run() returns at once.
  if (!s.stop_called) s.server.listen_after_bind();
  s.run_done = true;
}

void LiveServer::stop() {
  Impl& s = *impl_;
  s.stop_called = true;
  // The phone is shut down first so that event streams and long work end. hang_up then cuts every
  // connection.
  s.phone.shut_down();
  s.server.hang_up();
  // The library's stop does nothing to a listener that has not started yet:
  // one that run() is about to start is waited for.
  while (s.run_called && !s.run_done && !s.server.is_running())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Called only once the listener is running, or run() has finished or never began, so the stop
  // reaches it.
  s.server.stop();
}

}  // namespace zefo::tool::live
