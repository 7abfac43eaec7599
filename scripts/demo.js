// A small script to look at in the viewer: it waits for the debugger, then
// keeps computing and logging so there is something to pause and inspect.
const inspector = require('node:inspector');
inspector.waitForDebugger();

function fibonacci(n) {
  let [a, b] = [0, 1];
  for (let i = 0; i < n; i++) [a, b] = [b, a + b];
  return a;
}

let tick = 0;
setInterval(() => {
  tick += 1;
  const value = fibonacci(tick % 40);
  console.log(`tick ${tick}: fibonacci(${tick % 40}) = ${value}`);
}, 1000);
