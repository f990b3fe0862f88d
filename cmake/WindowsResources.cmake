# zk_windows_resources(TARGET NAME DESCRIPTION MANIFEST): gives a Windows
# program its resources: the project's icon, the application manifest
# selector/windows/MANIFEST and the version information (from the project's
# version), through a resource script made from selector/windows/Program.rc.in.
function(zk_windows_resources target name description manifest)
  set(windows_dir "${PROJECT_SOURCE_DIR}/selector/windows")
  set(out_dir "${CMAKE_CURRENT_BINARY_DIR}/${target}-resources")
  set(ZK_VERSION_QUAD "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
  set(ZK_VERSION_COMMAS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
  set(ZK_RC_NAME "${name}")
  set(ZK_RC_FILE_NAME "${name}.exe")
  set(ZK_RC_DESCRIPTION "${description}")
  set(ZK_RC_ICON "${windows_dir}/ZKselector.ico")
  set(ZK_RC_MANIFEST "${out_dir}/${manifest}")
  configure_file("${windows_dir}/${manifest}" "${out_dir}/${manifest}" @ONLY)
  configure_file("${windows_dir}/Program.rc.in" "${out_dir}/${name}.rc" @ONLY)
  target_sources(${target} PRIVATE "${out_dir}/${name}.rc")
  set_property(SOURCE "${out_dir}/${name}.rc" APPEND PROPERTY OBJECT_DEPENDS
               "${out_dir}/${manifest}" "${windows_dir}/ZKselector.ico")
endfunction()
