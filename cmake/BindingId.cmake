# cmake -DOUT=<header> -DCOMPILE=<how the binding is compiled> -DHEADERS=<a;b;...> -P BindingId.cmake
#
# Writes the binding's identity to OUT: a digest of every header whose types
# and functions cross between the executable and the Qt binding's library
# (platform/qt/binding.h lists the functions), and of how both are compiled.
# The executable loads only a library of its own identity, so that a struct
# changed in either half, even to one of the same size, is caught. The file
# is rewritten only when the identity changes.
set(text "${COMPILE}\n")
foreach(header IN LISTS HEADERS)
  file(READ "${header}" content)
  get_filename_component(name "${header}" NAME)
  string(APPEND text "${name}\n${content}\n")
endforeach()
string(SHA256 identity "${text}")
set(header "// Made by cmake/BindingId.cmake: the binding's identity.\n#define GRUMPEL_BINDING_ID \"${identity}\"\n")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
  if(old STREQUAL header)
    return()
  endif()
endif()
file(WRITE "${OUT}" "${header}")
