#!/usr/bin/env python3
"""Waits (bounded) until the delivered records show what one client run did.

usage: check.py EVENTS_JSONL SLUG VERSION PROMPT MARKER END_HOOK WAIT_SECONDS

Reads the OTLP/JSON lines the daemon appends to EVENTS_JSONL and looks at the
records of tool SLUG for: the prompt (PROMPT in a submitted prompt's text),
the tool use (MARKER in a tool use's input, i.e. the command that ran), the
session (one id shared by the prompt and the tool use) and the tool's version
(VERSION as the records' tool version), and for the session's end (a record
of the hook END_HOOK). Prints one line of what arrived and exits 0 once all
are there, or 1 when WAIT_SECONDS pass first.
"""
import json
import os
import sys
import time

path, slug, version, prompt, marker, end_hook, wait = sys.argv[1:8]


def value(v):
    for k in ("stringValue", "intValue", "doubleValue", "boolValue"):
        if k in v:
            return v[k]
    if "kvlistValue" in v:
        return {kv["key"]: value(kv.get("value", {})) for kv in v["kvlistValue"].get("values", [])}
    if "arrayValue" in v:
        return [value(x) for x in v["arrayValue"].get("values", [])]
    return None


def records():
    if not os.path.exists(path):
        return []
    out = []
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            try:
                doc = json.loads(line)
            except ValueError:
                continue  # A line still being written.
            for rl in doc.get("resourceLogs", []):
                for sl in rl.get("scopeLogs", []):
                    for r in sl.get("logRecords", []):
                        attrs = {a["key"]: value(a.get("value", {})) for a in r.get("attributes", [])}
                        if attrs.get("tolvin.tool.name") != slug:
                            continue
                        body = value(r.get("body", {})) or {}
                        out.append((r.get("eventName", ""), attrs, body if isinstance(body, dict) else {}))
    return out


def texts(messages):
    for m in messages or []:
        if isinstance(m, dict) and isinstance(m.get("content"), str):
            yield m["content"]


def assess():
    recs = records()
    prompt_sessions = {a.get("session.id", "") for n, a, b in recs
                       if n.startswith("tolvin.user_prompt.")
                       and any(prompt in t for t in texts(b.get("gen_ai.input.messages")))}
    tool_uses = [(a, b) for n, a, b in recs
                 if n.startswith("tolvin.tool_use.")
                 and marker in str(b.get("tolvin.tool_use.tool_input", ""))]
    tool_sessions = {a.get("session.id", "") for a, b in tool_uses}
    shared = sorted((prompt_sessions & tool_sessions) - {""})
    versions = sorted({a.get("tolvin.tool.version", "") for n, a, b in recs} - {""})
    # Hook records only: the ones read from a transcript later carry no version.
    hooked = [a for n, a, b in recs if a.get("tolvin.tool.hook_name")]
    without = [a["tolvin.tool.hook_name"] for a in hooked if not a.get("tolvin.tool.version")]
    hooks = []
    for n, a, b in recs:
        h = a.get("tolvin.tool.hook_name", "")
        if h and h not in hooks:
            hooks.append(h)
    tool = ""
    if tool_uses:
        a, b = tool_uses[0]
        tool = f'{a.get("gen_ai.tool.name", "?")} {b.get("tolvin.tool_use.tool_input", "")}'
    checks = {
        "prompt": bool(prompt_sessions - {""}),
        "tool use": bool(tool_uses),
        "session": bool(shared),
        "version": version in versions,
        "session end": end_hook in hooks,
    }
    detail = (f'{len(recs)} records; hooks {" ".join(hooks) or "none"}; '
              f'tool use {tool[:120] or "none"}; session {shared[0] if shared else "none"}; '
              f'versions seen {" ".join(versions) or "none"}'
              + (f' (none on {" ".join(without)})' if without else ""))
    return checks, detail


deadline = time.monotonic() + float(wait)
while True:
    checks, detail = assess()
    if all(checks.values()) or time.monotonic() >= deadline:
        break
    time.sleep(0.5)
missing = [k for k, ok in checks.items() if not ok]
if missing:
    print(f"MISSING {', '.join(missing)} ({detail})")
    sys.exit(1)
print(f"ok ({detail})")
