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

}  // namespace
}  // namespace vo
