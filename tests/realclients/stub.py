#!/usr/bin/env python3
"""A stand-in for the model APIs the coding CLIs talk to, on 127.0.0.1 only.

Serves the Anthropic Messages API (POST .../v1/messages, streamed or not) and
the OpenAI Responses API (POST .../responses, streamed). Each answer is decided
from the request alone, so the order and number of the client's side requests
(titles, quota probes, token counts) do not matter:
  - a request that already carries a tool's result gets the final text;
  - a request offering a shell tool gets one call of it running PROBE_COMMAND;
  - anything else gets a short text.
Every request is appended to the log file (one JSON object a line), so a run
that went wrong can be read afterwards.

It is the clients' HTTP(S) proxy too: a request for any other host is refused
(403) and logged with "stray": true, so nothing leaves the machine and the run
shows what a client tried to reach.

usage: stub.py PORT_FILE LOG_FILE PROBE_COMMAND [ANSWER_DELAY_SECONDS]
The port it bound is written to PORT_FILE once it listens. A delay holds each
model answer back, as a real model's latency does: some clients write their
session files lazily, and a session of a few milliseconds ends before they do.
"""
import json
import os
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

PORT_FILE, LOG_FILE, PROBE = sys.argv[1], sys.argv[2], sys.argv[3]
DELAY = float(sys.argv[4]) if len(sys.argv) > 4 else 0.0
FINAL_TEXT = "The probe file is written."
SHELL_NAMES = ("bash", "shell", "shell_command", "exec_command", "run_shell_command")
log_lock = threading.Lock()
counter = [0]


def next_id(prefix):
    with log_lock:
        counter[0] += 1
        return f"{prefix}_{counter[0]:04d}"


def log(entry):
    with log_lock:
        with open(LOG_FILE, "a", encoding="utf-8") as f:
            f.write(json.dumps(entry) + "\n")


def shell_tool(tools, schema_key):
    """The first offered tool that runs shell commands, and its schema."""
    by_name = {}
    for t in tools or []:
        if not isinstance(t, dict):
            continue
        name = t.get("name") or (t.get("function") or {}).get("name")
        schema = t.get(schema_key) or (t.get("function") or {}).get("parameters") or {}
        if name:
            by_name[name.lower()] = (name, schema)
    for want in SHELL_NAMES:
        if want in by_name:
            return by_name[want]
    return None


def arguments_for(schema):
    """Arguments that satisfy the tool's schema and run PROBE."""
    props = (schema or {}).get("properties") or {}
    required = set((schema or {}).get("required") or [])
    args = {}
    for key in ("command", "cmd"):
        if key in props:
            if (props[key] or {}).get("type") == "array":
                args[key] = ["bash", "-lc", PROBE]
            else:
                args[key] = PROBE
            break
    else:
        args["command"] = PROBE
    for key in required - set(args):
        kind = (props.get(key) or {}).get("type")
        if kind == "string":
            args[key] = "Write the probe file"
        elif kind == "boolean":
            args[key] = False
        elif kind in ("integer", "number"):
            args[key] = 30000
        elif kind == "array":
            args[key] = []
        elif kind == "object":
            args[key] = {}
    return args


def anthropic_has_tool_result(body):
    for m in body.get("messages") or []:
        content = m.get("content")
        if isinstance(content, list):
            for block in content:
                if isinstance(block, dict) and block.get("type") == "tool_result":
                    return True
    return False


