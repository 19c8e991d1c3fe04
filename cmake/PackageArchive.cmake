# Read by cpack after it wrote the package (CPACK_POST_BUILD_SCRIPTS). cpack
# records the modes its own temporary files had, which follow the umask, in
# the headers of the package's ar archive; they are set to 0644 here, as
# dpkg-deb writes them. An ar archive is "!<arch>\n" and then per member a
# header of 60 ASCII bytes (the mode at 40, 8 bytes of octal; the size at 48,
# 10 bytes of decimal) followed by the member, padded to an even length.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  file(SIZE "${deb}" size)
  file(READ "${deb}" magic LIMIT 8)
  if(NOT magic STREQUAL "!<arch>\n")
    message(FATAL_ERROR "${deb} is no ar archive")
  endif()
  set(offset 8)
  set(members 0)
  while(offset LESS size)
    # A Debian package has three members; a few more are allowed.
    math(EXPR members "${members} + 1")
    if(members GREATER 8)
      message(FATAL_ERROR "${deb} has more members than a Debian package")
    endif()
    file(READ "${deb}" header OFFSET ${offset} LIMIT 60)
    string(SUBSTRING "${header}" 48 10 length)
    string(STRIP "${length}" length)
    if(NOT length MATCHES "^[0-9]+$")
      message(FATAL_ERROR "${deb}: no member size at byte ${offset}")
    endif()
    math(EXPR at "${offset} + 40")
    execute_process(
      COMMAND sh -c "printf '%-8s' 100644 | dd of=\"$1\" bs=1 seek=\"$2\" conv=notrunc status=none"
              sh "${deb}" ${at}
      COMMAND_ERROR_IS_FATAL ANY)
    math(EXPR offset "${offset} + 60 + ${length} + ${length} % 2")
  endwhile()
endforeach()
