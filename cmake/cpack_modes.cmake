# Run by cpack twice for each package (CPACK_PRE_BUILD_SCRIPTS and
# CPACK_POST_BUILD_SCRIPTS), so that the package is the same whatever the
# umask of the build:
#
# - before packing, every directory of the staged tree gets 0755 and every
#   file 0644, or 0755 when anyone may run it (cmake --install makes the
#   directories with the umask's modes);
# - after packing, the members of the .deb's ar archive (debian-binary and
#   the two tar files, which cpack writes with the umask's modes and copies
#   into the archive's member headers) get 0644, and so does the .deb.

set(dir_mode OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(file_mode OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

if(NOT CPACK_PACKAGE_FILES)
  # Before packing: the staged tree.
  file(GLOB_RECURSE staged LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
  foreach(path IN LISTS staged)
    if(IS_SYMLINK "${path}")
      continue()
    elseif(IS_DIRECTORY "${path}")
      file(CHMOD "${path}" PERMISSIONS ${dir_mode})
    else()
      execute_process(COMMAND test -x "${path}" RESULT_VARIABLE not_executable)
      if(not_executable)
        file(CHMOD "${path}" PERMISSIONS ${file_mode})
      else()
        file(CHMOD "${path}" PERMISSIONS ${dir_mode})
      endif()
    endif()
  endforeach()
  return()
endif()

# After packing: an ar archive is "!<arch>\n" and then, for each member, a
# 60-byte header (name 16, time 12, owner 6, group 6, mode 8 in octal, size
# 10, "`\n") and the member's bytes, padded to an even length. The mode field
# is written over in place; nothing else changes.
set(member_mode "100644  ")
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  file(SIZE "${package}" total)
  file(READ "${package}" magic LIMIT 8)
  if(NOT magic STREQUAL "!<arch>\n")
    message(FATAL_ERROR "${package} is not an ar archive")
  endif()
  file(WRITE "${package}.mode" "${member_mode}")
  set(offset 8)
  while(offset LESS total)
    math(EXPR size_at "${offset} + 48")
    file(READ "${package}" size LIMIT 10 OFFSET ${size_at})
    string(STRIP "${size}" size)
    if(NOT size MATCHES "^[0-9]+$")
      message(FATAL_ERROR "${package}: no member size at byte ${size_at}")
    endif()
    math(EXPR mode_at "${offset} + 40")
    execute_process(COMMAND dd "of=${package}" bs=1 seek=${mode_at} conv=notrunc status=none
                    INPUT_FILE "${package}.mode" COMMAND_ERROR_IS_FATAL ANY)
    math(EXPR offset "${offset} + 60 + ${size} + ${size} % 2")
  endwhile()
  file(REMOVE "${package}.mode")
  file(CHMOD "${package}" PERMISSIONS ${file_mode})
endforeach()
