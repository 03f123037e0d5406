// Corpus kinds of personal data written from the formats' public
// descriptions: e-mail addresses in the forms mail software accepts and
// people write (internationalised and punycode domains, quoted local parts,
// tags, mailto: links, headers, escaped and URL-encoded), phone numbers in
// the national layouts of many countries, card numbers in every grouping,
// IBANs of many countries, and national identity numbers, passports,
// driving licences and dates of birth after the words and field names
// people use for them in many languages. Check digits are computed here by
// each format's own algorithm, and every value is written in more than one
// place a session has: prose, a tool's JSON input, a table of output, a
// file, escaped JSON inside a payload.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "scrub/redact/structure.h"
#include "scrub/redact/validators.h"
#include "tests/scrub/corpus/check_digits.h"
#include "tests/scrub/corpus/kinds.h"

namespace tolvin::scrubcorpus {
namespace {

constexpr std::string_view kPiUpper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::string_view kPiLower = "abcdefghijklmnopqrstuvwxyz";

// Adds the draws the personal-data kinds share to what Drawn already gives. One, Digits, From and
// Below are inherited, so a kind mixes them with these freely, and the number of draws it makes
// depends on the branches it takes.
class Pi : public Drawn {
 public:
  using Drawn::Drawn;
  std::string Name() {
    return One({"jane", "omar", "li", "maria", "sven", "priya", "lucas", "aiko", "noah", "fatima",
                "kofi", "ines"});
  }
  std::string Surname() {
    return One({"doe", "haddad", "wei", "garcia", "lindqvist", "sharma", "martin", "tanaka",
                "okafor", "novak", "rossi", "dubois"});
  }
  // A number from lo to hi, with `width` digits.
  std::string Num(int lo, int hi, int width) {
    // Both ends can come up, hence the + 1: Num(1, 12, 2) draws below 12 and adds 1, giving 1 to
    // 12. lo must not exceed hi, because the span is cast to an unsigned type.
    std::string s =
        std::to_string(lo + static_cast<int>(Below(static_cast<std::size_t>(hi - lo + 1))));
    while (static_cast<int>(s.size()) < width) s = "0" + s;
    return s;
  }
  // A birth date's parts: two-digit year, month and day.
  std::array<std::string, 3> Birth() { return {Num(0, 99, 2), Num(1, 12, 2), Num(1, 28, 2)}; }
};

// `value` written where a session carries it: after a label in prose, as a
// member of a tool's JSON input, a YAML or dotenv line, a row of a table a
// command printed, or escaped JSON inside a string (a raw payload).
WrittenSecret Put(Pi& f, std::string_view label, std::string_view key, const std::string& value) {
  const std::string l(label), k(key);
  switch (f.Below(7)) {
    case 0:
      return {l + ": " + value, value};
    case 1:
      return {"{\"" + k + "\": \"" + value + "\", \"verified\": true}", value};
    case 2:
      return {"  " + k + ": " + value, value};
    // The name in the row is drawn afresh and has no tie to `value`, even when `value` is an
    // address built from another name. It is not part of the value returned.
    case 3:
      return {"| " + f.Name() + " " + f.Surname() + " | " + l + " | " + value + " |", value};
    case 4:
      // The backslashes are really in the text: it reads {\"key\":\"value\"...}, which is how an
      // object looks once it has been placed inside another JSON string.
      return {"{\\\"" + k + "\\\":\\\"" + value + "\\\",\\\"status\\\":\\\"active\\\"}", value};
    case 5:
      return {"the customer's " + l + " is " + value + ", please update the record", value};
    default:
      return {k + "=" + value, value};
  }
}

// Cuts `s` into groups of the given sizes with `sep` between them: "123456789" with {4, 2, 3} and
// "." gives "1234.56.789". The sizes have to add up to the length of `s`. Characters past the last
// group are dropped, and a group that starts beyond the end makes substr throw.
std::string Grouped(const std::string& s, std::initializer_list<std::size_t> sizes,
                    std::string_view sep) {
  std::string out;
  std::size_t at = 0;
  for (std::size_t n : sizes) {
    // `at` is zero only before the first group, which keeps a separator from leading the result.
    // This relies on the first size not being zero.
    if (at) out += sep;
    out += s.substr(at, n);
    at += n;
  }
  return out;
}

// Digits from `lead` until `valid` holds.
std::string ValidNumber(Pi& f, std::size_t n, bool (*valid)(std::string_view),
                        const std::string& lead = "") {
  for (;;) {
    const std::string s = lead + f.Digits(n - lead.size());
    if (valid(s)) return s;
  }
}

// Multiplies the leading digits of `s` by the weights in order and reduces the sum modulo 11. `s`
// needs at least as many characters as there are weights, all of them decimal digits, because
// neither is checked.
int Mod11Weighted(const std::string& s, std::initializer_list<int> weights) {
  int sum = 0;
  std::size_t i = 0;
  for (int w : weights) sum += (s[i++] - '0') * w;
  return sum % 11;
}

}  // namespace

const std::vector<ExtraSecretKind>& PiiPersonalKinds() {
  // Built on the first call and kept on the heap for the rest of the process, so the returned
  // reference stays valid and no destructor runs at exit. The generators capture nothing; each one
  // makes its Pi from the Draw it is handed.
  static const auto* kinds = new std::vector<ExtraSecretKind>{
      // E-mail addresses ------------------------------------------------------
      {"pii:email-punycode",
       [](const Draw& d) {
         Pi f(d);
         // Some of these hosts have a punycode top-level domain as well, such as one ending in
         // ".xn--p1ai". A pattern that expects plain letters after the last dot fails there,
         // because of the digit and the hyphens.
         const std::string e =
             f.Name() + "." + f.Surname() + "@" +
             f.One({"xn--mller-kva.de", "mail.xn--bcher-kva.ch", "xn--80ak6aa92e.com",
                    "xn--e1afmkfd.xn--p1ai", "xn--fiqs8s.xn--55qx5d", "post.xn--sterreich-z7a.at"});
         return Put(f, "email", "email", e);
       }},
      {"pii:email-idn",
       [](const Draw& d) {
         Pi f(d);
         // Local part and domain are drawn separately, so scripts mix freely, for instance a Greek
         // name at a Japanese host. In UTF-8 most of these letters take several bytes, so matching
         // on ASCII word characters would cut the address short. The two digits add variety to a
         // short list.
         const std::string e =
             f.One({"jürgen.weiß", "chloé", "søren", "иван.петров", "δοκιμή", "用户", "ñandú"}) +
             f.Digits(2) + "@" +
             f.One({"bücher-straße.de", "почта.рф", "παράδειγμα.ελ", "例子.公司", "exämple.com",
                    "correo.españa.es"});
         return Put(f, "correo", "email", e);
       }},
      {"pii:email-quoted-local",
       [](const Draw& d) {
         Pi f(d);
         // A space, two dots in a row and parentheses are allowed in a local part only when it is
         // quoted. The quotes are thus part of the address and of the expected value, as in
         // "jane..doe"@uni.edu.
         const std::string e = "\"" + f.Name() + f.One({" ", "..", " (work) "}) + f.Surname() +
                               "\"@" + f.One({"example.org", "mail.acme-corp.io", "uni.edu"});
         // Put is avoided here because the value holds double quotes, which would end the string
         // early in its JSON forms.
         return f.Below(2) ? WrittenSecret{"To: " + e, e}
                           : WrittenSecret{"the address " + e + " bounced twice", e};
       }},
      {"pii:email-new-gtld",
       [](const Draw& d) {
         Pi f(d);
         const std::string e = f.Name() + f.One({"", ".", "_", "-"}) + f.Surname() + "@" +
                               f.One({"studio", "team", "mail", "home"}) + "." +
                               f.One({"photography", "engineering", "consulting", "museum", "app",
                                      "co.jp", "com.au", "travel", "berlin", "tokyo"});
         return Put(f, "contact", "contact_email", e);
       }},
      {"pii:email-mailto",
       [](const Draw& d) {
         Pi f(d);
         const std::string e = f.Name() + "." + f.Surname() + "@" + f.One({"gmail.com", "web.de"});
         switch (f.Below(3)) {
           case 0:
             // The address must end at the question mark. The subject and its four digits follow
             // without a space but do not belong to the expected value.
             return WrittenSecret{"<a href=\"mailto:" + e + "?subject=Invoice%20" + f.Digits(4) +
                                      "\">write to us</a>",
                                  e};
           case 1:
             // The link text is a second draw and may differ from the name in the address, which
             // ends at the closing parenthesis.
             return WrittenSecret{"[" + f.Name() + "](mailto:" + e + ")", e};
           default:
             return WrittenSecret{"open mailto:" + e + " in the browser", e};
         }
       }},
      {"pii:email-header",
       [](const Draw& d) {
         Pi f(d);
         // The names are held in variables because they are written twice, once as the display
         // name and once in the address, and the two must agree. The expected value is the address
         // between the angle brackets; the display name stays outside it.
         const std::string n = f.Name(), s = f.Surname();
         const std::string e = n + "." + s + "@" + f.One({"example.com", "corp.example.net"});
         switch (f.Below(4)) {
           case 0:
             return WrittenSecret{"From: \"" + s + ", " + n + "\" <" + e + ">", e};
           case 1:
             return WrittenSecret{"Signed-off-by: " + n + " " + s + " <" + e + ">", e};
           case 2:
             return WrittenSecret{"Author: " + n + " " + s + " <" + e + ">\nDate:   Mon Mar 3", e};
           default:
             return WrittenSecret{"Co-authored-by: " + n + " <" + e + ">", e};
         }
       }},
      {"pii:email-url-encoded",
       [](const Draw& d) {
         Pi f(d);
         // The value is kept in its encoded form, so it contains %40 and no "@" sign:
         // jane%2Bdoe%40gmail.com stands for a tagged address. An expected value in decoded form
         // would not occur in the text.
         const std::string local = f.Name() + f.One({".", "%2B", "_"}) + f.Surname();
         const std::string e = local + "%40" + f.One({"example.com", "gmail.com", "acme.io"});
         switch (f.Below(3)) {
           case 0:
             // An ampersand and another parameter follow the address, so a match that runs on to
             // the next space takes in too much.
             return WrittenSecret{"GET /api/users?email=" + e + "&page=2 HTTP/1.1", e};
           case 1:
             return WrittenSecret{"https://app.example.com/invite?to=" + e + "&ref=onboarding", e};
           default:
             return WrittenSecret{
                 "curl -d 'email=" + e + "&plan=pro' https://api.example.com/signup", e};
         }
       }},
      {"pii:email-tagged-subdomain",
       [](const Draw& d) {
         Pi f(d);
         std::string e = f.Name() + "+" + f.One({"billing", "ci", "github", "test-1"}) + "@" +
                         f.One({"mail.eu.", "lists.", "dept.uni."}) +
                         f.One({"example.co.uk", "example.com.br", "example.org"});
         // Half of the addresses are written in capitals. Just a to z are shifted, by the ASCII
         // distance of 32, so "test-1" becomes "TEST-1" and the signs stay as they are. It happens
         // before Put, which leaves the label and key in their own case.
         if (f.Below(2)) {
           for (char& c : e) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
         }
         return Put(f, "e-mail", "emailAddress", e);
       }},
      // Phone numbers --------------------------------------------------------
      {"pii:phone-e164-compact",
       [](const Draw& d) {
         Pi f(d);
         // No separators at all: the plus sign, the country code and the length have to identify
         // these. "+336" with eight digits makes eleven in total, "+4915" with eight makes twelve.
         // The list is built before One picks from it, so the digit after "+447" is drawn even
         // when another prefix wins.
         const std::string n = f.One({"+4915", "+4917", "+447" + f.Digits(1), "+336", "+346",
                                      "+3933", "+4670", "+316", "+486"}) +
                               f.Digits(8);
         return Put(f, "phone", "phone_number", n);
       }},
      {"pii:phone-de",
       [](const Draw& d) {
         Pi f(d);
         std::string n;
         switch (f.Below(5)) {
           case 0:
             n = "030 " + f.Digits(8);
             break;
           case 1:
             n = "0151 " + f.Digits(4) + " " + f.Digits(4);
             break;
           case 2:
             n = "(089) " + f.Digits(3) + " " + f.Digits(4);
             break;
           case 3:
             // The slash is a customary divider between area code and number in German print, so
             // it has to count as part of the number and not as a path or a fraction.
             n = "040/" + f.Digits(7);
             break;
           default:
             // The zero in parentheses is the domestic prefix, left in beside the country code. It
             // is not dialled from abroad but belongs to the written value.
             n = "+49 (0)30 " + f.Digits(7);
         }
         return Put(f, "Telefon", "telefon", n);
       }},
      {"pii:phone-fr",
       [](const Draw& d) {
         Pi f(d);
         // Drawn once, so all gaps within one number use the same sign.
         const std::string sep = f.One({" ", ".", "-"});
         std::string n = "0" + f.One({"1", "2", "6", "7", "9"});
         for (int i = 0; i < 4; ++i) n += sep + f.Digits(2);
         // Turns the national form into the international one: substr(1) drops the leading zero,
         // which comes back in parentheses, so "06 12 34 56 78" becomes "+33 (0)6 12 34 56 78".
         if (f.Below(3) == 0) n = "+33 (0)" + n.substr(1);
         return Put(f, "téléphone", "tel", n);
       }},
      {"pii:phone-uk",
       [](const Draw& d) {
         Pi f(d);
         std::string n;
         // The three national layouts have eleven digits each but split them as 3-4-4, 5-6 and
         // 4-3-4, so a rule based on group sizes needs all three. The last case keeps the domestic
         // zero in parentheses after the country code.
         switch (f.Below(4)) {
           case 0:
             n = "020 7" + f.Digits(3) + " " + f.Digits(4);
             break;
           case 1:
             n = "07" + f.Digits(3) + " " + f.Digits(6);
             break;
           case 2:
             n = "(0161) " + f.Digits(3) + " " + f.Digits(4);
             break;
           default:
             n = "+44 (0)20 7" + f.Digits(3) + " " + f.Digits(4);
         }
         return Put(f, "mobile", "mobile", n);
       }},
      {"pii:phone-nl-be",
       [](const Draw& d) {
         Pi f(d);
         std::string n;
         // The two national forms are Dutch, with ten digits and a hyphen after the prefix.
         // Belgium appears just in its international form, under the same Dutch label.
         switch (f.Below(4)) {
           case 0:
             n = "06-" + f.Digits(8);
             break;
           case 1:
             n = "020-" + f.Digits(3) + " " + f.Digits(4);
             break;
           case 2:
             n = "+31 6 " + f.Digits(8);
             break;
           default:
             n = "+32 4" + f.Digits(2) + " " + f.Digits(2) + " " + f.Digits(2) + " " + f.Digits(2);
         }
         return Put(f, "telefoonnummer", "telefoon", n);
       }},
      {"pii:phone-it",
       [](const Draw& d) {
         Pi f(d);
         std::string n;
         // Italian landline numbers start with a zero and mobile numbers with a 3 and no zero. The
         // third case therefore has no prefix that marks it as a phone number, and the word before
         // it carries that. The label says "cellulare" for the landline layouts too.
         switch (f.Below(4)) {
           case 0:
             n = "02 " + f.Digits(4) + " " + f.Digits(4);
             break;
           case 1:
             n = "06 " + f.Digits(4) + " " + f.Digits(4);
             break;
           case 2:
             n = "3" + f.Digits(2) + " " + f.Digits(3) + " " + f.Digits(4);
             break;
           default:
             n = "+39 3" + f.Digits(2) + " " + f.Digits(3) + " " + f.Digits(4);
         }
         return Put(f, "cellulare", "cellulare", n);
       }},
      {"pii:phone-jp",
       [](const Draw& d) {
         Pi f(d);
         std::string n;
         // Landlines here have ten digits and mobiles eleven, both with groups of four at the end.
         // In the international form the zero before 90 is gone.
         switch (f.Below(4)) {
           case 0:
             n = "03-" + f.Digits(4) + "-" + f.Digits(4);
             break;
           case 1:
             n = f.One({"090", "080", "070"}) + "-" + f.Digits(4) + "-" + f.Digits(4);
             break;
           case 2:
             n = "+81 90-" + f.Digits(4) + "-" + f.Digits(4);
             break;
           default:
             n = "06-" + f.Digits(4) + "-" + f.Digits(4);
         }
         return Put(f, "電話番号", "tel", n);
       }},
      {"pii:phone-au-nz",
       [](const Draw& d) {
         Pi f(d);
         std::string n;
         switch (f.Below(4)) {
           case 0:
             n = "(02) " + f.Digits(4) + " " + f.Digits(4);
             break;
           case 1:
             n = "04" + f.Digits(2) + " " + f.Digits(3) + " " + f.Digits(3);
             break;
           case 2:
             n = "+61 4" + f.Digits(2) + " " + f.Digits(3) + " " + f.Digits(3);
             break;
           default:
             n = "+64 21 " + f.Digits(3) + " " + f.Digits(4);
         }
         return Put(f, "mobile", "mobile_number", n);
       }},
      {"pii:phone-in",
       [](const Draw& d) {
         Pi f(d);
         // Drawn before the switch and shared by the three mobile layouts, which write the same
         // ten digits as 5 + 5 behind different prefixes. The landline case leaves them unused and
         // draws its own digits.
         const std::string a = f.One({"9", "8", "7"}) + f.Digits(4), b = f.Digits(5);
         switch (f.Below(4)) {
           case 0:
             return Put(f, "mobile", "mobile", "+91 " + a + " " + b);
           case 1:
             return Put(f, "mobile", "mobile", "0" + a + " " + b);
           case 2:
             return Put(f, "phone", "phone", "+91-" + a + "-" + b);
           default:
             return Put(f, "phone", "phone", "022-" + f.Digits(4) + " " + f.Digits(4));
         }
       }},
      {"pii:phone-br",
       [](const Draw& d) {
         Pi f(d);
         // Mobile numbers have nine digits after the area code and start with 9; landlines have
         // eight and start with 3. The group before the hyphen is thus five digits long in the
         // first two cases and four in the last.
         const std::string area = f.One({"11", "21", "31", "41", "51", "61", "71", "81"});
         switch (f.Below(3)) {
           case 0:
             return Put(f, "celular", "celular",
                        "(" + area + ") 9" + f.Digits(4) + "-" + f.Digits(4));
           case 1:
             return Put(f, "telefone", "telefone",
                        "+55 " + area + " 9" + f.Digits(4) + "-" + f.Digits(4));
           default:
             return Put(f, "telefone", "telefone",
                        "(" + area + ") 3" + f.Digits(3) + "-" + f.Digits(4));
         }
       }},
      {"pii:phone-intl-many",
       [](const Draw& d) {
         Pi f(d);
         std::string n;
         // One layout per country, with the country code and the first digits of the subscriber
         // number fixed and the rest random. The grouping differs from case to case, so a single
         // pattern for international numbers has to allow groups of two, three and four digits.
         switch (f.Below(10)) {
           case 0:
             n = "+52 55 " + f.Digits(4) + " " + f.Digits(4);
             break;
           case 1:
             n = "+82 10-" + f.Digits(4) + "-" + f.Digits(4);
             break;
           case 2:
             n = "+27 82 " + f.Digits(3) + " " + f.Digits(4);
             break;
           case 3:
             n = "+65 9" + f.Digits(3) + " " + f.Digits(4);
             break;
           case 4:
             n = "+971 50 " + f.Digits(3) + " " + f.Digits(4);
             break;
           case 5:
             n = "+48 5" + f.Digits(2) + " " + f.Digits(3) + " " + f.Digits(3);
             break;
           case 6:
             n = "+420 60" + f.Digits(1) + " " + f.Digits(3) + " " + f.Digits(3);
             break;
           case 7:
             n = "+90 53" + f.Digits(1) + " " + f.Digits(3) + " " + f.Digits(2) + " " + f.Digits(2);
             break;
           case 8:
             n = "+351 91" + f.Digits(1) + " " + f.Digits(3) + " " + f.Digits(3);
             break;
           default:
             n = "+353 87 " + f.Digits(3) + " " + f.Digits(4);
         }
         return Put(f, "phone", "phoneNumber", n);
       }},
      {"pii:phone-extension",
       [](const Draw& d) {
         Pi f(d);
         // Area code and exchange start at 201 and 234 because neither may begin with 0 or 1 in
         // the North American plan.
         const std::string n =
             "+1 (" + f.Num(201, 989, 3) + ") " + f.Num(234, 989, 3) + "-" + f.Digits(4);
         // The extension is kept apart from `n`, and the expected value is `n` alone: in "+1 (212)
         // 555-0123 ext. 456" it ends at 0123. The form ";ext=" is the parameter syntax of tel:
         // links.
         const std::string ext = f.One({" ext. ", " x", " ext ", ";ext="}) + f.Digits(3);
         return f.Below(2) ? WrittenSecret{"call " + n + ext + " after 9am", n}
                           : WrittenSecret{"office_phone: \"" + n + ext + "\"", n};
       }},
      {"pii:phone-tel-uri",
       [](const Draw& d) {
         Pi f(d);
         std::string n;
         // Hyphens are used throughout because a tel: URI may not contain spaces.
         switch (f.Below(4)) {
           case 0:
             n = "+1-" + f.Num(201, 989, 3) + "-" + f.Num(234, 989, 3) + "-" + f.Digits(4);
             break;
           case 1:
             n = "+44-20-7" + f.Digits(3) + "-" + f.Digits(4);
             break;
           case 2:
             n = "+49-30-" + f.Digits(3) + "-" + f.Digits(4);
             break;
           default:
             n = "+33-1-" + f.Digits(2) + "-" + f.Digits(2) + "-" + f.Digits(2) + "-" + f.Digits(2);
         }
         return f.Below(2) ? WrittenSecret{"<a href=\"tel:" + n + "\">call us</a>", n}
                           : WrittenSecret{"[Call](tel:" + n + ")", n};
       }},
      {"pii:phone-na-forms",
       [](const Draw& d) {
         Pi f(d);
         // The three parts are drawn once and then punctuated in five ways. A separator is present
         // in each form; in "(a)b-c" the closing parenthesis is the only thing between area code
         // and exchange.
         const std::string a = f.Num(201, 989, 3), b = f.Num(234, 989, 3), c = f.Digits(4);
         switch (f.Below(5)) {
           case 0:
             return Put(f, "phone", "phone", a + "." + b + "." + c);
           case 1:
             return Put(f, "phone", "phone", "1-" + a + "-" + b + "-" + c);
           case 2:
             return Put(f, "phone", "phone", "(" + a + ")" + b + "-" + c);
           case 3:
             return Put(f, "phone", "phone", "+1-" + a + "-" + b + "-" + c);
           default:
             return Put(f, "phone", "phone", "1 (" + a + ") " + b + "-" + c);
         }
       }},
      {"pii:phone-ru-cn-es",
       [](const Draw& d) {
         Pi f(d);
         // Label and key change with the country, so each case calls Put itself. The leading 8 in
         // the first case is the Russian domestic prefix that stands in place of +7. The Spanish
         // mobile has nine digits and no prefix, which leaves the label as the main clue.
         switch (f.Below(5)) {
           case 0:
             return Put(f, "телефон", "telefon",
                        "8 (495) " + f.Digits(3) + "-" + f.Digits(2) + "-" + f.Digits(2));
           case 1:
             return Put(
                 f, "телефон", "telefon",
                 "+7 9" + f.Digits(2) + " " + f.Digits(3) + "-" + f.Digits(2) + "-" + f.Digits(2));
           case 2:
             return Put(f, "手机", "shouji",
                        "13" + f.Digits(1) + " " + f.Digits(4) + " " + f.Digits(4));
           case 3:
             return Put(f, "电话", "dianhua", "+86 10 " + f.Digits(4) + " " + f.Digits(4));
           default:
             return Put(
                 f, "teléfono", "telefono",
                 "6" + f.Digits(2) + " " + f.Digits(2) + " " + f.Digits(2) + " " + f.Digits(2));
         }
       }},
      {"pii:phone-00-prefix",
       [](const Draw& d) {
         Pi f(d);
         // "00" is the international dialling prefix and takes the place of the plus sign, so the
         // country code follows it directly. As after a plus sign, the domestic zero of the area
         // code is dropped: Berlin's 030 becomes 30.
         switch (f.Below(3)) {
           case 0:
             return Put(f, "Tel.", "tel", "0049 30 " + f.Digits(8));
           case 1:
             return Put(f, "tel", "tel", "0044 20 7" + f.Digits(3) + " " + f.Digits(4));
           default:
             return Put(f, "tél.", "tel",
                        "0033 1 " + f.Digits(2) + " " + f.Digits(2) + " " + f.Digits(2) + " " +
                            f.Digits(2));
         }
       }},
      {"pii:phone-nordic-alpine",
       [](const Draw& d) {
         Pi f(d);
         // National forms without a country code, whose short prefixes mean little by themselves:
         // "040" opens a Finnish mobile number here and a German landline in the kind for Germany.
         // The label's language is what sets them apart.
         switch (f.Below(5)) {
           case 0:
             return Put(f, "telefon", "telefon",
                        "08-" + f.Digits(3) + " " + f.Digits(3) + " " + f.Digits(2));
           case 1:
             return Put(f, "mobil", "mobil",
                        "070-" + f.Digits(3) + " " + f.Digits(2) + " " + f.Digits(2));
           case 2:
             return Put(f, "Telefon", "telefon",
                        "044 " + f.Digits(3) + " " + f.Digits(2) + " " + f.Digits(2));
           case 3:
             return Put(f, "Handy", "handy", "0664 " + f.Digits(7));
           default:
             return Put(f, "puhelin", "puhelin", "040 " + f.Digits(3) + " " + f.Digits(4));
         }
       }},
      // Cards and bank accounts ------------------------------------------------
      {"pii:card-groupings",
       [](const Draw& d) {
         Pi f(d);
         switch (f.Below(6)) {
           case 0: {
             // WithLuhn adds the check digit at the end, so each body is drawn one digit short: 2
             // + 12 digits plus the check digit make 15, which is what the groups 4, 6 and 5 add
             // up to. If a length changes here, the group sizes have to change with it, or Grouped
             // drops digits.
             const std::string n = WithLuhn(f.One({"34", "37"}) + f.Digits(12));
             return Put(f, "Amex", "card", Grouped(n, {4, 6, 5}, " "));
           }
           case 1: {
             // Fourteen digits in total, in groups of 4, 6 and 4.
             const std::string n = WithLuhn(f.One({"36", "38"}) + f.Digits(11));
             return Put(f, "Diners Club", "card", Grouped(n, {4, 6, 4}, " "));
           }
           case 2: {
             const std::string n = WithLuhn("4" + f.Digits(14));
             return Put(f, "card number", "card_number", Grouped(n, {4, 4, 4, 4}, "-"));
           }
           case 3: {
             // The longest card number the numbering standard allows, at nineteen digits: four
             // groups of four and a last one of three. A pattern that stops at sixteen digits
             // would leave the end in view.
             const std::string n = WithLuhn("4" + f.Digits(17));
             return Put(f, "card number", "card_number", Grouped(n, {4, 4, 4, 4, 3}, " "));
           }
           case 4: {
             const std::string n =
                 WithLuhn(f.One({"2221", "2720", "2500", "6011", "3528", "6200"}) + f.Digits(11));
             return Put(f, "Kartennummer", "card", Grouped(n, {4, 4, 4, 4}, " "));
           }
           default: {
             const std::string n = WithLuhn(f.One({"51", "53", "55"}) + f.Digits(13));
             return Put(f, "numéro de carte", "pan", n);
           }
         }
       }},
      {"pii:card-csv",
       [](const Draw& d) {
         Pi f(d);
         const std::string lead = f.One({"4", "5", "37"});
         // The lead decides the length: "37" takes 12 more digits and the check digit, 15 in all,
         // and the one-digit leads take 14 more and the check digit, 16 in all.
         const std::string valid =
             WithLuhn(lead + f.Digits((lead == "37" ? 14 : 15) - lead.size()));
         // Commas without spaces surround the number, and an expiry date follows it at once. The
         // value ends at the comma, so the date's digits must not be drawn into it.
         return WrittenSecret{f.Name() + "," + f.Surname() + "," + valid + "," + f.Num(1, 12, 2) +
                                  "/" + f.Num(26, 31, 2),
                              valid};
       }},
      {"pii:iban-countries",
       [](const Draw& d) {
         Pi f(d);
         std::string iban;
         // The part drawn here is the national account number; the country code and two check
         // digits make it four characters longer. The lengths are set by country and must stay
         // exact: 11 digits for NO give 15 characters, the shortest here, and 25 characters for BR
         // give 29, the longest.
         switch (f.Below(12)) {
           case 0:
             iban = IbanOf("ES", f.Digits(20));
             break;
           case 1:
             // The Italian account number opens with a single letter, followed by 22 digits, so
             // digits alone do not describe it.
             iban = IbanOf("IT", f.From(kPiUpper, 1) + f.Digits(10) + f.Digits(12));
             break;
           case 2:
             iban = IbanOf("PT", f.Digits(21));
             break;
           case 3:
             iban = IbanOf("BE", f.Digits(12));
             break;
           case 4:
             iban = IbanOf("CH", f.Digits(17));
             break;
           case 5:
             iban = IbanOf("AT", f.Digits(16));
             break;
           case 6:
             iban = IbanOf("PL", f.Digits(24));
             break;
           case 7:
             iban = IbanOf("NO", f.Digits(11));
             break;
           case 8:
             iban = IbanOf("DK", f.Digits(14));
             break;
           case 9:
             iban = IbanOf("IE", f.From(kPiUpper, 4) + f.Digits(14));
             break;
           case 10:
             // A letter and one further character close the Brazilian account number after its 23
             // digits, so a pattern that expects digits up to the end would stop two characters
             // early.
             iban = IbanOf("BR", f.Digits(23) + "C1");
             break;
           default:
             iban = IbanOf("SA", f.Digits(20));
         }
         return Put(f, "IBAN", "iban", InFours(iban));
       }},
      {"pii:iban-compact",
       [](const Draw& d) {
         Pi f(d);
         std::string iban;
         switch (f.Below(6)) {
           case 0:
             iban = IbanOf("FI", f.Digits(14));
             break;
           case 1:
             iban = IbanOf("LU", f.Digits(16));
             break;
           case 2:
             iban = IbanOf("GR", f.Digits(23));
             break;
           case 3:
             iban = IbanOf("TR", f.Digits(22));
             break;
           case 4:
             iban = IbanOf("AE", f.Digits(19));
             break;
           default:
             iban = IbanOf("CZ", f.Digits(20));
         }
         // Written without spaces, under a label that in two cases out of three does not say IBAN.
         // The key says so in any case, so the prose and table forms are the harder ones.
         return Put(f, f.One({"IBAN", "Kontonummer", "compte"}), "account_iban", iban);
       }},
      // Identity numbers of formats already named --------------------------------
      {"pii:us-ssn-forms",
       [](const Draw& d) {
         Pi f(d);
         // The ranges avoid numbers that are not issued: an area of 000, 666 or from 900 up, a
         // group of 00 and a serial of 0000. A checker that rejects those would otherwise turn
         // down some of the samples.
         const std::string a = f.Num(101, 665, 3), b = f.Num(10, 99, 2), c = f.Num(1000, 9999, 4);
         switch (f.Below(4)) {
           case 0:
             return WrittenSecret{"Social Security Number: " + a + " " + b + " " + c,
                                  a + " " + b + " " + c};
           case 1:
             return WrittenSecret{"SSN#" + a + "-" + b + "-" + c, a + "-" + b + "-" + c};
           case 2:
             // Nine bare digits, with nothing but the key before them to tell what they are.
             return WrittenSecret{"ssn=" + a + b + c, a + b + c};
           default:
             return Put(f, "SSN", "ssn", a + "-" + b + "-" + c);
         }
       }},
      {"pii:uk-nino-forms",
       [](const Draw& d) {
         Pi f(d);
         // The format bars D, F, I, Q, U and V from both prefix letters and O from the second;
         // this set leaves O out of both. The closing letter is one of A to D.
         const std::string p = f.From("ABCEGHJKLMNPRSTWXYZ", 1) + f.From("ABCEGHJKLMNPRSTWXYZ", 1);
         const std::string n = f.Digits(6), s = f.From("ABCD", 1);
         return f.Below(2) ? WrittenSecret{"National Insurance number: " + p + " " +
                                               Grouped(n, {2, 2, 2}, " ") + " " + s,
                                           p + " " + Grouped(n, {2, 2, 2}, " ") + " " + s}
                           : Put(f, "NINO", "nino", p + n + s);
       }},
      {"pii:ca-sin-fr",
       [](const Draw& d) {
         Pi f(d);
         // One digit, seven more and the Luhn digit make nine.
         const std::string n = WithLuhn(f.One({"1", "2", "4", "5", "6", "7", "9"}) + f.Digits(7));
         const std::string w = Grouped(n, {3, 3, 3}, f.Below(2) ? " " : "-");
         switch (f.Below(3)) {
           case 0:
             return WrittenSecret{"NAS : " + w, w};
           case 1:
             // The apostrophe is the typographic one, as word processors set it, so a context word
             // spelled with the ASCII apostrophe does not match this text.
             return WrittenSecret{"numéro d’assurance sociale " + w, w};
           default:
             // Uses the ungrouped number; the grouping chosen for `w` plays no part here.
             return WrittenSecret{"\"sin\": \"" + n + "\"", n};
         }
       }},
      {"pii:fr-nir-forms",
       [](const Draw& d) {
         Pi f(d);
         // Thirteen digits: sex, year, month, department and two groups of three. Just the year of
         // the drawn birth date is used, as the month is drawn again and the format has no day.
         const std::string body = f.One({"1", "2"}) + f.Birth()[0] + f.Num(1, 12, 2) +
                                  f.Num(1, 95, 2) + f.Digits(3) + f.Digits(3);
         std::uint64_t v = 0;
         for (char c : body) v = v * 10 + static_cast<std::uint64_t>(c - '0');
         // The key is 97 minus the remainder, so it lies between 1 and 97 and is padded to two
         // digits: a remainder of 90 gives 7, written "07", and a remainder of 0 gives 97.
         // Thirteen digits fit easily in the 64-bit `v`.
         const int key = static_cast<int>(97 - v % 97);
         const std::string n = body + (key < 10 ? "0" : "") + std::to_string(key);
         const std::string w = f.Below(2) ? n : Grouped(n, {1, 2, 2, 2, 3, 3, 2}, " ");
         switch (f.Below(3)) {
           case 0:
             return WrittenSecret{"n° de sécu : " + w, w};
           case 1:
             return WrittenSecret{"numéro INSEE " + w, w};
           default:
             return Put(f, "numéro de sécurité sociale", "numero_securite_sociale", w);
         }
       }},
      {"pii:es-dni-forms",
       [](const Draw& d) {
         Pi f(d);
         constexpr std::string_view kLetters = "TRWAGMYFPDXBNJZSQVHLCKE";
         const std::string n = f.Digits(8);
         // The control letter is looked up by the number modulo 23, the length of the table:
         // 12345678 leaves 14, which selects Z. Leading zeros in `n` do not change the remainder.
         const char l = kLetters[static_cast<std::size_t>(std::stoul(n) % 23)];
         switch (f.Below(3)) {
           case 0:
             return WrittenSecret{"DNI: " + n + "-" + l, n + "-" + l};
           case 1:
             return WrittenSecret{"documento nacional de identidad " + n + l, n + l};
           default:
             return Put(f, "NIF", "nif", n + l);
         }
       }},
      {"pii:it-codice-fiscale-forms",
       [](const Draw& d) {
         Pi f(d);
         for (;;) {
           const std::string base = f.From(kPiUpper, 6) + f.Digits(2) + f.From("ABCDEHLMPRST", 1) +
                                    f.Num(1, 71, 2) + f.From(kPiUpper, 1) + f.Digits(3);
           // Values for the characters in odd places, counting from one. A digit and the letter
           // with the same index share an entry, so 0 and A both give 1, and the ten digits use
           // just the first ten entries.
           static constexpr int kOdd[] = {1,  0,  5, 7, 9, 13, 15, 17, 19, 21, 2,  4,  18,
                                          20, 11, 3, 6, 8, 12, 14, 16, 10, 22, 25, 24, 23};
           int sum = 0;
           for (std::size_t i = 0; i < 15; ++i) {
             const char c = base[i];
             const int v = c >= '0' && c <= '9' ? c - '0' : c - 'A';
             // An even `i` is an odd place in the format's own counting. The letter C adds kOdd[2]
             // = 5 at i = 0, but its plain index 2 at i = 1.
             sum += i % 2 == 0 ? kOdd[v] : v;
           }
           // The remainder modulo 26 picks the closing letter, 0 giving A, which brings the code
           // to sixteen characters.
           const std::string cf = base + static_cast<char>('A' + sum % 26);
           switch (f.Below(3)) {
             case 0:
               return WrittenSecret{"C.F.: " + cf, cf};
             case 1:
               return WrittenSecret{"cod. fiscale " + cf, cf};
             default:
               return Put(f, "codice fiscale", "codiceFiscale", cf);
           }
         }
       }},
      {"pii:de-steuer-id-forms",
       [](const Draw& d) {
         Pi f(d);
         // The first digit is drawn from 1 to 9 and kept through the retries, so the number never
         // starts with zero. The validator settles the rest, including what the format says about
         // repeated digits.
         const std::string n = ValidNumber(f, 11, redact::GermanySteuerIdValid, f.Num(1, 9, 1));
         const std::string w = f.Below(2) ? n : Grouped(n, {2, 3, 3, 3}, " ");
         switch (f.Below(3)) {
           case 0:
             return WrittenSecret{"Steuer-IdNr.: " + w, w};
           case 1:
             return WrittenSecret{"Identifikationsnummer (IdNr) " + w, w};
           default:
             return Put(f, "Steuer-ID", "steuer_id", w);
         }
       }},
      {"pii:nl-bsn-forms",
       [](const Draw& d) {
         Pi f(d);
         const std::string n = ValidNumber(f, 9, redact::NetherlandsBsnValid);
         switch (f.Below(3)) {
           case 0:
             return WrittenSecret{"BSN-nummer: " + n, n};
           // The dots belong to the value as written, so it is returned in the grouped form too.
           // Grouped makes no draws, which is why calling it twice yields the same string.
           case 1:
             return WrittenSecret{"burgerservicenummer " + Grouped(n, {4, 2, 3}, "."),
                                  Grouped(n, {4, 2, 3}, ".")};
           default:
             return Put(f, "BSN", "bsn", n);
         }
       }},
      {"pii:pl-pesel-forms",
       [](const Draw& d) {
         Pi f(d);
         const auto b = f.Birth();
         // The birth date leads as year, month, day. A month from 01 to 12 stands for the 1900s in
         // this format, since other centuries add an offset to it.
         const std::string n = ValidNumber(f, 11, redact::PlPeselValid, b[0] + b[1] + b[2]);
         return f.Below(2) ? WrittenSecret{"nr PESEL: " + n, n} : Put(f, "PESEL", "pesel", n);
       }},
      {"pii:se-personnummer-forms",
       [](const Draw& d) {
         Pi f(d);
         const auto b = f.Birth();
         const std::string body = b[0] + b[1] + b[2] + f.Digits(3);
         // The Luhn digit covers the nine digits from the two-digit year to the serial. The
         // century is not part of that sum, so it is put in front only after the check digit has
         // been worked out.
         const std::string n = WithLuhn(body);
         switch (f.Below(3)) {
           case 0:
             // Comparing the years as strings works because both have two digits: "05" sorts
             // before "30" and gets 20, "64" gets 19. The result has eight digits, a hyphen and
             // four digits.
             return WrittenSecret{
                 "personnummer " + std::string(b[0] < "30" ? "20" : "19") + n.substr(0, 6) + "-" +
                     n.substr(6),
                 std::string(b[0] < "30" ? "20" : "19") + n.substr(0, 6) + "-" + n.substr(6)};
           case 1:
             return WrittenSecret{"pnr: " + n.substr(0, 6) + "-" + n.substr(6),
                                  n.substr(0, 6) + "-" + n.substr(6)};
           default:
             return Put(f, "personnummer", "personnummer", n.substr(0, 6) + "-" + n.substr(6));
         }
       }},
      {"pii:no-fodselsnummer-forms",
       [](const Draw& d) {
         Pi f(d);
         const auto b = f.Birth();
         // The date goes in day first, unlike in the Polish and Swedish numbers. It stays fixed
         // while the five digits after it are redrawn until the validator accepts them.
         const std::string n =
             ValidNumber(f, 11, redact::NorwayFodselsnummerValid, b[2] + b[1] + b[0]);
         switch (f.Below(3)) {
           case 0:
             return WrittenSecret{"fødselsnr. " + n, n};
           case 1:
             return WrittenSecret{"fødselsnummer: " + n.substr(0, 6) + " " + n.substr(6),
                                  n.substr(0, 6) + " " + n.substr(6)};
           default:
             return Put(f, "fødselsnummer", "fodselsnummer", n);
         }
       }},
      {"pii:fi-hetu-forms",
       [](const Draw& d) {
         Pi f(d);
         const auto b = f.Birth();
         const std::string serial = f.Num(2, 899, 3);
         const std::string digits = b[2] + b[1] + b[0] + serial;
         constexpr std::string_view kChecks = "0123456789ABCDEFHJKLMNPRSTUVWXY";
         // Date and serial are read as one nine-digit number, and its remainder modulo 31 picks
         // from the 31 characters. 1 January 90 with serial 002 gives 010190002, which leaves 23
         // and so R. The sign between date and serial marks the century and does not enter the
         // sum.
         const char check = kChecks[static_cast<std::size_t>(std::stoll(digits) % 31)];
         const std::string n = b[2] + b[1] + b[0] +
                               f.One({"-", "Y", "X", "W", "V", "U", "A", "B", "C", "D", "E", "F"}) +
                               serial + check;
         return f.Below(2) ? WrittenSecret{"henkilötunnus: " + n, n}
                           : Put(f, "personbeteckning", "hetu", n);
       }},
      {"pii:br-cpf-cnpj-forms",
       [](const Draw& d) {
         Pi f(d);
         if (f.Below(2)) {
           const std::string n = ValidNumber(f, 11, redact::BrazilCpfValid);
           const std::string w = f.Below(2) ? n : Grouped(n, {3, 3, 3, 2}, ".").replace(11, 1, "-");
           return f.Below(2) ? WrittenSecret{"CPF nº " + w, w} : Put(f, "CPF", "cpf", w);
         }
         const std::string n = ValidNumber(f, 14, redact::BrazilCnpjValid);
         return Put(f, "CNPJ", "cnpj", n);
       }},
      {"pii:in-aadhaar-forms",
       [](const Draw& d) {
         Pi f(d);
         // The first digit is never 0 or 1, as the format requires. Ten more digits and the
         // Verhoeff digit make twelve, the sum of the three groups of four.
         const std::string body = f.Num(2, 9, 1) + f.Digits(10);
         const std::string n = body + VerhoeffDigit(body);
         const std::string w = f.Below(2) ? n : Grouped(n, {4, 4, 4}, f.Below(2) ? " " : "-");
         switch (f.Below(3)) {
           case 0:
             return WrittenSecret{"Aadhaar No.: " + w, w};
           case 1:
             return WrittenSecret{"UIDAI number " + w, w};
           default:
             return Put(f, "Aadhaar", "aadhaar", w);
         }
       }},
      {"pii:kr-rrn-forms",
       [](const Draw& d) {
         Pi f(d);
         const auto b = f.Birth();
         // The seventh digit, 1 to 4, stands for sex and century and is fixed along with the birth
         // date, so retries redraw the last six digits.
         const std::string n = ValidNumber(f, 13, redact::KrRrnValid,
                                           b[0] + b[1] + b[2] + f.One({"1", "2", "3", "4"}));
         const std::string w = n.substr(0, 6) + "-" + n.substr(6);
         return f.Below(2) ? WrittenSecret{"주민번호 " + w, w} : Put(f, "주민등록번호", "rrn", w);
       }},
      {"pii:jp-my-number-forms",
       [](const Draw& d) {
         Pi f(d);
         const std::string n = ValidNumber(f, 12, redact::JapanMyNumberValid);
         // A full-width colon joins the first form to its number with no space between, so a rule
         // that waits for an ASCII colon or a space finds neither.
         return f.Below(2) ? WrittenSecret{"個人番号：" + n, n}
                           : Put(f, "マイナンバー", "my_number", Grouped(n, {4, 4, 4}, "-"));
       }},
      {"pii:cn-resident-id-forms",
       [](const Draw& d) {
         Pi f(d);
         // Seventeen digits: a region code, a birth date with a four-digit year from 1950 to 1999,
         // and a serial of three.
         const std::string body = "4403" + f.Digits(2) + "19" + f.Num(50, 99, 2) + f.Num(1, 12, 2) +
                                  f.Num(1, 28, 2) + f.Digits(3);
         // Each weight is a power of two modulo 11, from 2 to the 17th (7) for the first digit
         // down to 2 for the last.
         static constexpr int kW[] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
         int sum = 0;
         for (std::size_t i = 0; i < 17; ++i) sum += (body[i] - '0') * kW[i];
         // The literal serves as a table from remainder to check character: 0 gives 1, 1 gives 0
         // and 2 gives X. The X stands for the value ten, so the last place is not always a digit.
         const std::string n = body + "10X98765432"[sum % 11];
         return f.Below(2) ? WrittenSecret{"居民身份证号码：" + n, n}
                           : Put(f, "身份证号", "id_card_no", n);
       }},
      {"pii:mx-curp-forms",
       [](const Draw& d) {
         Pi f(d);
         const auto b = f.Birth();
         const std::string body = f.From(kPiUpper, 1) + f.From("AEIOU", 1) + f.From(kPiUpper, 2) +
                                  b[0] + b[1] + b[2] + f.From("HM", 1) +
                                  f.One({"DF", "JC", "NL", "PL"}) +
                                  f.From("BCDFGHJKLMNPQRSTVWXYZ", 3) + f.Digits(1);
         // The & holds the place of Ñ, which takes two bytes in UTF-8 and would upset the
         // positions. Without it the letters from O on would count one too low: N is 23 and O must
         // be 25. The body never contains &, so find succeeds for each of its characters.
         constexpr std::string_view kAlphabet = "0123456789ABCDEFGHIJKLMN&OPQRSTUVWXYZ";
         int sum = 0;
         for (std::size_t i = 0; i < 17; ++i) {
           sum += static_cast<int>(kAlphabet.find(body[i])) * static_cast<int>(18 - i);
         }
         // The outer modulo turns 10 into 0 when the sum is already a multiple of ten.
         const std::string n = body + static_cast<char>('0' + (10 - sum % 10) % 10);
         return f.Below(2) ? WrittenSecret{"Clave Única de Registro de Población (CURP): " + n, n}
                           : Put(f, "CURP", "curp", n);
       }},
      {"pii:au-tfn-medicare-forms",
       [](const Draw& d) {
         Pi f(d);
         if (f.Below(2)) {
           const std::string n = ValidNumber(f, 9, redact::AustraliaTfnValid);
           return f.Below(2) ? WrittenSecret{"tax file number " + Grouped(n, {3, 3, 3}, " "),
                                             Grouped(n, {3, 3, 3}, " ")}
                             : Put(f, "TFN", "tfn", n);
         }
         // The card number starts with 2 to 6, and the groups 4, 5 and 1 cover its ten digits.
         const std::string n = ValidNumber(f, 10, redact::AustraliaMedicareValid, f.Num(2, 6, 1));
         // The "IRN 1" after the number is a separate reference within the card and stays outside
         // the expected value.
         return WrittenSecret{"Medicare No. " + Grouped(n, {4, 5, 1}, " ") + " IRN 1",
                              Grouped(n, {4, 5, 1}, " ")};
       }},
      // Passports, licences and dates of birth ------------------------------------
      {"pii:passport-langs",
       [](const Draw& d) {
         Pi f(d);
         // One or two letters and seven digits, a shape shared by all the languages below. There
         // is no check digit here, so the words in front carry the recognition.
         const std::string n = f.From("CFGHJKLMNPRTVWXYZ", 1 + f.Below(2)) + f.Digits(7);
         switch (f.Below(7)) {
           case 0:
             return WrittenSecret{"Passnummer: " + n, n};
           case 1:
             return WrittenSecret{"passport # " + n, n};
           case 2:
             return WrittenSecret{"N° de passeport : " + n, n};
           case 3:
             return WrittenSecret{"número do passaporte " + n, n};
           case 4:
             return WrittenSecret{"numer paszportu: " + n, n};
           case 5:
             return WrittenSecret{"passinumero " + n, n};
           default:
             return Put(f, "passport number", "passport_no", n);
         }
       }},
      {"pii:driver-licence-langs",
       [](const Draw& d) {
         Pi f(d);
         // The shapes run from a letter with seven digits to ten or twelve bare digits. None has a
         // check digit computed, so these values can be told from other codes just by the words
         // around them.
         switch (f.Below(6)) {
           case 0: {
             const std::string n = f.From(kPiUpper, 1) + f.Digits(7);
             return WrittenSecret{"DL# " + n + " (CA)", n};
           }
           case 1: {
             const std::string n =
                 f.From(kPiUpper, 1) + f.Digits(3) + "-" + f.Digits(4) + "-" + f.Digits(4);
             return WrittenSecret{"driver's license number: " + n, n};
           }
           case 2: {
             const std::string n = f.From(kPiUpper, 1) + f.Digits(2) + f.From(kPiUpper, 1) +
                                   f.Digits(6) + f.From(kPiUpper, 1);
             return WrittenSecret{"Führerschein-Nr. " + n, n};
           }
           case 3: {
             const std::string n = f.Digits(12);
             return WrittenSecret{"numéro de permis de conduire : " + n, n};
           }
           case 4: {
             const std::string n = f.From(kPiUpper, 2) + f.Digits(7);
             return WrittenSecret{"patente di guida n. " + n, n};
           }
           default: {
             const std::string n = f.Digits(10);
             return Put(f, "rijbewijsnummer", "drivers_license_number", n);
           }
         }
       }},
      {"pii:date-of-birth-langs",
       [](const Draw& d) {
         Pi f(d);
         // Years run from 1950 to 2004. The parts are strings with leading zeros, so each language
         // can put them in its own order and with its own separator.
         const std::string y = std::to_string(1950 + f.Below(55)), m = f.Num(1, 12, 2),
                           day = f.Num(1, 28, 2);
         switch (f.Below(10)) {
           case 0:
             return WrittenSecret{"data urodzenia: " + day + "." + m + "." + y,
                                  day + "." + m + "." + y};
           case 1:
             return WrittenSecret{"fødselsdato " + day + "." + m + "." + y,
                                  day + "." + m + "." + y};
           case 2:
             return WrittenSecret{"syntymäaika " + day + "." + m + "." + y,
                                  day + "." + m + "." + y};
           case 3:
             return WrittenSecret{"doğum tarihi: " + day + "/" + m + "/" + y,
                                  day + "/" + m + "/" + y};
           case 4:
             // Japanese dates drop the leading zeros, so the parts go through stoi: month "03" and
             // day "05" are written 3月5日. The year, month and day signs are part of the value.
             return WrittenSecret{"生年月日：" + y + "年" + std::to_string(std::stoi(m)) + "月" +
                                      std::to_string(std::stoi(day)) + "日",
                                  y + "年" + std::to_string(std::stoi(m)) + "月" +
                                      std::to_string(std::stoi(day)) + "日"};
           case 5:
             return WrittenSecret{"생년월일: " + y + "-" + m + "-" + day, y + "-" + m + "-" + day};
           case 6:
             return WrittenSecret{"tanggal lahir " + day + "-" + m + "-" + y,
                                  day + "-" + m + "-" + y};
           case 7:
             return WrittenSecret{"\"dateOfBirth\": \"" + y + "-" + m + "-" + day + "\"",
                                  y + "-" + m + "-" + day};
           case 8:
             return WrittenSecret{"date_of_birth=" + y + "-" + m + "-" + day,
                                  y + "-" + m + "-" + day};
           default:
             return WrittenSecret{"Geburtsdatum: " + day + "." + m + "." + y,
                                  day + "." + m + "." + y};
         }
       }},
      // Identity numbers of further countries -----------------------------------
      {"pii:be-national-number",
       [](const Draw& d) {
         Pi f(d);
         const auto b = f.Birth();
         const std::string body = b[0] + b[1] + b[2] + f.Num(1, 997, 3);
         const bool after2000 = b[0] < "25";
         // For births from 2000 on, a 2 is placed before the nine digits for the calculation
         // alone. 050314007 is reckoned as 2050314007, which leaves 78 modulo 97 and gives the
         // check 19. The 2 does not appear in the number, written 05.03.14-007.19.
         const std::uint64_t v = std::stoull((after2000 ? "2" : "") + body);
         const int check = static_cast<int>(97 - v % 97);
         const std::string n = body + (check < 10 ? "0" : "") + std::to_string(check);
         const std::string dotted = n.substr(0, 2) + "." + n.substr(2, 2) + "." + n.substr(4, 2) +
                                    "-" + n.substr(6, 3) + "." + n.substr(9);
         switch (f.Below(4)) {
           case 0:
             return WrittenSecret{"Rijksregisternummer: " + dotted, dotted};
           case 1:
             return WrittenSecret{"numéro de registre national " + dotted, dotted};
           case 2:
             return WrittenSecret{"INSZ " + n, n};
           default:
             return Put(f, "national number", "rijksregisternummer", n);
         }
       }},
      {"pii:dk-cpr",
       [](const Draw& d) {
         Pi f(d);
         for (;;) {
           const auto b = f.Birth();
           const std::string n = b[2] + b[1] + b[0] + f.Digits(4);
           // The last weight is 1, so the final digit acts as the check digit, and a weighted sum
           // that is a multiple of 11 is accepted. Otherwise the birth date and the four digits
           // are both drawn again.
           if (Mod11Weighted(n, {4, 3, 2, 7, 6, 5, 4, 3, 2, 1}) != 0) continue;
           const std::string w = n.substr(0, 6) + "-" + n.substr(6);
           switch (f.Below(3)) {
             case 0:
               return WrittenSecret{"CPR-nr.: " + w, w};
             case 1:
               return WrittenSecret{"CPR-nummer " + w, w};
             default:
               return Put(f, "CPR", "cpr", w);
           }
         }
       }},
      {"pii:ch-ahv",
       [](const Draw& d) {
         Pi f(d);
         const std::string body = "756" + f.Digits(9);
         int sum = 0;
         // The check digit of a 13-digit article barcode: weights 1 and 3 in turn. For
         // 756123456789 the even indexes add 33 and the odd ones 3 times 30, in all 123, so the
         // check digit is 7 and the number reads 756.1234.5678.97.
         for (std::size_t i = 0; i < 12; ++i) sum += (body[i] - '0') * (i % 2 == 0 ? 1 : 3);
         const std::string n = body + static_cast<char>('0' + (10 - sum % 10) % 10);
         const std::string w = Grouped(n, {3, 4, 4, 2}, ".");
         switch (f.Below(3)) {
           case 0:
             return WrittenSecret{"AHV-Nr.: " + w, w};
           case 1:
             return WrittenSecret{"numéro AVS " + w, w};
           default:
             return Put(f, "Sozialversicherungsnummer", "ahv_number", w);
         }
       }},
      {"pii:at-svnr",
       [](const Draw& d) {
         Pi f(d);
         for (;;) {
           const auto b = f.Birth();
           const std::string serial = f.Num(100, 999, 3);
           // The check digit sits in fourth place, between serial and birth date. A zero holds
           // that place, and its weight in the table is 0 too, so the sum does not depend on it.
           const std::string n0 = serial + "0" + b[2] + b[1] + b[0];
           static constexpr int kW[] = {3, 7, 9, 0, 5, 8, 4, 2, 1, 6};
           int sum = 0;
           for (std::size_t i = 0; i < 10; ++i) sum += (n0[i] - '0') * kW[i];
           // A remainder of 10 cannot be written as one digit, so such a serial is not used and
           // everything is redrawn. Serial 123 with 010180 sums to 62, which leaves 7 and gives
           // 1237 010180.
           if (sum % 11 == 10) continue;
           const std::string n = serial + static_cast<char>('0' + sum % 11) + b[2] + b[1] + b[0];
           const std::string w = f.Below(2) ? n : n.substr(0, 4) + " " + n.substr(4);
           return f.Below(2) ? WrittenSecret{"SVNR: " + w, w}
                             : Put(f, "Sozialversicherungsnummer", "svnr", w);
         }
       }},
      {"pii:pt-nif",
       [](const Draw& d) {
         Pi f(d);
         const std::string body = f.One({"1", "2", "3"}) + f.Digits(7);
         int sum = 0;
         for (std::size_t i = 0; i < 8; ++i) sum += (body[i] - '0') * static_cast<int>(9 - i);
         // The difference lies between 1 and 11. Both 10 and 11, from remainders of 1 and 0, are
         // written as 0.
         int check = 11 - sum % 11;
         if (check >= 10) check = 0;
         const std::string n = body + static_cast<char>('0' + check);
         return f.Below(2) ? WrittenSecret{"número de contribuinte " + n, n}
                           : Put(f, "NIF", "nif", n);
       }},
      {"pii:ie-ppsn",
       [](const Draw& d) {
         Pi f(d);
         const std::string digits = f.Digits(7);
         int sum = 0;
         for (std::size_t i = 0; i < 7; ++i) sum += (digits[i] - '0') * static_cast<int>(8 - i);
         const bool second = f.Below(2);
         // The optional second letter is always A here, which counts as 1 with a weight of 9. It
         // has to be added before the remainder is taken, because it changes the check letter.
         if (second) sum += 9 * ('A' - 'A' + 1);
         const int r = sum % 23;
         // Remainders 1 to 22 map to A to V, and 0 maps to W. For 1234567 the sum is 112, which
         // leaves 20 and gives T; with the second letter it is 121, which leaves 6 and gives
         // 1234567FA.
         const std::string n =
             digits + static_cast<char>(r == 0 ? 'W' : 'A' + r - 1) + (second ? "A" : "");
         return f.Below(2) ? WrittenSecret{"PPS number: " + n, n} : Put(f, "PPSN", "ppsn", n);
       }},
      {"pii:ro-cnp",
       [](const Draw& d) {
         Pi f(d);
         const auto b = f.Birth();
         const std::string body =
             f.One({"1", "2", "5", "6"}) + b[0] + b[1] + b[2] + f.Num(1, 46, 2) + f.Digits(3);
         static constexpr int kW[] = {2, 7, 9, 1, 4, 6, 3, 5, 8, 2, 7, 9};
         int sum = 0;
         for (std::size_t i = 0; i < 12; ++i) sum += (body[i] - '0') * kW[i];
         const int r = sum % 11;
         // A remainder of 10 is written as 1, so no draw has to be repeated.
         const std::string n = body + static_cast<char>('0' + (r == 10 ? 1 : r));
         return f.Below(2) ? WrittenSecret{"CNP: " + n, n}
                           : Put(f, "cod numeric personal", "cnp", n);
       }},
      {"pii:cz-rodne-cislo",
       [](const Draw& d) {
         Pi f(d);
         for (;;) {
           const auto b = f.Birth();
           // Women's months have 50 added, so March becomes 53. The sum lies between 51 and 62 and
           // needs no padding.
           const std::string month = f.Below(2) ? b[1] : std::to_string(std::stoi(b[1]) + 50);
           const std::string first9 = b[0] + month + b[2] + f.Digits(3);
           const int check = static_cast<int>(std::stoull(first9) % 11);
           // The tenth digit is the remainder of the first nine modulo 11, which makes the full
           // ten-digit number divisible by 11. A remainder of 10 has no digit and leads to a new
           // draw.
           if (check == 10) continue;
           const std::string n = first9 + static_cast<char>('0' + check);
           const std::string w = n.substr(0, 6) + "/" + n.substr(6);
           return f.Below(2) ? WrittenSecret{"rodné číslo: " + w, w}
                             : Put(f, "rodné číslo", "rodne_cislo", w);
         }
       }},
      {"pii:hr-oib",
       [](const Draw& d) {
         Pi f(d);
         const std::string body = f.Digits(10);
         int p = 10;
         for (char c : body) {
           // Carries a running value through the digits. A zero is replaced by ten, which keeps
           // `p` between 1 and 10. From the start value 10, the digit 6 gives s = 6 and p = 1; a 9
           // after it gives s = 0, taken as 10, and p = 9.
           int s = (c - '0' + p) % 10;
           if (s == 0) s = 10;
           p = (s * 2) % 11;
         }
         // When `p` is 1 the difference is 10, which the modulo turns into 0.
         const int check = (11 - p) % 10;
         const std::string n = body + static_cast<char>('0' + check);
         return f.Below(2) ? WrittenSecret{"OIB: " + n, n}
                           : Put(f, "osobni identifikacijski broj", "oib", n);
       }},
      {"pii:tr-tckn",
       [](const Draw& d) {
         Pi f(d);
         const std::string nine = f.Num(1, 9, 1) + f.Digits(8);
         int odd = 0, even = 0;
         // Sums the digits by place, counting from one: even indexes go to `odd`, which gets five
         // digits, and the others to `even`, which gets four.
         for (std::size_t i = 0; i < 9; ++i) (i % 2 == 0 ? odd : even) += nine[i] - '0';
         // The difference can be negative, and % keeps the sign in C++, hence the added 10. For
         // 190000000 it is 7 - 9 = -2, which becomes 8.
         const int d10 = ((odd * 7 - even) % 10 + 10) % 10;
         const std::string ten = nine + static_cast<char>('0' + d10);
         int all = 0;
         for (char c : ten) all += c - '0';
         // The eleventh digit is the sum of the first ten modulo 10, so the tenth has to be in
         // place before it is computed.
         const std::string n = ten + static_cast<char>('0' + all % 10);
         return f.Below(2) ? WrittenSecret{"T.C. Kimlik No: " + n, n}
                           : Put(f, "TC kimlik numarası", "tckn", n);
       }},
      {"pii:za-id",
       [](const Draw& d) {
         Pi f(d);
         const auto b = f.Birth();
         // Birth date, four digits, a 0 or 1 and a fixed 8 make twelve, and the Luhn digit
         // completes thirteen.
         const std::string n = WithLuhn(b[0] + b[1] + b[2] + f.Digits(4) + f.One({"0", "1"}) + "8");
         return f.Below(2) ? WrittenSecret{"SA ID number: " + n, n}
                           : Put(f, "identity number", "sa_id_number", n);
       }},
      {"pii:cl-rut",
       [](const Draw& d) {
         Pi f(d);
         const std::string body = f.Num(5, 25, 2) + f.Digits(6);
         int sum = 0, w = 2;
         for (auto it = body.rbegin(); it != body.rend(); ++it) {
           // Weights run from 2 to 7 starting at the right and then begin again at 2. For 12345678
           // the sum is 138, which leaves 6, so the check is 5 and the number reads 12.345.678-5.
           sum += (*it - '0') * w;
           w = w == 7 ? 2 : w + 1;
         }
         const int r = 11 - sum % 11;
         // `r` lies between 1 and 11, where 11 is written as 0 and 10 as K.
         const char check = r == 11 ? '0' : r == 10 ? 'K' : static_cast<char>('0' + r);
         const std::string w1 =
             body.substr(0, 2) + "." + body.substr(2, 3) + "." + body.substr(5) + "-" + check;
         return f.Below(2) ? WrittenSecret{"RUT: " + w1, w1} : Put(f, "RUN", "rut", w1);
       }},
      // Typeset and full-width forms -------------------------------------------
      {"pii:phone-typeset",
       [](const Draw& d) {
         // As word processors and web pages set them: no-break, narrow or
         // thin spaces and en dashes between the groups.
         Pi f(d);
         // One space character is used for the whole number. In UTF-8 it is two or three bytes
         // long, so neither an ASCII space nor a single-byte gap matches it. The en dash case
         // leaves it unused.
         const std::string sep = f.One({"\u00a0", "\u202f", "\u2009"});
         switch (f.Below(4)) {
           case 0:
             return Put(f, "Tel.", "telefon",
                        "+49" + sep + "30" + sep + f.Digits(4) + sep + f.Digits(4));
           case 1:
             return Put(f, "tél.", "tel",
                        "06" + sep + f.Digits(2) + sep + f.Digits(2) + sep + f.Digits(2) + sep +
                            f.Digits(2));
           case 2:
             return Put(
                 f, "phone", "phone",
                 f.Num(201, 989, 3) + "\u2013" + f.Num(234, 989, 3) + "\u2013" + f.Digits(4));
           default:
             return Put(f, "mobile", "mobile", "+44" + sep + "7" + f.Digits(3) + sep + f.Digits(6));
         }
       }},
      {"pii:phone-fullwidth",
       [](const Draw& d) {
         // Japanese and Chinese input gives full-width digits and signs.
         Pi f(d);
         // A full-width digit takes three bytes in UTF-8, so the digits are kept as strings and
         // picked by index; adding an offset to '0' would not give them.
         static constexpr std::string_view kWide[] = {"０", "１", "２", "３", "４",
                                                      "５", "６", "７", "８", "９"};
         const auto wide = [&](std::size_t n) {
           std::string out;
           for (std::size_t i = 0; i < n; ++i) out += kWide[f.Below(10)];
           return out;
         };
         // The first form is full-width throughout, hyphens included. The second has a full-width
         // plus sign and digits with spaces between its groups.
         const std::string n = f.Below(2) ? "０９０－" + wide(4) + "－" + wide(4)
                                          : "＋８１ ９０ " + wide(4) + " " + wide(4);
         return f.Below(2) ? WrittenSecret{"電話番号：" + n, n} : Put(f, "携帯", "tel", n);
       }},
      {"pii:iban-typeset",
       [](const Draw& d) {
         Pi f(d);
         std::string iban;
         switch (f.Below(3)) {
           case 0:
             iban = IbanOf("DE", f.Digits(18));
             break;
           case 1:
             iban = IbanOf("FR", f.Digits(23));
             break;
           default:
             iban = IbanOf("NL", f.From(kPiUpper, 4) + f.Digits(10));
         }
         std::string out;
         for (std::size_t i = 0; i < iban.size(); ++i) {
           // A no-break space goes before each fourth character except the first, so the last
           // group may be shorter: the 22 characters of a German IBAN give five groups of four and
           // one of two. Going byte by byte is fine because the IBAN itself is plain ASCII.
           if (i > 0 && i % 4 == 0) out += "\u00a0";
           out += iban[i];
         }
         return Put(f, "IBAN", "iban", out);
       }},
  };
  return *kinds;
}

}  // namespace tolvin::scrubcorpus
