# Writes the status page's files into a header as byte arrays, so that the
# program serves them from itself: cmake -DSOURCE_DIR=... -DOUT=... -P embed.cmake
# Each entry: the file, the path it is served at, its content type (text is
# UTF-8).
set(files
  "index.html|/|text/html"
  "status.css|/status.css|text/css"
  "status.js|/status.js|text/javascript"
  "icon.svg|/icon.svg|image/svg+xml")

set(arrays "")
set(table "")
set(i 0)
foreach(entry IN LISTS files)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 file)
  list(GET parts 1 path)
  list(GET parts 2 type)
  if(type MATCHES "^text/")
    string(APPEND type "; charset=utf-8")
  endif()
  file(READ "${SOURCE_DIR}/${file}" hex HEX)
  string(LENGTH "${hex}" n)
  math(EXPR size "${n} / 2")
  # Sixteen bytes a line.
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){16})" "\\1\n    " bytes "${bytes}")
  string(APPEND arrays "// ${file}\ninline constexpr unsigned char StatusPageData${i}[] = {\n    ${bytes}};\n")
  string(APPEND table "    {\"${path}\", \"${type}\", StatusPageData${i}, ${size}},\n")
  math(EXPR i "${i} + 1")
endforeach()

file(WRITE "${OUT}.tmp" "// Generated from src/panel/status_page by embed.cmake: do not edit.
#pragma once

#include <cstddef>
#include <string_view>

namespace vantorel {

${arrays}
struct StatusPageFile {
    const char* Path;
    const char* ContentType;
    const unsigned char* Data;
    std::size_t Size;
    std::string_view Content() const { return {reinterpret_cast<const char*>(Data), Size}; }
};

inline constexpr StatusPageFile StatusPageFiles[] = {
${table}};

}  // namespace vantorel
")
# Only a changed header makes its users build again.
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
