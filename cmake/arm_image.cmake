# The phone's images: the applet's sources built for the 32-bit ARM phone
# (ARMv5TE) with clang and linked with ld.lld by cmake/arm_image.ld into one
# block, then checked against the image contract (docs/image-contract.md).
# They land beside the host images as Zefo_<family>.elf.

option(ZEFO_ARM "Build the ARM images for the phone" ON)
# Thumb at -Os is the smallest configuration that passes every test (see
# docs/performance.md); the service stubs and the teardown stay ARM code.
set(ZEFO_ARM_STATE "thumb" CACHE STRING "Instruction set of the applet's code: arm or thumb")
set(ZEFO_ARM_OPTIMIZE "-Os" CACHE STRING "Optimisation flag of the ARM images")
set_property(CACHE ZEFO_ARM_STATE PROPERTY STRINGS arm thumb)
# The images are always built with warnings as errors; only the mutation run
# (scripts/mutants) turns that off, so that a warning never counts as a kill.
option(ZEFO_ARM_WERROR "Treat warnings in the ARM images as errors" ON)

if(ZEFO_ARM)
  find_program(ZEFO_ARM_CXX NAMES clang++ REQUIRED)
  find_program(ZEFO_ARM_LD NAMES ld.lld REQUIRED)
  set(arm_werror)
  if(ZEFO_ARM_WERROR)
    set(arm_werror -Werror)
  endif()

  set(ZEFO_ARM_FLAGS --target=armv5te-none-eabi -m${ZEFO_ARM_STATE} -std=c++20
    ${ZEFO_ARM_OPTIMIZE} -fPIC -ffreestanding -fno-exceptions -fno-rtti -fvisibility=hidden
    -fno-threadsafe-statics -fno-stack-protector -fno-builtin -ffunction-sections
    -fdata-sections -fomit-frame-pointer -fno-unwind-tables -fno-asynchronous-unwind-tables
    -Wall -Wextra ${arm_werror} -I${PROJECT_SOURCE_DIR})
  set(launcher ${CMAKE_CXX_COMPILER_LAUNCHER})

  # zefo_arm_image(OUTPUT image OBJDIR dir SOURCES files... [DEFINES defs...]):
  # one image from the given sources and the service stubs, checked against
  # the image contract.
  function(zefo_arm_image)
    cmake_parse_arguments(A "" "OUTPUT;OBJDIR" "SOURCES;DEFINES" ${ARGN})
    set(objects)
    foreach(src ${A_SOURCES} firmware/arm_services.cpp)
      string(REPLACE "/" "_" stem ${src})
      set(obj ${A_OBJDIR}/${stem}.o)
      add_custom_command(OUTPUT ${obj}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${A_OBJDIR}
        COMMAND ${launcher} ${ZEFO_ARM_CXX} ${ZEFO_ARM_FLAGS} ${A_DEFINES}
          -MD -MF ${obj}.d -c ${PROJECT_SOURCE_DIR}/${src} -o ${obj}
        DEPENDS ${PROJECT_SOURCE_DIR}/${src}
        DEPFILE ${obj}.d
        COMMENT "ARM: ${src}"
        VERBATIM)
      list(APPEND objects ${obj})
    endforeach()
    get_filename_component(name ${A_OUTPUT} NAME)
    add_custom_command(OUTPUT ${A_OUTPUT}
      COMMAND ${ZEFO_ARM_LD} -shared --gc-sections -z now -z max-page-size=4 --entry=main
        -T ${PROJECT_SOURCE_DIR}/cmake/arm_image.ld -o ${A_OUTPUT}.tmp ${objects}
      COMMAND ${CMAKE_COMMAND} -DIMAGE=${A_OUTPUT}.tmp -P ${PROJECT_SOURCE_DIR}/cmake/check_arm_image.cmake
      COMMAND ${CMAKE_COMMAND} -E rename ${A_OUTPUT}.tmp ${A_OUTPUT}
      DEPENDS ${objects} ${PROJECT_SOURCE_DIR}/cmake/arm_image.ld
        ${PROJECT_SOURCE_DIR}/cmake/check_arm_image.cmake
      COMMENT "ARM image ${name}"
      VERBATIM)
  endfunction()

  foreach(family nsg el)
    string(TOUPPER ${family} FAMILY)
    set(image ${ZEFO_IMAGE_DIR}/Zefo_${family}.elf)
    zefo_arm_image(OUTPUT ${image} OBJDIR ${PROJECT_BINARY_DIR}/arm/${family}
      SOURCES ${ZEFO_APPLET_SOURCES} ${ZEFO_APPLET_ENTRY} DEFINES -DZEFO_FAMILY_${FAMILY}=1)
    add_custom_target(Zefo_${family}_arm ALL DEPENDS ${image})
    set_property(GLOBAL APPEND PROPERTY ZEFO_INSTALL_IMAGE_FILES ${image})
  endforeach()
endif()
