# End-to-end tests: the real client binary under Xvfb against the demo service (demo/).
# Registered only for builds against the demo service's origin; each test module is one ctest,
# run inside scripts/with-demo-env.sh (which returns at once when already inside it).
set(QUILLMARK_DEMO_ORIGIN "https://localhost:8443")
if(NOT QUILLMARK_SERVICE_ORIGIN STREQUAL QUILLMARK_DEMO_ORIGIN)
  message(STATUS "End-to-end tests not registered: they need "
                 "QUILLMARK_SERVICE_ORIGIN=${QUILLMARK_DEMO_ORIGIN} (presets 'ci' and 'demo')")
  return()
endif()

find_package(Python3 3.9 REQUIRED COMPONENTS Interpreter)

set(_e2e_env "PYTHONDONTWRITEBYTECODE=1")
if(TARGET quillmark)
  # The same client with a start address that is not an absolute URL: must fail to start.
  quillmark_executable(quillmark_bad_app_url "localhost/desktop/start")
  # The same client started on an address that is not the service's: the link rule judges
  # the first load too.
  quillmark_executable(quillmark_foreign_app_url "https://127.0.0.1:8443/Start?from=app_url")
  list(APPEND _e2e_env
    "QUILLMARK_BINARY=$<TARGET_FILE:quillmark>"
    "QUILLMARK_BAD_APP_URL_BINARY=$<TARGET_FILE:quillmark_bad_app_url>"
    "QUILLMARK_FOREIGN_APP_URL_BINARY=$<TARGET_FILE:quillmark_foreign_app_url>")
  if(TARGET toolkit_web_process)
    list(APPEND _e2e_env "QUILLMARK_WEB_PROCESS_MODULE=$<TARGET_FILE:toolkit_web_process>")
  endif()
else()
  # No backend, no client: the tests run and fail, saying so, rather than pass unseen.
  message(WARNING "End-to-end tests registered without a client binary: they will fail")
endif()

file(GLOB _e2e_modules CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/test_*.py")
foreach(_module_path IN LISTS _e2e_modules)
  get_filename_component(_module "${_module_path}" NAME_WE)
  add_test(NAME "e2e.${_module}"
    COMMAND bash "${PROJECT_SOURCE_DIR}/scripts/with-demo-env.sh"
            "${Python3_EXECUTABLE}" -m unittest -v "${_module}"
    WORKING_DIRECTORY "${CMAKE_CURRENT_LIST_DIR}")
  set_tests_properties("e2e.${_module}" PROPERTIES
    ENVIRONMENT "${_e2e_env}"
    LABELS e2e
    RUN_SERIAL TRUE
    TIMEOUT 900)
endforeach()
