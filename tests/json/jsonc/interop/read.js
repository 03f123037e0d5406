// Reads each file named after the package folder with jsonc-parser, comments
// and trailing commas allowed, and prints one JSON line per file: the parse
// errors ("<code>@<offset>") and the value.
'use strict';
const fs = require('fs');
const path = require('path');
const jsonc = require(path.join(process.argv[2], 'node_modules', 'jsonc-parser'));
for (const file of process.argv.slice(3)) {
  const errors = [];
  const value = jsonc.parse(fs.readFileSync(file, 'utf8'), errors,
                            {allowTrailingComma: true, disallowComments: false});
  console.log(JSON.stringify({
    errors: errors.map((e) => jsonc.printParseErrorCode(e.error) + '@' + e.offset),
    value: value === undefined ? null : value,
  }));
}
