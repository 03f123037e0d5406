// Decodes an OTLP logs request body with the independent decoder of
// @opentelemetry/otlp-transformer and prints every resource attribute, and
// per record its time, severity, attributes and body, one line each, in the
// test's text form (see render.h). This version of the decoder predates the
// record's event_name (field 12) and skips it as an unknown field; the
// golden tests pin that field.
'use strict';
const path = require('path');
const fs = require('fs');

const [modules, file] = process.argv.slice(2);
let root;
try {
  root = require(path.join(modules, 'node_modules/@opentelemetry/otlp-transformer/build/src/generated/root'));
} catch (e) {
  console.error(`otlp interop: cannot load @opentelemetry/otlp-transformer from ${modules}: ${e.message}`);
  process.exit(2);
}
const Request = root.opentelemetry.proto.collector.logs.v1.ExportLogsServiceRequest;
const req = Request.decode(fs.readFileSync(file));

function render(v) {
  switch (v.value) {
    case 'stringValue': return '"' + v.stringValue + '"';
    case 'boolValue': return v.boolValue ? 'true' : 'false';
    case 'intValue': return v.intValue.toString();
    case 'doubleValue': return Number.isNaN(v.doubleValue) ? 'NaNd' : `${v.doubleValue}d`;
    case 'bytesValue': return 'b"' + Buffer.from(v.bytesValue).toString('latin1') + '"';
    case 'arrayValue': return '[' + (v.arrayValue.values || []).map(render).join(', ') + ']';
    case 'kvlistValue': return renderList(v.kvlistValue.values || []);
    default: return '<unset>';
  }
}
function renderList(list) {
  return '{' + list.map((kv) => `${kv.key}: ${render(kv.value)}`).join(', ') + '}';
}

const out = [];
for (const rl of req.resourceLogs) {
  for (const kv of rl.resource.attributes) out.push(`resource ${kv.key}=${render(kv.value)}`);
  for (const sl of rl.scopeLogs) {
    out.push(`scope ${sl.scope.name} ${sl.scope.version}`);
    sl.logRecords.forEach((r, i) => {
      out.push(`record ${i} time=${(r.timeUnixNano || 0).toString()} severity=${r.severityNumber || 0}`);
      for (const kv of r.attributes) out.push(`record ${i} ${kv.key}=${render(kv.value)}`);
      if (r.body) out.push(`record ${i} body=${render(r.body)}`);
    });
  }
}
process.stdout.write(out.join('\n') + '\n');
