# Builds a tiny image from tiny.cpp for each case below and runs the image
# check on it: a sound image passes, and each breach fails naming the image
# and the breach.
# Usage: cmake -DCXX=clang++ -DLD=ld.lld -DSOURCE_DIR=root -DWORK=dir -P check_test.cmake
cmake_minimum_required(VERSION 3.20)
set(cases
  "sound|--target=armv5te-none-eabi -mthumb|"
  "sound ARM state|--target=armv5te-none-eabi -marm|"
  "constructor|--target=armv5te-none-eabi -mthumb -DWITH_CONSTRUCTOR|constructor or destructor section .init_array"
  "destructor|--target=armv5te-none-eabi -mthumb -DWITH_DESTRUCTOR|constructor or destructor section .fini_array"
  "old-style constructor table|--target=armv5te-none-eabi -mthumb -DWITH_CTORS|constructor or destructor section .ctors"
  "Thumb-2 code|--target=armv7-none-eabi -mthumb|may use Thumb-2 instructions"
  "a later CPU|--target=armv6-none-eabi -marm|built for ARM v6, not ARM v5TE")
file(MAKE_DIRECTORY ${WORK})
set(failures "")
set(index 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 flags)
  list(LENGTH fields count)
  set(expected "")
  if(count GREATER 2)
    list(GET fields 2 expected)
  endif()
  separate_arguments(flags)
  math(EXPR index "${index} + 1")
  set(image ${WORK}/case${index}.elf)
  execute_process(
    COMMAND ${CXX} ${flags} -std=c++20 -fPIC -ffreestanding -fno-exceptions -fno-rtti
      -fvisibility=hidden -ffunction-sections -fdata-sections -c ${SOURCE_DIR}/tests/images/contract/tiny.cpp -o ${image}.o
    COMMAND_ERROR_IS_FATAL ANY)
  execute_process(
    COMMAND ${LD} -shared -z now -z max-page-size=4 --entry=main
      -T ${SOURCE_DIR}/cmake/arm_image.ld -o ${image} ${image}.o
    COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND ${CMAKE_COMMAND} -DIMAGE=${image}
      -P ${SOURCE_DIR}/cmake/check_arm_image.cmake
    RESULT_VARIABLE status ERROR_VARIABLE said OUTPUT_VARIABLE said_too)
  string(REGEX REPLACE "[ \n]+" " " said "${said}${said_too}")
  if(expected STREQUAL "")
    if(NOT status EQUAL 0)
      list(APPEND failures "${name}: refused: ${said}")
    endif()
  elseif(status EQUAL 0)
    list(APPEND failures "${name}: accepted")
  else()
    string(FIND "${said}" "${image}: " names_image)
    string(FIND "${said}" "${expected}" names_breach)
    if(names_image EQUAL -1 OR names_breach EQUAL -1)
      list(APPEND failures "${name}: refused with '${said}', expected '${expected}'")
    endif()
  endif()
endforeach()
if(failures)
  string(REPLACE ";" "\n" failures "${failures}")
  message(FATAL_ERROR "${failures}")
endif()
