# Third-party libraries, each behind one imported target name that the rest of the build uses.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)

find_package(SQLite3 REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(fmt REQUIRED)
find_package(yaml-cpp REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)

if(MERVANE_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(MERVANE_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
