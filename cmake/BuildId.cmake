# cmake -DOUT=<header> -DCOMPILE=<how the program is compiled> -DHEADERS=<a;b;...> -P BuildId.cmake
#
# Writes the build's identity to OUT: a digest of every header whose types
# and functions cross between the executable and its private libraries (the
# Qt binding, whose functions platform/qt/binding.h lists, and the sound
# service, whose records platform/audio/protocol.h gives), and of how they
# are compiled. The executable loads only libraries of its own identity, so
# that a struct changed on either side, even to one of the same size, is
# caught. The file is rewritten only when the identity changes.
set(text "${COMPILE}\n")
foreach(header IN LISTS HEADERS)
  file(READ "${header}" content)
  get_filename_component(name "${header}" NAME)
  string(APPEND text "${name}\n${content}\n")
endforeach()
string(SHA256 identity "${text}")
set(header "// Made by cmake/BuildId.cmake: the build's identity.\n#define GRUMPEL_BUILD_ID \"${identity}\"\n")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
  if(old STREQUAL header)
    return()
  endif()
endif()
file(WRITE "${OUT}" "${header}")
