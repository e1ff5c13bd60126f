# The applet: the same sources built once per firmware family into an image
# that links against nothing and exports only its entry point, plus a static
# library of the same objects (without the entry point) for unit tests.

set(ZEFO_APPLET_SOURCES
  core/messages.cpp
  core/process.cpp
  core/trace.cpp
  display/lines.cpp
  display/painter.cpp
  settings/config.cpp
  store/calendar.cpp
  store/chain.cpp
  store/load_app.cpp
)
# The entry point lives alone so that unit tests can link everything else.
set(ZEFO_APPLET_ENTRY core/main.cpp)

set(ZEFO_APPLET_FLAGS
  -ffreestanding -fno-exceptions -fno-rtti -fvisibility=hidden
  -fno-threadsafe-statics -fno-stack-protector -fno-builtin
  -fno-tree-loop-distribute-patterns)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  list(REMOVE_ITEM ZEFO_APPLET_FLAGS -fno-tree-loop-distribute-patterns)
endif()

foreach(family nsg el)
  string(TOUPPER ${family} FAMILY)
  add_library(applet_${family}_objects OBJECT ${ZEFO_APPLET_SOURCES})
  add_library(applet_${family}_entry OBJECT ${ZEFO_APPLET_ENTRY})
  foreach(target applet_${family}_objects applet_${family}_entry)
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_compile_definitions(${target} PUBLIC ZEFO_FAMILY_${FAMILY}=1)
    target_compile_options(${target} PRIVATE ${ZEFO_APPLET_FLAGS})
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  endforeach()

  add_library(Zefo_${family} SHARED
    $<TARGET_OBJECTS:applet_${family}_objects> $<TARGET_OBJECTS:applet_${family}_entry>)
  set_target_properties(Zefo_${family} PROPERTIES PREFIX "" LINKER_LANGUAGE CXX
    LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/images)
  target_link_options(Zefo_${family} PRIVATE -nostdlib -Wl,--gc-sections -Wl,-z,now)

  add_library(applet_${family} STATIC $<TARGET_OBJECTS:applet_${family}_objects>)
  target_include_directories(applet_${family} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_definitions(applet_${family} INTERFACE ZEFO_FAMILY_${FAMILY}=1)
endforeach()

set(ZEFO_IMAGE_DIR ${PROJECT_BINARY_DIR}/images)
# The images `cmake --install` puts beside the host library (cmake/install.cmake).
set(ZEFO_IMAGE_TARGETS Zefo_nsg Zefo_el)
