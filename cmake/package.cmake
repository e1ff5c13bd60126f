# The Debian package, from the built tree (no second build):
#
#   cpack --config build/CPackConfig.cmake -B build/package
#
# makes build/package/zefo_<version>_<arch>.deb: what `cmake --install --strip`
# puts under /usr, its dependencies computed from the binaries by
# dpkg-shlibdeps (the private host library in /usr/lib/zefo included), the
# man page, the completions, the licence as share/doc/zefo/copyright and a
# Debian changelog beside it. The zefo_package test builds it, checks it with
# lintian and runs the demo from it.
set(ZEFO_DEB_CHANGELOG ${PROJECT_BINARY_DIR}/packaging/changelog)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${ZEFO_DEB_CHANGELOG} @ONLY)
# Debian keeps changelogs as gzip -9n (no name, no time stamp: reproducible).
add_custom_command(OUTPUT ${ZEFO_DEB_CHANGELOG}.gz
  COMMAND gzip -9n -c ${ZEFO_DEB_CHANGELOG} > ${ZEFO_DEB_CHANGELOG}.gz
  DEPENDS ${ZEFO_DEB_CHANGELOG})
add_custom_target(zefo_changelog ALL DEPENDS ${ZEFO_DEB_CHANGELOG}.gz)
install(FILES ${ZEFO_DEB_CHANGELOG}.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME zefo)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zefo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Zefo developers <zefo@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "runs the Zefo idle-screen applet on a model of its phone")
set(CPACK_PACKAGE_DESCRIPTION
  "Zefo is a resident applet for a phone firmware that paints the owner's next\n"
  "appointments over the idle screen. The zefo command runs it on a model of the\n"
  "phone (its own host firmware, or the phone's ARM image on an emulated CPU),\n"
  "renders what it paints as PNG, GIF or terminal previews, drives it through\n"
  "virtual time with scenario scripts, and edits the phone's settings and\n"
  "organizer, also from a browser page.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/host)
# Only the tree as it was built: no install of anything else, no rebuild
# (the `package` target of the build tool depends on `all` anyway).
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};zefo;ALL;/")
include(CPack)
