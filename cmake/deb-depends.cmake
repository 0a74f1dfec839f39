# SPDX-License-Identifier: MIT
# Run by CPack before it makes the arm64 .deb: the least libc6 that the package declares is
# the highest GLIBC_ symbol version that the program and the archive module reference, read
# from the built files with the cross objdump, since the cross build has no dpkg-shlibdeps.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
include(${CPACK_KRELNL_BUILT_FILES})
set(least 0)
foreach(built IN LISTS KRELNL_BUILT_FILES)
  execute_process(COMMAND ${CPACK_KRELNL_OBJDUMP} -T ${built} OUTPUT_VARIABLE symbols
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${CPACK_KRELNL_OBJDUMP} cannot read the symbols of ${built}")
  endif()
  string(REGEX MATCHALL "\\(GLIBC_[0-9.]+\\)" versions "${symbols}")
  foreach(version IN LISTS versions)
    string(REGEX REPLACE "^\\(GLIBC_([0-9.]+)\\)$" "\\1" version "${version}")
    if(version VERSION_GREATER least)
      set(least ${version})
    endif()
  endforeach()
endforeach()
if(least VERSION_EQUAL 0)
  message(FATAL_ERROR "no GLIBC_ symbol version in ${KRELNL_BUILT_FILES}")
endif()
string(REPLACE "@LIBC_LEAST@" "${least}" CPACK_DEBIAN_PACKAGE_DEPENDS
               "${CPACK_DEBIAN_PACKAGE_DEPENDS}")
