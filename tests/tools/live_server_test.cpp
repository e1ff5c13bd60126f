// The live server's gate, request by request: every way a request that does
// not come from the page the user opened is refused, and the page's own
// requests pass. The server runs in this process on a free loopback port.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_phone.h"
#include "tools/common/errors.h"
#include "tools/live/actions.h"
#include "tools/live/live_phone.h"
#include "tools/live/security.h"
#include "tools/live/server.h"

namespace zefo::tool::live {
namespace {

// A connection of our own to the server, for requests the library's client
// will not send (trickled, oversized, without a length).
class RawConnection {
 public:
  explicit RawConnection(int port) : RawConnection("127.0.0.1", port) {}
  RawConnection(const std::string& address, int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
  }
  ~RawConnection() { ::close(fd_); }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;
  bool connected() const { return connected_; }
  // False once the server has cut the connection off.
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  void finish_sending() { ::shutdown(fd_, SHUT_WR); }
  // What the server says until it closes the connection or `seconds` pass.
  std::string answer(int seconds = 20) {
    std::string got;
    char chunk[4096];
    pollfd p{fd_, POLLIN, 0};
    while (::poll(&p, 1, seconds * 1000) > 0) {
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      got.append(chunk, static_cast<std::size_t>(n));
    }
    return got;
  }
  // The server closed the connection (or reset it) within `seconds`.
  bool closed_within(int seconds) {
    char chunk[4096];
    pollfd p{fd_, POLLIN, 0};
    while (::poll(&p, 1, seconds * 1000) > 0) {
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return true;
    }
    return false;
  }

 private:
  int fd_;
  bool connected_ = false;
};

// A port nothing listens on just now.
int free_port() {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  ::bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a);
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &size);
  ::close(s);
  return ntohs(a.sin_port);
}

std::string status_line(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

class LiveServerTest : public ::testing::Test {
 protected:
  void SetUp() override { start(ServerOptions{}); }
  void start(ServerOptions options) {
    // A phone as `zefo live` makes one: drives 0: and 4:, drive 0's settings folder.
    std::filesystem::create_directories(dir_.path() / "0" / "ZBin" / "etc");
    std::filesystem::create_directories(dir_.path() / "4");
    phone_ = std::make_unique<LivePhone>(
        SessionOptions{dir_.path(), host::Family::nsg, base::DateTime{2026, 3, 2, 8, 0, 0}, nullptr, Cpu::host});
    server_ = std::make_unique<LiveServer>(*phone_, options);
    serving_ = std::thread([this] { server_->run(); });
    client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->port());
    // Generous: under the sanitizers on a busy machine one answer took over 10 s.
    client_->set_read_timeout(60, 0);
    host_ = "127.0.0.1:" + std::to_string(server_->port());
    prefix_ = server_->prefix();
    // The printed address logs in, once.
    login_ = server_->url().substr(("http://" + host_).size());
    auto in = client_->Get(login_.c_str());
    ASSERT_TRUE(in);
    ASSERT_EQ(in->status, 303);
    set_cookie_ = in->get_header_value("Set-Cookie");
    cookie_ = set_cookie_.substr(0, set_cookie_.find(';'));
  }
  void TearDown() override { stop(); }
  void stop() {
    if (!server_) return;
    server_->stop();
    serving_.join();
    server_.reset();
    phone_.reset();
  }
  // The page's own headers: its cookie, its Host and, for a POST, its Origin.
  httplib::Headers page(bool with_origin = true) const {
    httplib::Headers h{{"Cookie", cookie_}};
    if (with_origin) h.emplace("Origin", "http://" + host_);
    return h;
  }
  std::string at(const std::string& path) const { return prefix_ + path; }
  httplib::Result get(const std::string& path, httplib::Headers headers = {}) {
    return client_->Get(at(path).c_str(), headers);
  }
  httplib::Result post(const std::string& path, const std::string& body, httplib::Headers headers,
                       const char* type = "application/json") {
    return client_->Post(at(path).c_str(), headers, body, type);
  }
  // A POST of the page's own, as raw bytes up to the end of its headers.
  std::string raw_post_head(const std::string& path, const std::string& framing) const {
    return "POST " + at(path) + " HTTP/1.1\r\nHost: " + host_ + "\r\nCookie: " + cookie_ + "\r\nOrigin: http://" +
           host_ + "\r\nContent-Type: application/json\r\n" + framing + "\r\n";
  }
  bool locked() const { return phone_->state().locked; }

  test::TempDir dir_;
  std::unique_ptr<LivePhone> phone_;
  std::unique_ptr<LiveServer> server_;
  std::thread serving_;
  std::unique_ptr<httplib::Client> client_;
  std::string host_, prefix_, login_, set_cookie_, cookie_;
};

