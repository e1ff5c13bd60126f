# `cmake --install`: the zefo command in bin/, the host library and the images
# in lib/zefo/ (where zefo looks first, relative to its own path), the
# documents in share/doc/zefo/.
#
# Images: every target in ZEFO_IMAGE_TARGETS, and every file in the global
# property ZEFO_INSTALL_IMAGE_FILES (images made by custom commands append
# themselves with set_property(GLOBAL APPEND PROPERTY ZEFO_INSTALL_IMAGE_FILES
# <file>)).
install(TARGETS zefo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS zefo_host ${ZEFO_IMAGE_TARGETS}
  LIBRARY DESTINATION ${ZEFO_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${ZEFO_INSTALL_LIBDIR})
get_property(zefo_image_files GLOBAL PROPERTY ZEFO_INSTALL_IMAGE_FILES)
if(zefo_image_files)
  install(FILES ${zefo_image_files} DESTINATION ${ZEFO_INSTALL_LIBDIR})
endif()
file(GLOB zefo_docs ${PROJECT_SOURCE_DIR}/docs/*.md)
install(FILES README.md ${zefo_docs} DESTINATION ${CMAKE_INSTALL_DOCDIR})
