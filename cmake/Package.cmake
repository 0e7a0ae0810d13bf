# The Debian package (scripts/package): CPack's DEB generator over the same
# install rules as `cmake --install`, installed under /usr, with what Debian
# asks for beyond a plain install:
#   - the manual page compressed (gzip -9n), in place of the plain one;
#   - usr/share/doc/talvessa/copyright (machine-readable, DEP-5);
#   - usr/share/doc/talvessa/changelog.gz, made from the metainfo's releases;
#   - usr/share/lintian/overrides/talvessa.
# These are the install component "debian", which a plain install leaves out
# (EXCLUDE_FROM_ALL); the package takes every component but "man", the plain
# manual page. So `cmake --install` installs what it always did.
#
# The package's summary, description, developer and changelog are read from
# the AppStream metadata (desktop/), its components' licences from the About
# dialog's table (src/ui/AboutDialog.cpp): each text is written once.

set(TALVESSA_METAINFO ${PROJECT_BINARY_DIR}/desktop/${TALVESSA_APP_ID}.metainfo.xml)
set(TALVESSA_ABOUT_SOURCE ${PROJECT_SOURCE_DIR}/src/ui/AboutDialog.cpp)
set(TALVESSA_DEBIAN_DIR ${PROJECT_BINARY_DIR}/debian)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TALVESSA_ABOUT_SOURCE})

# Talvessa's own licence: none has been chosen yet (there is no LICENSE file
# and the About dialog names only the libraries' licences). Once one is, set
# its Debian short name here and its text, or where Debian keeps it, in
# cmake/debian/copyright.in.
set(TALVESSA_LICENSE "no-licence-chosen")

file(READ ${TALVESSA_METAINFO} _metainfo)
# A list cannot hold a semicolon; this stands in for one until the end.
set(_semicolon "@TALVESSA_SEMICOLON@")
string(REPLACE ";" "${_semicolon}" _metainfo "${_metainfo}")

