/*
 * Tests browser mode end to end: the fixture binds a real server to a free port, runs it on its
 * own thread and sends it requests through an HTTP client, or over a plain socket for oversized
 * bodies. The tests check the replies and often read the Application's state directly, which they
 * share with the server's threads. Tests of the event stream read until the board picture's event
 * and then end the request from the receiving callback. Teardown stops the server, joins its
 * thread and then shuts the application down, so a test that ends the server itself must leave a
 * joinable thread behind.
 */
#include "http/browser_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "util/text_file.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;

// The status line's code of a POST of `body_size` bytes, sent and read over a plain socket: the
// library's client gives up on a connection the server answers before it finished writing.
int raw_post_status(int port, const std::string& path, const std::string& token, std::size_t body_size) {
  // A failed connect, send or receive gives -1, which is no HTTP status, so a comparison with the
  // expected code fails visibly.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
  const std::string head = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                           "\r\nX-Corvane-Token: " + token + "\r\nContent-Length: " + std::to_string(body_size) +
                           "\r\n\r\n";
  // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it SIGPIPE
  // would end the whole test program.
  bool ok = ::send(fd, head.data(), head.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(head.size());
  const std::string chunk(1 << 16, ' ');
  // send may take fewer bytes than offered, so the loop counts what was really taken. For
  // kMaxBodyBytes + 1, which is 33554433 bytes, that is 512 full chunks of 65536 and one last byte
  // if no send falls short.
  for (std::size_t sent = 0; ok && sent < body_size;) {
    const ssize_t n = ::send(fd, chunk.data(), std::min(chunk.size(), body_size - sent), MSG_NOSIGNAL);
    ok = n > 0;
    sent += ok ? static_cast<std::size_t>(n) : 0;
  }
  // The buffer starts zeroed and recv may fill at most 63 bytes, so the text stays terminated for
  // atoi.
  char reply[64] = {};
  const ssize_t got = ok ? ::recv(fd, reply, sizeof reply - 1, 0) : -1;
  ::close(fd);
  // "HTTP/1.1 " takes 9 characters and the code 3 more, so fewer than 12 bytes cannot hold a whole
  // status.
  if (got < 12) return -1;
  return std::atoi(reply + 9);  // "HTTP/1.1 413 ..."
}

// A server on a free port, run on its own thread, and a client for it.
class BrowserMode : public ::testing::Test {
 protected:
  // bind runs in the initialiser list, so port_ is known before client_ is built from it and
  // before the thread calls run(). A failed bind leaves port 0, which the first test asserts
  // against.
  BrowserMode() : app_([](std::string_view) {}, 30ms), server_(app_, "t0ken"), port_(server_.bind(0).value_or(0)) {
    runner_ = std::thread([this] { exit_code_ = server_.run(); });
    client_.set_connection_timeout(5);

  }
  // run() has to return before the join can finish, and the join has to come before the members
  // go: destroying a thread that is still joinable terminates the program. The application is shut
  // down once nothing calls run() any more.
  ~BrowserMode() override {
    server_.stop();
    runner_.join();
    app_.shut_down();
  }

  // The right token is added only when the caller gave none, so a test can send a wrong or an
  // empty one and have it kept.
  httplib::Result command(std::string_view name, const std::string& body, httplib::Headers headers = {}) {
    if (!headers.contains("X-Corvane-Token")) headers.emplace("X-Corvane-Token", "t0ken");
    return client_.Post(("/api/commands/" + std::string(name)).c_str(), headers, body, "application/json");
  }

  // The order of these members matters: server_ holds a reference to app_, and client_ is built
  // from port_. Destruction runs in reverse, so app_ goes last.
  Application app_;
  BrowserServer server_;
  int port_ = 0;
  // Starts at -1 so that a 0 from run() can be told from a run() that has not returned.
  int exit_code_ = -1;
  std::thread runner_;
  httplib::Client client_{"127.0.0.1", port_};
};

TEST_F(BrowserMode, AddressTokenAndStaticFiles) {
  ASSERT_GT(port_, 0);
  EXPECT_EQ(server_.url(), "http://127.0.0.1:" + std::to_string(port_) + "/?token=t0ken");
  EXPECT_EQ(random_token().size(), 32u);
  EXPECT_NE(random_token(), random_token());

  auto page = client_.Get("/");  // no token needed: the files hold no secret
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(page->body.find("<title>Corvane</title>"), std::string::npos);
  auto settings_page = client_.Get("/settings");  // a page of the interface: index.html
  ASSERT_TRUE(settings_page);
  EXPECT_EQ(settings_page->body, page->body);
  EXPECT_EQ(client_.Get("/missing.js")->status, 404);
}

TEST_F(BrowserMode, RefusalsByStatus) {
  struct Case {
    const char* what;
    httplib::Headers headers;
    const char* command;
    std::string body;
    int status;
  };
  const std::string host = "127.0.0.1:" + std::to_string(port_);
  // The "no token" case sends an empty header, because command() would fill in the right token if
  // it were absent. The "own origin" case is the counterpart of the foreign one: an Origin header
  // alone is no reason to refuse. The last three separate bad arguments (400) from an error of the
  // command itself (422).
  const Case cases[] = {
      {"no token", {{"X-Corvane-Token", ""}}, "step_over", "{}", 401},
      {"wrong token", {{"X-Corvane-Token", "t0kem"}}, "step_over", "{}", 401},
      {"foreign origin", {{"Origin", "http://evil.example"}}, "step_over", "{}", 403},
      {"foreign host", {{"Host", "evil.example:" + std::to_string(port_)}}, "step_over", "{}", 403},
      {"own origin", {{"Origin", "http://" + host}}, "step_over", "{}", 200},
      {"unknown command", {}, "launch_rockets", "{}", 404},
      {"not JSON", {}, "get_settings", "{", 400},
      {"wrong shape", {}, "get_settings", R"({"setting":1})", 400},
      {"unknown setting", {}, "get_settings", R"({"setting":"x"})", 422},
  };
  for (const Case& c : cases) {
    auto result = command(c.command, c.body, c.headers);
    ASSERT_TRUE(result) << c.what;
    EXPECT_EQ(result->status, c.status) << c.what << ": " << result->body;
  }
  EXPECT_EQ(client_.Get("/api/session")->status, 401);
  // One byte over the limit, with a valid token, so that the size is what gets refused.
  EXPECT_EQ(raw_post_status(port_, "/api/commands/get_settings", "t0ken", kMaxBodyBytes + 1), 413);
}

TEST_F(BrowserMode, CommandRoundTripAndEventsOnTheStream) {
  // Guards stream, which the reader thread appends to while this thread looks for the greeting.
  std::mutex mutex;
  std::string stream;
  // A client of its own, since its Get stays in progress while client_ sends the commands.
  httplib::Client listener("127.0.0.1", port_);
  listener.set_read_timeout(20);
  std::thread reader([&] {
    listener.Get("/api/events?token=t0ken", [&](const char* data, std::size_t size) {
      std::lock_guard lock(mutex);
      stream.append(data, size);
      // Stop reading once the opened board's picture has arrived.
      return stream.find("event: submit-pcb-render-model\n") == std::string::npos;
    });
  });
  // The stream is open once its greeting arrived.
  for (int i = 0; i < 200; ++i) {
    {
      // The lock ends with this block, before the sleep, so the reader can append in between. The
      // loop gives up after 200 rounds of 10 ms, about 2 seconds.
      std::lock_guard lock(mutex);
      if (stream.starts_with(": connected")) break;
    }
    std::this_thread::sleep_for(10ms);
  }

  auto set = command("set_settings", R"({"setting":"via_cost","value":{"Float":3.5}})");
  ASSERT_TRUE(set);
  EXPECT_EQ(set->status, 200);
  EXPECT_EQ(set->body, R"({"Ok":null})");
  // Read from the application itself, to show that the command changed the setting and did not
  // just answer Ok.
  EXPECT_EQ(app_.state().settings.via_cost(), 3.5);

  auto opened = command("menu", R"({"id":"ping_dsn"})");  // the browser's menu bar
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->body, R"({"Ok":null})");
  // Returns once the callback has seen the picture's event and answered false, which makes the
  // client drop the request. The navigate and hint events checked below must therefore come before
  // the picture.
  reader.join();
  std::lock_guard lock(mutex);
  EXPECT_NE(stream.find("event: string-event\ndata: [\"navigate\",\"pcb\"]\n\n"), std::string::npos) << stream;
  EXPECT_NE(stream.find("event: string-event\ndata: [\"hint-message\",\"PCB Problem Ready\"]\n\n"), std::string::npos);
  EXPECT_NE(stream.find("event: submit-pcb-render-model\ndata: {\"width\":"), std::string::npos);
}

