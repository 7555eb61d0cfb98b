// Fuzz target: the media-type parser. A parsed type written back in its plain form (the
// essence, then every parameter as a quoted string) must parse to the same type.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "text/media_type.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto parsed = vo::parse_media_type(vo::fuzz::as_text(data, size));
  if (!parsed.ok()) return 0;
  const vo::MediaType& mt = parsed.value();
  VO_FUZZ_CHECK(mt.slash < mt.essence.size());
  VO_FUZZ_CHECK(!mt.type().empty() && !mt.subtype().empty());
  VO_FUZZ_CHECK(mt.subtype_without_suffix().size() <= mt.subtype().size());
  if (auto suffix = mt.suffix()) VO_FUZZ_CHECK(!suffix->empty() && mt.subtype().ends_with(*suffix));
  for (char c : mt.essence) VO_FUZZ_CHECK(!(c >= 'A' && c <= 'Z'));

  std::string text = mt.essence;
  for (const auto& p : mt.parameters) {
    VO_FUZZ_CHECK(!p.name.empty());
    text += "; " + p.name + "=\"";
    for (char c : p.value) {
      if (c == '"' || c == '\\') text.push_back('\\');
      text.push_back(c);
    }
    text.push_back('"');
  }
  auto again = vo::parse_media_type(text);
  VO_FUZZ_CHECK(again.ok());
  VO_FUZZ_CHECK(again.value().essence == mt.essence);
  VO_FUZZ_CHECK(again.value().slash == mt.slash);
  VO_FUZZ_CHECK(again.value().parameters.size() == mt.parameters.size());
  for (size_t i = 0; i < mt.parameters.size(); ++i) {
    VO_FUZZ_CHECK(again.value().parameters[i].name == mt.parameters[i].name);
    VO_FUZZ_CHECK(again.value().parameters[i].value == mt.parameters[i].value);
  }
  return 0;
}
