# What `cmake --install` puts in place, and the Debian package that
# `cmake --build B --target package` writes as B/zvenocal_VERSION_ARCH.deb.
#
# The package takes the compiler flags the build directory was configured
# with; scripts/package.sh configures one with Debian's hardening flags
# (dpkg-buildflags) and checks the result.

include(GNUInstallDirs)

# The maintainer, section, priority and description are those of
# debian/control, so that this package and the one debhelper builds say the
# same.
file(READ ${PROJECT_SOURCE_DIR}/debian/control control)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/debian/control)
foreach(field Maintainer Section Priority)
  if(NOT control MATCHES "\n${field}: ([^\n]+)")
    message(FATAL_ERROR "debian/control: no ${field} field")
  endif()
  set(ZVENOCAL_${field} "${CMAKE_MATCH_1}")
endforeach()
if(NOT control MATCHES "\nDescription: ([^\n]+)\n((( [^\n]*)(\n|$))+)")
  message(FATAL_ERROR "debian/control: no Description field")
endif()
set(ZVENOCAL_SUMMARY "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^ " "" ZVENOCAL_DESCRIPTION "${CMAKE_MATCH_2}")
string(REGEX REPLACE "\n " "\n" ZVENOCAL_DESCRIPTION "${ZVENOCAL_DESCRIPTION}")
string(STRIP "${ZVENOCAL_DESCRIPTION}" ZVENOCAL_DESCRIPTION)
set(ZVENOCAL_MAINTAINER "${ZVENOCAL_Maintainer}")

# The changelog and copyright file are made from CHANGELOG.md and LICENSE.
# The manual page and the changelog go out compressed, as Debian wants them;
# gzip -n keeps the name and time out of the header. A compressed file is
# written under a temporary name and then renamed, so an interrupted build
# never leaves half a file behind.
set(docs ${CMAKE_BINARY_DIR}/package-docs)
file(MAKE_DIRECTORY ${docs})
# When the program has the C++ run-time linked in (GCC's libstdc++ and libgcc,
# which clang links as well), the copyright file says so and where that
# run-time's copyright and licence stand, and the package names the Debian
# source package it came from in Static-Built-Using. Both are asked of the
# compiler and of dpkg: the libstdc++.a the linker takes, its package, and
# that package's documents' directory.
# The programs: the calculator, and the design tool when it is built.
set(programs zvenocal)
if(TARGET zvenocal-design)
  list(APPEND programs zvenocal-design)
endif()
set(linked_runtime "")
set(ZVENOCAL_STATIC_BUILT_USING "")
set(static_programs)
foreach(program IN LISTS programs)
  get_target_property(link_options ${program} LINK_OPTIONS)
  if("-static-libstdc++" IN_LIST link_options)
    list(APPEND static_programs ${program})
  endif()
