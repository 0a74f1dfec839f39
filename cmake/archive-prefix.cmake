# SPDX-License-Identifier: MIT
# The archive library that scripts/cross-archive builds for a cross target from Debian's
# sources, in a prefix outside the clone: the newest one there, unless
# KRELNL_ARCHIVE_PREFIX names another (or is empty, for none). Included by the toolchain
# files with KRELNL_ARCHIVE_TARGET set.
if(NOT DEFINED KRELNL_ARCHIVE_PREFIX)
  if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
    set(krelnl_cache "$ENV{XDG_CACHE_HOME}")
  else()
    set(krelnl_cache "$ENV{HOME}/.cache")
  endif()
  file(GLOB krelnl_recipes "${krelnl_cache}/krelnl/${KRELNL_ARCHIVE_TARGET}-libarchive-*/recipe")
  set(krelnl_prefix "")
  if(krelnl_recipes)
    list(SORT krelnl_recipes COMPARE NATURAL)
    list(GET krelnl_recipes -1 krelnl_newest)
    get_filename_component(krelnl_prefix "${krelnl_newest}" DIRECTORY)
  endif()
  set(KRELNL_ARCHIVE_PREFIX "${krelnl_prefix}" CACHE PATH
      "Prefix of the static archive library for this cross target (scripts/cross-archive)")
endif()
# The find calls look inside the find root only: the prefix becomes one of its roots.
if(KRELNL_ARCHIVE_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH "${KRELNL_ARCHIVE_PREFIX}")
endif()
