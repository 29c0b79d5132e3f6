# cmake -P script: the installed manual page, with the version of the
# program and the date of its newest release written into the page's .TH
# line (title, section, date, source, manual).
#   -DPAGE=      the page, as kept in docs/
#   -DVERSION=   the program's version, project(VERSION)
#   -DDATE_FILE= the newest release's date, YYYY-MM-DD (made from CHANGELOG.md
#                by debian_docs.cmake)
#   -DOUT=       the page written
# Fails, writing nothing, when the page has no .TH line of that form.

foreach(var PAGE VERSION DATE_FILE OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "man_page.cmake: ${var} is not set")
  endif()
endforeach()
file(READ "${DATE_FILE}" date)
string(STRIP "${date}" date)
if(NOT date MATCHES "^[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]$")
  message(FATAL_ERROR "${DATE_FILE}: '${date}' is not a date YYYY-MM-DD")
endif()
file(READ "${PAGE}" page)
set(th_line "(^|\n)\\.TH +([^ \n]+) +([0-9][a-z]*) +(\"[^\"\n]*\"|[^ \n]+) +(\"[^\"\n]*\"|[^ \n]+)")
if(NOT page MATCHES "${th_line}")
  message(FATAL_ERROR "${PAGE}: no line '.TH TITLE SECTION DATE SOURCE ...'")
endif()
set(source "\"zvenocal ${VERSION}\"")
string(REGEX REPLACE "${th_line}" "\\1.TH \\2 \\3 ${date} ${source}" page "${page}")
file(WRITE "${OUT}.tmp" "${page}")
file(RENAME "${OUT}.tmp" "${OUT}")
