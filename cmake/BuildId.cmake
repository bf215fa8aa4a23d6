# cmake -DOUT=<header> -DCOMPILE=<how the program is compiled> -DHEADERS=<a|b|...> -P BuildId.cmake
#
# Writes the build's identity to OUT: a digest of every header whose types
# and functions cross between the executable and its private parts (the
# binding's interface, whose functions the executable calls in
# libgrumpel-qt.so, and what the program and its sound service grumpel-sound
# say to each other), and of how they are compiled. The executable loads
# only a library of its own identity, and the service serves only a program
# of its own, so that a struct changed on either side, even to one of the
# same size, is caught. The file is rewritten only when the identity changes.
string(REPLACE "|" ";" HEADERS "${HEADERS}")
list(SORT HEADERS)
set(text "${COMPILE}\n")
foreach(header IN LISTS HEADERS)
  file(READ "${header}" content)
  get_filename_component(name "${header}" NAME)
  string(APPEND text "${name}\n${content}\n")
endforeach()
string(SHA256 identity "${text}")
set(header "// Made by cmake/BuildId.cmake: the build's identity.\n#define GRUMPEL_BUILD_ID \"${identity}\"\n")
string(APPEND header "// What each private library exports: the identity of the build it is of.\n")
string(APPEND header "#define GRUMPEL_EXPORT_BUILD_ID \\\n")
string(APPEND header "    extern \"C\" __attribute__((visibility(\"default\"))) const char grumpel_build_id[] = GRUMPEL_BUILD_ID;\n")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
  if(old STREQUAL header)
    return()
  endif()
endif()
file(WRITE "${OUT}" "${header}")
