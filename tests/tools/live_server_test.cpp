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

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_phone.h"
#include "tools/live/live_phone.h"
#include "tools/live/security.h"
#include "tools/live/server.h"

namespace zefo::tool::live {
namespace {

class LiveServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A phone as `zefo live` makes one: drives 0: and 4:, drive 0's settings folder.
    std::filesystem::create_directories(dir_.path() / "0" / "ZBin" / "etc");
    std::filesystem::create_directories(dir_.path() / "4");
    phone_ = std::make_unique<LivePhone>(
        SessionOptions{dir_.path(), host::Family::nsg, host::DateTime{2026, 3, 2, 8, 0, 0}, nullptr, Cpu::host});
    server_ = std::make_unique<LiveServer>(*phone_, ServerOptions{});
    serving_ = std::thread([this] { server_->run(); });
    client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->port());
    // Generous: under the sanitizers on a busy machine one answer took over 10 s.
    client_->set_read_timeout(60, 0);
    host_ = "127.0.0.1:" + std::to_string(server_->port());
    cookie_ = "zefo_live_" + std::to_string(server_->port()) + "=" + server_->token();
  }
  void TearDown() override {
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
  httplib::Result post(const std::string& path, const std::string& body, httplib::Headers headers,
                       const char* type = "application/json") {
    return client_->Post(path.c_str(), headers, body, type);
  }
  bool locked() const { return phone_->state().locked; }

  test::TempDir dir_;
  std::unique_ptr<LivePhone> phone_;
  std::unique_ptr<LiveServer> server_;
  std::thread serving_;
  std::unique_ptr<httplib::Client> client_;
  std::string host_, cookie_;
};

TEST_F(LiveServerTest, TokenInTheAddressBecomesAStrictHttpOnlyCookie) {
  auto wrong = client_->Get(("/?token=" + std::string(64, '0')).c_str());
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->status, 403);
  EXPECT_FALSE(wrong->has_header("Set-Cookie"));

  auto right = client_->Get(("/?token=" + server_->token()).c_str());
  ASSERT_TRUE(right);
  EXPECT_EQ(right->status, 303);
  EXPECT_EQ(right->get_header_value("Location"), "/");
  const std::string cookie = right->get_header_value("Set-Cookie");
  EXPECT_EQ(cookie, cookie_ + "; Path=/; HttpOnly; SameSite=Strict");

  auto with_cookie = client_->Get("/", page(false));
  ASSERT_TRUE(with_cookie);
  EXPECT_EQ(with_cookie->status, 200);
  EXPECT_NE(with_cookie->body.find("<title>zefo live</title>"), std::string::npos);
}

TEST_F(LiveServerTest, EveryAddressNeedsTheToken) {
  for (const char* path : {"/", "/assets/live.js", "/api/state", "/api/screen.png", "/api/settings/file",
                           "/api/organizer", "/api/log", "/api/events"}) {
    SCOPED_TRACE(path);
    auto none = client_->Get(path);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->status, 403);
    // A cookie of another port's server, or a token that is nearly right.
    auto other = client_->Get(path, {{"Cookie", "zefo_live_1=" + server_->token()}});
    ASSERT_TRUE(other);
    EXPECT_EQ(other->status, 403);
    std::string near = server_->token();
    near.back() = near.back() == '0' ? '1' : '0';
    auto wrong = client_->Get(path, {{"Cookie", "zefo_live_" + std::to_string(server_->port()) + "=" + near}});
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
    auto got = client_->Get("/api/state", headers);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, 403);
    auto with_token = client_->Get(("/?token=" + server_->token()).c_str(), {{"Host", host}});
    ASSERT_TRUE(with_token);
    EXPECT_EQ(with_token->status, 403);
    EXPECT_FALSE(with_token->has_header("Set-Cookie"));
  }
  httplib::Headers named = page(false);
  named.emplace("Host", "LOCALHOST:" + std::to_string(server_->port()));
  auto local = client_->Get("/api/state", named);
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
  auto get = client_->Get("/api/phone?lock=true", page());
  ASSERT_TRUE(get);
  EXPECT_EQ(get->status, 404);
  auto put = client_->Put("/api/phone", page(), lock, "application/json");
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

