# Makes the packages into OUT with CPack, as `make package` does, and
# unpacks the program's package into OUT/root, as dpkg would install it.
file(REMOVE_RECURSE "${OUT}")
execute_process(COMMAND "${CPACK}" --config "${CONFIG}" -B "${OUT}" COMMAND_ERROR_IS_FATAL ANY)
file(GLOB packages "${OUT}/*.deb")
list(LENGTH packages count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one .deb in ${OUT}, found: ${packages}")
endif()
execute_process(COMMAND dpkg-deb -x "${packages}" "${OUT}/root" COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND dpkg-deb -c "${packages}")
