// Corpus kinds of personal data in the layouts people write without a
// country code or a standard's punctuation: national phone layouts after the
// words each language calls a phone by, US Social Security numbers after the
// shorthands forms use, Korea's resident numbers of both eras, the machine-
// readable zone of a passport and passport numbers after naming words in
// many languages, driving licence numbers in each state's or country's
// layout, e-mail addresses in headers, links, query strings and the
// "[at]"/"[dot]" spelling, IBANs in groups, UK postcodes after an address
// word and dates of birth in many languages. Check digits are computed by
// each format's published algorithm.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "tests/scrub/corpus/check_digits.h"
#include "tests/scrub/corpus/kinds.h"

namespace tolvin::scrubcorpus {
namespace {

// Alphabet handed to From wherever a format takes any capital letter. Formats that leave letters
// out, such as the Washington licence and the UK postcode below, pass their own shorter alphabet
// instead.
constexpr std::string_view kP4Upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Adds the pools and number helpers that the kinds share to the drawing methods inherited from
// Drawn (One, Below, Digits, From). The inherited constructors let each kind's lambda wrap its
// Draw as `P4 f(d)`, and the choices that follow are drawn through that object.
class P4 : public Drawn {
 public:
  using Drawn::Drawn;
  // Several names hold accented letters and one a hyphen, so texts that carry a name also carry
  // bytes beyond ASCII next to the value.
  std::string Given() {
    return One({"Anna", "Tomás", "Chiara", "Joana", "Piotr", "Min-jun", "Yuki", "Rahul", "Léa",
                "Jonas", "Sofia", "Mateus"});
  }
  // Drawn apart from Given(), so a given name of one language can stand beside a family name of
  // another.
  std::string Family() {
    return One({"Eriksson", "Fernández", "Bianchi", "Silva", "Kowalski", "Kim", "Sato", "Gupta",
                "Moreau", "Becker", "Jansen", "Souza"});
  }
  // A lower-case mailbox name.
  std::string Local() {
    // Joins two ASCII pools with a separator that may be empty, so both "anna.eriksson" and
    // "yukisato" can come out. Every given name here starts with a letter from a to z; the
    // plus-tag kind relies on that when it turns the first letter into a capital by arithmetic.
    return One({"anna", "tomas", "chiara", "joana", "piotr", "minjun", "yuki", "rahul", "lea",
                "jonas", "sofia", "mateus"}) +
           One({".", "_", "", "-"}) +
           One({"eriksson", "fernandez", "bianchi", "silva", "kowalski", "kim", "sato", "gupta",
                "moreau", "becker", "jansen", "souza"});
  }
  // The domains run from two labels (example.com) to four (corp.example.co.uk), and one has a
  // hyphen, so the end of an address can't be found by assuming a single dot.
  std::string Domain() {
    return One({"example.com", "example.org", "mail.example.net", "corp.example.co.uk", "posteo.de",
                "uni-example.edu", "example.com.br", "example.jp"});
  }
  // A decimal number from lo to hi, both included: the count passed to Below is hi - lo + 1. Needs
  // hi >= lo, since a negative count would wrap when cast to size_t, and lo >= 0, since padding
  // zeros would land before a minus sign.
  std::string Num(int lo, int hi, int width) {
    std::string s =
        std::to_string(lo + static_cast<int>(Below(static_cast<std::size_t>(hi - lo + 1))));
    while (static_cast<int>(s.size()) < width) s = "0" + s;
    // The width is a minimum and longer numbers are not cut. Num(1, 9999, 4) that draws 7 gives
    // "0007", and one that draws 1234 is left as it is.
    return s;
  }
  // A plausible birth date: YY, MM and DD.
  std::array<std::string, 3> Born() { return {Num(0, 99, 2), Num(1, 12, 2), Num(1, 28, 2)}; }
  // Four digits with the century, for dates written in full; Born() gives the two-digit years that
  // ID numbers use.
  std::string Year() { return Num(1940, 2008, 4); }
};

// `value` after `label` where a session holds it: prose, a JSON member, a
// YAML line, a table row, escaped JSON in a string, a form field.
WrittenSecret P4Put(P4& f, std::string_view label, std::string_view key, const std::string& value) {
  // Both views are copied into strings because the concatenations below need std::string operands.
  // The copies also mean the views need only live as long as the call, so callers may pass a label
  // or key drawn on the spot.
  const std::string l(label), k(key);
  // Each shape uses either the label or the key, not both, so a caller must pass two names that
  // would each identify the value by itself. The second member returned is the value exactly as it
  // stands inside the text.
  switch (f.Below(6)) {
    case 0:
      return {l + ": " + value, value};
    case 1:
      return {"{\"" + k + "\": \"" + value + "\", \"updated\": true}", value};
    case 2:
      return {"  " + k + ": \"" + value + "\"", value};
    // The name cell comes before the label, so the value doesn't open the row, and it is closed by
    // a space and a bar, not by a quote.
    case 3:
      return {"| " + f.Given() + " " + f.Family() + " | " + l + " " + value + " |", value};
    // JSON nested in a string: the backslashes are part of the text, so the value is followed by a
    // backslash and then a quote. The backslash doesn't belong to the value.
    case 4:
      return {"{\\\"" + k + "\\\":\\\"" + value + "\\\"}", value};
    default:
      return {"please note " + l + " " + value + " for the contact record", value};
  }
}

// A phone number after a naming word of `words`, or in a field so named.
WrittenSecret P4Phone(P4& f, std::initializer_list<std::string_view> words, std::string_view key,
                      const std::string& n) {
  // Picks one word by offset from the list's start. The list must not be empty, or there is no
  // element to read.
  const std::string w(*(words.begin() + f.Below(words.size())));
  // Three shapes use the word drawn above and two use the key, so a phone kind's key has to name a
  // phone as plainly as its words do.
  switch (f.Below(5)) {
    case 0:
      return {w + " " + n, n};
    // The opening hours put more digits shortly after the number. They are not part of the value
    // returned, which ends before the space and bracket.
    case 1:
      return {w + ": " + n + " (ab 9 Uhr / from 9am)", n};
    case 2:
      return {"{\"" + std::string(key) + "\": \"" + n + "\"}", n};
    case 3:
      return {"Kontakt / contact — " + w + " " + n + ", " + f.Given() + " " + f.Family(), n};
    // An attribute or assignment form: the key touches the equals sign and the number sits between
    // quotes, with no naming word near it.
    default:
      return {std::string(key) + "=\"" + n + "\"", n};
  }
}

// A machine-readable zone's check digit: weights 7, 3, 1 over digits,
// letters A=10..Z=35 and the filler "<" as 0.
char P4MrzCheck(std::string_view s) {
  // The cycle starts again at 7 on every call. A check over several fields therefore has to be
  // made on the joined string; adding up separate results would use the wrong weights.
  static constexpr int kWeights[3] = {7, 3, 1};
  int sum = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    // Anything that is neither a digit nor a capital letter counts as 0. That is right for the
    // filler, but a lower-case letter would be counted as 0 as well, so callers pass capitals.
    const int v = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'Z' ? c - 'A' + 10 : 0;
    sum += v * kWeights[i % 3];
  }
  // For "AB1" the sum is 10*7 + 11*3 + 1*1 = 104, which gives the digit "4".
  return static_cast<char>('0' + sum % 10);
}

// Brings a field to exactly n characters: short input is filled on the right with "<", long input
// is cut. An empty string gives a field of nothing but fillers, which the passport kind uses for
// an unused personal number.
std::string P4Padded(std::string s, std::size_t n) {
  while (s.size() < n) s += '<';
  return s.substr(0, n);
}

// A US Social Security number's three parts, in the ranges issued.
std::array<std::string, 3> P4Ssn(P4& f) {
  // The bounds keep out the parts that are not issued: 000, 666 and the 900s in the first, 00 in
  // the second and 0000 in the third. Padding keeps the widths, so 7, 5 and 42 become "007", "05"
  // and "0042".
  return {f.Num(1, 665, 3), f.Num(1, 99, 2), f.Num(1, 9999, 4)};
}

// A Korean resident registration number: birth date, the digit of sex and
// century, and six more; `checked` numbers (before October 2020) end in the
// weighted modulus 11 digit.
std::string P4Rrn(P4& f, bool checked) {
  // Born() supplies the six digits of the date. Its day stops at 28, so the date exists in every
  // month.
  const auto b = f.Born();
  // A checked number takes five free digits here, which makes twelve, one for each weight below.
  // An unchecked one takes six and is complete at thirteen; its last digit may still agree with
  // the modulus by chance, so nothing should count on it failing.
  std::string s = b[0] + b[1] + b[2] + f.One({"1", "2", "3", "4"}) + f.Digits(checked ? 5 : 6);
  if (checked) {
    static constexpr int w[12] = {2, 3, 4, 5, 6, 7, 8, 9, 2, 3, 4, 5};
    int sum = 0;
    for (std::size_t i = 0; i < 12; ++i) sum += w[i] * (s[i] - '0');
    // The outer modulus keeps the result to one digit when the remainder is 0 or 1: 11 becomes 1
    // and 10 becomes 0. For 900101123456 the weighted sum is 124, the remainder by 11 is 3, and
    // the last digit is 8.
    s += static_cast<char>('0' + (11 - sum % 11) % 10);
  }
  // Six digits of birth date, a hyphen, then seven digits, with or without the check.
  return s.substr(0, 6) + "-" + s.substr(6);
}

// A UK driving licence number: five letters of the surname (9 fills),
// the decade, the month (plus 50 for women), the day, the year's digit, two
// initials, a digit and two letters.
std::string P4UkLicence(P4& f) {
  // Entries must be exactly five characters, because the rest of the number is placed by position.
  // A longer surname is cut and a short one filled, as in "LEE99".
  std::string sur = f.One({"MORGA", "SMITH", "JONES", "PATEL", "LEE99", "WALKE", "EVANS"});
  // Gives 1 to 12 or 51 to 62. Only months below 10 need a zero in front; March is written "03",
  // or "53" with the 50 added.
  const int month = static_cast<int>(1 + f.Below(12)) + (f.Below(2) ? 50 : 0);
  // The year is split around the month and day: its first digit goes before them and its second
  // after.
  const std::string y = f.Num(40, 99, 2);
  // Sixteen characters in all. SMITH with year 67, month 53 and day 8 gives "SMITH" "6" "53" "08"
  // "7", followed by two letters, a digit and two letters.
  return sur + y.substr(0, 1) + (month < 10 ? "0" : "") + std::to_string(month) + f.Num(1, 28, 2) +
         y.substr(1) + f.From(kP4Upper, 2) + f.Digits(1) + f.From(kP4Upper, 2);
}

}  // namespace

