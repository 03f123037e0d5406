// Corpus kinds of personal data in the containers a session carries it in
// rather than in prose: vCards, calendar invitations, LDIF entries, mail
// headers and mbox lines, git's log, shortlog and blame, package manifests,
// .mailmap and CODEOWNERS, web server and authentication logs, WHOIS
// records, SQL INSERT values, CSV and TSV exports, YAML and TOML fixtures
// with faker-style data, HTML forms and links, and RFC 3966 telephone URIs
// with extensions. Numbers are written the ways the formats' documentation
// and the faker libraries write them: dotted, slashed, bracketed, with "x"
// extensions, the WHOIS "+CC.number". Check digits are computed here by each
// format's published algorithm.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "tests/scrub/corpus/check_digits.h"
#include "tests/scrub/corpus/kinds.h"

namespace tolvin::scrubcorpus {
namespace {

// Builds synthetic samples of personal data, each a snippet of text paired with the exact
// characters inside it that count as the secret. Every kind is a lambda that wraps the Draw it
// receives in a P6, draws a value, picks one of several layouts with Below, and writes the value
// into it. The P6 helpers take that object by reference, so the names, digits and layout choices
// of one sample come from the same source. Values with check digits are completed before they are
// formatted, and P6Row supplies the shared database, CSV, fixture and form layouts. The secret
// must be spelled as it is in the text, with the same separators and escapes.
class P6 : public Drawn {
 public:
  using Drawn::Drawn;
  // The given and family names are plain ASCII without quotes, commas or angle brackets, so
  // callers can put them inside SQL, JSON, CSV, XML and mail headers without escaping. A name
  // added here has to keep to that, or the snippets around it would no longer parse.
  std::string Given() {
    return One({"Ingrid", "Tomasz", "Aiko", "Rafael", "Fatima", "Kwame", "Sofia", "Matteo", "Priya",
                "Olek", "Zanele", "Henrik"});
  }
  std::string Family() {
    return One({"Lindqvist", "Nowak", "Sato", "Oliveira", "Haddad", "Boateng", "Rossi", "Moreau",
                "Iyer", "Shevchenko", "Dlamini", "Berg"});
  }
  // Draws name, separator, name, optional suffix and domain independently, for example "aiko" +
  // "." + "sato" + "92" + "@" + "example.org". The address therefore need not match the person's
  // name printed beside it. No piece contains a second "@", which the JSON escape kind relies on
  // when it splits the address at the first one.
  std::string Email() {
    return One({"ingrid", "tomasz", "aiko", "rafael", "fatima", "kwame", "sofia", "matteo", "priya",
                "olek", "zanele", "henrik"}) +
           One({".", "_", "", "-", "+"}) +
           One({"lindqvist", "nowak", "sato", "oliveira", "haddad", "boateng", "rossi", "moreau",
                "iyer", "shevchenko", "dlamini", "berg"}) +
           One({"", "", "1", "92"}) + "@" +
           One({"example.com", "example.org", "mail.example.net", "corp.example.co.uk",
                "uni-example.edu", "example.dev", "fastmail-example.com"});
  }
  // Draws from lo to hi with both ends included; the + 1 is what makes hi reachable. Expects lo <=
  // hi and a span that fits an int. The width only pads with zeros and does not cut: Num(1, 28, 2)
  // with a draw of 6 gives 1 + 6 = 7, written "07", while a value already wider than the width
  // stays whole.
  std::string Num(int lo, int hi, int width) {
    std::string s =
        std::to_string(lo + static_cast<int>(Below(static_cast<std::size_t>(hi - lo + 1))));
    while (static_cast<int>(s.size()) < width) s = "0" + s;
    return s;
  }
  // A North American number's three parts: area code, exchange, line.
  std::string Area() { return Num(2, 9, 1) + Num(0, 8, 1) + Num(0, 9, 1); }
  // Like the area code, an exchange cannot begin with 0 or 1; the other two digits are free.
  std::string Exchange() { return Num(2, 9, 1) + Digits(2); }
};

// An international number in groups, its country code and national groups
// drawn from the plans people dial most, joined by `sep` ("" after the
// code when `glued`).
struct Intl {
  // Digits only; P6Joined and the WHOIS kind add the plus sign themselves.
  std::string code;
  // The national number without its trunk 0, in the order dialled. A London number starts with
  // "20", not "020", because the groups follow a country code. Run together, the groups give the
  // full national number.
  std::vector<std::string> groups;
};

// Each case fixes the group sizes as well as the leading digits, so the total length fits the
// country's plan: the +48 case gives 3 + 3 + 3 = 9 digits and the +39 case 3 + 3 + 4 = 10. The
// groups sit in a braced list, which is evaluated left to right, so they are drawn in the order
// they are written.
Intl P6Intl(P6& f) {
  switch (f.Below(10)) {
    case 0:
      return {"1", {f.Area(), f.Exchange(), f.Digits(4)}};
    case 1:
      return {"44", {"20", f.Num(3, 8, 1) + f.Digits(3), f.Digits(4)}};
    case 2:
      // Two groups, the first running from 7400 to 7999 and the second of six digits, ten digits
      // in all as a British mobile number needs.
      return {"44", {"7" + f.Num(400, 999, 3), f.Digits(6)}};
    case 3:
      return {"49", {f.One({"151", "160", "170", "176"}), f.Digits(8)}};
    case 4:
      // One leading digit and four pairs, nine digits in all, the way French numbers are grouped
      // in writing.
      return {"33", {f.Num(1, 7, 1), f.Digits(2), f.Digits(2), f.Digits(2), f.Digits(2)}};
    case 5:
      return {"48", {f.Num(500, 889, 3), f.Digits(3), f.Digits(3)}};
    case 6:
      return {"34", {"6" + f.Digits(2), f.Digits(3), f.Digits(3)}};
    case 7:
      return {"61", {"4" + f.Digits(2), f.Digits(3), f.Digits(3)}};
    case 8:
      // The digit after the 6 comes from Num(10, 99, 2) and so is not 0; with six more digits the
      // national part has nine.
      return {"31", {"6", f.Num(10, 99, 2) + f.Digits(6)}};
    default:
      return {"39", {"3" + f.Digits(2), f.Digits(3), f.Digits(4)}};
  }
}

// The mark after the country code is separate from the mark between groups, so the two can differ.
// For code "48" and groups "512", "345", "678", a space for both gives "+48 512 345 678", a dash
// for both gives "+48-512-345-678", and two empty strings give "+48512345678".
std::string P6Joined(const Intl& n, std::string_view sep, std::string_view after_code) {
  std::string out = "+" + n.code + std::string(after_code);
  for (std::size_t i = 0; i < n.groups.size(); ++i) {
    // The separator goes in front of each group but the first, so none trails the number and none
    // doubles up with after_code.
    if (i) out += sep;
    out += n.groups[i];
  }
  return out;
}

std::string P6Compact(const Intl& n) { return P6Joined(n, "", ""); }

// A North American number in one of the layouts the faker libraries and
// people write: bracketed, dashed, dotted, with the trunk 1.
std::string P6NorthAmerican(P6& f) {
  // The parts are drawn before the layout, and in this order, because the declarators are
  // initialised one after the other. All the layouts therefore use the same digits for the same
  // draws.
  const std::string a = f.Area(), e = f.Exchange(), l = f.Digits(4);
  switch (f.Below(6)) {
    case 0:
      return "(" + a + ") " + e + "-" + l;
    case 1:
      return "(" + a + ")" + e + "-" + l;
    case 2:
      return a + "." + e + "." + l;
    case 3:
      return "1-" + a + "-" + e + "-" + l;
    case 4:
      return "+1-" + a + "-" + e + "-" + l;
    default:
      return a + "-" + e + "-" + l;
  }
}

std::string P6Card(P6& f) {
  std::string body;
  // Each body is one digit short of the full card number, leaving room for the check digit: 15
  // digits for the sixteen-digit ranges, 14 for the range starting 34 or 37. A new case has to
  // count the same way; "6011" + 11 digits is 15.
  switch (f.Below(5)) {
    case 0:
      body = "4" + f.Digits(14);
      break;
    case 1:
      body = "5" + f.Num(1, 5, 1) + f.Digits(13);
      break;
    case 2:
      body = "3" + f.One({"4", "7"}) + f.Digits(12);
      break;
    case 3:
      body = "6011" + f.Digits(11);
      break;
    default:
      // Num(221, 720, 3) behind the 2 covers the prefixes 2221 to 2720 and no others.
      body = "2" + f.Num(221, 720, 3) + f.Digits(11);
  }
  // LuhnDigit gives a number, so it is turned into a character by adding '0'. It has to be
  // computed over the complete body, since each digit's weight depends on its distance from the
  // end.
  return body + static_cast<char>('0' + LuhnDigit(body));
}

std::string P6Iban(P6& f) {
  std::string country, bban;
  // The account part has the fixed length its country uses, and IbanOf turns country and account
  // part into the full IBAN. With the country code and two check digits in front, DE has 4 + 18 =
  // 22 characters, NL 4 + 4 + 10 = 18 and BE 4 + 12 = 16.
  switch (f.Below(6)) {
    case 0:
      country = "DE", bban = f.Digits(18);
      break;
    case 1:
      country = "FR",
      bban = f.Digits(10) + f.From("ABCDEFGHJKLMNPQRSTUVWXYZ0123456789", 11) + f.Digits(2);
      break;
    case 2:
      country = "NL", bban = f.One({"ABNA", "INGB", "RABO", "TRIO"}) + f.Digits(10);
      break;
    case 3:
      country = "ES", bban = f.Digits(20);
      break;
    case 4:
      country = "GB", bban = f.One({"NWBK", "BARC", "HBUK", "LOYD"}) + f.Digits(14);
      break;
    default:
      country = "BE", bban = f.Digits(12);
  }
  return IbanOf(country, bban);
}

// A Social Security number outside the ranges never issued (000, 666 and
// 900-999 areas, group 00, serial 0000).
std::string P6Ssn(P6& f, std::string_view sep) {
  std::string area;
  // The range 1 to 899 already excludes area 000 and those from 900 up, so 666 is the one value
  // that needs another draw. The comparison is on the zero-padded text.
  do {
    area = f.Num(1, 899, 3);
  } while (area == "666");
  // Both ranges start at 1, which keeps out group 00 and serial 0000. Padding makes the parts 2
  // and 4 characters wide, so a serial of 7 is written "0007".
  return area + std::string(sep) + f.Num(1, 99, 2) + std::string(sep) + f.Num(1, 9999, 4);
}

// Draws eight digits and appends the ninth that satisfies the Dutch eleven test. The last digit
// has weight -1 in that test, so it must equal the remainder of the other eight. For 11122233 the
// sum is 69, 69 % 11 = 3, and the number is 111222333.
std::string P6Bsn(P6& f) {
  for (;;) {
    const std::string s = f.Num(1, 6, 1) + f.Digits(7);
    const int r = WeightedSum(s, {9, 8, 7, 6, 5, 4, 3, 2}) % 11;
    // A remainder of 10 has no single digit to stand for it, so the whole body is drawn again.
    if (r < 10) return s + static_cast<char>('0' + r);
  }
}

std::string P6Pesel(P6& f) {
  // The month is written without an offset, which in this scheme means a birth in the 1900s, so
  // the years 50 to 99 read as 1950 to 1999. Days stop at 28 so that the date exists in any month.
  const std::string s = f.Num(50, 99, 2) + f.Num(1, 12, 2) + f.Num(1, 28, 2) + f.Digits(4);
  const int sum = WeightedSum(s, {1, 3, 7, 9, 1, 3, 7, 9, 1, 3});
  // The check digit brings the weighted sum up to a multiple of ten. For 9001011234 the sum is 61,
  // so the digit is 10 - 1 = 9. The outer % 10 turns 10 into 0 when the sum is already a multiple
  // of ten.
  return s + static_cast<char>('0' + (10 - sum % 10) % 10);
}

std::string P6Cpf(P6& f) {
  std::string s = f.Digits(9);
  // The operators apply left to right: times ten, then mod 11, then mod 10, the last step folding
  // a remainder of 10 into 0. For 111444777 the sum is 162, 1620 % 11 = 3, and the first check
  // digit is 3.
  const int d1 = WeightedSum(s, {10, 9, 8, 7, 6, 5, 4, 3, 2}) * 10 % 11 % 10;
  s += static_cast<char>('0' + d1);
  // The second digit also covers the first, so d1 must be appended before this line; there are ten
  // weights for ten digits. Continuing with 1114447773, the sum is 204, 2040 % 11 = 5, and the
  // full number ends in 35.
  const int d2 = WeightedSum(s, {11, 10, 9, 8, 7, 6, 5, 4, 3, 2}) * 10 % 11 % 10;
  return s + static_cast<char>('0' + d2);
}

// Expects the eleven bare digits from P6Cpf: 11144477735 becomes 111.444.777-35. A string shorter
// than nine characters would make the last substr throw.
std::string P6CpfDotted(const std::string& c) {
  return c.substr(0, 3) + "." + c.substr(3, 3) + "." + c.substr(6, 3) + "-" + c.substr(9, 2);
}

// Norway's fødselsnummer: the birth date, three individual digits and two
// check digits by weights.
std::string P6Fnr(P6& f) {
  for (;;) {
    // Individual numbers 000 to 499 belong to births in the 1900s, which agrees with the years 50
    // to 99 drawn here.
    std::string s = f.Num(1, 28, 2) + f.Num(1, 12, 2) + f.Num(50, 99, 2) + f.Num(0, 499, 3);
    // The subtraction gives a value from 1 to 11. For 010150001 the weighted sum is 50, 50 % 11 =
    // 6, and k1 is 5. A result of 11 stands for 0, and 10 has no digit, so the loop starts over
    // with a new date and individual number.
    int k1 = 11 - WeightedSum(s, {3, 7, 6, 1, 8, 9, 4, 5, 2}) % 11;
    if (k1 == 11) k1 = 0;
    if (k1 == 10) continue;
    s += static_cast<char>('0' + k1);
    // These ten weights include k1, so it must already be in the string. For 0101500015 the sum is
    // 54, 54 % 11 = 10, and k2 is 1. A k2 of 10 discards the whole candidate, k1 included.
    int k2 = 11 - WeightedSum(s, {5, 4, 3, 2, 7, 6, 5, 4, 3, 2}) % 11;
    if (k2 == 11) k2 = 0;
    if (k2 == 10) continue;
    return s + static_cast<char>('0' + k2);
  }
}

// The Swiss AHV number: 756, nine digits and an EAN-13 check digit.
std::string P6Ahv(P6& f) {
  const std::string s = "756" + f.Digits(9);
  int sum = 0;
  // Counting from zero, even positions weigh 1 and odd ones 3. This assignment is right for the
  // twelve digits before an EAN-13 check digit. For 756123456789 the sum is 33 + 3 * 30 = 123, so
  // the check digit is 7 and the result is written 756.1234.5678.97.
  for (std::size_t i = 0; i < s.size(); ++i) sum += (s[i] - '0') * (i % 2 == 0 ? 1 : 3);
  const std::string c = s + static_cast<char>('0' + (10 - sum % 10) % 10);
  return c.substr(0, 3) + "." + c.substr(3, 4) + "." + c.substr(7, 4) + "." + c.substr(11, 2);
}

// Finland's henkilötunnus: date, century sign, individual number and the
// check character of the nine digits mod 31.
std::string P6Hetu(P6& f) {
  // The years 50 to 99 go with the "-" written below, the sign for births in the 1900s.
  const std::string date = f.Num(1, 28, 2) + f.Num(1, 12, 2) + f.Num(50, 99, 2);
  // Individual numbers run from 002 to 899. The padding to three characters matters, because the
  // check character is computed over exactly nine digits.
  const std::string ind = f.Num(2, 899, 3);
  // Nine digits fit even a 32-bit long. stol reads base ten by default, so a leading zero from the
  // day does not switch it to octal.
  const long v = std::stol(date + ind);
  // The table has 31 characters, one for each remainder, and skips letters easily mistaken for
  // digits or for each other. For 010150 and 002 the value is 10150002, 10150002 % 31 = 13, and
  // the character is D, giving 010150-002D.
  return date + "-" + ind + "0123456789ABCDEFHJKLMNPRSTUVWXY"[v % 31];
}

// Spain's DNI: eight digits and the letter of their value mod 23.
std::string P6Dni(P6& f) {
  // Starting at 10000000 gives eight digits without any padding.
  const std::string s = f.Num(10000000, 99999999, 8);
  // The string holds 23 letters, so each remainder has an entry, and their order is part of the
  // scheme and must not change. For 12345678 the remainder is 14 and the letter Z.
  return s + "TRWAGMYFPDXBNJZSQVHLCKE"[std::stol(s) % 23];
}

// India's Aadhaar: twelve digits, the first 2-9, Verhoeff's check digit.
std::string P6Aadhaar(P6& f) {
  const std::string body = f.Num(2, 9, 1) + f.Digits(10);
  // VerhoeffDigit's result is appended as it is, whereas LuhnDigit's has to be added to '0' first.
  // The eleven-digit body plus this digit makes the twelve that are split into three groups of
  // four below.
  const std::string s = body + VerhoeffDigit(body);
  return s.substr(0, 4) + " " + s.substr(4, 4) + " " + s.substr(8, 4);
}

// A date of birth as a fixture writes it.
std::string P6Date(P6& f) {
  // Days stop at 28 so that each combination is a real date, February included. The parts are
  // zero-padded here, so the layouts below only have to order them.
  const std::string y = f.Num(1940, 2005, 4), m = f.Num(1, 12, 2), d = f.Num(1, 28, 2);
  switch (f.Below(4)) {
    case 0:
      return y + "-" + m + "-" + d;
    case 1:
      return d + "/" + m + "/" + y;
    case 2:
      return m + "/" + d + "/" + y;
    default:
      return d + "." + m + "." + y;
  }
}

// `value` in the rows of an export: an SQL INSERT naming its columns, a CSV
// or TSV header and row, a YAML or TOML fixture, an HTML input.
WrittenSecret P6Row(P6& f, std::string_view column, const std::string& value) {
  const std::string c(column), who = f.Given() + " " + f.Family();
  const std::string id = std::to_string(1 + f.Below(9000));
  switch (f.Below(7)) {
    case 0:
      return {"INSERT INTO customers (id, full_name, " + c + ", created_at) VALUES (" + id + ", '" +
                  who + "', '" + value + "', NOW());",
              value};
    case 1:
      // The second row holds NULL in the same column, so the sample also has a row with no value
      // to find. The two ids are drawn separately and may coincide.
      return {"INSERT INTO `people` (`id`, `" + c + "`) VALUES\n(" + id + ", '" + value + "'),\n(" +
                  std::to_string(1 + f.Below(9000)) + ", NULL);",
              value};
    case 2:
      // The name has the form "Family, Given", and its quotes keep that comma from splitting the
      // field. It is drawn afresh here rather than taken from who.
      return {"id," + c + ",name\n" + id + ",\"" + value + "\",\"" + f.Family() + ", " + f.Given() +
                  "\"",
              value};
    case 3:
      // Nothing is quoted in this layout, so the value is bounded by tabs alone.
      return {"id\t" + c + "\tname\n" + id + "\t" + value + "\t" + who, value};
    case 4:
      return {"- id: " + id + "\n  name: " + who + "\n  " + c + ": \"" + value + "\"", value};
    case 5:
      return {"[[fixtures.users]]\nid = " + id + "\nname = \"" + who + "\"\n" + c + " = \"" +
                  value + "\"",
              value};
    default:
      return {"<label for=\"" + c + "\">" + c + "</label>\n<input id=\"" + c + "\" name=\"" + c +
                  "\" value=\"" + value + "\" required>",
              value};
  }
}

}  // namespace

// Hands out a reference to one shared list, so callers must not free it, and each call returns the
// same kinds in the same order.
const std::vector<ExtraSecretKind>& Pii6PersonalKinds() {
  // Built on the first call; the language makes that initialisation happen once even with several
  // threads. The vector is deliberately left allocated, so the reference stays valid while other
  // static objects are being destroyed. Each entry pairs a name with a lambda that captures
  // nothing, so all the variety of a sample comes from the Draw passed in.
  static const auto* kinds = new std::vector<ExtraSecretKind>{
      // Contact cards, calendars and directories ----------------------------
      {"pii6:email-vcard",
       [](const Draw& d) {
         P6 f(d);
         const std::string e = f.Email();
         // The property prefixes include a parameter value that itself contains a comma inside
         // quotes, and a grouped property with "item1." in front. Each ends in the colon after
         // which the address starts.
         const std::string prop =
             f.One({"EMAIL;TYPE=work:", "EMAIL;TYPE=INTERNET;TYPE=HOME:", "EMAIL;PREF=1:",
                    "item1.EMAIL;type=INTERNET;type=pref:", "EMAIL:", "EMAIL;TYPE=\"home,pref\":"});
         return WrittenSecret{"BEGIN:VCARD\nVERSION:4.0\nFN:" + f.Given() + " " + f.Family() +
                                  "\n" + prop + e + "\nEND:VCARD",
                              e};
       }},
      {"pii6:phone-vcard-tel",
       [](const Draw& d) {
         P6 f(d);
         // Drawn before the layout is chosen, so the North American case uses up these draws too
         // although it does not print them.
         const Intl n = P6Intl(f);
         std::string v, prop;
         switch (f.Below(4)) {
           case 0:
             v = P6Joined(n, " ", " ");
             prop = f.One({"TEL;TYPE=cell:", "TEL;TYPE=WORK,VOICE:", "TEL;CELL:", "TEL:"});
             break;
           case 1:
             // The scheme is part of v, so the secret of this layout begins with "tel:". The RFC
             // 3966 kind further down strips it instead.
             v = "tel:" + P6Joined(n, "-", "-");
             prop =
                 f.One({"TEL;VALUE=uri;TYPE=\"voice,home\":", "TEL;VALUE=uri;PREF=1;TYPE=cell:"});
             break;
           case 2:
             v = P6NorthAmerican(f);
             prop = f.One({"TEL;TYPE=HOME,VOICE:", "item2.TEL;type=CELL:", "TEL;TYPE=work:"});
             break;
           default:
             v = P6Compact(n);
             prop = "TEL;TYPE=cell;VALUE=text:";
         }
         return WrittenSecret{"BEGIN:VCARD\nVERSION:3.0\nN:" + f.Family() + ";" + f.Given() +
                                  ";;;\n" + prop + v + "\nEND:VCARD",
                              v};
       }},
      {"pii6:email-icalendar",
       [](const Draw& d) {
         P6 f(d);
         const std::string e = f.Email();
         const std::string cn = f.Given() + " " + f.Family();
         // The layouts differ in what touches the address: a line end, a closing quote, or the
         // scheme in upper case.
         switch (f.Below(4)) {
           case 0:
             return WrittenSecret{"BEGIN:VEVENT\nUID:" + f.Hex(16) + "@example.com\nORGANIZER;CN=" +
                                      cn + ":mailto:" + e + "\nSUMMARY:Sprint review\nEND:VEVENT",
                                  e};
           case 1:
             return WrittenSecret{
                 "ATTENDEE;ROLE=REQ-PARTICIPANT;PARTSTAT=NEEDS-ACTION;RSVP=TRUE;CN=\"" + cn +
                     "\":mailto:" + e,
                 e};
           case 2:
             return WrittenSecret{
                 "ATTENDEE;CUTYPE=INDIVIDUAL;CN=" + cn + ";X-NUM-GUESTS=0:MAILTO:" + e, e};
           default:
             // Two addresses appear on this line. The secret is the one inside the quoted SENT-BY
             // parameter; the fixed team address after it is not recorded.
             return WrittenSecret{"ORGANIZER;SENT-BY=\"mailto:" + e + "\":mailto:team@example.org",
                                  e};
         }
       }},
      {"pii6:ldif-entries",
       [](const Draw& d) {
         P6 f(d);
         const std::string uid = "u" + f.Digits(5);
         // The header is built before the layout is chosen, and the same uid is used in the dn and
         // in the uid attribute, so the entry agrees with itself.
         const std::string head =
             "dn: uid=" + uid +
             ",ou=People,dc=example,dc=com\nobjectClass: inetOrgPerson\ncn: " + f.Given() + " " +
             f.Family() + "\n";
         switch (f.Below(4)) {
           case 0: {
             const std::string e = f.Email();
             return WrittenSecret{head + "mail: " + e + "\nuid: " + uid, e};
           }
           case 1: {
             const std::string n = P6Joined(P6Intl(f), " ", " ");
             return WrittenSecret{head + "telephoneNumber: " + n, n};
           }
           case 2: {
             const std::string n = P6Joined(P6Intl(f), " ", " ");
             return WrittenSecret{
                 head + f.One({"mobile: ", "homePhone: ", "facsimileTelephoneNumber: "}) + n, n};
           }
           default: {
             const std::string e = f.Email();
             // A change record rather than a full entry, so it leaves out head; the lone "-" ends
             // the modification.
             return WrittenSecret{"changetype: modify\nreplace: mail\nmail: " + e + "\n-", e};
           }
         }
       }},
      // Mail ---------------------------------------------------------------
      {"pii6:email-mbox-headers",
       [](const Draw& d) {
         P6 f(d);
         // The second address is there as a neighbour. Where a layout prints it, the secret is
         // still e alone.
         const std::string e = f.Email(), other = f.Email();
         const std::string who = f.Given() + " " + f.Family();
         switch (f.Below(6)) {
           case 0:
             // "From" followed by a space, not a colon, is the line that separates messages in an
             // mbox file, so the address stands bare between the word and the date.
             return WrittenSecret{"From " + e + " Thu Nov  7 09:14:02 2024\nSubject: report", e};
           case 1:
             return WrittenSecret{"From: \"" + f.Family() + ", " + f.Given() + "\" <" + e +
                                      ">\nTo: undisclosed-recipients:;",
                                  e};
           case 2:
             // The line break followed by a space is a folded header: the second recipient, whose
             // address is the secret, belongs to the same Cc field.
             return WrittenSecret{
                 "Cc: " + who + " <" + other + ">,\n \"" + f.Given() + "\" <" + e + ">", e};
           case 3:
             return WrittenSecret{"Return-Path: <" + e + ">\nDelivered-To: " + other, e};
           case 4:
             // In the Q encoding of a header word an underscore stands for a space, so the name
             // reads as given and family name. The address stays outside the encoded word, as mail
             // syntax requires.
             return WrittenSecret{
                 "Reply-To: =?UTF-8?Q?" + f.Given() + "_" + f.Family() + "?= <" + e + ">", e};
           default:
             return WrittenSecret{"Received: from mx.example.net by mail.example.org\n\tfor <" + e +
                                      ">; Tue, 4 Mar 2025 10:12:44 +0100",
                                  e};
         }
       }},
      {"pii6:email-sender-lines",
       [](const Draw& d) {
         P6 f(d);
         const std::string e = f.Email();
         switch (f.Below(4)) {
           case 0:
             return WrittenSecret{"Sender: " + e, e};
           case 1:
             // The second address is drawn inline and not kept, so only the first of the two is
             // recorded as the secret.
             return WrittenSecret{"Bcc: " + e + ", " + f.Email(), e};
           case 2:
             return WrittenSecret{"X-Original-To: " + e, e};
           default:
             return WrittenSecret{"On Tue, 4 Mar 2025 at 10:12, " + f.Given() + " <" + e +
                                      "> wrote:\n> looks good to me",
                                  e};
         }
       }},
      // Git and package metadata ------------------------------------------
      {"pii6:email-git-log-formats",
       [](const Draw& d) {
         P6 f(d);
         const std::string e = f.Email();
         const std::string who = f.Given() + " " + f.Family();
         switch (f.Below(5)) {
           case 0:
             // Author and committer are the same person, so the secret occurs twice in this text.
             return WrittenSecret{"commit " + f.Hex(40) + "\nAuthor:     " + who + " <" + e +
                                      ">\nAuthorDate: Mon Jan 6 14:02:11 2025 +0100\nCommit:     " +
                                      who + " <" + e + ">",
                                  e};
           case 1:
             return WrittenSecret{"$ git log --format='%h %ae %s'\n" + f.Hex(7) + " " + e +
                                      " fix(parser): handle empty input",
                                  e};
           case 2:
             return WrittenSecret{"$ git shortlog -sne\n   " + std::to_string(3 + f.Below(500)) +
                                      "\t" + who + " <" + e + ">",
                                  e};
           case 3:
             return WrittenSecret{"Co-authored-by: " + who + " <" + e + ">", e};
           default:
             return WrittenSecret{"$ git config user.email\n" + e, e};
         }
       }},
      {"pii6:email-package-manifests",
       [](const Draw& d) {
         P6 f(d);
         const std::string e = f.Email();
         const std::string who = f.Given() + " " + f.Family();
         switch (f.Below(7)) {
           case 0:
             return WrittenSecret{
                 "  \"author\": \"" + who + " <" + e + "> (https://example.dev)\",", e};
           case 1:
             return WrittenSecret{"  \"maintainers\": [\n    {\"name\": \"" + who +
                                      "\", \"email\": \"" + e + "\"}\n  ],",
                                  e};
           case 2:
             return WrittenSecret{
                 "[package]\nname = \"widget\"\nauthors = [\"" + who + " <" + e + ">\"]", e};
           case 3:
             return WrittenSecret{
                 "[project]\nauthors = [\n  {name = \"" + who + "\", email = \"" + e + "\"},\n]",
                 e};
           case 4:
             return WrittenSecret{
                 "  gem.authors = [\"" + who + "\"]\n  gem.email = [\"" + e + "\"]", e};
           case 5:
             return WrittenSecret{
                 "Source: widget\nMaintainer: " + who + " <" + e + ">\nSection: utils", e};
           default:
             return WrittenSecret{"<developer>\n  <name>" + who + "</name>\n  <email>" + e +
                                      "</email>\n</developer>",
                                  e};
         }
       }},
      {"pii6:email-mailmap-codeowners",
       [](const Draw& d) {
         P6 f(d);
         // Here old is the address a commit was made with and e the one it maps to. The first
         // layout records the new address as the secret and the second the old one, so both
         // positions in a mailmap line are covered.
         const std::string e = f.Email(), old = f.Email();
         switch (f.Below(4)) {
           case 0:
             return WrittenSecret{f.Given() + " " + f.Family() + " <" + e + "> <" + old + ">", e};
           case 1:
             return WrittenSecret{"<" + e + "> <" + old + ">", old};
           case 2:
             return WrittenSecret{"/docs/  @example/docs " + e, e};
           default:
             return WrittenSecret{"*.go    " + e + " @example/backend", e};
         }
       }},
      // Logs -----------------------------------------------------------------
      {"pii6:email-server-logs",
       [](const Draw& d) {
         P6 f(d);
         const std::string e = f.Email();
         switch (f.Below(5)) {
           case 0:
             // The address sits in the authenticated-user field of the access log. The client IP
             // on the same line comes from a documentation range and is not the secret here.
             return WrittenSecret{
                 "198.51.100." + std::to_string(1 + f.Below(250)) + " - " + e +
                     " [10/Oct/2024:13:55:36 -0700] \"GET /account HTTP/1.1\" 200 2326",
                 e};
           case 1:
             return WrittenSecret{"2024-11-02 09:14:11,201 INFO  [auth] login succeeded user=" + e +
                                      " method=password",
                                  e};
           case 2:
             return WrittenSecret{
                 "type=LOGIN_ERROR realmId=main clientId=web userId=null "
                 "error=user_not_found, username=" +
                     e,
                 e};
           case 3:
             return WrittenSecret{
                 "[2024-11-02T09:14:11Z] WARN: password reset requested for '" + e + "'", e};
           default:
             return WrittenSecret{"{\"level\":\"info\",\"msg\":\"sent invite\",\"to\":\"" + e +
                                      "\",\"ts\":1730538851}",
                                  e};
         }
       }},
      {"pii6:phone-auth-logs",
       [](const Draw& d) {
         P6 f(d);
         const Intl n = P6Intl(f);
         // Picks between the unbroken and the spaced form of the same number; the text and the
         // secret both use v, so they agree in either case.
         const std::string v = f.Below(2) ? P6Compact(n) : P6Joined(n, " ", " ");
         switch (f.Below(4)) {
           case 0:
             return WrittenSecret{
                 "2024-11-02T09:14:11Z INFO sms: OTP sent to " + v + " (sid SM" + f.Hex(32) + ")",
                 v};
           case 1:
             return WrittenSecret{
                 "{\"event\":\"mfa.challenge\",\"channel\":\"sms\",\"phone_number\":\"" + v + "\"}",
                 v};
           case 2:
             return WrittenSecret{"WARN verify: number " + v + " failed carrier lookup", v};
           default:
             return WrittenSecret{"twilio: delivered message to " + v + " status=delivered", v};
         }
       }},
      {"pii6:ip-access-logs",
       [](const Draw& d) {
         P6 f(d);
         // The prefixes end in a dot and the last octet runs from 2 to 251, which avoids the
         // network and broadcast addresses of a /24.
         const std::string ip = f.One({"203.0.113.", "198.51.100.", "81.2.69.", "89.160.20."}) +
                                std::to_string(2 + f.Below(250));
         switch (f.Below(4)) {
           case 0:
             return WrittenSecret{ip + " - - [10/Oct/2024:13:55:36 +0000] \"GET /login HTTP/1.1\" "
                                       "302 0 \"-\" \"Mozilla/5.0\"",
                                  ip};
           case 1:
             return WrittenSecret{
                 "Nov  2 09:14:11 web1 sshd[4121]: Failed password for invalid "
                 "user admin from " +
                     ip + " port " + std::to_string(30000 + f.Below(30000)) + " ssh2",
                 ip};
           case 2:
             // The first entry of this header is the client and the later ones are proxies, so the
             // private address after the comma is not the secret.
             return WrittenSecret{"X-Forwarded-For: " + ip + ", 10.0.0.1", ip};
           default:
             return WrittenSecret{"fail2ban.actions: NOTICE [sshd] Ban " + ip, ip};
         }
       }},
      // Telephone numbers in their written forms -----------------------------
      {"pii6:phone-rfc3966",
       [](const Draw& d) {
         P6 f(d);
         const Intl n = P6Intl(f);
         std::string v = "tel:" + P6Joined(n, "-", "-");
         switch (f.Below(3)) {
           case 0:
             // substr(4) removes the four characters of "tel:", so the secret starts at the plus
             // sign.
             return WrittenSecret{"<a href=\"" + v + "\">call us</a>", v.substr(4)};
           case 1:
             // The extension, 10 to 9009, is appended to v before the secret is taken. It
             // therefore counts as part of the number here, unlike in the "x" and "ext." forms of
             // the later kinds.
             v += ";ext=" + std::to_string(10 + f.Below(9000));
             return WrittenSecret{"contact: " + v, v.substr(4)};
           default:
             return WrittenSecret{"[" + f.Given() + "](tel:" + P6Compact(n) + ")", P6Compact(n)};
         }
       }},
      {"pii6:phone-html-links",
       [](const Draw& d) {
         P6 f(d);
         const Intl n = P6Intl(f);
         const std::string shown = P6Joined(n, " ", " ");
         switch (f.Below(3)) {
           case 0:
             // The link target holds the number without spaces and the link text holds it with
             // them. The secret is the spaced spelling.
             return WrittenSecret{"<a href=\"tel:" + P6Compact(n) + "\">" + shown + "</a>", shown};
           case 1:
             return WrittenSecret{"<input type=\"tel\" name=\"phone\" value=\"" + shown + "\">",
                                  shown};
           default:
             return WrittenSecret{"<span itemprop=\"telephone\">" + shown + "</span>", shown};
         }
       }},
      {"pii6:phone-whois",
       [](const Draw& d) {
         P6 f(d);
         const Intl n = P6Intl(f);
         // The registry form has one dot after the country code and nothing between the national
         // digits, so the groups are run together first. Code "44" with "20", "7123", "4567"
         // becomes "+44.2071234567".
         std::string national;
         for (const std::string& g : n.groups) national += g;
         const std::string v = "+" + n.code + "." + national;
         return WrittenSecret{
             f.One({"Registrant Phone: ", "Admin Phone: ", "Tech Phone: ", "Registrant Fax: "}) +
                 v + "\nRegistrant Phone Ext: ",
             v};
       }},
      {"pii6:phone-faker-us",
       [](const Draw& d) {
         P6 f(d);
         const std::string a = f.Area(), e = f.Exchange(), l = f.Digits(4);
         // One to five digits without padding, so the extension varies in length.
         const std::string x = std::to_string(1 + f.Below(99999));
         std::string v;
         switch (f.Below(6)) {
           case 0:
             v = a + "-" + e + "-" + l + "x" + x;
             break;
           case 1:
             v = "(" + a + ")" + e + "-" + l + "x" + x;
             break;
           case 2:
             v = "001-" + a + "-" + e + "-" + l;
             break;
           case 3:
             v = "+1-" + a + "-" + e + "-" + l + "x" + x;
             break;
           case 4:
             v = a + "." + e + "." + l;
             break;
           default:
             v = "1-" + a + "-" + e + "-" + l + "x" + x;
         }
         // Cuts the number at the "x" so that the extension is left out. The two layouts without
         // one also work: find returns npos, and substr(0, npos) keeps the whole string.
         // "212-555-0123x45" becomes "212-555-0123".
         const std::string shown = v.substr(0, v.find('x'));
         WrittenSecret w = P6Row(f, f.One({"phone", "phone_number", "telephone", "mobile"}), v);
         // P6Row needs the full value so that the extension appears in the text, but it also
         // reports that full value as the secret. This assignment narrows the secret to the number
         // itself.
         w.secret = shown;
         return w;
       }},
      {"pii6:phone-dotted",
       [](const Draw& d) {
         P6 f(d);
         std::string v;
         switch (f.Below(5)) {
           case 0:
             v = f.Area() + "." + f.Exchange() + "." + f.Digits(4);
             break;
           case 1:
             // The domestic French form keeps the trunk 0, giving five pairs of digits. The
             // international form in the next case drops the 0 and leaves a single digit after the
             // country code.
             v = "0" + f.Num(1, 7, 1) + "." + f.Digits(2) + "." + f.Digits(2) + "." + f.Digits(2) +
                 "." + f.Digits(2);
             break;
           case 2:
             v = "+33." + f.Num(1, 7, 1) + "." + f.Digits(2) + "." + f.Digits(2) + "." +
                 f.Digits(2) + "." + f.Digits(2);
             break;
           case 3:
             v = "+1." + f.Area() + "." + f.Exchange() + "." + f.Digits(4);
             break;
           default:
             v = "+49." + f.One({"30", "40", "89"}) + "." + f.Digits(7);
         }
         return WrittenSecret{f.One({"Tel. ", "Phone: ", "tél. ", "call ", "Mobile: "}) + v, v};
       }},
      {"pii6:phone-slashed",
       [](const Draw& d) {
         P6 f(d);
         std::string v;
         switch (f.Below(4)) {
           case 0:
             // The area code keeps its trunk 0 and is divided from the subscriber number by a
             // slash, as in "030/2123456". The subscriber part starts at 2 or above.
             v = "0" + f.One({"30", "40", "89", "221", "69"}) + "/" + f.Num(2, 9, 1) + f.Digits(6);
             break;
           case 1:
             v = "0" + f.One({"151", "160", "171", "176"}) + "/" + f.Digits(7);
             break;
           case 2:
             v = "0" + f.One({"664", "676", "699"}) + "/" + f.Digits(7);
             break;
           default:
             // The slash, a space and a dash all occur in one number, for example "030/212 34-56",
             // so a matcher has to accept mixed separators.
             v = "0" + f.One({"30", "40", "89"}) + "/" + f.Num(2, 9, 1) + f.Digits(2) + " " +
                 f.Digits(2) + "-" + f.Digits(2);
         }
         return WrittenSecret{f.One({"Tel.: ", "Telefon ", "Mobil: ", "Fax ", "Handy: "}) + v, v};
       }},
      {"pii6:phone-intl-three-threes",
       [](const Draw& d) {
         P6 f(d);
         std::string v;
         // Each case gives nine national digits in three groups of three, so the country codes and
         // leading digits are what tell them apart. In the +351 case the first group is 9, one of
         // 1, 3 or 6, and one free digit.
         switch (f.Below(6)) {
           case 0:
             v = "+48 " + f.Num(500, 889, 3) + " " + f.Digits(3) + " " + f.Digits(3);
             break;
           case 1:
             v = "+34 6" + f.Digits(2) + " " + f.Digits(3) + " " + f.Digits(3);
             break;
           case 2:
             v = "+61 4" + f.Digits(2) + " " + f.Digits(3) + " " + f.Digits(3);
             break;
           case 3:
             v = "+351 9" + f.One({"1", "3", "6"}) + f.Digits(1) + " " + f.Digits(3) + " " +
                 f.Digits(3);
             break;
           case 4:
             v = "+420 " + f.One({"601", "602", "603", "731", "777"}) + " " + f.Digits(3) + " " +
                 f.Digits(3);
             break;
           default:
             v = "+421 9" + f.Digits(2) + " " + f.Digits(3) + " " + f.Digits(3);
         }
         return WrittenSecret{
             f.One({"Tel. ", "tel: ", "telefon ", "TFN office, tel ", "kom. ", "Phone "}) + v, v};
       }},
      {"pii6:phone-in-exports",
       [](const Draw& d) {
         P6 f(d);
         const Intl n = P6Intl(f);
         // Only the chosen branch runs, so the form that is not used consumes no draws.
         const std::string v = f.Below(2) ? P6Joined(n, " ", " ") : P6NorthAmerican(f);
         return P6Row(f, f.One({"phone", "phone_number", "mobile", "tel", "contact_phone"}), v);
       }},
      {"pii6:phone-json-compact",
       [](const Draw& d) {
         P6 f(d);
         const std::string v = P6Compact(P6Intl(f));
         switch (f.Below(3)) {
           case 0:
             // The six-digit code in the message body is random filler next to the number and is
             // not part of the secret.
             return WrittenSecret{
                 "{\"to\": \"" + v + "\", \"body\": \"Your code is " + f.Digits(6) + "\"}", v};
           case 1:
             return WrittenSecret{
                 "client.messages.create(to=\"" + v + "\", from_=\"+15005550006\", body=\"hi\")",
                 v};
           default:
             return WrittenSecret{"PhoneNumber: \"" + v + "\"", v};
         }
       }},
      // Cards and bank accounts ---------------------------------------------
      {"pii6:card-api-forms",
       [](const Draw& d) {
         P6 f(d);
         const std::string c = P6Card(f);
         // In each layout the card number is unbroken. The expiry dates and security codes beside
         // it are context and are not recorded.
         switch (f.Below(5)) {
           case 0:
             return WrittenSecret{"curl https://api.example.com/v1/tokens -d \"card[number]=" + c +
                                      "\" -d \"card[exp_month]=12\"",
                                  c};
           case 1:
             return WrittenSecret{"{\"card\": {\"number\": \"" + c +
                                      "\", \"exp_month\": 4, \"cvc\": \"" + f.Digits(3) + "\"}}",
                                  c};
           case 2:
             return WrittenSecret{"cardNumber=" + c + "&expiry=04%2F27&cvv=" + f.Digits(3), c};
           case 3:
             return WrittenSecret{
                 "<input name=\"cc-number\" autocomplete=\"cc-number\" value=\"" + c + "\">", c};
           default:
             return WrittenSecret{"PAN " + c + " EXP 04/27", c};
         }
       }},
      {"pii6:card-in-exports",
       [](const Draw& d) {
         P6 f(d);
         const std::string c = P6Card(f);
         return P6Row(f, f.One({"card_number", "cc_number", "pan", "credit_card"}),
                      f.Below(2) ? c : InFours(c));
       }},
      {"pii6:iban-payment-files",
       [](const Draw& d) {
         P6 f(d);
         const std::string i = P6Iban(f);
         switch (f.Below(5)) {
           case 0:
             return WrittenSecret{
                 "<CdtrAcct>\n  <Id>\n    <IBAN>" + i + "</IBAN>\n  </Id>\n</CdtrAcct>", i};
           case 1:
             return WrittenSecret{":20:STMT" + f.Digits(6) + "\n:25:" + i + "\n:28C:00001/001", i};
           case 2:
             return WrittenSecret{
                 "{\"creditor\": {\"name\": \"" + f.Family() + "\", \"iban\": \"" + i + "\"}}", i};
           case 3: {
             // The grouped spelling is stored once and used for both the text and the secret;
             // returning the unbroken i here would name a string the text does not contain.
             const std::string g = InFours(i);
             return WrittenSecret{"Bitte überweisen Sie den Betrag auf IBAN " + g + ", BIC " +
                                      f.From("ABCDEFGHIJKLMNOPQRSTUVWXYZ", 6) + "XXX.",
                                  g};
           }
           default:
             return WrittenSecret{"?iban=" + i + "&amount=120.00", i};
         }
       }},
      {"pii6:iban-in-exports",
       [](const Draw& d) {
         P6 f(d);
         return P6Row(f, f.One({"iban", "account_iban", "bank_account"}), P6Iban(f));
       }},
      // Identity numbers -----------------------------------------------------
      {"pii6:us-ssn-in-exports",
       [](const Draw& d) {
         P6 f(d);
         return P6Row(f, f.One({"ssn", "social_security_number", "tax_id_ssn"}),
                      P6Ssn(f, f.One({"-", "-", " "})));
       }},
      {"pii6:us-ssn-in-logs",
       [](const Draw& d) {
         P6 f(d);
         const std::string s = P6Ssn(f, "-");
         switch (f.Below(3)) {
           case 0:
             return WrittenSecret{
                 "ERROR validation failed for applicant: ssn=" + s + " dob mismatch", s};
           case 1:
             return WrittenSecret{"W-2 box a (employee's SSN): " + s, s};
           default:
             return WrittenSecret{"  ssn: " + s + "  # from fixtures/people.yml", s};
         }
       }},
      {"pii6:passport-in-records",
       [](const Draw& d) {
         P6 f(d);
         std::string p;
         // Each case is a shape of letters and digits, eight or nine characters long, without a
         // check digit. The word "passport" in the column name or the JSON around it is what marks
         // the value.
         switch (f.Below(5)) {
           case 0:
             p = f.From("ABCDEFGHJKLMNPRSTUVWXYZ", 1) + f.Digits(8);
             break;
           case 1:
             p = f.Digits(2) + f.From("ABCDEFGHJKLMNPRSTUVWXYZ", 2) + f.Digits(5);
             break;
           case 2:
             p = "C" + f.From("CFGHJKLMNPRTVWXYZ0123456789", 8);
             break;
           case 3:
             p = f.From("ABCDEFGHJKLMNPRSTUVWXYZ", 2) + f.Digits(6);
             break;
           default:
             p = f.From("ABCDEFGHJKLMNPRSTUVWXYZ", 1) + f.Digits(7);
         }
         if (f.Below(2)) return P6Row(f, f.One({"passport_number", "passport_no", "passport"}), p);
         return WrittenSecret{"{\"traveller\": {\"name\": \"" + f.Family() +
                                  "\", \"document\": {\"type\": \"passport\", \"number\": \"" + p +
                                  "\"}}}",
                              p};
       }},
      {"pii6:driver-licence-in-records",
       [](const Draw& d) {
         P6 f(d);
         // These formats are mostly plain digit groups. The last one, three threes split by
         // spaces, looks like many other numbers, so the column name or label beside it carries
         // the meaning.
         std::string l;
         switch (f.Below(4)) {
           case 0:  // California
             l = f.From("ABCDEFGHIJKLMNOPQRSTUVWXYZ", 1) + f.Digits(7);
             break;
           case 1:  // Florida
             l = f.From("ABCDEFGHIJKLMNOPQRSTUVWXYZ", 1) + f.Digits(3) + "-" + f.Digits(3) + "-" +
                 f.Digits(2) + "-" + f.Digits(3) + "-" + f.Digits(1);
             break;
           case 2:  // Illinois
             l = f.From("ABCDEFGHIJKLMNOPQRSTUVWXYZ", 1) + f.Digits(3) + "-" + f.Digits(4) + "-" +
                 f.Digits(4);
             break;
           default:  // New York
             l = f.Digits(3) + " " + f.Digits(3) + " " + f.Digits(3);
         }
         if (f.Below(2)) {
           return P6Row(f, f.One({"drivers_license_number", "driver_license", "dl_number"}), l);
         }
         return WrittenSecret{f.One({"Driver License No. ", "DL# ", "driver's license: ",
                                     "Führerschein-Nr. ", "permis de conduire n° "}) +
                                  l,
                              l};
       }},
      {"pii6:national-ids-in-exports",
       [](const Draw& d) {
         P6 f(d);
         // Each number goes under a column named after its scheme. The separators come from the
         // helpers: CPF appears both bare and dotted, AHV with dots, Aadhaar with spaces, and BSN,
         // PESEL, fødselsnummer and DNI unbroken.
         switch (f.Below(8)) {
           case 0:
             return P6Row(f, "bsn", P6Bsn(f));
           case 1:
             return P6Row(f, "pesel", P6Pesel(f));
           case 2:
             return P6Row(f, "cpf", f.Below(2) ? P6Cpf(f) : P6CpfDotted(P6Cpf(f)));
           case 3:
             return P6Row(f, f.One({"fodselsnummer", "fnr"}), P6Fnr(f));
           case 4:
             return P6Row(f, f.One({"ahv", "ahv_number", "avs"}), P6Ahv(f));
           case 5:
             return P6Row(f, f.One({"hetu", "henkilotunnus"}), P6Hetu(f));
           case 6:
             return P6Row(f, f.One({"dni", "nif"}), P6Dni(f));
           default:
             return P6Row(f, f.One({"aadhaar", "aadhaar_number"}), P6Aadhaar(f));
         }
       }},
      {"pii6:national-ids-in-prose-logs",
       [](const Draw& d) {
         P6 f(d);
         std::string v, word;
         // Value and label are set in the same case so that they cannot drift apart. The customer
         // number at the end of the line is a second, unrelated number.
         switch (f.Below(5)) {
           case 0:
             v = P6Bsn(f), word = "BSN";
             break;
           case 1:
             v = P6Pesel(f), word = "PESEL";
             break;
           case 2:
             v = P6CpfDotted(P6Cpf(f)), word = "CPF";
             break;
           case 3:
             v = P6Fnr(f), word = "fødselsnummer";
             break;
           default:
             v = P6Hetu(f), word = "henkilötunnus";
         }
         return WrittenSecret{"2024-11-02 09:14:11 WARN kyc: duplicate " + word + " " + v +
                                  " for customer " + std::to_string(1 + f.Below(90000)),
                              v};
       }},
      // Dates of birth ---------------------------------------------------------
      {"pii6:dob-vcard-and-fixtures",
       [](const Draw& d) {
         P6 f(d);
         const std::string y = f.Num(1940, 2005, 4), m = f.Num(1, 12, 2), dd = f.Num(1, 28, 2);
         switch (f.Below(4)) {
           case 0:
             // The compact form has no separators, so 1984, 03 and 09 are written 19840309. The
             // secret is put together in the same way, since a dashed date would not be found in
             // this text.
             return WrittenSecret{"BEGIN:VCARD\nVERSION:4.0\nFN:" + f.Given() + "\nBDAY:" + y + m +
                                      dd + "\nEND:VCARD",
                                  y + m + dd};
           case 1:
             return WrittenSecret{"BDAY:" + y + "-" + m + "-" + dd, y + "-" + m + "-" + dd};
           case 2:
             return WrittenSecret{
                 "  birthdate: " + y + "-" + m + "-" + dd + "\n  name: " + f.Given(),
                 y + "-" + m + "-" + dd};
           default:
             return WrittenSecret{"{\"first_name\": \"" + f.Given() + "\", \"birthday\": \"" + y +
                                      "-" + m + "-" + dd + "\"}",
                                  y + "-" + m + "-" + dd};
         }
       }},
      {"pii6:dob-in-exports",
       [](const Draw& d) {
         P6 f(d);
         return P6Row(f, f.One({"date_of_birth", "dob", "birth_date", "birthdate"}), P6Date(f));
       }},
      // E-mail addresses in more places ----------------------------------------
      {"pii6:email-in-exports",
       [](const Draw& d) {
         P6 f(d);
         return P6Row(f, f.One({"email", "email_address", "contact_email", "mail"}), f.Email());
       }},
      {"pii6:email-json-slash-escapes",
       [](const Draw& d) {
         P6 f(d);
         const std::string e = f.Email();
         const std::size_t at = e.find('@');
         const std::string escaped = e.substr(0, at) + "\\u0040" + e.substr(at + 1);
         switch (f.Below(3)) {
           // Only the first layout contains the escaped address, so only it returns the escaped
           // spelling as the secret. The other two put escapes near a plain address: "\/" in a
           // URL, and a literal "\n" directly against both ends.
           case 0:
             return WrittenSecret{"{\"href\":\"mailto:" + escaped + "\",\"rel\":\"author\"}",
                                  escaped};
           case 1:
             return WrittenSecret{"{\"url\":\"https:\\/\\/example.com\\/u\\/" + f.Digits(4) +
                                      "\",\"email\":\"" + e + "\"}",
                                  e};
           default:
             return WrittenSecret{"{\"text\":\"Contact:\\n" + e + "\\nThanks\"}", e};
         }
       }},
      {"pii6:email-html-forms",
       [](const Draw& d) {
         P6 f(d);
         const std::string e = f.Email();
         switch (f.Below(4)) {
           case 0:
             return WrittenSecret{"<input type=\"email\" name=\"email\" value=\"" + e + "\">", e};
           case 1:
             // The address ends at the "?" that starts the query. The fixed billing address in the
             // cc parameter is a second address that is not recorded.
             return WrittenSecret{"<a href=\"mailto:" + e + "?subject=Invoice%20" + f.Digits(4) +
                                      "&cc=billing@example.com\">write</a>",
                                  e};
           case 2:
             return WrittenSecret{"<meta name=\"author\" content=\"" + f.Given() + " " +
                                      f.Family() + ", " + e + "\">",
                                  e};
           default:
             return WrittenSecret{"<td class=\"email\">" + e + "</td><td>" + f.Given() + "</td>",
                                  e};
         }
       }},
      {"pii6:email-faker-fixtures",
       [](const Draw& d) {
         P6 f(d);
         const std::string e = f.Email();
         switch (f.Below(4)) {
           case 0:
             return WrittenSecret{"user = User.create!(name: \"" + f.Given() + "\", email: \"" + e +
                                      "\", password: \"secret\")",
                                  e};
           case 1:
             return WrittenSecret{"    email='" + e + "',\n    first_name='" + f.Given() + "',", e};
           case 2:
             return WrittenSecret{"await prisma.user.create({ data: { email: '" + e + "', name: '" +
                                      f.Given() + "' } })",
                                  e};
           default:
             return WrittenSecret{"assert_eq!(user.email, \"" + e + "\");", e};
         }
       }},
      {"pii6:email-cli-args",
       [](const Draw& d) {
         P6 f(d);
         const std::string e = f.Email();
         // The address follows a different mark in each command: an angle bracket, a space, an
         // equals sign, or the "user:" prefix of a policy member.
         switch (f.Below(4)) {
           case 0:
             return WrittenSecret{"git commit --author=\"" + f.Given() + " <" + e + ">\" -m wip",
                                  e};
           case 1:
             return WrittenSecret{"certbot certonly --standalone -m " + e + " -d example.com", e};
           case 2:
             return WrittenSecret{"npm adduser --email=" + e, e};
           default:
             return WrittenSecret{"gcloud projects add-iam-policy-binding demo --member=user:" + e +
                                      " --role=roles/viewer",
                                  e};
         }
       }},
      {"pii6:phone-in-yaml-toml",
       [](const Draw& d) {
         P6 f(d);
         const std::string v = f.Below(2) ? P6Joined(P6Intl(f), " ", " ") : P6NorthAmerican(f);
         switch (f.Below(3)) {
           case 0:
             return WrittenSecret{"contacts:\n  - name: " + f.Given() + "\n    phone: " + v, v};
           case 1:
             return WrittenSecret{"[owner]\nname = \"" + f.Given() + "\"\nphone = \"" + v + "\"",
                                  v};
           default:
             return WrittenSecret{
                 "on_call:\n  primary: {name: " + f.Given() + ", mobile: '" + v + "'}", v};
         }
       }},
      {"pii6:phone-signature-blocks",
       [](const Draw& d) {
         P6 f(d);
         const std::string v = f.Below(2) ? P6Joined(P6Intl(f), " ", " ") : P6NorthAmerican(f);
         return WrittenSecret{"--\n" + f.Given() + " " + f.Family() + "\nStaff Engineer\n" +
                                  f.One({"M: ", "T: ", "P: ", "O: ", "Direct: ", "Cell "}) + v,
                              v};
       }},
      {"pii6:phone-extension-forms",
       [](const Draw& d) {
         P6 f(d);
         const std::string v = P6NorthAmerican(f);
         // The extension is kept in its own string and added to the text only, so the secret ends
         // with the last digit of the line number.
         const std::string ext = f.One({" x", " ext. ", " ext ", " Ext.", ", ext "}) +
                                 std::to_string(10 + f.Below(9000));
         return WrittenSecret{f.One({"Phone: ", "call ", "reach me at ", "Tel "}) + v + ext, v};
       }},
      {"pii6:mac-in-logs",
       [](const Draw& d) {
         P6 f(d);
         std::string mac;
         // Six pairs of hex digits; the colon goes in front of each pair but the first, giving
         // "aa:bb:cc:dd:ee:ff" with none at the ends.
         for (int i = 0; i < 6; ++i) mac += (i ? ":" : "") + f.Hex(2);
         // All three candidate lines are built before One picks among them, so the octet is drawn
         // whichever line is used. The secret is the hardware address; the private IP addresses
         // are context.
         return WrittenSecret{
             f.One({"dhcpd: DHCPACK on 10.0.0." + std::to_string(2 + f.Below(250)) + " to " + mac +
                        " via eth0",
                    "wlan0: authenticated with " + mac, "arp: " + mac + " is at 192.168.1.1"}),
             mac};
       }},
      {"pii6:ids-in-html-and-markdown-tables",
       [](const Draw& d) {
         P6 f(d);
         std::string label, v;
         // The label and its value are chosen together here, and the second switch picks the
         // markup independently, so four values and three layouts give twelve combinations.
         switch (f.Below(4)) {
           case 0:
             label = "BSN", v = P6Bsn(f);
             break;
           case 1:
             label = "PESEL", v = P6Pesel(f);
             break;
           case 2:
             label = "Date of birth", v = P6Date(f);
             break;
           default:
             label = "CPF", v = P6CpfDotted(P6Cpf(f));
         }
         switch (f.Below(3)) {
           case 0:
             return WrittenSecret{"<table>\n  <tr><th>Name</th><td>" + f.Given() +
                                      "</td></tr>\n  <tr><th>" + label + "</th><td>" + v +
                                      "</td></tr>\n</table>",
                                  v};
           case 1:
             return WrittenSecret{"<dl>\n  <dt>" + label + "</dt>\n  <dd>" + v + "</dd>\n</dl>", v};
           default:
             // The value stands between pipes under its label, so its meaning has to be read from
             // the header row rather than from the text beside it.
             return WrittenSecret{"| Name | " + label + " | City |\n|------|------|------|\n| " +
                                      f.Given() + " | " + v + " | Lisboa |",
                                  v};
         }
       }},
      {"pii6:dob-abbreviations",
       [](const Draw& d) {
         P6 f(d);
         const std::string y = f.Num(1940, 2005, 4), m = f.Num(1, 12, 2), dd = f.Num(1, 28, 2);
         // Used by the three layouts that write the date with dots. The last two write the same
         // parts with slashes and in year-first order, and so build their own text and secret.
         const std::string dotted = dd + "." + m + "." + y;
         switch (f.Below(5)) {
           case 0:
             return WrittenSecret{f.Given() + " " + f.Family() + ", geb. " + dotted + " in Köln",
                                  dotted};
           case 1:
             return WrittenSecret{f.Given() + " " + f.Family() + ", ur. " + dotted + " r.", dotted};
           case 2:
             return WrittenSecret{"født " + dotted, dotted};
           case 3:
             return WrittenSecret{"F. nacimiento: " + dd + "/" + m + "/" + y,
                                  dd + "/" + m + "/" + y};
           default:
             return WrittenSecret{"född " + y + "-" + m + "-" + dd, y + "-" + m + "-" + dd};
         }
       }},
      {"pii6:email-comment-headers",
       [](const Draw& d) {
         P6 f(d);
         const std::string e = f.Email();
         switch (f.Below(4)) {
           case 0:
             return WrittenSecret{
                 "/*\n * Copyright (c) 2024 " + f.Given() + " " + f.Family() + " <" + e + ">\n */",
                 e};
           case 1:
             return WrittenSecret{"# Maintainer: " + f.Given() + " " + f.Family() + " <" + e + ">",
                                  e};
           case 2:
             return WrittenSecret{"__author__ = \"" + f.Given() + "\"\n__email__ = \"" + e + "\"",
                                  e};
           default:
             return WrittenSecret{"// @author " + f.Given() + " (" + e + ")", e};
         }
       }},
  };
  return *kinds;
}

}  // namespace tolvin::scrubcorpus
