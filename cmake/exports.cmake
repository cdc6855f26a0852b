# exports.cmake -- the library exports exactly what its public headers
# declare.  Every exported function and variable is declared with OI_API
# in a public header; this script reads those declarations and writes the
# linker's version script from them, so that nothing else (C++ template
# instantiations, the library's internal helpers) leaves the library
# whatever its visibility in the objects.
#
#   cmake -DOUT=<map file> -DHEADERS="<h1>|<h2>|..." -P exports.cmake
cmake_minimum_required(VERSION 3.18)

string(REPLACE "|" ";" HEADERS "${HEADERS}")
set(names "")
foreach(header IN LISTS HEADERS)
  file(STRINGS "${header}" lines REGEX "OI_API")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ ]*#")  # the macro's own definition
      continue()
    endif()
    # The name is the identifier right before the declaration's first
    # "(" (a function), "[" or ";" (a variable).
    if(line MATCHES "OI_API[^(;[]*[^A-Za-z0-9_]([A-Za-z_][A-Za-z0-9_]*)[ ]*[(;[]")
      list(APPEND names "${CMAKE_MATCH_1}")
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES names)
list(SORT names)

# An anonymous version: the symbols keep their plain names, as programs
# linked against earlier builds of the library expect them.
set(text "/* Made by cmake/exports.cmake from the public headers. */\n{\n  global:\n")
foreach(name IN LISTS names)
  string(APPEND text "    ${name};\n")
endforeach()
string(APPEND text "  local:\n    *;\n};\n")
# Written only when it changes, so that the library is not relinked for nothing.
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
else()
  set(old "")
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUT}" "${text}")
endif()
