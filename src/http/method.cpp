// Method names: the length picks the candidates, then one lower-cased comparison.
#include "http/method.h"

namespace vo {
namespace {

// Compares text with a lower-case name; only ASCII capitals are lowered in text.
bool equals_lowered(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != lower[i]) return false;
  }
  return true;
}

}  // namespace

HttpMethod parse_http_method(std::string_view text) {
  switch (text.size()) {
    case 3:
      if (equals_lowered(text, "get")) return HttpMethod::Get;
      if (equals_lowered(text, "put")) return HttpMethod::Put;
      break;
    case 4:
      if (equals_lowered(text, "head")) return HttpMethod::Head;
      if (equals_lowered(text, "post")) return HttpMethod::Post;
      break;
    case 5:
      if (equals_lowered(text, "trace")) return HttpMethod::Trace;
      if (equals_lowered(text, "query")) return HttpMethod::Query;
      if (equals_lowered(text, "patch")) return HttpMethod::Patch;
      break;
    case 6:
      if (equals_lowered(text, "delete")) return HttpMethod::Delete;
      break;
    case 7:
      if (equals_lowered(text, "options")) return HttpMethod::Options;
      break;
    default:
      break;
  }
  return HttpMethod::None;
}

std::string_view http_method_name(HttpMethod method) {
  switch (method) {
    case HttpMethod::Get: return "GET";
    case HttpMethod::Put: return "PUT";
    case HttpMethod::Query: return "QUERY";
    case HttpMethod::Post: return "POST";
    case HttpMethod::Delete: return "DELETE";
    case HttpMethod::Options: return "OPTIONS";
    case HttpMethod::Head: return "HEAD";
    case HttpMethod::Patch: return "PATCH";
    case HttpMethod::Trace: return "TRACE";
    case HttpMethod::None: break;
  }
  return {};
}

void invalid_method_message(std::string_view text, std::string& sink) {
  sink.append("Invalid HTTP method: ");
  sink.append(text);
  // The order of this list is fixed text, QUERY last, unlike the order of the codes.
  sink.append(". Possible values: GET, PUT, POST, DELETE, OPTIONS, HEAD, PATCH, TRACE, QUERY");
}

std::string invalid_method_message(std::string_view text) {
  std::string out;
  invalid_method_message(text, out);
  return out;
}

}  // namespace vo
