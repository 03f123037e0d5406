// Corpus kinds of personal data in the layouts of countries and spellings
// the earlier kinds leave out: phone numbers of many more countries in their
// international and national forms (Japan's bracketed exchange, Brazil's
// mobiles, Latin America, Africa, the Middle East, South-East Asia, Oceania
// and the rest of Europe) with extensions; e-mail addresses written with
// blanks around the "@", spelled out in words, in full-width forms, JSON
// escapes and HTML entities and in git's output; card numbers as JSON
// numbers and in dotted groups; IBANs of more countries; and national
// identity numbers with their check digits in forms, JSON, CSV, YAML, shell
// lines and HTML inputs. Check digits are computed here by each format's
// published algorithm, not by the scrubber's validators.
#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "tests/scrub/corpus/check_digits.h"
#include "tests/scrub/corpus/kinds.h"

namespace tolvin::scrubcorpus {
namespace {

// Letters for the fields that must be alphabetic: the bank codes inside some IBANs and the first
// six places of an Italian codice fiscale.
constexpr std::string_view kP5Upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
// Capitals and digits for the account parts of IBANs whose national layout allows either. Capitals
// alone are listed, so a drawn IBAN has no lower-case letters.
constexpr std::string_view kP5Alnum = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// The draws shared by every kind below. Each kind builds one P5 from the Draw it is given and
// passes it by reference to the helpers, so label, value and layout all come from the same object.
// The names are UTF-8 and some hold letters outside ASCII, so their byte length can exceed their
// letter count.
class P5 : public Drawn {
 public:
  using Drawn::Drawn;
  std::string Given() {
    return One({"Hana", "Diego", "Amara", "Lars", "Mei", "Oluwaseun", "Yusuf", "Camila", "Nguyen",
                "Siti", "Dmytro", "Eleni"});
  }
  std::string Family() {
    return One({"Takahashi", "Ramírez", "Mensah", "Nilsen", "Chen", "Adeyemi", "Yılmaz", "Rojas",
                "Tran", "Rahman", "Kovalenko", "Papadopoulou"});
  }
  // The part of an address before the "@", in ASCII alone, unlike Family(). First name, separator
  // and surname are drawn apart from each other and from Given() and Family(), so an address need
  // not match the person named beside it. The empty ending is listed three times so that it comes
  // up more often than "7" or "84".
  std::string Local() {
    return One({"hana", "diego", "amara", "lars", "mei", "seun", "yusuf", "camila", "thanh", "siti",
                "dmytro", "eleni"}) +
           One({".", "_", "", "-"}) +
           One({"takahashi", "ramirez", "mensah", "nilsen", "chen", "adeyemi", "yilmaz", "rojas",
                "tran", "rahman", "kovalenko", "papadopoulou"}) +
           One({"", "", "", "7", "84"});
  }
  std::string Host() { return One({"example", "mail", "corp-example", "uni-example", "posteo"}); }
  // Some of these have two labels, such as "co.jp". Kinds that rewrite the dot between Host() and
  // Tld() leave the inner dot plain, and the kinds that spell the dot in words draw from their own
  // lists of single labels instead.
  std::string Tld() { return One({"com", "org", "net", "co.jp", "com.br", "de", "io"}); }
  // A number from `lo` to `hi`, both included, padded on the left with zeros to `width`
  // characters. Num(1, 12, 2) can give "03", and a width of 1 means no padding. `width` is a
  // minimum: a longer number is not cut. `lo` must not exceed `hi`, since the count handed to
  // Below() is hi - lo + 1. With `lo` equal to `hi` it simply formats one known value, which the
  // check-digit kinds use to get two places.
  std::string Num(int lo, int hi, int width) {
    std::string s =
        std::to_string(lo + static_cast<int>(Below(static_cast<std::size_t>(hi - lo + 1))));
    while (static_cast<int>(s.size()) < width) s = "0" + s;
    return s;
  }
};

// `value` after `label` where a session holds it: prose, a form line, a JSON
// member, a YAML line, a CSV header and row, an HTML input, a shell export,
// escaped JSON inside a string.
WrittenSecret P5Put(P5& f, std::string_view label, std::string_view key, const std::string& value) {
  // Both views are copied into strings because they are joined with "+" below. Callers may pass a
  // label that is a temporary, as it lives until the call has returned.
  const std::string l(label), k(key);
  switch (f.Below(8)) {
    case 0:
      return {l + ": " + value, value};
    case 1:
      return {"{\"name\": \"" + f.Given() + "\", \"" + k + "\": \"" + value + "\"}", value};
    case 2:
      // The single quotes make YAML read the value as text; bare digits could be taken for a
      // number and lose a leading zero.
      return {"applicant:\n  " + k + ": '" + value + "'\n  verified: false", value};
    case 3:
      // The value stands in the second column, under its key, so what names it is on the line
      // before and not right next to it.
      return {"name," + k + ",city\n" + f.Given() + " " + f.Family() + "," + value + ",Lisboa",
              value};
    case 4:
      return {"<input type=\"text\" name=\"" + k + "\" value=\"" + value + "\">", value};
    case 5:
      // The key keeps its own case after the prefix, giving names such as CUSTOMER_steuerId.
      return {"export CUSTOMER_" + k + "=\"" + value + "\"", value};
    case 6:
      // Each quote in the text has a backslash before it, as when one JSON document is carried as
      // a string in another: {\"iban\":\"...\"}. The backslash after the value is not part of the
      // secret.
      return {"{\\\"" + k + "\\\":\\\"" + value + "\\\"}", value};
    default:
      // Here the value sits in brackets inside a sentence, after the label but with no colon or
      // field name.
      return {"the form asks for the " + l + " (" + value + ") of " + f.Given(), value};
  }
}

// A phone number after a naming word of `words`, in a field so named, or
// alone when `bare` lets it stand without one.
WrittenSecret P5Phone(P5& f, std::initializer_list<std::string_view> words, std::string_view key,
                      const std::string& n, bool bare = false) {
  const std::string w(*(words.begin() + f.Below(words.size())));
  // With `bare` false the draw stops at 4, so the last layout, which has no naming word or field,
  // cannot be reached. Kinds whose numbers are hard to recognise alone leave `bare` false, as the
  // bracketed Japanese form does.
  switch (f.Below(bare ? 6 : 5)) {
    case 0:
      return {w + " " + n, n};
    case 1:
      // The opening hours put more digits straight after the number; they are context and stay
      // outside the expected secret.
      return {w + ": " + n + " (9:00-18:00)", n};
    case 2:
      return {"{\"" + std::string(key) + "\": \"" + n + "\"}", n};
    case 3:
      return {f.Given() + " " + f.Family() + " — " + w + " " + n, n};
    case 4:
      return {std::string(key) + ": \"" + n + "\"", n};
    default:
      // The verb "ring" is the sole hint here, so the number has to be known by its own shape.
      return {"if the build breaks again ring " + n + " or write to the list", n};
  }
}

// Cuts `s` into groups of the given sizes with `sep` between them: "123456782" with {3, 3, 3} and
// " " gives "123 456 782". The sizes should add up to the length of `s`. Characters past their
// total are dropped, and substr() throws if a group would start beyond the end.
std::string P5Grouped(const std::string& s, std::initializer_list<std::size_t> sizes,
                      std::string_view sep) {
  std::string out;
  std::size_t at = 0;
  for (std::size_t n : sizes) {
    if (at) out += sep;
    out += s.substr(at, n);
    at += n;
  }
  return out;
}

// A Dutch BSN: nine digits whose weighted sum (9..2, the last digit -1) is a
// multiple of 11.
std::string P5Bsn(P5& f) {
  for (;;) {
    const std::string s = f.Num(1, 6, 1) + f.Digits(7);
    const int r = WeightedSum(s, {9, 8, 7, 6, 5, 4, 3, 2}) % 11;
    // A remainder of 10 does not fit in one digit, so that body has no valid number and a new one
    // is drawn.
    if (r < 10) return s + static_cast<char>('0' + r);
  }
}

// Germany's Steuer-ID: ten digits of which exactly one appears twice (the
// first not 0), then ISO 7064 MOD 11,10.
std::string P5SteuerId(P5& f) {
  std::string pool = "0123456789";
  // A Fisher-Yates shuffle: each place from the end backwards is swapped with one at or before it.
  // Taking the first nine digits afterwards gives nine different ones.
  for (std::size_t i = pool.size(); i > 1; --i) std::swap(pool[i - 1], pool[f.Below(i)]);
  std::string s = pool.substr(0, 9);
  // Copying one of the nine makes ten digits in which that one appears twice, eight appear once
  // and one is absent. The copy stands at the end, so a second shuffle is needed to let the pair
  // fall anywhere.
  s += s[f.Below(9)];
  for (std::size_t i = s.size(); i > 1; --i) std::swap(s[i - 1], s[f.Below(i)]);
  // Swapping rather than replacing keeps the count of each digit. At most two of the ten are 0, so
  // a digit other than 0 is always found.
  if (s[0] == '0') std::swap(s[0], s[s.find_first_not_of('0')]);
  // The running product starts at 10 and stays between 1 and 10. If the first digit is 8, the sum
  // is (8 + 10) % 10 = 8 and the product 16 % 11 = 5, which is carried to the next digit. A sum of
  // 0 counts as 10; otherwise the product would become 0 and the check digit could come out as 11.
  int product = 10;
  for (char c : s) {
    int sum = (c - '0' + product) % 10;
    if (sum == 0) sum = 10;
    product = (sum * 2) % 11;
  }
  const int check = 11 - product;
  // The check value lies between 1 and 10, and 10 is written as 0. A final product of 2 gives 9,
  // and a final product of 1 gives 0.
  return s + static_cast<char>('0' + (check == 10 ? 0 : check));
}

// China's resident identity number: area, birth date, order and the ISO
// 7064 MOD 11-2 check character.
std::string P5ChinaId(P5& f) {
  // Six digits of area, eight of date and three of order make the 17 that the weights below
  // expect. Days stop at 28 so that every month drawn has the day, in leap years and others alike.
  const std::string s = f.One({"110101", "310104", "440305", "510107", "330106", "420111"}) +
                        f.Num(1950, 2005, 4) + f.Num(1, 12, 2) + f.Num(1, 28, 2) + f.Digits(3);
  const int r = WeightedSum(s, {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2}) % 11;
  // The remainder, 0 to 10, is an index into the eleven check characters: 0 gives '1', 1 gives '0'
  // and 2 gives 'X'. The number can therefore end in a letter.
  return s + "10X98765432"[r];
}

// Brazil's CPF: nine digits and two check digits, eleven in all, returned without punctuation. The
// second check digit covers the first, so the two must be worked out in this order.
std::string P5Cpf(P5& f) {
  std::string s = f.Digits(9);
  // Multiplying by 10 before "% 11" gives the same as taking the remainder from 11, and the last
  // "% 10" turns 10 into 0. For 123456789 the sum is 210, 2100 % 11 is 10, and the digit is 0.
  // With that 0 added the second sum is 255, 2550 % 11 is 9, and the number ends in 09.
  const int d1 = WeightedSum(s, {10, 9, 8, 7, 6, 5, 4, 3, 2}) * 10 % 11 % 10;
  s += static_cast<char>('0' + d1);
  const int d2 = WeightedSum(s, {11, 10, 9, 8, 7, 6, 5, 4, 3, 2}) * 10 % 11 % 10;
  return s + static_cast<char>('0' + d2);
}

// Brazil's CNPJ: eight digits, the branch number fixed at 0001, and two check digits, fourteen in
// all without punctuation. As with the CPF, the second digit is worked out over the first.
std::string P5Cnpj(P5& f) {
  std::string s = f.Digits(8) + "0001";
  const int r1 = WeightedSum(s, {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2}) % 11;
  // Remainders 0 and 1 give 0, since 11 - r would be 11 or 10 and not fit one digit; a remainder
  // of 2 gives 9.
  s += static_cast<char>('0' + (r1 < 2 ? 0 : 11 - r1));
  const int r2 = WeightedSum(s, {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2}) % 11;
  return s + static_cast<char>('0' + (r2 < 2 ? 0 : 11 - r2));
}

// Chile's RUT: the body's digits from the right times 2..7 in turn.
std::string P5Rut(P5& f) {
  // The leading 5 to 25 makes a body of seven or eight digits, so both lengths of RUT occur and
  // the loops below go by the body's size.
  const std::string body = f.Num(5, 25, 1) + f.Digits(6);
  int sum = 0, w = 2;
  for (auto it = body.rbegin(); it != body.rend(); ++it) {
    sum += (*it - '0') * w;
    // After 7 the weight goes back to 2. For 12345678 the digits from the right give 16 + 21 + 24
    // + 25 + 24 + 21 + 4 + 3 = 138.
    w = w == 7 ? 2 : w + 1;
  }
  const int r = 11 - sum % 11;
  // `r` runs from 1 to 11, and the two values that are not single digits become '0' and 'K'. A sum
  // of 138 leaves 6, so `r` is 5 and the number is 12.345.678-5.
  const char dv = r == 11 ? '0' : r == 10 ? 'K' : static_cast<char>('0' + r);
  std::string dotted;
  for (std::size_t i = 0; i < body.size(); ++i) {
    // A dot goes in wherever the digits still to come are a multiple of three, which counts groups
    // from the right: 12.345.678 for eight digits and 1.234.567 for seven. The test on `i` keeps a
    // dot from the front.
    if (i > 0 && (body.size() - i) % 3 == 0) dotted += '.';
    dotted += body[i];
  }
  return (f.Below(2) ? dotted : body) + "-" + dv;
}

}  // namespace

// The table of kinds: each entry pairs a name with a function that turns a Draw into a text and
// the secret written in it. The functions capture nothing, so what they return depends on the Draw
// alone.
const std::vector<ExtraSecretKind>& Pii5PersonalKinds() {
  // Built on the first call and deliberately held by pointer: it is not destroyed at exit, so the
  // returned reference stays valid for code that runs during shutdown.
  static const auto* kinds = new std::vector<ExtraSecretKind>{
      // Japan and Brazil ---------------------------------------------------
      {"pii5:phone-jp-bracketed-exchange",
       [](const Draw& d) {
         P5 f(d);
         // An area code of two to five digits with the trunk 0, the exchange
         // in brackets, and the subscriber's four digits: ten digits in all.
         const std::size_t area = 2 + f.Below(4);
         // The area takes `area` digits with its 0 and the exchange 6 - `area`, so the two make
         // six whatever is drawn. An area of 3 gives the shape 045(123)4567; an area of 5 leaves
         // one digit in the brackets.
         const std::string n = "0" + f.Num(1, 9, 1) + f.Digits(area - 2) + "(" + f.Num(1, 9, 1) +
                               f.Digits(5 - area) + ")" + f.Digits(4);
         return P5Phone(f, {"電話", "TEL", "Tel.", "電話番号", "FAX", "連絡先"}, "tel", n);
       }},
      {"pii5:phone-jp-dashed",
       [](const Draw& d) {
         P5 f(d);
         std::string n;
         // The shapes differ in where the dashes fall and in length: a one-digit or two-digit area
         // code after the 0 gives ten digits, a mobile prefix eleven, and the 0120 and 0570
         // service numbers ten in groups of 4-3-3.
         switch (f.Below(4)) {
           case 0:
             n = "0" + f.One({"3", "6"}) + "-" + f.Num(1000, 9999, 4) + "-" + f.Digits(4);
             break;
           case 1:
             n = f.One({"090", "080", "070"}) + "-" + f.Num(1000, 9999, 4) + "-" + f.Digits(4);
             break;
           case 2:
             n = "0" + f.Num(11, 99, 2) + "-" + f.Num(200, 999, 3) + "-" + f.Digits(4);
             break;
           default:
             n = f.One({"0120", "0570"}) + "-" + f.Num(100, 999, 3) + "-" + f.Digits(3);
         }
         return P5Phone(f, {"電話", "携帯", "TEL", "tel:", "お問い合わせ", "phone"}, "phone", n,
                        true);
       }},
      {"pii5:phone-br-bare",
       [](const Draw& d) {
         P5 f(d);
         // Two draws of 1 to 9, so neither digit of the area code is 0, as Num(11, 99, 2) would
         // allow.
         const std::string ddd = f.Num(1, 9, 1) + f.Num(1, 9, 1);
         // The first five of a mobile's nine digits: the 9 that mobiles start with, a digit other
         // than 0, and three more. The four after the separator are added in each case.
         const std::string sub = "9" + f.Num(1, 9, 1) + f.Digits(3);
         std::string n;
         switch (f.Below(3)) {
           case 0:
             n = "(" + ddd + ") " + sub + "-" + f.Digits(4);
             break;
           case 1:
             n = "+55 " + ddd + " " + sub + " " + f.Digits(4);
             break;
           default:
             n = "+55 (" + ddd + ") " + sub + "-" + f.Digits(4);
         }
         return P5Phone(f, {"celular", "whatsapp", "fone", "contato"}, "celular", n, true);
       }},
      // More countries' numbers, international and national ----------------
      {"pii5:phone-latam",
       [](const Draw& d) {
         P5 f(d);
         std::string n;
         switch (f.Below(8)) {
           case 0:  // Mexico
             n = "+52 " + f.One({"55", "33", "81"}) + " " + f.Digits(4) + " " + f.Digits(4);
             break;
           case 1:
             n = "+52 1 " + f.One({"55", "33", "81"}) + " " + f.Digits(4) + " " + f.Digits(4);
             break;
           case 2:  // Argentina's mobiles with the 9
             n = "+54 9 11 " + f.Num(2000, 6999, 4) + "-" + f.Digits(4);
             break;
           case 3:
             // The national way to write such a mobile: the 9 after the country code is gone, and
             // 15 stands after the area code 011 instead.
             n = "011 15-" + f.Num(2000, 6999, 4) + "-" + f.Digits(4);
             break;
           case 4:  // Colombia
             n = "+57 " + f.One({"300", "301", "310", "315", "320"}) + " " + f.Digits(3) + " " +
                 f.Digits(4);
             break;
           case 5:
             // A landline, with the area code 601 in place of a mobile prefix.
             n = "+57 601 " + f.Digits(3) + " " + f.Digits(4);
             break;
           case 6:  // Chile
             n = "+56 9 " + f.Num(2000, 9999, 4) + " " + f.Digits(4);
             break;
           default:
             n = "+56 2 " + f.Num(2000, 2999, 4) + " " + f.Digits(4);
         }
         return P5Phone(f, {"teléfono", "celular", "móvil", "tel.", "WhatsApp"}, "telefono", n,
                        true);
       }},
      {"pii5:phone-africa",
       [](const Draw& d) {
         P5 f(d);
         std::string n;
         switch (f.Below(6)) {
           case 0:  // South Africa
             n = "+27 " + f.One({"82", "83", "72", "71", "21", "11"}) + " " + f.Digits(3) + " " +
                 f.Digits(4);
             break;
           case 1:
             // The national form: the trunk 0 takes the place of +27 and joins the prefix, so "+27
             // 82" becomes "082". The Nigerian and Egyptian pairs below follow the same pattern.
             n = "0" + f.One({"82", "83", "72", "71", "21", "11"}) + " " + f.Digits(3) + " " +
                 f.Digits(4);
             break;
           case 2:  // Nigeria
             n = "+234 " + f.One({"803", "806", "813", "703", "905"}) + " " + f.Digits(3) + " " +
                 f.Digits(4);
             break;
           case 3:
             n = "0" + f.One({"803", "806", "813", "703", "905"}) + " " + f.Digits(3) + " " +
                 f.Digits(4);
             break;
           case 4:  // Egypt
             n = "+20 " + f.One({"10", "11", "12", "15"}) + " " + f.Digits(4) + " " + f.Digits(4);
             break;
           default:
             n = "0" + f.One({"10", "11", "12", "15"}) + " " + f.Digits(4) + " " + f.Digits(4);
         }
         return P5Phone(f, {"cell", "phone", "mobile", "Tel.", "رقم الهاتف"}, "phone", n, true);
       }},
      {"pii5:phone-middle-east",
       [](const Draw& d) {
         P5 f(d);
         std::string n;
         switch (f.Below(8)) {
           case 0:  // Turkey
             n = "+90 " + f.One({"532", "533", "542", "212", "216"}) + " " + f.Digits(3) + " " +
                 f.Digits(2) + " " + f.Digits(2);
             break;
           case 1:
             n = "0" + f.One({"532", "533", "542", "212", "216"}) + " " + f.Digits(3) + " " +
                 f.Digits(2) + " " + f.Digits(2);
             break;
           case 2:  // Saudi Arabia
             n = "+966 5" + f.Num(0, 9, 1) + " " + f.Digits(3) + " " + f.Digits(4);
             break;
           case 3:
             n = "05" + f.Num(0, 9, 1) + " " + f.Digits(3) + " " + f.Digits(4);
             break;
           case 4:  // United Arab Emirates
             n = "+971 " + f.One({"50", "52", "55", "56", "4"}) + " " + f.Digits(3) + " " +
                 f.Digits(4);
             break;
           case 5:
             // The one-digit landline code 4 is in the international list alone, so the national
             // form here has mobile prefixes only. The Israeli pair treats its code 3 the same
             // way.
             n = "0" + f.One({"50", "52", "55", "56"}) + " " + f.Digits(3) + " " + f.Digits(4);
             break;
           case 6:  // Israel
             n = "+972 " + f.One({"50", "52", "54", "3"}) + "-" + f.Digits(3) + "-" + f.Digits(4);
             break;
           default:
             n = "0" + f.One({"50", "52", "54"}) + "-" + f.Digits(3) + "-" + f.Digits(4);
         }
         return P5Phone(f, {"telefon", "cep", "mobile", "جوال", "טלפון", "phone"}, "mobile", n,
                        true);
       }},
      {"pii5:phone-south-east-asia",
       [](const Draw& d) {
         P5 f(d);
         std::string n;
         switch (f.Below(10)) {
           case 0:  // Indonesia
             n = "+62 8" + f.Num(11, 99, 2) + "-" + f.Digits(4) + "-" + f.Digits(4);
             break;
           case 1:
             n = "08" + f.Num(11, 99, 2) + "-" + f.Digits(4) + "-" + f.Digits(4);
             break;
           case 2:  // Philippines
             // The range starts at 5 and is padded to two places, so the prefix after the 9 runs
             // from 05 to 99: a draw of 5 gives "+63 905".
             n = "+63 9" + f.Num(5, 99, 2) + " " + f.Digits(3) + " " + f.Digits(4);
             break;
           case 3:
             n = "09" + f.Num(5, 99, 2) + " " + f.Digits(3) + " " + f.Digits(4);
             break;
           case 4:  // Viet Nam
             n = "+84 " + f.One({"91", "98", "90", "70"}) + " " + f.Digits(3) + " " + f.Digits(2) +
                 " " + f.Digits(2);
             break;
           case 5:  // Thailand
             n = "+66 " + f.One({"81", "89", "62", "2"}) + " " + f.Digits(3) + " " + f.Digits(4);
             break;
           case 6:
             n = "0" + f.One({"81", "89", "62"}) + "-" + f.Digits(3) + "-" + f.Digits(4);
             break;
           case 7:  // Malaysia
             n = "+60 1" + f.Num(2, 9, 1) + "-" + f.Digits(3) + " " + f.Digits(4);
             break;
           case 8:
             n = "01" + f.Num(2, 9, 1) + "-" + f.Digits(3) + " " + f.Digits(4);
             break;
           default:  // Singapore
             // The first digit is joined to three more with no blank, making eight digits in two
             // groups of four.
             n = "+65 " + f.One({"8", "9", "6"}) + f.Digits(3) + " " + f.Digits(4);
         }
         return P5Phone(f, {"HP", "no. telp", "điện thoại", "โทร", "mobile", "tel"}, "phone", n,
                        true);
       }},
      {"pii5:phone-oceania",
       [](const Draw& d) {
         P5 f(d);
         std::string n;
         // Country code 61 is Australia and 64 New Zealand. Landlines come with the area code in
         // brackets, trunk 0 included, and mobiles without brackets.
         switch (f.Below(6)) {
           case 0:
             n = "+61 4" + f.Digits(2) + " " + f.Digits(3) + " " + f.Digits(3);
             break;
           case 1:
             n = "(0" + f.One({"2", "3", "7", "8"}) + ") " + f.Num(8000, 9999, 4) + " " +
                 f.Digits(4);
             break;
           case 2:
             n = "+61 " + f.One({"2", "3", "7", "8"}) + " " + f.Num(8000, 9999, 4) + " " +
                 f.Digits(4);
             break;
           case 3:
             n = "+64 2" + f.One({"1", "2", "7"}) + " " + f.Digits(3) + " " + f.Digits(4);
             break;
           case 4:
             n = "02" + f.One({"1", "2", "7"}) + " " + f.Digits(3) + " " + f.Digits(4);
             break;
           default:
             n = "(0" + f.One({"9", "4", "3"}) + ") " + f.Num(200, 999, 3) + " " + f.Digits(4);
         }
         return P5Phone(f, {"mob", "ph", "phone", "mobile", "landline"}, "phone", n, true);
       }},
      {"pii5:phone-eastern-europe",
       [](const Draw& d) {
         P5 f(d);
         std::string n;
         switch (f.Below(10)) {
           case 0:
             n = "+7 9" + f.Digits(2) + " " + f.Digits(3) + "-" + f.Digits(2) + "-" + f.Digits(2);
             break;
           case 1:
             // The domestic form of a +7 number: the country code gives way to the prefix 8, and
             // the mobile code moves into brackets.
             n = "8 (9" + f.Digits(2) + ") " + f.Digits(3) + "-" + f.Digits(2) + "-" + f.Digits(2);
             break;
           case 2:  // Ukraine
             n = "+380 " + f.One({"50", "67", "63", "93", "44"}) + " " + f.Digits(3) + " " +
                 f.Digits(2) + " " + f.Digits(2);
             break;
           case 3:
             n = "0" + f.One({"50", "67", "63", "93", "44"}) + " " + f.Digits(3) + " " +
                 f.Digits(2) + " " + f.Digits(2);
             break;
           case 4:  // Czechia
             n = "+420 " + f.One({"601", "602", "731", "777", "222"}) + " " + f.Digits(3) + " " +
                 f.Digits(3);
             break;
           case 5:  // Romania
             n = "+40 7" + f.Num(20, 99, 2) + " " + f.Digits(3) + " " + f.Digits(3);
             break;
           case 6:
             n = "07" + f.Num(20, 99, 2) + " " + f.Digits(3) + " " + f.Digits(3);
             break;
           case 7:  // Greece
             n = "+30 69" + f.Digits(1) + " " + f.Digits(3) + " " + f.Digits(4);
             break;
           case 8:  // Hungary
             n = "+36 " + f.One({"20", "30", "70", "1"}) + " " + f.Digits(3) + " " + f.Digits(4);
             break;
           default:
             // Hungary's domestic prefix is 06, written as a group of its own, not a single 0
             // joined to the area code.
             n = "06 " + f.One({"20", "30", "70"}) + " " + f.Digits(3) + " " + f.Digits(4);
         }
         return P5Phone(f, {"телефон", "тел.", "telefon", "τηλ.", "mobil", "tel."}, "telefon", n,
                        true);
       }},
      {"pii5:phone-northern-europe",
       [](const Draw& d) {
         P5 f(d);
         std::string n;
         switch (f.Below(7)) {
           case 0:  // Ireland
             n = "+353 8" + f.One({"3", "5", "6", "7"}) + " " + f.Digits(3) + " " + f.Digits(4);
             break;
           case 1:
             n = "08" + f.One({"3", "5", "6", "7"}) + " " + f.Digits(3) + " " + f.Digits(4);
             break;
           case 2:  // Denmark
             n = "+45 " + f.Num(20, 99, 2) + " " + f.Digits(2) + " " + f.Digits(2) + " " +
                 f.Digits(2);
             break;
           case 3:  // Norway
             // Eight digits in groups of 3-2-3, the 4 or 9 being the first digit of the first
             // group.
             n = "+47 " + f.One({"4", "9"}) + f.Digits(2) + " " + f.Digits(2) + " " + f.Digits(3);
             break;
           case 4:  // Finland
             n = "+358 " + f.One({"40", "44", "50"}) + " " + f.Digits(3) + " " + f.Digits(4);
             break;
           case 5:
             n = f.One({"040", "044", "050"}) + " " + f.Digits(3) + " " + f.Digits(4);
             break;
           default:
             // A landline with the one-digit area code 9 and seven digits split 4-3, where the
             // mobile forms above split them 3-4.
             n = "+358 9 " + f.Digits(4) + " " + f.Digits(3);
         }
         return P5Phone(f, {"puh.", "tlf.", "mob.", "matkapuhelin", "mobil", "phone"}, "phone", n,
                        true);
       }},
      {"pii5:phone-alpine-benelux",
       [](const Draw& d) {
         P5 f(d);
         std::string n;
         switch (f.Below(6)) {
           case 0:  // Austria
             // The seven digits after the prefix stand in one unbroken run here, while the
             // national form below splits them 3-4, so both spacings are covered.
             n = "+43 6" + f.One({"64", "76", "99", "50"}) + " " + f.Digits(7);
             break;
           case 1:
             n = "06" + f.One({"64", "76", "99", "50"}) + " " + f.Digits(3) + " " + f.Digits(4);
             break;
           case 2:  // Switzerland
             n = "+41 7" + f.One({"6", "7", "8", "9"}) + " " + f.Digits(3) + " " + f.Digits(2) +
                 " " + f.Digits(2);
             break;
           case 3:
             n = "07" + f.One({"6", "7", "8", "9"}) + " " + f.Digits(3) + " " + f.Digits(2) + " " +
                 f.Digits(2);
             break;
           case 4:  // Belgium
             n = "+32 4" + f.One({"70", "75", "85", "95"}) + " " + f.Digits(2) + " " + f.Digits(2) +
                 " " + f.Digits(2);
             break;
           default:
             n = "04" + f.One({"70", "75", "85", "95"}) + " " + f.Digits(2) + " " + f.Digits(2) +
                 " " + f.Digits(2);
         }
         return P5Phone(f, {"Handy", "Natel", "GSM", "Tel.", "Mobil"}, "telefon", n, true);
       }},
      {"pii5:phone-extensions",
       [](const Draw& d) {
         P5 f(d);
         std::string n;
         switch (f.Below(3)) {
           case 0:
             n = "+1 " + f.Num(201, 989, 3) + " " + f.Num(200, 999, 3) + " " + f.Digits(4);
             break;
           case 1:
             n = "(" + f.Num(201, 989, 3) + ") " + f.Num(200, 999, 3) + "-" + f.Digits(4);
             break;
           default:
             n = "+44 20 " + f.Num(7000, 8999, 4) + " " + f.Digits(4);
         }
         // Two to four digits.
         const std::string ext = f.Digits(2 + f.Below(3));
         // Every way of marking an extension carries its own leading blank, or none for ";ext=",
         // so it can be joined straight to the number.
         const std::string tail = f.One({" x", " ext. ", " ext ", " Ext.", ";ext=", " extension ",
                                         " #", " Durchwahl "}) +
                                  ext;
         switch (f.Below(3)) {
           case 0:
             // The expected secret is `n` without the extension: the tail is in the text but not
             // in the second member. The type is spelled out because a lambda with no declared
             // return type cannot deduce one from a bare braced list.
             return WrittenSecret{"phone: " + n + tail, n};
           case 1:
             return WrittenSecret{"{\"office\": \"" + n + tail + "\"}", n};
           default:
             return WrittenSecret{"reach the desk on " + n + tail + " during office hours", n};
         }
       }},
      // E-mail addresses ---------------------------------------------------
      {"pii5:email-blanks-around-at",
       [](const Draw& d) {
         P5 f(d);
         // The blanks may be on one side of the "@", on both, or doubled. They belong to the
         // secret, which is the address as written and not its tidied form.
         const std::string sep = f.One({" @ ", " @", "@ ", "  @  "});
         const std::string e = f.Local() + sep + f.Host() + "." + f.Tld();
         switch (f.Below(3)) {
           case 0:
             return WrittenSecret{"email me at " + e + " when it's merged", e};
           case 1:
             return WrittenSecret{"Contact: " + e, e};
           default:
             return WrittenSecret{"(" + f.Given() + " " + f.Family() + ", " + e + ")", e};
         }
       }},
      {"pii5:email-bracketed-words",
       [](const Draw& d) {
         P5 f(d);
         const std::string at = f.One({"(at)", " (at) ", "[at]", " {at} ", " <at> ", "(AT)"});
         // Drawn apart from the "@" word, so styles mix, as in "lars.chen(at)mail [dot] org". A
         // dot within the part before the "@" stays plain.
         const std::string dot = f.One({"(dot)", " (dot) ", "[dot]", " {dot} ", "(DOT)", "[.]"});
         const std::string e = f.Local() + at + f.Host() + dot + f.One({"com", "org", "net", "de"});
         return P5Put(f, "e-mail", "email", e);
       }},
      {"pii5:email-spelled-words",
       [](const Draw& d) {
         P5 f(d);
         // Half the draws keep a local part in its usual spelling and half spell its dot in words
         // too, as in "hana dot chen at mail dot org". In the second case the secret starts at the
         // first name, several words before the "at".
         const std::string local = f.Below(2) ? f.Local()
                                              : f.One({"hana", "diego", "lars", "mei"}) + " dot " +
                                                    f.One({"chen", "rojas", "nilsen", "tran"});
         const std::string e = local + f.One({" at ", " AT "}) + f.Host() +
                               f.One({" dot ", " DOT "}) + f.One({"com", "org", "net", "io"});
         // A word that announces the address comes before it in both layouts, since "at" and "dot"
         // alone also occur in ordinary prose.
         const std::string w = f.One({"email", "e-mail", "mail", "write to", "Email:", "contact"});
         return f.Below(2) ? WrittenSecret{w + " " + e, e}
                           : WrittenSecret{"for access, " + w + " " + e + " (no attachments)", e};
       }},
      {"pii5:email-full-width",
       [](const Draw& d) {
         P5 f(d);
         const std::string e =
             f.Local() + f.One({"＠", "＠", "@"}) + f.Host() + f.One({".", "．"}) + f.Tld();
         return P5Put(f, "メール", "mail", e);
       }},
      {"pii5:email-json-escapes",
       [](const Draw& d) {
         P5 f(d);
         const std::string local = f.Local();
         const std::string dom = f.Host() + "." + f.Tld();
         switch (f.Below(4)) {
           case 0: {
             const std::string e = local + "\\u0040" + dom;
             return WrittenSecret{"{\"author\": \"" + e + "\"}", e};
           }
           case 1: {
             const std::string e = local + "\\u0040" + dom;
             return WrittenSecret{"commit by " + e + " (from the API)", e};
           }
           case 2: {
             // The dot between host and ending is escaped as well, so the address has neither an
             // "@" nor a plain dot at that place.
             const std::string e = local + "\\u0040" + f.Host() + "\\u002e" + f.Tld();
             return WrittenSecret{"{\"committer\": {\"email\": \"" + e + "\"}}", e};
           }
           default: {
             const std::string e = local + "\\u0040" + dom;
             // The look of a printed Python dictionary: single quotes and True with a capital, so
             // it does not parse as JSON although the escape is the same.
             return WrittenSecret{"{'reviewer': '" + e + "', 'approved': True}", e};
           }
         }
       }},
      {"pii5:email-html-and-url",
       [](const Draw& d) {
         P5 f(d);
         const std::string local = f.Local();
         const std::string dom = f.Host() + "." + f.Tld();
         const std::string e =
             local + f.One({"&#64;", "&#x40;", "&#X40;", "&commat;", "%40", "%40"}) + dom;
         switch (f.Below(3)) {
           case 0:
             return WrittenSecret{"<a href=\"mailto:" + e + "\">" + f.Given() + "</a>", e};
           case 1:
             // The "&role" after the address ends it; in this layout an address written with a
             // reference has "&" both inside it and right behind it.
             return WrittenSecret{"https://app.example.com/invite?to=" + e + "&role=admin", e};
           default:
             return WrittenSecret{"<span class=\"contact\">" + e + "</span>", e};
         }
       }},
      {"pii5:email-git-output",
       [](const Draw& d) {
         P5 f(d);
         const std::string e = f.Local() + "@" + f.Host() + "." + f.Tld();
         const std::string who = f.Given() + " " + f.Family();
         // The layouts of git log, shortlog with addresses, blame with addresses, commit trailers,
         // the config listing and a custom one-line format. In each one the address alone is the
         // secret; the name and the hashes are context.
         switch (f.Below(6)) {
           case 0:
             return WrittenSecret{"commit " + f.Hex(40) + "\nAuthor: " + who + " <" + e +
                                      ">\nDate:   Tue Mar 4 10:12:44 2025 +0100",
                                  e};
           case 1:
             return WrittenSecret{
                 "  " + std::to_string(2 + f.Below(300)) + "\t" + who + " <" + e + ">", e};
           case 2:
             return WrittenSecret{f.Hex(8) + " (<" + e + "> 2024-11-02 09:14:11 +0000 " +
                                      std::to_string(1 + f.Below(400)) + ")     return nil",
                                  e};
           case 3:
             return WrittenSecret{f.One({"Reviewed-by", "Acked-by", "Tested-by", "Reported-by",
                                         "Suggested-by", "Helped-by"}) +
                                      ": " + who + " <" + e + ">",
                                  e};
           case 4:
             return WrittenSecret{"user.email=" + e + "\nuser.name=" + who, e};
           default:
             return WrittenSecret{f.Hex(7) + "|" + who + "|" + e + "|fix the flaky test", e};
         }
       }},
      {"pii5:email-mime-encoded-names",
       [](const Draw& d) {
         P5 f(d);
         const std::string e = f.Local() + "@" + f.Host() + "." + f.Tld();
         // Display names as RFC 2047 encoded words, in both the base64 and the quoted form. They
         // hold "=" and "?" close to the address, but only the address between the angle brackets
         // is the secret.
         const std::string name =
             f.One({"=?UTF-8?B?SGFuYSBUYWthaGFzaGk=?=", "=?utf-8?Q?Ram=C3=ADrez?=",
                    "=?ISO-8859-1?Q?Ren=E9?=", "=?UTF-8?B?0JTQvNC40YLRgNC+?="});
         return WrittenSecret{
             f.One({"From: ", "To: ", "Reply-To: ", "Cc: "}) + name + " <" + e + ">", e};
       }},
      // Cards and bank accounts --------------------------------------------
      {"pii5:card-json-number",
       [](const Draw& d) {
         P5 f(d);
         std::string body;
         // Each body is one digit short, and WithLuhn() adds the check digit: the bodies of 15
         // make cards of 16, and the one starting 34 or 37 has 14 and makes 15.
         switch (f.Below(5)) {
           case 0:
             body = "4" + f.Digits(14);
             break;
           case 1:
             body = "5" + f.Num(1, 5, 1) + f.Digits(13);
             break;
           case 2:
             body = f.One({"34", "37"}) + f.Digits(12);
             break;
           case 3:
             body = "6011" + f.Digits(11);
             break;
           default:
             body = "35" + f.Num(28, 89, 2) + f.Digits(11);
         }
         const std::string c = WithLuhn(body);
         const std::string k = f.One({"pan", "card_number", "cardNumber", "cc", "number"});
         switch (f.Below(3)) {
           case 0:
             // The card stands without quotes, as a JSON number. No body starts with 0, which JSON
             // would not allow in a number. The third layout has no key at all, just a place in an
             // array.
             return WrittenSecret{"{\"" + k + "\": " + c + ", \"exp_month\": 4}", c};
           case 1:
             return WrittenSecret{"{\"amount\": 1299, \"source\": {\"" + k + "\": " + c + "}}", c};
           default:
             return WrittenSecret{"[" + c + ", \"" + f.Given() + "\"]", c};
         }
       }},
      {"pii5:card-dotted",
       [](const Draw& d) {
         P5 f(d);
         // One draw in four is a fifteen-digit card in groups of 4-6-5; the others have sixteen
         // digits in four equal groups.
         if (f.Below(4) == 0) {
           const std::string c = WithLuhn(f.One({"34", "37"}) + f.Digits(12));
           const std::string w = P5Grouped(c, {4, 6, 5}, ".");
           return WrittenSecret{"Amex " + w, w};
         }
         const std::string c =
             WithLuhn(f.Below(2) ? "4" + f.Digits(14) : "5" + f.Num(1, 5, 1) + f.Digits(13));
         const std::string w = P5Grouped(c, {4, 4, 4, 4}, ".");
         return P5Put(f, "card", "card", w);
       }},
      {"pii5:card-brands-in-fours",
       [](const Draw& d) {
         P5 f(d);
         // The IIN ranges and lengths the brands publish: RuPay, Troy, UATP,
         // Maestro's shorter and longer numbers, Diners Club's fourteen.
         std::string body;
         switch (f.Below(6)) {
           case 0:
             body = f.One({"81", "82"}) + f.Digits(13);
             break;
           case 1:
             body = "9792" + f.Digits(11);
             break;
           case 2:
             body = "1" + f.Digits(13);
             break;
           case 3:
             // Twelve to fourteen digits before the check digit, so these cards have 13 to 15
             // digits; the next case has 17 or 18 and gives 18 or 19.
             body = f.One({"5018", "5020", "6759", "6304"}) + f.Digits(8 + f.Below(3));
             break;
           case 4:
             body = f.One({"6761", "6762", "6763"}) + f.Digits(13 + f.Below(2));
             break;
           default:
             body = f.One({"300", "305", "36", "38"});
             // The prefixes have two or three digits, so the filling goes by what is already
             // there: thirteen in all, fourteen with the check digit.
             body += f.Digits(13 - body.size());
         }
         const std::string c = WithLuhn(body);
         std::string fours;
         for (std::size_t i = 0; i < c.size(); ++i) {
           // Groups of four from the left, whatever the length, so the last group may be short:
           // fourteen digits end in a group of two and fifteen in a group of three.
           if (i > 0 && i % 4 == 0) fours += ' ';
           fours += c[i];
         }
         const std::string w = f.Below(3) ? fours : c;
         return P5Put(f, f.One({"card number", "Kartennummer", "numéro de carte"}), "card_number",
                      w);
       }},
      {"pii5:iban-more-countries",
       [](const Draw& d) {
         P5 f(d);
         std::string iban;
         // Each case gives the national part in its country's length and mix of letters and
         // digits; IbanOf() gets it with the country code. The full IBAN is four characters
         // longer, two for the country and two check digits: Andorra's 8 + 12 make 24 and
         // Ukraine's 6 + 19 make 29.
         switch (f.Below(16)) {
           case 0:
             iban = IbanOf("AD", f.Digits(8) + f.From(kP5Alnum, 12));
             break;
           case 1:
             iban = IbanOf("BG", f.From(kP5Upper, 4) + f.Digits(6) + f.From(kP5Alnum, 8));
             break;
           case 2:
             iban = IbanOf("CY", f.Digits(8) + f.From(kP5Alnum, 16));
             break;
           case 3:
             iban = IbanOf("EE", f.Digits(16));
             break;
           case 4:
             iban = IbanOf("HR", f.Digits(17));
             break;
           case 5:
             iban = IbanOf("HU", f.Digits(24));
             break;
           case 6:
             iban = IbanOf("IS", f.Digits(22));
             break;
           case 7:
             iban = IbanOf("LT", f.Digits(16));
             break;
           case 8:
             iban = IbanOf("LV", f.From(kP5Upper, 4) + f.From(kP5Alnum, 13));
             break;
           case 9:
             iban = IbanOf("RO", f.From(kP5Upper, 4) + f.From(kP5Alnum, 16));
             break;
           case 10:
             iban = IbanOf("SE", f.Digits(20));
             break;
           case 11:
             iban = IbanOf("SI", f.Digits(15));
             break;
           case 12:
             iban = IbanOf("SK", f.Digits(20));
             break;
           case 13:
             iban = IbanOf("IL", f.Digits(19));
             break;
           case 14:
             iban = IbanOf("JO", f.From(kP5Upper, 4) + f.Digits(4) + f.From(kP5Alnum, 18));
             break;
           default:
             iban = IbanOf("UA", f.Digits(6) + f.From(kP5Alnum, 19));
         }
         // Half are written as one run and half in blocks of four. The secret keeps whichever
         // spelling was drawn.
         const std::string w = f.Below(2) ? iban : InFours(iban);
         return P5Put(f, "IBAN", "iban", w);
       }},
      // National identity numbers with check digits, in forms ---------------
      {"pii5:nl-bsn-in-forms",
       [](const Draw& d) {
         P5 f(d);
         // The label is a temporary string here and in the kinds that follow; it lasts until P5Put
         // has copied it and returned.
         return P5Put(f, f.One({"BSN", "burgerservicenummer", "sofinummer"}), "bsn", P5Bsn(f));
       }},
      {"pii5:be-national-number-in-forms",
       [](const Draw& d) {
         P5 f(d);
         const std::string body =
             f.Num(40, 99, 2) + f.Num(1, 12, 2) + f.Num(1, 28, 2) + f.Num(1, 997, 3);
         const int mod = static_cast<int>(std::stoll(body) % 97);
         // The check is 97 minus the remainder, from 01 to 97. For 900101001 the remainder is 74,
         // so it is 23 and the dotted form is 90.01.01-001.23. Num() with equal bounds serves to
         // pad it to two places.
         const std::string check = f.Num(97 - mod, 97 - mod, 2);
         const std::string n = f.Below(2)
                                   ? body + check
                                   : body.substr(0, 2) + "." + body.substr(2, 2) + "." +
                                         body.substr(4, 2) + "-" + body.substr(6, 3) + "." + check;
         return P5Put(f, f.One({"rijksregisternummer", "numéro de registre national", "NISS"}),
                      "rijksregisternummer", n);
       }},
      {"pii5:pl-pesel-in-forms",
       [](const Draw& d) {
         P5 f(d);
         const std::string body =
             f.Num(40, 99, 2) + f.Num(1, 12, 2) + f.Num(1, 28, 2) + f.Digits(4);
         const int sum = WeightedSum(body, {1, 3, 7, 9, 1, 3, 7, 9, 1, 3});
         // The outer "% 10" matters when the sum ends in 0: 10 - 0 is 10, which must be written as
         // 0. A sum of 123 gives 7.
         const std::string n = body + static_cast<char>('0' + (10 - sum % 10) % 10);
         return P5Put(f, f.One({"PESEL", "nr PESEL", "numer PESEL"}), "pesel", n);
       }},
      {"pii5:es-dni-nie-in-forms",
       [](const Draw& d) {
         P5 f(d);
         static constexpr std::string_view kLetters = "TRWAGMYFPDXBNJZSQVHLCKE";
         if (f.Below(2)) {
           const std::string n = f.Digits(8);
           // The letter is picked by the number modulo 23: 12345678 % 23 is 14, which is 'Z'.
           // Leading zeros do no harm, since std::stoul reads base 10 by default.
           const std::string v = n + kLetters[std::stoul(n) % 23];
           return P5Put(f, f.One({"DNI", "NIF", "documento de identidad"}), "dni", v);
         }
         const int lead = static_cast<int>(f.Below(3));
         const std::string n = f.Digits(7);
         const std::string v =
             std::string(1, "XYZ"[lead]) + n + kLetters[std::stoul(std::to_string(lead) + n) % 23];
         return P5Put(f, f.One({"NIE", "número de identidad de extranjero"}), "nie", v);
       }},
      {"pii5:it-codice-fiscale-in-forms",
       [](const Draw& d) {
         P5 f(d);
         const std::string base = f.From(kP5Upper, 6) + f.Digits(2) + f.From("ABCDEHLMPRST", 1) +
                                  f.Num(1, 71, 2) + f.From("ABCDEFGHILM", 1) + f.Digits(3);
         // The values for characters in odd places, counted from 1. A digit and the letter with
         // the same index share an entry, so '0' and 'A' both give 1.
         static constexpr int kOdd[] = {1,  0,  5, 7, 9, 13, 15, 17, 19, 21, 2,  4,  18,
                                        20, 11, 3, 6, 8, 12, 14, 16, 10, 22, 25, 24, 23};
         int sum = 0;
         for (std::size_t i = 0; i < 15; ++i) {
           const char c = base[i];
           const int v = c >= '0' && c <= '9' ? c - '0' : c - 'A';
           // `i` starts at 0, so an even `i` is an odd place and goes through the table, while the
           // other places count at face value. A 'C' in the first place adds 5, in the second 2.
           // The sum modulo 26 becomes the closing letter.
           sum += i % 2 == 0 ? kOdd[v] : v;
         }
         return P5Put(f, f.One({"codice fiscale", "CF", "cod. fisc."}), "codice_fiscale",
                      base + static_cast<char>('A' + sum % 26));
       }},
      {"pii5:fr-nir-in-forms",
       [](const Draw& d) {
         P5 f(d);
         // Sex, year, month, department, commune and order: thirteen digits, which fit a long long
         // but not a 32-bit int, hence std::stoll.
         const std::string body = f.Num(1, 2, 1) + f.Num(40, 99, 2) + f.Num(1, 12, 2) +
                                  f.Num(1, 95, 2) + f.Num(1, 999, 3) + f.Num(1, 999, 3);
         // The key is 97 minus the remainder, 01 to 97, and equal bounds make Num() pad it: a
         // remainder of 90 gives "07". It is worked out on the digits before any blanks are put
         // in.
         const std::string key = f.Num(97 - static_cast<int>(std::stoll(body) % 97),
                                       97 - static_cast<int>(std::stoll(body) % 97), 2);
         const std::string n =
             f.Below(2) ? body + key : P5Grouped(body, {1, 2, 2, 2, 3, 3}, " ") + " " + key;
         return P5Put(f, f.One({"numéro de sécurité sociale", "NIR", "n° de sécurité sociale"}),
                      "nir", n);
       }},
      {"pii5:de-steuer-id-in-forms",
       [](const Draw& d) {
         P5 f(d);
         const std::string n = P5SteuerId(f);
         return P5Put(f, f.One({"Steuer-ID", "Steueridentifikationsnummer", "IdNr"}), "steuerId",
                      f.Below(3) ? n : P5Grouped(n, {2, 3, 3, 3}, " "));
       }},
      {"pii5:in-aadhaar-in-forms",
       [](const Draw& d) {
         P5 f(d);
         // Eleven digits, the first from 2 to 9; the Verhoeff digit makes twelve. When the number
         // is grouped, one separator is drawn and used at both gaps.
         const std::string body = f.Num(2, 9, 1) + f.Digits(10);
         const std::string n = body + VerhoeffDigit(body);
         return P5Put(f, f.One({"Aadhaar", "Aadhaar no.", "आधार"}), "aadhaar",
                      f.Below(2) ? n : P5Grouped(n, {4, 4, 4}, f.One({" ", "-"})));
       }},
      {"pii5:cn-resident-id-in-forms",
       [](const Draw& d) {
         P5 f(d);
         return P5Put(f, f.One({"身份证号", "身份证号码", "resident ID"}), "id_card", P5ChinaId(f));
       }},
      {"pii5:br-cpf-cnpj-in-forms",
       [](const Draw& d) {
         P5 f(d);
         if (f.Below(2)) {
           const std::string c = P5Cpf(f);
           // Half the numbers are bare and half have the usual punctuation, 123.456.789-09. The
           // check digits are computed beforehand, because the weights apply to digits only.
           const std::string w = f.Below(2) ? c
                                            : c.substr(0, 3) + "." + c.substr(3, 3) + "." +
                                                  c.substr(6, 3) + "-" + c.substr(9);
           return P5Put(f, "CPF", "cpf", w);
         }
         const std::string c = P5Cnpj(f);
         const std::string w = f.Below(2)
                                   ? c
                                   : c.substr(0, 2) + "." + c.substr(2, 3) + "." + c.substr(5, 3) +
                                         "/" + c.substr(8, 4) + "-" + c.substr(12);
         return P5Put(f, "CNPJ", "cnpj", w);
       }},
      {"pii5:cl-rut-in-forms",
       [](const Draw& d) {
         P5 f(d);
         return P5Put(f, f.One({"RUT", "RUN", "rol único tributario"}), "rut", P5Rut(f));
       }},
      {"pii5:za-id-in-forms",
       [](const Draw& d) {
         P5 f(d);
         // Birth date, four digits of sequence, a 0 or 1, and an 8 make twelve; WithLuhn() adds
         // the thirteenth.
         const std::string body = f.Num(40, 99, 2) + f.Num(1, 12, 2) + f.Num(1, 28, 2) +
                                  f.Digits(4) + f.One({"0", "1"}) + "8";
         return P5Put(f, f.One({"ID number", "SA ID", "identity number"}), "id_number",
                      WithLuhn(body));
       }},
      {"pii5:au-tfn-in-forms",
       [](const Draw& d) {
         P5 f(d);
         for (;;) {
           const std::string body = f.Num(1, 9, 1) + f.Digits(7);
           // The ninth digit has weight 10, which is -1 modulo 11, so it must equal the remainder
           // of the first eight. For 12345678 the sum is 233 and the remainder 2; with the 2
           // added, 233 + 20 = 253 is 23 times 11.
           const int last = WeightedSum(body, {1, 4, 3, 7, 5, 8, 6, 9}) % 11;
           // No single digit can stand for 10, so another body is drawn.
           if (last == 10) continue;
           const std::string n = body + static_cast<char>('0' + last);
           return P5Put(f, f.One({"TFN", "tax file number"}), "tfn",
                        f.Below(2) ? n : P5Grouped(n, {3, 3, 3}, " "));
         }
       }},
      {"pii5:ca-sin-in-forms",
       [](const Draw& d) {
         P5 f(d);
         const std::string n =
             WithLuhn(f.One({"1", "2", "3", "4", "5", "6", "7", "9"}) + f.Digits(7));
         return P5Put(f, f.One({"SIN", "social insurance number", "NAS"}), "sin",
                      f.Below(2) ? n : P5Grouped(n, {3, 3, 3}, f.One({" ", "-"})));
       }},
      {"pii5:ch-ahv-in-forms",
       [](const Draw& d) {
         P5 f(d);
         // 756, nine digits, and the EAN-13 check digit (weights 1 and 3
         // from the left).
         const std::string body = "756" + f.Digits(9);
         int sum = 0;
         // The index starts at 0, so the first digit has weight 1: the 756 alone adds 7 + 15 + 6 =
         // 28. As with the PESEL, a total ending in 0 gives the check digit 0.
         for (std::size_t i = 0; i < body.size(); ++i) sum += (body[i] - '0') * (i % 2 ? 3 : 1);
         const std::string n = body + static_cast<char>('0' + (10 - sum % 10) % 10);
         return P5Put(f, f.One({"AHV-Nr.", "AVS", "Sozialversicherungsnummer"}), "ahv",
                      P5Grouped(n, {3, 4, 4, 2}, "."));
       }},
      {"pii5:tr-kimlik-in-forms",
       [](const Draw& d) {
         P5 f(d);
         // Eleven digits, the first not 0; the tenth from the odd and even
         // places' sums, the eleventh the sum of the first ten.
         std::string s = f.Num(1, 9, 1) + f.Digits(8);
         // The five characters are added as character codes, so '0' is taken off five times at
         // once, and four times for the even places.
         const int odd = s[0] + s[2] + s[4] + s[6] + s[8] - 5 * '0';
         const int even = s[1] + s[3] + s[5] + s[7] - 4 * '0';
         // The difference can be negative, and "%" then gives a negative remainder in C++. An odd
         // sum of 1 and an even sum of 36 give -29 and -9; adding 10 makes it 1. The second "% 10"
         // brings results that were already positive back into range.
         s += static_cast<char>('0' + ((odd * 7 - even) % 10 + 10) % 10);
         int total = 0;
         // This must run after the tenth digit has been added, because the eleventh covers it. For
         // 123456789 the tenth is (175 - 20) % 10 = 5, and the total of 50 gives 0.
         for (char c : s) total += c - '0';
         s += static_cast<char>('0' + total % 10);
         return P5Put(f, f.One({"TC kimlik no", "T.C. Kimlik Numarası", "TCKN"}), "tckn", s);
       }},
      {"pii5:phone-e164-compact-more",
       [](const Draw& d) {
         P5 f(d);
         const std::string n =
             f.One({"+2782", "+23480", "+2010", "+90532", "+96650", "+97150", "+97252", "+62812",
                    "+63917", "+8491", "+6681", "+6012", "+38067", "+42060", "+4072", "+35387"}) +
             f.Digits(7);
         switch (f.Below(3)) {
           case 0:
             return WrittenSecret{"<a href=\"tel:" + n + "\">call us</a>", n};
           case 1:
             return WrittenSecret{"{\"msisdn\": \"" + n + "\"}", n};
           default:
             return WrittenSecret{"sms sent to " + n + " (delivered)", n};
         }
       }},
      {"pii5:ids-in-csv-exports",
       [](const Draw& d) {
         P5 f(d);
         std::string head, v;
         // These exports show the numbers as bare digits, or with an X at the end for China's. The
         // header in the first line is the only thing that names them, and two more columns come
         // before the value.
         switch (f.Below(4)) {
           case 0:
             head = "bsn";
             v = P5Bsn(f);
             break;
           case 1:
             head = "cpf";
             v = P5Cpf(f);
             break;
           case 2:
             head = "steuer_id";
             v = P5SteuerId(f);
             break;
           default:
             head = "id_card";
             v = P5ChinaId(f);
         }
         // Separated by semicolons, with the value in the third field to match the place of `head`
         // in the header line. Moving either one would put the value under the wrong name.
         const std::string row = f.Given() + ";" + f.Family() + ";" + v + ";2024-03-01";
         return WrittenSecret{"first_name;last_name;" + head + ";created\n" + row, v};
       }},
  };
  return *kinds;
}

}  // namespace tolvin::scrubcorpus
