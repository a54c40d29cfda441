# System libraries, found once for every module.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(ICU 72 REQUIRED COMPONENTS uc i18n data)
find_package(nlohmann_json 3 REQUIRED)
if(RAVO_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(RAVO_BUILD_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()
find_package(SQLite3 3.35 REQUIRED)
# Property lists (text replacements exported from the other platform).
pkg_check_modules(PLIST REQUIRED IMPORTED_TARGET libplist-2.0)
