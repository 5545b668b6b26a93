#include "http/browser_server.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <random>
#include <utility>

#include <fmt/format.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "app/interface_files.h"
#include "app/my_result.h"
#include "http/file_name_header.h"
#include "util/json_writer.h"

namespace corvane {
namespace {

constexpr std::size_t kMaxQueuedEvents = 512;
constexpr auto kStreamPoll = std::chrono::seconds(1);
constexpr int kKeepalivePolls = 15;
constexpr std::string_view kFormEncodedUpload =
    "a design is uploaded as the request body (Content-Type text/plain or application/octet-stream) or as "
    "the file of a multipart form, not as form fields (application/x-www-form-urlencoded)";

bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

void answer_json(httplib::Response& res, int status, std::string body) {
  res.status = status;
  res.set_content(std::move(body), "application/json");
}

void answer_error(httplib::Response& res, int status, std::string_view message) {
  JsonWriter json;
  json.begin_object();
  json.field("error", message);
  json.end_object();
  answer_json(res, status, json.take());
}

std::string sse_message(std::string_view name, std::string_view payload_json) {
  return fmt::format("event: {}\ndata: {}\n\n", name, payload_json);
}

}  // namespace

std::string random_token() {
  std::random_device device;
  std::string token;
  for (int i = 0; i < 4; ++i) token += fmt::format("{:08x}", device());
  return token;
}

struct BrowserServer::Subscriber {
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<std::string> queue;
};

class BrowserServer::Impl {
 public:
  httplib::Server server;
  std::atomic<bool> stopping{false};
  std::mutex subscribers_mutex;
  std::vector<std::shared_ptr<Subscriber>> subscribers;

