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

if(ZEFO_ARM)
  find_program(ZEFO_ARM_CXX NAMES clang++ REQUIRED)
  find_program(ZEFO_ARM_LD NAMES ld.lld REQUIRED)

  set(ZEFO_ARM_FLAGS --target=armv5te-none-eabi -m${ZEFO_ARM_STATE} -std=c++20
    ${ZEFO_ARM_OPTIMIZE} -fPIC -ffreestanding -fno-exceptions -fno-rtti -fvisibility=hidden
    -fno-threadsafe-statics -fno-stack-protector -fno-builtin -ffunction-sections
    -fdata-sections -fomit-frame-pointer -fno-unwind-tables -fno-asynchronous-unwind-tables
    -Wall -Wextra -Werror -I${PROJECT_SOURCE_DIR})
  set(launcher ${CMAKE_CXX_COMPILER_LAUNCHER})

  foreach(family nsg el)
    string(TOUPPER ${family} FAMILY)
    set(objdir ${PROJECT_BINARY_DIR}/arm/${family})
    set(objects)
    foreach(src ${ZEFO_APPLET_SOURCES} ${ZEFO_APPLET_ENTRY} firmware/arm_services.cpp)
      string(REPLACE "/" "_" stem ${src})
      set(obj ${objdir}/${stem}.o)
      add_custom_command(OUTPUT ${obj}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${objdir}
        COMMAND ${launcher} ${ZEFO_ARM_CXX} ${ZEFO_ARM_FLAGS} -DZEFO_FAMILY_${FAMILY}=1
          -MD -MF ${obj}.d -c ${PROJECT_SOURCE_DIR}/${src} -o ${obj}
        DEPENDS ${PROJECT_SOURCE_DIR}/${src}
        DEPFILE ${obj}.d
        COMMENT "ARM ${family}: ${src}"
        VERBATIM)
      list(APPEND objects ${obj})
    endforeach()
    set(image ${ZEFO_IMAGE_DIR}/Zefo_${family}.elf)
    add_custom_command(OUTPUT ${image}
      COMMAND ${ZEFO_ARM_LD} -shared --gc-sections -z now -z max-page-size=4
        -T ${PROJECT_SOURCE_DIR}/cmake/arm_image.ld -o ${image}.tmp ${objects}
      COMMAND ${CMAKE_COMMAND} -DIMAGE=${image}.tmp -P ${PROJECT_SOURCE_DIR}/cmake/check_arm_image.cmake
      COMMAND ${CMAKE_COMMAND} -E rename ${image}.tmp ${image}
      DEPENDS ${objects} ${PROJECT_SOURCE_DIR}/cmake/arm_image.ld
        ${PROJECT_SOURCE_DIR}/cmake/check_arm_image.cmake
      COMMENT "ARM image Zefo_${family}.elf"
      VERBATIM)
    add_custom_target(Zefo_${family}_arm ALL DEPENDS ${image})
    set_property(GLOBAL APPEND PROPERTY ZEFO_INSTALL_IMAGE_FILES ${image})
  endforeach()
endif()
