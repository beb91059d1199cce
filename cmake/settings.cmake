# Shared compile settings and warnings, as INTERFACE targets every project target links.
add_library(mervane_settings INTERFACE)
target_compile_features(mervane_settings INTERFACE cxx_std_20)
set(CMAKE_CXX_EXTENSIONS OFF)

if(WIN32)
  target_compile_definitions(mervane_settings INTERFACE
    UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
endif()

if(MERVANE_SANITIZE)
  target_compile_options(mervane_settings INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(mervane_settings INTERFACE -fsanitize=address,undefined)
endif()

add_library(mervane_warnings INTERFACE)
target_compile_options(mervane_warnings INTERFACE -Wall -Wextra -Wpedantic)
if(MERVANE_WERROR)
  target_compile_options(mervane_warnings INTERFACE -Werror)
endif()
