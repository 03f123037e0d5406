// The public-material guard: texts that look random or personal but are
// published by design or name a system, each told by its structure (an
// armour label, a key blob's own header, a timestamp, an alphabet and a
// length, a network's zero host bits), never by a length alone. What the
// guard keeps no lower detector masks; secret rules, custom patterns and
// values judged by their name still win.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>

#include "base/strings.h"
#include "base/word_list.h"
#include "scrub/redact/detectors.h"
#include "scrub/redact/find_needle.h"
#include "scrub/redact/named.h"
#include "scrub/redact/structure.h"
#include "scrub/redact/token_runs.h"

namespace tolvin::redact {

const std::vector<PublicKind>& PublicKinds() {
  static const auto* kinds = new std::vector<PublicKind>{
      {"certificate and public key blocks",
       {"-----BEGIN "
        "CERTIFICATE-----\nMIIDdzCCAl+gAwIBAgIEAgAAuTANBgkqhkiG9w0BAQUFADBaMQswCQYDVQQGEwJJ\n"
        "-----END CERTIFICATE-----",
        "-----BEGIN PGP PUBLIC KEY "
        "BLOCK-----\n\nmQINBGN2xYwBEADKq9Lm2Np4Rs6Tu8Vw0XyZ1a3Bc5De7Fg9Hi1Jk3Lm5No7Pq9R\n"
        "-----END PGP PUBLIC KEY BLOCK-----"},
       {"-----BEGIN PRIVATE KEY-----\nMIIEvQIBADANBgkqhkiG9w0BAQEFAASCBKcwggSjAgEAAoIBAQC7\n"
        "-----END PRIVATE KEY-----",
        "-----BEGIN "
        "CERTIFICATE-----\nMIIDdzCCAl+gAwIBAgIEAgAAuTANBgkqhkiG9w0BAQUFADBaMQswCQYDVQQGEwJJ\n"}},
      {"age recipients",
       {"creation_rules:\n  - age: age1ql3z7hjy54pw3hyww5ayyfg7zqgvc7w3j2elw8zmrj2kg5sfn9aqmcac8p",
        "sops --encrypt --age age1ql3z7hjy54pw3hyww5ayyfg7zqgvc7w3j2elw8zmrj2kg5sfn9aqmcac8p f"},
       {"AGE-SECRET-KEY-1QL3Z7HJY54PW3HYWW5AYYFG7ZQGVC7W3J2ELW8ZMRJ2KG5SFN9AQMCAC8P",
        "age1ql3z7hjy54pw3hyww5ayyfg7zqgvc7w3j2elw8zmrj2kg5sfn9aqmcac8pb"}},
      {"SSH public keys",
       {"ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9okWi0dh2l9GKJl "
        "dev@laptop"},
       {"ssh-ed25519 AAAAC3NzaC1yc2EAAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9okWi0dh2l9GKJl dev@laptop"}},
      {"KSUIDs",
       {"event_id=2NhXgKpQzL8TfBw3VcYm9RsDa1E", "{\"id\": \"2NhXgKpQzL8TfBw3VcYm9RsDa1E\"}"},
       {"token=2NhXgKpQzL8TfBw3VcYm9RsDa1E", "seen 2NhXgKpQzL8TfBw3VcYm9RsDa1E",
        "event_id=zNhXgKpQzL8TfBw3VcYm9RsDa1E"}},
      {"Nix store paths",
       {"/nix/store/0c0fc0pmc1yhh1a7l5h9h7gqjqfnn2y4-hello-2.12.1/bin/hello"},
       {"/nix/store/0c0fc0pmc1yhh1a7l5h9h7gqjqfnn2y-hello-2.12.1"}},
      {"IPFS CIDs",
       {"ipfs://bafybeigdyrzt5sfp7udm7hu76uh7y26nf3efuylqabf3oclgtqy55fbzdi",
        "ipfs cat QmYwAPJzv5CZsnA625s3Xf2nemtYgPpHdWEz79ojWnPbdG"},
       {"QmYwAPJzv5CZsnA625s3Xf2nemtYgPpHdWEz79ojWnPbd0"}},
      {"source-map mappings",
       {R"("mappings":"AAAA,SAASA,gBAAgB,CAACC,GAAW;AACvC,OAAOC,MAAMD")"},
       {R"("mappings":"AAAA secret Velvet4990$uDWgXk")"}},
      {"payment API object ids",
       {"customer cus_NffrFeUfNV2Hib charged via pi_3MtwBwLkdIwHu7ix28a3tqPa",
        "pk_live_51H8xYzAbCdEfGhIjKlMnOpQrStUvWxYz",
        // An added line of a diff, and one in a JSON string.
        "@@ -1 +1 @@\n+evt_2F7ZnVW5I3P5dQwNQef1CNrh  invoice.paid",
        "{\"diff\": \"@@ -1 +1 @@\\n+evt_2F7ZnVW5I3P5dQwNQef1CNrh\"}"},
       {"sk_live_51H8xYzAbCdEfGhIjKlMnOpQrStUvWxYz", "x+evt_2F7ZnVW5I3P5dQwNQef1CNrh",
        "+sk_live_51H8xYzAbCdEfGhIjKlMnOpQrStUvWxYz",
        "pi_3MtwBwLkdIwHu7ix28a3tqPa_secret_YrKJUKribcBjcG8HVhfZluoGH"}},
      {"network ranges",
       {"cidr_block = \"10.20.0.0/16\"", "ingress 192.168.32.0/20",
        // A JSON string that writes "/" as "\/".
        "{\"CidrBlock\": \"10.20.0.0\\/16\"}"},
       {"client 192.168.32.17/20", "{\"client\": \"192.168.32.17\\/20\"}",
        "{\"path\": \"\\10.20.0.0\\/x\"}"}},
      {"port lists",
       {"EXPOSE 1540 5194 28118", "EXPOSE 8080/tcp 9090/udp"},
       {"card 4111 1111 1111 1111"}},
      {"digests named by their algorithm",
       {"256 SHA256:nThbg6kXUpJWGl7E1IGOCspRomTxdCARLviKw6E5SY8 dev@laptop (ED25519)",
        "requests/api.py,sha256=7-zlQS6ybMPmucrw-2dXzmwPpCETGdN0xJM_EEnD-UO,1024",
        "integrity=\"sha384-oqVuAfXRKap7fdgcCY5uykM6+R9GqQ8K/uxy9rx7HNQlGYl1kPzQho1wx4JwY8wC\"",
        "ECDSA key fingerprint is SHA256:nThbg6kXUpJWGl7E1IGOCspRomTxdCARLviKw6E5SY8.",
        "/nix/store/0c0fc0pmc1yhh1a7l5h9h7gqjqfnn2y4-glibc-2.40-36\tsha256:"
        "l9r346p3d25vs4g5v37f3r3f28js97kb6cp643dzvlxxpkgbg5kz",
        "{\"cmd\": \"nix path-info\", \"out\": \"glibc-2.40-36\\tsha256:"
        "l9r346p3d25vs4g5v37f3r3f28js97kb6cp643dzvlxxpkgbg5kz\"}",
        // A JSON string that writes "/" as "\/".
        "{\"integrity\": \"sha512-UvImZaYMEtKJGF2VDuiBNgkWb2sRPReNbA\\/TkB\\/"
        "yOaGglfIPk5VlDPk4C47bIkprJIoekk6P0K4uGpSSozBfGA==\"}"},
       {"SHA256:nThbg6kXUpJWGl7E1IGOCspRomTxdCARLviKw6E5SY8AB",
        "api key: SHA256:nThbg6kXUpJWGl7E1IGOCspRomTxdCARLviKw6E5SY8",
        "secret key fingerprint: SHA256:nThbg6kXUpJWGl7E1IGOCspRomTxdCARLviKw6E5SY8",
        "sha256:l9r346p3d25vs4g5v37f3r3f28js97kb6cp643dzvlxxpkgbg5k",
        "token=sha256:nThbg6kXUpJWGl7E1IGOCspRomTxdCARLviKw6E5SY8",
        "{\"integrity\": \"sha512-UvImZaYMEtKJGF2VDuiBNgkWb2sRPReNbA\\/TkB\\/"
        "yOaGglfIPk5VlDPk4C47bIkprJIoekk6P0K4uGpSSozBf\"}"}},
      {"Go's module checksums and Nix's base32 digests",
       {"github.com/google/uuid v1.6.0 h1:Jc5/VxRsX3bFqk2OMKEmNn1Kp/a8y9hS2Ln4DdCfTe8=",
        "{\"out\": \"github.com\\/google\\/uuid v1.6.0 "
        "h1:Jc5\\/VxRsX3bFqk2OMKEmNn1Kp\\/a8y9hS2Ln4DdCfTe8=\"}",
        "path is '/nix/store/0c0fc0pmc1yhh1a7l5h9h7gqjqfnn2y4-hello-2.12.1.tar.gz'\n"
        "1w4a6p3h5k1c7l9zrvfywxjhmhsiib6nnjfg0n8xm4kqwsbrzgxq",
        "{\"drv\": \"\\/nix\\/store\\/0c0fc0pmc1yhh1a7l5h9h7gqjqfnn2y4-hello.drv\"}"},
       {"h1:Jc5/VxRsX3bFqk2OMKEmNn1Kp/a8y9hS2Ln4DdCfTe",
        "1w4a6p3h5k1c7l9zrvfywxjhmhsiib6nnjfg0n8xm4kqwsbrzgxe",
        "{\"drv\": \"\\/nix\\/store\\/0c0fc0pmc1yhh1a7l5h9h7gqjqfnn2ye-hello.drv\"}"}},
      {"fingerprints in colon-separated hex",
       {"sha256 Fingerprint=51:5D:CC:D2:41:97:23:AD:D1:3C:17:F2:7C:3F:13:AB:1B:B1:99:D5:85:3B:87:"
        "39:8D:61:7A:76:BB:A7:38:F2",
        "MD5:9a:4e:2f:61:0b:3c:77:d1:e5:8a:02:4f:c6:3b:91:aa"},
       {"ether 3c:22:fb:91:0a:7e"}},
      {"key fingerprints as gpg prints them",
       {"      Key fingerprint = 0113 4111 1111 1111 1111  2233 4455 6677 8899 AABB",
        "gpg:                using EDDSA key B1C373F4AEEAD82ECFD68E08D058EAC17A4E9EE4",
        "gpg:                using RSA key 4AEE18F83AFDEB23",
        "gpg: key 4AEE18F83AFDEB23: public key \"Release Signing\" imported",
        "{\"out\": \"gpg: Good signature\\ngpg:                using RSA key "
        "B1C373F4AEEAD82ECFD68E08D058EAC17A4E9EE4\\ngpg: done\"}"},
       {"fingerprint of the build 0113 4111",
        "the signing key B1C373F4AEEAD82ECFD68E08D058EAC17A4E9EE4",
        "gpg: using RSA key 4AEE18F83AFDEB23A1", "gpg: the key 4AEE18F83AFDEB23: imported",
        "gpg: key 4AEE18F83AFDEB23 imported"}},
      {"pairs of hexadecimal digits wrapped over lines",
       {"            Modulus:\n"
        "                53:38:ae:1a:34:00:4d:33:ba:0d:24:6a:c0:4c:81:\n"
        "                b1:ba:f2:3e:3b:f9:ee:f5:f7:9f:2b:49:34:af:87",
        "{\"stdout\": \"Modulus:\\n    53:38:ae:1a:34:00:4d:33:ba:0d:24:6a:c0:4c:81:\\n    "
        "b1:ba:f2:3e:3b:f9:ee:f5:f7:9f:2b:49:34:af:87\"}"},
       {"        link/ether 02:42:ac:11:00:02:\n            02:42:ac:11:00:03",
        "priv:\n    53:38:ae:1a:34:00:4d:33:ba:0d:24:6a:c0:4c:81:\n"
        "    b1:ba:f2:3e:3b:f9:ee:f5:f7:9f:2b:49:34:af:87",
        "    prime1:\n        00:53:38:ae:1a:34:00:4d:33:ba:0d:24:6a:c0:4c:81:\n"
        "        b1:ba:f2:3e:3b:f9:ee:f5:f7:9f:2b:49:34:af:87",
        "53:38:ae:1a:34:00:4d:33:ba:0d:24:6a:c0:4c:81:\nb1:ba:f2:3e:3b:f9:ee:f5:f7:9f:2b:49:34"}},
      {"dotted numbers named as versions",
       {"System.Text.Json, Version=8.0.0.0, Culture=neutral",
        "[assembly: AssemblyFileVersion(\"10.0.19041.1\")]", "version: 172.16.0.1"},
       {"server 8.8.4.4 answered", "conversion 10.20.30.40 failed"}},
      {"values named as digests",
       {"\"shasum\": \"4f1e6b2a9c8d7e6f5a4b3c2d1e0f9a8b7c6d5e4f\"",
        "\"contentHash\": \"r5kJP1VrT+1FJors/6ILi8IHn5kxsC7tVO/HbkQfyy/KV5zjR3j1twdTKWTddB+"
        "XhkAS1voQG6yyzyN9zHYIa4==\"",
        "\tHash (md5):\t\tJRk1UDdX0mv9zLPwgx53fQ==",
        "{\"out\": \"\\tHash (md5):\\t\\tJRk1UDdX0mv9zLPwgx53fQ==\"}",
        "\"sha512\": \"UvImZaYMEtKJGF2VDuiBNgkWb2sRPReNbA/TkB/"
        "yOaGglfIPk5VlDPk4C47bIkprJIoekk6P0K4uGpSSozBfGA==\""},
       {"\"description\": \"Ec5B7bfRHKmPzsC6MUeh5dqCJ5TiqeBk\"",
        "\tHash (mode):\t\tJRk1UDdX0mv9zLPwgx53fQ==",
        "\"sha512_secret\": \"UvImZaYMEtKJGF2VDuiBNgkWb2sRPReNbA/TkB/"
        "yOaGglfIPk5VlDPk4C47bIkprJIoekk6P0K4uGpSSozBfGA==\"",
        "\"hash_key\": \"4f1e6b2a9c8d7e6f5a4b3c2d1e0f9a8b7c6d5e4f\"",
        "\"passwordHash\": \"r5kJP1VrT+1FJors/6ILi8IHn5kxsC7tVO/HbkQfyy/KV5zjR3j1twdTKWTddB+"
        "XhkAS1voQG6yyzyN9zHYIa4==\"",
        "\"contentHash\": \"Ec5B7bfRHKmPzsC6MUeh5dqCJ5TiqeBk\""}},
      {"values named as ids, revisions and entity tags",
       {"\"VersionId\": \"Ec5B7bfRHKmPzsC6MUeh5dqCJ5TiqeBk\"",
        "\"VersionId\": \".Rc15p4JqueLLcacwSCXF1durnslpmHZ\"",
        "\"VersionId\": \"P2MYQ_q0hyRXDa_Lr0WThbY5844CF7A.\"",
        "\"VersionId\": \"pWsT6V.knI.T2WaERNOjx7X6SvUJGHp.\"",
        "{\"_index\": \"logs-2026.12.17\", \"_id\": \"x3Fh9KqZ2mWp7LbN4TcV\", \"_score\": 1.0}",
        "{\"out\": \"{\\\"_id\\\": \\\"x3Fh9KqZ2mWp7LbN4TcV\\\"}\"}",
        "ETag: W/\"1a2-Rf1oT7vQxF3z8NyL0aK9pUe4hGs\"",
        "etag: CJjM0cC6x7zkYwEAE=", "{\"state\": {\"revision\": \"Ab3De5Fg7Hj9Kl1Mn3Pq5Rs7\"}}",
        "version=1\ncluster.id=oUcZl-atAQ5TZAJeDVzSwF\nnode.id=3",
        "{\"dd.trace_id\": \"4012888888881881000\", \"guild_id\": \"4111111111111111111\"}",
        "{\"out\": \"node.id=3\\ndirectory.id=Ajvr2W5k8wMHPyyW13PrdC\"}"},
       {"\"session_id\": \"Ec5B7bfRHKmPzsC6MUeh5dqCJ5TiqeBk\"",
        "\"api_key_id\": \"Ec5B7bfRHKmPzsC6MUeh5dqCJ5TiqeBk\"",
        "event_id=Ec5B7bfRHKmPzsC6MUeh5dqCJ5TiqeBk",
        "export cluster.id=Ec5B7bfRHKmPzsC6MUeh5dqCJ5TiqeBk",
        "sasl.session.id=Ec5B7bfRHKmPzsC6MUeh5dqCJ5TiqeBk",
        "\"paid\": \"Ec5B7bfRHKmPzsC6MUeh5dqCJ5TiqeBk\"", "\"tax_id\": \"DE855946301284\"",
        "{\"card_id\": \"4111111111111111111\"}", "{\"national_id\": \"40128888888818\"}",
        "{\"trace_id\": \"4012888888881881\"}",
        "\"VersionId\": \"Ec5B7bfRHKmPzsC6MUeh5dqCJ5TiqeBk$x\"", "resident ID: 310104199910120955",
        "{\"id\": \"310104199910120955\"}"}},
      {"hex dumps as xxd and hexdump -C print them",
       {"00000050: 0ca5 0460 0282 4341 bb6f f4d6 abfb 7a35  hk.axqkitwiz...m",
        "00000000  f0 5a 04 60 02 82 43 41  bb 6f f4 d6 ab fb 7a 35  |.ELF............|",
        "{\"out\": \"x\\n00000010  04 60 02 82 43 41 bb 6f  |..`...CA|\"}",
        "00000000: 7f 45 4c 46 02 01 01 00  .ELF....",
        "{\"out\": \"x\\n000000b0: a7e6 0460 0282 4341 0a0f 6e80 cb0c 940b  iiuzoubs\"}"},
       {"call me: 0460 0282 4341 today", "00000050: 0ca5 0460 0282",
        "call 20261217  04 60 02 82 43", "00000000  04 60 02", "20261217  06 12 34 56 78",
        "tel 0ca5: 0460 0282 4341 bb6f"}},
      {"nonces of a Content-Security-Policy",
       {"content-security-policy: default-src 'self'; script-src 'self' "
        "'nonce-0ZRoWK/4IhQVAj4yWJ63BB==' 'strict-dynamic'"},
       {"x-nonce: 'nonce-0ZRoWK/4IhQVAj4yWJ63BB=='", "script-src 'self' 'nonce-0ZRoWK'",
        "script-src 'self'\nsecret: 'nonce-0ZRoWK/4IhQVAj4yWJ63BB=='"}},
      {"host names hashed in known_hosts",
       {"|1|YMy8OSYA7xny55G+FoIlmmlbgFQ=|8i/f2Ju004FXSMVjLNsa69c1/uA= ssh-ed25519 "
        "AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9okWi0dh2l9GKJl",
        "{\"out\": \"|1|YMy8OSYA7xny55G+FoIlmmlbgFQ=|8i\\/f2Ju004FXSMVjLNsa69c1\\/uA= "
        "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9okWi0dh2l9GKJl\"}",
        "{\"out\": \"# github.com\\n|1|YMy8OSYA7xny55G+FoIlmmlbgFQ=|8i/f2Ju004FXSMVjLNsa69c1/uA= "
        "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9okWi0dh2l9GKJl\"}",
        "*** Add File: .ssh/known_hosts\n+|1|YMy8OSYA7xny55G+FoIlmmlbgFQ=|8i/f2Ju004FXSMVjLNsa69c1/"
        "uA= ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9okWi0dh2l9GKJl"},
       {"|1|YMy8OSYA7xny55G+FoIlmmlbgFQ|8i/f2Ju004FXSMVjLNsa69c1/uA ssh-ed25519",
        "x|1|YMy8OSYA7xny55G+FoIlmmlbgFQ=|8i/f2Ju004FXSMVjLNsa69c1/uA= ssh-ed25519",
        "x+|1|YMy8OSYA7xny55G+FoIlmmlbgFQ=|8i/f2Ju004FXSMVjLNsa69c1/uA= ssh-ed25519"}},
      {"public JSON web keys",
       {R"({"kty":"RSA","kid":"k1","n":"uMqifPSrjukIRn248KzJ6oeHEaN7O5uPeMXLz8Oa2SrYT0yXvwnonRn42U","e":"AQAB"})",
        R"({"kty":"EC","crv":"P-256","x":"f83OJ3D2xF1Bg8vub9tLe1gHMzV76e8Tus9uPHvRVEU","y":"x_FEzRu9m36HLN_tue659LNpXW6pCyStikYjKIWI5a0"})"},
       {R"({"kty":"EC","crv":"P-256","d":"jpsQnnGQmL-YBIffH1136cspYG6-0iY7X1fCE9-E9LI","x":"f83OJ3D2xF1Bg8vub9tLe1gHMzV76e8Tus9uPHvRVEU"})"}},
      {"ids in the paths of consoles' pages",
       {"Inspect: https://vercel.com/acme/web/cy7b1RZdBWwuU7Df2x28QFGHIvVq [2s]",
        "https://app.netlify.com/sites/acme-web/deploys/6582f1c2a4b9e1000873d2c1",
        "https://us-east-1.console.aws.amazon.com/cloudwatch/home/Xk29fQ8LmZp4Rt7Wv1Nc",
        "{\"inspectorUrl\": "
        "\"https:\\/\\/vercel.com\\/acme\\/web\\/cy7b1RZdBWwuU7Df2x28QFGHIvVq\"}"},
       {"https://api.vercel.com/v1/integrations/deploy/prj_Xk29fQ8LmZp4Rt7W/Qm7xT2pL9vR4nK8s",
        "https://vercel.com/acme/web?token=cy7b1RZdBWwuU7Df2x28QFGHIvVq",
        "https://evil.vercel.com.example.net/cy7b1RZdBWwuU7Df2x28QFGHIvVq",
        "https://vercel.com:8443/acme/cy7b1RZdBWwuU7Df2x28QFGHIvVq",
        "{\"u\": \"https:\\/\\/vercel.com\\/acme?token=cy7b1RZdBWwuU7Df2x28QFGHIvVq\"}",
        "{\"u\": \"https:\\/\\/api.vercel.com\\/v1\\/cy7b1RZdBWwuU7Df2x28QFGHIvVq\"}"}},
      {"generated ids that name hosts",
       {"GOOGLE_CLIENT_ID=123456789012-k3j5h7g9f1d3s5a7p9o1i3u5y7t9r1e3.apps.googleusercontent.com",
        "https://d1a2b3c4d5e6f7.cloudfront.net/assets/app.js",
        "url: https://web-1szvnrvab-acme.vercel.app/api/health"},
       {"client_secret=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",
        "https://k3j5h7g9f1d3s5a7p9o1i3u5y7t9r1e3.apps.googleusercontent.com.example.net/",
        "https://d1a2b3c4d5e6f7.cloudfront.network/"}},
      {"public keys beside their tools' labels",
       {"interface: wg0\n  public key: 8Kq3Vx2Lm9Pw4Rt7Ys1Nb6Vc3Qm7xT2pL9vR4nK8sW0=\n"
        "  private key: (hidden)",
        "[Peer]\nPublicKey = 8Kq3Vx2Lm9Pw4Rt7Ys1Nb6Vc3Qm7xT2pL9vR4nK8sW0=\nAllowedIPs = "
        "10.8.0.0/24",
        "untrusted comment: minisign public key 4AEE18F83AFDEB23\n"
        "RWQj4q2P8z3mZQ0kV7s1bN6cW9xY2tR5uL8pE3aF4gH7jK0mN2qS5vX8"},
       {"[Interface]\nPrivateKey = 8Kq3Vx2Lm9Pw4Rt7Ys1Nb6Vc3Qm7xT2pL9vR4nK8sW0=",
        "PresharedKey = 8Kq3Vx2Lm9Pw4Rt7Ys1Nb6Vc3Qm7xT2pL9vR4nK8sW0=",
        "the public key: 8Kq3Vx2Lm9Pw4Rt7Ys1Nb6Vc3Qm7xT2pL9vR4nK8sW0",
        "untrusted comment: minisign encrypted secret key\n"
        "RWRTY0Iyj4q2P8z3mZQ0kV7s1bN6cW9xY2tR5uL8pE3aF4gH7jK0mN2qS5vX8"}},
      {"ids in the columns of psql's tables",
       {"       queryid        | calls\n----------------------+-------\n 4012888888881881 |  7084",
        "{\"out\": \"  pid  | state\\n-------+--------\\n 4012888888881881 | active\"}",
        " pg_current_wal_lsn | txid_current\n--------------------+--------------\n"
        " A/89F6D218         |   92921036\n(1 row)",
        // MySQL's box, whose top border opens the text: no header above it.
        "+------------------+-------+\n| queryid          | calls |\n"
        "+------------------+-------+\n| 4012888888881881 |  7084 |\n"
        "+------------------+-------+"},
       {"  card_number   | calls\n------------------+-------\n 4012888888881881 |  7084",
        "  queryid   | calls\n 4012888888881881 |  7084",
        " passport_no | txid_current\n-------------+--------------\n"
        " A/89F6D218  |   x92921036",
        "+------------+------------------+\n| API Secret | 4012888888881881 |\n"
        "+------------+------------------+"}},
      {"info hashes of magnet links",
       {"magnet:?xt=urn:btih:XVOHSTB3YZRO6EQ2WCKIUZ7NAJ4DLQ5T&dn=debian-12.5.0-amd64-netinst.iso"},
       {"magnet:?xt=urn:btih:XVOHSTB3YZRO6EQ2WCKIUZ7NAJ4DLQ5&dn=debian.iso",
        "token: XVOHSTB3YZRO6EQ2WCKIUZ7NAJ4DLQ5T"}},
      {"request and trace ids in response headers",
       {"x-amz-id-2: FFJR9jNQsxghNJoLMt/7Fh1S1ePdlvezQC3cc+JezMKujzySIU2RVjXQZbCFiB5+K1vR5iHjKxZQ=",
        "X-Request-Id: 9f8c7b6a5d4e3f2a1b0c9d8e7f6a5b4c"},
       {"X-Session-Id: FFJR9jNQsxghNJoLMt7Fh1S1ePdlvezQC3cc",
        "x-api-key-id: Zq8Lk2Mx9Pw4Rt7Ys1Nb6Vc3"}},
  };
  return *kinds;
}

namespace {

// A fixed set of words written in lower case, any of which a name or a
// stretch of text may hold with the case of its ASCII letters ignored (what
// ContainsFoldAscii of each word tells), found in one pass over it: a byte
// is compared only with the words that begin with it, folded. The set is
// built from its table's words once; most bytes begin none of them.
class PmFoldedWords {
 public:
  PmFoldedWords(std::initializer_list<std::string_view> words) {
    for (const std::string_view w : words) {
      if (w.empty()) {
        any_empty_ = true;
        continue;
      }
      std::uint8_t& slot = slot_[static_cast<unsigned char>(w[0])];
      if (slot == 0) {
        lists_.emplace_back();
        slot = static_cast<std::uint8_t>(lists_.size());
      }
      lists_[slot - 1u].push_back(w);
      shortest_ = std::min(shortest_, w.size());
    }
  }

