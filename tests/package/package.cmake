# Package tests. On Linux: the Debian package that CPack builds from this build tree is read
# back and checked (contents, control fields, validators, lintian); then it is installed into a
# scratch system (a private mount namespace as root, else a scratch dpkg root) and the installed
# client is started against the demo service. Cross-built for Windows: the installer under Wine.
# (Not in the sanitizer build, which builds only the portable code's tests.)
if(NOT TARGET quillmark OR QUILLMARK_SANITIZE)
  return()
endif()
find_package(Python3 3.9 REQUIRED COMPONENTS Interpreter)

# Cross-built for Windows: the installer, run under Wine on this machine in the Wine tests'
# prefix, the installed client started on the stand-in web view runtime (tests/win32).
if(WIN32)
  if(TARGET quillmark_installer AND TARGET webview_standin AND CMAKE_HOST_UNIX)
    add_test(NAME package.installer.wine
      COMMAND "${Python3_EXECUTABLE}" -m unittest -v test_windows_installer
      WORKING_DIRECTORY "${CMAKE_CURRENT_LIST_DIR}")
    set_tests_properties(package.installer.wine PROPERTIES
      ENVIRONMENT "PYTHONDONTWRITEBYTECODE=1;QUILLMARK_SOURCE_DIR=${PROJECT_SOURCE_DIR};QUILLMARK_INSTALLER=${QUILLMARK_INSTALLER};QUILLMARK_PACKAGED_BINARY=${QUILLMARK_PACKAGED_EXE};QUILLMARK_WIN_BINARY=$<TARGET_FILE:quillmark>;QUILLMARK_STANDIN_DLL=$<TARGET_FILE:webview_standin>;QUILLMARK_SERVICE_ORIGIN=${QUILLMARK_SERVICE_ORIGIN};QUILLMARK_WINEPREFIX=${CMAKE_BINARY_DIR}/wine-prefix"
      LABELS "package;wine" RUN_SERIAL TRUE TIMEOUT 1200)
  endif()
  return()
endif()

set(_pkg_env
  "PYTHONDONTWRITEBYTECODE=1"
  "QUILLMARK_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
  "QUILLMARK_PACKAGE_DIR=${PROJECT_BINARY_DIR}/packages")

add_test(NAME package.deb.build
  COMMAND "${CMAKE_CPACK_COMMAND}" -G DEB --config "${PROJECT_BINARY_DIR}/CPackConfig.cmake"
  WORKING_DIRECTORY "${PROJECT_BINARY_DIR}")
set_tests_properties(package.deb.build PROPERTIES FIXTURES_SETUP deb LABELS package TIMEOUT 600)

add_test(NAME package.deb.contents
  COMMAND "${Python3_EXECUTABLE}" -m unittest -v test_deb
  WORKING_DIRECTORY "${CMAKE_CURRENT_LIST_DIR}")
set_tests_properties(package.deb.contents PROPERTIES
  ENVIRONMENT "${_pkg_env}" FIXTURES_REQUIRED deb LABELS package TIMEOUT 900)

# The installed client against the demo service: only for builds against its origin.
if(QUILLMARK_SERVICE_ORIGIN STREQUAL "https://localhost:8443")
  add_test(NAME package.deb.installed
    COMMAND bash "${PROJECT_SOURCE_DIR}/scripts/with-demo-env.sh"
            bash "${CMAKE_CURRENT_LIST_DIR}/install-deb.sh" "${PROJECT_BINARY_DIR}/packages"
            "${Python3_EXECUTABLE}" -m unittest -v test_installed
    WORKING_DIRECTORY "${CMAKE_CURRENT_LIST_DIR}")
  set_tests_properties(package.deb.installed PROPERTIES
    ENVIRONMENT "${_pkg_env}" FIXTURES_REQUIRED deb LABELS "package;e2e" RUN_SERIAL TRUE
    TIMEOUT 900)
endif()