TEST_F(LiveServerTest, TheLoginCodeWorksOnceForACookieOfThePagesOwnPath) {
  // The cookie is scoped to the random path the page lives under: the
  // browser sends it to no other server on this computer, whatever its port.
  EXPECT_EQ(prefix_.size(), 33u);
  EXPECT_EQ(set_cookie_, cookie_ + "; Path=" + prefix_ + "/; HttpOnly; SameSite=Strict");
  EXPECT_EQ(login_.find(cookie_.substr(cookie_.find('=') + 1)), std::string::npos)
      << "the address carries the session itself";
  // The address again (from the history, a log, a screen): worthless now.
  auto replayed = client_->Get(login_.c_str());
  ASSERT_TRUE(replayed);
  EXPECT_EQ(replayed->status, 403);
  EXPECT_FALSE(replayed->has_header("Set-Cookie"));
  auto wrong = get("/login?code=" + std::string(64, '0'));
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->status, 403);
  EXPECT_FALSE(wrong->has_header("Set-Cookie"));

  auto with_cookie = get("/", page(false));
  ASSERT_TRUE(with_cookie);
  EXPECT_EQ(with_cookie->status, 200);
  EXPECT_NE(with_cookie->body.find("<title>zefo live</title>"), std::string::npos);
  // Outside the page's path nothing answers, cookie or not.
  for (const char* path : {"/", "/api/state", "/assets/live.js"}) {
    SCOPED_TRACE(path);
    auto outside = client_->Get(path, page(false));
    ASSERT_TRUE(outside);
    EXPECT_EQ(outside->status, 404);
  }
}

TEST_F(LiveServerTest, EveryAddressNeedsTheToken) {
  const std::string session = cookie_.substr(cookie_.find('=') + 1);
  for (const char* path : {"/", "/assets/live.js", "/api/state", "/api/screen.png", "/api/settings/file",
                           "/api/organizer", "/api/log", "/api/events"}) {
    SCOPED_TRACE(path);
    auto none = get(path);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->status, 403);
    // The session under another cookie's name, or a session that is nearly right.
    auto other = get(path, {{"Cookie", "zefo_live_1=" + session}});
    ASSERT_TRUE(other);
    EXPECT_EQ(other->status, 403);
    std::string near = session;
    near.back() = near.back() == '0' ? '1' : '0';
    auto wrong = get(path, {{"Cookie", "zefo_live=" + near}});
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->status, 403);
  }
}

TEST_F(LiveServerTest, AForeignHostHeaderIsRefusedEvenWithTheToken) {
  const std::string port = std::to_string(server_->port());
  for (const std::string& host : std::vector<std::string>{"evil.example:" + port, "127.0.0.1", "127.0.0.1:1",
                                                          "localhost.evil.example:" + port}) {
    SCOPED_TRACE(host);
    httplib::Headers headers = page(false);
    headers.emplace("Host", host);
    auto got = get("/api/state", headers);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, 403);
  }
  httplib::Headers named = page(false);
  named.emplace("Host", "LOCALHOST:" + std::to_string(server_->port()));
  auto local = get("/api/state", named);
  ASSERT_TRUE(local);
  EXPECT_EQ(local->status, 200);
}

TEST_F(LiveServerTest, ChangesArePostsFromThePagesOwnOrigin) {
  const std::string lock = R"({"lock":true})";
  auto no_origin = post("/api/phone", lock, page(false));
  ASSERT_TRUE(no_origin);
  EXPECT_EQ(no_origin->status, 403);
  for (const std::string& origin : std::vector<std::string>{"http://evil.example", "https://" + host_, "null",
                                                            "http://" + host_ + ".evil.example"}) {
    SCOPED_TRACE(origin);
    httplib::Headers headers = page(false);
    headers.emplace("Origin", origin);
    auto foreign = post("/api/phone", lock, headers);
    ASSERT_TRUE(foreign);
    EXPECT_EQ(foreign->status, 403);
  }
  // A form another site could post without asking: not JSON.
  auto form = post("/api/phone", "lock=true", page(), "application/x-www-form-urlencoded");
  ASSERT_TRUE(form);
  EXPECT_EQ(form->status, 415);
  // A change asked for with GET does not exist.
  auto as_get = get("/api/phone?lock=true", page());
  ASSERT_TRUE(as_get);
  EXPECT_EQ(as_get->status, 404);
  auto put = client_->Put(at("/api/phone").c_str(), page(), lock, "application/json");
  ASSERT_TRUE(put);
  EXPECT_EQ(put->status, 405);
  EXPECT_FALSE(locked());

  auto own = post("/api/phone", lock, page());
  ASSERT_TRUE(own);
  EXPECT_EQ(own->status, 200) << own->body;
  EXPECT_TRUE(locked());
}

