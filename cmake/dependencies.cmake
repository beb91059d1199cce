# Third-party libraries, each behind one imported target name that the rest of the build uses.
find_package(Threads REQUIRED)

if(WIN32)
  # The cross build: SQLite, yaml-cpp and GoogleTest built with mingw-w64, and the header-only
  # libraries linked from their own folders, all in one prefix made by scripts/fetch-win-deps.
  set(MERVANE_WIN_DEPS "${PROJECT_SOURCE_DIR}/build/win-deps/prefix" CACHE PATH
    "The prefix made by scripts/fetch-win-deps")
  if(NOT EXISTS "${MERVANE_WIN_DEPS}/.stamp")
    message(FATAL_ERROR "${MERVANE_WIN_DEPS} is not ready: run scripts/fetch-win-deps first")
  endif()
  list(APPEND CMAKE_FIND_ROOT_PATH "${MERVANE_WIN_DEPS}")

  find_package(SQLite3 REQUIRED)
  find_package(yaml-cpp REQUIRED)

  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  add_library(fmt::fmt INTERFACE IMPORTED)
  foreach(target IN ITEMS nlohmann_json::nlohmann_json fmt::fmt)
    set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${MERVANE_WIN_DEPS}/include")
  endforeach()
  set_target_properties(fmt::fmt PROPERTIES INTERFACE_COMPILE_DEFINITIONS FMT_HEADER_ONLY=1)

  # What the win32 files of the platform layer call: HTTP, hashing, Wi-Fi, known folders.
  set(MERVANE_SYSTEM_LIBS winhttp bcrypt wlanapi shell32 ole32 uuid)
else()
  find_package(PkgConfig REQUIRED)
  find_package(SQLite3 REQUIRED)
  find_package(nlohmann_json 3 REQUIRED)
  find_package(fmt REQUIRED)
  find_package(yaml-cpp REQUIRED)
  find_package(OpenSSL REQUIRED)
  # Debian's libcurl pulls in some thirty shared libraries (GnuTLS, Kerberos, LDAP, SSH, RTMP...)
  # that a program speaking only HTTP and HTTPS never uses, and loading them is most of the cost of
  # starting it. The default is therefore a static libcurl with just those two protocols, built
  # from Debian's source package on the system's OpenSSL and zlib by scripts/fetch-curl.
  option(MERVANE_SYSTEM_CURL "Link the system's shared libcurl (libcurl4-openssl-dev) instead" OFF)
  if(MERVANE_SYSTEM_CURL)
    set(CURL_NO_CURL_CMAKE ON)
    find_package(CURL REQUIRED)
  else()
    # The build directories inside the checkout (scripts/build's variants) share one libcurl; a
    # build directory elsewhere keeps its own, so that building never writes into the source tree.
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${PROJECT_BINARY_DIR}" NORMALIZE binary_dir_in_source_tree)
    if(binary_dir_in_source_tree)
      set(default_curl_deps "${PROJECT_SOURCE_DIR}/build/curl")
    else()
      set(default_curl_deps "${PROJECT_BINARY_DIR}/curl")
    endif()
    set(MERVANE_CURL_DEPS "${default_curl_deps}" CACHE PATH "Where scripts/fetch-curl builds libcurl")
    execute_process(COMMAND "${PROJECT_SOURCE_DIR}/scripts/fetch-curl" "${MERVANE_CURL_DEPS}"
      RESULT_VARIABLE fetch_curl_status)
    if(NOT fetch_curl_status EQUAL 0)
      message(FATAL_ERROR "scripts/fetch-curl failed; -DMERVANE_SYSTEM_CURL=ON links the system's "
        "libcurl instead (through the scripts: MERVANE_CMAKE_ARGS=-DMERVANE_SYSTEM_CURL=ON scripts/demo)")
    endif()
    find_package(CURL CONFIG REQUIRED PATHS "${MERVANE_CURL_DEPS}/prefix" NO_DEFAULT_PATH)
  endif()

  set(MERVANE_SYSTEM_LIBS CURL::libcurl OpenSSL::Crypto)
endif()

if(MERVANE_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(MERVANE_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
