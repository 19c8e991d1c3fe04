# Read by cpack between installing into its staging folder and packing it
# (CPACK_PRE_BUILD_SCRIPTS). The package's modes are those Debian's tools
# give, whatever umask the packager works under: folders 0755, programs in
# bin 0755, every other file 0644.
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
if(NOT IS_DIRECTORY "${root}/usr")
  message(FATAL_ERROR "cpack staged nothing under ${root}/usr")
endif()
file(GLOB_RECURSE entries LIST_DIRECTORIES true "${root}/usr/*")
set(executable "${root}/usr")
set(plain "")
foreach(entry IN LISTS entries)
  get_filename_component(folder "${entry}" DIRECTORY)
  if(IS_DIRECTORY "${entry}" OR folder STREQUAL "${root}/usr/bin")
    list(APPEND executable "${entry}")
  else()
    list(APPEND plain "${entry}")
  endif()
endforeach()
file(CHMOD ${executable} PERMISSIONS
     OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
if(plain)
  file(CHMOD ${plain} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()