  bool AnyIn(std::string_view s) const {
    if (any_empty_) return true;
    for (std::size_t i = 0; i + shortest_ <= s.size(); ++i) {
      const std::uint8_t slot = slot_[static_cast<unsigned char>(LowerAscii(s[i]))];
      if (slot == 0) continue;
      for (const std::string_view w : lists_[slot - 1u]) {
        std::size_t k = 1;
        while (k < w.size() && i + k < s.size() && LowerAscii(s[i + k]) == w[k]) ++k;
        if (k == w.size()) return true;
      }
    }
    return false;
  }

 private:
  std::array<std::uint8_t, 256> slot_{};  // 1 + the list of the words with that first byte.
  std::vector<std::vector<std::string_view>> lists_;
  std::size_t shortest_ = static_cast<std::size_t>(-1);
  bool any_empty_ = false;
};

bool PmAlnum(unsigned char c) {
  return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
}
bool PmDigit(char c) { return c >= '0' && c <= '9'; }

void PmKeep(std::size_t b, std::size_t e, std::vector<Match>& out) {
  out.push_back(
      {static_cast<std::int64_t>(b), static_cast<std::int64_t>(e), std::string(kKeepType)});
}

// Armoured blocks whose label says they are public.
void PmFindPublicBlocks(std::string_view text, std::vector<Match>& out) {
  static constexpr WordList kLabels = {
      "CERTIFICATE",         "TRUSTED CERTIFICATE",     "X509 CRL",
      "CERTIFICATE REQUEST", "NEW CERTIFICATE REQUEST", "PUBLIC KEY",
      "RSA PUBLIC KEY",      "EC PUBLIC KEY",           "PGP PUBLIC KEY BLOCK",
      "PGP SIGNATURE",       "SSH2 PUBLIC KEY",         "OPENSSH PUBLIC KEY"};
  constexpr std::size_t kMaxBlock = 256 << 10;
  for (std::size_t at = text.find("BEGIN "); at != std::string_view::npos;
       at = text.find("BEGIN ", at + 1)) {
    std::size_t dashes = at;
    while (dashes > 0 && text[dashes - 1] == '-') --dashes;
    if (at - dashes < 4) continue;
    const std::size_t label_at = at + 6;
    for (std::string_view label : kLabels) {
      if (text.compare(label_at, label.size(), label) != 0) continue;
      std::size_t after = label_at + label.size();
      if (after >= text.size() || (text[after] != '-' && text[after] != ' ')) continue;
      std::string end_line = "END ";
      end_line.append(label);
      const std::size_t end = text.find(end_line, after);
      if (end == std::string_view::npos || end - at > kMaxBlock) break;
      // Another block inside is no part of this one.
      if (text.substr(after, end - after).find("BEGIN ") != std::string_view::npos) break;
      std::size_t close = end + end_line.size();
      while (close < text.size() && (text[close] == '-' || text[close] == ' ')) ++close;
      PmKeep(dashes, close, out);
      at = close - 1;
      break;
    }
  }
}

int PmBase64(char c) { return Base64Digit(c); }

// "<type> AAAA...": a public key blob whose own header names the type
// written before it.
void PmFindSshPublicKeys(std::string_view text, std::vector<Match>& out) {
  for (std::size_t at = text.find("AAAA"); at != std::string_view::npos;
       at = text.find("AAAA", at + 1)) {
    if (at < 2 || (text[at - 1] != ' ' && text[at - 1] != '\t')) continue;
    std::size_t e = at;
    while (e < text.size() && (PmBase64(text[e]) >= 0 || text[e] == '=')) ++e;
    // The type: the word before the blank.
    std::size_t tb = at - 1;
    while (tb > 0 && (PmAlnum(static_cast<unsigned char>(text[tb - 1])) || text[tb - 1] == '-' ||
                      text[tb - 1] == '@' || text[tb - 1] == '.')) {
      --tb;
    }
    const std::string_view type = text.substr(tb, at - 1 - tb);
    if (type.size() < 7 || type.size() > 64) continue;
    // The blob: a 32-bit length, then the type's name.
    std::array<unsigned char, 4 + 64> blob;
    const std::size_t want = 4 + type.size();
    if (DecodeBase64Head(text.substr(at, e - at), std::span(blob).first(want)) < want) continue;
    const std::string_view head(reinterpret_cast<const char*>(blob.data()), want);
    const std::uint32_t len = (std::uint32_t(blob[0]) << 24) | (std::uint32_t(blob[1]) << 16) |
                              (std::uint32_t(blob[2]) << 8) | std::uint32_t(blob[3]);
    if (len != type.size() || head.substr(4) != type) continue;
    PmKeep(at, e, out);
    at = e;
  }
}

bool PmCredentialWordBefore(std::string_view text, std::size_t at) {
  const std::size_t from = at > 40 ? at - 40 : 0;
  const std::string_view before = text.substr(from, at - from);
  static const PmFoldedWords words{"key", "token", "secret", "pass",
                                   "pwd", "auth",  "bearer", "cred"};
  return words.AnyIn(before);
}

// Whether a credential word stands before text[at] on its line.
bool PmCredentialWordOnLine(std::string_view text, std::size_t at) {
  const std::size_t from = at > 40 ? at - 40 : 0;
  const std::size_t nl = text.substr(from, at - from).rfind('\n');
  const std::size_t b = nl == std::string_view::npos ? from : from + nl + 1;
  return PmCredentialWordBefore(text.substr(b), at - b);
}

// The name a value at text[at] is given: the word before the blanks,
// quotes, ":" or "=" (and a JSON string's escapes) that stand before it; a
// word in parentheses names it too ("Hash (md5):\t\t...").
std::string_view PmNameBefore(std::string_view text, std::size_t at) {
  std::size_t k = at;
  while (k > 0 && at - k < 12) {
    const char c = text[k - 1];
    if (c == ' ' || c == '"' || c == '\'' || c == ':' || c == '=' || c == '\t' || c == '\\' ||
        c == ')') {
      --k;
    } else if (k >= 2 && text[k - 2] == '\\' && (c == 't' || c == 'n')) {
      k -= 2;  // A tab or a line break as a JSON string writes it.
    } else {
      break;
    }
  }
  std::size_t b = k;
  while (b > 0 && k - b < 40 &&
         (PmAlnum(static_cast<unsigned char>(text[b - 1])) || text[b - 1] == '_' ||
          text[b - 1] == '-' || text[b - 1] == '.')) {
    --b;
  }
  return text.substr(b, k - b);
}

// Whether the name before text[at] names an identifier ("id", "event_id",
// "requestId", "ksuid"): 27 random letters and digits are a KSUID's shape
// and a key's alike, and one in ten keys would pass for a KSUID's time.
bool PmIdNamedBefore(std::string_view text, std::size_t at) {
  const std::string_view name = PmNameBefore(text, at);
  return EndsWithFoldAscii(name, "id") || EndsWithFoldAscii(name, "ids") ||
         ContainsFoldAscii(name, "ksuid");
}

// Whether a name holds a word of a credential, or of what stands in for
// one (a session, a cookie, a salt): the name's to judge, never an id's.
bool PmNamesCredential(std::string_view name) {
  static const PmFoldedWords words{"key",   "token", "secret",  "pass",   "pwd",
                                   "auth",  "cred",  "session", "cookie", "salt",
                                   "nonce", "sig",   "otp",     "pin",    "private"};
  return words.AnyIn(name);
}

// Whether a name says its value is a digest ("contentHash", "shasum",
// "ETag", "checksum", "integrity").
bool PmNamesDigest(std::string_view name) {
  static const PmFoldedWords words{
      "hash", "digest", "checksum", "shasum", "integrity", "etag",
      // A digest named by its algorithm ("sha512": ..., "md5_sum", "(md5):").
      "md5", "sha1", "sha224", "sha256", "sha384", "sha512", "blake2b", "blake3", "crc32c"};
  return words.AnyIn(name);
}

// Whether a name says its value names a thing rather than opens one: an id
// as a word of the name ("id", "_id", "VersionId", "requestID", "uuid"), a
// revision, an entity tag or a generation. Ids are what systems hand back
// about objects (S3's VersionId, Elasticsearch's _id); a name that names a
// credential is the name's to judge (PmNamesCredential).
bool PmNamesId(std::string_view name) {
  const std::size_t n = name.size();
  if (n >= 2 && EndsWithFoldAscii(name, "id")) {
    if (n == 2 || name[n - 2] == 'I') return true;
    const char c = name[n - 3];
    if (c == '_' || c == '-' || c == '.') return true;
    for (std::string_view w : {"uuid", "guid", "ulid", "oid", "kid"}) {
      if (EndsWithFoldAscii(name, w)) return true;
    }
    return false;
  }
  for (std::string_view w : {"revision", "etag", "generation"}) {
    if (EndsWithFoldAscii(name, w)) return true;
  }
  return EqualFoldAscii(name, "rev") || EndsWithFoldAscii(name, "_rev");
}

// A KSUID: 27 base62 digits of a 160-bit number whose first 32 bits are
// seconds since 2014-05-13 of a time between 2017 and 2032.
bool PmIsKsuid(std::string_view run) {
  if (run.size() != 27) return false;
  // 160 bits as five 32-bit words, most significant first.
  std::array<std::uint64_t, 5> n{};
  for (char c : run) {
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (c >= 'A' && c <= 'Z') {
      d = c - 'A' + 10;
    } else if (c >= 'a' && c <= 'z') {
      d = c - 'a' + 36;
    } else {
      return false;
    }
    std::uint64_t carry = static_cast<std::uint64_t>(d);
    for (int i = 4; i >= 0; --i) {
      const std::uint64_t v = n[static_cast<std::size_t>(i)] * 62 + carry;
      n[static_cast<std::size_t>(i)] = v & 0xFFFFFFFFu;
      carry = v >> 32;
    }
    if (carry != 0) return false;
  }
  constexpr std::uint64_t kEpoch = 1400000000;
  const std::uint64_t seconds = n[0] + kEpoch;
  return seconds >= 1483228800 && seconds < 1956528000;
}

bool PmIsNixBase32(char c) {
  return PmDigit(c) || (c >= 'a' && c <= 'z' && c != 'e' && c != 'o' && c != 'u' && c != 't');
}
bool PmIsBase58(char c) {
  return PmAlnum(static_cast<unsigned char>(c)) && c != '0' && c != 'O' && c != 'I' && c != 'l';
}

// An IPFS content id: version 0 in base58 ("Qm" and 44 digits), version 1
// in lower-case base32 ("b" then the version and codec, "ba...").
bool PmIsCid(std::string_view run) {
  if (run.size() == 46 && run.starts_with("Qm")) {
    return std::all_of(run.begin(), run.end(), PmIsBase58);
  }
  return run.size() >= 50 && run.size() <= 120 && run.starts_with("ba") &&
         std::all_of(run.begin(), run.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '2' && c <= '7'); });
}

