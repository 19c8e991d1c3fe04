# Read by cpack before it builds the package (CPACK_PROJECT_CONFIG_FILE).
# cpack writes SOURCE_DATE_EPOCH as the time of every file and folder in the
# package, of its archive members and its compressed parts, so that one
# commit always gives the same package bytes. A time given from outside wins;
# otherwise it is the time of the last commit, and outside a git checkout the
# time of the changelog's newest entry.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH} OR "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  execute_process(COMMAND git log -1 --format=%ct
                  WORKING_DIRECTORY "${CPACK_SONELLO_SOURCE_DIR}"
                  OUTPUT_VARIABLE sonello_time OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE sonello_failed ERROR_QUIET)
  if(sonello_failed OR NOT sonello_time MATCHES "^[0-9]+$")
    execute_process(COMMAND dpkg-parsechangelog -l "${CPACK_SONELLO_CHANGELOG}" -STimestamp
                    OUTPUT_VARIABLE sonello_time OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE sonello_failed ERROR_QUIET)
  endif()
  if(sonello_failed OR NOT sonello_time MATCHES "^[0-9]+$")
    message(FATAL_ERROR "No time for the package: set SOURCE_DATE_EPOCH")
  endif()
  set(ENV{SOURCE_DATE_EPOCH} "${sonello_time}")
endif()