TEST_F(LiveServerTest, BodiesHaveSizeLimits) {
  const std::string big_json = "{\"name\":\"" + std::string(70 * 1024, 'x') + "\",\"value\":\"1\"}";
  auto json = post("/api/settings", big_json, page());
  ASSERT_TRUE(json);
  EXPECT_EQ(json->status, 413);
  const std::string big_calendar = "BEGIN:VCALENDAR\r\n" + std::string(1100 * 1024, 'x');
  auto upload = post("/api/organizer/import?write=1", big_calendar, page(), "text/calendar");
  ASSERT_TRUE(upload);
  EXPECT_EQ(upload->status, 413);
  EXPECT_TRUE(phone_->call([](Session& s) { return s.store().list(); }).empty());
}

// Counted while the body arrives, whatever says (or does not say) its length.
TEST_F(LiveServerTest, BodyLimitsHoldForChunkedAndLengthlessBodies) {
  auto chunked = [](const std::string& body) {
    std::string framed;
    for (std::size_t at = 0; at < body.size(); at += 8192) {
      const std::string piece = body.substr(at, 8192);
      char size[32];
      std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
      framed += size + piece + "\r\n";
    }
    return framed + "0\r\n\r\n";
  };
  const std::string small = R"({"lock":true})";
  const std::string big = "{\"name\":\"" + std::string(300 * 1024, 'x') + "\",\"value\":\"1\"}";
  struct Case {
    const char* name;
    std::string framing, body;
    const char* status;
  };
  for (const Case& c : {Case{"chunked", "Transfer-Encoding: chunked\r\n", chunked(small), "200"},
                        Case{"no length", "Connection: close\r\n", small, "200"},
                        Case{"chunked, too large", "Transfer-Encoding: chunked\r\n", chunked(big), "413"},
                        Case{"no length, too large", "Connection: close\r\n", big, "413"}}) {
    SCOPED_TRACE(c.name);
    RawConnection connection(server_->port());
    ASSERT_TRUE(connection.connected());
    connection.send(raw_post_head("/api/phone", c.framing) + c.body);  // cut off midway when too large
    connection.finish_sending();
    EXPECT_EQ(status_line(connection.answer()).substr(9, 3), c.status);
  }
}

// Before the gate: nobody may make the server hold more than a few
// kilobytes of headers, or a connection longer than the deadline.
TEST_F(LiveServerTest, HeadersAreCappedInSizeAndNumber) {
  const std::string line = "X-Filler: " + std::string(200, 'y') + "\r\n";
  std::string endless = "GET " + at("/api/state") + " HTTP/1.1\r\n";
  for (int i = 0; i < 500; ++i) endless += line;  // 100 KB, and the headers never end
  std::string many = "GET " + at("/api/state") + " HTTP/1.1\r\nHost: " + host_ + "\r\nCookie: " + cookie_ + "\r\n";
  for (int i = 0; i < 100; ++i) many += "X-" + std::to_string(i) + ": 1\r\n";
  many += "\r\n";
  for (const auto& [request, status] : std::vector<std::pair<std::string, const char*>>{{endless, "431"}, {many, "431"}}) {
    RawConnection connection(server_->port());
    ASSERT_TRUE(connection.connected());
    connection.send(request);
    EXPECT_EQ(status_line(connection.answer()).substr(9, 3), status);
  }
}

