// Check-digit and plausibility tests of the entity detectors. Each takes the
// matched text and says whether it is the identifier it looks like.
#pragma once

#include <string>
#include <string_view>

namespace tolvin::redact {

bool LuhnValid(std::string_view digits);  // ASCII digits only, non-empty.
// Luhn, 13 to 19 digits; written without separators, also a card brand's
// prefix and length (a millisecond time or a numeric id passes Luhn one
// time in ten).
bool CardValid(std::string_view match);
bool LuhnDigitsValid(std::string_view match);
bool IbanValid(std::string_view match);
// An address whose domain ends in a file name's extension that no registry
// delegates as a top-level domain ("icon@2x.png", "pkg@1.2.3.tgz") names a
// file, not a mailbox.
bool EmailDomainValid(std::string_view match);
bool Ipv6Valid(std::string_view match);
bool PhoneIsNotCalendarDate(std::string_view match);
// Not a calendar date, and not a short dotted run: digits in groups joined
// by dots alone, fewer than nine of them, are a version ("21.104.33") far
// more often than a phone number.
// And written the way a numbering plan writes its numbers (PhoneFitsAPlan).
bool PhoneValid(std::string_view match);
// Whether digit groups are a phone number of some numbering plan: an
// international number (+ or 00, a country code, a national number of that
// country's length) or a national one in a country's grouping and trunk
// prefix (North America, the trunk-0 countries, Russia, India, Brazil,
// China, Spain).
bool PhoneFitsAPlan(std::string_view match);
// An address of a host somewhere, not this host's loopback, the unspecified
// address or a link-local one: those name no one.
bool Ipv4Personal(std::string_view match);
bool Ipv6Personal(std::string_view match);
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
// A National Insurance number as people write one: not a word of two small
// letters before a short commit id ("HEAD is now at 781903d").
bool UkNinoValid(std::string_view match);
bool SpainNieValid(std::string_view match);
bool SpainDniValid(std::string_view match);
bool UsSsnValid(std::string_view match);
bool KrRrnValid(std::string_view match);
bool UsNpiValid(std::string_view match);
bool PlPeselValid(std::string_view match);
bool AustraliaTfnValid(std::string_view match);
// Ten digits, or twelve with the century first (as Swedish registers
// write them): the date and the Luhn check on the last ten.
bool SePersonnummerValid(std::string_view match);
bool AbaRoutingValid(std::string_view match);
// The second line of a passport's machine-readable zone (ICAO 9303 TD3):
// the check digits of the document number, the birth date, the expiry
// date, the personal number and the line's composite all hold.
bool PassportMrzValid(std::string_view match);
bool PlausibleDayMonth(std::string_view day, std::string_view month);

// U+FF10..U+FF19 become 0..9; invalid UTF-8 bytes become U+FFFD.
std::string FoldFullwidthDigits(std::string_view text);

}  // namespace tolvin::redact
