# The fuzz targets, shared by fuzz/ (the libFuzzer builds) and
# tests/hardening/ (the ordinary test run replays seeds and regressions
# through the same entry points).
#
# For each target NAME: fuzz/targets/NAME.cpp defines LLVMFuzzerTestOneInput;
# ZEFO_FUZZ_SOURCES_NAME and ZEFO_FUZZ_LIBS_NAME say what it is built with.
# The applet's two families define the same globals, so a target links one.
set(ZEFO_FUZZ_ROOT ${CMAKE_CURRENT_LIST_DIR})

set(ZEFO_FUZZ_TARGETS decoder index settings)
if(TARGET zefo_tool)
  list(APPEND ZEFO_FUZZ_TARGETS ical scenario)
  # Host and ARM images side by side: needs the ARM images.
  if(ZEFO_ARM)
    list(APPEND ZEFO_FUZZ_TARGETS differential firmware)
  endif()
endif()

set(_applet_support ${ZEFO_FUZZ_ROOT}/support/check.cpp ${ZEFO_FUZZ_ROOT}/support/harness.cpp)
set(ZEFO_FUZZ_SOURCES_decoder ${_applet_support})
set(ZEFO_FUZZ_LIBS_decoder applet_nsg zefo_test_support)
set(ZEFO_FUZZ_SOURCES_index ${_applet_support})
set(ZEFO_FUZZ_LIBS_index applet_el zefo_test_support)
set(ZEFO_FUZZ_SOURCES_settings ${_applet_support})
set(ZEFO_FUZZ_LIBS_settings applet_nsg zefo_test_support)
set(ZEFO_FUZZ_SOURCES_ical ${ZEFO_FUZZ_ROOT}/support/check.cpp)
set(ZEFO_FUZZ_LIBS_ical zefo_tool)
set(ZEFO_FUZZ_SOURCES_scenario ${ZEFO_FUZZ_ROOT}/support/check.cpp)
set(ZEFO_FUZZ_LIBS_scenario zefo_tool)
set(ZEFO_FUZZ_SOURCES_differential ${ZEFO_FUZZ_ROOT}/support/check.cpp)
set(ZEFO_FUZZ_LIBS_differential zefo_tool zefo_test_support)
set(ZEFO_FUZZ_SOURCES_firmware ${ZEFO_FUZZ_ROOT}/support/check.cpp)
set(ZEFO_FUZZ_LIBS_firmware zefo_arm zefo_test_support)

# The seed corpora, written by the project's own writers.
if(NOT TARGET zefo_fuzz_seeds)
  add_library(zefo_fuzz_seeds STATIC ${ZEFO_FUZZ_ROOT}/seeds/seeds.cpp)
  target_link_libraries(zefo_fuzz_seeds PUBLIC zefo_host zefo_test_support)
  target_include_directories(zefo_fuzz_seeds PUBLIC ${PROJECT_SOURCE_DIR})
endif()
