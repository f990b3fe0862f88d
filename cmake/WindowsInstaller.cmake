# The Windows installer: ZKselector-<version>-setup.exe, made by makensis
# (Debian's nsis) from selector/windows/installer.nsi with this build's
# ZKselector.exe and sfs.exe. Target `installer`, part of the default build
# when makensis is found; `cmake --install` copies the setup program into the
# root of the install prefix (component `installer`). With the tests, target
# `installer_previous` makes the same script under an older version, which
# the upgrade test installs first.

find_program(ZK_MAKENSIS makensis DOC "The NSIS compiler, which makes the Windows installer")

# zk_nsis_installer(TARGET VERSION OUT_DIR): a target that makes
# OUT_DIR/ZKselector-VERSION-setup.exe (VERSION: up to four numbers).
function(zk_nsis_installer target version out_dir)
  set(windows_dir "${PROJECT_SOURCE_DIR}/selector/windows")
  set(setup "${out_dir}/ZKselector-${version}-setup.exe")
  string(REGEX MATCHALL "[0-9]+" numbers "${version}")
  list(APPEND numbers 0 0 0)
  list(SUBLIST numbers 0 4 numbers)
  list(JOIN numbers "." version_quad)
  add_custom_command(
    OUTPUT "${setup}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${out_dir}"
    COMMAND "${ZK_MAKENSIS}" -V2 "-DZK_VERSION=${version}" "-DZK_VERSION_QUAD=${version_quad}"
            "-DZK_SELECTOR_EXE=$<TARGET_FILE:ZKselector>" "-DZK_SFS_EXE=$<TARGET_FILE:sfs>"
            "-DZK_ICON=${windows_dir}/ZKselector.ico" "-DZK_OUTDIR=${out_dir}" "${windows_dir}/installer.nsi"
    DEPENDS ZKselector sfs "${windows_dir}/installer.nsi" "${windows_dir}/installer-functions.nsh"
            "${windows_dir}/installer-strings.nsh" "${windows_dir}/ZKselector.ico"
    COMMENT "Making ZKselector-${version}-setup.exe with makensis"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS "${setup}")
  set_target_properties(${target} PROPERTIES ZK_SETUP_FILE "${setup}")
endfunction()

if(ZK_MAKENSIS)
  zk_nsis_installer(installer "${PROJECT_VERSION}" "${CMAKE_BINARY_DIR}")
  get_target_property(ZK_INSTALLER_FILE installer ZK_SETUP_FILE)
  install(FILES "${ZK_INSTALLER_FILE}" DESTINATION . COMPONENT installer)
  if(ZK_BUILD_TESTS)
    zk_nsis_installer(installer_previous 0.0.1 "${CMAKE_BINARY_DIR}/test-installers")
    get_target_property(ZK_PREVIOUS_INSTALLER_FILE installer_previous ZK_SETUP_FILE)
  endif()
else()
  message(STATUS "makensis not found: no Windows installer (Debian package nsis)")
endif()
