# SPDX-License-Identifier: MIT
# Writes a text file of the Windows zip: the files given, one after the other with a blank
# line between them, with CR LF line ends, as Windows' own texts have.
# Usage: cmake -P windows-text.cmake OUTPUT INPUT...
set(text "")
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(index RANGE 4 ${last})
  file(READ "${CMAKE_ARGV${index}}" part)
  if(NOT text STREQUAL "")
    string(APPEND text "\n")
  endif()
  string(APPEND text "${part}")
endforeach()
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${CMAKE_ARGV3}" "${text}")
