# cmake -P script: writes the Debian changelog and the machine-readable
# copyright file of the package, and the newest release's date as seconds
# since 1970 (source_date_epoch) for the package's time stamps.
#   -DCHANGELOG_MD=  CHANGELOG.md, whose entries the changelog carries
#   -DLICENSE_FILE=  LICENSE, the MIT text the copyright file quotes
#   -DPACKAGE= -DVERSION= -DMAINTAINER=
#   -DLINKED_RUNTIME= when the program has GCC's C++ run-time linked in, the
#                    Debian package whose copyright file covers it, or "-" when
#                    no package is known; empty when the run-time is shared
#   -DLINKED_PROGRAMS= the programs in /usr/bin that have it linked in (a
#                    CMake list; the package's name when not given)
#   -DOUT_DIR=       where "changelog", "copyright", "source_date_epoch" and
#                    "release_date" (the newest release's, YYYY-MM-DD) are written
# Fails, writing nothing, when the newest entry is not VERSION or a line is
# one Debian's tools would reject: a package never carries a changelog that
# disagrees with its version.

foreach(var CHANGELOG_MD LICENSE_FILE PACKAGE VERSION MAINTAINER OUT_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "debian_docs.cmake: ${var} is not set")
  endif()
endforeach()

# For 2026-12-24: "Thu, 24 Dec 2026 00:00:00 +0000" in OUT and the seconds
# since 1970 in OUT_EPOCH (days from the civil date, with March as the first
# month of the year so that the leap day comes last).
function(rfc2822_date iso out out_epoch)
  if(NOT iso MATCHES "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$")
    message(FATAL_ERROR "${CHANGELOG_MD}: '${iso}' is not a date YYYY-MM-DD")
  endif()
  math(EXPR y "${CMAKE_MATCH_1}")
  math(EXPR m "1${CMAKE_MATCH_2} - 100")
  math(EXPR d "1${CMAKE_MATCH_3} - 100")
  if(m LESS 1 OR m GREATER 12 OR d LESS 1 OR d GREATER 31)
    message(FATAL_ERROR "${CHANGELOG_MD}: '${iso}' is not a date")
  endif()
  math(EXPR i "${m} - 1")
  if(m LESS 3)
    math(EXPR y "${y} - 1")
    math(EXPR mp "${m} + 9")
  else()
    math(EXPR mp "${m} - 3")
  endif()
  math(EXPR day_number "${y} * 365 + ${y} / 4 - ${y} / 100 + ${y} / 400 + (153 * ${mp} + 2) / 5 + ${d} - 1 - 719468")
  # 1 January 1970 was a Thursday.
  math(EXPR w "(${day_number} + 4) % 7")
  set(days Sun Mon Tue Wed Thu Fri Sat)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(GET days ${w} day)
  list(GET months ${i} month)
  set(${out} "${day}, ${CMAKE_MATCH_3} ${month} ${CMAKE_MATCH_1} 00:00:00 +0000" PARENT_SCOPE)
  math(EXPR seconds "${day_number} * 86400")
  set(${out_epoch} ${seconds} PARENT_SCOPE)
endfunction()

# The text is cut at its line ends by hand: file(STRINGS) drops the empty
# lines that keep paragraphs apart, and a CMake list would split at a ";".
file(READ "${CHANGELOG_MD}" md)
if(NOT md MATCHES "\n$")
  string(APPEND md "\n")
endif()

set(changelog "")
set(entry "")
set(entry_version "")
set(entry_date "")
set(first_version "")
set(pending_blank FALSE)

macro(close_entry)
  if(entry_version)
    string(REGEX REPLACE "\n+$" "\n" entry "${entry}")
    if(NOT entry MATCHES "[^\n]")
      message(FATAL_ERROR "${CHANGELOG_MD}: version ${entry_version} has no entries")
    endif()
    string(APPEND changelog "${PACKAGE} (${entry_version}) unstable; urgency=medium\n\n${entry}\n"
           " -- ${MAINTAINER}  ${entry_date}\n\n")
  endif()
endmacro()

