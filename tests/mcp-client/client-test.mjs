// Connects the official MCP TypeScript SDK client to kelvo-mcp over stdio and checks the
// handshake, ping and the tool listing. Usage: node client-test.mjs <path to kelvo-mcp>
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { InitializeResultSchema } from "@modelcontextprotocol/sdk/types.js";

const mcpPath = process.argv[2];
if (!mcpPath) {
  console.error("usage: node client-test.mjs <kelvo-mcp>");
  process.exit(2);
}

const folder = mkdtempSync(join(tmpdir(), "kelvo-sdk-"));
const dataDir = join(folder, "data");

// The transport hands the server only a few variables (HOME, PATH, ...); everything else
// the server needs is passed here, so it never reads the real user's folders.
const env = { KELVO_PREFERENCES_DIR: folder, XDG_DATA_HOME: folder, XDG_CONFIG_HOME: folder };
for (const name of ["ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"]) {
  if (process.env[name] !== undefined) env[name] = process.env[name];
}

let failed = false;
const client = new Client({ name: "kelvo-sdk-test", version: "1.0.0" });
try {
  const transport = new StdioClientTransport({
    command: mcpPath,
    args: ["--data-dir", dataDir],
    env,
    stderr: "inherit",
  });
  let negotiated;
  transport.setProtocolVersion = (version) => {
    negotiated = version;
  };
  await client.connect(transport);

  assert.equal(negotiated, "2025-11-25");
  const info = client.getServerVersion();
  assert.equal(info.name, "kelvo");
  assert.equal(info.title, "Kelvo");
  assert.equal(info.version, "0.2.0");
  assert.deepEqual(client.getServerCapabilities(), { tools: { listChanged: false } });
  assert.equal(typeof client.getInstructions(), "string");

  // connect always asks for the newest version; an older client's request goes through
  // the same transport as a plain request.
  for (const [asked, expected] of [
    ["2024-11-05", "2024-11-05"],
    ["2025-06-18", "2025-06-18"],
    ["1999-01-01", "2025-11-25"],
  ]) {
    const result = await client.request(
      {
        method: "initialize",
        params: {
          protocolVersion: asked,
          capabilities: {},
          clientInfo: { name: "old-client", version: "0.0.1" },
        },
      },
      InitializeResultSchema,
    );
    assert.equal(result.protocolVersion, expected, `asked ${asked}`);
    assert.equal(result.serverInfo.name, "kelvo");
  }

  assert.deepEqual(await client.ping(), {});
  const listed = await client.listTools();
  assert.ok(Array.isArray(listed.tools));
  for (const tool of listed.tools) {
    assert.equal(typeof tool.name, "string");
    assert.equal(tool.inputSchema.type, "object");
  }
  console.log(`kelvo-mcp answered the SDK client; ${listed.tools.length} tools listed`);
} catch (error) {
  failed = true;
  console.error("MCP SDK client test failed:", error);
} finally {
  await client.close().catch(() => {});
  rmSync(folder, { recursive: true, force: true });
}
console.log(failed ? "0 passed, 1 failed" : "1 passed, 0 failed");
process.exit(failed ? 1 : 0);
