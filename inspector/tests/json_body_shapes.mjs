// Shapes of large /json bodies, each a list whose first target carries the
// WebSocket address ws://127.0.0.1:1/abc, made about `n` bytes long. Shared by
// the fault matrix (peak memory) and bench/json_body_bench.mjs (time).
export const BODY_SHAPES = {
  'one long string': (n) => `[{"webSocketDebuggerUrl":"ws://127.0.0.1:1/abc","description":"${'x'.repeat(n)}"}]`,
  'many small numbers': (n) => `[{"webSocketDebuggerUrl":"ws://127.0.0.1:1/abc","n":[${'1,'.repeat(n / 2)}1]}]`,
  'many empty arrays': (n) => `[{"webSocketDebuggerUrl":"ws://127.0.0.1:1/abc"}${',[]'.repeat(n / 3)}]`,
  'many empty objects in the first target': (n) =>
    `[{"webSocketDebuggerUrl":"ws://127.0.0.1:1/abc","o":[${'{},'.repeat(n / 3)}{}]}]`,
  'deep nesting, many times over': (n) =>
    `[{"webSocketDebuggerUrl":"ws://127.0.0.1:1/abc"}${(',' + '['.repeat(126) + ']'.repeat(126)).repeat(n / 253)}]`,
  'many distinct members': (n) =>
    `[{${Array.from({ length: n / 12 }, (_, i) => `"k${i}":${i % 10}`).join(',')},"webSocketDebuggerUrl":"ws://127.0.0.1:1/abc"}]`,
};
