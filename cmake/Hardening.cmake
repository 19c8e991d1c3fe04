# The optimised builds take the flags Debian builds its packages with
# (dpkg-buildflags with hardening=+all, spelled out so that a build needs no
# dpkg-dev): fortified libc calls, a strong stack protector, format checks,
# and a read-only global offset table bound at start (relro, now). Where the
# compiler has them, stack clash protection and control-flow protection are
# added, as newer Debian releases do (Debian 12's C start files carry no CET
# marks, so there the program is not marked for it). The sanitizer and fuzz
# builds keep their own flags: the fortified calls would bypass the
# sanitizers' checks.
#
# Paths of the source and build folders are written as "." into whatever the
# compiler keeps of them (__FILE__, debug information), so that the program is
# the same bytes whichever folder it was built in.
#
# SONELLO_HARDENED tells the package's check whether to look for all this.
set(SONELLO_HARDENED OFF)
if(SONELLO_FUZZ OR NOT CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
  return()
endif()
set(SONELLO_HARDENED ON)

include(CheckCXXCompilerFlag)

add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security -Wdate-time)
# A packager's own CPPFLAGS may already choose a fortify level.
if(NOT "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${CMAKE_BUILD_TYPE}}" MATCHES "_FORTIFY_SOURCE")
  add_compile_definitions(_FORTIFY_SOURCE=2)
endif()
foreach(flag -fstack-clash-protection -fcf-protection)
  string(MAKE_C_IDENTIFIER "SONELLO_HAS${flag}" var)
  check_cxx_compiler_flag(${flag} ${var})
  if(${var})
    add_compile_options(${flag})
  endif()
endforeach()
add_link_options(LINKER:-z,relro LINKER:-z,now)

# The build folder may lie inside the source folder; the later map wins.
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.
                    -ffile-prefix-map=${PROJECT_BINARY_DIR}=.)