// Object ids of payment APIs: the type's prefix, an underscore, and the
// id. Secret and restricted keys ("sk_", "rk_") and client secrets (an id
// followed by "_secret_") are no ids.
bool PmIsObjectId(std::string_view run) {
  static constexpr WordList kPrefixes = {
      "acct",    "ba",  "card",  "ch",  "cn",        "cs",     "cus",   "di",   "dp",
      "du",      "evt", "file",  "ii",  "il",        "in",     "inv",   "link", "pi",
      "pk",      "pm",  "pmc",   "po",  "price",     "prod",   "promo", "py",   "re",
      "seti",    "si",  "src",   "sub", "sub_sched", "tr",     "txn",   "txr",  "plink",
      "mandate", "ich", "iauth", "ipi", "req",       "setatt", "tok"};
  const std::size_t us = run.find('_');
  if (us == std::string_view::npos) return false;
  const std::string_view prefix = run.substr(0, us);
  if (std::find(std::begin(kPrefixes), std::end(kPrefixes), prefix) == std::end(kPrefixes)) {
    return false;
  }
  std::string_view body = run.substr(us + 1);
  for (std::string_view mode : {"test_", "live_"}) {
    if (body.starts_with(mode)) body.remove_prefix(mode.size());
  }
  if (body.size() < 8 || body.size() > 255) return false;
  return std::all_of(body.begin(), body.end(),
                     [](char c) { return PmAlnum(static_cast<unsigned char>(c)); });
}