# The text of an XML fragment: tags dropped, white space folded, entities read.
function(_talvessa_xml_text fragment out)
    string(REGEX REPLACE "<[^>]*>" "" text "${fragment}")
    string(REGEX REPLACE "[ \t\r\n]+" " " text "${text}")
    string(STRIP "${text}" text)
    string(REPLACE "&lt;" "<" text "${text}")
    string(REPLACE "&gt;" ">" text "${text}")
    string(REPLACE "&quot;" "\"" text "${text}")
    string(REPLACE "&apos;" "'" text "${text}")
    string(REPLACE "&amp;" "&" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The first <tag>...</tag> in text, without the tags.
function(_talvessa_xml_element text tag out)
    string(FIND "${text}" "<${tag}>" begin)
    string(FIND "${text}" "</${tag}>" end)
    if(begin EQUAL -1 OR end LESS begin)
        message(FATAL_ERROR "${TALVESSA_METAINFO} has no <${tag}>")
    endif()
    string(LENGTH "<${tag}>" skip)
    math(EXPR begin "${begin} + ${skip}")
    math(EXPR length "${end} - ${begin}")
    string(SUBSTRING "${text}" ${begin} ${length} element)
    set(${out} "${element}" PARENT_SCOPE)
endfunction()

# The paragraphs and list items of an AppStream description, in order, as a
# list whose entries start with "p " or "li ".
function(_talvessa_description_blocks description out)
    string(REGEX REPLACE "</?(em|code)>" "" description "${description}")
    string(REGEX MATCHALL "<(p|li)>[^<]*</(p|li)>" elements "${description}")
    set(blocks)
    foreach(element IN LISTS elements)
        string(REGEX MATCH "^<(p|li)>" kind "${element}")
        set(kind "${CMAKE_MATCH_1}")
        _talvessa_xml_text("${element}" text)
        list(APPEND blocks "${kind} ${text}")
    endforeach()
    set(${out} "${blocks}" PARENT_SCOPE)
endfunction()

# text folded into lines of at most width columns; the first line starts
# with first, the others with rest.
function(_talvessa_wrap text width first rest out)
    string(REGEX MATCHALL "[^ ]+" words "${text}")
    set(result "")
    set(line "${first}")
    set(empty TRUE)
    foreach(word IN LISTS words)
        string(LENGTH "${line} ${word}" length)
        if(empty)
            string(APPEND line "${word}")
            set(empty FALSE)
        elseif(length GREATER width)
            string(APPEND result "${line}\n")
            set(line "${rest}${word}")
        else()
            string(APPEND line " ${word}")
        endif()
    endforeach()
    set(${out} "${result}${line}" PARENT_SCOPE)
endfunction()

_talvessa_xml_element("${_metainfo}" summary _summary)
_talvessa_xml_text("${_summary}" TALVESSA_SUMMARY)
string(REPLACE "${_semicolon}" ";" TALVESSA_SUMMARY "${TALVESSA_SUMMARY}")
_talvessa_xml_element("${_metainfo}" developer_name _developer)
_talvessa_xml_text("${_developer}" TALVESSA_DEVELOPER)
string(REPLACE "${_semicolon}" ";" TALVESSA_DEVELOPER "${TALVESSA_DEVELOPER}")
# The developers publish no address yet: this one is a stand-in, and no mail
# reaches anyone through it.
set(TALVESSA_MAINTAINER_EMAIL "talvessa@users.noreply.github.com" CACHE STRING
    "The e-mail address of the package's maintainer, the metadata's developer")
set(TALVESSA_MAINTAINER "${TALVESSA_DEVELOPER} <${TALVESSA_MAINTAINER_EMAIL}>")

# The extended description: paragraphs folded, separated by an empty line
# (CPack writes it as " ."); list items as verbatim lines (" - ").
_talvessa_xml_element("${_metainfo}" description _description)
_talvessa_description_blocks("${_description}" _blocks)
set(_long "")
foreach(block IN LISTS _blocks)
    string(REGEX MATCH "^(p|li) (.*)$" _ "${block}")
    if(CMAKE_MATCH_1 STREQUAL "p")
        if(NOT _long STREQUAL "")
            string(APPEND _long "\n")
        endif()
        _talvessa_wrap("${CMAKE_MATCH_2}" 72 "" "" _lines)
    else()
        _talvessa_wrap("${CMAKE_MATCH_2}" 72 " - " "   " _lines)
    endif()
    string(APPEND _long "${_lines}\n")
endforeach()

# The Debian changelog: one entry per <release>, newest first as AppStream
# has them, each paragraph or item of its description a "*" line.
function(_talvessa_changelog_date date out)
    if(NOT date MATCHES "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$")
        message(FATAL_ERROR "${TALVESSA_METAINFO}: a release's date is not YYYY-MM-DD: ${date}")
    endif()
    set(year ${CMAKE_MATCH_1})
    math(EXPR month "1${CMAKE_MATCH_2} - 100")
    math(EXPR day "1${CMAKE_MATCH_3} - 100")
    # Days since 1970-01-01 (a Thursday), after Howard Hinnant's days_from_civil.
    if(month LESS_EQUAL 2)
        math(EXPR year "${year} - 1")
        math(EXPR shifted "${month} + 9")
    else()
        math(EXPR shifted "${month} - 3")
    endif()
    math(EXPR era "${year} / 400")
    math(EXPR yoe "${year} - ${era} * 400")
    math(EXPR doy "(153 * ${shifted} + 2) / 5 + ${day} - 1")
    math(EXPR doe "${yoe} * 365 + ${yoe} / 4 - ${yoe} / 100 + ${doy}")
    math(EXPR days "${era} * 146097 + ${doe} - 719468")
    math(EXPR weekday "(${days} + 4) % 7")
    set(weekdays Sun Mon Tue Wed Thu Fri Sat)
    list(GET weekdays ${weekday} weekday)
    math(EXPR month_index "${month} - 1")
    set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
    list(GET months ${month_index} month_name)
    set(${out} "${weekday}, ${CMAKE_MATCH_3} ${month_name} ${CMAKE_MATCH_1} 00:00:00 +0000" PARENT_SCOPE)
endfunction()

set(_changelog "")
set(_rest "${_metainfo}")
while(TRUE)
    string(FIND "${_rest}" "<release " _begin)
    if(_begin EQUAL -1)
        break()
    endif()
    string(SUBSTRING "${_rest}" ${_begin} -1 _rest)
    string(FIND "${_rest}" ">" _head_end)
    string(SUBSTRING "${_rest}" 0 ${_head_end} _head)
    if(_head MATCHES "/$")
        set(_body "")
    else()
        string(FIND "${_rest}" "</release>" _head_end)
        string(SUBSTRING "${_rest}" 0 ${_head_end} _body)
    endif()
    string(SUBSTRING "${_rest}" ${_head_end} -1 _rest)
    if(NOT _head MATCHES "version=\"([^\"]+)\"")
        message(FATAL_ERROR "${TALVESSA_METAINFO}: a release has no version")
    endif()
    set(_version ${CMAKE_MATCH_1})
    if(NOT _head MATCHES "date=\"([^\"]+)\"")
        message(FATAL_ERROR "${TALVESSA_METAINFO}: release ${_version} has no date")
    endif()
    _talvessa_changelog_date(${CMAKE_MATCH_1} _date)
    _talvessa_description_blocks("${_body}" _blocks)
    if(NOT _blocks)
        set(_blocks "p Release ${_version}.")
    endif()
    string(APPEND _changelog "talvessa (${_version}) unstable; urgency=medium\n\n")
    foreach(block IN LISTS _blocks)
        string(REGEX REPLACE "^(p|li) " "" block "${block}")
        _talvessa_wrap("${block}" 80 "  * " "    " _lines)
        string(APPEND _changelog "${_lines}\n")
    endforeach()
    string(APPEND _changelog "\n -- ${TALVESSA_MAINTAINER}  ${_date}\n\n")
endwhile()
if(_changelog STREQUAL "")
    message(FATAL_ERROR "${TALVESSA_METAINFO} has no <release>")
endif()
string(STRIP "${_changelog}" _changelog)
string(REPLACE "${_semicolon}" ";" _changelog "${_changelog}")
# Written only when it changed, so that an unchanged changelog is not compressed again.
set(_changelog_file ${TALVESSA_DEBIAN_DIR}/changelog)
set(_written "")
if(EXISTS ${_changelog_file})
    file(READ ${_changelog_file} _written)
endif()
if(NOT "${_written}" STREQUAL "${_changelog}\n")
    file(WRITE ${_changelog_file} "${_changelog}\n")
endif()

# The copyright file names the libraries the executable links, as the About
# dialog lists them.
file(READ ${TALVESSA_ABOUT_SOURCE} _about)
string(REGEX MATCH "components\\[\\] = {[^;]*};" _about "${_about}")
string(REGEX MATCHALL "{\"[^\"]+\", \"[^\"]+\"}" _components "${_about}")
if(NOT _components)
    message(FATAL_ERROR "No components table found in ${TALVESSA_ABOUT_SOURCE}")
endif()
set(_list "")
foreach(component IN LISTS _components)
    string(REGEX MATCH "{\"([^\"]+)\", \"([^\"]+)\"}" _ "${component}")
    list(APPEND _list "${CMAKE_MATCH_1} (${CMAKE_MATCH_2})")
endforeach()
list(JOIN _list ", " _list)
_talvessa_wrap("The executable links these libraries, each installed from its own Debian package with its own copyright file: ${_list}." 79 "Comment: " " " TALVESSA_COMPONENTS_COMMENT)
string(REGEX MATCH "^[0-9]+" TALVESSA_COPYRIGHT_YEAR "${TALVESSA_RELEASE_DATE}")
configure_file(cmake/debian/copyright.in ${TALVESSA_DEBIAN_DIR}/copyright @ONLY)

# Compressed as Debian requires: best compression, no name or time stamp.
find_program(TALVESSA_GZIP gzip REQUIRED)
set(_debian_files ${TALVESSA_DEBIAN_DIR}/talvessa.1.gz ${TALVESSA_DEBIAN_DIR}/changelog.gz)
add_custom_command(OUTPUT ${_debian_files}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TALVESSA_DEBIAN_DIR}/gzip
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/docs/man/talvessa.1
            ${TALVESSA_DEBIAN_DIR}/changelog ${TALVESSA_DEBIAN_DIR}/gzip
    COMMAND ${TALVESSA_GZIP} -9nf ${TALVESSA_DEBIAN_DIR}/gzip/talvessa.1 ${TALVESSA_DEBIAN_DIR}/gzip/changelog
    COMMAND ${CMAKE_COMMAND} -E rename ${TALVESSA_DEBIAN_DIR}/gzip/talvessa.1.gz ${TALVESSA_DEBIAN_DIR}/talvessa.1.gz
    COMMAND ${CMAKE_COMMAND} -E rename ${TALVESSA_DEBIAN_DIR}/gzip/changelog.gz ${TALVESSA_DEBIAN_DIR}/changelog.gz
    DEPENDS ${PROJECT_SOURCE_DIR}/docs/man/talvessa.1 ${TALVESSA_DEBIAN_DIR}/changelog
    VERBATIM)
