# Read by cpack before it makes the packages (CPACK_PROJECT_CONFIG_FILE),
# wherever it is run from: `make package`, `cpack` in a build folder, or the
# package test. Every time in the packages is the changelog's last entry's,
# as Debian's own builds take it (SOURCE_DATE_EPOCH, unless the environment
# gives one): CPack stamps every file and the ar members with it, and
# dpkg-deb, which rebuilds the -dbgsym package (dbgsym.cmake), clamps to it.
# So two builds of the same source give the same bytes, whenever and
# wherever they run.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(
    COMMAND dpkg-parsechangelog -l "${CPACK_GRUMPEL_CHANGELOG}" -STimestamp
    OUTPUT_VARIABLE epoch
    OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
  set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
endif()