// The last `c` of `s` (npos when none), read from the end many bytes at a
// time: every run of a base64 text is looked through for two of them.
std::size_t PmLastOf(std::string_view s, char c) {
  const void* at = s.empty() ? nullptr : memrchr(s.data(), c, s.size());
  return at == nullptr ? std::string_view::npos
                       : static_cast<std::size_t>(static_cast<const char*>(at) - s.data());
}

// The digest algorithms and the bytes of their digests: a digest written
// after its algorithm's name ("SHA256:...", "sha256=...", "sha384-...") is
// kept when its length is that digest's in hexadecimal or base64.
struct PmDigestAlgorithm {
  InlineWord<15> name;
  std::size_t bytes;
};
constexpr PmDigestAlgorithm kPmDigests[] = {
    {"md5", 16},
    {"sha1", 20},
    {"sha224", 28},
    {"sha256", 32},
    {"sha384", 48},
    {"sha512", 64},
    {"blake2b", 64},
    {"blake3", 32},
    // A BitTorrent info hash ("urn:btih:..."): SHA-1, in hexadecimal or base32.
    {"btih", 20},
    // Go's module checksum, "h1:" (its hash's first version): SHA-256 in base64.
    {"h1", 32},
};

bool PmDigestBody(std::string_view body, std::size_t bytes) {
  const bool hex = std::all_of(body.begin(), body.end(), [](char c) {
    return PmDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
  if (hex) return body.size() == 2 * bytes;
  // Nix writes digests in its own base32 ("sha256:0c0fc0pm...", 52 digits);
  // magnet links in the standard one, in capitals ("btih:XVOHSTB3...").
  if (body.size() == (8 * bytes + 4) / 5 &&
      (std::all_of(body.begin(), body.end(), [](char c) { return PmIsNixBase32(c); }) ||
       std::all_of(body.begin(), body.end(),
                   [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '2' && c <= '7'); }))) {
    return true;
  }
  std::string_view digits = body;
  while (!digits.empty() && digits.back() == '=') digits.remove_suffix(1);
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return PmBase64(c) >= 0; })) {
    return false;
  }
  const std::size_t unpadded = (4 * bytes + 2) / 3;
  return digits.size() == unpadded &&
         (body.size() == unpadded || body.size() == (bytes + 2) / 3 * 4);
}

// The algorithm whose name text[b, e) is, in any case; 0 bytes when none.
std::size_t PmDigestBytes(std::string_view name) {
  for (const PmDigestAlgorithm& a : kPmDigests) {
    if (EqualFoldAscii(name, a.name)) return a.bytes;
  }
  return 0;
}

// A run that is a digest after its algorithm's name, within the run
// ("sha256=...", "sha384-...") or just before it ("SHA256:..."); the
// digest's start within the run, or npos.
std::size_t PmNamedDigestAt(std::string_view text, std::size_t i, std::string_view run) {
  if (run.size() < 22) return std::string_view::npos;
  if (const std::size_t sep = run.substr(0, 8).find_first_of("=-"); sep != std::string_view::npos) {
    const std::size_t bytes = PmDigestBytes(run.substr(0, sep));
    if (bytes != 0 && PmDigestBody(run.substr(sep + 1), bytes)) return sep + 1;
  }
  if (i < 5 || text[i - 1] != ':') return std::string_view::npos;
  std::size_t b = i - 1;
  while (b > 0 && i - 1 - b < 7 && PmAlnum(static_cast<unsigned char>(text[b - 1]))) --b;
  if (b > 0 && (PmAlnum(static_cast<unsigned char>(text[b - 1])) || text[b - 1] == '_')) {
    return std::string_view::npos;
  }
  std::size_t bytes = PmDigestBytes(text.substr(b, i - 1 - b));
  // After a tab or a line break as a JSON string writes it ("\\tsha256:").
  if (bytes == 0 && b > 0 && text[b - 1] == '\\' &&
      (text[b] == 't' || text[b] == 'n' || text[b] == 'r')) {
    bytes = PmDigestBytes(text.substr(b + 1, i - 2 - b));
  }
  return bytes != 0 && PmDigestBody(run, bytes) ? 0 : std::string_view::npos;
}

// Whether a digest of some algorithm of the table is `body`'s length and
// alphabet.
bool PmAnyDigestBody(std::string_view body) {
  for (const PmDigestAlgorithm& a : kPmDigests) {
    if (PmDigestBody(body, a.bytes)) return true;
  }
  return false;
}

// The value text[b, e), a whole value (what follows ends it), given to a
// name that says it is a digest ("contentHash", "shasum", "checksum") and
// names nothing of a credential ("passwordHash" is the name's to judge),
// with the length of a digest of the table in hexadecimal or base64.
bool PmIsNamedDigest(std::string_view text, std::size_t b, std::size_t e) {
  if (e - b < 22 || e - b > 132) return false;
  if (e < text.size() && text[e] != '"' && text[e] != '\'' && text[e] != ' ' && text[e] != ',' &&
      text[e] != '\n' && text[e] != '\r' && text[e] != '}' && text[e] != '\\' && text[e] != ']' &&
      text[e] != '\t') {
    return false;
  }
  const std::string_view name = PmNameBefore(text, b);
  return !name.empty() && PmNamesDigest(name) && !PmNamesCredential(name) &&
         PmAnyDigestBody(text.substr(b, e - b));
}

// Whether a byte ends a whole value: a quote, a blank, a separator of a
// list or a JSON string's escape.
bool PmEndsValue(char c) {
  return c == '"' || c == '\'' || c == ' ' || c == ',' || c == '\n' || c == '\r' || c == '}' ||
         c == '\\' || c == ']' || c == '\t' || c == ';';
}

// Whether the "=" at text[eq] ends the key of a properties file's line, as
// a program writes one about itself ("cluster.id=...", "node.id=3"): a
// dotted name that begins its line (or follows a JSON string's "\\n").
// A name without a dot ("event_id=...") is where a person puts a value.
bool PmPropertiesLine(std::string_view text, std::size_t eq, std::string_view name) {
  if (text[eq] != '=' || name.find('.') == std::string_view::npos || name.front() == '.' ||
      eq < name.size() || text.substr(eq - name.size(), name.size()) != name) {
    return false;
  }
  const std::size_t b = eq - name.size();
  // The name read back from the "=" takes the "n" of an escaped break.
  return b == 0 || text[b - 1] == '\n' || (text[b - 1] == '\\' && text[b] == 'n');
}

// The end of the value that holds the run text[b, e) (and `b` moved to
// its start), given to a name that names an id, a revision or an entity tag
// (PmNamesId) and nothing of a credential; npos when it is none. Ids hold
// dots too (S3's version ids), so the value runs on over them.
std::size_t PmNamedIdEnd(std::string_view text, std::size_t& b, std::size_t e) {
  constexpr std::size_t kLongest = 100;
  // Ids hold dots anywhere (S3's "pWsT6V.knI.T2WaERNOjx7X6SvUJGHp."): the
  // value begins before the dots that end the runs before this one.
  // A value longer than the longest is none, and only grows as it is read:
  // the reading stops there, so a long chain of dotted runs is not read
  // whole from each of its runs.
  const std::size_t run_at = b;
  while (b >= 2 && run_at - b < kLongest && text[b - 1] == '.' &&
         kTokenByte[static_cast<unsigned char>(text[b - 2])]) {
    --b;
    while (b > 0 && kTokenByte[static_cast<unsigned char>(text[b - 1])]) {
      --b;
      if (e - b > kLongest) return std::string_view::npos;
    }
  }
  while (e < text.size() && text[e] == '.') {
    if (e + 1 < text.size() && kTokenByte[static_cast<unsigned char>(text[e + 1])]) {
      ++e;
      while (e < text.size() && kTokenByte[static_cast<unsigned char>(text[e])]) {
        ++e;
        if (e - b > kLongest) return std::string_view::npos;
      }
    } else {
      // A dot that ends the id ("...CF7A.").
      if (e + 1 == text.size() || PmEndsValue(text[e + 1])) ++e;
      break;
    }
  }
  if (e - b > kLongest || (e < text.size() && !PmEndsValue(text[e]))) return std::string_view::npos;
  // What systems generate holds small letters (hexadecimal, base62, base64);
  // identity numbers are named ids too ("steuer_id", "national_id") and are
  // written in digits and capitals, which are the other detectors' to judge.
  // A 64-bit id in decimal (a trace's, a snowflake) runs to 17 digits or
  // more, longer than any identity number; a card may be as long, and is
  // left to its detector under a name of an account's or a card's.
  const std::string_view value = text.substr(b, e - b);
  const bool id64 =
      value.size() >= 17 && value.size() <= 20 && std::all_of(value.begin(), value.end(), PmDigit);
  if (!id64 && (value.size() < 12 || std::none_of(value.begin(), value.end(),
                                                  [](char c) { return c >= 'a' && c <= 'z'; }))) {
    return std::string_view::npos;
  }
  // An id may begin with a dot (S3's), which ends the run before it.
  if (b >= 2 && text[b - 1] == '.' && (text[b - 2] == '"' || text[b - 2] == '\'')) --b;
  // The value stands right after its name's ":" and quote.
  if (b == 0 || (text[b - 1] != '"' && text[b - 1] != '\'' && text[b - 1] != ' ' &&
                 text[b - 1] != ':' && text[b - 1] != '\t' && text[b - 1] != '=')) {
    return std::string_view::npos;
  }
  // A weak entity tag ("ETag: W/\"2c-...\"") is named before its "W/".
  std::size_t named_at = b;
  if (b >= 3 && text[b - 1] == '"') {
    std::size_t w = b - 1;
    if (text[w - 1] == '\\') --w;  // The quote as a JSON string escapes it.
    if (w >= 2 && text[w - 1] == '/' && text[w - 2] == 'W') named_at = w - 2;
  }
  // A member of a document a tool prints (JSON, YAML, a header): "name:
  // value". An assignment ("event_id=...") is where a person puts a
  // value, and is judged by its look alone.
  std::size_t k = named_at;
  while (k > 0) {
    const char c = text[k - 1];
    if (c == '"' || c == '\'' || c == ' ' || c == '\t' || c == '\\') {
      --k;
    } else if (k >= 2 && c == 't' && text[k - 2] == '\\') {
      k -= 2;
    } else {
      break;
    }
  }
  const std::string_view name = PmNameBefore(text, named_at);
  if (k == 0 || (text[k - 1] != ':' && !PmPropertiesLine(text, k - 1, name))) {
    return std::string_view::npos;
  }
  if (id64) {
    static const PmFoldedWords words{
        "card",     "account", "acct",    "pan",      "iban",     "tax",    "national", "ssn",
        "passport", "person",  "citizen", "resident", "identity", "member", "customer", "user"};
    if (words.AnyIn(name)) return std::string_view::npos;
    // An identity number of that length with its check digit and a date of
    // birth in place is left to the detector that knows it.
    if (ChinaResidentIdValid(value)) return std::string_view::npos;
  }
  if (name.empty() || !PmNamesId(name) || PmNamesCredential(name)) return std::string_view::npos;
  return e;
}

