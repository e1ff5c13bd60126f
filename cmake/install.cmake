# `cmake --install` (add --strip for a binary without debug information): the
# zefo command in bin/, the host library and the images in lib/zefo/ (where
# zefo looks first, relative to its own path), the documents and the licence
# in share/doc/zefo/, the man page in share/man/man1/, the shell completions
# where bash-completion, zsh and fish look for them.
#
# Images: every target in ZEFO_IMAGE_TARGETS, and every file in the global
# property ZEFO_INSTALL_IMAGE_FILES (images made by custom commands append
# themselves with set_property(GLOBAL APPEND PROPERTY ZEFO_INSTALL_IMAGE_FILES
# <file>)).
install(TARGETS zefo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS zefo_host
  LIBRARY DESTINATION ${ZEFO_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${ZEFO_INSTALL_LIBDIR})
# The images as files, so that `--strip` leaves them whole: the loader reads
# their own symbol table (ELF_BEGIN, the applet's globals), which strip
# would remove.
foreach(image ${ZEFO_IMAGE_TARGETS})
  install(FILES $<TARGET_FILE:${image}> DESTINATION ${ZEFO_INSTALL_LIBDIR})
endforeach()
get_property(zefo_image_files GLOBAL PROPERTY ZEFO_INSTALL_IMAGE_FILES)
if(zefo_image_files)
  install(FILES ${zefo_image_files} DESTINATION ${ZEFO_INSTALL_LIBDIR})
endif()
file(GLOB zefo_docs ${PROJECT_SOURCE_DIR}/docs/*.md)
# docs/README.md would overwrite the project's README.md there.
list(FILTER zefo_docs EXCLUDE REGEX "/README\\.md$")
install(FILES README.md ${zefo_docs} DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES docs/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME documents.md)

# The licence, as Debian keeps it: share/doc/zefo/copyright.
set(ZEFO_LICENSE_FILE ${PROJECT_SOURCE_DIR}/LICENSE)
if(EXISTS ${ZEFO_LICENSE_FILE})
  install(FILES ${ZEFO_LICENSE_FILE} DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)
else()
  message(STATUS "zefo: there is no LICENSE file in the source tree; none is installed")
endif()

# Compressed, as Debian keeps man pages (man reads both).
install(FILES ${PROJECT_BINARY_DIR}/tools/zefo.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# bash-completion loads completions by command name from
# share/bash-completion/completions under /usr, /usr/local and XDG_DATA_HOME
# (~/.local/share). zsh: Debian's packages use vendor-completions; anything
# else installed locally goes to site-functions, both on zsh's default fpath.
install(FILES ${PROJECT_BINARY_DIR}/tools/zefo.bash
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME zefo)
# fish: its vendor folder, on fish's default search path.
install(FILES ${PROJECT_BINARY_DIR}/tools/zefo.fish
  DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
# Decided at install time: `cmake --install --prefix` may differ from the
# configured prefix. file(INSTALL) adds DESTDIR (cpack's staging folder) itself.
install(CODE "
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    set(zefo_zsh_dir share/zsh/vendor-completions)
  else()
    set(zefo_zsh_dir share/zsh/site-functions)
  endif()
  file(INSTALL \"${PROJECT_BINARY_DIR}/tools/_zefo\"
       DESTINATION \"\${CMAKE_INSTALL_PREFIX}/\${zefo_zsh_dir}\")
")

# The Debian package of the same files.
include(${CMAKE_CURRENT_LIST_DIR}/package.cmake)