TEST_F(BrowserMode, UploadAndDownload) {
  EXPECT_EQ(client_.Get("/api/session?token=t0ken")->status, 404);
  EXPECT_EQ(client_.Get("/api/session?token=t0ken")->body, "No SES content to save");

  auto design = read_text_file(std::string(CORVANE_SOURCE_DIR) + "/data/examples/blinker.dsn");
  ASSERT_TRUE(design);
  // The page sends the name as encodeURIComponent("my 50%41 blinker ü.dsn").
  const httplib::Headers headers = {{"X-Corvane-Token", "t0ken"},
                                    {"X-Corvane-Name", "my%2050%2541%20blinker%20%C3%BC.dsn"}};
  // The byte 0xff never occurs in valid UTF-8, so the upload is answered with an Err result as its
  // body.
  auto bad = client_.Post("/api/open", headers, std::string("(pcb \xff)"), "text/plain");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->body, R"({"Err":"Failed to read file: stream did not contain valid UTF-8"})");
  auto opened = client_.Post("/api/open", headers, *design, "text/plain");
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->body, R"({"Ok":null})");
  {
    // The worker is shared with other threads, so it is read under its mutex, and the block
    // releases the mutex before the next command is sent.
    std::lock_guard lock(app_.state().worker_mutex);
    ASSERT_TRUE(app_.state().worker);
    // "%25" is decoded exactly once: "50%2541" becomes "50%41", while a second pass would make it
    // "50A".
    EXPECT_EQ(app_.state().worker->path, "my 50%41 blinker ü.dsn");
  }
  EXPECT_EQ(command("start_pause", "")->status, 200);

  int status = 0;
  std::string body, disposition;
  // The first try comes without a wait, then one every 50 ms, for about 30 seconds at most. The
  // variables keep the last reply, so a failure shows what the server answered.
  for (int i = 0; i < 600 && status != 200; ++i) {  // the blinker routes in well under a second
    if (i > 0) std::this_thread::sleep_for(50ms);
    auto session = client_.Get("/api/session?token=t0ken");
    ASSERT_TRUE(session);
    status = session->status;
    body = session->body;
    disposition = session->get_header_value("Content-Disposition");
  }
  EXPECT_EQ(status, 200);
  EXPECT_TRUE(body.starts_with("(session")) << body.substr(0, 40);
  // As this client hands it over: the library percent-decodes every header value it reads.
  EXPECT_EQ(disposition, R"(attachment; filename="my 50A blinker __.ses"; filename*=UTF-8''my 50%41 blinker ü.ses)");
  // The routed part of a run that did not complete says so in its name.
  app_.state().set_session_text("(session partial)\n", /*partial=*/true);
  // The text was set directly in the state, so the partial name is tested without having to
  // interrupt a run.
  auto partial = client_.Get("/api/session?token=t0ken");
  ASSERT_TRUE(partial);
  EXPECT_EQ(partial->get_header_value("Content-Disposition"),
            R"(attachment; filename="my 50A blinker __-partial.ses"; filename*=UTF-8''my 50%41 blinker ü-partial.ses)");
}

