// Parts of an operation that loading has to leave out become errors of that operation,
// naming the part and why; and the media type a body without Content-Type is read as.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "openapi/loader.h"
#include "openapi/operations.h"
#include "openapi/parameters.h"
#include "support/json_literal.h"

namespace vo {
namespace {

// Builds small OpenAPI 3.1 and Swagger 2.0 descriptions from text, loads each with build_api_spec,
// and checks that every part loading leaves out appears as an error text on the one operation it
// belongs to. The parts that still load are counted through the operation's parameters. The
// openapi and swagger helpers wrap a paths object in a minimal root, op_of finds the operation by
// path key and method, and errors_of turns its errors into a sorted list, so the comparisons do
// not depend on the order the errors were recorded in. A second test checks which single media
// type, if any, an operation's request body is read as when a request carries no Content-Type.
constexpr auto& doc = test_support::json_literal;

// Null when the key is not among the built paths or the path item has no operation for the method;
// the index from find_path_index addresses spec.paths.entries.
const Operation* op_of(const ApiSpec& spec, std::string_view path, HttpMethod method) {
  auto index = find_path_index(spec.paths, path);
  return index ? find_operation(spec.paths.entries[*index].item, method) : nullptr;
}

// A null operation yields the one text "no operation", so the EXPECT_EQ that runs before the
// ASSERT_NE in the loop reports a readable mismatch instead of dereferencing null.
std::vector<std::string> errors_of(const Operation* op) {
  std::vector<std::string> out;
  if (op == nullptr) return {"no operation"};
  out.assign(op->errors.begin(), op->errors.end());
  // Sorted, so an operation with several left-out parts compares equal whatever order the loader
  // recorded them in.
  std::sort(out.begin(), out.end());
  return out;
}

// The version is the text "3.1.0", so schemas are checked against the 2020-12 meta-schema, which
// is what makes kBroken fail to compile; components defaults to an empty object.
std::string openapi(std::string_view paths, std::string_view components = "{}") {
  return R"({"openapi": "3.1.0", "info": {"title": "t", "version": "1"}, "components": )" +
         std::string(components) + R"(, "paths": )" + std::string(paths) + "}";
}

// "Pod" is the one definition, so "#/definitions/Pod" resolves and the misspelt
// "#/definitions/Pdo" does not.
std::string swagger(std::string_view paths) {
  return R"({"swagger": "2.0", "info": {"title": "t", "version": "1"}, "definitions": {"Pod": {"type": "object"}},
             "paths": )" + std::string(paths) + "}";
}

// "exclusiveMinimum": true is the Draft 4 form, no valid 2020-12 schema.
constexpr char kBroken[] = R"({"type": "number", "minimum": 0, "exclusiveMinimum": true})";

// One description with exactly one operation, the sorted error texts it must carry, and how many
// parameters it must still have.
struct Case {
  const char* name;
  HttpMethod method;  // of the one operation, at /jobs (3.x) or /pods (2.0)
  std::string description;
  std::vector<std::string> errors;
  size_t parameters;  // what was built all the same
};

