# zizovez_man_page(SOURCE.1.in): fills in the version and installs the page,
# compressed as Debian's tools expect (gzip -n: no name or time stamp inside).
function(zizovez_man_page source)
  get_filename_component(name ${source} NAME_WLE)
  set(page ${CMAKE_CURRENT_BINARY_DIR}/${name})
  configure_file(${source} ${page} @ONLY)
  add_custom_command(OUTPUT ${page}.gz
    COMMAND gzip -9nc ${page} > ${page}.gz
    DEPENDS ${page}
    COMMENT "Compressing ${name}")
  add_custom_target(man-${name} ALL DEPENDS ${page}.gz)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()
