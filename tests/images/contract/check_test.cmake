# Builds a tiny image from tiny.cpp for each case below and runs the build's
# image check and the ARM runner's own reading (PROBE) on it: a sound image
# passes both, and each breach fails both, naming the image and the breach.
# A case: name | compiler flags | what the build check says | what the runner
# says (the same when left out) | the entry symbol (main when left out).
# Usage: cmake -DCXX=clang++ -DLD=ld.lld -DSOURCE_DIR=root -DWORK=dir -DPROBE=exe -P check_test.cmake
cmake_minimum_required(VERSION 3.20)
set(cases
  "sound|--target=armv5te-none-eabi -mthumb|"
  "sound ARM state|--target=armv5te-none-eabi -marm|"
  "constructor|--target=armv5te-none-eabi -mthumb -DWITH_CONSTRUCTOR|constructor or destructor section .init_array"
  "destructor|--target=armv5te-none-eabi -mthumb -DWITH_DESTRUCTOR|constructor or destructor section .fini_array"
  "old-style constructor table|--target=armv5te-none-eabi -mthumb -DWITH_CTORS|constructor or destructor section .ctors"
  "Thumb-2 code|--target=armv7-none-eabi -mthumb|may use Thumb-2 instructions"
  "a later CPU|--target=armv6-none-eabi -marm|built for ARM v6, not ARM v5TE|built for a later CPU than the phone's ARMv5TE (architecture 6)"
  "a Thumb-2 instruction in ARMv5TE code|--target=armv5te-none-eabi -mthumb -DWITH_CBZ|has an instruction the phone's CPU lacks|has an instruction the phone's CPU lacks at 0x"
  "an IT block in ARMv5TE code|--target=armv5te-none-eabi -mthumb -DWITH_IT|has an instruction the phone's CPU lacks|IT or a hint (Thumb-2)"
  "an entry other than main|--target=armv5te-none-eabi -mthumb|names another entry point than main||other")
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
  set(expected_by_runner "${expected}")
  if(count GREATER 3)
    list(GET fields 3 expected_by_runner)
    if(expected_by_runner STREQUAL "")
      set(expected_by_runner "${expected}")
    endif()
  endif()
  set(entry main)
  if(count GREATER 4)
    list(GET fields 4 entry)
  endif()
  separate_arguments(flags)
  math(EXPR index "${index} + 1")
  set(image ${WORK}/case${index}.elf)
  execute_process(
    COMMAND ${CXX} ${flags} -std=c++20 -fPIC -ffreestanding -fno-exceptions -fno-rtti
      -fvisibility=hidden -ffunction-sections -fdata-sections -c ${SOURCE_DIR}/tests/images/contract/tiny.cpp -o ${image}.o
    COMMAND_ERROR_IS_FATAL ANY)
  execute_process(
    COMMAND ${LD} -shared -z now -z max-page-size=4 --entry=${entry}
      -T ${SOURCE_DIR}/cmake/arm_image.ld -o ${image} ${image}.o
    COMMAND_ERROR_IS_FATAL ANY)
  foreach(checker build runner)
    if(checker STREQUAL build)
      execute_process(COMMAND ${CMAKE_COMMAND} -DIMAGE=${image}
          -P ${SOURCE_DIR}/cmake/check_arm_image.cmake
        RESULT_VARIABLE status ERROR_VARIABLE said OUTPUT_VARIABLE said_too)
      set(words "${expected}")
    else()
      execute_process(COMMAND ${PROBE} ${image}
        RESULT_VARIABLE status ERROR_VARIABLE said OUTPUT_VARIABLE said_too)
      set(words "${expected_by_runner}")
    endif()
    string(REGEX REPLACE "[ \n]+" " " said "${said}${said_too}")
    if(words STREQUAL "")
      if(NOT status EQUAL 0)
        list(APPEND failures "${name}: refused by the ${checker} check: ${said}")
      endif()
    elseif(status EQUAL 0)
      list(APPEND failures "${name}: accepted by the ${checker} check")
    else()
      string(FIND "${said}" "${image}: " names_image)
      string(FIND "${said}" "${words}" names_breach)
      if(names_image EQUAL -1 OR names_breach EQUAL -1)
        list(APPEND failures "${name}: the ${checker} check said '${said}', expected '${words}'")
      endif()
    endif()
  endforeach()
endforeach()
if(failures)
  string(REPLACE ";" "\n" failures "${failures}")
  message(FATAL_ERROR "${failures}")
endif()