TEST(LeftOutParts, BecomeErrorsOfTheirOperation) {
  // A schema that compiles and a responses object that loads, shared by the cases; the cases that
  // use them expect no error from either.
  const std::string ok = R"({"type": "string"})";
  const std::string responses = R"({"200": {"description": "ok"}})";
  // Body media types count as parameters: in the first case only "text/plain" survives, so one
  // parameter and one error. In the path-level case the operation's own "limit" replaces the
  // broken path-level one, so there are no errors and one parameter.
  const Case cases[] = {
      {"a request body that does not compile, beside one that does", HttpMethod::Post,
       openapi(R"({"/jobs": {"post": {"requestBody": {"content": {
           "application/json": {"schema": )" + std::string(kBroken) + R"(},
           "text/plain": {"schema": )" + ok + R"(}}}, "responses": )" + responses + "}}}"),
       {"request body application/json left out: its schema does not compile: the schema does not "
        "conform to its meta-schema at /exclusiveMinimum"},
       1},
      {"a response media type whose reference does not resolve", HttpMethod::Get,
       openapi(R"({"/jobs": {"get": {"responses": {"200": {"description": "ok", "content": {
           "application/json": {"schema": {"$ref": "#/components/schemas/Job"}}}}}}}})"),
       {"response 200 application/json left out: its schema's reference "
        "\"#/components/schemas/Job\" does not resolve"},
       0},
      {"a parameter whose schema does not compile", HttpMethod::Get,
       openapi(R"({"/jobs": {"get": {"parameters": [
           {"name": "limit", "in": "query", "schema": )" + std::string(kBroken) + R"(},
           {"name": "after", "in": "query", "schema": )" + ok + R"(}],
           "responses": )" + responses + "}}}"),
       {"query parameter limit left out: its schema does not compile: the schema does not conform "
        "to its meta-schema at /exclusiveMinimum"},
       1},
      {"a parameter reference that does not resolve", HttpMethod::Get,
       openapi(R"({"/jobs": {"get": {"parameters": [{"$ref": "#/components/parameters/Limit"}],
           "responses": )" + responses + "}}}"),
       {"parameter #/components/parameters/Limit left out: its reference's pointer "
        "\"/components/parameters/Limit\" finds nothing"},
       0},
      {"a request body reference that does not resolve", HttpMethod::Post,
       openapi(R"({"/jobs": {"post": {"requestBody": {"$ref": "#/components/requestBodies/Job"},
           "responses": )" + responses + "}}}"),
       {"request body left out: its reference's pointer \"/components/requestBodies/Job\" finds "
        "nothing"},
       0},
      {"a response key that is no status drops every response", HttpMethod::Get,
       openapi(R"({"/jobs": {"get": {"responses": {"200": {"description": "ok"},
           "2xx": {"description": "also ok"}}}}})"),
       {"responses left out: the key \"2xx\" is neither \"default\" nor a status such as 200 or 2XX"},
       0},
      {"a response reference that does not resolve drops every response", HttpMethod::Get,
       openapi(R"({"/jobs": {"get": {"responses": {"404": {"$ref": "#/components/responses/Gone"}}}}})"),
       {"responses left out: response 404: its reference's pointer \"/components/responses/Gone\" "
        "finds nothing"},
       0},
      {"two keys of one media type", HttpMethod::Get,
       openapi(R"({"/jobs": {"get": {"responses": {"default": {"description": "ok", "content": {
           "application/json": {"schema": {}}, "application/json; charset=utf-8": {"schema": {}}}}}}}})"),
       {"response default application/json; charset=utf-8 left out: it repeats the media type "
        "application/json"},
       0},
      {"a parameter without \"in\"", HttpMethod::Get,
       openapi(R"({"/jobs": {"get": {"parameters": [{"name": "limit", "schema": {}}],
           "responses": )" + responses + "}}}"),
       {"parameter limit left out: \"in\" is missing"},
       0},
      {"a path-level declaration the operation replaces concerns it no more", HttpMethod::Get,
       openapi(R"({"/jobs": {"parameters": [{"name": "limit", "in": "query", "schema": )" +
               std::string(kBroken) + R"(}], "get": {"parameters": [
           {"name": "limit", "in": "query", "schema": {"type": "integer"}}],
           "responses": )" + responses + "}}}"),
       {},
       1},
      {"Swagger 2.0: a body whose schema reference does not resolve", HttpMethod::Post,
       swagger(R"({"/pods": {"post": {"parameters": [{"name": "body", "in": "body",
           "schema": {"$ref": "#/definitions/Pdo"}}], "responses": )" + responses + "}}}"),
       {"body parameter body left out: its schema's reference \"#/definitions/Pdo\" does not resolve"},
       0},
      {"everything in order", HttpMethod::Post,
       swagger(R"({"/pods": {"post": {"parameters": [{"name": "body", "in": "body",
           "schema": {"$ref": "#/definitions/Pod"}}], "responses": )" + responses + "}}}"),
       {},
       1},
  };
  // Each case loads from scratch; SCOPED_TRACE names the case in any failure.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ApiSpec spec = build_api_spec(doc(c.description), std::nullopt, std::nullopt);
    // Only the swagger helper writes a "swagger" member, so its presence tells which path the one
    // operation sits at.
    const bool swagger2 = c.description.find("\"swagger\"") != std::string::npos;
    const Operation* op = op_of(spec, swagger2 ? "/pods" : "/jobs", c.method);
    // Checked before the null assertion so a missing operation still shows up as the "no
    // operation" error list.
    EXPECT_EQ(errors_of(op), c.errors);
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(op->parameters.size(), c.parameters);
  }
}

