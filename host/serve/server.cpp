#include "host/serve/server.h"

#include <charconv>
#include <cstdio>

#if defined(_WIN32) && !defined(_WIN32_WINNT)
#define _WIN32_WINNT 0x0601
#endif
#include <httplib.h>

#include "host/numbers.h"
#include "host/serve/json.h"
#include "host/serve/page_files.h"

namespace gaugehost::serve {

namespace {

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

void refuse(httplib::Response& res, int status, const std::string& why) {
  res.status = status;
  res.set_content("{\"error\":" + json_string(why) + "}", "application/json");
}

uint64_t since_of(const httplib::Request& req) {
  uint64_t since = 0;
  if (req.has_param("since")) {
    const std::string text = req.get_param_value("since");
    std::from_chars(text.data(), text.data() + text.size(), since);
  }
  return since;
}

// A whole number parameter within its bounds, or a RequestError.
long long number_param(const httplib::Request& req, const char* name, long long low, long long high) {
  if (!req.has_param(name)) throw RequestError(std::string("'") + name + "' is missing");
  const std::string text = req.get_param_value(name);
  const std::optional<long long> value = read_number<long long>(text);
  if (!value || *value < low || *value > high)
    throw RequestError(std::string("'") + name + "' is not a number from " + std::to_string(low) + " to " +
                       std::to_string(high));
  return *value;
}

}  // namespace

PanelServer::PanelServer(LivePanel& panel, std::string host)
    : panel_(panel), host_(std::move(host)), server_(std::make_unique<httplib::Server>()) {
  routes();
}

PanelServer::~PanelServer() = default;

bool PanelServer::allowed_host(const std::string& header) const {
  const std::string h = lower(header);
  const std::string port = ":" + std::to_string(port_);
  for (const std::string& name :
       {std::string("127.0.0.1"), std::string("localhost"), std::string("[::1]"), lower(host_),
        lower(host_.find(':') != std::string::npos ? "[" + host_ + "]" : "")})
    if (!name.empty() && (h == name + port || (port_ == 80 && h == name))) return true;
  return false;
}

bool PanelServer::allowed_origin(const std::string& header) const {
  if (header.empty()) return true;
  const std::string o = lower(header);
  return o.rfind("http://", 0) == 0 && allowed_host(o.substr(7));
}

void PanelServer::routes() {
  httplib::Server& s = *server_;
  s.set_payload_max_length(MAX_BODY_BYTES);
  s.set_read_timeout(5, 0);
  // Every request first: a page of another site must not drive the tool,
  // neither by naming this server under its own name (DNS rebinding) nor by
  // sending the browser here from its own page.
  s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    if (!allowed_host(req.get_header_value("Host"))) {
      refuse(res, 403, "this server answers only to its own address");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (!allowed_origin(req.get_header_value("Origin"))) {
      refuse(res, 403, "requests from other sites are refused");
      return httplib::Server::HandlerResponse::Handled;
    }
    const std::string site = req.get_header_value("Sec-Fetch-Site");
    if (site == "cross-site" || site == "same-site") {
      refuse(res, 403, "requests from other sites are refused");
      return httplib::Server::HandlerResponse::Handled;
    }
    // What changes the panel comes from our page's script, which says so in
    // a header no plain form or link of another page can send.
    if (req.method == "POST" && req.get_header_value("X-Gaugehost") != "1") {
      refuse(res, 403, "a change must come from the panel page");
      return httplib::Server::HandlerResponse::Handled;
    }
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("X-Frame-Options", "DENY");
    return httplib::Server::HandlerResponse::Unhandled;
  });
  s.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr error) {
    try {
      std::rethrow_exception(error);
    } catch (const RequestError& e) {
      refuse(res, 400, e.what());
    } catch (const std::exception& e) {
      refuse(res, 500, e.what());
    } catch (...) {
      refuse(res, 500, "unexpected failure");
    }
  });

  for (const PageFile& file : page_files())
    s.Get(file.route, [file](const httplib::Request&, httplib::Response& res) {
      res.set_header("Content-Security-Policy",
                     "default-src 'self'; img-src 'self' blob: data:; style-src 'self'; script-src 'self'");
      res.set_content(reinterpret_cast<const char*>(file.bytes), file.size,
                      std::string(file.type) + "; charset=utf-8");
    });

  s.Get("/api/state", [this](const httplib::Request& req, httplib::Response& res) {
    res.set_content(panel_.state(since_of(req)), "application/json");
  });
  s.Post("/api/set", [this](const httplib::Request& req, httplib::Response& res) {
    std::vector<std::pair<uint32_t, std::string>> values;
    for (const auto& [name, value] : req.params) {
      if (name == "since") continue;
      const std::optional<uint32_t> token = read_number<uint32_t>(name);
      if (!token) throw RequestError("'" + name.substr(0, 32) + "' is not a token");
      values.emplace_back(*token, value);
    }
    if (values.empty()) throw RequestError("no value to set");
    if (values.size() > MAX_SETS_PER_REQUEST) throw RequestError("too many values at once");
    res.set_content(panel_.set(values, since_of(req)), "application/json");
  });
  s.Post("/api/click", [this](const httplib::Request& req, httplib::Response& res) {
    const auto module = static_cast<size_t>(number_param(req, "module", 0, 1 << 20));
    const auto x = static_cast<int>(number_param(req, "x", -(1 << 20), 1 << 20));
    const auto y = static_cast<int>(number_param(req, "y", -(1 << 20), 1 << 20));
    res.set_content(panel_.click(module, x, y, since_of(req)), "application/json");
  });
  s.Get("/api/trace", [this](const httplib::Request& req, httplib::Response& res) {
    res.set_content(panel_.trace(static_cast<size_t>(number_param(req, "module", 0, 1 << 20))),
                    "application/json");
  });
  s.Get(R"(/api/pixels/module/(\d{1,6}))", [this](const httplib::Request& req, httplib::Response& res) {
    const std::optional<std::string> pixels = panel_.module_pixels(std::stoul(req.matches[1].str()));
    if (!pixels) return refuse(res, 404, "no picture of that module");
    res.set_content(*pixels, "application/octet-stream");
  });
  s.Get(R"(/api/pixels/window/(\d{1,6}))", [this](const httplib::Request& req, httplib::Response& res) {
    const std::optional<std::string> pixels = panel_.window_pixels(std::stoi(req.matches[1].str()));
    if (!pixels) return refuse(res, 404, "no bitmap of that window");
    res.set_content(*pixels, "application/octet-stream");
  });
}

int PanelServer::bind(int port) {
  port_ = port == 0 ? server_->bind_to_any_port(host_) : (server_->bind_to_port(host_, port) ? port : -1);
  return port_;
}

void PanelServer::run() { server_->listen_after_bind(); }

void PanelServer::stop() { server_->stop(); }

}  // namespace gaugehost::serve
