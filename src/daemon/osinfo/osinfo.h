// The operating system's version text, as the device health report shows it
// ("12" on Debian 12). Safe from any thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace tolvin::osinfo {

inline constexpr std::string_view kOsRelease = "/etc/os-release";
inline constexpr std::string_view kUname = "/usr/bin/uname";

struct Sources {
  std::filesystem::path os_release{kOsRelease};
  std::filesystem::path uname{kUname};  // Run with "-r".
  std::chrono::milliseconds deadline{2000};
  // How long the output is awaited after the deadline killed the command.
  std::chrono::milliseconds wait_delay{5000};
};

// VERSION_ID of the os-release file; when that gives nothing, the trimmed
// output of `uname -r` run within the deadline; else the empty text.
std::string Version(const Sources& sources = {});

// The VERSION_ID value of an os-release text: the first line that, trimmed,
// begins "VERSION_ID=", its rest trimmed of white space and then of leading
// and trailing quotes. Empty when there is none.
std::string ParseVersionID(std::string_view os_release);

}  // namespace tolvin::osinfo
