// Personal data as developers' sessions hold it: phone numbers in the
// formats their countries write them, identity numbers in their usual
// forms; and the numbers beside them that are none (ids, times, account
// ids inside ARNs, versions, this host's own addresses), which must arrive
// whole.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scrub/redact/detectors.h"
#include "scrub/redact/validators.h"
#include "tests/scrub/redact/scrub_cases.h"

namespace tolvin::redact {
namespace {

using Case = test::ScrubCase;

void Expect(const std::vector<Case>& cases) {
  test::ExpectScrubbed(*test::DaemonScrubber(), cases);
}

TEST(PersonalDataTest, PhoneNumbersInTheirCountriesFormats) {
  const std::vector<Case> cases = {
      {"US with the area code in brackets",
       "prompt",
       "the customer called from (415) 555-0134 yesterday",
       {"(415) 555-0134", "555-0134"},
       {"the customer called from", "yesterday"},
       "phoneNumber"},
      {"US dashed", "tool_response", "contact: 415-555-0134\n", {"415-555-0134"}, {"contact:"}},
      {"US dotted", "new_string", "PHONE = \"415.555.0134\"", {"415.555.0134"}, {"PHONE"}},
      {"US toll-free with the trunk 1",
       "prompt",
       "support line 1-800-555-0199 is down",
       {"800-555-0199"},
       {"is down"}},
      {"US international",
       "tool_response",
       "{\"phone\": \"+1 (212) 555-0187\"}",
       {"555-0187"},
       {"\"phone\""}},
      {"UK London",
       "prompt",
       "ring the office on 020 7946 0018 after 9",
       {"020 7946 0018"},
       {"after 9"}},
      {"UK mobile", "tool_response", "mobile: 07700 900123", {"07700 900123"}, {"mobile:"}},
      {"UK international with the trunk in brackets",
       "new_string",
       "tel: +44 (0)20 7946 0018",
       {"7946 0018"},
       {"tel:"}},
      {"German landline",
       "prompt",
       "Telefon 030 12345678, Fax 030 12345679",
       {"12345678", "12345679"},
       {"Telefon", "Fax"}},
      {"German with the area code in brackets",
       "tool_response",
       "(089) 1234 5678",
       {"1234 5678"},
       {}},
      {"German mobile", "new_string", "phone: '0171 1234567'", {"1234567"}, {"phone:"}},
      {"German with a slash", "prompt", "ruf 0221/4711 0815 an", {"4711 0815"}, {"ruf", "an"}},
      {"French", "tool_response", "Tél. : 01 23 45 67 89", {"01 23 45 67 89"}, {"Tél."}},
      {"French mobile international",
       "prompt",
       "mon numéro +33 6 12 34 56 78",
       {"6 12 34 56 78"},
       {"mon numéro"}},
      {"Indian mobile", "prompt", "call him at 98765 43210 please", {"98765 43210"}, {"please"}},
      {"Indian mobile with the trunk",
       "tool_response",
       "Mobile: 098765 43210",
       {"98765 43210"},
       {"Mobile:"}},
      {"Indian international", "new_string", "+91 98765 43210", {"98765 43210"}, {}},
      {"Brazilian mobile", "prompt", "WhatsApp (11) 91234-5678", {"91234-5678"}, {"WhatsApp"}},
      {"Brazilian landline", "tool_response", "fone: 21 3456-7890", {"3456-7890"}, {"fone:"}},
      {"Spanish", "prompt", "su móvil es 612 34 56 78", {"612 34 56 78"}, {"su móvil es"}},
      {"Japanese", "tool_response", "TEL 03-1234-5678", {"03-1234-5678"}, {"TEL"}},
      {"Australian", "prompt", "office (02) 9876 5432", {"9876 5432"}, {"office"}},
      {"Russian", "tool_response", "тел. 8 (495) 123-45-67", {"123-45-67"}, {"тел."}},
      {"Chinese mobile", "prompt", "手机 138 0013 8000", {"138 0013 8000"}, {"手机"}},
      {"international glued",
       "new_string",
       "\"msisdn\": \"+4915123456789\"",
       {"4915123456789"},
       {"msisdn"}},
      {"international with 00",
       "prompt",
       "aus dem Ausland 0049 30 12345678",
       {"30 12345678"},
       {"aus dem Ausland"}},
      {"French with dots, no address",
       "tool_response",
       "tél : 06.12.34.56.78",
       {"06.12.34.56.78", "06.12.34.56"},
       {"tél :"},
       "phoneNumber"},
      {"US dotted after a field's =",
       "command",
       "phone=415.555.0134",
       {"415.555.0134"},
       {"phone="}},
      {"German international with the area code before a slash",
       "prompt",
       "Tel.: +49 (0)30/1234567 oder +49 30/12345678",
       {"1234567", "12345678"},
       {"Tel.:", "oder"}},
      {"Russian toll-free with the trunk 8",
       "tool_response",
       "звоните 8-800-555-35-35",
       {"555-35-35"},
       {"звоните"}},
      {"French dotted after a field's =", "command", "tel=06.12.34.56.78", {"06.12.34.56.78"}, {}},
      {"Japanese with the exchange in brackets",
       "prompt",
       "電話 03(1234)5678、FAX 0466(12)3456 or 05141(3)1350",
       {"1234)5678", "12)3456", "3)1350"},
       {"電話", "FAX"}},
      {"international with office hours in brackets after it",
       "tool_response",
       "celular: +55 (11) 91234-5678 (9:00-18:00), phone: +27 21 123 4567 (weekdays)",
       {"91234-5678", "123 4567"},
       {"9:00-18:00", "weekdays"}},
      {"Mexican mobile with the 1 dialled before it",
       "prompt",
       "teléfono +52 1 55 1234 5678",
       {"1234 5678"},
       {"teléfono"}},
      {"an extension glued to the number",
       "prompt",
       "call 212-555-0187x42 or (415) 555-0134 ext. 7",
       {"555-0187", "555-0134"},
       {"x42", "ext. 7"}},
  };
  Expect(cases);
}

// An area code in brackets before a subscriber number of six to eight
// digits written whole, as the UK's five-digit codes and Germany's city
// codes are.
TEST(PersonalDataTest, BracketedAreaCodesBeforeALongSubscriberNumber) {
  const std::vector<Case> cases = {
      {"a UK five-digit code",
       "prompt",
       "ring (01632) 960001 today",
       {"960001"},
       {"today"},
       "phoneNumber"},
      {"a German city code", "tool_response", "Telefon (030) 12345678", {"12345678"}, {"Telefon"}},
      {"a UK four-digit code", "prompt", "office (0118) 4960000", {"4960000"}, {"office"}},
      {"a year in brackets and a count stay",
       "tool_output",
       "(2024) 1234567 rows, (12) 12345678 bytes, (v2) 123456",
       {},
       {"(2024) 1234567", "(12) 12345678", "(v2) 123456"}},
  };
  Expect(cases);
}

TEST(PersonalDataTest, NumbersThatAreNoPhoneNumbersStay) {
  const std::vector<Case> cases = {
      {"dates",
       "tool_response",
       "from 2024-05-17 to 17.05.2024 and 05/17/2024 or 17/05/2024",
       {},
       {"2024-05-17", "17.05.2024", "05/17/2024", "17/05/2024"}},
      {"a log time",
       "tool_response",
       "2026-12-15 10:31:02,123 INFO started",
       {},
       {"2026-12-15 10:31:02,123"}},
      {"versions",
       "tool_response",
       "go1.22.4 node 20.11.1 21.104.33 ubuntu 22.04",
       {},
       {"20.11.1", "21.104.33", "22.04"}},
      {"counts in test output",
       "tool_response",
       "Tests: 1287 passed, 3 skipped\nTime: 41.2 s\nbuckets 64 128 256 512 ms",
       {},
       {"1287 passed", "64 128 256 512"}},
      {"an SSN-shaped example that is no SSN", "prompt", "use 123-45-6789 in the fixture", {}, {}},
      {"numbers in a table",
       "tool_response",
       "| 2019 | 2020 | 2021 |\n| 1500 | 1720 | 1810 |",
       {},
       {"2019 | 2020", "1500 | 1720"}},
      {"a fraction after a plus and dates with slashes stay",
       "tool_response",
       "+1 12/25 votes; +49 2024/05/11 rows",
       {},
       {"12/25", "2024/05/11"}},
      {"ports and sizes",
       "tool_response",
       "listening on 8080 8443; heap 512 1024 2048",
       {},
       {"8080 8443", "512 1024 2048"}},
      {"calls and sizes that bracket digits stay",
       "new_string",
       "f(0123)4567 and x(01)2; frame 1920x1080 at 555-0187x4k",
       {},
       {"f(0123)4567", "x(01)2", "1920x1080", "555-0187x4k"}},
      {"versions after = keep their dots",
       "command",
       "pip install requests==2.31.0 urllib3==1.26.18 && VERSION=2024.10.1234 TAG=2024.01.05",
       {},
       {"2.31.0", "1.26.18", "2024.10.1234", "2024.01.05"}},
  };
  Expect(cases);
}

TEST(PersonalDataTest, SwedishPersonalIdentityNumbersInBothForms) {
  const std::vector<Case> cases = {
      {"twelve digits with a dash",
       "prompt",
       "personnummer 19750315-1230 saknas",
       {"19750315-1230", "7503151230"},
       {"saknas"},
       "sePersonnummer"},
      {"twelve digits bare",
       "tool_response",
       "{\"pnr\": \"198112282382\"}",
       {"198112282382"},
       {"pnr"},
       "sePersonnummer"},
      {"twelve digits bare without a word",
       "new_string",
       "kund 198112282382 aktiv",
       {"198112282382"},
       {"kund", "aktiv"},
       "sePersonnummer"},
      {"ten digits with a dash", "prompt", "pnr 750315-1230", {"750315-1230"}, {}},
      {"a wrong check digit", "prompt", "19750315-1231 is no number", {}, {"19750315-1231"}},
      {"no real date", "prompt", "19751315-1236 is no number", {}, {"19751315-1236"}},
  };
  Expect(cases);
  EXPECT_TRUE(SePersonnummerValid("19750315-1230"));
  EXPECT_TRUE(SePersonnummerValid("197503151230"));
  EXPECT_FALSE(SePersonnummerValid("217503151230"));  // No such century.
}

TEST(PersonalDataTest, BareDigitsNeedASeparatorOrAWord) {
  const std::vector<Case> cases = {
      // Each passes a national identifier's check digits.
      {"an order number", "tool_response", "order 4501234563 shipped", {}, {"4501234563"}},
      {"an order id named so",
       "tool_response",
       "{\"order_id\": 1234567893, \"status\": \"paid\"}",
       {},
       {"1234567893"}},
      {"an invoice number", "prompt", "invoice 4012345720 is overdue", {}, {"4012345720"}},
      {"an epoch millisecond time",
       "tool_response",
       "ts=1718031234566 level=info",
       {},
       {"1718031234566"}},
      {"a millisecond time in JSON",
       "tool_response",
       "{\"createdAt\": 1734300000000}",
       {},
       {"1734300000000"}},
      {"an AWS account id in an ARN",
       "tool_response",
       "arn:aws:iam::234123412346:role/deploy and arn:aws:s3:::bucket",
       {},
       {"arn:aws:iam::234123412346:role/deploy"}},
      {"a number in a URL path",
       "tool_response",
       "GET https://api.example.com/v1/orders/4501234563/items 200",
       {},
       {"/orders/4501234563/items"}},
      {"an issue number", "prompt", "see #1234567893 for the discussion", {}, {"#1234567893"}},
      {"a signed query identifier",
       "tool_response",
       "Query Identifier: -3688837632206248567\nPlanning Time: 0.112 ms",
       {},
       {"-3688837632206248567"}},
      {"quantities named as measures",
       "tool_response",
       "{\"rx_bytes\": 5859704217726171, \"uptime_ns\": 4111111111111111, \"totalCount\": "
       "4012888888881881}",
       {},
       {"5859704217726171", "4111111111111111", "4012888888881881"}},
      {"a card named so beside them",
       "tool_response",
       "{\"rx_bytes\": 12, \"card\": 4111111111111111}",
       {"4111111111111111"},
       {"\"rx_bytes\": 12"}},
      {"an identifier named so",
       "tool_response",
       "\"queryIdentifier\": 4111111111111111",
       {},
       {"4111111111111111"}},
      // With the word or the separators, found.
      {"a card number after a dash",
       "prompt",
       "paid with card -4111111111111111",
       {"4111111111111111"},
       {}},
      {"an NHS number named so", "prompt", "NHS number: 4501234563", {"4501234563"}, {}, "ukNhs"},
      {"an NHS number in its groups",
       "prompt",
       "patient 450 123 4563 was seen",
       {"450 123 4563"},
       {"was seen"}},
      {"an NPI named so",
       "tool_response",
       "{\"npi\": \"1234567893\"}",
       {"1234567893"},
       {},
       "usNpi"},
      {"a Medicare number named so",
       "prompt",
       "medicare 4012345720",
       {"4012345720"},
       {},
       "australiaMedicare"},
      {"an Aadhaar number in its groups",
       "prompt",
       "Aadhaar 2341 2341 2346",
       {"2341 2341 2346"},
       {},
       "indiaAadhaar"},
      {"an Aadhaar number named so",
       "tool_response",
       "aadhaar=234123412346",
       {"234123412346"},
       {},
       "indiaAadhaar"},
      {"a card written bare",
       "prompt",
       "charge 4111111111111111 again",
       {"4111111111111111"},
       {},
       "creditCard"},
      {"a card in groups",
       "prompt",
       "card 4012 8888 8888 1881",
       {"4012 8888 8888 1881"},
       {},
       "creditCard"},
      {"an ITIN in its groups",
       "tool_response",
       "customer record 984-71-6684 failed validation",
       {"984-71-6684"},
       {"failed validation"},
       "usItin"},
      {"an ITIN bare needs its word",
       "tool_response",
       "ref 984716684 belongs to the order that was placed last week\nitin 984716685",
       {"984716685"},
       {"ref 984716684"}},
  };
  Expect(cases);
}

TEST(PersonalDataTest, JsonEscapesInTextAreReadAsTheirCharacters) {
  // JSON printed inside a string keeps its "\uXXXX" escapes: Python's
  // json.dumps writes every character beyond ASCII so.
  const std::vector<Case> cases = {
      {"an escaped at sign",
       "tool_response",
       R"({\"email\":\"jane\u0040example.com\"})",
       {"jane\\u0040example.com"},
       {"email"}},
      {"an escaped plus before a phone number",
       "tool_response",
       R"({\"phone\":\"\u002B44 20 7946 0018\"})",
       {"20 7946 0018"},
       {"phone"}},
      {"a name beyond ASCII as json.dumps writes it",
       "tool_response",
       R"({"to": "j\u00fcrgen@m\u00fcller.de"})",
       {"rgen@m"},
       {"\"to\""}},
      {"an escaped full-width at sign",
       "tool_response",
       R"("jane\uff20example.com")",
       {"jane\\uff20example.com"},
       {}},
      {"escapes of prose stay",
       "tool_response",
       R"("caf\u00e9 at 10:30, room 4")",
       {},
       {"caf\\u00e9 at 10:30, room 4"}},
      {"a lone surrogate stays", "tool_response", R"("\ud83d 415")", {}, {"\\ud83d 415"}},
      {"an at sign escaped in JSON held in a JSON string",
       "tool_response",
       R"({\"author\":\"jane\\u0040example.com\"})",
       {"jane\\\\u0040example.com"},
       {"author"}},
      {"an at sign escaped in a Perl string",
       "new_string",
       R"(my $to = "jane.doe\@example.com";)",
       {"jane.doe\\@example.com"},
       {"my $to"}},
      {"an escaped at sign of no address stays",
       "new_string",
       R"(print "total \@items\n"; s/\@//g; "user\@host")",
       {},
       {"total \\@items", "user\\@host"}},
      {"an escaped backslash before letters stays",
       "tool_response",
       R"("C:\\users\\u0040dmin and \\u00")",
       {},
       {"users"}},
  };
  Expect(cases);
}

TEST(PersonalDataTest, ColouredByATerminalsEscapes) {
  // grep --color and coloured logs glue a letter of the escape ("...31m")
  // to what follows it.
  const std::string red = "\x1b[1;31m", grep = "\x1b[01;31m\x1b[K", off = "\x1b[0m";
  const std::vector<Case> cases = {
      {"an international number",
       "tool_response",
       "call " + red + "+44 20 7946 0958" + off + " today",
       {"7946 0958"},
       {"call", off + " today"},
       "phoneNumber"},
      {"a number grep coloured",
       "tool_response",
       "contacts.txt: " + grep + "415-555-0134" + "\x1b[m\x1b[K",
       {"555-0134"},
       {"contacts.txt: "}},
      {"an address and an IBAN",
       "tool_response",
       "\x1b[32mjane@example.com" + off + " IBAN \x1b[1mDE89370400440532013000" + off,
       {"jane@example.com", "DE89370400440532013000"},
       {"\x1b[32m", " IBAN "}},
      {"versions, dates and ids in colour stay",
       "tool_response",
       "\x1b[33mcommit 1234567\x1b[m v1.2.3 \x1b[1m2024-05-11" + off + " " + red + "8080" + off,
       {},
       {"1234567", "v1.2.3", "2024-05-11", "8080"}},
  };
  Expect(cases);
}

TEST(PersonalDataTest, WrittenWithUnicodeBlanksDashesOrFullWidthCharacters) {
  // Word processors, web pages and East Asian input write no-break and
  // narrow spaces, en dashes and full-width forms where ASCII has its own.
  const std::string nbsp = "\u00a0", narrow = "\u202f", en = "\u2013";
  const std::vector<Case> cases = {
      {"a UK number with no-break spaces",
       "prompt",
       "tel +44" + nbsp + "20" + nbsp + "7946" + nbsp + "0958 today",
       {"7946" + nbsp + "0958"},
       {"tel", "today"},
       "phoneNumber"},
      {"a French number with narrow no-break spaces",
       "tool_response",
       "tél : 01" + narrow + "23" + narrow + "45" + narrow + "67" + narrow + "89",
       {"45" + narrow + "67" + narrow + "89"},
       {"tél :"}},
      {"a US number with en dashes",
       "prompt",
       "call 415" + en + "555" + en + "0134",
       {"0134"},
       {"call"}},
      {"full-width digits and plus",
       "prompt",
       "電話 ＋８１ ９０-１２３４-５６７８ まで",
       {"１２３４-５６７８"},
       {"電話", "まで"}},
      {"an IBAN in print",
       "new_string",
       "IBAN DE89" + nbsp + "3704" + nbsp + "0044" + nbsp + "0532" + nbsp + "0130" + nbsp + "00",
       {"0532" + nbsp + "0130"},
       {"IBAN"}},
      {"a full-width at sign", "prompt", "mail jane.doe＠example.com", {"jane.doe"}, {"mail"}},
      {"a full-width dot in the domain",
       "prompt",
       "mail jane.doe@example．co.jp or 山田．太郎 at 10．30",
       {"jane.doe"},
       {"mail", "山田．太郎 at 10．30"}},
      {"a named number with no-break spaces",
       "prompt",
       "Steuer-ID: 86" + nbsp + "095" + nbsp + "742" + nbsp + "719",
       {"742" + nbsp + "719"},
       {"Steuer-ID"}},
      {"a date of birth with no-break spaces",
       "prompt",
       "DOB: 12" + nbsp + "March" + nbsp + "1985",
       {"1985"},
       {"DOB"}},
      {"ranges, thousands and prose stay",
       "tool_response",
       "2019" + en + "2024: pages 10" + en + "20, 1" + nbsp + "234" + nbsp + "567 users " +
           "\u2014 v1.2.3" + nbsp + "released; ＡＰＩ ｖ２",
       {},
       {"2019" + en + "2024", "10" + en + "20", "1" + nbsp + "234" + nbsp + "567", "v1.2.3",
        "ＡＰＩ ｖ２"}},
  };
  Expect(cases);
  // ASCII is passed over 64 bytes at a time, then eight: a folded character
  // is found at every offset from such a block's start, and after a long
  // ASCII run.
  std::vector<Case> shifted;
  std::vector<std::size_t> pads = {300u, 4099u};
  for (std::size_t pad = 0; pad < 2 * 64 + 2; ++pad) pads.push_back(pad);
  for (std::size_t pad : pads) {
    shifted.push_back(
        {"no-break spaces after ASCII padding",
         "prompt",
         std::string(pad, 'a') + " tel +44" + nbsp + "20" + nbsp + "7946" + nbsp + "0958",
         {"7946" + nbsp + "0958"},
         {" tel"},
         "phoneNumber"});
  }
  Expect(shifted);
}

// A form post or a URL's query writes a number's "+" and blanks as percent
// escapes (messaging APIs take "To=%2B14155550134").
TEST(PersonalDataTest, PhoneNumbersWithPercentEncodedPlusAndBlanks) {
  const std::vector<Case> cases = {
      {"a form post's E.164 number",
       "command",
       "curl -X POST https://api.example.com/Messages.json --data-urlencode "
       "\"Body=hi\" -d \"To=%2B14155550134&From=%2B15005550006\"",
       {"4155550134", "5005550006"},
       {"Body=hi", "Messages.json"},
       "phoneNumber"},
      {"blanks between the groups too",
       "tool_output",
       "GET /call?number=%2B44%2020%207946%200958&lang=en",
       {"7946", "%2020"},
       {"lang=en", "/call?number="}},
      {"lower-case escapes", "prompt", "phone=%2b4915112345678", {"4915112345678"}, {"phone="}},
      {"escapes beside no number stay",
       "tool_output",
       "q=c%2B%2B%20tutorial&page=%202&size=%2B3 and a%20b v1%202",
       {},
       {"q=c%2B%2B%20tutorial&page=%202&size=%2B3 and a%20b v1%202"}},
      {"an encoded space in a version range stays",
       "tool_output",
       "GET /search?q=react%2018%200%202 HTTP/1.1",
       {},
       {"react%2018%200%202"}},
  };
  Expect(cases);
}

TEST(PersonalDataTest, EmailAddressesInTheFormsMailSoftwareAccepts) {
  const std::vector<Case> cases = {
      {"an apostrophe in the local part",
       "prompt",
       "write to o'connor@example.ie today",
       {"o'connor@example.ie", "o'"},
       {"write to", "today"}},
      {"URL-encoded in a query",
       "command",
       "curl 'https://app.example.com/invite?email=jane.doe%40example.com&page=2'",
       {"jane.doe%40example.com"},
       {"&page=2", "https://app.example.com/invite?email="}},
      {"quotes around an address stay",
       "new_string",
       "to = 'jane@example.com'; it's 'ok@' and don't@ care",
       {"jane@example.com"},
       {"to = '", "it's 'ok@'", "don't@ care"}},
      {"an encoded at sign with no domain stays",
       "command",
       "npm i @types/node%40latest && open report%40v2",
       {},
       {"node%40latest", "report%40v2"}},
      {"URL-encoded dots as well",
       "command",
       "open 'mailto:jane%2Edoe%40example%2Ecom?subject=hi'",
       {"jane%2Edoe%40example%2Ecom"},
       {"mailto:", "?subject=hi"}},
      {"quoted-printable in a saved mail",
       "tool_response",
       "Content-Transfer-Encoding: quoted-printable\n\nwrite to bob=40corp.example=2Eorg =\nsoon",
       {"bob=40corp.example=2Eorg"},
       {"write to", "soon"}},
      {"an assignment of forty is no quoted-printable address",
       "command",
       "run --timeout=40s.total --retries=40min.max",
       {},
       {"timeout=40s.total", "retries=40min.max"}},
  };
  Expect(cases);
}

TEST(PersonalDataTest, NumbersOfLinksThatDialOrMessageThem) {
  const std::vector<Case> cases = {
      {"a tel: link without separators",
       "tool_response",
       "<a href=\"tel:015112345678\">call</a> or sms:+4915112345679",
       {"015112345678", "4915112345679"},
       {"<a href=\"tel:", "\">call</a>"}},
      {"WhatsApp's chat links",
       "tool_response",
       "https://wa.me/4915112345678?text=hi, api.whatsapp.com/send?phone=15551234567, "
       "{\"u\": \"https:\\/\\/wa.me\\/4915112345670\"}",
       {"4915112345678", "15551234567", "4915112345670"},
       {"https://wa.me/", "?text=hi", "api.whatsapp.com/send?phone="}},
      {"words ending in the scheme and short numbers stay",
       "tool_response",
       "hotel:0151123456789 intel:12345678 tel:2024 see wa.me/1234 tel:1111111111",
       {},
       {"hotel:0151123456789", "intel:12345678", "tel:2024", "wa.me/1234", "tel:1111111111"}},
  };
  Expect(cases);
}

// The searches that start from a mark (a scheme's colon, a chat link, a
// spelled "at", quoted-printable's "=40") find it wherever it stands: at the
// text's start or end, at every offset of a long text's blocks, and in the
// short tail after them.
TEST(PersonalDataTest, MarkedFormsAreFoundAtEveryPlaceInTheText) {
  struct Form {
    std::string text;
    std::string gone;
  };
  const std::vector<Form> forms = {
      {"<a href=\"tel:015112345678\">call</a>", "015112345678"},
      {"SMS:+4915112345679", "4915112345679"},
      {"callto:015112345677", "015112345677"},
      {"https://wa.me/4915112345678", "4915112345678"},
      {"api.whatsapp.com/send?phone=15551234567", "15551234567"},
      {"anna [at] example [dot] com", "anna [at] example"},
      {"JONAS(AT)UNI-EXAMPLE(DOT)EDU", "JONAS(AT)UNI"},
      {"anna.k {at} posteo.de", "anna.k {at} posteo"},
      {"jonas <at> uni-example <dot> edu", "jonas <at> uni"},
      {"Content-Transfer-Encoding: quoted-printable\n\nbob=40corp.example=2Eorg =\n", "bob=40corp"},
  };
  constexpr std::size_t kMostBefore = 40;
  constexpr std::size_t kAfter[] = {0, 1, 7, 23, 24, 40};
  // The cases' names, which they view.
  std::vector<std::string> names;
  names.reserve(forms.size() * ((kMostBefore + 1) * std::size(kAfter) + 1));
  std::vector<Case> cases;
  for (const Form& f : forms) {
    for (std::size_t before = 0; before <= kMostBefore; ++before) {
      for (std::size_t after : kAfter) {
        names.push_back(f.text + " after " + std::to_string(before) + " blanks, before " +
                        std::to_string(after));
        cases.push_back({names.back(),
                         "tool_response",
                         std::string(before, ' ') + f.text + std::string(after, ' '),
                         {f.gone},
                         {}});
      }
    }
  }
  // After the bytes each search reads from, and marks that begin no form
  // ("hotel:", "that)", "=40", "wa.me" with no number): each search goes on
  // past them to the form.
  const std::string decoys =
      "key: value at 12:30 (x) [y] {z} <w> hotel: that) what] whom> =40 wa.me now. ";
  for (const Form& f : forms) {
    names.push_back(f.text + " after marks that begin none");
    cases.push_back({names.back(), "tool_response", decoys + f.text, {f.gone}, {"hotel"}});
  }
  Expect(cases);
}

TEST(PersonalDataTest, BareNumbersAfterTheirWordInOtherLanguages) {
  const std::vector<Case> cases = {
      {"a German account number", "prompt", "Kontonummer 1234567890", {"1234567890"}, {}},
      {"a French account number",
       "tool_response",
       "numéro de compte : 12345678901",
       {"12345678901"},
       {"numéro de compte"}},
      {"a Japanese account number", "prompt", "口座番号 12345678", {"12345678"}, {"口座番号"}},
      {"a Korean resident registration number",
       "prompt",
       "주민등록번호 8001011234560",
       {"8001011234560"},
       {}},
      {"a Canadian SIN after its French abbreviation",
       "prompt",
       "NAS 046454286",
       {"046454286"},
       {}},
      {"an Aadhaar after its Hindi name", "prompt", "आधार 234567890124", {"234567890124"}, {}},
      {"a UK postcode named a zip code",
       "tool_input",
       "\"zip_code\": \"CR2 6XH\"",
       {"CR2 6XH"},
       {}},
      {"a postcode-shaped name near no such word stays",
       "tool_response",
       "zipped M1 1AE build artefacts",
       {},
       {"M1 1AE"}},
      {"numbers near no such word stay",
       "tool_response",
       "compteur 1234567890, contador 8001011234560, Kontoauszüge 12345678",
       {},
       {"1234567890", "8001011234560", "12345678"}},
      // A word labels what stands on its line or below it: an account on
      // the line after a number is no name of it.
      {"a number on the line above a word for an account stays",
       "tool_response",
       "$ date +%s\n1765257492\naccount work\nhost smtp.example.com",
       {},
       {"1765257492"}},
      {"an account number on the line below its word",
       "tool_response",
       "Bank account:\n1234567890\n",
       {"1234567890"},
       {}},
      {"an account number before its word on the same line",
       "tool_response",
       "1234567890 (bank account)\nnext line",
       {"1234567890"},
       {}},
  };
  Expect(cases);
}

TEST(PersonalDataTest, NationalPhoneLayoutsAfterAWordForAPhone) {
  // Layouts no numbering plan takes alone (nine digits in threes are an
  // order number as often) count after a word of the table.
  const std::vector<Case> cases = {
      {"Spain's mobiles in threes",
       "prompt",
       "móvil 612 345 678",
       {"612 345 678"},
       {"móvil"},
       "phoneNumber"},
      {"Portugal's landlines",
       "prompt",
       "{\"telefone\": \"21 123 4567\"}",
       {"21 123 4567"},
       {"telefone"}},
      {"Italy's mobiles 3-7",
       "prompt",
       "cell. 347 1234567 (ufficio)",
       {"347 1234567"},
       {"ufficio"}},
      {"Poland's mobiles", "tool_response", "nr tel. 512 345 678", {"512 345 678"}, {"nr tel."}},
      {"Russia's mobiles without the trunk",
       "prompt",
       "телефон 912 345-67-89",
       {"912 345-67-89"},
       {}},
      {"a word that names no phone", "prompt", "order 612 345 670 shipped", {}, {"612 345 670"}},
      {"another word between", "prompt", "mobile build 612 345 670", {}, {"612 345 670"}},
      {"a date after the word", "prompt", "tel 2024-05-11", {}, {"2024-05-11"}},
      {"too few digits", "prompt", "cell 12 34 56", {}, {"12 34 56"}},
  };
  Expect(cases);
}

// A bare identity number in a table counts when the header above its
// column names it, however many rows lie between.
TEST(PersonalDataTest, BareNumbersUnderATableHeaderThatNamesThem) {
  const std::string rows = "| Anna | 2 | x |\n| Piotr | 3 | y |\n| Ewa | 4 | z |\n";
  const std::vector<Case> cases = {
      {"a markdown table's PESEL column",
       "tool_output",
       "| Name | PESEL | City |\n|------|-------|------|\n" + rows +
           "| Jan | 44051401359 | Kraków |",
       {"44051401359"},
       {"| Jan |", "Kraków"},
       "plPesel"},
      {"a CSV's NHS number column, the name of a row quoted with its comma",
       "new_string",
       "patient,nhs_number,ward\n\"Smith, Ann\",9434765919,B2\n\"Jones, Bo\",1234567890,C1",
       {"9434765919"},
       {"Smith, Ann", "B2"},
       "ukNhs"},
      {"a semicolon-separated NHS number column after a date with slashes",
       "tool_output",
       "first_name;last_name;date_of_birth;nhs_number\nAnn;Smith;12/03/1985;9434765919",
       {"9434765919", "12/03/1985"},
       {"Ann;Smith;"},
       "ukNhs"},
      {"a tab-separated routing number column",
       "tool_output",
       "bank\trouting\tbranch\nFirst\t021000021\tNYC",
       {"021000021"},
       {"First", "NYC"}},
      {"an INSERT's PESEL column",
       "new_string",
       "INSERT INTO patients (id, full_name, pesel, ward) VALUES\n  (1, 'Kowalski, Jan', "
       "'44051401359', 'B2'),\n  (2, 'Nowak, Ewa', NULL, 'C1');",
       {"44051401359"},
       {"Kowalski, Jan", "'B2'"},
       "plPesel"},
      {"an INSERT's column named otherwise stays",
       "new_string",
       "INSERT INTO orders (id, customer, total) VALUES (44051401359, 'Jan', 9434765919);",
       {},
       {"44051401359", "9434765919"}},
      {"a column of account ids stays",
       "tool_output",
       "| Account ID | Name |\n|---|---|\n| a | b |\n| c | d |\n| 123456789012 | prod |",
       {},
       {"123456789012"}},
      {"an INSERT's account_id column stays",
       "new_string",
       "INSERT INTO deployments (env, region, account_id) VALUES ('production', 'eu-west-1', "
       "'123456789012');",
       {},
       {"123456789012"}},
      {"a column named otherwise stays",
       "tool_output",
       "| order | amount |\n|---|---|\n| 44051401359 | 12 |",
       {},
       {"44051401359"}},
      {"a markdown table under a trace line whose flags are ORed with bars",
       "prompt",
       "futex(0x7fa3, FUTEX_WAIT_BITSET_PRIVATE|FUTEX_CLOCK_REALTIME, 0) = 0\n"
       "| Name | PESEL | City |\n|------|------|------|\n| Aiko | 44051401359 | Lisboa |",
       {"44051401359"},
       {"| Aiko |", "Lisboa", "FUTEX_CLOCK_REALTIME"},
       "plPesel"},
      {"a psql result's PESEL column",
       "tool_output",
       "$ psql -c 'select name, pesel from patients' | cat\n name | pesel\n------+-------------\n"
       " Jan  | 44051401359\n(1 row)",
       {"44051401359"},
       {"Jan", "(1 row)"}},
      {"a pipe above a table whose own header names no identity stays",
       "tool_output",
       "$ grep pesel dump.sql | wc -l\n| order | amount |\n|---|---|\n| 44051401359 | 12 |",
       {},
       {"44051401359"}},
      {"a table apart from the header's by a line of prose stays",
       "tool_output",
       "pesel,nhs\n\nthe export of the orders table follows below:\n44051401359,12",
       {},
       {"44051401359,12"}},
  };
  Expect(cases);
}

TEST(PersonalDataTest, SocialSecurityShorthandsAndTheHashSign) {
  const std::vector<Case> cases = {
      {"ssn# glued", "prompt", "ssn#364802307", {"364802307"}, {}},
      {"Soc. Sec. # apart", "prompt", "Soc. Sec. # 194497048 on file", {"194497048"}, {"on file"}},
      {"soc sec no.",
       "tool_response",
       "| Piotr | soc sec no. 326574271 |",
       {"326574271"},
       {"Piotr"}},
      {"an issue number stays", "prompt", "fixed in issue #364802307", {}, {"#364802307"}},
      {"a word further away names no hash",
       "prompt",
       "the social feed broke, see #364802307",
       {},
       {"#364802307"}},
  };
  Expect(cases);
}

// An identity number's layout read in the national part of an
// international number would mask the digits and leave the country code.
TEST(PersonalDataTest, InternationalNumbersAreMaskedWithTheirCountryCode) {
  const std::vector<Case> cases = {
      {"Poland's mobile in threes (a tax file number's layout)",
       "prompt",
       "Tel. +48 512 345 678 after six",
       {"+48", "345 678"},
       {"Tel.", "after six"},
       "phoneNumber"},
      {"Australia's mobile in threes",
       "tool_response",
       "TFN office, tel +61 412 345 678",
       {"+61", "345 678"},
       {"TFN office"},
       "phoneNumber"},
      {"Spain's mobile in threes", "prompt", "móvil +34 612 345 678", {"+34", "345 678"}, {}},
      {"Canada in a social insurance number's layout",
       "prompt",
       "call +1 416 555 0199 or write",
       {"+1 ", "555 0199"},
       {"or write"}},
      {"Luxembourg's mobile, the code read into a tax file number's layout",
       "prompt",
       "gsm +352 621 123 456 (office)",
       {"+352", "621 123", "123 456"},
       {"gsm", "(office)"},
       "phoneNumber"},
      {"a tax file number without a code stays one",
       "prompt",
       "my TFN is 512 345 678",
       {"512 345 678"},
       {"my TFN is"},
       "australiaTfn"},
      {"a difference is no country code",
       "tool_output",
       "tax file number 512 345 678, was 512 345 678+0",
       {"512 345 678,"},
       {"tax file number"},
       "australiaTfn"},
  };
  Expect(cases);
}

TEST(PersonalDataTest, PassportMachineReadableZone) {
  // ICAO 9303's specimen, and the same line with one check digit changed.
  const std::vector<Case> cases = {
      {"the specimen's two lines",
       "tool_response",
       "P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<\nL898902C36UTO7408122F1204159ZE184226B<<<<<10",
       {"L898902C36UTO7408122F1204159ZE184226B<<<<<10"},
       {},
       "passport"},
      {"a broken composite check",
       "tool_response",
       "L898902C36UTO7408122F1204159ZE184226B<<<<<11",
       {},
       {"L898902C36UTO7408122F1204159ZE184226B<<<<<11"}},
      {"a broken birth date check",
       "tool_response",
       "L898902C36UTO7408123F1204159ZE184226B<<<<<10",
       {},
       {"L898902C36UTO7408123F1204159ZE184226B<<<<<10"}},
  };
  Expect(cases);
  EXPECT_TRUE(PassportMrzValid("L898902C36UTO7408122F1204159ZE184226B<<<<<10"));
  EXPECT_FALSE(PassportMrzValid("L898902C37UTO7408122F1204159ZE184226B<<<<<10"));
  EXPECT_FALSE(PassportMrzValid("L898902C36UTO7408122F1204159ZE184226B<<<<<1"));
}

TEST(PersonalDataTest, AddressesWithBlanksOrSpelledDotsAtATextsEnds) {
  // The blank beside the "@" and the spelled "dot" are looked for first:
  // each where it stands at the text's first or last bytes, or nowhere.
  const std::vector<Case> cases = {
      {"the whole text, blanks on both sides",
       "prompt",
       "anna.k @ posteo.de",
       {"anna.k @ posteo.de"},
       {}},
      {"a blank after the @ only, at the start",
       "prompt",
       "lea@ uni-example.edu",
       {"lea@ uni-example.edu"},
       {}},
      {"a blank before the @ only, at the end",
       "prompt",
       "mail rahul @example.com",
       {"rahul @example.com"},
       {"mail"}},
      {"an @ that opens the text", "prompt", "@ example.com is down", {}, {"@ example.com"}},
      {"an @ that ends the text", "prompt", "ping jane @", {}, {"ping jane @"}},
      {"an @ alone", "prompt", "@", {}, {"@"}},
      {"the empty text", "prompt", "", {}, {}},
      {"no blank beside any @", "prompt", "see a@b and x @y", {}, {"see a@b and"}},
      {"a spelled dot that opens the text",
       "prompt",
       "dot com: jane at example dot com",
       {"jane at example dot com"},
       {"dot com:"}},
      {"a spelled dot in upper case",
       "prompt",
       "JANE AT EXAMPLE DOT COM",
       {"JANE AT EXAMPLE DOT COM"},
       {}},
      {"a dot that ends the text unspelled",
       "prompt",
       "jane at example dot",
       {},
       {"jane at example dot"}},
      {"a dot glued to the word before",
       "prompt",
       "jane at exampledot com",
       {},
       {"jane at exampledot com"}},
  };
  Expect(cases);
}

TEST(PersonalDataTest, AddressesSpelledOutAgainstHarvesters) {
  const std::vector<Case> cases = {
      {"brackets and blanks",
       "prompt",
       "write to anna [at] example [dot] com",
       {"anna [at] example [dot] com"},
       {"write to"}},
      {"parentheses glued",
       "prompt",
       "rahul-fernandez(at)example(dot)org.",
       {"rahul-fernandez(at)example(dot)org"},
       {}},
      {"braces with a real dot", "prompt", "anna.k {at} posteo.de", {"anna.k {at} posteo.de"}, {}},
      {"a bracketed dot", "prompt", "jane[at]example[.]com", {"jane[at]example[.]com"}, {}},
      {"upper case",
       "prompt",
       "JONAS[AT]UNI-EXAMPLE[DOT]EDU",
       {"JONAS[AT]UNI-EXAMPLE[DOT]EDU"},
       {}},
      {"angle brackets",
       "prompt",
       "jonas <at> uni-example <dot> edu",
       {"jonas <at> uni-example <dot> edu"},
       {}},
      {"plain words with a spelled dot",
       "prompt",
       "mail jane.doe at example dot com today",
       {"jane.doe at example dot com"},
       {"today"}},
      {"an HTML character reference",
       "tool_response",
       "<a>jane&#64;example.com</a> and omar&#x40;example.org",
       {"jane&#64;example.com", "omar&#x40;example.org"},
       {}},
      {"the local part's dots spelled too",
       "prompt",
       "write to jane dot doe at example dot com for access",
       {"jane dot doe at example dot com"},
       {"write to", "for access"}},
      {"blanks around the @",
       "prompt",
       "mail anna.k @ posteo.de, rahul @example.com or lea@ uni-example.edu",
       {"anna.k @ posteo.de", "rahul @example.com", "lea@ uni-example.edu"},
       {"mail", "or"}},
      {"every character a reference, as harvest protection writes it",
       "tool_response",
       "<a href=\"mailto:&#106;&#97;&#110;&#101;&#64;&#101;&#120;&#46;&#105;&#111;\">write</a> or "
       "omar&#x2e;k&#x40;example&#x2e;org",
       {"&#106;&#97;&#110;&#101;&#64;&#101;&#120;&#46;&#105;&#111;", "omar&#x2e;k&#x40;example"},
       {"write</a> or"}},
      {"references in prose stay",
       "tool_response",
       "AT&amp;T &#169; 2024 &#8212; v1.2.3 &#35;42 x&#64;y",
       {},
       {"AT&amp;T &#169; 2024 &#8212; v1.2.3 &#35;42 x&#64;y"}},
      {"an upper-case hexadecimal character reference",
       "tool_response",
       "<a href=\"mailto:jane&#X40;example.com\">Jane</a>",
       {"jane&#X40;example.com"},
       {"Jane</a>"}},
      {"a matrix product is no address",
       "new_string",
       "y = x @ self.weight.T + w @ b.bias\nout = a @ np.eye(3)",
       {},
       {"x @ self.weight.T", "w @ b.bias", "a @ np.eye(3)"}},
      {"a decorator and a scoped package are no addresses",
       "command",
       "npm i @types/node && echo deps @ latest.tag",
       {},
       {"@types/node", "deps @ latest.tag"}},
      {"plain words without a spelled dot",
       "prompt",
       "look at example.com and dot the i",
       {},
       {"look at example.com"}},
      {"a stack frame",
       "tool_response",
       "    at com.example dot net\n    at Foo.bar(Foo.java:10)",
       {},
       {"at Foo.bar"}},
      {"an index in code",
       "command",
       "x = arr[at] + map(at).get()",
       {},
       {"arr[at]", "map(at).get()"}},
      {"no domain after the mark",
       "prompt",
       "tools [at] scale and see [at] example [dot] ",
       {},
       {"tools [at] scale", "see [at] example"}},
  };
  Expect(cases);
}

TEST(PersonalDataTest, ThisHostsAddressesAreNoPersonalData) {
  const std::vector<Case> cases = {
      {"unspecified and loopback with ports",
       "tool_response",
       "Listening on 0.0.0.0:6955 and 127.0.0.1:8080",
       {},
       {"0.0.0.0:6955", "127.0.0.1:8080"}},
      {"IPv6 loopback",
       "tool_response",
       "curl http://[::1]:3000/health and [0:0:0:0:0:0:0:1]",
       {},
       {"[::1]:3000", "[0:0:0:0:0:0:0:1]"}},
      {"link-local",
       "tool_response",
       "inet6 fe80::1c2b:3dff:fe4e:5f60%eth0 prefixlen 64; inet 169.254.12.7",
       {},
       {"fe80::1c2b:3dff:fe4e:5f60%eth0", "169.254.12.7"}},
      {"a public address is still found",
       "tool_response",
       "Connection from 203.0.113.45 port 52144 and 2001:db8:85a3::8a2e:370:7334",
       {"203.0.113.45", "2001:db8:85a3::8a2e:370:7334"},
       {"port 52144"}},
      {"a private address is still found", "prompt", "ssh into 10.20.30.40", {"10.20.30.40"}, {}},
  };
  Expect(cases);
}

}  // namespace
}  // namespace tolvin::redact
