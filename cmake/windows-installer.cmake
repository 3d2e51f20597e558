# The Windows installer: packaging/windows/installer.nsi.in filled in from config/ and built
# with makensis from the executable, as part of the default build when makensis is there.
# Included from install.cmake with the identity already read into QM_* variables.
find_program(QUILLMARK_MAKENSIS makensis)
set(QM_ICON_ICO "${PROJECT_SOURCE_DIR}/icons/icon.ico")
set(QUILLMARK_INSTALLER "${PROJECT_BINARY_DIR}/packages/${QM_PACKAGE_NAME}-${QM_VERSION}-setup.exe")
set(QM_INSTALLER_PATH "${QUILLMARK_INSTALLER}")
if(TARGET quillmark)
  # The installer carries the executable without its debugging symbols.
  set(QUILLMARK_PACKAGED_EXE "${PROJECT_BINARY_DIR}/packaging/${QM_PACKAGE_NAME}.exe")
  set(QM_EXE_PATH "${QUILLMARK_PACKAGED_EXE}")
  configure_file("${PROJECT_SOURCE_DIR}/packaging/windows/installer.nsi.in"
                 "${PROJECT_BINARY_DIR}/packaging/installer.nsi" @ONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    "${PROJECT_SOURCE_DIR}/packaging/windows/installer.nsi.in")
  if(QUILLMARK_MAKENSIS)
    if(CMAKE_STRIP)
      set(_copy_exe "${CMAKE_STRIP}" --strip-debug -o "${QUILLMARK_PACKAGED_EXE}" "$<TARGET_FILE:quillmark>")
    else()
      set(_copy_exe "${CMAKE_COMMAND}" -E copy "$<TARGET_FILE:quillmark>" "${QUILLMARK_PACKAGED_EXE}")
    endif()
    add_custom_command(OUTPUT "${QUILLMARK_INSTALLER}" "${QUILLMARK_PACKAGED_EXE}"
      COMMAND ${_copy_exe}
      COMMAND "${CMAKE_COMMAND}" -E make_directory "${PROJECT_BINARY_DIR}/packages"
      COMMAND "${QUILLMARK_MAKENSIS}" -V2 -WX "${PROJECT_BINARY_DIR}/packaging/installer.nsi"
      DEPENDS quillmark "${PROJECT_BINARY_DIR}/packaging/installer.nsi" "${QM_ICON_ICO}"
      COMMENT "Building the installer ${QM_PACKAGE_NAME}-${QM_VERSION}-setup.exe"
      VERBATIM)
    add_custom_target(quillmark_installer ALL DEPENDS "${QUILLMARK_INSTALLER}")
  else()
    message(STATUS "makensis not found: the Windows installer is not built")
  endif()
endif()
