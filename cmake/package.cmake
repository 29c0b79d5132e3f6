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
# When the program has GCC's C++ run-time linked in, the copyright file says
# so and where that run-time's copyright and licence stand.
set(linked_runtime "")
get_target_property(link_options zvenocal LINK_OPTIONS)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND "-static-libstdc++" IN_LIST link_options)
  string(REGEX MATCH "^[0-9]+" gcc_major "${CMAKE_CXX_COMPILER_VERSION}")
  set(linked_runtime "gcc-${gcc_major}-base")
endif()
add_custom_command(
  OUTPUT ${docs}/changelog ${docs}/copyright ${docs}/source_date_epoch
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
zvenocal_gzip(${PROJECT_SOURCE_DIR}/docs/zvenocal.1 ${docs}/zvenocal.1.gz)
zvenocal_gzip(${docs}/changelog ${docs}/changelog.gz)
add_custom_target(package_docs ALL DEPENDS ${docs}/zvenocal.1.gz ${docs}/changelog.gz ${docs}/copyright
                                           ${docs}/source_date_epoch)

install(TARGETS zvenocal RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped install (`--strip`, and the package) also drops the compiler's
# .comment and .note sections, which the program has no use for.
install(
  CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                          \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/zvenocal\"
                  COMMAND_ERROR_IS_FATAL ANY)
endif()")
install(FILES ${docs}/zvenocal.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${docs}/copyright ${docs}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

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
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
# Directories the package creates get the usual modes whatever the umask.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                                GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cpack_project.cmake)
set(CPACK_ZVENOCAL_DOCS_DIR ${docs})
include(CPack)