// What curl sends: -F makes a multipart form, whose file is the design; -d and --data-binary
// make a form-encoded body, refused with a reason (the library alone answered 413 above 8 KiB).
TEST_F(BrowserMode, UploadsInTheContentTypesCurlSends) {
  auto design = read_text_file(std::string(CORVANE_SOURCE_DIR) + "/data/demos/music.dsn");
  ASSERT_TRUE(design);
  // Keeps the form-encoded case below meaningful: a smaller design would not reach the size at
  // which the library steps in.
  ASSERT_GT(design->size(), 8192u);
  const httplib::Headers token = {{"X-Corvane-Token", "t0ken"}};
  // Copies the path while the lock is held, so the result stays valid after another upload
  // replaces the worker.
  const auto opened_path = [this] {
    std::lock_guard lock(app_.state().worker_mutex);
    return app_.state().worker ? app_.state().worker->path : std::string("(none)");
  };

  // The "note" part comes first but has no file name; the design must be taken from "file" and
  // named after it.
  auto form = client_.Post("/api/open", token,
                           httplib::MultipartFormDataItems{{"note", "x", "", "text/plain"},
                                                           {"file", *design, "my music.dsn", "application/octet-stream"}});
  ASSERT_TRUE(form);
  EXPECT_EQ(form->status, 200);
  EXPECT_EQ(form->body, R"({"Ok":null})");
  EXPECT_EQ(opened_path(), "my music.dsn");
  // Another part name will do when it carries a file; the page's name header wins.
  httplib::Headers named = token;
  named.emplace("X-Corvane-Name", "named.dsn");
  auto other = client_.Post("/api/open", named, httplib::MultipartFormDataItems{{"design", *design, "d.dsn", ""}});
  ASSERT_TRUE(other);
  EXPECT_EQ(other->body, R"({"Ok":null})");
  EXPECT_EQ(opened_path(), "named.dsn");

  auto no_file = client_.Post("/api/open", token, httplib::MultipartFormDataItems{{"note", "x", "", ""}});
  ASSERT_TRUE(no_file);
  EXPECT_EQ(no_file->status, 400);
  EXPECT_EQ(no_file->body, R"({"error":"the form has no file part"})");

  auto encoded = client_.Post("/api/open", token, *design, "application/x-www-form-urlencoded");
  ASSERT_TRUE(encoded);
  EXPECT_EQ(encoded->status, 415);
  EXPECT_EQ(encoded->body,
            R"x({"error":"a design is uploaded as the request body (Content-Type text/plain or application/octet-stream) )x"
            R"x(or as the file of a multipart form, not as form fields (application/x-www-form-urlencoded)"})x");
  EXPECT_EQ(opened_path(), "named.dsn");  // nothing opened

  // With neither a form part nor a name header to name it, the design gets the default name.
  auto binary = client_.Post("/api/open", token, *design, "application/octet-stream");
  ASSERT_TRUE(binary);
  EXPECT_EQ(binary->body, R"({"Ok":null})");
  EXPECT_EQ(opened_path(), "upload.dsn");
  // Over the limit, as every route.
  EXPECT_EQ(raw_post_status(port_, "/api/open", "t0ken", kMaxBodyBytes + 1), 413);
}