def responses_has_tool_result(body):
    items = body.get("input")
    if not isinstance(items, list):
        return False
    return any(isinstance(i, dict) and i.get("type", "").endswith("_call_output") for i in items)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def body(self):
        n = int(self.headers.get("Content-Length") or 0)
        raw = self.rfile.read(n) if n else b""
        try:
            return json.loads(raw or b"{}")
        except ValueError:
            return {}

    def send_json(self, code, doc):
        data = json.dumps(doc).encode()
        self.send_response(code)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def send_sse(self, events):
        data = "".join(
            (f"event: {name}\n" if name else "") + f"data: {json.dumps(doc)}\n\n"
            for name, doc in events
        ).encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/event-stream")
        self.send_header("Cache-Control", "no-cache")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def stray(self):
        """Refuses a proxied request for another host; True when it was one."""
        target = self.path
        if self.command != "CONNECT":
            if not target.startswith(("http://", "https://")):
                return False
            host = target.split("/")[2]
            if host.split(":")[0] in ("127.0.0.1", "localhost"):
                return False
            target = host
        n = int(self.headers.get("Content-Length") or 0)
        if n:
            self.rfile.read(n)
        log({"method": self.command, "path": target, "stray": True})
        self.send_response(403)
        self.send_header("Content-Length", "0")
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        return True

    def do_CONNECT(self):
        self.stray()

    def do_GET(self):
        if self.stray():
            return
        log({"method": "GET", "path": self.path})
        path = self.path.split("?")[0]
        if path.endswith("/models"):
            self.send_json(200, {"object": "list", "data": [], "models": []})
        else:
            self.send_json(404, {"error": {"type": "not_found", "message": "stub"}})

    def do_HEAD(self):
        if self.stray():
            return
        self.send_response(200)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def do_POST(self):
        if self.stray():
            return
        path = self.path.split("?")[0]
        body = self.body()
        entry = {"method": "POST", "path": self.path, "body": body}
        if path.endswith("/messages/count_tokens"):
            log(entry)
            self.send_json(200, {"input_tokens": 12})
        elif path.endswith("/messages"):
            time.sleep(DELAY)
            entry["answer"] = self.anthropic(body)
            log(entry)
        elif path.endswith("/responses"):
            time.sleep(DELAY)
            entry["answer"] = self.openai_responses(body)
            log(entry)
        else:
            log(entry)
            self.send_json(404, {"error": {"type": "not_found", "message": "stub: " + path}})

    # The Anthropic Messages API.
    def anthropic(self, body):
        model = body.get("model", "stub")
        tool = None if anthropic_has_tool_result(body) else shell_tool(body.get("tools"), "input_schema")
        if tool:
            name, schema = tool
            block = {"type": "tool_use", "id": next_id("toolu"), "name": name, "input": {}}
            args = arguments_for(schema)
            stop, answer = "tool_use", f"tool {name}"
        else:
            block = {"type": "text", "text": ""}
            text = FINAL_TEXT if anthropic_has_tool_result(body) else "Ready."
            stop, answer = "end_turn", "text"
        message = {"id": next_id("msg"), "type": "message", "role": "assistant", "model": model,
                   "content": [], "stop_reason": None, "stop_sequence": None,
                   "usage": {"input_tokens": 12, "output_tokens": 1,
                             "cache_creation_input_tokens": 0, "cache_read_input_tokens": 0}}
        if not body.get("stream"):
            done = dict(block)
            if tool:
                done["input"] = args
            else:
                done["text"] = text
            message.update(content=[done], stop_reason=stop)
            self.send_json(200, message)
            return answer
        if tool:
            delta = {"type": "input_json_delta", "partial_json": json.dumps(args)}
        else:
            delta = {"type": "text_delta", "text": text}
        self.send_sse([
            ("message_start", {"type": "message_start", "message": message}),
            ("content_block_start", {"type": "content_block_start", "index": 0, "content_block": block}),
            ("content_block_delta", {"type": "content_block_delta", "index": 0, "delta": delta}),
            ("content_block_stop", {"type": "content_block_stop", "index": 0}),
            ("message_delta", {"type": "message_delta",
                               "delta": {"stop_reason": stop, "stop_sequence": None},
                               "usage": {"output_tokens": 8}}),
            ("message_stop", {"type": "message_stop"}),
        ])
        return answer

    # The OpenAI Responses API.
    def openai_responses(self, body):
        rid = next_id("resp")
        tool = None if responses_has_tool_result(body) else shell_tool(body.get("tools"), "parameters")
        if tool:
            name, schema = tool
            item = {"type": "function_call", "id": next_id("fc"), "call_id": next_id("call"),
                    "name": name, "arguments": json.dumps(arguments_for(schema)),
                    "status": "completed"}
            answer = f"tool {name}"
        else:
            text = FINAL_TEXT if responses_has_tool_result(body) else "Ready."
            item = {"type": "message", "id": next_id("msg"), "role": "assistant",
                    "status": "completed",
                    "content": [{"type": "output_text", "text": text, "annotations": []}]}
            answer = "text"
        usage = {"input_tokens": 12, "input_tokens_details": {"cached_tokens": 0},
                 "output_tokens": 8, "output_tokens_details": {"reasoning_tokens": 0},
                 "total_tokens": 20}
        head = {"id": rid, "object": "response", "status": "in_progress",
                "model": body.get("model", "stub"), "output": []}
        done = dict(head, status="completed", output=[item], usage=usage)
        events = [("response.created", {"type": "response.created", "sequence_number": 0,
                                        "response": head}),
                  ("response.output_item.added", {"type": "response.output_item.added",
                                                  "sequence_number": 1, "output_index": 0,
                                                  "item": dict(item, status="in_progress")})]
        if item["type"] == "message":
            events.append(("response.output_text.delta",
                           {"type": "response.output_text.delta", "sequence_number": 2,
                            "item_id": item["id"], "output_index": 0, "content_index": 0,
                            "delta": item["content"][0]["text"]}))
        events += [("response.output_item.done", {"type": "response.output_item.done",
                                                  "sequence_number": 3, "output_index": 0,
                                                  "item": item}),
                   ("response.completed", {"type": "response.completed", "sequence_number": 4,
                                           "response": done})]
        self.send_sse(events)
        return answer


def main():
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    tmp = PORT_FILE + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(tmp, PORT_FILE)
    server.serve_forever()


if __name__ == "__main__":
    main()
