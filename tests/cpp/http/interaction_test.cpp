#include "http/interaction.h"

#include <gtest/gtest.h>

namespace vo {
namespace {

TEST(Interaction, BarePathIsRefusedAbsoluteUrlAccepted) {
  auto bare = new_interaction_request(HttpMethod::Get, "/pets", std::nullopt, HeaderMap());
  ASSERT_FALSE(bare.ok());
  EXPECT_EQ(bare.error().kind, UrlFailure::RelativeWithoutBase);
  EXPECT_EQ(bare.error().description(), "relative URL without a base");

  HeaderMap headers;
  headers.insert("Content-Type", "application/json");
  auto req = new_interaction_request(HttpMethod::Post, "http://localhost/pets/./1?x=1#frag",
                                     std::string("{}"), std::move(headers));
  ASSERT_TRUE(req.ok());
  EXPECT_EQ(req->url.path(), "/pets/1");
  EXPECT_EQ(req->url.query(), "x=1");
  EXPECT_EQ(req->url.fragment(), "frag");
  EXPECT_EQ(req->method, HttpMethod::Post);
  ASSERT_TRUE(req->body.has_value());
  EXPECT_EQ(*req->body, "{}");
  EXPECT_EQ(*get_header(req->headers, "content-type"), "application/json");
}

TEST(Interaction, UrlFailuresComeBackAsTheirKind) {
  struct Case {
    const char* url;
    UrlFailure kind;
  };
  const Case cases[] = {
      {"", UrlFailure::RelativeWithoutBase},
      {"http://host:99999/", UrlFailure::InvalidPort},
      {"http://", UrlFailure::EmptyHost},
      {"http://[::1/", UrlFailure::InvalidIpv6},
  };
  for (const Case& c : cases) {
    auto r = new_interaction_request(HttpMethod::Get, c.url, std::nullopt, HeaderMap());
    ASSERT_FALSE(r.ok()) << c.url;
    EXPECT_EQ(r.error().kind, c.kind) << c.url;
  }
}

TEST(Interaction, ResponseBodyAbsentAndEmptyDiffer) {
  auto req = new_interaction_request(HttpMethod::Get, "https://api.test/", std::nullopt, HeaderMap());
  ASSERT_TRUE(req.ok());
  EXPECT_FALSE(req->body.has_value());
  Interaction with_empty{*req, InteractionResponse{std::string(), HeaderMap(), 0.5f, 200}, 1.0};
  Interaction without{*req, InteractionResponse{std::nullopt, HeaderMap(), 0.5f, 204}, 1.0};
  EXPECT_TRUE(with_empty.response->body.has_value());
  EXPECT_FALSE(without.response->body.has_value());
}

// The request half settles an empty body by its headers, whoever built it: a body of length
// zero is present exactly when "Content-Length: 0" is declared; any other body stays.
TEST(Interaction, AnEmptyRequestBodyIsABodyExactlyWithADeclaredZeroLength) {
  struct Case {
    std::optional<std::string> body;
    const char* content_length;  // nullptr: no such header
    std::optional<std::string> recorded;
  } cases[] = {
      {std::nullopt, "0", std::string()},       // requests' empty POST
      {std::string(), "0", std::string()},      // httpx's
      {std::string(), " 000\t", std::string()}, // any number of zeros, blanks around
      {std::string(), nullptr, std::nullopt},   // httpx's GET, a test client's data=b""
      {std::nullopt, nullptr, std::nullopt},
      {std::string(), "5", std::nullopt},       // a length the body does not have
      {std::string(), "", std::nullopt},
      {std::string(), "0x0", std::nullopt},
      {std::string("a"), nullptr, std::string("a")},
      {std::string("a"), "0", std::string("a")},  // bytes sent are never dropped
  };
  for (const Case& c : cases) {
    HeaderMap headers;
    if (c.content_length != nullptr) headers.insert("CONTENT-length", c.content_length);
    auto req = new_interaction_request(HttpMethod::Post, "http://h/", c.body, std::move(headers));
    ASSERT_TRUE(req.ok());
    EXPECT_EQ(req->body, c.recorded) << (c.content_length ? c.content_length : "(none)");
  }
}

}  // namespace
}  // namespace vo
