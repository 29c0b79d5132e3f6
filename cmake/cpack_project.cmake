# Read by cpack at the start of every package run (CPACK_PROJECT_CONFIG_FILE).
#
# A run first removes the package an earlier run wrote, so a run that fails
# leaves no package rather than a stale one. Unless SOURCE_DATE_EPOCH is set
# already, the files, the archives and the package get the newest release's
# date as their time stamp, so the same sources give the same bytes on every
# run.
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_PACKAGE_DIRECTORY)
  file(GLOB earlier "${CPACK_PACKAGE_DIRECTORY}/${CPACK_PACKAGE_NAME}_*.deb")
  if(earlier)
    file(REMOVE ${earlier})
  endif()
  if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    file(READ "${CPACK_ZVENOCAL_DOCS_DIR}/source_date_epoch" epoch)
    string(STRIP "${epoch}" epoch)
    set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
  endif()
endif()