while(NOT md STREQUAL "")
  string(FIND "${md}" "\n" end)
  string(SUBSTRING "${md}" 0 ${end} line)
  math(EXPR end "${end} + 1")
  string(SUBSTRING "${md}" ${end} -1 md)
  string(REGEX REPLACE "[ \t\r]+$" "" line "${line}")
  if(line MATCHES "^## +([^ ]+) +\\(([^)]*)\\)$")
    # Taken before close_entry(), whose own matching replaces CMAKE_MATCH_n.
    set(heading_version "${CMAKE_MATCH_1}")
    set(heading_date "${CMAKE_MATCH_2}")
    close_entry()
    set(entry_version "${heading_version}")
    rfc2822_date("${heading_date}" entry_date entry_epoch)
    if(NOT first_version)
      set(first_version "${entry_version}")
      set(first_epoch ${entry_epoch})
      set(first_date "${heading_date}")
    endif()
    set(entry "")
    set(pending_blank FALSE)
  elseif(line MATCHES "^##")
    message(FATAL_ERROR "${CHANGELOG_MD}: heading '${line}' is not '## VERSION (YYYY-MM-DD)'")
  elseif(NOT entry_version)
    # The title and the words before the first release.
  elseif(line STREQUAL "")
    if(entry)
      set(pending_blank TRUE)
    endif()
  else()
    if(pending_blank)
      string(APPEND entry "\n")
      set(pending_blank FALSE)
    endif()
    if(line MATCHES "^[-*] +(.*)$")
      set(out "  * ${CMAKE_MATCH_1}")
    elseif(line MATCHES "^ +(.*)$")
      set(out "    ${CMAKE_MATCH_1}")
    else()
      set(out "  ${line}")
    endif()
    string(LENGTH "${out}" width)
    if(width GREATER 80)
      message(FATAL_ERROR "${CHANGELOG_MD}: a line of version ${entry_version} is longer than 80 "
                          "columns in the Debian changelog: '${line}'")
    endif()
    string(APPEND entry "${out}\n")
  endif()
endwhile()
close_entry()

if(NOT first_version STREQUAL VERSION)
  message(FATAL_ERROR "${CHANGELOG_MD}: the newest entry is '${first_version}', the project's "
                      "version is ${VERSION}; add an entry '## ${VERSION} (YYYY-MM-DD)'")
endif()
string(REGEX REPLACE "\n+$" "\n" changelog "${changelog}")

# The copyright file quotes the licence text after its copyright line.
file(READ "${LICENSE_FILE}" license)
if(NOT license MATCHES "Copyright \\(c\\) ([^\n]+)\n+(.*)$")
  message(FATAL_ERROR "${LICENSE_FILE}: no copyright line")
endif()
set(holder "${CMAKE_MATCH_1}")
string(REGEX REPLACE "\n+$" "" text "${CMAKE_MATCH_2}")
string(REGEX REPLACE "\n\n" "\n.\n" text "${text}")
string(REGEX REPLACE "\n" "\n " text "${text}")
string(CONCAT copyright "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
       "Upstream-Name: ${PACKAGE}\n")
if(LINKED_RUNTIME)
  if(NOT LINKED_PROGRAMS)
    set(LINKED_PROGRAMS ${PACKAGE})
  endif()
  list(TRANSFORM LINKED_PROGRAMS PREPEND /usr/bin/)
  list(LENGTH LINKED_PROGRAMS count)
  if(count EQUAL 1)
    set(have "${LINKED_PROGRAMS} has")
  else()
    list(POP_BACK LINKED_PROGRAMS last)
    list(JOIN LINKED_PROGRAMS ", " have)
    set(have "${have} and ${last} have")
  endif()
  string(APPEND copyright
         "Comment: ${have}\n GCC's C++ run-time (libstdc++, libgcc) linked in.\n"
         " That is under the GNU GPL version 3 with the GCC Runtime Library Exception\n"
         " 3.1, which lets the program carry it under its own licence, whichever\n"
         " compiler built it.")
  if(LINKED_RUNTIME STREQUAL "-")
    string(APPEND copyright " Its copyright and licence come with the compiler.\n")
  else()
    string(APPEND copyright " Its copyright and licence are in\n"
           " /usr/share/doc/${LINKED_RUNTIME}/copyright.\n")
  endif()
endif()
string(APPEND copyright "\nFiles: *\nCopyright: ${holder}\nLicense: Expat\n ${text}\n")

file(WRITE "${OUT_DIR}/changelog" "${changelog}")
# The time stamp of every file in the package: the newest release's date.
file(WRITE "${OUT_DIR}/source_date_epoch" "${first_epoch}\n")
file(WRITE "${OUT_DIR}/release_date" "${first_date}\n")
file(WRITE "${OUT_DIR}/copyright" "${copyright}")
