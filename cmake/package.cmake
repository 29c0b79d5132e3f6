# What `cmake --install` puts in place, and the Debian package that
# `cmake --build B --target package` writes as B/zvenocal_VERSION_ARCH.deb.
#
# The package takes the compiler flags the build directory was configured
# with; scripts/package.sh configures one with Debian's hardening flags
# (dpkg-buildflags) and checks the result.

include(GNUInstallDirs)

set(ZVENOCAL_MAINTAINER "zvenocal authors <placeholder-address@zvenocal.invalid>")
set(ZVENOCAL_SUMMARY "T-network matching calculator for radio amateurs")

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
set(linked_runtime "")
set(ZVENOCAL_STATIC_BUILT_USING "")
get_target_property(link_options zvenocal LINK_OPTIONS)
if("-static-libstdc++" IN_LIST link_options)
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
add_custom_command(
  OUTPUT ${docs}/changelog ${docs}/copyright ${docs}/source_date_epoch ${docs}/release_date
  COMMAND ${CMAKE_COMMAND} -DCHANGELOG_MD=${PROJECT_SOURCE_DIR}/CHANGELOG.md
          -DLICENSE_FILE=${PROJECT_SOURCE_DIR}/LICENSE -DPACKAGE=${PROJECT_NAME}
          -DVERSION=${PROJECT_VERSION} -DMAINTAINER=${ZVENOCAL_MAINTAINER}
          -DLINKED_RUNTIME=${linked_runtime} -DOUT_DIR=${docs}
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

# The programs: the calculator, and the design tool when it is built.
set(programs zvenocal)
if(TARGET zvenocal-design)
  list(APPEND programs zvenocal-design)
endif()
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
set(CPACK_PACKAGE_DESCRIPTION
    "zvenocal designs a T-type matching network: two series inductors L1 and
L2 with a shunt capacitor C at their junction, between a source
resistance R1 and a load resistance R2. From R1, R2, the required loaded
Q and the frequency it gives L1, L2 and C; from a chosen C, R1, R2 and
the frequency it gives L1 and L2.
.
It is a faithful re-creation, for Linux terminals, of an old DOS
text-mode program: the same Russian screens, number texts, line editor
and keys, the same 80-bit arithmetic, run-time error reports and exit
statuses. With redirected input and output it can be scripted.")
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
# cpack writes no Static-Built-Using field of its own: it follows the Section
# field's value on a line of its own.
if(ZVENOCAL_STATIC_BUILT_USING)
  string(APPEND CPACK_DEBIAN_PACKAGE_SECTION "\nStatic-Built-Using: ${ZVENOCAL_STATIC_BUILT_USING}")
endif()
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
# The files get the usual modes, and the package the same bytes, whatever the
# umask (cpack masks even CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS with it).
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/cpack_modes.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/cpack_modes.cmake)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cpack_project.cmake)
set(CPACK_ZVENOCAL_DOCS_DIR ${docs})
include(CPack)
