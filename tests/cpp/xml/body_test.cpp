// XML bodies converted into JSON values.
#include "xml/body.h"

#include "test_util.h"

namespace vo {
namespace {

std::string convert(std::string_view body, const XmlHints& hints = {}) {
  auto r = parse_xml_body(body, hints);
  if (!r.ok()) return "error: " + r.error().message;
  return compact(r.value());
}

XmlError::Kind failure(std::string_view body, const XmlHints& hints = {}) {
  auto r = parse_xml_body(body, hints);
  EXPECT_FALSE(r.ok()) << body;
  return r.ok() ? XmlError::Kind::TooDeep : r.error().kind;
}

TEST(XmlBody, WithoutHints) {
  struct Case {
    const char* body;
    const char* expected;
  } cases[] = {
      {"", "null"},
      {"<?xml version=\"1.0\"?>\n<!-- only a comment -- with dashes -->\n  ", "null"},
      {"<r/>", "null"},
      {"<r><id>5</id><name>Ann</name></r>", R"({"id":5,"name":"Ann"})"},
      {"<r><n>1</n><n>2</n><n>3</n></r>", R"({"n":[1,2,3]})"},
      {"<price currency=\"EUR\">12.50</price>", "{\"#text\":12.5,\"currency\":\"EUR\"}"},
      {"<r>a<b>x</b>c</r>", "{\"#text\":\"ac\",\"b\":\"x\"}"},
      {"<r>\n  <b>x</b>\n</r>", R"({"b":"x"})"},
      {"<r>  word  </r>", "\"  word  \""},
      {"<r>Tom &amp; Jerry</r>", "\"Tom & Jerry\""},
      {"<r a=\"Tom &amp; Jerry\"/>", "{\"a\":\"Tom &amp; Jerry\"}"},
      {"<r><![CDATA[ ]]></r>", "\" \""},
      {"<p:r xmlns:p=\"urn:x\"><p:id p:k=\"v\">1</p:id></p:r>", R"({"id":{"#text":1,"k":"v"},"p":"urn:x"})"},
      {"<r id=\"1\"><id>2</id></r>", R"({"id":2})"},
      {"<r a=\"1\" a=\"2\"/>", R"({"a":1})"},
      {"<r a b=\"x\" c=y d='z'/>", R"({"b":"x","d":"z"})"},
      {"<r>&#65;&#x42;&lt;</r>", "\"AB<\""},
      {"\xEF\xBB\xBF<r>1</r>", "1"},
      {"text before <r>1</r> <unbalanced>", "1"},
      {"<r>1</r></x>", "1"},
      {"<r>a<!-- c -->b</r>", "\"ab\""},
      {"<r>&#160;</r>", "null"},  // a no-break space alone is white space
      {"<r><__items__>1</__items__></r>", R"({"__items__":1})"},
  };
  for (const auto& c : cases) EXPECT_EQ(convert(c.body), c.expected) << c.body;
}

TEST(XmlBody, HintsTypeRenameAndWrap) {
  XmlHints hints = build_xml_hints(json(R"({
    "type": "object",
    "properties": {
      "id": {"type": "string", "xml": {"name": "Id"}},
      "tags": {"type": "array", "xml": {"wrapped": true}, "items": {"type": "string"}},
      "nums": {"type": "array", "items": {"type": "integer"}},
      "code": {"type": "integer", "xml": {"attribute": true}},
      "empty": {"type": "string"}
    }
  })"));
  struct Case {
    const char* body;
    const char* expected;
  } cases[] = {
      {"<r/>", "{}"},
      {"<r><id>5</id></r>", R"({"Id":"5"})"},
      {"<r><Id>5</Id></r>", R"({"Id":5})"},
      {"<r><tags><t>a</t><u>b</u></tags></r>", R"({"tags":["a","b"]})"},
      {"<r><tags></tags></r>", R"({"tags":[]})"},
      {"<r><tags/></r>", R"({"tags":[]})"},
      {"<r><tags k=\"v\"/></r>", R"({"tags":[{"k":"v"}]})"},  // the attributes object, then boxed for the array property
      {"<r><nums>7</nums></r>", R"({"nums":[7]})"},  // typed by the items' hint
      {"<r><nums>7</nums><nums>8</nums></r>", R"({"nums":[7,8]})"},
      {"<r code=\"007\"/>", R"({"code":7})"},
      {"<r><empty/></r>", R"({"empty":""})"},
  };
  for (const auto& c : cases) EXPECT_EQ(convert(c.body, hints), c.expected) << c.body;
}

// Each element of an array without a wrapper is one item and reads the items' hints, as the
// elements inside a wrapper do.
TEST(XmlBody, UnwrappedArrayElementsAreItems) {
  XmlHints hints = build_xml_hints(json(R"({
    "type": "object", "xml": {"name": "catalog"},
    "properties": {
      "book": {"type": "array", "xml": {"wrapped": false}, "items": {
        "type": "object",
        "properties": {
          "id": {"type": "string", "xml": {"attribute": true}},
          "title": {"type": "string"},
          "year": {"type": "integer"},
          "price": {"type": "number"},
          "lent": {"type": "boolean"},
          "author": {"type": "array", "items": {"type": "object",
                                                "properties": {"name": {"type": "string"}}}},
          "shelf": {"type": "array", "xml": {"wrapped": true}, "items": {"type": "string"}}
        }}},
      "rows": {"type": "array", "items": {"type": "array", "xml": {"wrapped": true},
                                          "items": {"type": "integer"}}},
      "codes": {"type": "array", "items": {"type": "integer"}},
      "books": {"type": "array", "xml": {"wrapped": true},
                "items": {"type": "object", "properties": {"title": {"type": "string"}}}}
    }
  })"));
  struct Case {
    const char* body;
    const char* expected;
  } cases[] = {
      {"<catalog><book><title>0</title><year>1984</year><price>9.50</price><lent>1</lent></book></catalog>",
       R"({"book":[{"lent":true,"price":9.5,"title":"0","year":1984}]})"},
      {"<catalog><book><title>0</title></book><book><title>1984</title></book><book><title>1</title></book></catalog>",
       R"({"book":[{"title":"0"},{"title":"1984"},{"title":"1"}]})"},
      {"<catalog><book><year>x</year></book></catalog>", R"({"book":[{"year":"x"}]})"},
      {"<catalog><book id=\"7\"><title>2</title></book></catalog>", R"({"book":[{"id":"7","title":"2"}]})"},
      {"<catalog><book id=\"7\"/></catalog>", R"({"book":[{"id":"7"}]})"},
      {"<catalog><book/></catalog>", R"({"book":[{}]})"},
      // An unwrapped array inside an item of another.
      {"<catalog><book><author><name>1</name></author><author><name>2</name></author></book></catalog>",
       R"({"book":[{"author":[{"name":"1"},{"name":"2"}]}]})"},
      {"<catalog><book><author><name>1</name></author></book></catalog>", R"({"book":[{"author":[{"name":"1"}]}]})"},
      // A wrapped array inside an item, and wrapped arrays as the items.
      {"<catalog><book><shelf><s>5</s><s>6</s></shelf></book></catalog>", R"({"book":[{"shelf":["5","6"]}]})"},
      {"<catalog><rows><v>1</v><v>2</v></rows><rows><v>3</v></rows></catalog>", R"({"rows":[[1,2],[3]]})"},
      {"<catalog><rows><v>1</v></rows></catalog>", R"({"rows":[[1]]})"},
      // Scalar items, and an item their type cannot take.
      {"<catalog><codes>7</codes><codes>x</codes></catalog>", R"({"codes":[7,"x"]})"},
      {"<catalog><codes/></catalog>", R"({"codes":[null]})"},
      // The wrapped case is unchanged.
      {"<catalog><books><x><title>0</title></x><y><title>1</title></y></books></catalog>",
       R"({"books":[{"title":"0"},{"title":"1"}]})"},
  };
  for (const auto& c : cases) EXPECT_EQ(convert(c.body, hints), c.expected) << c.body;
}

TEST(XmlBody, UnwrappedItemsNamedByTheirOwnXmlName) {
  // The form the OpenAPI documentation shows for an unwrapped array whose items are named.
  XmlHints hints = build_xml_hints(json(R"({
    "type": "object", "xml": {"name": "zoo"},
    "properties": {
      "animals": {"type": "array", "items": {"type": "integer", "xml": {"name": "animal"}}},
      "keepers": {"type": "array", "items": {"type": "object", "xml": {"name": "keeper"},
                  "properties": {"age": {"type": "integer"}}}},
      "cages": {"type": "array", "xml": {"wrapped": true},
                "items": {"type": "integer", "xml": {"name": "cage"}}},
      "tags": {"type": "array", "items": {"type": "string", "xml": {"name": "tag"}}},
      "tag": {"type": "string"}
    }
  })"));
  struct Case {
    const char* body;
    const char* expected;
  } cases[] = {
      {"<zoo><animal>1</animal><animal>2</animal></zoo>", R"({"animals":[1,2]})"},
      {"<zoo><animal>18446744073709551616</animal></zoo>", R"({"animals":[18446744073709551616]})"},
      {"<zoo><animal>x</animal></zoo>", R"({"animals":["x"]})"},
      // Elements under the property's own name are its items too.
      {"<zoo><animals>1</animals><animal>2</animal></zoo>", R"({"animals":[1,2]})"},
      {"<zoo><keeper><age>40</age></keeper><keeper><age>7</age></keeper></zoo>",
       R"({"keepers":[{"age":40},{"age":7}]})"},
      // A wrapped array's items are whatever its children are named.
      {"<zoo><cages><cage>3</cage><cage>4</cage></cages></zoo>", R"({"cages":[3,4]})"},
      // A property of the items' name keeps its elements.
      {"<zoo><tag>7</tag></zoo>", R"({"tag":"7"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(convert(c.body, hints), c.expected) << c.body;
}

TEST(XmlBody, Failures) {
  using K = XmlError::Kind;
  EXPECT_EQ(failure("<r><a></b></r>"), K::ReaderError);
  EXPECT_EQ(failure("</r>"), K::ReaderError);
  EXPECT_EQ(failure("<r>a & b</r>"), K::ReaderError);
  EXPECT_EQ(failure("<r><id>5</id>"), K::UnexpectedEnd);
  EXPECT_EQ(failure("<r>&nbsp;</r>"), K::InvalidText);
  EXPECT_EQ(failure("<r>&#0;</r>"), K::InvalidText);
  EXPECT_EQ(failure("<r>&#xD800;</r>"), K::InvalidText);
  EXPECT_EQ(failure("<r>&#-1;</r>"), K::InvalidText);
  EXPECT_EQ(failure("<r>&#99999999999;</r>"), K::InvalidText);
  EXPECT_EQ(failure("<r>&#X41;</r>"), K::InvalidText);
  EXPECT_EQ(failure("<r a=\"\xFF\"><ok>1</ok></r>"), K::InvalidText);
  EXPECT_EQ(failure("<r>\xC3</r>"), K::InvalidText);
}

TEST(XmlBody, DeepNestingIsAnErrorNotACrash) {
  std::string body;
  for (int i = 0; i < 100000; ++i) body += "<a>";
  auto r = parse_xml_body(body, {});
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().kind, XmlError::Kind::InvalidText);
}

}  // namespace
}  // namespace vo
