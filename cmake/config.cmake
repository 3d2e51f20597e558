# Generates quillmark/config.hpp from config/app.json and the build-time settings, and embeds
# the local pages and the access policy. Included from src/CMakeLists.txt.
set(app_json "${QUILLMARK_APP_JSON}")
foreach(key product_name version identifier description authors package_name publisher copyright)
  string(JSON value GET "${app_json}" ${key})
  string(TOUPPER "${key}" upper)
  set(QM_${upper} "${value}")
endforeach()
string(JSON QM_GLOBAL_SCRIPT_API GET "${app_json}" global_script_api)
if(QM_GLOBAL_SCRIPT_API)
  set(QM_GLOBAL_SCRIPT_API true)
else()
  set(QM_GLOBAL_SCRIPT_API false)
endif()
string(REGEX MATCH "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$" _ "${QM_VERSION}")
if(NOT CMAKE_MATCH_0)
  message(FATAL_ERROR "config/app.json: version '${QM_VERSION}' is not MAJOR.MINOR.PATCH")
endif()
set(QM_VERSION_MAJOR ${CMAKE_MATCH_1})
set(QM_VERSION_MINOR ${CMAKE_MATCH_2})
set(QM_VERSION_PATCH ${CMAKE_MATCH_3})

if(NOT QUILLMARK_SERVICE_ORIGIN MATCHES "^https://[^/?#]+$")
  message(FATAL_ERROR "QUILLMARK_SERVICE_ORIGIN must be https://host[:port], got '${QUILLMARK_SERVICE_ORIGIN}'")
endif()
set(QM_SERVICE_ORIGIN "${QUILLMARK_SERVICE_ORIGIN}")

configure_file("${PROJECT_SOURCE_DIR}/config/config.hpp.in" "${QUILLMARK_GENERATED}/quillmark/config.hpp" @ONLY)

# The access policy, with the service origin substituted, compiled in as text.
configure_file("${PROJECT_SOURCE_DIR}/config/access-policy.json" "${QUILLMARK_GENERATED}/access-policy.json" @ONLY)
embed_file("${QUILLMARK_GENERATED}/access-policy.json" "${QUILLMARK_GENERATED}/access_policy_data.cpp" quillmark_access_policy_json)
# The local pages folder holds one placeholder page.
string(JSON QM_LOCAL_PAGES_DIR GET "${app_json}" local_pages_dir)
get_filename_component(QM_LOCAL_PAGES "${PROJECT_SOURCE_DIR}/config/${QM_LOCAL_PAGES_DIR}" ABSOLUTE)
embed_file("${QM_LOCAL_PAGES}/index.html" "${QUILLMARK_GENERATED}/index_html_data.cpp" quillmark_index_html)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  "${PROJECT_SOURCE_DIR}/config/config.hpp.in" "${PROJECT_SOURCE_DIR}/config/access-policy.json"
  "${QM_LOCAL_PAGES}/index.html")

# The default window icon: the first image of icons/icon.ico, decoded to raw RGBA when the
# program is built, so its pixels always match the executable icon.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(QM_ICON_ICO "${PROJECT_SOURCE_DIR}/icons/icon.ico")
add_custom_command(
  OUTPUT "${QUILLMARK_GENERATED}/default_icon_data.cpp"
  COMMAND Python3::Interpreter "${PROJECT_SOURCE_DIR}/scripts/ico-first-image.py"
          "${QM_ICON_ICO}" "${QUILLMARK_GENERATED}/default_icon_data.cpp" quillmark_default_icon_rgba 32
  DEPENDS "${QM_ICON_ICO}" "${PROJECT_SOURCE_DIR}/scripts/ico-first-image.py"
  COMMENT "Decoding the default window icon from icons/icon.ico"
  VERBATIM)

set(QUILLMARK_GENERATED_SOURCES
  "${QUILLMARK_GENERATED}/access_policy_data.cpp"
  "${QUILLMARK_GENERATED}/index_html_data.cpp"
  "${QUILLMARK_GENERATED}/default_icon_data.cpp")

# Windows executable resources: version resource, icon group and manifest.
if(WIN32)
  enable_language(RC)
  set(QM_ICON_ICO_PATH "${QM_ICON_ICO}")
  set(QM_MANIFEST_PATH "${PROJECT_SOURCE_DIR}/src/quillmark.manifest")
  configure_file("${PROJECT_SOURCE_DIR}/src/quillmark.rc.in" "${QUILLMARK_GENERATED}/quillmark.rc" @ONLY)
  set(QUILLMARK_RESOURCE_SOURCES "${QUILLMARK_GENERATED}/quillmark.rc")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/src/quillmark.rc.in")
endif()
