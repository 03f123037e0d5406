// Check-digit and plausibility tests of the entity detectors. Each takes the
// matched text and says whether it is the identifier it looks like.
#pragma once

#include <string>
#include <string_view>

namespace tolvin::redact {

bool LuhnValid(std::string_view digits);  // ASCII digits only, non-empty.
bool CardValid(std::string_view match);
bool LuhnDigitsValid(std::string_view match);
bool IbanValid(std::string_view match);
bool Ipv6Valid(std::string_view match);
bool PhoneIsNotCalendarDate(std::string_view match);
// Not a calendar date, and not a short dotted run: digits in groups joined
// by dots alone, fewer than nine of them, are a version ("21.104.33") far
// more often than a phone number.
bool PhoneValid(std::string_view match);
// A legacy or segwit address is never all hex digits: such a run is a hash
// or a commit id. An "0x" address is hex by its nature.
bool WalletValid(std::string_view match);
bool ItFiscalCodeValid(std::string_view match);
bool AadhaarValid(std::string_view match);
bool AustraliaAbnValid(std::string_view match);
bool AustraliaMedicareValid(std::string_view match);
bool UkNhsValid(std::string_view match);
bool SingaporeNricValid(std::string_view match);
bool FiPicValid(std::string_view match);
bool SpainNieValid(std::string_view match);
bool SpainDniValid(std::string_view match);
bool UsSsnValid(std::string_view match);
bool KrRrnValid(std::string_view match);
bool UsNpiValid(std::string_view match);
bool PlPeselValid(std::string_view match);
bool AustraliaTfnValid(std::string_view match);
bool SePersonnummerValid(std::string_view match);
bool AbaRoutingValid(std::string_view match);
bool PlausibleDayMonth(std::string_view day, std::string_view month);

// U+FF10..U+FF19 become 0..9; invalid UTF-8 bytes become U+FFFD.
std::string FoldFullwidthDigits(std::string_view text);

}  // namespace tolvin::redact