TEST_F(LiveServerTest, NoAddressReachesAFileOutsideTheEmbeddedPage) {
  std::filesystem::create_directories(dir_.path() / "0");
  for (const char* path : {"/etc/passwd", "/assets/../../../../etc/passwd", "/assets/%2e%2e/%2e%2e/etc/passwd",
                           "/assets/..%2f..%2fCMakeLists.txt", "/assets/", "/assets/index.html",
                           "/assets/live.js/", "/0/ZBin/etc/Zefo.bcfg", "/api/../CMakeLists.txt"}) {
    SCOPED_TRACE(path);
    auto got = client_->Get(path, page(false));
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->status == 404 || got->status == 400) << got->status;
    EXPECT_EQ(got->body.find("root:"), std::string::npos);
  }
  auto script = client_->Get("/assets/live.js", page(false));
  ASSERT_TRUE(script);
  EXPECT_EQ(script->status, 200);
  EXPECT_EQ(script->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
}

TEST_F(LiveServerTest, EveryAnswerCarriesAStrictContentSecurityPolicy) {
  for (const char* path : {"/", "/api/state", "/no-such-page"}) {
    SCOPED_TRACE(path);
    auto got = client_->Get(path, page(false));
    ASSERT_TRUE(got);
    EXPECT_EQ(got->get_header_value("Content-Security-Policy"), content_security_policy);
    EXPECT_EQ(got->get_header_value("X-Content-Type-Options"), "nosniff");
  }
  // Refusals too: a page of another site learns nothing it may frame or run.
  auto refused = client_->Get("/");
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

// `zefo live --listen` on an address other computers reach says so, and
// Ctrl-C ends it with status 130.
TEST(LiveCommand, ListeningBeyondTheLoopbackWarnsAndCtrlCStops) {
  test::TempDir dir;
  int err[2];
  ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const std::string phone = (dir.path() / "phone").string();
  std::vector<std::string> words{ZEFO_BINARY, "live", "--phone", phone, "--listen", "0.0.0.0", "--now", "2026-03-02 08:00"};
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, ZEFO_BINARY, &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(err[1]);
  std::string said;
  char chunk[512];
  pollfd p{err[0], POLLIN, 0};
  while (said.find("encrypted") == std::string::npos && ::poll(&p, 1, 20000) > 0) {
    const ssize_t n = ::read(err[0], chunk, sizeof chunk);
    if (n <= 0) break;
    said.append(chunk, static_cast<std::size_t>(n));
  }
  ::kill(pid, SIGINT);
  int status = 0;
  for (int waited = 0; ::waitpid(pid, &status, WNOHANG) == 0; waited += 10) {
    if (waited > 20000) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      FAIL() << "zefo live did not stop on SIGINT";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::close(err[0]);
  EXPECT_NE(said.find("warning: listening on 0.0.0.0"), std::string::npos) << said;
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 130);
}

TEST(LiveGate, HostsAndOrigins) {
  const Gate gate{"t", allowed_hosts("127.0.0.1", 8080), "zefo_live_8080"};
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
  const Gate wide{"t", allowed_hosts("192.0.2.7", 9000), "zefo_live_9000"};
  EXPECT_TRUE(wide.host_allowed("192.0.2.7:9000"));
  EXPECT_FALSE(wide.host_allowed("192.0.2.8:9000"));
}

TEST(LiveGate, CookiesAndTokens) {
  const Gate gate{"abc123", allowed_hosts("127.0.0.1", 1), "zefo_live_1"};
  EXPECT_TRUE(gate.cookie_allowed("zefo_live_1=abc123"));
  EXPECT_TRUE(gate.cookie_allowed("x=1; zefo_live_1=abc123; y=2"));
  EXPECT_FALSE(gate.cookie_allowed("zefo_live_1=abc12"));
  EXPECT_FALSE(gate.cookie_allowed("zefo_live_1=abc1234"));
  EXPECT_FALSE(gate.cookie_allowed("zefo_live_2=abc123"));
  EXPECT_FALSE(gate.cookie_allowed("xzefo_live_1=abc123"));
  EXPECT_FALSE(gate.cookie_allowed("zefo_live_1="));
  EXPECT_FALSE(gate.cookie_allowed(""));
  EXPECT_FALSE(same_token("", ""));
  const std::string a = random_token(), b = random_token();
  EXPECT_EQ(a.size(), 64u);
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace zefo::tool::live
