#pragma once

namespace mervane_lib {

// Which path conventions apply: the separator inserted by joins and what a foreign path looks
// like. Pure path rules take it as a parameter so both forms can be exercised on either build.
enum class PathStyle { windows, posix };

#ifdef _WIN32
inline constexpr PathStyle kNativePathStyle = PathStyle::windows;
#else
inline constexpr PathStyle kNativePathStyle = PathStyle::posix;
#endif

}  // namespace mervane_lib
