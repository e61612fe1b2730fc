// Child programs for the browser tests that run the real program: start one
// with its output kept for failure messages, find a free port, and wait for
// a condition while watching the child.
import { spawn } from 'node:child_process';
import { createServer } from 'node:net';

export const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

export function freePort() {
  return new Promise((done, fail) => {
    const server = createServer();
    server.on('error', fail);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => done(port));
    });
  });
}

// Starts `command`; child.output() is everything it has written so far.
export function start(command, args, options = {}) {
  const child = spawn(command, args, { ...options, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  child.stdout.on('data', (chunk) => { output += chunk; });
  child.stderr.on('data', (chunk) => { output += chunk; });
  child.output = () => output;
  return child;
}

// Ends a child with SIGTERM, and SIGKILL if it has not ended 12 s later (the
// program's orderly end waits 5 s for its queue thread).
export async function stop(child) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  const ended = new Promise((done) => child.once('exit', done));
  child.kill('SIGTERM');
  const timer = setTimeout(() => child.kill('SIGKILL'), 12000);
  await ended;
  clearTimeout(timer);
}

// Waits until check() holds; a child that ends meanwhile fails the wait, and
// a failure quotes the end of the child's output.
export async function waitFor(what, check, { limitMs = 20000, child = null } = {}) {
  const until = Date.now() + limitMs;
  const tail = () => (child ? `:\n${child.output().slice(-4000)}` : '');
  for (;;) {
    if (child && child.exitCode !== null) throw new Error(`${what} ended${tail()}`);
    try {
      if (await check()) return;
    } catch {
      // not there yet
    }
    if (Date.now() > until) throw new Error(`gave up waiting for ${what}${tail()}`);
    await sleep(100);
  }
}