endforeach()
if(static_programs)
  set(linked_runtime "-")
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++.a OUTPUT_VARIABLE libstdcxx
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(IS_ABSOLUTE "${libstdcxx}" AND EXISTS "${libstdcxx}")
    file(REAL_PATH "${libstdcxx}" libstdcxx)
    execute_process(COMMAND dpkg-query -S "${libstdcxx}" OUTPUT_VARIABLE owner RESULT_VARIABLE status
                    ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(status EQUAL 0 AND owner MATCHES "^([^:, ]+)(:[^:]+)?: ")
      set(owner ${CMAKE_MATCH_1})
      execute_process(COMMAND dpkg-query -W "-f=\${source:Package} (= \${source:Version})" ${owner}
                      OUTPUT_VARIABLE ZVENOCAL_STATIC_BUILT_USING ERROR_QUIET)
      if(EXISTS /usr/share/doc/${owner}/copyright)
        file(REAL_PATH /usr/share/doc/${owner} doc_dir)
        get_filename_component(linked_runtime ${doc_dir} NAME)
      endif()
    endif()
  endif()
  message(STATUS "C++ run-time linked in: ${libstdcxx} ${ZVENOCAL_STATIC_BUILT_USING}")
endif()
# For debian/rules, which gives it to dh_gencontrol.
file(WRITE ${docs}/static_built_using "${ZVENOCAL_STATIC_BUILT_USING}\n")
add_custom_command(
  OUTPUT ${docs}/changelog ${docs}/copyright ${docs}/source_date_epoch ${docs}/release_date
  COMMAND ${CMAKE_COMMAND} -DCHANGELOG_MD=${PROJECT_SOURCE_DIR}/CHANGELOG.md
          -DLICENSE_FILE=${PROJECT_SOURCE_DIR}/LICENSE -DPACKAGE=${PROJECT_NAME}
          -DVERSION=${PROJECT_VERSION} -DMAINTAINER=${ZVENOCAL_MAINTAINER}
          -DLINKED_RUNTIME=${linked_runtime} "-DLINKED_PROGRAMS=${static_programs}" -DOUT_DIR=${docs}
          -P ${PROJECT_SOURCE_DIR}/cmake/debian_docs.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/LICENSE
          ${PROJECT_SOURCE_DIR}/cmake/debian_docs.cmake
  COMMENT "Debian changelog and copyright"
  VERBATIM)
function(zvenocal_gzip from to)
  add_custom_command(
    OUTPUT ${to}
    COMMAND sh -c "gzip -9n < \"$1\" > \"$2.tmp\" && mv \"$2.tmp\" \"$2\"" sh ${from} ${to}
    DEPENDS ${from}
    VERBATIM)
endfunction()
# The manual pages: the program's, and the design tool's when it is built.
set(man_pages zvenocal)
if(TARGET zvenocal-design AND EXISTS ${PROJECT_SOURCE_DIR}/docs/zvenocal-design.1)
  list(APPEND man_pages zvenocal-design)
endif()
set(man_gz)
foreach(page IN LISTS man_pages)
  add_custom_command(
    OUTPUT ${docs}/${page}.1
    COMMAND ${CMAKE_COMMAND} -DPAGE=${PROJECT_SOURCE_DIR}/docs/${page}.1 -DVERSION=${PROJECT_VERSION}
            -DDATE_FILE=${docs}/release_date -DOUT=${docs}/${page}.1 -P ${PROJECT_SOURCE_DIR}/cmake/man_page.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/docs/${page}.1 ${docs}/release_date ${PROJECT_SOURCE_DIR}/cmake/man_page.cmake
    VERBATIM)
  zvenocal_gzip(${docs}/${page}.1 ${docs}/${page}.1.gz)
  list(APPEND man_gz ${docs}/${page}.1.gz)
endforeach()
zvenocal_gzip(${docs}/changelog ${docs}/changelog.gz)
add_custom_target(package_docs ALL DEPENDS ${man_gz} ${docs}/changelog.gz ${docs}/copyright
                                           ${docs}/source_date_epoch)

foreach(program IN LISTS programs)
  install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # A stripped install (`--strip`, and the package) also drops the compiler's
  # .comment and .note sections, which the program has no use for.
  install(
    CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                          \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\"
                  COMMAND_ERROR_IS_FATAL ANY)
endif()")
endforeach()
install(FILES ${man_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${docs}/copyright ${docs}/changelog.gz ${PROJECT_SOURCE_DIR}/README.md
              ${PROJECT_SOURCE_DIR}/docs/keys.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# debhelper installs the same file (dh_lintian); it is only wanted where the
# package has the Static-Built-Using field.
if(ZVENOCAL_STATIC_BUILT_USING)
  install(FILES ${PROJECT_SOURCE_DIR}/debian/zvenocal.lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
          RENAME zvenocal)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${ZVENOCAL_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${ZVENOCAL_SUMMARY})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${ZVENOCAL_MAINTAINER})
# The summary is the first line of the Description field, this the rest.
set(CPACK_PACKAGE_DESCRIPTION "${ZVENOCAL_DESCRIPTION}")
set(CPACK_DEBIAN_PACKAGE_SECTION ${ZVENOCAL_Section})
# cpack writes no Static-Built-Using field of its own: it follows the Section
# field's value on a line of its own.
if(ZVENOCAL_STATIC_BUILT_USING)
  string(APPEND CPACK_DEBIAN_PACKAGE_SECTION "\nStatic-Built-Using: ${ZVENOCAL_STATIC_BUILT_USING}")
endif()
set(CPACK_DEBIAN_PACKAGE_PRIORITY ${ZVENOCAL_Priority})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
# The files get the usual modes, and the package the same bytes, whatever the
# umask (cpack masks even CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS with it).
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/cpack_modes.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/cpack_modes.cmake)
# `--target package_source` packs the source directory as it is on disk;
# scripts/dist.sh makes the tarball of the committed files alone. Either way
# no build output goes in: the build and dist directories, debhelper's, git's.
string(REGEX REPLACE "([][+.*()^$?|\\])" "\\\\\\1" source_re "${PROJECT_SOURCE_DIR}")
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION})
set(CPACK_SOURCE_IGNORE_FILES "^${source_re}/\\.git(/|$)" "^${source_re}/build[^/]*/" "^${source_re}/dist/"
    "^${source_re}/obj-[^/]*/" "^${source_re}/debian/(zvenocal|\\.debhelper)/" "\\.swp$")
if(NOT PROJECT_BINARY_DIR MATCHES "^${source_re}/build[^/]*$")
  string(REGEX REPLACE "([][+.*()^$?|\\])" "\\\\\\1" binary_re "${PROJECT_BINARY_DIR}")
  list(APPEND CPACK_SOURCE_IGNORE_FILES "^${binary_re}/")
endif()
# cpack reads the expressions back as CMake code, which takes one backslash
# of each pair.
string(REPLACE "\\" "\\\\" CPACK_SOURCE_IGNORE_FILES "${CPACK_SOURCE_IGNORE_FILES}")
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cpack_project.cmake)
set(CPACK_ZVENOCAL_DOCS_DIR ${docs})
include(CPack)