// A path-level declaration that fails concerns every operation of the path item.
TEST(LeftOutParts, PathLevelDeclarationConcernsEveryOperation) {
  // The header declared at path level refers to "#/nowhere", and neither operation redeclares it.
  ApiSpec spec = build_api_spec(doc(openapi(R"({"/jobs": {
      "parameters": [{"name": "x-trace", "in": "header", "schema": {"$ref": "#/nowhere"}}],
      "get": {"responses": {"200": {"description": "ok"}}},
      "delete": {"responses": {"204": {"description": "gone"}}}}})")),
                                std::nullopt, std::nullopt);
  // The same single error is expected on both GET and DELETE, not only on the first operation
  // built.
  const std::vector<std::string> expected = {
      "header parameter x-trace left out: its schema's reference \"#/nowhere\" does not resolve"};
  EXPECT_EQ(errors_of(op_of(spec, "/jobs", HttpMethod::Get)), expected);
  EXPECT_EQ(errors_of(op_of(spec, "/jobs", HttpMethod::Delete)), expected);
}

// implied is nullopt when the body has no single media type to be read as.
struct ImpliedCase {
  const char* name;
  std::string description;
  std::optional<std::string> implied;
};

TEST(ImpliedBodyMediaType, OneDeclaredMediaTypeOnly) {
  // Wraps a 3.x requestBody content object at POST /x.
  auto body3 = [](std::string_view content) {
    return openapi(R"({"/x": {"post": {"requestBody": {"content": )" + std::string(content) +
                   R"(}, "responses": {"200": {"description": "ok"}}}}})");
  };
  // root_consumes is spliced right after "info" and so must begin with a comma; consumes is
  // spliced at the start of the operation object and so must end with one. For example, body2(",
  // \"consumes\": [\"application/xml\"]", "") gives a root-level consumes only.
  auto body2 = [](std::string_view root_consumes, std::string_view consumes) {
    return R"({"swagger": "2.0", "info": {"title": "t", "version": "1"})" + std::string(root_consumes) +
           R"(, "paths": {"/x": {"post": {)" + std::string(consumes) +
           R"("parameters": [{"name": "b", "in": "body", "schema": {}}],
              "responses": {"200": {"description": "ok"}}}}}})";
  };
  const ImpliedCase cases[] = {
      {"3.x one key", body3(R"({"application/json": {"schema": {}}})"), "application/json"},
      {"3.x the key as written", body3(R"({"application/json; charset=utf-8": {"schema": {}}})"),
       "application/json; charset=utf-8"},
      {"3.x two keys", body3(R"({"application/json": {"schema": {}}, "application/xml": {"schema": {}}})"),
       std::nullopt},
      // Declared is declared: a key without schema, or one left out, still counts.
      {"3.x one key without schema", body3(R"({"application/json": {}})"), "application/json"},
      {"3.x one key left out", body3(R"({"application/json": {"schema": )" + std::string(kBroken) + "}}"),
       "application/json"},
      {"3.x a second key left out",
       body3(R"({"application/json": {"schema": {}}, "application/xml": {"schema": )" +
             std::string(kBroken) + "}}"),
       std::nullopt},
      {"3.x a range", body3(R"({"*/*": {"schema": {}}})"), std::nullopt},
      {"3.x a subtype range", body3(R"({"application/*": {"schema": {}}})"), std::nullopt},
      {"3.x no key", body3("{}"), std::nullopt},
      {"2.0 operation consumes", body2("", R"("consumes": ["application/json"],)"), "application/json"},
      {"2.0 root consumes", body2(R"(, "consumes": ["application/xml"])", ""), "application/xml"},
      {"2.0 operation consumes before root", body2(R"(, "consumes": ["application/xml"])",
                                                   R"("consumes": ["text/plain"],)"),
       "text/plain"},
      {"2.0 nothing declared is JSON", body2("", ""), "application/json"},
      {"2.0 an empty list is JSON", body2(R"(, "consumes": ["application/xml"])", R"("consumes": [],)"),
       "application/json"},
      {"2.0 two entries", body2("", R"("consumes": ["application/json", "application/yaml"],)"),
       std::nullopt},
      {"2.0 entries that are no text do not count", body2("", R"("consumes": [5, "application/json"],)"),
       "application/json"},
      {"2.0 any media type is read as the default", body2("", R"("consumes": ["*/*"],)"),
       "application/json"},
      {"2.0 a subtype range", body2("", R"("consumes": ["application/*"],)"), std::nullopt},
  };
  // Each case is one POST /x; the operation must exist even when it implies nothing.
  for (const ImpliedCase& c : cases) {
    SCOPED_TRACE(c.name);
    ApiSpec spec = build_api_spec(doc(c.description), std::nullopt, std::nullopt);
    const Operation* op = op_of(spec, "/x", HttpMethod::Post);
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(op->implied_body_media_type, c.implied);
  }
}

}  // namespace
}  // namespace vo