// An age recipient: the public half of an age key, "age1" and 58 digits of
// bech32. The private half is written "AGE-SECRET-KEY-1..." in capitals.
bool PmIsAgeRecipient(std::string_view run) {
  constexpr std::string_view kBech32 = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";
  return run.size() == 62 && run.starts_with("age1") &&
         std::all_of(run.begin() + 4, run.end(),
                     [&](char c) { return kBech32.find(c) != std::string_view::npos; });
}

// Whether the line before text[at] says what follows is a key's
// fingerprint ("ECDSA key fingerprint is SHA256:..."): the key word names
// the key fingerprinted, whose digest is public.
bool PmFingerprintOnLine(std::string_view text, std::size_t at) {
  const std::size_t from = at > 64 ? at - 64 : 0;
  std::string_view before = text.substr(from, at - from);
  if (const std::size_t nl = before.rfind('\n'); nl != std::string_view::npos) {
    before.remove_prefix(nl + 1);
  }
  // Or a signature's verdict names the key it was checked with ("Good \"git\"
  // signature with ED25519 key SHA256:...", as ssh-keygen -Y verify prints).
  return (ContainsFoldAscii(before, "fingerprint") || ContainsFoldAscii(before, "signature")) &&
         !ContainsFoldAscii(before, "secret") && !ContainsFoldAscii(before, "token") &&
         !ContainsFoldAscii(before, "pass");
}

// The run of token bytes from text[b] read on over the "\\/" that JSON may
// write for "/" (a digest in base64 holds "/"): where it ends, and the run
// with each "\\/" read as "/" in `run`.
std::size_t PmRunThroughEscapes(std::string_view text, std::size_t b, std::string& run) {
  run.clear();
  std::size_t e = b;
  while (e < text.size()) {
    if (kTokenByte[static_cast<unsigned char>(text[e])]) {
      run.push_back(text[e++]);
    } else if (text[e] == '\\' && e + 1 < text.size() && text[e + 1] == '/') {
      run.push_back('/');
      e += 2;
    } else {
      break;
    }
  }
  return e;
}

// A digest named by its algorithm whose "/" a JSON string wrote as "\\/"
// ("sha512-Zu8i\\/Yp3Q...=="), which splits it into runs: the run that
// begins at text[i] read on over them. Whether one was kept.
bool PmKeepEscapedDigest(std::string_view text, std::size_t i, std::size_t j,
                         std::vector<Match>& out) {
  const auto escaped_slash = [&](std::size_t at) {
    return at + 1 < text.size() && text[at] == '\\' && text[at + 1] == '/';
  };
  // A run after an escaped "/" is read from the digest's start: its first
  // piece may be too short to be a run of its own.
  if (i >= 1 && escaped_slash(i - 1)) {
    // No digest of the table is longer: a long base64 text of many
    // escapes is not read back over for each of its runs.
    constexpr std::size_t kReach = 200;
    std::size_t b = i - 1;
    while (b > 0 && i - b <= kReach) {
      if (kTokenByte[static_cast<unsigned char>(text[b - 1])]) {
        --b;
      } else if (b >= 2 && escaped_slash(b - 2)) {
        b -= 2;
      } else {
        break;
      }
    }
    if (i - b > kReach) return false;
    i = b;
  } else if (!escaped_slash(j)) {
    return false;
  }
  thread_local std::string run;
  const std::size_t e = PmRunThroughEscapes(text, i, run);
  std::size_t d = PmNamedDigestAt(text, i, run);
  if (d == std::string_view::npos) {
    // A digest given to a name that says so ("sha512": "...").
    const std::string_view name = PmNameBefore(text, i);
    if (name.empty() || !PmNamesDigest(name) || PmNamesCredential(name) || !PmAnyDigestBody(run) ||
        (e < text.size() && !PmEndsValue(text[e]))) {
      return false;
    }
    d = 0;
  } else if (PmCredentialWordOnLine(text, i) && !PmFingerprintOnLine(text, i)) {
    return false;
  }
  PmKeep(i + d, e, out);
  return true;
}

// Token runs that name a thing: KSUIDs, CIDs, object ids, Nix store hashes.
void PmFindIdentifierRuns(std::string_view text, std::vector<Match>& out) {
  const std::size_t n = text.size();
  // Every kind below is ten bytes or more.
  ForEachRememberedRun<10>(text, [&](std::size_t i, std::size_t j) {
    const std::string_view run = text.substr(i, j - i);
    // A CID stands as a path's last segment too ("ipfs://bafy...",
    // "/ipfs/Qm...").
    const std::size_t last_slash = PmLastOf(run, '/');
    const std::size_t seg = last_slash == std::string_view::npos ? 0 : last_slash + 1;
    const std::string_view cid = run.substr(seg);
    // A KSUID or an object id given to a name ("event_id=...").
    // The last "=" that is no padding of base64 at the run's end.
    std::size_t padded = run.size();
    while (padded > 0 && run[padded - 1] == '=') --padded;
    const std::size_t eq = PmLastOf(run.substr(0, padded), '=');
    // A diff's "+" that marks an added line is no byte of the id after it.
    const bool added_line =
        run[0] == '+' &&
        (i == 0 || text[i - 1] == '\n' || (i >= 2 && text[i - 1] == 'n' && text[i - 2] == '\\'));
    const std::size_t id_at = eq == std::string_view::npos ? (added_line ? 1 : 0) : eq + 1;
    const std::string_view id = run.substr(id_at);
    std::size_t id_begin = i + id_at;  // Where an id named before it begins.
    if (PmKeepEscapedDigest(text, i, j, out)) {
      // Kept whole, escapes and all.
    } else if (const std::size_t d = PmNamedDigestAt(text, i, run); d != std::string_view::npos) {
      // A digest given to a credential's name is the name's to judge.
      if (!PmCredentialWordOnLine(text, i) || PmFingerprintOnLine(text, i)) PmKeep(i + d, j, out);
    } else if (PmIsAgeRecipient(run)) {
      PmKeep(i, j, out);
    } else if (cid.size() >= 46 && PmIsCid(cid)) {
      PmKeep(i + seg, j, out);
    } else if (id.size() == 27 && PmIsKsuid(id) &&
               // A value that is one KSUID is one under its own name (a
               // JSON member walked by its key path).
               ((i + id_at == 0 && j == n) || PmIdNamedBefore(text, i + id_at)) &&
               !PmCredentialWordBefore(text, i + id_at)) {
      PmKeep(i + id_at, j, out);
    } else if (id.find('_') != std::string_view::npos && PmIsObjectId(id)) {
      PmKeep(i + id_at, j, out);
    } else if (PmIsNamedDigest(text, i, j)) {
      PmKeep(i, j, out);
    } else if (const std::size_t e = PmNamedIdEnd(text, id_begin, j); e != std::string_view::npos) {
      PmKeep(id_begin, e, out);
    } else if (run.size() == 52 && std::all_of(run.begin(), run.end(), PmIsNixBase32)) {
      // A SHA-256 in Nix's base32 alone (nix-prefetch-url, nix hash): its
      // alphabet lacks "e", "o", "t" and "u", which 52 random letters and
      // digits hold all but once in four hundred draws.
      PmKeep(i, j, out);
    } else if (run.size() >= 34 && run[0] == '/' && i >= 11 &&
               text.substr(i - 11, 11) == "nix\\/store\\" && run[33] == '-' &&
               std::all_of(run.begin() + 1, run.begin() + 33, PmIsNixBase32)) {
      // A store path as a JSON string writes it ("\/nix\/store\/<hash>-name").
      PmKeep(i, j, out);
    } else if (run.size() >= 11 + 33) {
      // The hash and its "-" after the eleven bytes of the directory.
      if (const std::size_t store = run.find("/nix/store/"); store != std::string_view::npos) {
        const std::size_t at = store + 11;
        if (run.size() >= at + 33 && run[at + 32] == '-' &&
            std::all_of(run.begin() + static_cast<std::ptrdiff_t>(at),
                        run.begin() + static_cast<std::ptrdiff_t>(at + 32), PmIsNixBase32)) {
          PmKeep(i, j, out);
        }
      }
    }
    return true;
  });
}

// A source map's "mappings": base64 VLQ segments split by "," and ";".
void PmFindMappings(std::string_view text, std::vector<Match>& out) {
  for (std::size_t at = text.find("mappings"); at != std::string_view::npos;
       at = text.find("mappings", at + 1)) {
    std::size_t i = at + 8;
    if (i < text.size() && (text[i] == '"' || text[i] == '\'')) ++i;
    while (i < text.size() && (text[i] == ' ' || text[i] == ':' || text[i] == '=')) ++i;
    if (i >= text.size() || (text[i] != '"' && text[i] != '\'')) continue;
    const char q = text[i];
    std::size_t e = i + 1;
    while (e < text.size() && (PmBase64(text[e]) >= 0 || text[e] == ',' || text[e] == ';')) ++e;
    if (e >= text.size() || text[e] != q || e == i + 1) continue;
    PmKeep(i + 1, e, out);
    at = e;
  }
}

// A network: an IPv4 address with a prefix length whose host bits are all
// zero ("10.20.0.0/16"); a host with a prefix length is an address still.
void PmFindNetworks(std::string_view text, std::vector<Match>& out) {
  for (std::size_t slash = text.find('/'); slash != std::string_view::npos;
       slash = text.find('/', slash + 1)) {
    std::size_t e = slash + 1;
    while (e < text.size() && PmDigit(text[e]) && e - slash <= 3) ++e;
    if (e == slash + 1 ||
        (e < text.size() && (PmAlnum(static_cast<unsigned char>(text[e])) || text[e] == '.'))) {
      continue;
    }
    const int prefix = std::stoi(std::string(text.substr(slash + 1, e - slash - 1)));
    if (prefix > 32) continue;
    // Four octets back from the slash, or from the "\" before it where a
    // JSON string escapes it ("10.20.0.0\/16").
    std::size_t b = slash > 0 && text[slash - 1] == '\\' ? slash - 1 : slash;
    std::uint32_t addr = 0;
    int octets = 0;
    bool ok = true;
    std::array<std::uint32_t, 4> parts{};
    while (octets < 4) {
      std::size_t d = b;
      while (d > 0 && PmDigit(text[d - 1]) && b - d < 3) --d;
      if (d == b) {
        ok = false;
        break;
      }
      parts[static_cast<std::size_t>(3 - octets)] =
          static_cast<std::uint32_t>(std::stoi(std::string(text.substr(d, b - d))));
      ++octets;
      b = d;
      if (octets < 4) {
        if (b == 0 || text[b - 1] != '.') {
          ok = false;
          break;
        }
        --b;
      }
    }
    if (!ok ||
        (b > 0 && (PmAlnum(static_cast<unsigned char>(text[b - 1])) || text[b - 1] == '.'))) {
      continue;
    }
    for (std::uint32_t p : parts) {
      if (p > 255) ok = false;
      addr = (addr << 8) | p;
    }
    if (!ok) continue;
    const std::uint32_t host =
        prefix == 0 ? 0xFFFFFFFFu : (prefix == 32 ? 0 : (0xFFFFFFFFu >> prefix));
    if (prefix == 32 || (addr & host) != 0) continue;
    PmKeep(b, e, out);
  }
}

// The ports a Dockerfile's EXPOSE lists.
void PmFindPortLists(std::string_view text, std::vector<Match>& out) {
  for (std::size_t at = text.find("EXPOSE"); at != std::string_view::npos;
       at = text.find("EXPOSE", at + 1)) {
    if (at > 0 && PmAlnum(static_cast<unsigned char>(text[at - 1]))) continue;
    std::size_t i = at + 6;
    const std::size_t begin = i;
    std::size_t end = i;
    while (i < text.size()) {
      std::size_t k = i;
      while (k < text.size() && (text[k] == ' ' || text[k] == '\t')) ++k;
      if (k == i || k >= text.size() || !PmDigit(text[k])) break;
      std::size_t d = k;
      while (d < text.size() && PmDigit(text[d])) ++d;
      if (d - k > 5 || std::stoi(std::string(text.substr(k, d - k))) > 65535) break;
      for (std::string_view proto : {"/tcp", "/udp"}) {
        if (text.compare(d, proto.size(), proto) == 0) d += proto.size();
      }
      if (d < text.size() && !(text[d] == ' ' || text[d] == '\t' || text[d] == '\n' ||
                               text[d] == '\r' || text[d] == '"' || text[d] == '\\')) {
        break;
      }
      end = i = d;
    }
    if (end > begin) PmKeep(begin, end, out);
  }
}

