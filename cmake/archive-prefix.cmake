# SPDX-License-Identifier: MIT
# The archive library that scripts/cross-archive builds for a cross target from Debian's
# sources, in a prefix outside the clone: the newest one there, unless
# KRELNL_ARCHIVE_PREFIX names another (or is empty, for none); and ISA-L's beside it,
# unless KRELNL_ISAL_PREFIX names another (or is empty: libarchive inflates). Included by
# the toolchain files with KRELNL_ARCHIVE_TARGET set.
if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(krelnl_cache "$ENV{XDG_CACHE_HOME}")
else()
  set(krelnl_cache "$ENV{HOME}/.cache")
endif()
foreach(krelnl_library archive isal)
  set(krelnl_variable KRELNL_ARCHIVE_PREFIX)
  set(krelnl_pattern libarchive)
  set(krelnl_what "the static archive library")
  if(krelnl_library STREQUAL "isal")
    set(krelnl_variable KRELNL_ISAL_PREFIX)
    set(krelnl_pattern isal)
    set(krelnl_what "ISA-L's static library")
  endif()
  if(NOT DEFINED ${krelnl_variable})
    file(GLOB krelnl_recipes
         "${krelnl_cache}/krelnl/${KRELNL_ARCHIVE_TARGET}-${krelnl_pattern}-*/recipe")
    set(krelnl_prefix "")
    if(krelnl_recipes)
      list(SORT krelnl_recipes COMPARE NATURAL)
      list(GET krelnl_recipes -1 krelnl_newest)
      get_filename_component(krelnl_prefix "${krelnl_newest}" DIRECTORY)
    endif()
    set(${krelnl_variable} "${krelnl_prefix}" CACHE PATH
        "Prefix of ${krelnl_what} for this cross target (scripts/cross-archive)")
  endif()
  # The find calls look inside the find root only: the prefix becomes one of its roots.
  if(${krelnl_variable})
    list(APPEND CMAKE_FIND_ROOT_PATH "${${krelnl_variable}}")
  endif()
endforeach()