// A tab that connects (or reconnects) after a board was opened is first sent what the others
// show: the page, the buttons, the hint and the board picture.
TEST_F(BrowserMode, ANewStreamStartsWithTheCurrentState) {
  auto opened = command("menu", R"({"id":"ping_dsn"})");
  ASSERT_TRUE(opened);
  const auto has_picture = [this] {
    for (const KeptEvent& e : app_.state().state_replay().kept()) {
      if (e.name == "submit-pcb-render-model") return true;
    }
    return false;
  };
  // Waits up to about 6 seconds for the picture to be among the kept events before connecting, so
  // that the new stream gets it from the replay.
  for (int i = 0; i < 600 && !has_picture(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(has_picture());

  std::string stream;
  httplib::Client listener("127.0.0.1", port_);
  listener.set_read_timeout(20);
  // The callback runs on this thread inside Get, so stream needs no mutex here.
  listener.Get("/api/events?token=t0ken", [&](const char* data, std::size_t size) {
    stream.append(data, size);
    return stream.find("event: submit-pcb-render-model\n") == std::string::npos;
  });
  // Compared as a prefix, so the order of the events counts as well as their content; the text
  // stops before the picture's width.
  const std::string expected_start =
      ": connected\n\n"
      "event: string-event\ndata: [\"navigate\",\"pcb\"]\n\n"
      "event: string-event\ndata: [\"start-pause\",\"pause\"]\n\n"
      "event: string-event\ndata: [\"disable\",\"step-in\"]\n\n"
      "event: string-event\ndata: [\"enable\",\"step-over\"]\n\n"
      "event: string-event\ndata: [\"enable\",\"step-out\"]\n\n"
      "event: string-event\ndata: [\"hint-message\",\"PCB Problem Ready\"]\n\n"
      "event: submit-pcb-render-model\ndata: {\"width\":";
  EXPECT_TRUE(stream.starts_with(expected_start)) << stream.substr(0, 600);
}

TEST_F(BrowserMode, QuitFromTheMenuStopsTheServer) {
  auto quit = command("menu", R"({"id":"quit"})");
  ASSERT_TRUE(quit);
  EXPECT_EQ(quit->status, 200);
  // Nothing has called stop() yet, so this returns only if the quit command made run() return.
  runner_.join();
  // The fixture's destructor joins runner_ again, and joining a thread that was already joined
  // throws, so an empty thread takes its place.
  runner_ = std::thread([] {});
  EXPECT_EQ(exit_code_, 0);
}

}  // namespace
}  // namespace corvane