// text.find(needle, from) from the needle's first and last bytes together: a
// needle whose first letter is common (an "i", a "k") would stop memchr at
// every one of them.
std::size_t PmFind(std::string_view text, std::string_view needle, std::size_t from) {
  return FindNeedle(text, needle, from);
}

bool PmHex(char c) { return PmDigit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }

// Where the pairs go on when a line that ends in ":" at text[at] wraps
// them onto the next, indented as openssl indents a modulus or a signature;
// 0 when they do not.
std::size_t PmWrappedPairAt(std::string_view text, std::size_t at) {
  const std::size_t n = text.size();
  if (at >= n || text[at] != ':') return 0;
  std::size_t k = at + 1;
  // The line break itself, or as a JSON string writes it ("\\n").
  if (k + 1 < n && text[k] == '\\' && text[k + 1] == 'n') {
    k += 2;
  } else {
    if (k < n && text[k] == '\r') ++k;
    if (k >= n || text[k] != '\n') return 0;
    ++k;
  }
  const std::size_t indent = k;
  while (k < n && (text[k] == ' ' || text[k] == '\t')) ++k;
  if (k == indent || k + 1 >= n || !PmHex(text[k]) || !PmHex(text[k + 1])) return 0;
  return k;
}

// Whether the label of the hexadecimal block at text[b] (the text before it
// on its line, or the line before when it stands alone) names a public
// number as openssl prints them: a modulus, a public point, a signature, a
// serial number, a key identifier.
bool PmPublicHexLabel(std::string_view text, std::size_t b) {
  // A line ends at a line break or at the "\\n" a JSON string writes.
  const auto line_start = [&](std::size_t at) {
    while (at > 0 && text[at - 1] != '\n' &&
           !(at >= 2 && text[at - 2] == '\\' && text[at - 1] == 'n')) {
      --at;
    }
    return at;
  };
  std::size_t ls = line_start(b);
  std::string_view label = text.substr(ls, b - ls);
  if (label.find_first_not_of(" \t") == std::string_view::npos) {
    if (ls == 0) return false;
    const std::size_t end =
        text[ls - 1] == '\n' ? (ls >= 2 && text[ls - 2] == '\r' ? ls - 2 : ls - 1) : ls - 2;
    const std::size_t prev = line_start(end);
    label = text.substr(prev, end - prev);
  }
  if (ContainsFoldAscii(label, "priv") || ContainsFoldAscii(label, "secret")) return false;
  static const PmFoldedWords words{"modulus",        "pub",  "signature", "serial",
                                   "key identifier", "keyid"};
  return words.AnyIn(label);
}

// A fingerprint or digest written as pairs of hexadecimal digits joined by
// ":", on one line or wrapped over several: sixteen pairs or more, which no MAC address (six) or
// IPv6 address (eight groups) holds.
void PmFindColonHex(std::string_view text, std::vector<Match>& out) {
  constexpr std::size_t kLeastPairs = 16;
  const std::size_t n = text.size();
  for (std::size_t at = text.find(':'); at != std::string_view::npos && at < n;
       at = text.find(':', at + 1)) {
    if (at < 2 || !PmHex(text[at - 1]) || !PmHex(text[at - 2])) continue;
    const std::size_t b = at - 2;
    if (b > 0 && PmAlnum(static_cast<unsigned char>(text[b - 1]))) continue;
    std::size_t e = b, pairs = 0;
    bool wrapped = false;
    while (
        e + 1 < n && PmHex(text[e]) && PmHex(text[e + 1]) &&
        (e + 2 == n || text[e + 2] == ':' || !PmAlnum(static_cast<unsigned char>(text[e + 2])))) {
      ++pairs;
      e += 2;
      if (e < n && text[e] == ':' && e + 2 < n && PmHex(text[e + 1])) {
        ++e;
      } else if (const std::size_t next = PmWrappedPairAt(text, e); next != 0) {
        e = next;
        wrapped = true;
      } else {
        break;
      }
    }
    // openssl wraps the private numbers of a key ("priv:", "prime1:") as it
    // wraps a modulus: wrapped pairs are kept only under a public label.
    if (pairs >= kLeastPairs && (!wrapped || PmPublicHexLabel(text, b))) PmKeep(b, e, out);
    at = std::max(at, e);
  }
}

// A key's fingerprint after the word ("Key fingerprint = 1A2B 3C4D ...",
// "fingerprint: 1A2B3C4D..."): ten groups of four hexadecimal digits, or
// forty digits whole, as gpg prints them.
void PmFindFingerprintGroups(std::string_view text, std::vector<Match>& out) {
  for (std::size_t at = PmFind(text, "ingerprint", 0); at != std::string_view::npos;
       at = PmFind(text, "ingerprint", at + 1)) {
    std::size_t i = at + 10;
    while (i < text.size() && (text[i] == ' ' || text[i] == '=' || text[i] == ':')) ++i;
    const std::size_t b = i;
    std::size_t hex = 0, end = i;
    while (i < text.size() && hex < 64) {
      std::size_t k = i;
      while (k < text.size() && PmHex(text[k])) ++k;
      if (k == i) break;
      hex += k - i;
      end = k;
      i = k;
      while (i < text.size() && text[i] == ' ' && i - end < 2) ++i;
    }
    if (hex == 40 && (end == text.size() || !PmAlnum(static_cast<unsigned char>(text[end])))) {
      PmKeep(b, end, out);
    }
  }
}

// The member names of the flat JSON object text[b, e): each quoted word
// followed (past a backslash, as JSON inside a string writes it) by ":".
bool PmJsonHasMember(std::string_view obj, std::string_view name) {
  for (std::size_t at = obj.find(name); at != std::string_view::npos; at = obj.find(name, at + 1)) {
    if (at == 0 || obj[at - 1] != '"') continue;
    std::size_t k = at + name.size();
    if (k >= obj.size() || (obj[k] != '"' && obj[k] != '\\')) continue;
    while (k < obj.size() && (obj[k] == '"' || obj[k] == '\\' || obj[k] == ' ')) ++k;
    if (k < obj.size() && obj[k] == ':') return true;
  }
  return false;
}

// A JSON web key that holds no private part (RFC 7517/7518: "d", "p", "q",
// "dp", "dq", "qi", "k"): the public key a JWKS endpoint publishes.
void PmFindPublicJwks(std::string_view text, std::vector<Match>& out) {
  constexpr std::size_t kMaxKey = 16 << 10;
  for (std::size_t at = PmFind(text, "kty", 0); at != std::string_view::npos;
       at = PmFind(text, "kty", at + 1)) {
    // The key's braces, looked for no further than a key reaches: random
    // text holds "kty" by chance, and a search to the text's ends from each
    // would cost the square of its length.
    if (at == 0 || (text[at - 1] != '"' && text[at - 1] != '\'')) continue;
    const std::size_t lo = at > kMaxKey ? at - kMaxKey : 0;
    const std::size_t back = text.substr(lo, at - lo).rfind('{');
    if (back == std::string_view::npos) continue;
    const std::size_t open = lo + back;
    const std::size_t ahead = text.substr(at, kMaxKey).find('}');
    if (ahead == std::string_view::npos) continue;
    const std::size_t close = at + ahead;
    if (close - open > kMaxKey) continue;
    const std::string_view obj = text.substr(open, close + 1 - open);
    if (!PmJsonHasMember(obj, "kty")) continue;
    bool priv = false;
    for (std::string_view m : {"d", "p", "q", "dp", "dq", "qi", "k"}) {
      if (PmJsonHasMember(obj, m)) {
        priv = true;
        break;
      }
    }
    if (!priv) PmKeep(open, close + 1, out);
    at = close;
  }
}

// The value of a response header that names a request or trace id
// ("x-amz-id-2", "X-Request-Id", "x-amz-cf-id", "traceparent"'s kin): ids
// of a request, not credentials. A header that names a credential or a
// session is no id's.
void PmFindIdHeadersOf(std::string_view text, std::vector<Match>& out) {
  for (std::size_t at = text.find('-'); at != std::string_view::npos && at + 3 <= text.size();
       at = text.find('-', at + 1)) {
    if ((text[at + 1] | 0x20) != 'i' || (text[at + 2] | 0x20) != 'd') continue;
    std::size_t k = at + 3;
    if (k + 1 < text.size() && text[k] == '-' && PmDigit(text[k + 1])) k += 2;
    if (k >= text.size() || text[k] != ':') continue;
    std::size_t b = at;
    while (b > 0 && at - b < 48 &&
           (PmAlnum(static_cast<unsigned char>(text[b - 1])) || text[b - 1] == '-')) {
      --b;
    }
    if (b > 0 && text[b - 1] != '\n' && text[b - 1] != ' ' && text[b - 1] != '<' &&
        text[b - 1] != '>') {
      continue;
    }
    const std::string_view name = text.substr(b, k - b);
    // A header of HTTP: an extension header ("x-amz-id-2") or one that
    // names a request or a trace; identity numbers are named with "-ID"
    // too ("Steuer-ID").
    bool header = name.size() > 2 && (name[0] | 0x20) == 'x' && name[1] == '-';
    for (std::string_view w : {"request-id", "trace-id", "correlation-id", "span-id"}) {
      if (EndsWithFoldAscii(name, w)) header = true;
    }
    if (!header) continue;
    static const PmFoldedWords credential{"key",  "token", "secret", "session",
                                          "auth", "pass",  "cred"};
    if (credential.AnyIn(name)) continue;
    std::size_t vb = k + 1;
    while (vb < text.size() && text[vb] == ' ') ++vb;
    std::size_t ve = vb;
    while (ve < text.size() && ve - vb < 256 &&
           (PmBase64(text[ve]) >= 0 || text[ve] == '=' || text[ve] == '.')) {
      ++ve;
    }
    if (ve > vb && (ve == text.size() || text[ve] == '\r' || text[ve] == '\n' || text[ve] == ' ' ||
                    text[ve] == '"' || text[ve] == '\\')) {
      PmKeep(vb, ve, out);
    }
  }
}

void PmFindIdHeaders(std::string_view text, std::vector<Match>& out) {
  PmFindIdHeadersOf(text, out);
}

// A dotted number given to a name that says it is a version
// ("Version=8.0.0.0", "AssemblyVersion(\"1.2.3.4\")", "version: 10.0.19041.1"):
// four numbers read as an address too.
void PmFindNamedVersions(std::string_view text, std::vector<Match>& out) {
  for (std::size_t at = PmFind(text, "ersion", 0); at != std::string_view::npos;
       at = PmFind(text, "ersion", at + 1)) {
    // "Version", "AssemblyVersion", "version": not "conversion".
    if (at == 0 ||
        (text[at - 1] != 'V' &&
         (text[at - 1] != 'v' || (at >= 2 && PmAlnum(static_cast<unsigned char>(text[at - 2])))))) {
      continue;
    }
    std::size_t i = at + 6;
    const std::size_t name_end = i;
    while (i < text.size() && i - name_end < 4 &&
           (text[i] == '=' || text[i] == ':' || text[i] == ' ' || text[i] == '"' ||
            text[i] == '\'' || text[i] == '(' || text[i] == '\\')) {
      ++i;
    }
    if (i == name_end) continue;
    const std::size_t b = i;
    int parts = 0;
    while (i < text.size() && PmDigit(text[i])) {
      const std::size_t d = i;
      while (i < text.size() && PmDigit(text[i]) && i - d < 6) ++i;
      ++parts;
      if (i + 1 < text.size() && text[i] == '.' && PmDigit(text[i + 1])) {
        ++i;
      } else {
        break;
      }
    }
    if (parts < 2 || (i < text.size() && PmAlnum(static_cast<unsigned char>(text[i])))) continue;
    PmKeep(b, i, out);
  }
}