  void publish(const std::string& message) {
    std::lock_guard lock(subscribers_mutex);
    for (const auto& s : subscribers) {
      {
        std::lock_guard queue_lock(s->mutex);
        // A tab that stopped reading loses its oldest events rather than holding memory.
        if (s->queue.size() >= kMaxQueuedEvents) s->queue.pop_front();
        s->queue.push_back(message);
      }
      s->cv.notify_all();
    }
  }
  void wake_streams() {
    std::lock_guard lock(subscribers_mutex);
    for (const auto& s : subscribers) {
      { std::lock_guard queue_lock(s->mutex); }
      s->cv.notify_all();
    }
  }
};

BrowserServer::BrowserServer(Application& app, std::string token)
    : app_(app), token_(std::move(token)), impl_(std::make_unique<Impl>()) {
  app_.attach(*this);
  set_connection_limits();
  guard_requests();
  serve_commands();
  serve_uploads();
  serve_session();
  serve_events();
  serve_interface_files();
}

void BrowserServer::set_connection_limits() {
  httplib::Server& svr = impl_->server;
  svr.set_tcp_nodelay(true);  // otherwise every POST answer waits for the delayed ACK
  svr.set_payload_max_length(kMaxBodyBytes);
  svr.set_keep_alive_timeout(1);
  // A large design uploads for a while; the default of five seconds would cut it off.
  svr.set_read_timeout(60);
}

// Before any route: the Host and Origin must be this server's, and every /api/ route needs the
// token (in X-Corvane-Token, or as the `token` parameter where a header cannot be set).
void BrowserServer::guard_requests() {
  httplib::Server& svr = impl_->server;
  svr.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    const std::string here_ip = fmt::format("127.0.0.1:{}", port_);
    const std::string here_name = fmt::format("localhost:{}", port_);
    const std::string host = req.get_header_value("Host");
    if (host != here_ip && host != here_name) {
      answer_error(res, 403, "foreign Host");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.has_header("Origin")) {
      const std::string origin = req.get_header_value("Origin");
      if (origin != "http://" + here_ip && origin != "http://" + here_name) {
        answer_error(res, 403, "foreign Origin");
        return httplib::Server::HandlerResponse::Handled;
      }
    }
    if (req.path.starts_with("/api/")) {
      const std::string given =
          req.has_header("X-Corvane-Token") ? req.get_header_value("X-Corvane-Token") : req.get_param_value("token");
      if (!same_secret(given, token_)) {
        answer_error(res, 401, "missing or wrong token");
        return httplib::Server::HandlerResponse::Handled;
      }
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
}

void BrowserServer::serve_commands() {
  httplib::Server& svr = impl_->server;
  svr.Post(R"(/api/commands/([A-Za-z0-9_\-]+))", [this](const httplib::Request& req, httplib::Response& res) {
    nlohmann::json args = nlohmann::json::object();
    if (!req.body.empty()) {
      args = nlohmann::json::parse(req.body, nullptr, false);
      if (args.is_discarded()) return answer_error(res, 400, "the body is not JSON");
    }
    const auto result = app_.command(req.matches[1].str(), args);
    if (result) return answer_json(res, 200, *result);
    switch (result.error().kind) {
      case CommandError::Kind::UnknownCommand:
        return answer_error(res, 404, result.error().message);
      case CommandError::Kind::BadArguments:
        return answer_error(res, 400, result.error().message);
      case CommandError::Kind::Failed:
        return answer_error(res, 422, result.error().message);
    }
  });
}

// The design comes as the request body (the page sends text/plain), or as the file of a
// multipart form (curl -F file=@board.dsn). The body is read here rather than by the library: the
// library keeps a form's file apart from the body, and it refuses a form-encoded body over 8 KiB
// with 413, as if the design were too large.
void BrowserServer::serve_uploads() {
  httplib::Server& svr = impl_->server;
  svr.Post("/api/open", [this](const httplib::Request& req, httplib::Response& res,
                               const httplib::ContentReader& read) {
    std::string text;
    std::optional<std::string> part_name;
    if (req.is_multipart_form_data()) {
      std::vector<httplib::MultipartFormData> parts;
      const bool whole = read(
          [&](const httplib::MultipartFormData& part) {
            parts.push_back(part);
            return true;
          },
          [&](const char* data, std::size_t size) {
            parts.back().content.append(data, size);
            return true;
          });
      if (!whole) return;  // the library has set the status (413 for a body over the limit)
      // The part named "file", else the first part that carries a file name.
      auto file = std::ranges::find(parts, std::string("file"), &httplib::MultipartFormData::name);
      if (file == parts.end()) file = std::ranges::find_if(parts, [](const auto& p) { return !p.filename.empty(); });
      if (file == parts.end()) return answer_error(res, 400, "the form has no file part");
      text = std::move(file->content);
      part_name = file->filename;
    } else {
      const bool whole = read([&](const char* data, std::size_t size) {
        text.append(data, size);
        return true;
      });
      if (!whole) return;
      if (req.get_header_value("Content-Type").starts_with("application/x-www-form-urlencoded")) {
        // Form fields, not a file: curl's -d also drops the file's line breaks.
        return answer_error(res, 415, kFormEncodedUpload);
      }
    }
    // The page percent-encodes the name; the library has decoded the header already (the browser
    // mode test of a name with "%", blanks and umlauts notices a library that stops doing so).
    std::string name = decoded_file_name(req.has_header("X-Corvane-Name") ? req.get_header_value("X-Corvane-Name")
                                                                          : part_name.value_or(""));
    answer_json(res, 200, to_json(app_.open_upload(std::move(name), text)));
  });
}

void BrowserServer::serve_session() {
  httplib::Server& svr = impl_->server;
  svr.Get("/api/session", [this](const httplib::Request&, httplib::Response& res) {
    const std::optional<std::string> text = app_.state().session_text();
    if (!text) {
      res.status = 404;
      res.set_content("No SES content to save", "text/plain; charset=utf-8");
      return;
    }
    std::string design;
    {
      std::lock_guard lock(app_.state().worker_mutex);
      if (app_.state().worker) design = app_.state().worker->path;
    }
    // A partial session says so in its name, so that it is not taken for a finished board.
    res.set_header("Content-Disposition", session_content_disposition(design, app_.state().session_partial()));
    res.set_content(*text, "application/octet-stream");
  });
}

void BrowserServer::serve_events() {
  httplib::Server& svr = impl_->server;
  svr.Get("/api/events", [this](const httplib::Request&, httplib::Response& res) {
    auto subscriber = std::make_shared<Subscriber>();
    // A new tab first gets what the others show now; the replay's lock keeps every later event
    // behind it.
    app_.state().state_replay().replay([&](const std::vector<KeptEvent>& kept) {
      for (const KeptEvent& e : kept) subscriber->queue.push_back(sse_message(e.name, e.payload_json));
      std::lock_guard lock(impl_->subscribers_mutex);
      impl_->subscribers.push_back(subscriber);
    });
    res.set_header("Cache-Control", "no-cache");
    res.set_header("X-Accel-Buffering", "no");
    auto idle_polls = std::make_shared<int>(0);
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, subscriber, idle_polls](std::size_t offset, httplib::DataSink& sink) {
          if (offset == 0) {
            const std::string hello = ": connected\n\n";
            if (!sink.write(hello.data(), hello.size())) return false;
          }
          std::deque<std::string> ready;
          {
            std::unique_lock lock(subscriber->mutex);
            subscriber->cv.wait_for(lock, kStreamPoll,
                                    [&] { return !subscriber->queue.empty() || impl_->stopping.load(); });
            ready.swap(subscriber->queue);
          }
          if (impl_->stopping.load()) {
            sink.done();
            return false;
          }
          for (const std::string& message : ready) {
            if (!sink.write(message.data(), message.size())) return false;
          }
          if (ready.empty() && ++*idle_polls >= kKeepalivePolls) {
            *idle_polls = 0;
            // A closed tab shows up as a failed write.
            const std::string ping = ": keepalive\n\n";
            if (!sink.write(ping.data(), ping.size())) return false;
          }
          return sink.is_writable();
        },
        [this, subscriber](bool) {
          std::lock_guard lock(impl_->subscribers_mutex);
          std::erase(impl_->subscribers, subscriber);
        });
  });
}

