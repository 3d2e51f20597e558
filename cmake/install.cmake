# Installation and packages. The name, identifier, version and maker come from config/app.json,
# the packaging-only facts (summary, licence, maintainer, categories) from config/package.json;
# the desktop entry, AppStream metainfo, Debian changelog and copyright and the manual page are
# generated from the templates in packaging/linux/.
#   cmake --install <build> [--prefix /usr]   binary, desktop entry, metainfo, hicolor icons
#   cpack -G DEB --config <build>/CPackConfig.cmake   the Debian package
# On Windows, the NSIS installer instead (windows-installer.cmake).
file(READ "${PROJECT_SOURCE_DIR}/config/package.json" _pkg_json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/config/package.json")
foreach(key product_name version identifier description authors package_name publisher copyright)
  string(JSON value GET "${QUILLMARK_APP_JSON}" ${key})
  string(TOUPPER "${key}" upper)
  set(QM_${upper} "${value}")
endforeach()
foreach(key summary long_description homepage screenshot_url project_license metadata_license
            maintainer deb_section release_date)
  string(JSON value GET "${_pkg_json}" ${key})
  string(TOUPPER "${key}" upper)
  set(QM_${upper} "${value}")
endforeach()

# Lists of the desktop entry end with a semicolon.
foreach(list categories keywords)
  string(JSON _count LENGTH "${_pkg_json}" ${list})
  string(TOUPPER "${list}" upper)
  set(QM_DESKTOP_${upper} "")
  math(EXPR _last "${_count} - 1")
  foreach(i RANGE ${_last})
    string(JSON _item GET "${_pkg_json}" ${list} ${i})
    string(APPEND QM_DESKTOP_${upper} "${_item};")
  endforeach()
endforeach()

if(WIN32)
  include("${CMAKE_CURRENT_LIST_DIR}/windows-installer.cmake")
  return()
endif()

include(GNUInstallDirs)
string(TOUPPER "${QM_PACKAGE_NAME}" QM_MAN_NAME)
string(SUBSTRING "${QM_SUMMARY}" 0 1 _first)
string(SUBSTRING "${QM_SUMMARY}" 1 -1 _rest)
string(TOLOWER "${_first}" _first)
set(QM_SUMMARY_LOWER "${_first}${_rest}")
string(REGEX MATCH "[0-9][0-9][0-9][0-9]" QM_COPYRIGHT_YEARS "${QM_COPYRIGHT}")
string(APPEND QM_COPYRIGHT_YEARS " ${QM_PUBLISHER}")

find_package(Python3 REQUIRED COMPONENTS Interpreter)
execute_process(
  COMMAND "${Python3_EXECUTABLE}" -c
    "import datetime, email.utils, sys; d = datetime.datetime.fromisoformat(sys.argv[1]); print(email.utils.format_datetime(d.replace(tzinfo=datetime.timezone.utc)))"
    "${QM_RELEASE_DATE}"
  OUTPUT_VARIABLE QM_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)

set(_pkg_out "${PROJECT_BINARY_DIR}/packaging")
set(QUILLMARK_DESKTOP_FILE "${_pkg_out}/${QM_IDENTIFIER}.desktop")
set(QUILLMARK_METAINFO_FILE "${_pkg_out}/${QM_IDENTIFIER}.metainfo.xml")
set(_templates "${PROJECT_SOURCE_DIR}/packaging/linux")
configure_file("${_templates}/app.desktop.in" "${QUILLMARK_DESKTOP_FILE}" @ONLY)
configure_file("${_templates}/app.metainfo.xml.in" "${QUILLMARK_METAINFO_FILE}" @ONLY)
configure_file("${_templates}/changelog.in" "${_pkg_out}/changelog" @ONLY)
configure_file("${_templates}/copyright.in" "${_pkg_out}/copyright" @ONLY)
configure_file("${_templates}/app.1.in" "${_pkg_out}/${QM_PACKAGE_NAME}.1" @ONLY)

# Debian wants the changelog and the manual page compressed with no name or time stamp inside.
set(_gzip_n "import gzip, sys; data = open(sys.argv[1], 'rb').read(); f = open(sys.argv[2], 'wb'); g = gzip.GzipFile(filename='', mode='wb', compresslevel=9, fileobj=f, mtime=0); g.write(data); g.close(); f.close()")
foreach(name changelog ${QM_PACKAGE_NAME}.1)
  add_custom_command(OUTPUT "${_pkg_out}/${name}.gz"
    COMMAND Python3::Interpreter -c "${_gzip_n}" "${_pkg_out}/${name}" "${_pkg_out}/${name}.gz"
    DEPENDS "${_pkg_out}/${name}" VERBATIM)
endforeach()
add_custom_target(quillmark_package_files ALL
  DEPENDS "${_pkg_out}/changelog.gz" "${_pkg_out}/${QM_PACKAGE_NAME}.1.gz")

if(TARGET quillmark)
  # Only the libraries the client calls end up in its dependencies.
  target_link_options(quillmark PRIVATE "LINKER:--as-needed")
  install(TARGETS quillmark RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
endif()
install(FILES "${QUILLMARK_DESKTOP_FILE}" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${QUILLMARK_METAINFO_FILE}" DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
install(FILES "${_pkg_out}/${QM_PACKAGE_NAME}.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES "${_pkg_out}/changelog.gz" "${_pkg_out}/copyright"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/${QM_PACKAGE_NAME}")

# The PNG entries of bundle_icons go to the hicolor theme under the identifier; a name
# WxH@Nx is an image of N*W x N*H pixels.
string(JSON _icon_count LENGTH "${QUILLMARK_APP_JSON}" bundle_icons)
math(EXPR _last "${_icon_count} - 1")
foreach(i RANGE ${_last})
  string(JSON _icon GET "${QUILLMARK_APP_JSON}" bundle_icons ${i})
  if(NOT _icon MATCHES "/([0-9]+)x([0-9]+)(@([0-9]+)x)?\\.png$")
    continue()
  endif()
  set(_scale 1)
  if(CMAKE_MATCH_4)
    set(_scale ${CMAKE_MATCH_4})
  endif()
  math(EXPR _w "${CMAKE_MATCH_1} * ${_scale}")
  math(EXPR _h "${CMAKE_MATCH_2} * ${_scale}")
  install(FILES "${PROJECT_SOURCE_DIR}/${_icon}"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_w}x${_h}/apps"
          RENAME "${QM_IDENTIFIER}.png")
endforeach()

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME "${QM_PACKAGE_NAME}")
set(CPACK_PACKAGE_VERSION "${QM_VERSION}")
set(CPACK_PACKAGE_VENDOR "${QM_PUBLISHER}")
set(CPACK_PACKAGE_CONTACT "${QM_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${QM_SUMMARY}")
# Debian wants the extended description in lines of at most 80 characters.
execute_process(
  COMMAND "${Python3_EXECUTABLE}" -c "import sys, textwrap; print(textwrap.fill(sys.argv[1], 72))"
    "${QM_LONG_DESCRIPTION}"
  OUTPUT_VARIABLE _wrapped OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set(CPACK_PACKAGE_DESCRIPTION "${_wrapped}")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_PACKAGE_DIRECTORY "${PROJECT_BINARY_DIR}/packages")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QM_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION "${QM_DEB_SECTION}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${QM_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Spell checking in the page's text fields needs a dictionary: American English, or any
# other language's hunspell dictionary the user prefers.
# Video and audio in pages play through GStreamer: the engine's own package brings the base and
# good plugins (WebM, Ogg, MP3, the MP4 container); H.264, AAC and other common codecs need
# the libav plugin, and the bad plugins add further formats. The engine only recommends
# those, which an installation with the engine already present does not pull in: this package
# recommends them itself. (Not Depends: the client links none of them.)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "hunspell-en-us | hunspell-dictionary, gstreamer1.0-libav, gstreamer1.0-plugins-good, gstreamer1.0-plugins-bad")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