// The key gpg names when it checks a signature ("gpg:   using RSA key
// 4AEE18F83AFDEB23"): the key's id or fingerprint in hexadecimal, which
// gpg prints for the public key that made the signature.
void PmFindGpgKeyIds(std::string_view text, std::vector<Match>& out) {
  for (std::size_t at = PmFind(text, " key ", 0); at != std::string_view::npos;
       at = PmFind(text, " key ", at + 1)) {
    // The line's start: after a line break, or after "\\n" as a JSON
    // string writes one.
    const std::size_t from = at > 256 ? at - 256 : 0;
    const std::string_view head = text.substr(from, at - from);
    std::size_t ls = from;
    if (const std::size_t nl = head.rfind('\n'); nl != std::string_view::npos) ls = from + nl + 1;
    if (const std::size_t esc = head.rfind("\\n"); esc != std::string_view::npos) {
      ls = std::max(ls, from + esc + 2);
    }
    const std::string_view before = text.substr(ls, at - ls);
    if (!before.starts_with("gpg:")) continue;
    // "gpg: key 4AEE18F83AFDEB23: public key ... imported" names the key
    // by its id with nothing between.
    const bool import = before.find_first_not_of(' ', 4) == std::string_view::npos;
    if (!import && before.find(" using ") == std::string_view::npos) continue;
    const std::size_t b = at + 5;
    std::size_t e = b;
    while (e < text.size() && PmHex(text[e])) ++e;
    if ((e - b != 16 && e - b != 40) ||
        (e < text.size() &&
         (import ? text[e] != ':' : PmAlnum(static_cast<unsigned char>(text[e]))))) {
      continue;
    }
    PmKeep(b, e, out);
  }
}

// A host name in known_hosts hashed by ssh-keygen -H ("|1|salt|hash" then
// the key's type): the salt and the HMAC-SHA1 of the name, 20 bytes each,
// in base64 whose "/" a JSON string may write as "\\/".
void PmFindHashedHosts(std::string_view text, std::vector<Match>& out) {
  constexpr std::size_t kDigits = 28;  // Base64 of 20 bytes, padded.
  // The base64 of 20 bytes from text[b] up to `stop`; where it ends, or npos.
  const auto b64_20 = [&](std::size_t b, char stop) {
    std::size_t e = b, digits = 0;
    while (e < text.size() && text[e] != stop && digits < kDigits) {
      if (text[e] == '\\' && e + 1 < text.size() && text[e + 1] == '/') ++e;
      if (PmBase64(text[e]) < 0 && !(text[e] == '=' && digits == kDigits - 1)) {
        return std::string_view::npos;
      }
      ++e;
      ++digits;
    }
    if (digits != kDigits || e >= text.size() || text[e] != stop || text[e - 1] != '=') {
      return std::string_view::npos;
    }
    return e;
  };
  for (std::size_t at = PmFind(text, "|1|", 0); at != std::string_view::npos;
       at = PmFind(text, "|1|", at + 1)) {
    // At a line's start, or after "\\n" as a JSON string writes a line
    // break; a patch's line may mark it added or removed first.
    std::size_t line = at;
    if (line > 0 && (text[line - 1] == '+' || text[line - 1] == '-')) --line;
    if (line > 0 && text[line - 1] != '\n' && text[line - 1] != ' ' && text[line - 1] != '"' &&
        !(line >= 2 && text[line - 2] == '\\' && text[line - 1] == 'n')) {
      continue;
    }
    const std::size_t salt_end = b64_20(at + 3, '|');
    if (salt_end == std::string_view::npos) continue;
    const std::size_t end = b64_20(salt_end + 1, ' ');
    if (end == std::string_view::npos) continue;
    PmKeep(at, end, out);
  }
}

// The bytes of a hex dump as xxd prints them ("00000050: 0ca5 0460 0282
// 4341 bb6f ..."): an offset and a colon at a line's start, then groups of
// hexadecimal digits apart by one blank. Groups of digits alone read as a
// phone number's; the text column after them is left to the detectors.
void PmFindHexDumps(std::string_view text, std::vector<Match>& out) {
  constexpr std::size_t kLeastGroups = 4;
  const std::size_t n = text.size();
  for (std::size_t colon = text.find(": "); colon != std::string_view::npos;
       colon = text.find(": ", colon + 1)) {
    std::size_t b = colon;
    while (b > 0 && colon - b < 8 && PmHex(text[b - 1])) --b;
    if (colon - b < 6) continue;
    // At a line's start, or after "\\n" as a JSON string writes a break.
    if (b > 0 && text[b - 1] != '\n' && !(b >= 2 && text[b - 2] == '\\' && text[b - 1] == 'n')) {
      continue;
    }
    std::size_t e = colon + 1, groups = 0, width = 0;
    while (e + 1 < n && text[e] == ' ' && PmHex(text[e + 1])) {
      std::size_t g = e + 1;
      while (g < n && PmHex(text[g])) ++g;
      const std::size_t w = g - e - 1;
      if ((w != 2 && w != 4) || (width != 0 && w != width) ||
          (g < n && PmAlnum(static_cast<unsigned char>(text[g])))) {
        break;
      }
      width = w;
      ++groups;
      e = g;
    }
    if (groups >= kLeastGroups) PmKeep(colon + 2, e, out);
    colon = std::max(colon, e);
  }
}

// The bytes of a canonical hex dump as hexdump -C and od print them
// ("00000000  7f 45 4c 46 02 01 01 00  00 00 ...  |.ELF......|"): an
// offset of eight hexadecimal digits at a line's start, two blanks, then
// bytes of two digits apart by one blank (two in the middle). Pairs of
// digits alone read as a phone number's; the text column is left to the
// detectors.
void PmFindCanonicalHexDumps(std::string_view text, std::vector<Match>& out) {
  constexpr std::size_t kLeastBytes = 4, kHalfLine = 8;
  const std::size_t n = text.size();
  for (std::size_t at = PmFind(text, "  ", 0); at != std::string_view::npos;
       at = PmFind(text, "  ", at + 1)) {
    if (at < 8) continue;
    const std::size_t b = at - 8;
    if (!std::all_of(text.begin() + static_cast<std::ptrdiff_t>(b),
                     text.begin() + static_cast<std::ptrdiff_t>(at), PmHex)) {
      continue;
    }
    // At a line's start, after "\\n" as a JSON string writes a break, or
    // at the start of a JSON string.
    if (b > 0 && text[b - 1] != '\n' && text[b - 1] != '"' &&
        !(b >= 2 && text[b - 2] == '\\' && text[b - 1] == 'n')) {
      continue;
    }
    std::size_t e = at + 1, bytes = 0, last = at + 2;
    while (e + 2 < n && text[e] == ' ') {
      // One blank between bytes, two after the eighth.
      const std::size_t g = text[e + 1] == ' ' && bytes == 8 ? e + 2 : e + 1;
      if (g + 2 > n || !PmHex(text[g]) || !PmHex(text[g + 1]) ||
          (g + 2 < n && PmAlnum(static_cast<unsigned char>(text[g + 2])))) {
        break;
      }
      ++bytes;
      e = g + 2;
      last = e;
    }
    // A phone number is pairs of decimal digits too ("06 12 34 56 78"):
    // fewer than a full half line must show a hexadecimal letter.
    const bool lettered = std::any_of(text.begin() + static_cast<std::ptrdiff_t>(at),
                                      text.begin() + static_cast<std::ptrdiff_t>(last), [](char c) {
                                        return (c | 0x20) >= 'a' && (c | 0x20) <= 'f';
                                      });
    if (bytes >= kHalfLine || (bytes >= kLeastBytes && lettered)) PmKeep(at + 2, last, out);
    at = std::max(at, e);
  }
}

// A nonce source of a Content-Security-Policy ("script-src 'self'
// 'nonce-<base64>'"): the page hands the same value to every script it
// allows, so it is public by design. Only after a fetch directive on the
// line; a nonce anywhere else is no page's.
void PmFindCspNonces(std::string_view text, std::vector<Match>& out) {
  constexpr std::string_view kSource = "'nonce-";
  constexpr std::size_t kReach = 2048;
  for (std::size_t at = PmFind(text, kSource, 0); at != std::string_view::npos;
       at = PmFind(text, kSource, at + 1)) {
    const std::size_t from = at > kReach ? at - kReach : 0;
    std::string_view before = text.substr(from, at - from);
    if (const std::size_t nl = before.rfind('\n'); nl != std::string_view::npos) {
      before.remove_prefix(nl + 1);
    }
    if (!ContainsFoldAscii(before, "-src ")) continue;
    const std::size_t b = at + kSource.size();
    std::size_t e = b;
    while (e < text.size() && (PmBase64(text[e]) >= 0 || text[e] == '=')) ++e;
    if (e - b >= 16 && e < text.size() && text[e] == '\'') PmKeep(b, e, out);
  }
}

// Hosts whose pages are a signed-in console's views of what an account
// holds: the segments of their paths name teams, projects, deployments,
// builds and runs, and the session that opens them travels in a cookie,
// never in the path. Webhook and API hosts, whose paths may carry a key
// ("api.vercel.com/v1/integrations/deploy/...", "hooks.slack.com/..."), are
// not consoles; a subdomain of a console is none unless listed.
constexpr WordList kConsoleHosts = {
    "vercel.com",
    "app.netlify.com",
    "console.cloud.google.com",
    "portal.azure.com",
    "console.aws.amazon.com",
    "dash.cloudflare.com",
    "app.circleci.com",
    "dashboard.render.com",
    "railway.app",
    "railway.com",
    "fly.io",
    "supabase.com",
    "app.datadoghq.com",
    "app.datadoghq.eu",
    "console.firebase.google.com",
    "app.terraform.io",
    "www.chromatic.com",
    "cloud.digitalocean.com",
    "dashboard.heroku.com",
    "app.planetscale.com",
    "console.neon.tech",
    "dev.azure.com",
    "app.launchdarkly.com",
    "us.posthog.com",
    "eu.posthog.com",
    "dashboard.stripe.com",
    "console.anthropic.com",
    "platform.openai.com",
    "app.snyk.io",
    "sentry.io",
};
// The AWS console serves each region from a subdomain of its own.
constexpr WordList kConsoleHostSuffixes = {".console.aws.amazon.com"};

bool PmIsConsoleHost(std::string_view host) {
  for (std::string_view h : kConsoleHosts) {
    if (EqualFoldAscii(host, h)) return true;
  }
  for (std::string_view h : kConsoleHostSuffixes) {
    if (host.size() > h.size() && EndsWithFoldAscii(host, h)) return true;
  }
  return false;
}

// PmFindConsolePaths for links whose slashes are written `slash`.
void PmFindConsolePathsApart(std::string_view text, std::string_view slash,
                             std::vector<Match>& out) {
  const std::size_t n = text.size();
  const std::size_t w = slash.size();
  const std::string scheme = ":" + std::string(slash) + std::string(slash);
  const auto slash_at = [&](std::size_t i) { return text.compare(i, w, slash) == 0; };
  const auto host_byte = [](char c) {
    return PmAlnum(static_cast<unsigned char>(c)) || c == '.' || c == '-';
  };
  for (std::size_t at = PmFind(text, scheme, 0); at != std::string_view::npos;
       at = PmFind(text, scheme, at + scheme.size())) {
    const std::size_t host = at + scheme.size();
    std::size_t h = host;
    while (h < n && host_byte(text[h])) ++h;
    // A port or user information after the host is no console's link.
    if (h >= n || !slash_at(h) || !PmIsConsoleHost(text.substr(host, h - host))) continue;
    std::size_t seg = h + w;
    while (seg <= n) {
      std::size_t e = seg;
      bool digit = false, upper = false, lower = false;
      while (e < n &&
             (PmAlnum(static_cast<unsigned char>(text[e])) || text[e] == '-' || text[e] == '_')) {
        digit = digit || PmDigit(text[e]);
        upper = upper || (text[e] >= 'A' && text[e] <= 'Z');
        lower = lower || (text[e] >= 'a' && text[e] <= 'z');
        ++e;
      }
      const bool ends = e == n || !slash_at(e) || e + w == n;
      const bool whole = e == n || slash_at(e) || PmEndsValue(text[e]) || text[e] == '?' ||
                         text[e] == '#' || text[e] == ')' || text[e] == '>' || text[e] == '`';
      // An id holds a digit or mixes cases ("cy7bRZdBWwuU..."); a word
      // of the path needs no keeping.
      if (whole && (digit || (upper && lower)) && e - seg >= 8) PmKeep(seg, e, out);
      if (ends) break;
      seg = e + w;
    }
    at = std::max(at, seg);
  }
}

// The ids in the path of a console's URL ("https://vercel.com/<team>/
// <project>/<deployment id>"): each segment of letters, digits, "-" and "_"
// that holds a digit or both cases. A segment of other bytes (an address, an encoded
// value) is left to the detectors, as are the query and the fragment, where
// a link may carry a token. A JSON string may write each "/" as "\/"
// ("https:\/\/vercel.com\/..."): the link's slashes are then all so.
void PmFindConsolePaths(std::string_view text, std::vector<Match>& out) {
  for (std::string_view slash : {std::string_view("/"), std::string_view("\\/")}) {
    PmFindConsolePathsApart(text, slash, out);
  }
}

