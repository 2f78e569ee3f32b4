# What `cmake --install` and `cpack -G DEB` ship beside the programs: the
# manual pages, the bash completion, the README and the licence notice; then
# the Debian package's own fields.
include(GNUInstallDirs)

# The pages are kept in docs/man (scripts/make-man.sh writes them from the
# programs' help; a test checks they are current) and shipped compressed.
set(kelvandor_man_pages kelvandor-cli)
if(KELVANDOR_UI)
  list(APPEND kelvandor_man_pages kelvandor)
endif()
set(kelvandor_man_gz)
foreach(page IN LISTS kelvandor_man_pages)
  set(gz ${PROJECT_BINARY_DIR}/man/${page}.1.gz)
  add_custom_command(OUTPUT ${gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND sh -c "gzip -9n -c \"$1\" > \"$2\"" sh ${PROJECT_SOURCE_DIR}/docs/man/${page}.1 ${gz}
    DEPENDS ${PROJECT_SOURCE_DIR}/docs/man/${page}.1
    VERBATIM)
  list(APPEND kelvandor_man_gz ${gz})
endforeach()
add_custom_target(kelvandor_man_pages ALL DEPENDS ${kelvandor_man_gz})
install(FILES ${kelvandor_man_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(FILES ${PROJECT_SOURCE_DIR}/data/kelvandor-cli.bash
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME kelvandor-cli)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/data/copyright
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kelvandor)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelvandor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Kelvandor maintainers <maintainers@users.noreply.c-seed-95c66a68.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "viewer for a game's DAT archives, sprites and portal tables")
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Kelvandor opens the game's .dat archives in a window with a Japanese"
  "interface: it lists their members with name, offset and size, saves one or"
  "all of them, previews .ypf sprites (frames, alpha, animations) and the"
  "portal table, and shows any member in hexadecimal. Its companion"
  "kelvandor-cli lists and extracts archives, prints sprites' records and"
  "portal tables, and exports sprites as PNG and animated WebP or GIF, from scripts.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Libraries from the binaries; what the windows load at run time by name
# (the CJK fonts, Qt's own translations) listed by hand.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(KELVANDOR_UI)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-noto-cjk, qt6-translations-l10n")
endif()
include(CPack)