void BrowserServer::serve_interface_files() {
  httplib::Server& svr = impl_->server;
  svr.Get(".*", [](const httplib::Request& req, httplib::Response& res) {
    if (req.path.starts_with("/api/")) return answer_error(res, 404, "no such route");
    std::string_view path = req.path;
    std::optional<std::string_view> file = find_interface_file(path);
    // The interface routes between its pages itself: a page path serves index.html.
    const bool page = path.rfind('.') == std::string_view::npos || path.rfind('.') < path.rfind('/');
    if (!file && page) {
      path = "/index.html";
      file = find_interface_file(path);
    }
    if (!file) {
      res.status = 404;
      res.set_content("Not found", "text/plain; charset=utf-8");
      return;
    }
    if (path == "/" ) path = "/index.html";
    res.set_content(std::string(*file), std::string(content_type_for(path)));
  });
}

BrowserServer::~BrowserServer() {
  stop();
  app_.state().set_shell(nullptr);
}

std::optional<int> BrowserServer::bind(int port) {
  const int bound = port == 0 ? impl_->server.bind_to_any_port("127.0.0.1")
                              : (impl_->server.bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound <= 0) return std::nullopt;
  port_ = bound;
  return bound;
}

int BrowserServer::run() {
  impl_->server.listen_after_bind();
  return exit_code_.load();
}

void BrowserServer::stop() {
  impl_->stopping.store(true);
  impl_->wake_streams();
  impl_->server.stop();
}

std::string BrowserServer::url() const { return fmt::format("http://127.0.0.1:{}/?token={}", port_, token_); }

void BrowserServer::emit(std::string_view name, std::string payload_json) {
  impl_->publish(sse_message(name, payload_json));
}

void BrowserServer::quit(int exit_code) {
  exit_code_.store(exit_code);
  stop();
}

}  // namespace corvane