// Domains that name what they serve by a generated id in the label before
// them: Google's OAuth client ids ("<number>-<32>.apps.googleusercontent.
// com"), CDN distributions, hosted projects and deployments. A host name is
// public: it is what a browser or a resolver is handed. Where a secret rule
// takes a host (a project's URL read with its key), the rule still wins.
constexpr WordList kIdHostSuffixes = {
    ".apps.googleusercontent.com",
    ".cloudfront.net",

    ".firebaseio.com",
    ".vercel.app",
    ".netlify.app",
    ".a.run.app",
    ".azurewebsites.net",
    ".herokuapp.com",
    ".fly.dev",
    ".pages.dev",
    ".workers.dev",
    ".on.aws",
    ".execute-api.us-east-1.amazonaws.com",
};

void PmFindIdHosts(std::string_view text, std::vector<Match>& out) {
  const auto host_byte = [](char c) {
    return PmAlnum(static_cast<unsigned char>(c)) || c == '.' || c == '-';
  };
  // An id long enough to look random is a run of token bytes that a dot
  // ends: only those runs' hosts are read, not every dot of the text.
  const std::size_t n = text.size();
  std::size_t done = 0;  // The end of the last host read.
  ForEachRememberedRun<10>(text, [&](std::size_t /*start*/, std::size_t j) {
    if (j >= n || text[j] != '.' || j < done) return true;
    std::size_t b = j;
    while (b > 0 && j - b < 253 && host_byte(text[b - 1])) --b;
    std::size_t e = j;
    while (e < n && e - b < 253 && host_byte(text[e])) ++e;
    // A sentence's full stop ends no host.
    while (e > j && text[e - 1] == '.') --e;
    done = e;
    const std::string_view host = text.substr(b, e - b);
    for (std::string_view suffix : kIdHostSuffixes) {
      if (host.size() > suffix.size() && EndsWithFoldAscii(host, suffix)) {
        PmKeep(b, e, out);
        break;
      }
    }
    return true;
  });
}

// Public keys where their tools print them beside their labels: WireGuard's
// ("public key: " and "peer: " of wg show, "PublicKey = " of its
// configuration), 32 bytes in base64. The private and preshared keys have
// labels of their own and are not kept.
constexpr WordList kPublicKeyLabels = {"public key: ", "PublicKey = ", "PublicKey="};
constexpr std::string_view kPeerLabel = "peer: ";

void PmFindLabelledPublicKeys(std::string_view text, std::vector<Match>& out) {
  constexpr std::size_t kDigits = 44;  // Base64 of 32 bytes, padded.
  const auto keep_after = [&](std::size_t at, std::string_view label) {
    // The label begins its line, after blanks (wg show indents its own).
    std::size_t k = at;
    while (k > 0 && (text[k - 1] == ' ' || text[k - 1] == '\t')) --k;
    if (k > 0 && text[k - 1] != '\n' && !(k >= 2 && text[k - 2] == '\\' && text[k - 1] == 'n')) {
      return;
    }
    const std::size_t b = at + label.size();
    std::size_t e = b;
    while (e < text.size() && e - b < kDigits && (PmBase64(text[e]) >= 0 || text[e] == '=')) ++e;
    if (e - b != kDigits || text[e - 1] != '=' ||
        (e < text.size() && (PmBase64(text[e]) >= 0 || text[e] == '='))) {
      return;
    }
    PmKeep(b, e, out);
  };
  // The labels of a public key share "ublic", so one search finds them all.
  for (std::size_t at = PmFind(text, "ublic", 1); at != std::string_view::npos;
       at = PmFind(text, "ublic", at + 1)) {
    for (std::string_view label : kPublicKeyLabels) {
      if (text.compare(at - 1, label.size(), label) == 0) keep_after(at - 1, label);
    }
  }
  for (std::size_t at = PmFind(text, kPeerLabel, 0); at != std::string_view::npos;
       at = PmFind(text, kPeerLabel, at + 1)) {
    keep_after(at, kPeerLabel);
  }
}

// A minisign or signify public key file: its comment line says "public
// key" (minisign adds the key's id in hexadecimal), and the line after it
// is the key in base64. A secret key's file says "secret key".
void PmFindSignifyPublicKeys(std::string_view text, std::vector<Match>& out) {
  constexpr std::string_view kComment = "untrusted comment: ";
  for (std::size_t at = PmFind(text, kComment, 0); at != std::string_view::npos;
       at = PmFind(text, kComment, at + 1)) {
    std::size_t eol = at;
    while (eol < text.size() && text[eol] != '\n' && text[eol] != '\\') ++eol;
    const std::string_view comment = text.substr(at, eol - at);
    const std::size_t said = comment.find("public key");
    if (said == std::string_view::npos || ContainsFoldAscii(comment, "secret")) continue;
    // The key's id after the words, in minisign's comment.
    std::size_t id = at + said + 10;
    while (id < eol && text[id] == ' ') ++id;
    if (eol > id && eol - id == 16 &&
        std::all_of(text.begin() + static_cast<std::ptrdiff_t>(id),
                    text.begin() + static_cast<std::ptrdiff_t>(eol), PmHex)) {
      PmKeep(id, eol, out);
    }
    // The next line, after a break or a JSON string's "\\n".
    std::size_t b = eol;
    if (b < text.size() && text[b] == '\n') {
      ++b;
    } else if (b + 1 < text.size() && text[b] == '\\' && text[b + 1] == 'n') {
      b += 2;
    } else {
      continue;
    }
    std::size_t e = b;
    while (e < text.size() && (PmBase64(text[e]) >= 0 || text[e] == '=')) ++e;
    if (e - b >= 40 && e - b <= 64) PmKeep(b, e, out);
  }
}

// Columns of a table as psql prints it whose header names a system's id:
// a statement's query id, a backend's pid, a catalogue's oid. Their values
// are numbers a database hands out, which may read as a card's by chance.
constexpr WordList kIdColumns = {
    "id",
    "queryid",
    "query_id",
    "oid",
    "pid",
    "leader_pid",
    "xid",
    "relid",
    "datid",
    "dbid",
    "userid",
    "usesysid",
    "indexrelid",
    "sysid",
    "trace_id",
    "span_id",
    "job_id",
    "run_id",
    "build_id",
    "event_id",
    "request_id",
    "node_id",
    "shard_id",
    "task_id",
    "object_id",
    "message_id",
    // Transaction ids as the functions that return them name their column.
    "txid",
    "txid_current",
    "txid_current_if_assigned",
    "pg_current_xact_id",
    "backend_xid",
    "backend_xmin",
};

// The lines of text[from, to), a break being "\n" or a JSON string's
// "\\n": calls `line(b, e)` for each.
template <typename Line>
void PmForEachLine(std::string_view text, std::size_t from, std::size_t to, Line line) {
  std::size_t b = from;
  for (std::size_t i = from; i <= to; ++i) {
    if (i == to || text[i] == '\n') {
      if (!line(b, i)) return;
      b = i + 1;
    } else if (text[i] == '\\' && i + 1 < to && text[i + 1] == 'n') {
      if (!line(b, i)) return;
      b = i + 2;
      ++i;
    }
  }
}

// The cells of a line split at "|", trimmed of blanks.
void PmCells(std::string_view text, std::size_t b, std::size_t e,
             std::vector<std::pair<std::size_t, std::size_t>>& cells) {
  cells.clear();
  std::size_t at = b;
  while (at <= e) {
    std::size_t bar = at;
    while (bar < e && text[bar] != '|') ++bar;
    std::size_t cb = at, ce = bar;
    while (cb < ce && text[cb] == ' ') ++cb;
    while (ce > cb && text[ce - 1] == ' ') --ce;
    cells.emplace_back(cb, ce);
    at = bar + 1;
  }
}

void PmFindIdColumns(std::string_view text, std::vector<Match>& out) {
  // psql's rule under the header: dashes crossed by "+" where "|" parts
  // the cells above and below.
  for (std::size_t at = PmFind(text, "-+-", 0); at != std::string_view::npos;
       at = PmFind(text, "-+-", at + 1)) {
    // The rule's line: dashes and "+" alone.
    std::size_t rb = at, re = at;
    while (rb > 0 && (text[rb - 1] == '-' || text[rb - 1] == '+')) --rb;
    while (re < text.size() && (text[re] == '-' || text[re] == '+')) ++re;
    at = re;
    const bool json_break = rb >= 2 && text[rb - 2] == '\\' && text[rb - 1] == 'n';
    // A rule that opens the text (a box's top border) has no header above.
    if (rb == 0 || (text[rb - 1] != '\n' && !json_break)) continue;
    // The header: the line above the rule.
    const std::size_t he = json_break ? rb - 2 : rb - 1;
    std::size_t hb = he;
    while (hb > 0 && text[hb - 1] != '\n' &&
           !(hb >= 2 && text[hb - 2] == '\\' && text[hb - 1] == 'n')) {
      --hb;
    }
    // A table at the start of a JSON string begins after its quote.
    for (std::size_t q = hb; q < he && text[q] != '|'; ++q) {
      if (text[q] == '"') hb = q + 1;
    }
    thread_local std::vector<std::pair<std::size_t, std::size_t>> cells;
    PmCells(text, hb, he, cells);
    std::vector<std::size_t> ids;
    for (std::size_t c = 0; c < cells.size(); ++c) {
      const std::string_view head = text.substr(cells[c].first, cells[c].second - cells[c].first);
      for (std::string_view name : kIdColumns) {
        if (EqualFoldAscii(head, name)) ids.push_back(c);
      }
    }
    if (ids.empty() || cells.size() < 2) continue;
    const std::size_t columns = cells.size();
    // The rows below, up to a line that is none of the table's.
    std::size_t from = re;
    if (from < text.size() && text[from] == '\n') {
      ++from;
    } else if (from + 1 < text.size() && text[from] == '\\' && text[from + 1] == 'n') {
      from += 2;
    } else {
      continue;
    }
    PmForEachLine(text, from, text.size(), [&](std::size_t b, std::size_t e) {
      // A table at the end of a JSON string ends at its quote.
      for (std::size_t q = b; q < e; ++q) {
        if (text[q] == '"') e = q;
      }
      PmCells(text, b, e, cells);
      if (cells.size() != columns) return false;
      for (std::size_t c : ids) {
        std::size_t vb = cells[c].first;
        const std::size_t ve = cells[c].second;
        if (vb < ve && text[vb] == '-') ++vb;
        if (ve > vb && ve - vb <= 20 &&
            std::all_of(text.begin() + static_cast<std::ptrdiff_t>(vb),
                        text.begin() + static_cast<std::ptrdiff_t>(ve), PmDigit)) {
          PmKeep(cells[c].first, ve, out);
        }
      }
      return true;
    });
  }
}

class PmPublicMaterialGuard final : public Detector, public ValueScopedDetector {
 public:
  std::vector<Match> Find(std::string_view text) const override {
    std::vector<Match> out;
    PmFindPublicBlocks(text, out);
    PmFindSshPublicKeys(text, out);
    PmFindIdentifierRuns(text, out);
    PmFindMappings(text, out);
    PmFindNetworks(text, out);
    PmFindPortLists(text, out);
    PmFindColonHex(text, out);
    PmFindFingerprintGroups(text, out);
    PmFindPublicJwks(text, out);
    PmFindIdHeaders(text, out);
    PmFindNamedVersions(text, out);
    PmFindGpgKeyIds(text, out);
    PmFindHashedHosts(text, out);
    PmFindCspNonces(text, out);
    PmFindHexDumps(text, out);
    PmFindCanonicalHexDumps(text, out);
    PmFindConsolePaths(text, out);
    PmFindIdHosts(text, out);
    PmFindLabelledPublicKeys(text, out);
    PmFindSignifyPublicKeys(text, out);
    PmFindIdColumns(text, out);
    std::sort(out.begin(), out.end(),
              [](const Match& a, const Match& b) { return a.start < b.start; });
    return out;
  }
  std::string_view Name() const override { return "publicMaterial"; }
  std::int64_t Priority() const override { return kPublicMaterialPriority; }
  bool Repeatable() const override { return true; }
  const ValueScopedDetector* value_scoped() const override { return this; }
  bool KeepsOnly() const override { return true; }
};

}  // namespace

std::shared_ptr<const Detector> NewPublicMaterialDetector() {
  return std::make_shared<PmPublicMaterialGuard>();
}

}  // namespace tolvin::redact
