// One HTTP GET through libcurl. URLs are parsed by our WHATWG URL parser, so that what
// is fetched and shown is what a browser would make of the text; libcurl gets the
// serialised, credential-free URL. Redirects are followed here rather than by libcurl
// so that credentials can be dropped when the origin changes.
#include "fetch/http_get.h"

#include "text/percent.h"  // percent_decode_bytes
#include "url/url.h"

#include <curl/curl.h>

#include <algorithm>  // std::min
#include <cctype>     // std::tolower, std::isalnum, std::isalpha
#include <mutex>      // std::call_once
#include <new>        // std::bad_alloc
#include <string>
#include <utility>  // std::move

namespace vo {

namespace {

using Clock = std::chrono::steady_clock;

std::once_flag curl_init_once;

void ensure_curl_initialised() {
  std::call_once(curl_init_once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlEasy {
  CURL* h = curl_easy_init();
  CurlEasy() = default;
  CurlEasy(const CurlEasy&) = delete;
  CurlEasy& operator=(const CurlEasy&) = delete;
  ~CurlEasy() {
    if (h != nullptr) curl_easy_cleanup(h);
  }
};

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A parsed URL with what the request needs: the text to send and show (no
// credentials) and the origin that decides whether credentials may follow a redirect.
struct Target {
  Url url;
  std::string shown;
  std::string port;  // the explicit port or the scheme's default
  bool has_credentials = false;
  std::string user;
  std::string password;
};

bool parse_target(std::string_view text, const Url* base, Target& out) {
  auto parsed = parse_url(text, base);
  if (!parsed.ok()) return false;
  out.url = std::move(parsed).value();
  const Url& url = out.url;
  // User and password are kept percent-encoded in a parsed URL; Basic authorization
  // sends their decoded bytes.
  out.user = percent_decode_bytes(url.username());
  out.password = percent_decode_bytes(url.password());
  out.has_credentials = !out.user.empty() || !out.password.empty();
  const std::string_view href = url.href();
  if (out.has_credentials) {
    // scheme "://" then the host: the user information sits between them.
    const size_t host_at = static_cast<size_t>(url.host().data() - href.data());
    out.shown = std::string(url.scheme()) + "://" + std::string(href.substr(host_at));
  } else {
    out.shown = std::string(href);
  }
  if (url.port()) {
    out.port = std::to_string(*url.port());
  } else {
    out.port = url.scheme() == "https" ? "443" : url.scheme() == "http" ? "80" : "";
  }
  return true;
}

bool is_http(const Target& t) { return t.url.scheme() == "http" || t.url.scheme() == "https"; }

// The URL sent to libcurl: the shown one without its fragment.
std::string request_text(const Target& t) { return t.shown.substr(0, t.shown.find('#')); }

bool same_origin(const Target& a, const Target& b) {
  return a.url.scheme() == b.url.scheme() && a.url.host() == b.url.host() && a.port == b.port;
}

bool is_followed_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Reason phrases as the HTTP registry names them.
const char* reason_phrase(long status) {
  switch (status) {
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return "<unknown status code>";
  }
}

std::string for_url(const std::string& shown) { return " for url (" + shown + ")"; }

std::string size_text(size_t bytes) {
  if (bytes >= (size_t{1} << 20) && bytes % (size_t{1} << 20) == 0) {
    return std::to_string(bytes >> 20) + " MiB";
  }
  return std::to_string(bytes) + " bytes";
}

// What the callbacks of one transfer share.
struct Transfer {
  CURL* easy = nullptr;
  size_t max_body = 0;
  std::chrono::milliseconds timeout{0};
  Clock::time_point head_deadline;
  Clock::time_point body_deadline;
  bool head_done = false;  // the head of a response that is not followed has arrived
  bool redirecting = false;
  bool timed_out = false;
  bool too_large = false;
  bool out_of_memory = false;  // a callback could not allocate; rethrown once libcurl returns
  bool saw_location = false;
  std::string location;  // the Location header of the current response
  std::string body;
};

size_t on_header_unguarded(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  const std::string_view line(data, n);
  if (line.size() >= 9 && lower(std::string(line.substr(0, 9))) == "location:") {
    std::string_view value = line.substr(9);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ' ||
                              value.back() == '\t')) {
      value.remove_suffix(1);
    }
    t->location.assign(value);
    t->saw_location = true;
  }
  if (line != "\r\n" && line != "\n") return n;
  long status = 0;
  curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200) {  // an interim response; the real head follows
    t->saw_location = false;
    t->location.clear();
    return n;
  }
  if (is_followed_redirect(status) && t->saw_location) {
    t->redirecting = true;
  } else {
    t->head_done = true;
    t->body_deadline = Clock::now() + t->timeout;
  }
  return n;
}

size_t on_body_unguarded(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (t->redirecting) return n;  // the body of a followed redirect is not wanted
  if (n > t->max_body - std::min(t->max_body, t->body.size())) {
    t->too_large = true;
    return 0;  // makes libcurl stop with a write error
  }
  t->body.append(data, n);
  return n;
}

// libcurl is C: no exception may pass through it. A failed allocation stops the transfer
// (returning 0 is a write error) and is raised again after curl_easy_perform returns.
template <size_t (*callback)(char*, size_t, size_t, void*)>
size_t guarded_callback(char* data, size_t size, size_t count, void* user) {
  try {
    return callback(data, size, count, user);
  } catch (...) {
    static_cast<Transfer*>(user)->out_of_memory = true;
    return 0;
  }
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  return guarded_callback<on_header_unguarded>(data, size, count, user);
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  return guarded_callback<on_body_unguarded>(data, size, count, user);
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  const auto now = Clock::now();
  if (now > (t->head_done ? t->body_deadline : t->head_deadline)) {
    t->timed_out = true;
    return 1;
  }
  return 0;
}

}  // namespace

std::string hide_credentials(std::string_view url) {
  // Scheme, ":", any slashes, then the authority up to the path, query or fragment; the
  // user information is whatever comes before the authority's last "@".
  size_t i = 0;
  while (i < url.size() && (std::isalnum(static_cast<unsigned char>(url[i])) || url[i] == '+' ||
                            url[i] == '-' || url[i] == '.')) {
    ++i;
  }
  if (i == 0 || i == url.size() || url[i] != ':' || !std::isalpha(static_cast<unsigned char>(url[0]))) {
    return std::string(url);
  }
  size_t start = i + 1;
  while (start < url.size() && (url[start] == '/' || url[start] == '\\')) ++start;
  const size_t end = std::min(url.find_first_of("/\\?#", start), url.size());
  const size_t at = url.substr(start, end - start).rfind('@');
  if (at == std::string_view::npos || at == 0) return std::string(url);
  return std::string(url.substr(0, start)) + "***" + std::string(url.substr(start + at));
}

bool url_path(std::string_view text, std::string& path) {
  auto parsed = parse_url(text);
  if (!parsed.ok()) return false;
  path.assign(parsed->path());
  return true;
}

Result<HttpResponse, FetchError> http_get(std::string_view url_text, const HttpGetOptions& options) {
  ensure_curl_initialised();
  Target target;
  if (!parse_target(url_text, nullptr, target)) return make_err(FetchError{"builder error", ""});
  if (!is_http(target)) {
    return make_err(FetchError{"builder error" + for_url(target.shown), "unsupported scheme"});
  }
  CurlEasy easy;
  if (easy.h == nullptr) return make_err(FetchError{"builder error" + for_url(target.shown), ""});

  // Credentials come only from the first URL and travel only while every hop stays on
  // its origin; once a redirect leaves it they are gone for good.
  const Target origin = target;
  bool send_credentials = origin.has_credentials;
  const auto timeout = std::max(options.timeout, std::chrono::milliseconds(1));
  Transfer t;
  t.easy = easy.h;
  t.max_body = options.max_body_size;
  t.timeout = timeout;
  t.head_deadline = Clock::now() + timeout;
  char error_buffer[CURL_ERROR_SIZE];

  for (int redirects = 0;; ++redirects) {
    t.head_done = false;
    t.redirecting = false;
    t.saw_location = false;
    t.location.clear();
    t.body.clear();
    error_buffer[0] = '\0';

    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(t.head_deadline -
                                                                            Clock::now());
    if (left.count() <= 0) {
      return make_err(FetchError{"error sending request" + for_url(target.shown), "timed out"});
    }
    CURL* h = easy.h;
    curl_easy_reset(h);
    const std::string request_url = request_text(target);
    curl_easy_setopt(h, CURLOPT_URL, request_url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(left.count()));
    // A backstop for the progress callback's two deadlines.
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count() + timeout.count() + 1000));
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, options.ca_file.c_str());
    if (send_credentials) {
      curl_easy_setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
      curl_easy_setopt(h, CURLOPT_USERNAME, origin.user.c_str());
      curl_easy_setopt(h, CURLOPT_PASSWORD, origin.password.c_str());
    }

    const CURLcode rc = curl_easy_perform(h);
    if (t.out_of_memory) throw std::bad_alloc();
    if (rc != CURLE_OK) {
      std::string detail = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(rc);
      if (t.too_large) {
        return make_err(FetchError{"error decoding response body" + for_url(target.shown) +
                                       ": the body is larger than " + size_text(t.max_body),
                                   "size cap"});
      }
      if (t.timed_out) detail = "timed out";
      if (t.head_done) {
        return make_err(
            FetchError{"error decoding response body" + for_url(target.shown), std::move(detail)});
      }
      return make_err(FetchError{"error sending request" + for_url(target.shown), std::move(detail)});
    }

    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (t.redirecting) {
      if (redirects >= options.max_redirects) {
        return make_err(FetchError{"error following redirect" + for_url(target.shown),
                                   "too many redirects"});
      }
      // The Location is resolved against the URL that answered, as a browser would.
      Target next;
      if (!parse_target(t.location, &target.url, next) || !is_http(next)) {
        return make_err(FetchError{"error following redirect" + for_url(target.shown),
                                   "unusable redirect target"});
      }
      if (!same_origin(target, next)) send_credentials = false;
      target = std::move(next);
      continue;
    }
    if (status >= 400 && status <= 599) {
      const char* kind = status < 500 ? "HTTP status client error (" : "HTTP status server error (";
      return make_err(FetchError{kind + std::to_string(status) + " " + reason_phrase(status) + ")" +
                                     for_url(target.shown),
                                 ""});
    }
    HttpResponse response;
    response.status = static_cast<uint16_t>(status);
    response.url = target.shown;
    response.body = std::move(t.body);
    return response;
  }
}

}  // namespace vo
