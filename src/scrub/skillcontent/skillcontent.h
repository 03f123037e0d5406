// Finds and reads a skill's instruction file ("SKILL.md" in a directory named
// after the skill under one of the tool's skill directories): from the path
// the tool reported, or by the skill's name. Reads stay inside the tool's
// skill roots; a link from inside a root is followed only to another
// "SKILL.md". Each call runs as one bounded job (see filecontent/), so a hung
// file system costs at most the reader's deadline.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/context.h"

namespace tolvin::skillcontent {

inline constexpr int64_t kMaxSkillBytes = 1 << 20;
// The deadline of one lookup as the daemon wires it.
inline constexpr Clock::Duration kDefaultBudget = std::chrono::milliseconds(250);

struct SkillLookup {
  std::string content;
  std::string skip_reason;  // Empty when read.
  std::string path;         // The file found by name; empty otherwise.
};

// Stateless; serves several threads at once.
class Reader {
 public:
  // `home` may be empty: then only project and system roots are searched.
  Reader(std::string home, Clock::Duration budget) : home_(std::move(home)), budget_(budget) {}

  // The reported path when there is one (no search by name after it fails),
  // else a search by name, else "not_found".
  SkillLookup Resolve(const Context& ctx, std::string_view tool, std::string_view name,
                      std::string_view path, std::string_view project_dir) const;
  SkillLookup ReadPath(const Context& ctx, std::string_view tool, std::string_view path,
                       std::string_view project_dir) const;
  SkillLookup Discover(const Context& ctx, std::string_view tool, std::string_view name,
                       std::string_view project_dir) const;

  // The tool's skill roots in search order, from its hook profile; none for
  // a tool not registered.
  std::vector<std::string> Roots(std::string_view tool, std::string_view project_dir) const;

 private:
  std::string home_;
  Clock::Duration budget_;
};

}  // namespace tolvin::skillcontent