TEST_F(LiveServerTest, SlowClientsAreCutOffAndStarveNobody) {
  stop();
  ServerOptions options;
  options.request_deadline = std::chrono::milliseconds(1500);
  options.most_pending = 4;
  start(options);
  // Trickling a byte at a time keeps nobody's connection past the deadline.
  RawConnection trickling(server_->port());
  trickling.send("GET " + at("/api/state") + " HTTP/1.1\r\n");
  bool cut = false;
  for (int i = 0; i < 100 && !cut; ++i) {  // 10 s at most
    trickling.send("X");
    cut = trickling.closed_within(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(cut);

  // Silent connections, more than may wait: the oldest give way (long
  // before the deadline), and the page's own request is answered at once
  // meanwhile.
  stop();
  options.request_deadline = std::chrono::seconds(30);
  start(options);
  std::vector<std::unique_ptr<RawConnection>> silent;
  for (int i = 0; i < 12; ++i) silent.push_back(std::make_unique<RawConnection>(server_->port()));
  EXPECT_TRUE(silent.front()->closed_within(1)) << "the oldest silent connection was kept";
  // Nor do connections let in that stay open (event streams of many tabs).
  std::vector<std::unique_ptr<RawConnection>> streams;
  for (int i = 0; i < 12; ++i) {
    streams.push_back(std::make_unique<RawConnection>(server_->port()));
    streams.back()->send("GET " + at("/api/events") + " HTTP/1.1\r\nHost: " + host_ + "\r\nCookie: " + cookie_ +
                         "\r\n\r\n");
  }
  client_->set_read_timeout(1, 0);
  auto state = get("/api/state", page(false));
  ASSERT_TRUE(state);
  EXPECT_EQ(state->status, 200);
}

// Events every second since 2010, each counted out years before any window:
// minutes of work for the import, and nothing to store.
std::string busy_calendar(int events) {
  std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//t//EN\r\n";
  for (int i = 0; i < events; ++i)
    text += "BEGIN:VEVENT\r\nUID:busy" + std::to_string(i) +
            "\r\nDTSTART:20100301T000000Z\r\nRRULE:FREQ=SECONDLY;COUNT=100000\r\nSUMMARY:busy\r\nEND:VEVENT\r\n";
  return text + "END:VCALENDAR\r\n";
}

TEST_F(LiveServerTest, StoppingEndsEveryConnectionAndLongWorkAtOnce) {
  struct Case {
    std::string path, body, type;
  };
  const Case cases[] = {{"/api/clock", R"({"step":604800})", "application/json"},
                        {"/api/organizer/import?write=1&tz=UTC", busy_calendar(200), "text/calendar"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    if (!server_) start(ServerOptions{});
    RawConnection silent(server_->port());
    silent.send("GET " + at("/api/state") + " HTTP/1.1\r\n");
    RawConnection events(server_->port());
    events.send("GET " + at("/api/events") + " HTTP/1.1\r\nHost: " + host_ + "\r\nCookie: " + cookie_ + "\r\n\r\n");
    std::thread working([this, &c] {
      httplib::Client worker("127.0.0.1", server_->port());
      worker.Post(at(c.path).c_str(), page(), c.body, c.type.c_str());
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the work is under way
    const auto before = std::chrono::steady_clock::now();
    stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
    working.join();
  }
}

// Long work says how far it got, can be cancelled, and holds up no reads: a
// week's step, a jump to an appointment weeks ahead, and an import whose
// recurrences would keep it busy for minutes (the store left as it was).
TEST_F(LiveServerTest, LongWorkShowsProgressAndCancels) {
  auto added = post("/api/organizer/add", R"({"start":"2026-04-30 09:00","end":"2026-04-30 10:00","text":"Far"})", page());
  ASSERT_TRUE(added && added->status == 200);
  auto entries = [this] { return phone_->call([](Session& s) { return s.store().list(); }); };
  const auto stored = entries();
  // A virtual minute takes the engine well under a millisecond: without a
  // pause the step could end before anything watched it.
  phone_->set_pause_between_pieces(std::chrono::milliseconds(2));
  struct Case {
    std::string path, body, type, busy;
    int status;
    std::string answer, clock_below;
  };
  const Case cases[] = {
      {"/api/clock", R"({"step":604800})", "application/json", "stepping: ", 200, "(cancelled)", "2026-03-09 08:00:00"},
      {"/api/clock", R"({"jump":"start"})", "application/json", "jumping to the next appointment's start: ", 200,
       "(cancelled)", "2026-04-30 09:00:00"},
      {"/api/organizer/import?write=1&tz=UTC&days=3660", busy_calendar(200), "text/calendar",
       "importing the calendar: ", 422, "the import was cancelled; nothing was written", "9999"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + c.body.substr(0, 20));
    int status = 0;
    std::string answer;
    std::thread working([&] {
      httplib::Client worker("127.0.0.1", server_->port());
      worker.set_read_timeout(300, 0);
      if (auto r = worker.Post(at(c.path).c_str(), page(), c.body, c.type.c_str())) {
        status = r->status;
        answer = r->body;
      }
    });
    std::string busy;
    for (int i = 0; i < 600 && busy.empty(); ++i) {
      auto state = get("/api/state", page(false));
      ASSERT_TRUE(state && state->status == 200);
      busy = nlohmann::json::parse(state->body)["busy"].get<std::string>();
      if (busy.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(busy.rfind(c.busy, 0), 0u) << busy;
    auto log = get("/api/log?after=5000000000", page(false));  // any count a counter reaches
    ASSERT_TRUE(log);
    EXPECT_EQ(log->status, 200);
    auto cancel = post("/api/clock", R"({"cancel":true})", page());
    ASSERT_TRUE(cancel);
    EXPECT_EQ(cancel->status, 200);
    working.join();
    EXPECT_EQ(status, c.status);
    EXPECT_NE(answer.find(c.answer), std::string::npos) << answer;
    EXPECT_LT(phone_->state().clock, c.clock_below);
    EXPECT_TRUE(phone_->state().busy.empty());
  }
  EXPECT_EQ(entries(), stored);
}

// An import through the page has a time limit; past it the store is as it was.
TEST_F(LiveServerTest, AnImportPastItsTimeLimitEndsWithTheStoreAsItWas) {
  stop();
  ServerOptions options;
  options.import_time_limit = std::chrono::milliseconds(300);
  start(options);
  auto added = post("/api/organizer/add", R"({"start":"2026-03-03 09:00","end":"2026-03-03 10:00","text":"Kept"})", page());
  ASSERT_TRUE(added && added->status == 200);
  auto answer = post("/api/organizer/import?write=1&tz=UTC", busy_calendar(200), page(), "text/calendar");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 422);
  EXPECT_NE(answer->body.find("the import took more than 300 ms, the page's limit; nothing was written"),
            std::string::npos)
      << answer->body;
  EXPECT_EQ(phone_->call([](Session& s) { return s.store().list(); }), std::vector<int>{0});
  EXPECT_TRUE(phone_->state().busy.empty());
}

// Another server, another `zefo live` included, cannot share the port.
TEST_F(LiveServerTest, APortInUseIsNotShared) {
  ServerOptions same;
  same.port = server_->port();
  try {
    LiveServer second(*phone_, same);
    FAIL() << "a second server listens on " << same.port;
  } catch (const Failure& error) {
    EXPECT_NE(std::string(error.what()).find("in use"), std::string::npos) << error.what();
  }
}

TEST_F(LiveServerTest, NoAddressReachesAFileOutsideTheEmbeddedPage) {
  std::filesystem::create_directories(dir_.path() / "0");
  for (const char* path : {"/etc/passwd", "/assets/../../../../etc/passwd", "/assets/%2e%2e/%2e%2e/etc/passwd",
                           "/assets/..%2f..%2fCMakeLists.txt", "/assets/", "/assets/index.html",
                           "/assets/live.js/", "/0/ZBin/etc/Zefo.bcfg", "/api/../CMakeLists.txt"}) {
    SCOPED_TRACE(path);
    auto got = get(path, page(false));
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->status == 404 || got->status == 400) << got->status;
    EXPECT_EQ(got->body.find("root:"), std::string::npos);
  }
  auto script = get("/assets/live.js", page(false));
  ASSERT_TRUE(script);
  EXPECT_EQ(script->status, 200);
  EXPECT_EQ(script->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
}

TEST_F(LiveServerTest, EveryAnswerCarriesAStrictContentSecurityPolicy) {
  for (const char* path : {"/", "/api/state", "/no-such-page"}) {
    SCOPED_TRACE(path);
    auto got = get(path, page(false));
    ASSERT_TRUE(got);
    EXPECT_EQ(got->get_header_value("Content-Security-Policy"), content_security_policy);
    EXPECT_EQ(got->get_header_value("X-Content-Type-Options"), "nosniff");
  }
  // Refusals too: a page of another site learns nothing it may frame or run.
  auto refused = get("/");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->get_header_value("Content-Security-Policy"), content_security_policy);
  const std::string csp = content_security_policy;
  EXPECT_NE(csp.find("default-src 'none'"), std::string::npos);
  EXPECT_EQ(csp.find("unsafe-inline"), std::string::npos);
  EXPECT_EQ(csp.find("unsafe-eval"), std::string::npos);
}

// The page's own requests, past the gate: the same engine as the commands.
TEST_F(LiveServerTest, ThePagesActionsDriveThePhone) {
  auto json = [](const httplib::Result& r) {
    return r ? nlohmann::json::parse(r->body) : nlohmann::json();
  };
  auto ok = [&](const std::string& path, const std::string& body) {
    auto r = post(path, body, page());
    EXPECT_TRUE(r && r->status == 200) << path << " " << body << ": " << (r ? r->body : "no answer");
    return r;
  };
  ok("/api/settings", R"({"name":"Show Zefo","value":"on"})");
  const auto calendar = std::string(
      "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//t//EN\r\nBEGIN:VEVENT\r\nUID:a@t\r\n"
      "DTSTAMP:20260301T000000Z\r\nDTSTART:20260302T093000\r\nDTEND:20260302T094500\r\n"
      "SUMMARY:Standup\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
  auto preview = post("/api/organizer/import?write=0&tz=UTC", calendar, page(), "text/calendar");
  ASSERT_TRUE(preview && preview->status == 200) << (preview ? preview->body : "");
  EXPECT_NE(json(preview)["changes"].get<std::string>().find("Standup"), std::string::npos);
  EXPECT_TRUE(phone_->call([](Session& s) { return s.store().list(); }).empty()) << "a preview wrote";
  auto write = post("/api/organizer/import?write=1&tz=UTC", calendar, page(), "text/calendar");
  ASSERT_TRUE(write && write->status == 200);
  EXPECT_EQ(phone_->call([](Session& s) { return s.store().list(); }), std::vector<int>{0});

  const uint64_t frame = phone_->state().frame;
  auto start = json(ok("/api/clock", R"({"jump":"start"})"));
  EXPECT_EQ(start["state"]["clock"], "2026-03-02 09:30:00");
  EXPECT_GT(start["state"]["frame"].get<uint64_t>(), frame) << "the answer carries the state after the work";
  EXPECT_EQ(json(ok("/api/clock", R"({"jump":"end"})"))["state"]["clock"], "2026-03-02 09:45:00");
  auto none = post("/api/clock", R"({"jump":"start"})", page());
  ASSERT_TRUE(none);
  EXPECT_EQ(none->status, 422);
  EXPECT_EQ(json(ok("/api/clock", R"({"set":"2026-03-02 09:00"})"))["state"]["clock"], "2026-03-02 09:00:00");
  const auto lines = phone_->call([](Session& s) { return s.lines(); });
  EXPECT_EQ(lines.slots[0].text, "Standup") << "the applet reread the store after the import";

  // The log's latest lines, numbered without a gap up to the newest, each
  // with the phone's time.
  const auto log = json(get("/api/log?after=0", page(false)));
  const auto& log_lines = log["lines"];
  ASSERT_EQ(log_lines.size(), 500u);
  EXPECT_EQ(log_lines.back()["seq"], phone_->state().log_seq);
  for (std::size_t i = 1; i < log_lines.size(); ++i)
    ASSERT_EQ(log_lines[i]["seq"].get<uint64_t>(), log_lines[i - 1]["seq"].get<uint64_t>() + 1);
  EXPECT_EQ(log_lines.back()["clock"].get<std::string>().substr(0, 11), "2026-03-02 ");
  EXPECT_EQ(log_lines.back()["text"].get<std::string>().front(), '{');

  auto out_of_range = post("/api/settings", R"({"name":"APPs on MS","value":"9"})", page());
  ASSERT_TRUE(out_of_range);
  EXPECT_EQ(out_of_range->status, 400) << "a value the setting cannot take is the request's fault";
  EXPECT_NE(out_of_range->body.find("0..5"), std::string::npos);
  auto missing = post("/api/organizer/remove", R"({"number":7})", page());
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 422);

  auto gif = post("/api/export/gif", R"({"seconds":2})", page());
  ASSERT_TRUE(gif && gif->status == 200);
  EXPECT_EQ(gif->body.substr(0, 6), "GIF89a");
  EXPECT_EQ(json(ok("/api/phone", R"({"gui":"push"})"))["state"]["guis"], 2);
  EXPECT_EQ(json(ok("/api/phone", R"({"applet":"stop"})"))["state"]["running"], false);
  EXPECT_EQ(json(ok("/api/phone", R"({"applet":"start"})"))["state"]["running"], true);
}

// The log of a long step: its last ten minutes as they happened, and one
// line saying which stretch before them was left out; a short step is
// recorded whole.
TEST(LiveLog, ALongStepRecordsItsLastTenMinutesAndSaysWhatItLeftOut) {
  test::TempDir dir;
  std::filesystem::create_directories(dir.path() / "0" / "ZBin" / "etc");
  // The applet switched off, as on a fresh phone: its timers run but it
  // draws nothing, so the log's ring holds more than ten minutes.
  LivePhone phone(SessionOptions{dir.path(), host::Family::nsg, base::DateTime{2026, 3, 2, 8, 0, 0}, nullptr, Cpu::host});
  const uint64_t start = phone.state().ticks;
  const uint64_t before = phone.state().log_seq;
  EXPECT_EQ(phone.step(60), 60u);
  const auto minute = phone.log_since(before, 100000);
  ASSERT_FALSE(minute.empty());
  EXPECT_TRUE(std::none_of(minute.begin(), minute.end(), [](const LogLine& l) { return l.what == "note"; }));
  EXPECT_LT(minute.front().t, start + 10 * host::ticks_per_second) << "a short step is recorded from its start";

  const uint64_t seq = phone.state().log_seq;
  EXPECT_EQ(phone.step(3600), 3600u);
  const auto hour = phone.log_since(seq, 100000);
  ASSERT_FALSE(hour.empty());
  ASSERT_EQ(hour.front().what, "note");
  EXPECT_EQ(hour.front().text,
            "the log leaves out the events of 2026-03-02 08:01:00 to 2026-03-02 08:51:00 (3000 s): a long step "
            "keeps its last 10 minutes");
  const uint64_t tail = start + (60 + 3000) * host::ticks_per_second;
  EXPECT_GT(hour.size(), 1000u) << "the last ten minutes are recorded";
  for (std::size_t i = 1; i < hour.size(); ++i) {
    ASSERT_GE(hour[i].t, tail) << hour[i].text;
    ASSERT_EQ(hour[i].seq, hour[i - 1].seq + 1);
  }
  EXPECT_GE(hour.back().t, start + (60 + 3600 - 5) * host::ticks_per_second);
}

// An IPv4 address of this computer that is not a loopback one, if any.
std::optional<std::string> outside_address() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return std::nullopt;
  std::optional<std::string> found;
  for (ifaddrs* a = list; a != nullptr && !found; a = a->ifa_next) {
    if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text);
    if (!is_loopback(text)) found = text;
  }
  ::freeifaddrs(list);
  return found;
}

TEST_F(LiveServerTest, ListensOnTheLoopbackAddressOnly) {
  const auto address = outside_address();
  if (!address) GTEST_SKIP() << "this computer has no address but the loopback one";
  httplib::Client outside(*address, server_->port());
  outside.set_connection_timeout(2, 0);
  auto got = outside.Get("/", page(false));
  EXPECT_FALSE(got) << "answered on " << *address;
}

// `zefo live` as a process of its own, its error output read as it comes.
class LiveProcess {
 public:
  explicit LiveProcess(std::vector<std::string> options) {
    int err[2];
    if (::pipe2(err, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> words{ZEFO_BINARY, "live", "--phone", (dir_.path() / "phone").string(),
                                   "--now", "2026-03-02 08:00"};
    words.insert(words.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, ZEFO_BINARY, &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(err[1]);
    err_ = err[0];
  }
  ~LiveProcess() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (err_ >= 0) ::close(err_);
  }
  LiveProcess(const LiveProcess&) = delete;
  LiveProcess& operator=(const LiveProcess&) = delete;
  bool started() const { return pid_ > 0; }
  // Its error output up to `marker`; all of it with none (when it has ended).
  const std::string& said(std::string_view marker = "\x01never said") {
    char chunk[512];
    pollfd p{err_, POLLIN, 0};
    while (said_.find(marker) == std::string::npos && ::poll(&p, 1, 20000) > 0) {
      const ssize_t n = ::read(err_, chunk, sizeof chunk);
      if (n <= 0) break;
      said_.append(chunk, static_cast<std::size_t>(n));
    }
    return said_;
  }
  // Its exit status, after `signal` if not 0; -1 if it does not end within 20 s.
  int status(int signal = 0) {
    if (signal != 0) ::kill(pid_, signal);
    int status = 0;
    for (int waited = 0; ::waitpid(pid_, &status, WNOHANG) == 0; waited += 10) {
      if (waited > 20000) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    exited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  test::TempDir dir_;
  pid_t pid_ = 0;
  int err_ = -1;
  bool exited_ = false;
  std::string said_;
};

// On an address other computers reach it says so; SIGTERM ends it with
// 143 (Ctrl-C's 130 is the browser test's), even while a client holds a
// connection it never finishes.
TEST(LiveCommand, ListeningBeyondTheLoopbackWarnsAndSigtermStopsDespiteAClient) {
  const auto address = outside_address();
  if (!address) GTEST_SKIP() << "this computer has no address but the loopback one";
  const int port = free_port();
  LiveProcess live({"--listen", *address, "--port", std::to_string(port)});
  ASSERT_TRUE(live.started());
  const std::string said = live.said("encrypted");
  EXPECT_NE(said.find("warning: listening on " + *address), std::string::npos) << said;
  RawConnection holding(*address, port);
  ASSERT_TRUE(holding.connected());
  holding.send("GET / HTTP/1.1\r\nHost: ");
  EXPECT_EQ(live.status(SIGTERM), 143) << live.said();
}

TEST(LiveCommand, AllAddressesAndAPortInUseAreRefusedWithTheReason) {
  // Wrong command lines, status 2.
  LiveProcess everywhere({"--listen", "0.0.0.0"});
  ASSERT_TRUE(everywhere.started());
  EXPECT_EQ(everywhere.status(), 2);
  EXPECT_NE(everywhere.said().find("this computer's address"), std::string::npos) << everywhere.said();
  LiveProcess no_address({"--listen", "not-an-ip"});
  ASSERT_TRUE(no_address.started());
  EXPECT_EQ(no_address.status(), 2);
  EXPECT_NE(no_address.said().find("\"not-an-ip\" is not an IP address"), std::string::npos)
      << no_address.said();

  // A port another program listens on, another `zefo live` as much as any.
  const int taken = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  ASSERT_EQ(::bind(taken, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(taken, 4), 0);
  ASSERT_EQ(::getsockname(taken, reinterpret_cast<sockaddr*>(&a), &size), 0);
  LiveProcess second({"--port", std::to_string(ntohs(a.sin_port))});
  ASSERT_TRUE(second.started());
  EXPECT_EQ(second.status(), 1);
  EXPECT_NE(second.said().find("in use"), std::string::npos) << second.said();
  ::close(taken);
}

TEST(LiveGate, HostsAndOrigins) {
  const Gate gate{"t", allowed_hosts("127.0.0.1", 8080), "/p"};
  struct Case {
    const char* value;
    bool host, origin;
  };
  for (const Case& c : {Case{"127.0.0.1:8080", true, false}, Case{"http://127.0.0.1:8080", false, true},
                        Case{"http://localhost:8080", false, true}, Case{"http://[::1]:8080", false, true},
                        Case{"LocalHost:8080", true, false}, Case{"127.0.0.1:80800", false, false},
                        Case{"http://127.0.0.1:8080/", false, false}, Case{"127.0.0.1", false, false},
                        Case{"", false, false}, Case{"http://", false, false}}) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(gate.host_allowed(c.value), c.host);
    EXPECT_EQ(gate.origin_allowed(c.value), c.origin);
  }
  // An address given with --listen is allowed as well, as written.
  const Gate wide{"t", allowed_hosts("192.0.2.7", 9000), "/p"};
  EXPECT_TRUE(wide.host_allowed("192.0.2.7:9000"));
  EXPECT_FALSE(wide.host_allowed("192.0.2.8:9000"));
}

TEST(LiveGate, CookiesAndTokens) {
  const Gate gate{"abc123", allowed_hosts("127.0.0.1", 1), "/p"};
  EXPECT_TRUE(gate.cookie_allowed("zefo_live=abc123"));
  EXPECT_TRUE(gate.cookie_allowed("x=1; zefo_live=abc123; y=2"));
  EXPECT_FALSE(gate.cookie_allowed("zefo_live=abc12"));
  EXPECT_FALSE(gate.cookie_allowed("zefo_live=abc1234"));
  EXPECT_FALSE(gate.cookie_allowed("zefo_live_2=abc123"));
  EXPECT_FALSE(gate.cookie_allowed("xzefo_live=abc123"));
  EXPECT_FALSE(gate.cookie_allowed("zefo_live="));
  EXPECT_FALSE(gate.cookie_allowed(""));
  for (const auto& [path, inside] : std::vector<std::pair<std::string, bool>>{
           {"/p/", true}, {"/p/api/state", true}, {"/p", false}, {"/pq/", false}, {"/", false}, {"", false}}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(gate.inside(path), inside);
  }
  LoginCode code;
  EXPECT_FALSE(code.redeem(std::string(64, '0')));
  EXPECT_TRUE(code.redeem(code.code()));
  EXPECT_FALSE(code.redeem(code.code())) << "a login code works once";
  EXPECT_FALSE(same_token("", ""));
  const std::string a = random_token(), b = random_token();
  EXPECT_EQ(a.size(), 64u);
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace zefo::tool::live