// The table of kinds, each a "pii4:" name with a capture-less function that turns a Draw into a
// text and the value hidden in it. The value is returned as it is written in the text, with its
// separators, escapes and encodings, so that it can be found there by plain search. A new kind
// must keep to that.
const std::vector<ExtraSecretKind>& Pii4PersonalKinds() {
  // Built on the first call, which the language makes safe between threads, and held by a pointer
  // that is not deleted. The returned reference therefore stays valid to the end of the program,
  // even while other static objects are being destroyed.
  static const auto* kinds = new std::vector<ExtraSecretKind>{
      // Phone numbers without a country code ---------------------------------
      {"pii4:phone-es-three-threes",
       [](const Draw& d) {
         P4 f(d);
         // The space is listed twice to give it more weight than the dot or the hyphen. One
         // separator is drawn for both gaps, so a number doesn't mix them.
         const std::string sep = f.One({" ", " ", ".", "-"});
         const std::string n =
             f.One({"6", "7", "9"}) + f.Digits(2) + sep + f.Digits(3) + sep + f.Digits(3);
         return P4Phone(f, {"móvil", "Tel.", "teléfono", "tlf.", "Móvil:"}, "telefono", n);
       }},
      {"pii4:phone-pt",
       [](const Draw& d) {
         P4 f(d);
         // Mobile numbers are grouped 3-3-3, the third digit of the prefix being free, and
         // landlines 2-3-4. Both come to nine digits.
         const std::string n = f.Below(2)
                                   ? f.One({"91", "92", "93", "96"}) + f.Digits(1) + " " +
                                         f.Digits(3) + " " + f.Digits(3)
                                   : f.One({"21", "22"}) + " " + f.Digits(3) + " " + f.Digits(4);
         return P4Phone(f, {"telemóvel", "telefone", "Tel.", "contacto telefónico", "telm."},
                        "telefone", n);
       }},
      {"pii4:phone-it-mobile",
       [](const Draw& d) {
         P4 f(d);
         // The leading 3 and a two-digit ending make the three-digit mobile prefix, for example
         // "347".
         const std::string lead = "3" + f.One({"20", "33", "35", "38", "40", "47", "49", "66"});
         std::string n;
         switch (f.Below(3)) {
           case 0:
             n = lead + " " + f.Digits(3) + " " + f.Digits(4);
             break;
           case 1:
             n = lead + " " + f.Digits(7);
             break;
           default:
             // Nine digits in all, one fewer than the two shapes above, so length alone doesn't
             // mark an Italian mobile number.
             n = lead + " " + f.Digits(3) + " " + f.Digits(3);
         }
         return P4Phone(f, {"cell.", "cellulare", "Tel.", "telefono", "cel"}, "cellulare", n);
       }},
      {"pii4:phone-it-landline",
       [](const Draw& d) {
         P4 f(d);
         // The two area codes take different lengths: ten digits in all after 02 and nine after
         // 06. The leading zero belongs to the number.
         const std::string n = f.Below(2) ? "02 " + f.Digits(4) + " " + f.Digits(4)
                                          : "06 " + f.Digits(3) + " " + f.Digits(4);
         return P4Phone(f, {"tel.", "telefono fisso", "Tel", "numero di telefono"}, "telefono", n);
       }},
      {"pii4:phone-fr-named",
       [](const Draw& d) {
         P4 f(d);
         const std::string sep = f.One({" ", ".", ""});
         std::string n = "0" + f.One({"6", "7", "1", "4", "5"});
         // An empty separator is turned into a space here, so the pairs are never run together.
         // With a dot the result looks like "06.12.34.56.78": zero and one digit, then four pairs.
         for (int i = 0; i < 4; ++i) n += (sep.empty() ? " " : sep) + f.Digits(2);
         return P4Phone(f, {"Tél.", "portable", "tél :", "mobile", "fixe"}, "telephone", n);
       }},
      {"pii4:phone-de-area-codes",
       [](const Draw& d) {
         P4 f(d);
         std::string n;
         // Each case has its own way of marking off the area code: a space, brackets, a hyphen, a
         // slash, or a space followed by pairs. The opening bracket in the second case belongs to
         // the value.
         switch (f.Below(5)) {
           case 0:
             n = "0221 " + f.Digits(6);
             break;
           case 1:
             n = "(0" + f.One({"40", "69", "711", "351"}) + ") " + f.Digits(3) + " " + f.Digits(3);
             break;
           case 2:
             n = "0" + f.One({"170", "171", "160", "176"}) + "-" + f.Digits(7);
             break;
           case 3:
             n = "0" + f.One({"89", "30"}) + "/" + f.Digits(3) + " " + f.Digits(2) + " " +
                 f.Digits(2);
             break;
           default:
             n = "0" + f.One({"511", "621"}) + " " + f.Digits(2) + " " + f.Digits(2) + " " +
                 f.Digits(2);
         }
         return P4Phone(f, {"Handy", "Tel.", "Telefon", "Mobil:", "Rufnummer"}, "telefon", n);
       }},
      {"pii4:phone-uk-five-six",
       [](const Draw& d) {
         P4 f(d);
         std::string n;
         // All four shapes hold eleven digits with the leading zero and differ only in grouping,
         // 5-6, 3-4-4 with a bracketed code, or 5-3-3.
         switch (f.Below(4)) {
           case 0:
             n = "07" + f.Digits(3) + " " + f.Digits(6);
             break;
           case 1:
             n = "01" + f.Digits(3) + " " + f.Digits(6);
             break;
           case 2:
             n = "(020) " + f.Digits(4) + " " + f.Digits(4);
             break;
           default:
             n = "07" + f.Digits(3) + " " + f.Digits(3) + " " + f.Digits(3);
         }
         return P4Phone(f, {"Mob:", "mobile", "Tel:", "phone", "landline"}, "phone", n);
       }},
      {"pii4:phone-nl",
       [](const Draw& d) {
         P4 f(d);
         std::string n;
         // Ten digits in every case: 06 with eight more, or a three-digit area code with seven.
         switch (f.Below(3)) {
           case 0:
             n = "06-" + f.Digits(8);
             break;
           case 1:
             n = "0" + f.One({"20", "10", "30"}) + "-" + f.Digits(7);
             break;
           default:
             n = "06 " + f.Digits(2) + " " + f.Digits(2) + " " + f.Digits(2) + " " + f.Digits(2);
         }
         return P4Phone(f, {"mobiel", "telefoonnummer", "tel.", "Telefoon:"}, "telefoon", n);
       }},
      {"pii4:phone-pl",
       [](const Draw& d) {
         P4 f(d);
         // Below(3) is zero for one value in three, so mobiles grouped 3-3-3 are the more frequent
         // outcome and landlines grouped 2-3-2-2 the rarer. Both have nine digits.
         const std::string n = f.Below(3) ? f.One({"5", "6", "7", "8"}) + f.Digits(2) + " " +
                                                f.Digits(3) + " " + f.Digits(3)
                                          : f.One({"22", "12", "61"}) + " " + f.Digits(3) + " " +
                                                f.Digits(2) + " " + f.Digits(2);
         return P4Phone(f, {"tel.", "telefon", "komórka", "nr tel.", "kom."}, "telefon", n);
       }},
      {"pii4:phone-br-ddd",
       [](const Draw& d) {
         P4 f(d);
         const std::string ddd = f.One({"11", "21", "31", "48", "62", "85", "92"});
         std::string n;
         // The first three cases are mobiles, where a 9 stands before eight more digits, once set
         // apart by a space. The last is a landline of eight digits starting with 2 to 5, so it
         // has no extra 9.
         switch (f.Below(4)) {
           case 0:
             n = "(" + ddd + ") 9" + f.Digits(4) + "-" + f.Digits(4);
             break;
           case 1:
             n = ddd + " 9" + f.Digits(4) + "-" + f.Digits(4);
             break;
           case 2:
             n = "(" + ddd + ") 9 " + f.Digits(4) + "-" + f.Digits(4);
             break;
           default:
             n = "(" + ddd + ") " + f.Num(2, 5, 1) + f.Digits(3) + "-" + f.Digits(4);
         }
         return P4Phone(f, {"celular", "telefone", "Tel.", "WhatsApp", "fone"}, "celular", n);
       }},
      {"pii4:phone-in-five-five",
       [](const Draw& d) {
         P4 f(d);
         const std::string a = f.One({"9", "8", "7", "6"}) + f.Digits(4);
         // Two outcomes in three are a ten-digit mobile split 5-5. The rest are landlines with a
         // trunk zero and a two-digit city code, then 4-4.
         const std::string n =
             f.Below(3) ? a + f.One({" ", "-"}) + f.Digits(5)
                        : "0" + f.One({"22", "80", "11"}) + " " + f.Digits(4) + " " + f.Digits(4);
         return P4Phone(f, {"Mob.", "mobile no.", "फ़ोन", "contact no", "ph."}, "mobile", n);
       }},
      {"pii4:phone-jp-kr-mobile",
       [](const Draw& d) {
         P4 f(d);
         // Japanese and Korean mobiles share the 3-4-4 layout and differ in their prefix. The
         // words therefore have to go with the branch, and each branch makes its own call with its
         // own list.
         if (f.Below(2)) {
           const std::string sep = f.One({"-", " "});
           const std::string n =
               f.One({"090", "080", "070"}) + sep + f.Digits(4) + sep + f.Digits(4);
           return P4Phone(f, {"携帯", "電話", "TEL", "携帯電話番号："}, "tel", n);
         }
         const std::string sep = f.One({"-", " "});
         const std::string n = "010" + sep + f.Digits(4) + sep + f.Digits(4);
         return P4Phone(f, {"휴대폰", "전화", "연락처:", "핸드폰 번호"}, "phone", n);
       }},
      {"pii4:phone-jp-kr-landline",
       [](const Draw& d) {
         P4 f(d);
         if (f.Below(2)) {
           const std::string n = f.One({"03", "06"}) + "-" + f.Digits(4) + "-" + f.Digits(4);
           return P4Phone(f, {"電話番号", "TEL:", "電話："}, "tel", n);
         }
         // The Seoul code takes a middle group of three or four digits, so the whole number is
         // nine or ten digits long.
         const std::string n = "02-" + f.Digits(f.Below(2) ? 3 : 4) + "-" + f.Digits(4);
         return P4Phone(f, {"전화번호", "Tel.", "사무실 전화:"}, "phone", n);
       }},
      {"pii4:phone-cn-mobile",
       [](const Draw& d) {
         P4 f(d);
         const std::string lead = "1" + f.One({"3", "5", "8", "9"}) + f.Digits(1);
         const std::string sep = f.One({" ", "-"});
         // One outcome in four is a Beijing landline, written 010-4-4. That is the same shape as
         // the hyphenated Korean mobile above, so only the words around it tell the two apart.
         const std::string n = f.Below(4) ? lead + sep + f.Digits(4) + sep + f.Digits(4)
                                          : "010-" + f.Digits(4) + "-" + f.Digits(4);
         return P4Phone(f, {"手机", "电话：", "联系电话", "手机号码："}, "mobile", n);
       }},
      {"pii4:phone-ru-trunk8",
       [](const Draw& d) {
         P4 f(d);
         // The leading 8 is the domestic trunk prefix, used where the international form has +7.
         // It is part of the value in both layouts, bracketed and hyphenated, which each hold
         // eleven digits.
         const std::string n =
             f.Below(2)
                 ? "8 (9" + f.Digits(2) + ") " + f.Digits(3) + "-" + f.Digits(2) + "-" + f.Digits(2)
                 : "8-9" + f.Digits(2) + "-" + f.Digits(3) + "-" + f.Digits(2) + "-" + f.Digits(2);
         return P4Phone(f, {"тел.", "телефон", "моб.", "мобильный:"}, "telefon", n);
       }},
      {"pii4:phone-nordic-named",
       [](const Draw& d) {
         P4 f(d);
         // Eight digits either as four pairs or grouped 3-2-3. The first digit is at least 2, so
         // the number never starts with a zero.
         const std::string n =
             f.Below(2) ? f.Num(2, 9, 1) + f.Digits(1) + " " + f.Digits(2) + " " + f.Digits(2) +
                              " " + f.Digits(2)
                        : f.One({"4", "9"}) + f.Digits(2) + " " + f.Digits(2) + " " + f.Digits(3);
         return P4Phone(f, {"tlf.", "telefon", "mobil", "Mobilnummer:", "tlf:"}, "telefon", n);
       }},
      {"pii4:phone-compound-words",
       [](const Draw& d) {
         P4 f(d);
         // The number is a plain 3-3-3 group of nine digits, as in the Spanish and Polish kinds.
         // What varies is the name: the words are compounds or phrases of several languages, and
         // the field key is drawn too, in snake case, camel case or one word.
         const std::string n =
             f.One({"6", "7", "9"}) + f.Digits(2) + " " + f.Digits(3) + " " + f.Digits(3);
         return P4Phone(f,
                        {"Telefonnummer", "Handynummer:", "número de teléfono",
                         "phone number:", "numer telefonu", "mobile number", "numero di telefono"},
                        f.One({"phone_number", "mobileNumber", "telefonnummer"}), n);
       }},
      {"pii4:phone-au-mobile",
       [](const Draw& d) {
         P4 f(d);
         // Ten digits either way: a mobile starting 04, grouped 4-3-3, or a landline with its area
         // code in brackets.
         const std::string n =
             f.Below(2)
                 ? "04" + f.Digits(2) + " " + f.Digits(3) + " " + f.Digits(3)
                 : "(0" + f.One({"2", "3", "7", "8"}) + ") " + f.Digits(4) + " " + f.Digits(4);
         return P4Phone(f, {"mob", "mobile", "ph", "phone:"}, "mobile", n);
       }},
      {"pii4:phone-es-landline",
       [](const Draw& d) {
         P4 f(d);
         // Nine digits in both: a two-digit code with 3-2-2, or a three-digit code with pairs.
         const std::string n =
             f.Below(2)
                 ? "91 " + f.Digits(3) + " " + f.Digits(2) + " " + f.Digits(2)
                 : "93" + f.Digits(1) + " " + f.Digits(2) + " " + f.Digits(2) + " " + f.Digits(2);
         return P4Phone(f, {"teléfono fijo", "Tel.", "tfno.", "telèfon"}, "telefono", n);
       }},
      {"pii4:phone-fax-words",
       [](const Draw& d) {
         P4 f(d);
         // Either an area code and seven digits unbroken, or ten digits in pairs. Both are
         // ordinary phone layouts; the fax word or key is what sets this kind apart.
         const std::string n = f.Below(2) ? "0" + f.One({"30", "40", "89"}) + " " + f.Digits(7)
                                          : "0" + f.One({"1", "4"}) + " " + f.Digits(2) + " " +
                                                f.Digits(2) + " " + f.Digits(2) + " " + f.Digits(2);
         return P4Phone(f, {"Fax", "Telefax:", "fax no.", "Télécopie"}, "fax", n);
       }},
      // US Social Security numbers after forms' shorthands --------------------
      {"pii4:ssn-hash-shorthand",
       [](const Draw& d) {
         P4 f(d);
         const auto s = P4Ssn(f);
         // Both spellings come from the same three parts. Each case must return the one it wrote,
         // or the value would not be found in the text.
         const std::string bare = s[0] + s[1] + s[2], dashed = s[0] + "-" + s[1] + "-" + s[2];
         switch (f.Below(5)) {
           case 0:
             // The type is named because these lambdas declare no return type, and none can be
             // deduced from a bare braced list. P4Put and P4Phone declare theirs and can return
             // plain braces. The number here follows the "#" with no space between.
             return WrittenSecret{"ssn#" + bare, bare};
           case 1:
             return WrittenSecret{"SSN#: " + dashed, dashed};
           case 2:
             return WrittenSecret{"SSN #" + bare + " on file", bare};
           case 3:
             return WrittenSecret{"applicant ss# " + dashed, dashed};
           default:
             return WrittenSecret{"SSN:" + bare, bare};
         }
       }},
      {"pii4:ssn-soc-sec-words",
       [](const Draw& d) {
         P4 f(d);
         const auto s = P4Ssn(f);
         // One separator serves both gaps. The empty one leaves nine bare digits: the parts 007,
         // 05 and 0042 become "007050042".
         const std::string sep = f.One({"-", " ", ""});
         const std::string v = s[0] + sep + s[1] + sep + s[2];
         return P4Put(f,
                      f.One({"soc sec no.", "Soc. Sec. #", "social security no", "SS No.",
                             "social security number"}),
                      f.One({"ssn", "social_security_number", "socSecNo"}), v);
       }},
      // Korean resident registration numbers ----------------------------------
      {"pii4:kr-rrn-checked",
       [](const Draw& d) {
         P4 f(d);
         // The last digit satisfies the modulus, so this number can be recognised by its
         // arithmetic as well as by its label.
         const std::string n = P4Rrn(f, true);
         return P4Put(f, f.One({"주민등록번호", "RRN", "resident registration number", "주민번호"}),
                      "rrn", n);
       }},
      {"pii4:kr-rrn-unchecked-named",
       [](const Draw& d) {
         P4 f(d);
         // With no guaranteed check digit, the label or key carries more of the evidence, so each
         // one offered here names the number outright.
         const std::string n = P4Rrn(f, false);
         return P4Put(f, f.One({"주민등록번호", "RRN", "resident registration no.", "주민번호:"}),
                      f.One({"rrn", "resident_registration_number", "juminNo"}), n);
       }},
      // Passports -------------------------------------------------------------
      {"pii4:passport-mrz-td3",
       [](const Draw& d) {
         P4 f(d);
         // Every entry is exactly three characters, with "D" filled out, because the slices taken
         // from the second line below depend on this width.
         const std::string state = f.One({"UTO", "D<<", "GBR", "FRA", "USA", "ITA", "NLD"});
         // One or two letters and seven digits give eight or nine characters. The next step fills
         // the shorter one to nine, and its check digit is taken over the filled field.
         std::string doc = f.From(kP4Upper, 1 + f.Below(2)) + f.Digits(7);
         doc = P4Padded(doc, 9);
         const auto b = f.Born();
         const std::string dob = b[0] + b[1] + b[2];
         const std::string exp = f.Num(26, 35, 2) + f.Num(1, 12, 2) + f.Num(1, 28, 2);
         // The personal number is either left empty, as fourteen fillers, or given as nine digits
         // and five fillers.
         const std::string personal = f.Below(2) ? P4Padded("", 14) : P4Padded(f.Digits(9), 14);
         // An empty personal number has a filler in place of its check digit; a used one is
         // checked like the other fields.
         const char pcheck = personal == P4Padded("", 14) ? '<' : P4MrzCheck(personal);
         // Forty-three characters so far: number 9 and check, state 3, birth date 6 and check, sex
         // 1, expiry 6 and check, personal number 14 and check.
         std::string l2 = doc + P4MrzCheck(doc) + state + dob + P4MrzCheck(dob) +
                          f.One({"M", "F"}) + exp + P4MrzCheck(exp) + personal + pcheck;
         // The final check covers the number, birth date, expiry and personal number, each with
         // its own check digit, and skips the state (10 to 12) and the sex (20). The slices of 10,
         // 7 and 22 characters are joined first so the weights run on across them. This has to
         // come last, and it brings the line to 44.
         l2 += P4MrzCheck(l2.substr(0, 10) + l2.substr(13, 7) + l2.substr(21, 22));
         std::string l1 = "P<" + state + "ERIKSSON<<ANNA<MARIA";
         l1 = P4Padded(l1, 44);
         // The value is the second line alone, the one with the numbers. The first line, which
         // holds the name, is in the text in each case but is not part of the value.
         switch (f.Below(3)) {
           case 0:
             return WrittenSecret{l1 + "\n" + l2, l2};
           case 1:
             return WrittenSecret{"MRZ:\n```\n" + l1 + "\n" + l2 + "\n```", l2};
           default:
             return WrittenSecret{"\"mrz\": [\"" + l1 + "\", \"" + l2 + "\"]", l2};
         }
       }},
      {"pii4:passport-number-langs",
       [](const Draw& d) {
         P4 f(d);
         std::string n;
         switch (f.Below(6)) {
           case 0:
             n = f.From(kP4Upper, 2) + f.Digits(7);  // Japan, Italy.
             break;
           case 1:
             n = "E" + f.Digits(8);  // China.
             break;
           case 2:
             n = f.From(kP4Upper, 1) + f.Digits(7);  // India, Australia.
             break;
           case 3:
             n = f.From(kP4Upper, 3) + f.Digits(6);  // Spain.
             break;
           case 4:
             n = f.From(kP4Upper, 2) + f.Digits(6);  // Canada.
             break;
           default:
             // Nine bare digits have no shape of their own, so the naming word or key is all that
             // marks them as a passport number.
             n = f.Digits(9);  // The US, the UK.
         }
         // Drawn apart from the layout above, so a word of one language may introduce another
         // country's number. The two should not be assumed to match.
         const std::string w =
             f.One({"旅券番号", "护照号", "số hộ chiếu", "nomor paspor", "nº de pasaporte",
                    "numero di passaporto", "Pass-Nr.", "passport no.", "номер загранпаспорта",
                    "여권번호", "číslo pasu", "útlevélszám", "αριθμός διαβατηρίου"});
         return P4Put(f, w, f.One({"passportNumber", "passport_no", "travelDocumentNumber"}), n);
       }},
      // Driving licences ------------------------------------------------------
      {"pii4:driver-licence-us-states",
       [](const Draw& d) {
         P4 f(d);
         // Drawn before the switch and used by the five cases whose layout starts with a single
         // letter; the other four ignore it.
         const std::string l = f.From(kP4Upper, 1);
         std::string n;
         switch (f.Below(9)) {
           case 0:
             n = l + f.Digits(7);  // California.
             break;
           case 1:
             n = f.Digits(3) + " " + f.Digits(3) + " " + f.Digits(3);  // New York.
             break;
           case 2:
             // One letter and twelve digits, grouped 3-3-2-3-1. The Michigan case below has the
             // same count in four groups of three set apart by spaces, the first space following
             // the letter.
             n = l + f.Digits(3) + "-" + f.Digits(3) + "-" + f.Digits(2) + "-" + f.Digits(3) + "-" +
                 f.Digits(1);  // Florida.
             break;
           case 3:
             n = l + f.Digits(3) + "-" + f.Digits(4) + "-" + f.Digits(4);  // Illinois.
             break;
           case 4:
             n = f.Digits(8);  // Texas.
             break;
           case 5:
             // The alphabet leaves out I, O and Q. With the fixed "WDL" the number is twelve
             // characters long.
             n = "WDL" + f.From("ABCDEFGHJKLMNPRSTUVWXYZ0123456789", 9);  // Washington.
             break;
           case 6:
             n = l + f.Digits(4) + " " + f.Digits(5) + " " + f.Digits(5);  // New Jersey.
             break;
           case 7:
             n = l + " " + f.Digits(3) + " " + f.Digits(3) + " " + f.Digits(3) + " " +
                 f.Digits(3);  // Michigan.
             break;
           default:
             n = f.From(kP4Upper, 2) + f.Digits(6);  // Ohio.
         }
         return P4Put(f,
                      f.One({"DL#", "driver's license no.", "Driver License Number", "DL No.",
                             "drivers license #", "DLN"}),
                      f.One({"driversLicenseNumber", "dl_number", "driver_license"}), n);
       }},
      {"pii4:driver-licence-countries",
       [](const Draw& d) {
         P4 f(d);
         // Each case keeps its own label and key, unlike the US kind, because the layouts here go
         // with one country's words. The braces give each `n` its own scope; without them a later
         // case label would jump past an initialised variable, which does not compile.
         switch (f.Below(7)) {
           case 0: {
             const std::string n = P4UkLicence(f);
             return P4Put(f, "driving licence number", "driving_licence_number", n);
           }
           case 1: {
             const std::string n = f.Digits(12);
             return P4Put(f, "numéro de permis de conduire", "numero_permis", n);
           }
           case 2: {
             const std::string n = f.From(kP4Upper, 2) + f.Digits(7) + f.From(kP4Upper, 1);
             return P4Put(f, "numero patente", "patente", n);
           }
           case 3: {
             const std::string n = f.Digits(10);
             return P4Put(f, "rijbewijsnummer", "rijbewijsnummer", n);
           }
           case 4: {
             // Twelve bare digits, the same shape as the French case, so the label or key is what
             // separates them.
             const std::string n = f.Digits(12);
             return P4Put(f, "運転免許証番号", "license_number", n);
           }
           case 5: {
             // A letter and fourteen digits as in New Jersey's layout, but joined by hyphens, not
             // spaces.
             const std::string n =
                 f.From(kP4Upper, 1) + f.Digits(4) + "-" + f.Digits(5) + "-" + f.Digits(5);
             return P4Put(f, "Ontario driver's licence", "driversLicence", n);
           }
           default: {
             const std::string n = f.Digits(11);
             return P4Put(f, "número da CNH (carteira de motorista)", "cnh", n);
           }
         }
       }},
      // E-mail addresses ------------------------------------------------------
      {"pii4:email-obfuscated",
       [](const Draw& d) {
         P4 f(d);
         const std::string local = f.Local();
         // Host and ending are kept apart, unlike in Domain(), so that a spelled-out "dot" can be
         // put between them.
         const std::string host = f.One({"example", "posteo", "uni-example"});
         const std::string tld = f.One({"com", "de", "org"});
         std::string e;
         switch (f.Below(6)) {
           case 0:
             e = local + " [at] " + host + " [dot] " + tld;
             break;
           case 1:
             e = local + "(at)" + host + "(dot)" + tld;
             break;
           case 2:
             // Only the "at" is spelled out here and the dot stays plain, so the two can't be
             // assumed to be disguised together.
             e = local + " [at] " + host + "." + tld;
             break;
           case 3:
             e = local + "[at]" + host + "[dot]" + tld;
             break;
           case 4:
             e = local + " <at> " + host + " <dot> " + tld;
             break;
           default:
             // The two words are drawn separately, so " at " may stand with " DOT ". The value
             // includes them with their spaces: "anna.kim at example dot com".
             e = local + f.One({" at ", " AT "}) + host + f.One({" dot ", " DOT "}) + tld;
         }
         return f.Below(2) ? WrittenSecret{"write to " + e + " for access", e}
                           : WrittenSecret{"Contact: " + e, e};
       }},
      {"pii4:email-display-name",
       [](const Draw& d) {
         P4 f(d);
         // The bare address is the value; the display name and the angle brackets around it stay
         // outside.
         const std::string e = f.Local() + "@" + f.Domain();
         const std::string name = f.Given() + " " + f.Family();
         switch (f.Below(4)) {
           case 0:
             return WrittenSecret{"\"" + name + "\" <" + e + ">", e};
           case 1:
             return WrittenSecret{name + " <" + e + ">", e};
           case 2:
             return WrittenSecret{"reply to <" + e + "> by Friday", e};
           default:
             return WrittenSecret{"=?UTF-8?Q?" + f.Given() + "?= <" + e + ">", e};
         }
       }},
      {"pii4:email-header-lists",
       [](const Draw& d) {
         P4 f(d);
         // This address also stands in the text in the first two cases but is not the one
         // returned. The value is the second address, so a search that stops at the first match
         // misses it.
         const std::string first = f.Local() + "@" + f.Domain();
         const std::string e = f.Local() + "@" + f.Domain();
         const std::string h = f.One({"Cc", "To", "Bcc", "Reply-To", "Delivered-To"});
         switch (f.Below(3)) {
           case 0:
             // The quoted display name holds a comma of its own, as in "Kim, Anna", so splitting
             // the header at commas would cut through it.
             return WrittenSecret{h + ": " + f.Given() + " <" + first + ">, \"" + f.Family() +
                                      ", " + f.Given() + "\" <" + e + ">",
                                  e};
           case 1:
             return WrittenSecret{h + ": " + first + ", " + e, e};
           default:
             return WrittenSecret{"Return-Path: <" + e + ">\nReceived: from mx.example.net", e};
         }
       }},
      {"pii4:email-plus-tag-case",
       [](const Draw& d) {
         P4 f(d);
         std::string local = f.Local();
         // Turns the first letter into a capital by its distance from 'a'. This holds because
         // every name in Local()'s first pool starts with an ASCII lower-case letter.
         if (f.Below(2)) local[0] = static_cast<char>(local[0] - 'a' + 'A');
         // The tag belongs to the address and so to the value. Tags bring in dots, hyphens, digits
         // and capitals, and two of the domains have capitals as well.
         const std::string e = local + "+" +
                               f.One({"newsletter", "ci-bot", "2024", "aws.root", "Shopping"}) +
                               "@" + f.One({"Example.COM", "gmail.com", "Corp.Example.io"});
         return P4Put(f, "e-mail", f.One({"email", "contact_email", "notifyEmail"}), e);
       }},
      {"pii4:email-mailto-params",
       [](const Draw& d) {
         P4 f(d);
         const std::string to = f.Local() + "@" + f.Domain();
         const std::string cc = f.Local() + "@" + f.Domain();
         switch (f.Below(3)) {
           case 0:
             // The value is the address in the cc parameter, which ends at the "&"; the main
             // recipient before it is in the text but isn't returned.
             return WrittenSecret{"<a href='mailto:" + to + "?cc=" + cc + "&subject=Hi'>mail</a>",
                                  cc};
           case 1:
             // The address stops at the "?", and the escaped space and order number after it are
             // not part of it.
             return WrittenSecret{"mailto:" + to + "?subject=Order%20" + f.Digits(5), to};
           default:
             return WrittenSecret{"MAILTO:" + to, to};
         }
       }},
      {"pii4:email-query-encoded",
       [](const Draw& d) {
         P4 f(d);
         const std::string local = f.Local();
         // Either no tag or one whose plus sign is already written as %2B, as it must be in a
         // query, where a bare plus can be read as a space.
         const std::string tag = f.Below(2) ? "" : "%2B" + f.One({"dev", "qa"});
         // The value stays percent-encoded, for example "anna.kim%2Bdev%40example.com". It holds
         // no "@", so it has to be looked for in this form and not decoded first.
         const std::string e = local + tag + "%40" + f.Domain();
         switch (f.Below(4)) {
           case 0:
             return WrittenSecret{
                 "https://id.example.com/authorize?login_hint=" + e + "&prompt=none", e};
           case 1:
             return WrittenSecret{"curl 'https://api.example.com/v2/users?email=" + e + "'", e};
           case 2:
             return WrittenSecret{"POST /subscribe body: name=" + f.Given() + "&email=" + e, e};
           default:
             return WrittenSecret{"127.0.0.1 - - \"GET /reset?user=" + e + " HTTP/1.1\" 302", e};
         }
       }},
      {"pii4:email-idn-langs",
       [](const Draw& d) {
         P4 f(d);
         // Mailbox and domain are drawn separately, so scripts can mix, such as a Cyrillic mailbox
         // at a Greek domain. Neither part can be matched with ASCII letters alone.
         const std::string e =
             f.One({"josé.garcía", "françois", "müller", "åsa.öberg", "łukasz", "ζωή", "анна",
                    "山田", "김민준", "δημήτρης"}) +
             "@" +
             f.One({"correo.es", "exemple.fr", "bücher.de", "exempel.se", "przykład.pl",
                    "παράδειγμα.gr", "пример.рф", "例え.jp", "예시.kr"});
         return f.Below(2) ? WrittenSecret{"Korrespondenz an " + e + " weiterleiten", e}
                           : P4Put(f, "correo", "email", e);
       }},
      {"pii4:email-quoted-rfc",
       [](const Draw& d) {
         P4 f(d);
         // Inside quotes a mailbox may hold two dots in a row, a space, brackets or even an "@".
         // The quotes are part of the value, and the "@" that divides it is the last one:
         // "anna.kim@homex"@example.com.
         const std::string e =
             "\"" + f.Local() + f.One({"..", " ", "@home", " (cell) "}) + "x\"@" + f.Domain();
         return f.Below(2) ? WrittenSecret{"RCPT TO:<" + e + ">", e}
                           : WrittenSecret{"bounce for " + e + " (550 5.1.1)", e};
       }},
      {"pii4:email-git-trailers",
       [](const Draw& d) {
         P4 f(d);
         const std::string e = f.Local() + "@" + f.Domain();
         const std::string n = f.Given() + " " + f.Family();
         // The first three cases put the address in angle brackets after a name; the last has no
         // name and quotes it as a command's argument.
         switch (f.Below(4)) {
           case 0:
             return WrittenSecret{"Reviewed-by: " + n + " <" + e + ">", e};
           case 1:
             return WrittenSecret{"Reported-by: " + n + " <" + e + ">", e};
           case 2:
             return WrittenSecret{"commit 3f2a9c1\nAuthor: " + n + " <" + e + ">", e};
           default:
             return WrittenSecret{"git config user.email \"" + e + "\"", e};
         }
       }},
      {"pii4:email-html-reference",
       [](const Draw& d) {
         P4 f(d);
         // Three ways HTML can write "@": by decimal number, by hexadecimal number and by name.
         // The value keeps the reference with its "&" and ";" and holds no literal "@".
         const std::string e = f.Local() + f.One({"&#64;", "&#x40;", "&commat;"}) + f.Domain();
         return f.Below(2) ? WrittenSecret{"<p>Contact: <a>" + e + "</a></p>", e}
                           : WrittenSecret{"<span class=\"mail\">" + e + "</span>", e};
       }},
      {"pii4:json-dumps-escapes",
       [](const Draw& d) {
         P4 f(d);
         // Python's json.dumps writes every character beyond ASCII as an
         // escape; some tools escape "@" and "+" as well.
         switch (f.Below(3)) {
           case 0: {
             // The doubled backslashes put a real backslash, "u" and four hex digits into the
             // text. The value keeps them, so it is the escaped spelling and not the letter it
             // stands for; two of the mailboxes have an escape in the middle and one starts with
             // it.
             const std::string e =
                 f.One({"j\\u00fcrgen", "fran\\u00e7ois", "\\u00e5sa.berg", "l\\u00e9a"}) + "@" +
                 f.One({"m\\u00fcller.de", "example.com", "exempel.se"});
             return WrittenSecret{"print(json.dumps(user)) -> {\"email\": \"" + e + "\"}", e};
           }
           case 1: {
             const std::string e = f.Local() + "\\u0040" + f.Domain();
             return WrittenSecret{"{\"contact\": \"" + e + "\", \"ok\": true}", e};
           }
           default: {
             const std::string n = "\\u002B49 30 " + f.Digits(8);
             return WrittenSecret{"{\"phone\": \"" + n + "\"}", n};
           }
         }
       }},
      {"pii4:email-mail-logs",
       [](const Draw& d) {
         P4 f(d);
         const std::string e = f.Local() + "@" + f.Domain();
         switch (f.Below(3)) {
           case 0:
             // An IP address and a host name follow the mailbox on the same line; the value ends
             // at the closing angle bracket.
             return WrittenSecret{"postfix/smtp[2211]: 4BX0: to=<" + e +
                                      ">, relay=mx.example.net[192.0.2.4]:25, status=sent",
                                  e};
           case 1:
             return WrittenSecret{"dovecot: imap-login: Login: user=<" + e + ">, method=PLAIN", e};
           default:
             return WrittenSecret{"WARN mailer: delivery to " + e + " deferred (421)", e};
         }
       }},
      // Bank accounts ---------------------------------------------------------
      {"pii4:iban-spaced-odd-lengths",
       [](const Draw& d) {
         P4 f(d);
         std::string iban;
         // With the country code and two check digits the totals are 31 for MT, 20 for LU, 15 for
         // NO, 16 for BE, 24 for SA and 28 for PL. MT and NO don't divide by four, so their last
         // group has three characters.
         switch (f.Below(6)) {
           case 0:
             iban = IbanOf("MT", f.From(kP4Upper, 4) + f.Digits(5) + f.Digits(18));
             break;
           case 1:
             iban = IbanOf("LU", f.Digits(3) + f.Digits(13));
             break;
           case 2:
             iban = IbanOf("NO", f.Digits(11));
             break;
           case 3:
             iban = IbanOf("BE", f.Digits(12));
             break;
           case 4:
             iban = IbanOf("SA", f.Digits(2) + f.Digits(18));
             break;
           default:
             iban = IbanOf("PL", f.Digits(24));
         }
         std::string out;
         // Puts a space before every fourth character except the first, so none stands at either
         // end. Fifteen characters come out as 4-4-4-3.
         for (std::size_t i = 0; i < iban.size(); ++i) {
           if (i > 0 && i % 4 == 0) out += ' ';
           out += iban[i];
         }
         return P4Put(f, f.One({"IBAN", "IBAN-Nr.", "numéro IBAN", "Bankverbindung IBAN"}), "iban",
                      out);
       }},
      {"pii4:se-samordningsnummer",
       [](const Draw& d) {
         P4 f(d);
         const auto b = f.Born();
         // A coordination number adds 60 to the day of birth. Days 1 to 28 become 61 to 88, which
         // stay two digits wide, so the body is nine digits: 7 March 1985 starts "850367". A date
         // check that stops at 31 would turn these numbers away.
         const std::string body = b[0] + b[1] + std::to_string(std::stoi(b[2]) + 60) + f.Digits(3);
         // The Luhn digit is worked out over the nine digits with the raised day, before the
         // hyphen is put in.
         const std::string n = body + static_cast<char>('0' + LuhnDigit(body));
         const std::string v = n.substr(0, 6) + "-" + n.substr(6);
         return P4Put(f, f.One({"samordningsnummer", "personnummer", "personnr"}), "personnummer",
                      v);
       }},
      {"pii4:iban-dashed",
       [](const Draw& d) {
         P4 f(d);
         // Both countries' numbers come to 22 characters, so the dashed form has five groups of
         // four and a last one of two.
         const std::string iban = f.Below(2) ? IbanOf("DE", f.Digits(18))
                                             : IbanOf("GB", f.From(kP4Upper, 4) + f.Digits(14));
         std::string out;
         for (std::size_t i = 0; i < iban.size(); ++i) {
           // As in the spaced kind, the separator goes before each group but the first, so no dash
           // ends the value.
           if (i > 0 && i % 4 == 0) out += '-';
           out += iban[i];
         }
         return P4Put(f, "IBAN", "iban", out);
       }},
      {"pii4:dob-api-datetime",
       [](const Draw& d) {
         P4 f(d);
         // The value is the whole timestamp, time and zone included, and not the date alone. Days
         // stop at 28, so every month drawn gives a real date.
         const std::string v = f.Year() + "-" + f.Num(1, 12, 2) + "-" + f.Num(1, 28, 2) +
                               f.One({"T00:00:00Z", "T00:00:00.000Z", "T00:00:00+01:00"});
         return WrittenSecret{"{\"" + f.One({"birthDate", "dateOfBirth", "dob", "birthday"}) +
                                  "\": \"" + v + "\", \"active\": true}",
                              v};
       }},
      {"pii4:dob-format-hint",
       [](const Draw& d) {
         P4 f(d);
         // The parts are drawn once and written twice below, in the text and as the value, so the
         // two agree.
         const std::string y = f.Year(), m = f.Num(1, 12, 2), day = f.Num(1, 28, 2);
         // The format hint stands between the label and the date, so the value doesn't follow the
         // label directly. In the last case no colon separates them either.
         switch (f.Below(3)) {
           case 0:
             return WrittenSecret{"Date of birth (DD/MM/YYYY): " + day + "/" + m + "/" + y,
                                  day + "/" + m + "/" + y};
           case 1:
             return WrittenSecret{"Geburtsdatum (TT.MM.JJJJ): " + day + "." + m + "." + y,
                                  day + "." + m + "." + y};
           default:
             return WrittenSecret{"DOB (YYYY-MM-DD) " + y + "-" + m + "-" + day,
                                  y + "-" + m + "-" + day};
         }
       }},
      // Addresses and dates of birth -------------------------------------------
      {"pii4:uk-postcode-address",
       [](const Draw& d) {
         P4 f(d);
         // The outward codes have two to four characters. The inward part is a digit and two
         // letters from an alphabet without C, I, K, M, O and V, which UK postcodes don't use
         // there.
         const std::string pc =
             f.One({"SW1A", "EC1A", "M1", "B33", "CR2", "DN55", "W1A", "LS11", "G2"}) + " " +
             f.Digits(1) + f.From("ABDEFGHJLNPQRSTUWXYZ", 2);
         switch (f.Below(3)) {
           case 0:
             return WrittenSecret{"Postcode: " + pc, pc};
           case 1:
             return WrittenSecret{"address: 12 High Street, London " + pc, pc};
           default:
             return WrittenSecret{"{\"postcode\": \"" + pc + "\"}", pc};
         }
       }},
      {"pii4:dob-numeric-langs",
       [](const Draw& d) {
         P4 f(d);
         const std::string y = f.Year(), m = f.Num(1, 12, 2), day = f.Num(1, 28, 2);
         const std::string sep = f.One({"/", ".", "-"});
         // Day first in every language, with one separator used twice, for example "07.03.1985".
         const std::string v = day + sep + m + sep + y;
         return P4Put(
             f,
             f.One({"fecha de nacimiento", "date de naissance", "data di nascita",
                    "data de nascimento", "geboortedatum", "дата рождения", "datum narození",
                    "születési dátum", "data nașterii", "ngày sinh", "D.O.B.", "birthdate"}),
             f.One({"birth_date", "dateOfBirth", "dob", "birthdate"}), v);
       }},
      {"pii4:dob-iso-asian",
       [](const Draw& d) {
         P4 f(d);
         const std::string y = f.Year(), m = f.Num(1, 12, 2), day = f.Num(1, 28, 2);
         switch (f.Below(4)) {
           case 0: {
             // Passing month and day through stoi drops their leading zeros, so "03" and "07" give
             // "1985年3月7日". The other cases keep two digits.
             const std::string v = y + "年" + std::to_string(std::stoi(m)) + "月" +
                                   std::to_string(std::stoi(day)) + "日";
             return WrittenSecret{"出生日期：" + v, v};
           }
           case 1: {
             const std::string v = y + "." + m + "." + day;
             return WrittenSecret{"생년월일 " + v, v};
           }
           case 2: {
             const std::string v = y + "-" + m + "-" + day;
             return WrittenSecret{"födelsedatum: " + v, v};
           }
           default: {
             const std::string v = y + "/" + m + "/" + day;
             return WrittenSecret{"生年月日 " + v, v};
           }
         }
       }},
      {"pii4:dob-month-names",
       [](const Draw& d) {
         P4 f(d);
         // The day comes from to_string and not from Num, so it has no leading zero, as is usual
         // beside a month's name.
         const std::string y = f.Year(), day = std::to_string(1 + f.Below(28));
         switch (f.Below(5)) {
           case 0: {
             const std::string v = day + " " + f.One({"Jan", "Feb", "Mar", "Sep", "Oct"}) + " " + y;
             return WrittenSecret{"born " + v, v};
           }
           case 1: {
             // The dot after the day is the German ordinal mark and belongs to the value, as in
             // "7. März 1985".
             const std::string v = day + ". " + f.One({"März", "Juli", "Dezember"}) + " " + y;
             return WrittenSecret{"Geburtsdatum: " + v, v};
           }
           case 2: {
             const std::string v = day + " " + f.One({"mars", "juillet", "août"}) + " " + y;
             return WrittenSecret{"date de naissance : " + v, v};
           }
           case 3: {
             const std::string v = day + " de " + f.One({"marzo", "julio", "octubre"}) + " de " + y;
             return WrittenSecret{"fecha de nacimiento: " + v, v};
           }
           default: {
             // The one case with the month first: "March 7, 1985". The comma is part of the value.
             const std::string v =
                 std::string(f.One({"March", "July", "November"})) + " " + day + ", " + y;
             return WrittenSecret{"Date of Birth: " + v, v};
           }
         }
       }},
      // Cards by their brands' numbers in forms -------------------------------
      {"pii4:card-labelled-langs",
       [](const Draw& d) {
         P4 f(d);
         // The prefixes are one, two or four digits long, so the loop below adds digits up to
         // fifteen whatever the start, leaving room for one check digit.
         std::string body = f.One({"4", "51", "55", "2221"});
         while (body.size() < 15) body += f.Digits(1);
         // The check digit completes the sixteen digits, which the next step cuts into four groups
         // of four. It has to be computed on the unspaced body.
         const std::string n = body + static_cast<char>('0' + LuhnDigit(body));
         const std::string v =
             n.substr(0, 4) + " " + n.substr(4, 4) + " " + n.substr(8, 4) + " " + n.substr(12);
         return P4Put(f,
                      f.One({"Kartennummer", "numéro de carte", "número de tarjeta", "カード番号",
                             "卡号", "card no."}),
                      "card_number", v);
       }},
  };
  // Hands out the shared table as const; callers read it and do not own it.
  return *kinds;
}

}  // namespace tolvin::scrubcorpus
