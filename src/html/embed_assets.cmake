# Turns the page's style sheet, icon symbols and script into one C++ source of raw string
# literals. Inputs: OUTPUT (the .cpp to write) and INPUTS ("name|path" pairs joined by "^^").
string(REPLACE "^^" ";" INPUTS "${INPUTS}")
set(body "// Generated from src/html/assets/; do not edit.\n#include \"html/assets.h\"\n\nnamespace vo {\n\n")
foreach(pair IN LISTS INPUTS)
  string(REPLACE "|" ";" parts "${pair}")
  list(GET parts 0 name)
  list(GET parts 1 path)
  file(READ "${path}" content)
  string(APPEND body "const std::string_view ${name} = R\"vo_asset(${content})vo_asset\";\n\n")
endforeach()
string(APPEND body "}  // namespace vo\n")
file(WRITE "${OUTPUT}.tmp" "${body}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