add_custom_target(talvessa_debian_files ALL DEPENDS ${_debian_files})
# Building talvessa builds everything an install needs, so scripts/package
# builds that target alone and not the tests.
add_dependencies(talvessa talvessa_icons talvessa_debian_files)

install(FILES ${TALVESSA_DEBIAN_DIR}/talvessa.1.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES ${TALVESSA_DEBIAN_DIR}/copyright ${TALVESSA_DEBIAN_DIR}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/talvessa COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES cmake/debian/lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME talvessa
    COMPONENT debian EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME talvessa)
set(CPACK_PACKAGE_VENDOR "${TALVESSA_DEVELOPER}")
set(CPACK_PACKAGE_CONTACT "${TALVESSA_MAINTAINER}")
set(CPACK_PACKAGE_HOMEPAGE_URL "${TALVESSA_HOMEPAGE}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${TALVESSA_SUMMARY}")
string(REPLACE "${_semicolon}" ";" CPACK_DEBIAN_PACKAGE_DESCRIPTION "${_long}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# One package of every component but the plain manual page.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL Unspecified debian)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION database)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the executable links come from dpkg-shlibdeps. Qt loads the
# SVG icon engine, which draws the window's icons, as a plugin: no link shows it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6")
# What it runs or loads when there: the demo's MariaDB server (mariadbd,
# mariadb-install-db) and a client to look at its rows; a Secret Service for
# the password, reached through libsecret, which QtKeychain loads at run time;
# Qt's native Wayland platform.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "mariadb-server, mariadb-client, gnome-keyring | org.freedesktop.secrets, libsecret-1-0, qt6-wayland")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
