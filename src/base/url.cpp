#include "base/url.h"

namespace tolvin {

std::optional<UserinfoSpan> FindUserinfo(std::string_view url) {
  const std::size_t sep = url.find("://");
  if (sep == std::string_view::npos) return std::nullopt;
  const std::size_t begin = sep + 3;
  const std::string_view rest = url.substr(begin);
  const std::size_t authority_end = rest.find_first_of("/?#");
  const std::string_view authority = rest.substr(0, authority_end);
  std::size_t at =
      authority.find(':') != std::string_view::npos ? rest.rfind('@') : authority.rfind('@');
  if (at == std::string_view::npos) return std::nullopt;
  return UserinfoSpan{begin, begin + at};
}

std::string RedactURL(std::string_view url) {
  const std::optional<UserinfoSpan> span = FindUserinfo(url);
  if (!span) return std::string(url);
  std::string out(url.substr(0, span->begin));
  out += "***";
  out += url.substr(span->end);
  return out;
}

}  // namespace tolvin
