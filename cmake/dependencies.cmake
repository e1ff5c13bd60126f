# Every package the build uses, found once, here. The Debian packages that
# provide them are listed in scripts/install-deps.
find_package(PkgConfig REQUIRED)

# The base layer and the host firmware.
find_package(nlohmann_json CONFIG REQUIRED)
find_package(Freetype REQUIRED)
find_package(PNG REQUIRED)
# ICU converts UTF-8 and UTF-16 and puts text in reading order (normalising,
# bidirectional reordering, Arabic joining); fontconfig finds the font files;
# HarfBuzz shapes the scripts whose faces carry OpenType tables.
pkg_check_modules(ICU_UC REQUIRED IMPORTED_TARGET icu-uc)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
pkg_check_modules(HARFBUZZ REQUIRED IMPORTED_TARGET harfbuzz)
# Both loaders read their images through libelf.
pkg_check_modules(LIBELF REQUIRED IMPORTED_TARGET libelf)
# The ARM runner's emulated CPU (only its headers at build time:
# host/arm/cpu.cpp opens the library at run time).
pkg_check_modules(UNICORN REQUIRED IMPORTED_TARGET unicorn)

if(ZEFO_TOOLS)
  find_package(CLI11 CONFIG REQUIRED)
  find_package(Threads REQUIRED)
  find_package(GIF REQUIRED)
  pkg_check_modules(LIBICAL REQUIRED IMPORTED_TARGET libical)
  pkg_check_modules(CHAFA REQUIRED IMPORTED_TARGET chafa)
  # Line editing and history for the interactive scenario (`--script -`).
  pkg_check_modules(LIBEDIT REQUIRED IMPORTED_TARGET libedit)
  # ICU's i18n part carries the Windows time zone names.
  pkg_check_modules(ICU_I18N REQUIRED IMPORTED_TARGET icu-i18n)
  # `zefo live`'s HTTP server.
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
endif()

if(ZEFO_TESTS)
  find_package(GTest REQUIRED)
  # The date library (over the system's zone files) is the independent zone
  # arithmetic the calendar import's tests compare with.
  find_package(date CONFIG REQUIRED)
  # The documentation's examples are checked by a Python script.
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
endif()
if(ZEFO_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()
