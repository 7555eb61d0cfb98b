# Turns watch.py into a C++ source holding its text. Inputs: INPUT (the .py) and OUTPUT
# (the .cpp to write).
file(READ "${INPUT}" content)
set(body "// Generated from src/python/watch.py; do not edit.\nnamespace vo::py {\n\n")
string(APPEND body "extern const char kWatchSource[];\nconst char kWatchSource[] = R\"vo_py(${content})vo_py\";\n\n")
string(APPEND body "}  // namespace vo::py\n")
file(WRITE "${OUTPUT}.tmp" "${body}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
